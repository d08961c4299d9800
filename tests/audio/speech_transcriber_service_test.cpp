/*
 * Runs the transcription service against a scripted recognizer and checks the returned text, the
 * reports and what the recognizer was handed. A typical test sets fields on the fake, builds the
 * service around it, passes a stream of buffers to `transcribe` and compares the outcome. That
 * call returns only once the stream has ended, so a test either hands over a stream that is
 * already ended or runs the call on a worker thread and finishes the stream from outside. The last
 * tests leave `transcribe` aside and check the hand-over of reports between threads, the questions
 * about installed models and the wording of model states.
 */
#include "audio/blocking_wait.h"
#include "audio/model_state.h"
#include "audio/speech_transcriber_service.h"
#include "fake_recognizer.h"
#include "speech_fixtures.h"

#include <QCoreApplication>
#include <QThread>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

using namespace sorane;
using sorane::testing::FakeRecognizer;

namespace {

// Collects the reports of one service. The returned function keeps a pointer to this object, so
// the object has to stay in place and outlive the service; the tests declare it first for that
// reason. The mutex matters when the service runs on a worker while the test looks at the list.
struct Reports {
    std::mutex mutex;
    QStringList texts;
    SpeechTranscriberService::Report function() {
        return [this](const QString& text) {
            std::lock_guard lock(mutex);
            texts << text;
        };
    }
};

// Each buffer holds one constant level, 0.01, 0.02, 0.03 and so on, so a swapped or repeated
// buffer shows up when samples are compared.
std::vector<AudioBuffer> someBuffers(AudioFormat format = {16000, 1}, int count = 3) {
    std::vector<AudioBuffer> buffers;
    for (int i = 0; i < count; ++i) {
        AudioBuffer buffer = AudioBuffer::make(format, 1024);
        std::fill(buffer.samples.begin(), buffer.samples.end(), 0.01f * static_cast<float>(i + 1));
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

// A zero timeout makes this a poll. A buffer still queued or a stream still open both count as not
// drained, since only `ended` gives true.
bool drained(const AudioStreamPtr& stream) {
    std::optional<AudioBuffer> value;
    return stream->next(std::chrono::nanoseconds(0), value) == AudioBufferStream::Wait::ended;
}

}  // namespace

TEST(SpeechTranscriberService, StopBeforeTheFirstBufferGivesNothingAndNoReport) {
    auto engine = std::make_shared<FakeRecognizer>();
    Reports reports;
    SpeechTranscriberService service(reports.function(), engine);
    EXPECT_EQ(service.transcribe(sorane::testing::endedStream({}), InputLanguage::en), QString());
    EXPECT_TRUE(reports.texts.isEmpty());
    // With no audio the engine is not even started, so stopping at once costs no recognition.
    EXPECT_EQ(engine->starts, 0);
}

// Every failure is reported once with the prefix, the rest of the audio is swallowed and the
// text is empty.
TEST(SpeechTranscriberService, FailuresReportOnceAndDrainTheStream) {
    // One way to break an otherwise working fake, and the complete report expected for it.
    struct Case {
        const char* name;
        std::function<void(FakeRecognizer&)> setUp;
        InputLanguage language;
        QString report;
    };
    const QString unavailableEn = QStringLiteral("文字起こし: このパソコンでは英語の文字起こしが使えません");
    // The Spanish case changes nothing on the fake: it fails because the fake's default locales do
    // not cover that language. Its report names Spanish where the first case names English.
    const std::vector<Case> cases{
        {"not available", [](FakeRecognizer& e) { e.available = false; }, InputLanguage::en, unavailableEn},
        {"no supported locale", [](FakeRecognizer&) {}, InputLanguage::es,
         QStringLiteral("文字起こし: このパソコンではスペイン語の文字起こしが使えません")},
        {"install fails",
         [](FakeRecognizer& e) {
             e.installed = false;
             e.onInstall = [] { throw VoiceInputError(QStringLiteral("モデルのダウンロードが途中で切れました")); };
         },
         InputLanguage::en, QStringLiteral("文字起こし: モデルのダウンロードが途中で切れました")},
        {"no audio format", [](FakeRecognizer& e) { e.format.reset(); }, InputLanguage::en,
         QStringLiteral("文字起こし: 文字起こしに合う音の形式がありません")},
        {"engine cannot start", [](FakeRecognizer& e) { e.startError = QStringLiteral("engine: broken"); },
         InputLanguage::en, QStringLiteral("文字起こし: engine: broken")},
        {"decoding fails", [](FakeRecognizer& e) { e.processError = QStringLiteral("engine: decode"); },
         InputLanguage::en, QStringLiteral("文字起こし: engine: decode")},
        {"finalizing fails", [](FakeRecognizer& e) { e.finalizeError = QStringLiteral("engine: end"); },
         InputLanguage::en, QStringLiteral("文字起こし: engine: end")},
    };
    for (const Case& c : cases) {
        auto engine = std::make_shared<FakeRecognizer>();
        // A usable result is scripted for the failing cases too, so the empty text below shows
        // that a failure discards what was recognized, even when only the finalizing fails.
        engine->results = {{QStringLiteral("Hello"), true}};
        c.setUp(*engine);
        Reports reports;
        SpeechTranscriberService service(reports.function(), engine);
        // The test keeps its own handle on the stream to see afterwards that nothing was left in
        // it. A failure before the engine takes any audio leaves all five buffers for the service
        // to swallow.
        const AudioStreamPtr stream = sorane::testing::endedStream(someBuffers({16000, 1}, 5));
        EXPECT_EQ(service.transcribe(stream, c.language), QString()) << c.name;
        // Comparing the whole list checks the wording and the count together: a second report
        // would fail here as well.
        EXPECT_EQ(reports.texts, QStringList{c.report}) << c.name;
        EXPECT_TRUE(drained(stream)) << c.name;
    }
}

// The failure path keeps consuming until the microphone stream is ended by the user.
TEST(SpeechTranscriberService, AFailedDictationReturnsOnlyWhenTheStreamEnds) {
    auto engine = std::make_shared<FakeRecognizer>();
    engine->available = false;
    Reports reports;
    SpeechTranscriberService service(reports.function(), engine);
    // Left open on purpose: the service has to report its failure and then go on reading from a
    // stream that has no end yet.
    auto stream = std::make_shared<AudioBufferStream>();
    stream->yield(someBuffers().front());
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        service.transcribe(stream, InputLanguage::en);
        returned = true;
    });
    // Buffers after the report are still taken: the stream empties while the worker runs.
    for (int i = 0; i < 50; ++i) stream->yield(someBuffers().front());
    // The lock is taken anew on each pass and released at its end, which gives the worker the
    // chance to add its report.
    while (true) {
        std::lock_guard lock(reports.mutex);
        if (!reports.texts.isEmpty()) break;
    }
    // The report is in but the stream is still open, so the call must not have come back yet.
    EXPECT_FALSE(returned);
    // Finishing has to come before the join: the worker returns only at the end of the stream, and
    // joining first would wait forever.
    stream->finish();
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(drained(stream));
    EXPECT_EQ(reports.texts.size(), 1);
}

TEST(SpeechTranscriberService, FinalResultsAreTrimmedAndJoinedWithTheLanguagesSeparator) {
    struct Case {
        InputLanguage language;
        std::vector<RecognizedText> results;
        QString text;
    };
    // The flag tells final results from provisional ones. The spaces around the second text have
    // to go before the separator is put in.
    const std::vector<RecognizedText> helloWorld{{QStringLiteral("Hello"), true}, {QStringLiteral(" world. "), true}};
    // English joins "Hello" and the trimmed "world." with a space, Japanese with nothing. The
    // result made only of blanks, one of them an ideographic space, is empty after trimming and
    // must be dropped, or two separators would meet. In the fourth case the texts flagged false
    // leave no trace, not even the one after the last final result.
    const std::vector<Case> cases{
        {InputLanguage::en, helloWorld, QStringLiteral("Hello world.")},
        {InputLanguage::ja, helloWorld, QStringLiteral("Helloworld.")},
        {InputLanguage::en,
         {{QStringLiteral("Hello"), true}, {QStringLiteral(" \u3000\n"), true}, {QStringLiteral("world."), true}},
         QStringLiteral("Hello world.")},
        {InputLanguage::en,
         {{QStringLiteral("Hel"), false}, {QStringLiteral("Hello"), true}, {QStringLiteral("wor"), false}},
         QStringLiteral("Hello")},
        {InputLanguage::en, {}, QString()},
    };
    for (const Case& c : cases) {
        auto engine = std::make_shared<FakeRecognizer>();
        engine->results = c.results;
        Reports reports;
        SpeechTranscriberService service(reports.function(), engine);
        EXPECT_EQ(service.transcribe(sorane::testing::endedStream(someBuffers()), c.language), c.text);
        EXPECT_TRUE(reports.texts.isEmpty());
    }
}

// Two results of every language, joined: a space where words are spaced, nothing otherwise.
TEST(SpeechTranscriberService, EveryLanguageJoinsItsResultsWithItsOwnSeparator) {
    const std::vector<std::pair<InputLanguage, QString>> cases{
        {InputLanguage::en, QStringLiteral("one two")},   {InputLanguage::ko, QStringLiteral("one two")},
        {InputLanguage::es, QStringLiteral("one two")},   {InputLanguage::ja, QStringLiteral("onetwo")},
        {InputLanguage::zhHans, QStringLiteral("onetwo")},
    };
    // A language added to the list without a case here fails at this line instead of going
    // untested.
    ASSERT_EQ(cases.size(), allInputLanguages.size());
    for (const auto& [language, text] : cases) {
        auto engine = std::make_shared<FakeRecognizer>();
        // The fake has to offer a locale for each of the five, or a language without one would end
        // in the failure report instead of a joined text.
        engine->locales = {QStringLiteral("en-US"), QStringLiteral("ko-KR"), QStringLiteral("es-ES"), QStringLiteral("ja-JP"),
                           QStringLiteral("zh-Hans")};
        engine->results = {{QStringLiteral("one"), true}, {QStringLiteral("two"), true}};
        Reports reports;
        SpeechTranscriberService service(reports.function(), engine);
        EXPECT_EQ(service.transcribe(sorane::testing::endedStream(someBuffers()), language), text) << rawValue(language).toStdString();
        EXPECT_TRUE(reports.texts.isEmpty()) << reports.texts.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(SpeechTranscriberService, EveryBufferReachesTheEngineInItsFormat) {
    auto engine = std::make_shared<FakeRecognizer>();
    SpeechTranscriberService service({}, engine);
    // Already in the engine's format: handed over as they are.
    const auto same = someBuffers({16000, 1}, 4);
    service.transcribe(sorane::testing::endedStream(same), InputLanguage::en);
    // Stops the test before the loop below indexes a list that is too short.
    ASSERT_EQ(engine->processed.size(), 4u);
    // The four levels differ, so this checks the order of the buffers as well as their content.
    for (std::size_t i = 0; i < same.size(); ++i) EXPECT_EQ(engine->processed[i].samples, same[i].samples);

    // Capture format: resampled and mixed down, nothing lost overall.
    engine->processed.clear();
    service.transcribe(sorane::testing::endedStream(someBuffers({48000, 2}, 6)), InputLanguage::en);
    std::uint32_t frames = 0;
    for (const auto& buffer : engine->processed) {
        EXPECT_EQ(buffer.format, (AudioFormat{16000, 1}));
        frames += buffer.frames;
    }
    // Six buffers of 1024 frames at 48 kHz are 6144 frames, a third of which is 2048 at 16 kHz.
    // Mixing two channels into one leaves the frame count alone; the tolerance of 2 leaves room
    // for rounding in the resampler.
    EXPECT_NEAR(frames, 6 * 1024 / 3, 2);
}

TEST(SpeechTranscriberService, AMissingModelIsInstalledBeforeTheAudioIsFed) {
    auto engine = std::make_shared<FakeRecognizer>();
    engine->installed = false;
    engine->results = {{QStringLiteral("Hello"), true}};
    SpeechTranscriberService service({}, engine);
    QString text;
    // The installation runs on the worker's own event loop, as in the application.
    std::thread worker([&] { text = service.transcribe(sorane::testing::endedStream(someBuffers()), InputLanguage::en); });
    // The text is written on the worker, so it may be read only after the join.
    worker.join();
    EXPECT_EQ(engine->installs, 1);
    EXPECT_EQ(text, QStringLiteral("Hello"));
}

// Results that never end are given up after the watchdog's time, with no report.
TEST(SpeechTranscriberService, TheWatchdogEndsAWaitForResultsThatNeverCome) {
    auto engine = std::make_shared<FakeRecognizer>();
    engine->results = {{QStringLiteral("Hello"), true}};
    // The result arrives but the end of the results never does, which would keep the service
    // waiting without a time limit.
    engine->finishResults = false;
    Reports reports;
    SpeechTranscriberService service(reports.function(), engine, std::chrono::milliseconds(20));
    // The "Hello" that did arrive is given up too.
    EXPECT_EQ(service.transcribe(sorane::testing::endedStream(someBuffers()), InputLanguage::en), QString());
    EXPECT_TRUE(reports.texts.isEmpty());
}

TEST(SpeechTranscriberService, ReportsFromAWorkerRunOnTheContextsThread) {
    // Lives on the test's thread, which is therefore where the wrapped function has to run.
    QObject context;
    QThread* seenOn = nullptr;
    QString seen;
    const auto report = SpeechTranscriberService::reportOn(&context, [&](const QString& text) {
        seenOn = QThread::currentThread();
        seen = text;
    });
    std::thread worker([&] { report(QStringLiteral("文字起こし: x")); });
    worker.join();
    // The worker's call has returned, yet nothing has run: the report is queued for this thread's
    // event loop and not called directly on the worker.
    EXPECT_EQ(seenOn, nullptr);
    // Runs the event loop until the queued report has been delivered.
    QTRY_COMPARE(seen, QStringLiteral("文字起こし: x"));
    EXPECT_EQ(seenOn, QThread::currentThread());
}

TEST(SpeechTranscriberService, ModelQuestionsWithoutASupportedLocale) {
    auto engine = std::make_shared<FakeRecognizer>();
    engine->locales = {QStringLiteral("en-US")};
    EXPECT_TRUE(QCoro::waitFor(SpeechTranscriberService::isModelInstalled(InputLanguage::en, engine)));
    // The fake still says its model is installed; without a locale for the language the answer is
    // no all the same.
    EXPECT_FALSE(QCoro::waitFor(SpeechTranscriberService::isModelInstalled(InputLanguage::ja, engine)));
    engine->installed = false;
    EXPECT_FALSE(QCoro::waitFor(SpeechTranscriberService::isModelInstalled(InputLanguage::en, engine)));

    try {
        blockingWait(SpeechTranscriberService::installModel(InputLanguage::ja, nullptr, engine));
        ADD_FAILURE() << "installModel should fail for ja";
    } catch (const VoiceInputError& error) {
        // The error's text carries no prefix, so it fits as the reason inside the brackets of the
        // failed state.
        EXPECT_EQ(modelStateText(ModelState::failed(error.description())),
                  QStringLiteral("取得できませんでした(このパソコンでは日本語の文字起こしが使えません)"));
    }
    // The missing locale is noticed before the engine is asked to install anything.
    EXPECT_EQ(engine->installs, 0);
}

TEST(ModelState, TextsAndEquality) {
    const std::vector<std::pair<ModelState, QString>> cases{
        {ModelState::checking(), QStringLiteral("確認しています")},
        {ModelState::missing(), QStringLiteral("まだ取得していません")},
        {ModelState::installing(), QStringLiteral("取得しています…")},
        {ModelState::installed(), QStringLiteral("取得済み")},
        {ModelState::failed(QStringLiteral("x")), QStringLiteral("取得できませんでした(x)")},
    };
    for (const auto& [state, text] : cases) EXPECT_EQ(modelStateText(state), text);
    // The reason is part of the comparison, so two failures are equal only when their texts are.
    EXPECT_EQ(ModelState::failed(QStringLiteral("a")), ModelState::failed(QStringLiteral("a")));
    EXPECT_NE(ModelState::failed(QStringLiteral("a")), ModelState::failed(QStringLiteral("b")));
    EXPECT_NE(ModelState::missing(), ModelState::installed());
}
