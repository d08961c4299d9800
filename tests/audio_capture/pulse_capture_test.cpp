#include "audio/mic_capture.h"
#include "core/log.h"
#include "core/voice_input_controller.h"
#include "fakes/fake_dictation.h"
#include "fakes/pulse_test_server.h"
#include "platform/linux/audio_engine_pulse.h"

#include <QTest>
#include <gtest/gtest.h>
#include <pulse/def.h>
#include <pulse/error.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <thread>

namespace sorane {
namespace {

using testing::PulseTestServer;
using testing::Speech;
using namespace std::chrono_literals;

// Longer than any wait the capture itself should need: reaching it means a hang.
constexpr auto hangGuard = 10s;

const Speech& speech() {
    // Both statics are made on the first call and shared by the tests after it. When synthesis
    // fails the empty Speech is kept, and startServer skips on it.
    static QTemporaryDir directory;
    static const Speech made =
        testing::synthesizeSpeech(QStringLiteral("The quick brown fox jumps over the lazy dog."), directory.path())
            .value_or(Speech{});
    return made;
}

struct Captured {
    std::vector<AudioBuffer> buffers;
    bool ended = false;
    std::uint32_t frames() const {
        std::uint32_t total = 0;
        for (const AudioBuffer& buffer : buffers) total += buffer.frames;
        return total;
    }
};

// Reads until the stream ends, or until at least `frames` arrived, or until the guard.
Captured collect(const AudioStreamPtr& stream, std::uint32_t frames = UINT32_MAX) {
    Captured captured;
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    // Whole buffers are added, so the result can pass the requested count: asking for 1500 with
    // 1024-frame buffers gives 2048.
    while (captured.frames() < frames && std::chrono::steady_clock::now() < deadline) {
        std::optional<AudioBuffer> buffer;
        const auto wait = stream->next(100ms, buffer);
        if (wait == AudioBufferStream::Wait::ended) {
            captured.ended = true;
            break;
        }
        if (wait == AudioBufferStream::Wait::value) captured.buffers.push_back(std::move(*buffer));
    }
    return captured;
}

QString failureOf(MicCapture& mic) {
    try {
        mic.start();
    } catch (const VoiceInputError& error) {
        return error.description();
    }
    return QStringLiteral("(started)");
}

class PulseCaptureTest : public ::testing::Test {
protected:
    std::unique_ptr<PulseTestServer> server;

    // Skips the test when no server can run here; callers return when IsSkipped().
    void startServer(PulseTestServer::Options options = {}) {
        if (speech().samples.empty()) GTEST_SKIP() << "flite could not synthesize the test speech";
        // The server runs at the speech's own rate, so samples come back unresampled and can be
        // compared one by one.
        options.rate = speech().rate;
        server = std::make_unique<PulseTestServer>(options);
        if (QString why = server->start(); !why.isEmpty()) GTEST_SKIP() << "no PulseAudio server: " << why.toStdString();
    }
    PulseOptions options(QByteArray address = {}) const {
        PulseOptions options;
        options.server = address.isEmpty() ? server->address() : address;
        // A capture that gets no audio for this long ends by itself. One second keeps the tests
        // that wait for this quick.
        options.stallTimeout = 1s;
        return options;
    }
    std::vector<std::int16_t> stereo(std::size_t frames) const {
        std::vector<std::int16_t> interleaved;
        for (std::size_t i = 0; i < frames; ++i) {
            const std::int16_t s = speech().samples[i];
            interleaved.push_back(s);
            // Channel 1 is the negative of channel 0, so swapped or mixed channels are noticed.
            // -32768 has no positive partner in 16 bits, so it is raised to -32767 first and
            // becomes 32767.
            interleaved.push_back(std::int16_t(-std::max<int>(s, -32767)));
        }
        return interleaved;
    }
};

// Frames of the capture that differ from the speech fed, or that are cut up otherwise than
// in whole tap buffers with one short one at the end.
std::size_t mismatchesWithSpeech(const Captured& captured) {
    std::size_t at = 0, mismatches = 0;
    for (std::size_t b = 0; b < captured.buffers.size(); ++b) {
        const AudioBuffer& buffer = captured.buffers[b];
        const bool last = b + 1 == captured.buffers.size();
        // A wrong format or cut returns SIZE_MAX, which cannot be taken for the expected 0.
        if (buffer.format != AudioFormat{double(speech().rate), 1} || (last ? buffer.frames > 1024 : buffer.frames != 1024))
            return SIZE_MAX;
        // One 16-bit step is 1 / 32768, about 0.00003, so the tolerance of 0.0001 allows some
        // three steps of rounding.
        for (std::uint32_t i = 0; i < buffer.frames; ++i, ++at)
            if (std::abs(buffer.channel(0)[i] - speech().samples[at] / 32768.0f) > 1e-4f) ++mismatches;
    }
    return mismatches;
}

TEST_F(PulseCaptureTest, CapturesTheDefaultSourceExactlyInTapSizedBuffers) {
    startServer();
    if (IsSkipped()) return;
    auto devices = std::make_shared<PulseAudioDevices>(options());
    MicCapture mic(devices);
    AudioStreamPtr stream = mic.start();
    server->feed(speech().samples);

    // When the feed is over the pipe has no writer and delivers nothing: the capture ends by
    // itself, with the part-filled buffer as its last.
    Captured captured = collect(stream);
    EXPECT_TRUE(captured.ended);
    EXPECT_TRUE(mic.lastVoice());
    EXPECT_EQ(mic.level(), 0);
    ASSERT_NE(speech().samples.size() % 1024, 0u) << "the test needs a part-filled last buffer";
    EXPECT_EQ(captured.frames(), speech().samples.size());
    EXPECT_EQ(mismatchesWithSpeech(captured), 0u);
    mic.stop();
}

// The user stops while the end of the speech is still on its way: in the part-filled buffer,
// in the server, in the pipe. Every frame fed is captured, none twice.
TEST_F(PulseCaptureTest, StopDeliversEveryFrameRecordedBeforeIt) {
    startServer();
    if (IsSkipped()) return;
    PulseOptions pulse = options();
    pulse.stallTimeout = hangGuard;  // only the stop ends this capture
    MicCapture mic(std::make_shared<PulseAudioDevices>(pulse));
    // 5421 frames give five full buffers and 301 left over, 3073 leave a single frame, and 1023
    // never fill a buffer, so everything comes with the stop.
    for (const std::size_t frames : {std::size_t(5 * 1024 + 301), std::size_t(3 * 1024 + 1), std::size_t(1023)}) {
        SCOPED_TRACE(frames);
        ASSERT_LE(frames, speech().samples.size());
        AudioStreamPtr stream = mic.start();
        server->feed({speech().samples.begin(), speech().samples.begin() + std::ptrdiff_t(frames)});
        // Rounds down to full buffers, the part that arrives without a stop: 5421 becomes 5120.
        // For 1023 it is 0 and collect returns at once.
        Captured whole = collect(stream, std::uint32_t(frames / 1024 * 1024));
        // The feeder must have written everything before the stop, or frames not yet fed would be
        // missed through no fault of the capture.
        server->joinFeeder();
        mic.stop();
        Captured rest = collect(stream);
        EXPECT_TRUE(rest.ended);
        for (AudioBuffer& buffer : rest.buffers) whole.buffers.push_back(std::move(buffer));
        EXPECT_EQ(whole.frames(), frames);
        EXPECT_EQ(mismatchesWithSpeech(whole), 0u);
    }
}

// Speech the server has not passed on when the user stops (here: still in its pipe, the
// server having been paused while it arrived) is fetched before the capture ends.
TEST_F(PulseCaptureTest, StopFetchesWhatTheServerStillHolds) {
    startServer();
    if (IsSkipped()) return;
    PulseOptions pulse = options();
    pulse.stallTimeout = hangGuard;
    pulse.replyTimeout = hangGuard;
    MicCapture mic(std::make_shared<PulseAudioDevices>(pulse));
    const std::size_t delivered = 2 * 1024 + 100, held = 3000;
    ASSERT_LE(delivered + held, speech().samples.size());
    const auto from = speech().samples.begin();

    AudioStreamPtr stream = mic.start();
    server->feed({from, from + std::ptrdiff_t(delivered)});
    Captured captured = collect(stream, 2 * 1024);
    server->joinFeeder();
    // The order matters: the paused server cannot read its pipe, the join makes sure the 3000
    // frames are in it, and only then is the server resumed, with the stop right behind. The write
    // must fit in the pipe, as nobody empties it: 3000 mono frames are 6000 bytes.
    server->signal(SIGSTOP);
    server->feed({from + std::ptrdiff_t(delivered), from + std::ptrdiff_t(delivered + held)});
    server->joinFeeder();
    server->signal(SIGCONT);
    mic.stop();

    Captured rest = collect(stream);
    EXPECT_TRUE(rest.ended);
    for (AudioBuffer& buffer : rest.buffers) captured.buffers.push_back(std::move(buffer));
    EXPECT_EQ(captured.frames(), delivered + held);
    EXPECT_EQ(mismatchesWithSpeech(captured), 0u);
}

TEST_F(PulseCaptureTest, StereoSourceKeepsBothChannelsInOrder) {
    startServer({.channels = 2});
    if (IsSkipped()) return;
    MicCapture mic(std::make_shared<PulseAudioDevices>(options()));
    AudioStreamPtr stream = mic.start();
    const std::size_t frames = std::min<std::size_t>(speech().samples.size(), 8 * 1024 + 77);
    server->feed(stereo(frames));
    Captured captured = collect(stream);
    ASSERT_EQ(captured.frames(), frames);
    std::size_t at = 0, mismatches = 0;
    for (const AudioBuffer& buffer : captured.buffers) {
        ASSERT_EQ(buffer.format.channels, 2);
        for (std::uint32_t i = 0; i < buffer.frames; ++i, ++at) {
            const float s = speech().samples[at] / 32768.0f;
            if (std::abs(buffer.channel(0)[i] - s) > 1e-4f || std::abs(buffer.channel(1)[i] + s) > 1e-4f) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(PulseCaptureTest, SourceWithoutWriterEndsTheStream) {
    startServer();
    if (IsSkipped()) return;
    MicCapture mic(std::make_shared<PulseAudioDevices>(options()));
    AudioStreamPtr stream = mic.start();
    // Nothing is fed, so the stall timeout of one second is what ends this stream, without a
    // buffer.
    Captured captured = collect(stream);
    EXPECT_TRUE(captured.ended);
    EXPECT_TRUE(captured.buffers.empty());
    EXPECT_FALSE(mic.lastVoice());
    mic.stop();
}

TEST_F(PulseCaptureTest, ServerDyingMidStreamEndsTheStreamAndTheNextStartFindsNoMicrophone) {
    for (int number : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(number == SIGKILL ? "killed" : "wedged");
        startServer();
        if (IsSkipped()) return;
        PulseOptions pulse = options();
        pulse.replyTimeout = 500ms;
        auto devices = std::make_shared<PulseAudioDevices>(pulse);
        MicCapture mic(devices);
        // The context's death and the stream's failure both report it; the end is heard once.
        std::atomic<int> ends{0};
        mic.setEndedHandler([&](const QString&) { ++ends; });
        AudioStreamPtr stream = mic.start();
        server->feed(speech().samples);
        Captured before = collect(stream, 4 * 1024);
        ASSERT_GE(before.frames(), 4u * 1024);
        server->signal(number);

        Captured after = collect(stream);
        EXPECT_TRUE(after.ended);
        mic.stop();
        EXPECT_EQ(ends.load(), 1);
        EXPECT_EQ(failureOf(mic), "マイクが見つかりません");
        EXPECT_FALSE(mic.isCapturing());
        server.reset();
    }
}

// A recognizer that keeps every buffer it is given.
class KeepingSpeech final : public SpeechToText {
public:
    QString transcribe(AudioStreamPtr stream, InputLanguage) override {
        while (std::optional<AudioBuffer> buffer = stream->next()) {
            std::lock_guard lock(mutex);
            heard.buffers.push_back(std::move(*buffer));
        }
        return QStringLiteral("聞こえた");
    }
    std::mutex mutex;
    Captured heard;
};

// Interleaved 16-bit samples of a constant level into a pipe source's FIFO, at its pace,
// until stopped: a second microphone.
class ConstantFeeder {
public:
    ConstantFeeder(QString fifo, int rate, std::int16_t level)
        : thread_([this, path = QFile::encodeName(fifo), rate, level] {
              const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd < 0) return;
              ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
              const std::vector<std::int16_t> slice(std::size_t(rate / 50), level);
              const auto begin = std::chrono::steady_clock::now();
              for (int n = 1; !stop_; ++n) {
                  if (::write(fd, slice.data(), slice.size() * sizeof(std::int16_t)) <= 0) break;
                  std::this_thread::sleep_until(begin + n * 20ms);
              }
              ::close(fd);
          }) {}
    ~ConstantFeeder() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// With the only microphone gone the server moves a capture to the monitor of an output, and
// whatever plays there would become the dictation: the dictation ends instead, with the
// microphone's words only, and says why.
TEST_F(PulseCaptureTest, AVanishedMicrophoneEndsTheDictationBeforeAnyMonitorAudio) {
    startServer();
    if (IsSkipped()) return;
    ASSERT_TRUE(server->pactl({"load-module", "module-sine", "sink=out", "frequency=440"}));
    PulseOptions pulse = options();
    pulse.stallTimeout = hangGuard;  // only the move may end it
    auto mic = std::make_shared<MicCapture>(std::make_shared<PulseAudioDevices>(pulse));
    auto recognizer = std::make_shared<KeepingSpeech>();
    auto sink = std::make_shared<testing::FakeSink>();
    MemoryPreferences store;
    VoiceInputSettings settings(store, [] { return true; });
    VoiceInputController controller(settings, mic, recognizer, sink, {});
    log::Capture capture;

    controller.start();
    ASSERT_EQ(controller.phase(), VoiceInputController::Phase::listening) << controller.lastError().toStdString();
    server->feed(speech().samples);
    // Some of the speech heard, more of it on its way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(recognizer->mutex);
            return recognizer->heard.frames() >= 4 * 1024;
        },
        5000));
    ASSERT_TRUE(server->pactl({"unload-module", "module-pipe-source"}));

    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.phase() == VoiceInputController::Phase::idle; },
                                int(std::chrono::milliseconds(hangGuard).count())));
    EXPECT_EQ(controller.lastError(), QStringLiteral("マイクからの音が途切れました"));
    EXPECT_EQ(controller.fault(), QStringLiteral("マイクからの音が途切れました"));
    EXPECT_TRUE(capture.contains(QStringLiteral("マイクが止まった: 録音がマイクでないソース(out.monitor)に移された")));
    EXPECT_EQ(sink->inserted, std::vector<QString>{QStringLiteral("聞こえた")});
    std::lock_guard lock(recognizer->mutex);
    EXPECT_GE(recognizer->heard.frames(), 4u * 1024);
    EXPECT_EQ(mismatchesWithSpeech(recognizer->heard), 0u) << "only the microphone's frames, none of the tone";
}

// The index of the server's module whose arguments contain the text; empty when none does.
QString moduleOf(PulseTestServer& server, const QString& argument) {
    QProcess process;
    process.start(QStringLiteral("pactl"), {QStringLiteral("-s"), QString::fromUtf8(server.address()), QStringLiteral("list"),
                                            QStringLiteral("short"), QStringLiteral("modules")});
    if (!process.waitForFinished(5000)) return {};
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n'))
        if ((line + u' ').contains(argument)) return line.section(u'\t', 0, 0);
    return {};
}

// A move to another microphone (the server's, when a headset goes; the user's, in a mixer) is
// followed: the capture goes on with that microphone's sound.
TEST_F(PulseCaptureTest, AMoveToAnotherMicrophoneIsFollowed) {
    startServer();
    if (IsSkipped()) return;
    const QString second = server->directory() + QStringLiteral("/second.fifo");
    ASSERT_TRUE(server->pactl({"load-module", "module-pipe-source", "source_name=second", "file=" + second,
                               "format=s16le", QStringLiteral("rate=%1").arg(speech().rate), "channels=1"}));
    ASSERT_TRUE(server->pactl({"load-module", "module-sine", "sink=out", "frequency=440"}));
    ConstantFeeder secondMicrophone(second, speech().rate, 8192);
    PulseOptions pulse = options();
    pulse.stallTimeout = hangGuard;
    MicCapture mic(std::make_shared<PulseAudioDevices>(pulse));
    std::atomic<int> ends{0};
    mic.setEndedHandler([&](const QString&) { ++ends; });

    AudioStreamPtr stream = mic.start();
    server->feed(speech().samples);
    Captured captured = collect(stream, 4 * 1024);
    // The headset goes; the server rescues its capture to the default source.
    ASSERT_TRUE(server->pactl({"set-default-source", "second"}));
    const QString first = moduleOf(*server, QStringLiteral("source_name=mic "));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(server->pactl({"unload-module", first}));
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    std::size_t constant = 0;
    while (constant < 4 * 1024 && std::chrono::steady_clock::now() < deadline) {
        std::optional<AudioBuffer> buffer;
        if (stream->next(100ms, buffer) == AudioBufferStream::Wait::ended) break;
        if (!buffer) continue;
        for (std::uint32_t i = 0; i < buffer->frames; ++i) constant += buffer->channel(0)[i] == 0.25f;
        captured.buffers.push_back(std::move(*buffer));
    }
    mic.stop();
    EXPECT_EQ(ends.load(), 0);
    EXPECT_GE(constant, 4u * 1024);
    // The speech, then the second microphone's level: nothing else, no tone.
    std::size_t at = 0, others = 0;
    bool switched = false;
    for (const AudioBuffer& buffer : captured.buffers)
        for (std::uint32_t i = 0; i < buffer.frames; ++i, ++at) {
            const float value = buffer.channel(0)[i];
            if (!switched && at < speech().samples.size() && std::abs(value - speech().samples[at] / 32768.0f) <= 1e-4f)
                continue;
            switched = true;
            others += value != 0.25f;
        }
    EXPECT_EQ(others, 0u);
}

TEST_F(PulseCaptureTest, NoServerIsNoMicrophone) {
    QTemporaryDir empty;
    // The directory exists but holds no socket, so nobody can refuse: this is a missing server and
    // not a missing permission.
    auto devices =
        std::make_shared<PulseAudioDevices>(PulseOptions{.server = "unix:" + QFile::encodeName(empty.path()) + "/native"});
    EXPECT_EQ(devices->authorizationStatus(), MicAuthorization::restricted);
    MicCapture mic(devices);
    EXPECT_EQ(failureOf(mic), "マイクが見つかりません");
}

TEST_F(PulseCaptureTest, RefusedConnectionIsMissingPermission) {
    startServer({.refuseStrangers = true});
    if (IsSkipped()) return;
    auto devices = std::make_shared<PulseAudioDevices>(options());
    EXPECT_EQ(devices->authorizationStatus(), MicAuthorization::denied);
    // Starts without a value so that an answer of false differs from no answer at all. It is read
    // right after the call, so the answer has to come before the request returns.
    std::optional<bool> granted;
    devices->requestAuthorization([&](bool answer) { granted = answer; });
    EXPECT_EQ(granted, false);
    MicCapture mic(devices);
    EXPECT_EQ(failureOf(mic), "マイクが許可されていません。設定の「マイク」から許可してください");
}

// Runs body on a thread of its own that has given up overriding file permissions (root's
// DAC capabilities are per thread), so a socket without write permission refuses it too.
// False when the thread could not give them up.
bool withoutFileOverride(const std::function<void()>& body) {
    bool dropped = false;
    std::thread worker([&] {
        // Pid 0 means the calling thread, and version 3 spreads the capabilities over two 32-bit
        // words, hence two data entries.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0) return;
        // Capability 1 lives in word 1 / 32 = 0 as bit 1, so the mask clears that bit and keeps
        // the others. Only the effective set is changed; that is the one the kernel checks.
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[capability / 32].effective &= ~(1u << (capability % 32));
        if (syscall(SYS_capset, &header, data) != 0) return;
        dropped = true;
        body();
    });
    worker.join();
    return dropped;
}

TEST_F(PulseCaptureTest, SocketWeMayNotOpenIsMissingPermission) {
    startServer();
    if (IsSkipped()) return;
    // Mode 0 denies the owner too, but not root with its override, which is why the calls below
    // run without it.
    ASSERT_EQ(::chmod(QFile::encodeName(server->socketPath()).constData(), 0), 0);
    auto devices = std::make_shared<PulseAudioDevices>(options());
    MicAuthorization status = MicAuthorization::notDetermined;
    QString failure;
    const bool ran = withoutFileOverride([&] {
        status = devices->authorizationStatus();
        MicCapture mic(devices);
        failure = failureOf(mic);
    });
    if (!ran) GTEST_SKIP() << "cannot give up the file permission override";
    EXPECT_EQ(status, MicAuthorization::denied);
    EXPECT_EQ(failure, "マイクが許可されていません。設定の「マイク」から許可してください");
}

TEST_F(PulseCaptureTest, MonitorOfAnOutputIsNoMicrophone) {
    startServer({.pipeSource = false});
    if (IsSkipped()) return;
    auto devices = std::make_shared<PulseAudioDevices>(options());
    EXPECT_EQ(devices->authorizationStatus(), MicAuthorization::restricted);
    MicCapture mic(devices);
    EXPECT_EQ(failureOf(mic), "マイクが見つかりません");
}

// Lets the test act between the format query and the start of a real engine.
class InterposedDevices final : public AudioDevices {
public:
    InterposedDevices(std::shared_ptr<AudioDevices> real, std::function<void()> beforeStart)
        : real_(std::move(real)), beforeStart_(std::move(beforeStart)) {}
    MicAuthorization authorizationStatus() override { return real_->authorizationStatus(); }
    void requestAuthorization(std::function<void(bool)> done) override { real_->requestAuthorization(std::move(done)); }
    // Wraps the real engine and forwards each call. beforeStart is copied into every engine and
    // runs after the format was read and the tap installed, because MicCapture does both before
    // start.
    std::unique_ptr<AudioEngine> makeEngine() override {
        struct Engine final : AudioEngine {
            std::unique_ptr<AudioEngine> real;
            std::function<void()> beforeStart;
            AudioFormat inputFormat() override { return real->inputFormat(); }
            void installTap(std::uint32_t frames, AudioFormat format, AudioTap tap) override {
                real->installTap(frames, format, std::move(tap));
            }
            void removeTap() override { real->removeTap(); }
            std::optional<QString> start() override {
                beforeStart();
                return real->start();
            }
            void stop() override { real->stop(); }
        };
        auto engine = std::make_unique<Engine>();
        engine->real = real_->makeEngine();
        engine->beforeStart = beforeStart_;
        return engine;
    }

private:
    std::shared_ptr<AudioDevices> real_;
    std::function<void()> beforeStart_;
};

TEST_F(PulseCaptureTest, StreamThatCannotStartGivesTheServersMessage) {
    startServer();
    if (IsSkipped()) return;
    // The source is still there when its format is read and is removed just before the start, so
    // the failure comes from connecting the stream, and the server's own text reaches the user.
    MicCapture mic(std::make_shared<InterposedDevices>(std::make_shared<PulseAudioDevices>(options()),
                                                       [&] { ASSERT_TRUE(server->pactl({"unload-module", "module-pipe-source"})); }));
    EXPECT_EQ(failureOf(mic), "マイクを開けません(" + QString::fromUtf8(pa_strerror(PA_ERR_NOENTITY)) + ")");
    EXPECT_FALSE(mic.isCapturing());
}

}  // namespace
}  // namespace sorane
