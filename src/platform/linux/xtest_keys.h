#pragma once

#include <QByteArray>

#include <initializer_list>

struct _XDisplay;

namespace sorane {

// Presses and releases exactly the X keycodes it is given, through XTest on a connection of its
// own. General tools substitute the left twin for a right-hand modifier; this never does.
class XTestKeys {
public:
    // An empty name means the display in $DISPLAY.
    explicit XTestKeys(const QByteArray& displayName = {});
    ~XTestKeys();
    XTestKeys(const XTestKeys&) = delete;
    XTestKeys& operator=(const XTestKeys&) = delete;

    // False when the display cannot be reached or offers no XTest.
    bool isUsable() const { return usable_; }

    void press(int keycode);
    void release(int keycode);
    // Press and release.
    void tap(int keycode);
    // Presses the keys in order and releases them in reverse order.
    void chord(std::initializer_list<int> keycodes);
    // Returns once the server has processed everything sent.
    void sync();

    _XDisplay* display() const { return display_; }

private:
    _XDisplay* display_ = nullptr;
    bool usable_ = false;
};

}  // namespace sorane
