#pragma once

#include "platform/desktop_services.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sorane {

// The two cue sounds of our own (start.oga, stop.oga), played through the sound server with
// libcanberra. libcanberra may wait for a server that has stopped answering, so the sounds are
// played on a thread of their own and the main thread never waits; a cue that cannot be played
// while an earlier one is still stuck is dropped.
class CanberraCuePlayer final : public CuePlayer {
public:
    // Answers libcanberra's result code when a sound ends (on the player's thread); for tests.
    using Done = std::function<void(int result)>;

    struct Options {
        QString soundsFolder;                 // empty: the shipped sounds (sounds/ of the data)
        std::function<bool()> eventSoundsOn;  // the desktop's switch for event sounds; empty: on
    };

    CanberraCuePlayer();
    explicit CanberraCuePlayer(Options options);
    ~CanberraCuePlayer() override;
    CanberraCuePlayer(const CanberraCuePlayer&) = delete;
    CanberraCuePlayer& operator=(const CanberraCuePlayer&) = delete;

    void play(Cue cue) override;
    // False when nothing is played (missing file, switched off, player busy).
    bool play(Cue cue, Done done);

    // Empty when the sound is missing.
    QString fileFor(Cue cue) const;

private:
    struct Request {
        QString file;
        int id = 0;
        Done done;
    };
    // Shared with the thread, which may outlive the player when a server never answers.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Request> queue;
        bool stopping = false;
        bool busy = false;
    };
    static void run(std::shared_ptr<State> state);

    Options options_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

// GNOME's event-sound switch (org.gnome.desktop.sound event-sounds), or nothing when the
// desktop has no such setting.
std::function<bool()> gnomeEventSoundsSwitch();

}  // namespace sorane
