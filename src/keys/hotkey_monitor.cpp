/*
 * Feeds desktop keyboard events through a TapDetector and passes the resulting actions to
 * callbacks. start hands the source a handler that leads to handle, which sorts each event: the
 * trigger key's own changes go to keyChanged, the rest to interrupt. Settings are read again at
 * each event, and everything runs on the main thread.
 */
#include "keys/hotkey_monitor.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace sorane {

TriggerKeyCode triggerKeyCode(TriggerKey key) {
    switch (key) {
        case TriggerKey::rightCommand: return {keycode::rightCommand, modifier::rightCommand};
        case TriggerKey::rightOption: return {keycode::rightOption, modifier::rightOption};
        case TriggerKey::rightControl: return {keycode::rightControl, modifier::rightControl};
        case TriggerKey::rightShift: return {keycode::rightShift, modifier::rightShift};
        case TriggerKey::fn: return {keycode::function, modifier::function};
    }
    return {keycode::function, modifier::function};
}

HotkeyMonitor::HotkeyMonitor(VoiceInputSettings& settings, std::shared_ptr<KeyboardEventSource> source,
                             std::function<void(TapAction)> onAction, std::function<void()> onEscape,
                             std::function<void(bool)> onKeyChange)
    : settings_(settings),
      source_(std::move(source)),
      onAction_(std::move(onAction)),
      onEscape_(std::move(onEscape)),
      onKeyChange_(std::move(onKeyChange)),
      detector_(settings.mode()),
      mainThread_(QThread::currentThread()),
      self_(std::make_shared<HotkeyMonitor*>(this)) {}

// Stops delivery first, then clears the shared pointer, so a handler that has already locked it
// finds null.
HotkeyMonitor::~HotkeyMonitor() {
    stop();
    *self_ = nullptr;
}

void HotkeyMonitor::start() {
    // Uninstalls an earlier handler, so calling start twice does not leave two in place.
    stop();
    if (!source_) return;
    std::weak_ptr<HotkeyMonitor*> weak = self_;
    installed_ = source_->install([weak](const KeyboardEvent& event) {
        const auto self = weak.lock();
        if (self && *self) (*self)->handle(event);
    });
}

void HotkeyMonitor::stop() {
    if (installed_ && source_) source_->uninstall();
    installed_ = false;
}

void HotkeyMonitor::handle(const KeyboardEvent& event) {
    const QCoreApplication* app = QCoreApplication::instance();
    // The application's thread decides; the constructing thread stands in only while there is no
    // application object.
    if (QThread::currentThread() != (app ? app->thread() : mainThread_))
        qFatal("%s:%d: HotkeyMonitor received a key event off the main thread", __FILE__, __LINE__);

    if (settings_.mode() != detector_.mode) detector_ = TapDetector(settings_.mode());
    const TriggerKeyCode trigger = triggerKeyCode(settings_.key());

    if (event.type == KeyboardEvent::Type::flagsChanged && event.keyCode == trigger.keyCode) {
        // A flagsChanged event does not say whether the key went down or up; the key's own bit in
        // the new flags does.
        const bool down = (event.modifierFlags & trigger.flagBit) != 0;
        if (onKeyChange_) onKeyChange_(down);
        const bool othersHeld = (event.modifierFlags & ~trigger.flagBit & otherModifiersMask) != 0;
        if (const auto action = detector_.keyChanged(down, othersHeld, event.time); action && onAction_)
            onAction_(*action);
        // The trigger's own change must not reach interrupt below, which would cancel the hold it
        // has just started.
        return;
    }
    // Esc goes on to interrupt as well, so pressing it during a hold calls onEscape_ and then
    // reports holdCancel.
    if (event.type == KeyboardEvent::Type::keyDown && event.keyCode == keycode::escape && onEscape_) onEscape_();
    if (const auto action = detector_.interrupt(); action == TapAction::holdCancel && onAction_)
        onAction_(TapAction::holdCancel);
}

}  // namespace sorane
