#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace sorane {

// The clipboard of the windows that the pasteboard and the paste keystroke cannot reach: in a
// Wayland session, that of the native Wayland windows. A text put on the pasteboard while one
// of them has the focus is not what Ctrl+V pastes there.
class NativeClipboard {
public:
    virtual ~NativeClipboard() = default;
    // Whether the window with the keyboard focus is one of those now.
    virtual bool holdsFocus() = 0;
    // Puts the text there for the user to paste; false when this desktop offers no way to.
    virtual QCoro::Task<bool> copy(QString text) = 0;
};

}  // namespace sorane
