/*
 * Keeps a cached microphone state up to date through libpulse callbacks on a threaded main loop.
 * Once the context is ready it subscribes to changes and asks for the server's default source,
 * then for that source's details, and the result ends in answer(). A subscription event repeats
 * the two questions. A failed or ended connection is answered as denied or restricted and arms a
 * timer, whose callback drops the context and connects again. Context and timer are touched with
 * the loop's lock held, while status() relies on an atomic and a separate mutex and so never needs
 * that lock.
 */
#include "platform/linux/pulse_monitor.h"

#include <QByteArrayList>

#include <pulse/pulseaudio.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sorane {
namespace {

// The local sockets a connection to `server` tries: its unix entries, or when none is named,
// the per-user and the system-wide socket.
std::vector<QByteArray> localSockets(const QByteArray& server) {
    QByteArray named = server;
    if (named.isEmpty()) named = qgetenv("PULSE_SERVER");
    std::vector<QByteArray> paths;
    if (named.isEmpty()) {
        QByteArray runtime = qgetenv("PULSE_RUNTIME_PATH");
        if (runtime.isEmpty() && qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
            runtime = qgetenv("XDG_RUNTIME_DIR") + "/pulse";
        if (!runtime.isEmpty()) paths.push_back(runtime + "/native");
        paths.push_back("/var/run/pulse/native");
        return paths;
    }
    for (QByteArray entry : named.split(' ')) {
        // An entry may carry a machine prefix in braces: "{host}unix:/tmp/p" is cut to
        // "unix:/tmp/p" and then to "/tmp/p". A "tcp:" entry does not begin with a slash after
        // this and is left out.
        if (entry.startsWith('{')) entry = entry.mid(entry.indexOf('}') + 1);
        if (entry.startsWith("unix:")) entry = entry.mid(5);
        if (entry.startsWith('/')) paths.push_back(entry);
    }
    return paths;
}

PulseMonitor* monitorOf(void* userdata) { return static_cast<PulseMonitor*>(userdata); }

void contextState(pa_context*, void* userdata) { monitorOf(userdata)->onContextState(); }

void serverInfo(pa_context*, const pa_server_info* info, void* userdata) {
    // A failed request arrives with a null info and is handled like a server without a default
    // source.
    monitorOf(userdata)->onServerInfo(info ? info->default_source_name : nullptr);
}

void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    if (eol > 0) return;  // the end of a list that had the source in it
    // A negative eol means the lookup failed, for instance because the source has gone since its
    // name was reported.
    if (eol < 0 || !info) {
        monitorOf(userdata)->onSourceInfo(false, false);
        return;
    }
    // The monitor of an output hears what is played, not the user.
    const bool usable = info->monitor_of_sink == PA_INVALID_INDEX && info->sample_spec.rate > 0 &&
                        info->sample_spec.channels > 0;
    monitorOf(userdata)->onSourceInfo(true, usable);
}

void subscribed(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata) { monitorOf(userdata)->onEvent(); }

void retryDue(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) { monitorOf(userdata)->onRetry(); }

}  // namespace

bool pulseSocketForbidsUs(const QByteArray& server) {
    for (const QByteArray& path : localSockets(server)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path must leave room for the terminating zero, which the zeroed address already
        // supplies.
        if (std::size_t(path.size()) >= sizeof address.sun_path) continue;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        // Only EACCES counts; a missing socket or one without a listener moves on to the next
        // path. errno is read here because close() may overwrite it.
        const bool forbidden = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 && errno == EACCES;
        ::close(fd);
        if (forbidden) return true;
    }
    return false;
}

PulseMonitor::PulseMonitor(PulseOptions options, std::chrono::milliseconds retry)
    : options_(std::move(options)), retry_(retry) {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
    // The loop's thread is already running, so its lock keeps callbacks out until connect() has
    // finished setting up the context.
    pa_threaded_mainloop_lock(loop_);
    connect();
    pa_threaded_mainloop_unlock(loop_);
}

PulseMonitor::~PulseMonitor() {
    pa_threaded_mainloop_lock(loop_);
    if (retryTimer_) pa_threaded_mainloop_get_api(loop_)->time_free(retryTimer_);
    retryTimer_ = nullptr;
    dropContext();
    // Stopping waits for the loop's thread to end, and that thread needs the lock to get there;
    // stopping with the lock held would deadlock.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

MicAuthorization PulseMonitor::status() {
    std::unique_lock lock(firstMutex_);
    // Until the first answer a call can block for the whole replyTimeout and then returns
    // notDetermined. answered_ is never reset, so later calls return at once, also during a
    // reconnect.
    firstAnswer_.wait_for(lock, options_.replyTimeout, [&] { return answered_; });
    return static_cast<MicAuthorization>(status_.load());
}

void PulseMonitor::connect() {
    ++connections_;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), options_.clientName.constData());
    pa_context_set_state_callback(context_, &contextState, this);
    const char* server = options_.server.isEmpty() ? nullptr : options_.server.constData();
    // An immediate failure takes the same path as a failed state, so it too gives an answer and
    // arms the retry. If the state callback has already run, the retryTimer_ check there prevents
    // a second timer.
    if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) onContextState();
}

void PulseMonitor::dropContext() {
    if (!context_) return;
    // Callbacks come off first: disconnecting changes the state, which would otherwise call
    // onContextState() and arm a retry for a context being dropped.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseMonitor::onContextState() {
    if (!context_) return;
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) {
        pa_context_set_subscribe_callback(context_, &subscribed, this);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE);
        // Unref gives up only our reference; the request itself carries on.
        if (pa_operation* op = pa_context_subscribe(context_, mask, nullptr, nullptr)) pa_operation_unref(op);
        query();
        return;
    }
    if (PA_CONTEXT_IS_GOOD(state)) return;  // still connecting
    const int code = pa_context_errno(context_);
    // A refused connection alone means restricted, as when nobody is listening; it becomes denied
    // only if probing the sockets meets a permission error.
    const bool refused = code == PA_ERR_ACCESS || (code == PA_ERR_CONNECTIONREFUSED && pulseSocketForbidsUs(options_.server));
    answer(refused ? MicAuthorization::denied : MicAuthorization::restricted);
    // The context cannot be freed inside its own callback: the retry drops it.
    if (!retryTimer_) {
        timeval when{};
        pa_gettimeofday(&when);
        // Milliseconds become microseconds, with a floor of 1 ms so that a zero retry cannot spin:
        // 2 s gives 2000 * 1000 = 2,000,000.
        pa_timeval_add(&when, pa_usec_t(std::max<long>(retry_.count(), 1)) * 1000);
        retryTimer_ = pa_threaded_mainloop_get_api(loop_)->time_new(pa_threaded_mainloop_get_api(loop_), &when, &retryDue, this);
    }
}

void PulseMonitor::onRetry() {
    pa_threaded_mainloop_get_api(loop_)->time_free(retryTimer_);
    // Cleared before connect(), which may fail at once and must then find no timer in order to arm
    // the next one.
    retryTimer_ = nullptr;
    dropContext();
    connect();
}

void PulseMonitor::query() {
    if (pa_operation* op = pa_context_get_server_info(context_, &serverInfo, this)) pa_operation_unref(op);
}

void PulseMonitor::onServerInfo(const char* defaultSource) {
    if (!context_) return;
    if (!defaultSource || !*defaultSource) {
        answer(MicAuthorization::restricted);
        return;
    }
    if (pa_operation* op = pa_context_get_source_info_by_name(context_, defaultSource, &sourceInfo, this))
        pa_operation_unref(op);
}

void PulseMonitor::onSourceInfo(bool found, bool usable) {
    answer(found && usable ? MicAuthorization::authorized : MicAuthorization::restricted);
}

void PulseMonitor::onEvent() {
    // An event can change which source is the default as well as the source itself, so the
    // questions start over from the server.
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) query();
}

void PulseMonitor::answer(MicAuthorization value) {
    // The value is stored before answered_ is set, so a waiter released by the flag reads this
    // answer and not notDetermined.
    status_.store(static_cast<int>(value));
    std::lock_guard lock(firstMutex_);
    answered_ = true;
    firstAnswer_.notify_all();
}

}  // namespace sorane
