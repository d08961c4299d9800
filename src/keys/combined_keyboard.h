#pragma once

#include "core/clock.h"
#include "platform/keyboard_events.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace sorane {

// Several keyboard event sources that may each see a key: the display's raw keys (which, in a
// Wayland session, see only the X windows) and the input method's (which see only the field
// with the focus). One physical key event reaches the handler once: a copy of an event
// another source delivered within sameKeySeconds is dropped. Each source's times are moved
// onto the clock's, so a press one source saw and a release the other saw still measure right.
class CombinedKeyboardEventSource final : public KeyboardEventSource {
public:
    static constexpr double sameKeySeconds = 0.15;
    // A source whose delay jumps by more than this has changed its time base (another frontend
    // of the input method): its times are laid onto the clock afresh.
    static constexpr double rebaseSeconds = 10;

    CombinedKeyboardEventSource(std::vector<std::shared_ptr<KeyboardEventSource>> sources, Clock& clock);
    ~CombinedKeyboardEventSource() override;

    // True when any source could be installed.
    bool install(Handler handler) override;
    void uninstall() override;

private:
    struct Seen {
        std::size_t source;
        KeyboardEvent::Type type;
        int keyCode;
        bool down;
        double time;
        bool matched = false;
    };
    void receive(std::size_t source, KeyboardEvent event);
    double onClock(std::size_t source, double eventTime);

    std::vector<std::shared_ptr<KeyboardEventSource>> sources_;
    Clock& clock_;
    std::vector<std::optional<double>> offsets_;
    std::deque<Seen> seen_;
    std::shared_ptr<Handler> handler_;
    // Handlers given to the sources hold this weakly.
    std::shared_ptr<CombinedKeyboardEventSource*> self_;
};

}  // namespace sorane
