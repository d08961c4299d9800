#include "keys/combined_keyboard.h"

#include <cmath>

namespace sorane {

namespace {

// The flag bit a modifier's own key sets, to tell its press from its release.
std::uint32_t ownFlag(int keyCode) {
    switch (keyCode) {
        case keycode::rightCommand: return modifier::rightCommand;
        case keycode::leftCommand: return modifier::leftCommand;
        case keycode::leftShift: return modifier::leftShift;
        case keycode::rightShift: return modifier::rightShift;
        case keycode::leftOption: return modifier::leftOption;
        case keycode::rightOption: return modifier::rightOption;
        case keycode::leftControl: return modifier::leftControl;
        case keycode::rightControl: return modifier::rightControl;
        case keycode::function: return modifier::function;
        default: return 0;
    }
}

double clockSeconds(const Clock& clock) {
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

}  // namespace

CombinedKeyboardEventSource::CombinedKeyboardEventSource(std::vector<std::shared_ptr<KeyboardEventSource>> sources,
                                                         Clock& clock)
    : sources_(std::move(sources)),
      clock_(clock),
      offsets_(sources_.size()),
      self_(std::make_shared<CombinedKeyboardEventSource*>(this)) {}

CombinedKeyboardEventSource::~CombinedKeyboardEventSource() {
    uninstall();
    *self_ = nullptr;
}

bool CombinedKeyboardEventSource::install(Handler handler) {
    handler_ = std::make_shared<Handler>(std::move(handler));
    bool any = false;
    std::weak_ptr<CombinedKeyboardEventSource*> weak = self_;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        if (!sources_[i]) continue;
        any = sources_[i]->install([weak, i](const KeyboardEvent& event) {
            const auto self = weak.lock();
            if (self && *self) (*self)->receive(i, event);
        }) || any;
    }
    if (!any) handler_.reset();
    return any;
}

void CombinedKeyboardEventSource::uninstall() {
    handler_.reset();
    for (const auto& source : sources_)
        if (source) source->uninstall();
    seen_.clear();
}

// The source's delay from the event to its arrival is taken as the least one seen: queued
// events arrive late, none early.
double CombinedKeyboardEventSource::onClock(std::size_t source, double eventTime) {
    const double now = clockSeconds(clock_);
    // A frontend that sends no time.
    if (eventTime == 0) return now;
    const double delay = now - eventTime;
    std::optional<double>& offset = offsets_[source];
    if (!offset || std::abs(delay - *offset) > rebaseSeconds)
        offset = delay;
    else
        offset = std::min(*offset, delay);
    return eventTime + *offset;
}

void CombinedKeyboardEventSource::receive(std::size_t source, KeyboardEvent event) {
    event.time = onClock(source, event.time);
    while (!seen_.empty() && seen_.front().time < event.time - 1) seen_.pop_front();
    // Other keys only interrupt a press; which one it was does not matter, and the input
    // method names none.
    const int keyCode = event.keyCode >= keycode::otherKeyBase ? keycode::otherKeyBase : event.keyCode;
    const bool down = event.type == KeyboardEvent::Type::keyDown || (event.modifierFlags & ownFlag(keyCode)) != 0;
    for (Seen& seen : seen_) {
        if (seen.matched || seen.source == source || seen.type != event.type || seen.keyCode != keyCode ||
            seen.down != down || std::abs(seen.time - event.time) > sameKeySeconds)
            continue;
        seen.matched = true;
        return;
    }
    seen_.push_back({source, event.type, keyCode, down, event.time});
    // A copy: the handler may uninstall or reinstall the source.
    if (const std::shared_ptr<Handler> handler = handler_; handler && *handler) (*handler)(event);
}

}  // namespace sorane
