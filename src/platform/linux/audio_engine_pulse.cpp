#include "platform/linux/audio_engine_pulse.h"

#include "platform/linux/pulse_monitor.h"

#include <QByteArrayList>

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace sorane {
namespace {

pa_usec_t micros(std::chrono::milliseconds duration) { return pa_usec_t(std::max<long>(duration.count(), 1)) * 1000; }

bool contextDead(pa_context* context) { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }

// One context on a threaded main loop. Every member but the constructor and destructor is
// used with the loop's lock held.
class PulseConnection {
public:
    explicit PulseConnection(const PulseOptions& options) : options_(options) {
        loop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), options_.clientName.constData());
        pa_context_set_state_callback(context_, &PulseConnection::onState, this);
        pa_threaded_mainloop_start(loop_);
    }
    ~PulseConnection() {
        lock();
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        unlock();
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    void lock() { pa_threaded_mainloop_lock(loop_); }
    void unlock() { pa_threaded_mainloop_unlock(loop_); }
    pa_context* context() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }

    // 0 once the server has accepted us, otherwise libpulse's error code.
    int connect() {
        const char* server = options_.server.isEmpty() ? nullptr : options_.server.constData();
        if (pa_context_connect(context_, server, PA_CONTEXT_NOFLAGS, nullptr) < 0) return errorCode();
        const bool answered = waitFor([&] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!answered) return PA_ERR_TIMEOUT;
        return pa_context_get_state(context_) == PA_CONTEXT_READY ? 0 : errorCode();
    }
    int errorCode() const {
        const int code = pa_context_errno(context_);
        return code != 0 ? code : PA_ERR_UNKNOWN;
    }

    // Waits for done(), at most the reply timeout; callbacks that change what done() reads
    // signal the loop.
    bool waitFor(const std::function<bool()>& done) { return waitFor(done, micros(options_.replyTimeout)); }
    bool waitFor(const std::function<bool()>& done, pa_usec_t limit) {
        if (done()) return true;
        Deadline deadline{loop_};
        pa_time_event* timer =
            pa_context_rttime_new(context_, pa_rtclock_now() + limit, &PulseConnection::onDeadline, &deadline);
        while (!done() && !deadline.expired) pa_threaded_mainloop_wait(loop_);
        if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
        return done();
    }

    // Runs an operation to its reply, or cancels it when the reply does not come.
    bool finish(pa_operation* operation, const bool& answered) {
        if (!operation) return false;
        const bool done = waitFor([&] { return answered || contextDead(context_); });
        if (!answered) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return done && answered;
    }

    std::function<void()> onStateChange;

private:
    struct Deadline {
        pa_threaded_mainloop* loop;
        bool expired = false;
    };
    static void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        auto* deadline = static_cast<Deadline*>(userdata);
        deadline->expired = true;
        pa_threaded_mainloop_signal(deadline->loop, 0);
    }
    static void onState(pa_context*, void* userdata) {
        auto* self = static_cast<PulseConnection*>(userdata);
        if (self->onStateChange) self->onStateChange();
        self->signal();
    }

    const PulseOptions& options_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

class PulseAudioEngine final : public AudioEngine {
public:
    explicit PulseAudioEngine(PulseOptions options) : options_(std::move(options)) {}
    ~PulseAudioEngine() override {
        stop();
        connection_.reset();
    }

    AudioFormat inputFormat() override {
        if (!connection_) {
            connection_ = std::make_unique<PulseConnection>(options_);
            connection_->lock();
            connected_ = connection_->connect() == 0;
            if (connected_) findSource();
            connection_->onStateChange = [this] { onContextState(); };
            connection_->unlock();
        }
        if (!haveSource_) return {};
        return {double(spec_.rate), int(spec_.channels)};
    }

    void installTap(std::uint32_t frames, AudioFormat format, AudioTap tap) override {
        Locked locked(connection_.get());
        tap_ = std::move(tap);
        tapFormat_ = format;
        chunk_ = AudioBuffer::make(format, frames);
        pending_.assign(chunk_.samples.size(), 0.0f);
        pendingBytes_ = 0;
    }

    void removeTap() override {
        Locked locked(connection_.get());
        tap_ = {};
    }

    std::optional<QString> start() override {
        inputFormat();
        if (!connected_ || !haveSource_) return QString::fromUtf8(pa_strerror(PA_ERR_NOENTITY));
        if (tapFormat_.channels <= 0 || tapFormat_.channels > int(PA_CHANNELS_MAX) || !(tapFormat_.sampleRate > 0))
            return QString::fromUtf8(pa_strerror(PA_ERR_INVALID));
        Locked locked(connection_.get());
        pa_context* context = connection_->context();
        if (contextDead(context)) return message(connection_->errorCode());

        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(tapFormat_.sampleRate), std::uint8_t(tapFormat_.channels)};
        pa_channel_map map = map_;
        if (map.channels != spec.channels) pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(context, options_.clientName.constData(), &spec, &map);
        if (!stream_) return message(connection_->errorCode());
        pa_stream_set_state_callback(stream_, &PulseAudioEngine::onStreamState, this);
        pa_stream_set_read_callback(stream_, &PulseAudioEngine::onRead, this);
        pa_stream_set_moved_callback(stream_, &PulseAudioEngine::onMoved, this);

        // Fragments of one tap buffer keep the latency near one buffer. The stream may move:
        // the server moves it when its source goes, the user in a mixer; onMoved decides.
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes);
        attributes.fragsize = std::uint32_t(pending_.size() * sizeof(float));
        if (pa_stream_connect_record(stream_, sourceName_.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            const QString failure = message(connection_->errorCode());
            dropStream();
            return failure;
        }
        const bool answered = connection_->waitFor([&] {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state) || contextDead(context);
        });
        if (!answered || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            const QString failure = message(answered ? connection_->errorCode() : PA_ERR_TIMEOUT);
            dropStream();
            return failure;
        }
        running_ = true;
        lastDelivery_ = pa_rtclock_now();
        watchdog_ = pa_context_rttime_new(context, lastDelivery_ + watchdogPeriod(), &PulseAudioEngine::onWatchdog, this);
        return std::nullopt;
    }

    // The audio recorded before this call still reaches the tap, the last buffer short.
    void stop() override {
        Locked locked(connection_.get());
        if (running_ && !ended_ && stream_) drain();
        deliverRest();
        running_ = false;
        dropStream();
    }

private:
    // Holds the loop's lock, when there is a loop.
    struct Locked {
        explicit Locked(PulseConnection* connection) : connection(connection) {
            if (connection) connection->lock();
        }
        ~Locked() {
            if (connection) connection->unlock();
        }
        PulseConnection* connection;
    };

    static QString message(int code) { return QString::fromUtf8(pa_strerror(code)); }
    pa_usec_t watchdogPeriod() const { return std::max<pa_usec_t>(micros(options_.stallTimeout) / 4, 10'000); }

    // The default source, unless it is only the monitor of an output.
    void findSource() {
        struct Server {
            pa_threaded_mainloop* loop;
            bool answered = false;
            std::string defaultSource;
        } server{connection_->loop()};
        pa_operation* asked = pa_context_get_server_info(
            connection_->context(),
            [](pa_context*, const pa_server_info* info, void* userdata) {
                auto* answer = static_cast<Server*>(userdata);
                if (info && info->default_source_name) answer->defaultSource = info->default_source_name;
                answer->answered = true;
                pa_threaded_mainloop_signal(answer->loop, 0);
            },
            &server);
        if (!connection_->finish(asked, server.answered) || server.defaultSource.empty()) return;

        struct Source {
            pa_threaded_mainloop* loop;
            bool answered = false;
            bool found = false;
            bool monitor = false;
            pa_sample_spec spec{};
            pa_channel_map map{};
        } source{connection_->loop()};
        asked = pa_context_get_source_info_by_name(
            connection_->context(), server.defaultSource.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                auto* answer = static_cast<Source*>(userdata);
                if (eol == 0 && info) {
                    answer->found = true;
                    answer->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                    answer->spec = info->sample_spec;
                    answer->map = info->channel_map;
                    return;
                }
                answer->answered = true;
                pa_threaded_mainloop_signal(answer->loop, 0);
            },
            &source);
        if (!connection_->finish(asked, source.answered) || !source.found || source.monitor) return;
        if (source.spec.rate == 0 || source.spec.channels == 0) return;
        sourceName_ = server.defaultSource;
        spec_ = source.spec;
        map_ = source.map;
        haveSource_ = true;
    }

    // Waits for what the server still holds of the audio recorded until now: what its source
    // has not passed on yet and what it has queued for us. The timing reply comes after every
    // fragment sent before it, so what it counts is still to come; it is counted in the reply's
    // own callback, before the loop reads on. Bounded, for a source that misreports.
    void drain() {
        struct Timing {
            PulseAudioEngine* self;
            bool answered = false;
        } timing{this};
        pa_operation* asked = pa_stream_update_timing_info(
            stream_,
            [](pa_stream*, int success, void* userdata) {
                auto* answer = static_cast<Timing*>(userdata);
                if (success) answer->self->owed_ = answer->self->heldByServer();
                answer->answered = true;
                answer->self->connection_->signal();
            },
            &timing);
        if (!connection_->finish(asked, timing.answered) || !owed_ || *owed_ == 0) {
            owed_.reset();
            return;
        }
        const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
        const pa_usec_t fragment = pa_bytes_to_usec(pending_.size() * sizeof(float), spec);
        const pa_usec_t limit = std::min<pa_usec_t>(2 * (pa_bytes_to_usec(*owed_, spec) + fragment) + 50'000,
                                                    micros(options_.replyTimeout));
        connection_->waitFor([&] { return *owed_ == 0 || ended_ || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); },
                             limit);
        owed_.reset();
    }

    // Bytes of our format that the latest timing info says are still in the server.
    size_t heldByServer() const {
        const pa_timing_info* info = pa_stream_get_timing_info(stream_);
        if (!info) return 0;
        const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
        const size_t frameBytes = pa_frame_size(spec);
        // Nearest frame: the source may count in another sample format, and a floor would lose one.
        size_t held = size_t(std::llround(double(info->source_usec) * spec->rate / 1e6)) * frameBytes;
        if (!info->read_index_corrupt && !info->write_index_corrupt && info->write_index > info->read_index)
            held += size_t(info->write_index - info->read_index) / frameBytes * frameBytes;
        return held;
    }

    // The part-filled buffer, as a short one.
    void deliverRest() {
        const size_t frameBytes = sizeof(float) * size_t(std::max(chunk_.format.channels, 1));
        const auto frames = std::uint32_t(pendingBytes_ / frameBytes);
        pendingBytes_ = 0;
        if (frames == 0 || !tap_.buffer || ended_) return;
        AudioBuffer rest = AudioBuffer::make(chunk_.format, frames);
        interleavedToPlanes(rest);
        tap_.buffer(rest);
    }

    void interleavedToPlanes(AudioBuffer& buffer) const {
        const int channels = buffer.format.channels;
        for (int c = 0; c < channels; ++c) {
            float* plane = buffer.channel(c);
            for (std::uint32_t f = 0; f < buffer.frames; ++f) plane[f] = pending_[std::size_t(f) * channels + c];
        }
    }

    void dropStream() {
        cancelMoveCheck();
        if (watchdog_) {
            pa_threaded_mainloop_get_api(connection_->loop())->time_free(watchdog_);
            watchdog_ = nullptr;
        }
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // The input is gone for good: the tap hears of it once.
    void endCapture(const QString& reason) {
        if (!running_ || ended_) return;
        deliverRest();
        ended_ = true;
        if (tap_.ended) tap_.ended(reason);
    }

    void onContextState() {
        if (contextDead(connection_->context()))
            endCapture(QStringLiteral("サウンドサーバーとの接続が切れた(") + message(connection_->errorCode()) +
                       QStringLiteral(")"));
    }

    static void onStreamState(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulseAudioEngine*>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            self->endCapture(QStringLiteral("録音の流れが閉じられた(") + message(self->connection_->errorCode()) +
                             QStringLiteral(")"));
        self->connection_->signal();
    }

    static void onWatchdog(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* userdata) {
        auto* self = static_cast<PulseAudioEngine*>(userdata);
        if (!self->running_ || self->ended_) return;
        const pa_usec_t now = pa_rtclock_now();
        if (now - self->lastDelivery_ >= micros(self->options_.stallTimeout)) {
            self->endCapture(QStringLiteral("マイクから %1 ms 何も届かない").arg((now - self->lastDelivery_) / 1000));
            return;
        }
        pa_context_rttime_restart(self->connection_->context(), event, now + self->watchdogPeriod());
    }

    // The server moved the stream to another source. Its audio waits in the stream until the
    // new source is known: another microphone is followed, the monitor of an output (where the
    // server puts a capture whose microphone vanished) ends the capture before anything of it
    // is delivered. The move is announced before the new source's first fragment.
    static void onMoved(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulseAudioEngine*>(userdata);
        if (!self->running_ || self->ended_) return;
        self->cancelMoveCheck();
        self->movedTo_ = MovedTo{};
        self->moveCheck_ = pa_context_get_source_info_by_index(self->connection_->context(),
                                                               pa_stream_get_device_index(stream),
                                                               &PulseAudioEngine::onMovedSource, self);
        if (!self->moveCheck_) self->endOnMove();
    }

    static void onMovedSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<PulseAudioEngine*>(userdata);
        if (eol == 0 && info) {
            self->movedTo_->known = true;
            self->movedTo_->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            self->movedTo_->name = info->name ? info->name : "";
            return;
        }
        const MovedTo verdict = *self->movedTo_;
        // Answered: the handle is let go, not cancelled.
        pa_operation_unref(self->moveCheck_);
        self->moveCheck_ = nullptr;
        self->movedTo_.reset();
        if (!verdict.known || verdict.monitor) {
            self->endOnMove(verdict.name);
            return;
        }
        self->sourceName_ = verdict.name;
        if (self->stream_) onRead(self->stream_, 0, self);
    }

    void endOnMove(const std::string& source = {}) {
        endCapture(QStringLiteral("録音がマイクでないソース(%1)に移された").arg(QString::fromStdString(source)));
        // Nothing more is read from it; the stop drops it.
        if (stream_ && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
            if (pa_operation* cork = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(cork);
    }

    void cancelMoveCheck() {
        if (moveCheck_) {
            pa_operation_cancel(moveCheck_);
            pa_operation_unref(moveCheck_);
            moveCheck_ = nullptr;
        }
        movedTo_.reset();
    }

    static void onRead(pa_stream* stream, size_t, void* userdata) {
        auto* self = static_cast<PulseAudioEngine*>(userdata);
        // Moved, and not yet known where to.
        if (self->movedTo_) return;
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
            // While stopping, only what was recorded before the stop is taken.
            const size_t take = self->owed_ ? std::min(bytes, *self->owed_) : bytes;
            self->append(static_cast<const std::byte*>(data), take);  // no data: a hole, heard as silence
            pa_stream_drop(stream);
            if (self->owed_) *self->owed_ -= take;
        }
        self->lastDelivery_ = pa_rtclock_now();
        if (self->owed_ && *self->owed_ == 0) self->connection_->signal();
    }

    // Re-chunks the server's fragments, whatever their size, into tap buffers.
    void append(const std::byte* data, size_t bytes) {
        auto* pending = reinterpret_cast<std::byte*>(pending_.data());
        const size_t capacity = pending_.size() * sizeof(float);
        while (bytes > 0 && capacity > 0) {
            const size_t take = std::min(bytes, capacity - pendingBytes_);
            if (data) {
                std::memcpy(pending + pendingBytes_, data, take);
                data += take;
            } else {
                std::memset(pending + pendingBytes_, 0, take);
            }
            pendingBytes_ += take;
            bytes -= take;
            if (pendingBytes_ == capacity) {
                pendingBytes_ = 0;
                deliverChunk();
            }
        }
    }

    void deliverChunk() {
        if (!tap_.buffer || ended_) return;
        interleavedToPlanes(chunk_);
        tap_.buffer(chunk_);
    }

    PulseOptions options_;
    std::unique_ptr<PulseConnection> connection_;
    bool connected_ = false;
    bool haveSource_ = false;
    std::string sourceName_;
    pa_sample_spec spec_{};
    pa_channel_map map_{};

    AudioTap tap_;
    AudioFormat tapFormat_;
    AudioBuffer chunk_;
    std::vector<float> pending_;  // interleaved, as the server sends it
    size_t pendingBytes_ = 0;
    std::optional<size_t> owed_;  // while stopping: bytes still to come from before the stop

    pa_stream* stream_ = nullptr;
    // While a move is being checked: what is known of the new source so far.
    struct MovedTo {
        bool known = false;
        bool monitor = false;
        std::string name;
    };
    std::optional<MovedTo> movedTo_;
    pa_operation* moveCheck_ = nullptr;
    pa_time_event* watchdog_ = nullptr;
    pa_usec_t lastDelivery_ = 0;
    bool running_ = false;
    bool ended_ = false;
};

}  // namespace

PulseAudioDevices::PulseAudioDevices(PulseOptions options) : options_(std::move(options)) {}

PulseAudioDevices::~PulseAudioDevices() = default;

MicAuthorization PulseAudioDevices::authorizationStatus() {
    std::shared_ptr<PulseMonitor> monitor;
    {
        std::lock_guard lock(monitorMutex_);
        if (!monitor_) monitor_ = std::make_shared<PulseMonitor>(options_);
        monitor = monitor_;
    }
    return monitor->status();
}

void PulseAudioDevices::requestAuthorization(std::function<void(bool granted)> done) {
    done(authorizationStatus() == MicAuthorization::authorized);
}

std::unique_ptr<AudioEngine> PulseAudioDevices::makeEngine() { return std::make_unique<PulseAudioEngine>(options_); }

}  // namespace sorane
