// The whole road of a dictation on real parts: a private PulseAudio server's microphone fed
// with synthesized speech, the capture, the controller, and the recognizer with the test model.

#include "audio/mic_capture.h"
#include "audio/speech_transcriber_service.h"
#include "core/log.h"
#include "core/voice_input_controller.h"
#include "fakes/fake_dictation.h"
#include "fakes/test_speech_model.h"
#include "fakes/pulse_test_server.h"
#include "platform/linux/audio_engine_pulse.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace sorane {
namespace {

using namespace std::chrono_literals;
using testing::PulseTestServer;


class DictationPath : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        engine_ = testing::testSpeechEngine(&why);
        if (!engine_) GTEST_SKIP() << why.toStdString();
        speech_ = testing::synthesizeSpeech(QStringLiteral("close the door please"), dir_.path());
        if (!speech_) GTEST_SKIP() << "flite cannot synthesize speech";
        server_ = std::make_unique<PulseTestServer>(PulseTestServer::Options{.rate = speech_->rate});
        if (QString why = server_->start(); !why.isEmpty()) GTEST_SKIP() << "no PulseAudio server: " << why.toStdString();
    }

    // Quiet, the phrase, quiet: the recognizer needs a pause to close the phrase.
    std::vector<std::int16_t> utterance() const {
        // Three tenths of a second of silence: 4800 samples at a rate of 16000.
        std::vector<std::int16_t> samples(std::size_t(speech_->rate * 3 / 10), 0);
        samples.insert(samples.end(), speech_->samples.begin(), speech_->samples.end());
        // resize adds one second of zeros after the phrase.
        samples.resize(samples.size() + std::size_t(speech_->rate), 0);
        return samples;
    }

    QTemporaryDir dir_;
    std::shared_ptr<WhisperEngine> engine_;
    std::optional<testing::Speech> speech_;
    std::unique_ptr<PulseTestServer> server_;
};

TEST_F(DictationPath, SpokenWordsReachTheSinkAsText) {
    PulseOptions pulse;
    pulse.server = server_->address();
    pulse.stallTimeout = 1s;  // the feed's end: the source then has no writer
    auto mic = std::make_shared<MicCapture>(std::make_shared<PulseAudioDevices>(pulse));
    QStringList reports;
    auto speech = std::make_shared<SpeechTranscriberService>([&reports](const QString& text) { reports << text; },
                                                             engine_);
    auto sink = std::make_shared<testing::FakeSink>();
    MemoryPreferences store;
    VoiceInputSettings settings(store, [] { return true; });
    settings.setLanguage(InputLanguage::en);
    VoiceInputController controller(settings, mic, speech, sink, {});
    log::Capture capture;

    QCoro::waitFor(controller.handle(TapAction::tap));
    ASSERT_EQ(controller.phase(), VoiceInputController::Phase::listening) << controller.lastError().toStdString();
    server_->feed(utterance());
    server_->joinFeeder();
    // The feed has been written; wait until the capture has heard the voice and then the quiet after it.
    for (int i = 0; i < 500 && (!mic->lastVoice() || mic->level() != 0); ++i) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_TRUE(mic->lastVoice());
    QCoro::waitFor(controller.handle(TapAction::tap));

    EXPECT_EQ(controller.phase(), VoiceInputController::Phase::idle);
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();
    ASSERT_EQ(sink->inserted.size(), 1u);
    // The small test model may miss a word's ending; the words themselves arrive.
    const QString heard = sink->inserted[0].toLower();
    for (const char* word : {"close", "door"}) EXPECT_TRUE(heard.contains(QLatin1String(word))) << heard.toStdString();
    EXPECT_EQ(controller.lastResult(), InsertResult::pasted);
}

// The socket path lies in the fixture's own folder and nothing creates it, so connecting fails
// even though SetUp has a server running elsewhere.
TEST_F(DictationPath, NoServerEndsTheStartWithTheMicrophoneText) {
    PulseOptions pulse;
    pulse.server = QByteArray("unix:") + QFile::encodeName(dir_.filePath(QStringLiteral("no-such-socket")));
    auto mic = std::make_shared<MicCapture>(std::make_shared<PulseAudioDevices>(pulse));
    auto sink = std::make_shared<testing::FakeSink>();
    MemoryPreferences store;
    VoiceInputSettings settings(store, [] { return true; });
    VoiceInputController controller(settings, mic, std::make_shared<testing::FakeSpeech>(), sink, {});
    QCoro::waitFor(controller.handle(TapAction::tap));
    EXPECT_EQ(controller.phase(), VoiceInputController::Phase::idle);
    EXPECT_EQ(controller.lastError(), QStringLiteral("聞き始められません: マイクが見つかりません"));
}

}  // namespace
}  // namespace sorane
