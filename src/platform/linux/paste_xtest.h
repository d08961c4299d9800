#pragma once

#include "platform/linux/xtest_keys.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace sorane {

// Sends the paste keystroke to the focused X window through XTest: Control+V, or
// Control+Shift+V when the window belongs to a terminal emulator. Modifiers still held in
// XTest are released first, so the target sees exactly the paste chord.
class XTestPaste {
public:
    // Opens its own connection; an empty name means $DISPLAY.
    explicit XTestPaste(const QByteArray& displayName = {}) : keys_(displayName) {}

    bool isAvailable() const { return keys_.isUsable(); }
    // Does nothing without a display offering XTest.
    void sendPaste();

    // WM_CLASS instance or class names of terminal emulators, where Control+V is no paste.
    static bool isTerminalClass(const QByteArray& wmClassName);
    // The WM_CLASS of the focused window or its nearest ancestor that has one (instance, class).
    std::pair<QByteArray, QByteArray> focusedWindowClass();

private:
    XTestKeys keys_;
};

}  // namespace sorane
