#pragma once

#include "platform/linux/xtest_keys.h"
#include "platform/paste_keystroke.h"

#include <QByteArray>
#include <QString>

#include <utility>

namespace sorane {

// Sends the paste keystroke to the focused X window through XTest: Control+V, or the chord of
// the terminal family the window belongs to. Modifiers still held in XTest are released first,
// so the target sees exactly the paste chord.
class XTestPaste final : public PasteKeystroke {
public:
    // Opens its own connection; an empty name means $DISPLAY.
    explicit XTestPaste(const QByteArray& displayName = {}) : keys_(displayName) {}

    bool isAvailable() const { return keys_.isUsable(); }

    PasteMethod methodForFocusedWindow() override;
    // Does nothing without a display offering XTest.
    void send(const PasteMethod& method) override;

    // The paste method of a window by its WM_CLASS instance and class names: terminals take
    // Control+V as a key of their own, and the xterm family pastes the primary selection.
    static PasteMethod methodForClass(const QByteArray& instance, const QByteArray& windowClass);
    // The focused window, or its nearest ancestor that has a WM_CLASS, with that class.
    struct FocusedWindow {
        unsigned long window = 0;
        QByteArray instance;
        QByteArray windowClass;
    };
    FocusedWindow focusedWindow();
    // The WM_CLASS of the focused window or its nearest ancestor that has one (instance, class).
    std::pair<QByteArray, QByteArray> focusedWindowClass();

private:
    XTestKeys keys_;
};

}  // namespace sorane
