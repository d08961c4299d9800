/*
 * Drives the dictation controller through whole dictations with a fake microphone, recognizer and
 * text sink and a clock that the test moves. A start opens the capture; a stop goes through a
 * finishing phase in which the recognized text is cleaned, trimmed and handed to the sink, after
 * which the result, the last text and the history are updated. Rig bundles the fakes and notes the
 * callbacks in order, while tests that need a special recognizer, store or sink build their own
 * controller. Tasks are waited for with QCoro, but a capture that ends by itself reports through
 * the Qt event loop, so those tests must let events run before they look.
 */
#include "core/log.h"
#include "core/voice_input_controller.h"
#include "fakes/fake_dictation.h"
#include "fakes/virtual_clock.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace sorane {
namespace {

using testing::FakeAudioSource;
using testing::FakeSink;
using testing::FakeSpeech;
using testing::VirtualClock;
using Phase = VoiceInputController::Phase;
using Ending = VoiceInputController::Ending;

// A controller wired to fakes, recording every function value call in order.
struct Rig {
    // Members are built in this order and destroyed in reverse. The controller uses the ones above
    // it, so it has to stay last.
    MemoryPreferences store;
    VoiceInputSettings settings{store, [] { return true; }};
    VirtualClock clock;
    std::shared_ptr<FakeAudioSource> audio = std::make_shared<FakeAudioSource>();
    // The spaces around the answer let the tests see the trimming: the sink must get "こんにちは".
    std::shared_ptr<FakeSpeech> speech = std::make_shared<FakeSpeech>(QStringLiteral(" こんにちは "));
    std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
    // Cues, the listening notice, the sink and the result notice share this one list, so their
    // order can be compared. History texts go to the separate list below.
    std::vector<QString> calls;
    std::vector<QString> recorded;
    // Looked up through `this` at each call, so a test can replace it after the controller is
    // built.
    std::function<QString(const QString&)> clean = [](const QString& t) { return t; };
    VoiceInputController controller{settings, audio, speech, sink,
                                    VoiceInputController::Wiring{
                                        [this] { return clock.now(); },
                                        [this](Cue c) {
                                            calls.push_back(c == Cue::start  ? QStringLiteral("cue:start")
                                                            : c == Cue::stop ? QStringLiteral("cue:stop")
                                                                             : QStringLiteral("cue:cancel"));
                                        },
                                        [this](const QString& t) { return clean(t); },
                                        [this] { calls.push_back(QStringLiteral("listening")); },
                                        [this](const QString& t, InsertResult r) {
                                            // An empty text leaves two colons together, as in
                                            // "inserted::skipped".
                                            calls.push_back(QStringLiteral("inserted:") + t + u':' + caseName(r));
                                        },
                                        [this](const QString& t) { recorded.push_back(t); },
                                    }};

    Rig() {
        // Lets the list show whether the stop cue came before the insertion.
        sink->onInsert = [this] { calls.push_back(QStringLiteral("sink")); };
    }
    // Blocks until the task is done while an event loop runs, so queued events can be delivered
    // during the wait.
    void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }
};

TEST(VoiceInputController, HandleFollowsThePhaseTable) {
    struct Case {
        Phase from;
        TapAction action;
        Phase to;
        // Counts the captures of the whole case, including the one that brings a row to listening.
        // A 1 in those rows therefore means that the action started no second capture.
        int starts;
    };
    // A tap toggles, while holdEnd and holdCancel act only on a running dictation. holdStart while
    // listening changes nothing, so a repeated press neither restarts nor ends it.
    const std::vector<Case> cases = {
        {Phase::idle, TapAction::tap, Phase::listening, 1},
        {Phase::idle, TapAction::holdStart, Phase::listening, 1},
        {Phase::idle, TapAction::holdEnd, Phase::idle, 0},
        {Phase::idle, TapAction::holdCancel, Phase::idle, 0},
        {Phase::listening, TapAction::tap, Phase::idle, 1},
        {Phase::listening, TapAction::holdStart, Phase::listening, 1},
        {Phase::listening, TapAction::holdEnd, Phase::idle, 1},
        {Phase::listening, TapAction::holdCancel, Phase::idle, 1},
    };
    for (const Case& c : cases) {
        Rig rig;
        if (c.from == Phase::listening) rig.controller.start();
        rig.run(rig.controller.handle(c.action));
        EXPECT_EQ(rig.controller.phase(), c.to) << int(c.from) << " " << int(c.action);
        EXPECT_EQ(rig.audio->starts, c.starts) << int(c.from) << " " << int(c.action);
    }
}

TEST(VoiceInputController, DictationRunsItsStepsInOrder) {
    Rig rig;
    log::Capture capture;
    // The trailing space shows that the text is trimmed after cleaning too: the sink gets "こんにちは。"
    // without it.
    rig.clean = [](const QString& t) { return t + QStringLiteral("。 "); };
    QSignalSpy phases(&rig.controller, &VoiceInputController::phaseChanged);
    rig.run(rig.controller.handle(TapAction::tap));
    EXPECT_EQ(rig.controller.phase(), Phase::listening);
    // One buffer before the stop; the recognizer's count of 1 below shows that it was not lost.
    rig.audio->stream->yield(AudioBuffer::make({48000, 1}, 1024));
    rig.run(rig.controller.handle(TapAction::tap));

    EXPECT_EQ(rig.controller.phase(), Phase::idle);
    EXPECT_EQ(phases.count(), 3);  // listening, finishing, idle
    EXPECT_EQ(rig.calls, (std::vector<QString>{QStringLiteral("cue:start"), QStringLiteral("listening"),
                                               QStringLiteral("cue:stop"), QStringLiteral("sink"),
                                               QStringLiteral("inserted:こんにちは。:pasted")}));
    EXPECT_EQ(rig.sink->inserted, std::vector<QString>{QStringLiteral("こんにちは。")});
    EXPECT_EQ(rig.recorded, std::vector<QString>{QStringLiteral("こんにちは。")});
    EXPECT_EQ(rig.settings.lastText(), QStringLiteral("こんにちは。"));
    EXPECT_EQ(rig.controller.lastResult(), InsertResult::pasted);
    EXPECT_EQ(rig.controller.lastEnding(), Ending::inserted(InsertResult::pasted));
    EXPECT_EQ(rig.speech->buffersSeen.load(), 1);
    // Six characters are the five kana plus the "。" added by the cleaning, so the log counts the
    // text as inserted, not as heard.
    EXPECT_EQ(capture.messages(), (QStringList{QStringLiteral("聞き始めた 言語=ja"),
                                               QStringLiteral("止めた 6文字 結果=pasted")}));
}

TEST(VoiceInputController, StartFailureSetsTheErrorAndNothingElse) {
    Rig rig;
    log::Capture capture;
    rig.audio->failure = QStringLiteral("マイクが見つかりません");
    QSignalSpy phases(&rig.controller, &VoiceInputController::phaseChanged);
    rig.run(rig.controller.handle(TapAction::tap));
    EXPECT_EQ(rig.controller.phase(), Phase::idle);
    // The phase never leaves idle, so observers see no brief switch to listening. The cues and the
    // recognizer stay untouched as well.
    EXPECT_EQ(phases.count(), 0);
    EXPECT_EQ(rig.controller.lastError(), QStringLiteral("聞き始められません: マイクが見つかりません"));
    EXPECT_TRUE(rig.calls.empty());
    EXPECT_EQ(rig.speech->calls.load(), 0);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].level, log::Level::Error);
    // The log wording differs from the error shown to the user, but both carry the reason given by
    // the audio source.
    EXPECT_EQ(capture.lines()[0].message, QStringLiteral("聞き始められない: マイクが見つかりません"));

    // The next good start clears it.
    rig.audio->failure.reset();
    rig.controller.start();
    EXPECT_EQ(rig.controller.lastError(), QString());
}

TEST(VoiceInputController, NothingToInsertEndsSkipped) {
    struct Case {
        const char* name;
        QString transcript;
        std::function<QString(const QString&)> clean;
    };
    // Three ways to end with nothing: a transcript of white space, a text that the cleaning
    // reduces to white space, and an empty transcript. U+3000 is the full-width space, which must
    // count as white space too.
    const std::vector<Case> cases = {
        {"white space only", QStringLiteral("  \u3000\n"), [](const QString& t) { return t; }},
        {"fillers only", QStringLiteral("えーと あの"), [](const QString&) { return QStringLiteral(" \u3000"); }},
        {"nothing heard", QString(), [](const QString& t) { return t; }},
    };
    for (const Case& c : cases) {
        Rig rig;
        log::Capture capture;
        // An earlier text is put in place to show that a skipped dictation does not overwrite it.
        rig.settings.setLastText(QStringLiteral("前"));
        rig.speech->setAnswer(c.transcript);
        rig.clean = c.clean;
        rig.controller.start();
        rig.run(rig.controller.stop(true));
        EXPECT_EQ(rig.controller.lastResult(), InsertResult::skipped) << c.name;
        EXPECT_EQ(rig.controller.lastEnding(), Ending::inserted(InsertResult::skipped)) << c.name;
        EXPECT_TRUE(rig.sink->inserted.empty()) << c.name;
        EXPECT_TRUE(rig.recorded.empty()) << c.name;
        EXPECT_EQ(rig.settings.lastText(), QStringLiteral("前")) << c.name;
        // The result callback still runs, with an empty text, so its receiver learns that the
        // dictation is over.
        EXPECT_EQ(rig.calls.back(), QStringLiteral("inserted::skipped")) << c.name;
        EXPECT_TRUE(capture.contains(QStringLiteral("止めた 0文字 結果=skipped"))) << c.name;
    }
}

TEST(VoiceInputController, CancelLeavesResultAndTextAlone) {
    Rig rig;
    log::Capture capture;
    rig.controller.start();
    // A complete first dictation leaves a result and a text that the cancelled one must not touch.
    rig.run(rig.controller.stop(true));
    ASSERT_EQ(rig.controller.lastResult(), InsertResult::pasted);
    // Sink and recognizer now answer differently, so if the cancelled dictation used either,
    // copiedOnly or the new text would show up below.
    rig.sink->result = InsertResult::copiedOnly;
    rig.speech->setAnswer(QStringLiteral("使われない"));
    rig.controller.start();
    // Made after the first dictation, so it counts changes from the cancel alone.
    QSignalSpy results(&rig.controller, &VoiceInputController::lastResultChanged);
    rig.run(rig.controller.handle(TapAction::holdCancel));
    EXPECT_EQ(rig.controller.phase(), Phase::idle);
    // The ending records the cancel while lastResult keeps the outcome of the last insertion; the
    // two answer different questions.
    EXPECT_EQ(rig.controller.lastEnding(), Ending::canceled());
    EXPECT_EQ(rig.controller.lastResult(), InsertResult::pasted);
    EXPECT_EQ(results.count(), 0);
    EXPECT_EQ(rig.settings.lastText(), QStringLiteral("こんにちは"));
    EXPECT_EQ(rig.sink->inserted.size(), 1u);
    EXPECT_EQ(rig.calls.back(), QStringLiteral("cue:cancel"));
    EXPECT_TRUE(capture.contains(QStringLiteral("取り消した")));
}

// A recognizer that answers only when the test lets it.
class GatedSpeech final : public SpeechToText {
public:
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    QString transcribe(AudioStreamPtr stream, InputLanguage) override {
        // Reads until the stream ends, as a recognizer has to, and only then waits at the gate.
        while (stream->next()) {}
        std::unique_lock lock(mutex);
        // The condition is checked under the lock, so a release that came before the wait is not
        // missed and a spurious wake-up does not open the gate.
        released.wait(lock, [&] { return open; });
        return {};
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        // Notifies after the lock is given up, so the woken thread can take the mutex at once.
        released.notify_all();
    }
};

TEST(VoiceInputController, StopCueSoundsBeforeTheTextIsAwaited) {
    MemoryPreferences store;
    VoiceInputSettings settings(store, [] { return true; });
    auto audio = std::make_shared<FakeAudioSource>();
    auto speech = std::make_shared<GatedSpeech>();
    auto sink = std::make_shared<FakeSink>();
    std::vector<Cue> cues;
    // Only the cue callback is given; the controller has to work with the others left at their
    // defaults.
    VoiceInputController controller(settings, audio, speech, sink, {.cue = [&](Cue c) { cues.push_back(c); }});
    controller.start();
    // The call runs up to its first suspension before it returns, so phase and cue can be checked
    // while the recognizer is still held at the gate.
    QCoro::Task<> stopping = controller.stop(true);
    EXPECT_EQ(controller.phase(), Phase::finishing);
    EXPECT_EQ(cues, (std::vector<Cue>{Cue::start, Cue::stop}));
    // While finishing, every action is ignored.
    QCoro::waitFor(controller.handle(TapAction::tap));
    // Still the first capture: the tap during finishing neither started another nor was kept for
    // later.
    EXPECT_EQ(audio->starts, 1);
    // Has to come before the wait below, which could not end while the gate is shut.
    speech->release();
    QCoro::waitFor(std::move(stopping));
    EXPECT_EQ(controller.phase(), Phase::idle);
    // The gated recognizer answers with an empty text, hence skipped.
    EXPECT_EQ(controller.lastResult(), InsertResult::skipped);
}

TEST(VoiceInputController, SilenceRuleOnVirtualTime) {
    struct Case {
        const char* name;
        double startedSecondsAgo;
        // Nullopt means that no voice was noticed since the capture began; the time then runs from
        // the start.
        std::optional<double> voiceSecondsAgo;
        Phase expected;
    };
    // The limit is 180 s and includes 180 itself: 179 goes on, 180 stops. In the third row the
    // dictation is 3600 s old, but the voice was 10 s ago, and 10 is below the limit.
    const std::vector<Case> cases = {
        {"179 s without voice keeps listening", 179, std::nullopt, Phase::listening},
        {"180 s without voice stops", 180, std::nullopt, Phase::idle},
        {"voice 10 s ago keeps a long dictation", 3600, 10, Phase::listening},
        {"voice 180 s ago stops", 3600, 180, Phase::idle},
        {"voice before the start does not count", 180, 200, Phase::idle},
    };
    for (const Case& c : cases) {
        Rig rig;
        const TimePoint start = rig.clock.now();
        rig.controller.start();
        rig.clock.advanceSeconds(c.startedSecondsAgo);
        // Set after the clock has moved, because the voice time is reckoned back from the new now.
        if (c.voiceSecondsAgo)
            rig.audio->voice = rig.clock.now() - std::chrono::duration_cast<Duration>(
                                                     std::chrono::duration<double>(*c.voiceSecondsAgo));
        (void)start;
        rig.run(rig.controller.stopIfSilent());
        EXPECT_EQ(rig.controller.phase(), c.expected) << c.name;
        // Stopping for silence is an ordinary stop, not a cancel: what was heard is still
        // inserted.
        if (c.expected == Phase::idle) {
            EXPECT_EQ(rig.sink->inserted.size(), 1u) << c.name;
        }
    }
}

// Throws without reading the stream, so buffers may still be waiting in it when the recognizer is
// gone.
class ThrowingSpeech final : public SpeechToText {
public:
    QString transcribe(AudioStreamPtr, InputLanguage) override { throw std::runtime_error("decoder gone"); }
};

TEST(VoiceInputController, ARecognizerThatThrowsStillEndsTheDictation) {
    MemoryPreferences store;
    VoiceInputSettings settings(store, [] { return true; });
    auto audio = std::make_shared<FakeAudioSource>();
    auto sink = std::make_shared<FakeSink>();
    VoiceInputController controller(settings, audio, std::make_shared<ThrowingSpeech>(), sink, {});
    log::Capture capture;
    controller.start();
    audio->stream->yield(AudioBuffer::make({16000, 1}, 160));
    QCoro::waitFor(controller.stop(true));
    EXPECT_EQ(controller.phase(), Phase::idle);
    // The exception counts as no text, so the dictation ends as skipped instead of staying in
    // finishing.
    EXPECT_EQ(controller.lastResult(), InsertResult::skipped);
    EXPECT_TRUE(sink->inserted.empty());
    EXPECT_TRUE(capture.contains(QStringLiteral("文字起こしの失敗: decoder gone")));
    controller.start();  // and the next dictation can begin
    EXPECT_EQ(controller.phase(), Phase::listening);
}

TEST(VoiceInputController, ACaptureThatEndsByItselfEndsTheDictationWithWhatWasHeard) {
    Rig rig;
    log::Capture capture;
    rig.controller.start();
    ASSERT_EQ(rig.controller.phase(), Phase::listening);
    rig.audio->endByItself(QStringLiteral("source gone"));
    // The report comes from the audio thread: nothing happens before the hop to the main thread.
    EXPECT_EQ(rig.controller.phase(), Phase::listening);
    // The wait runs the event loop, which delivers the queued report. The 5000 ms is an upper
    // bound for a failing run, not a delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.controller.phase() == Phase::idle; }, 5000));
    EXPECT_EQ(rig.sink->inserted, std::vector<QString>{QStringLiteral("こんにちは")});
    EXPECT_EQ(rig.controller.lastEnding(), Ending::inserted(InsertResult::pasted));
    // The error is set although the text was pasted: the ending tells what became of the text, the
    // error why the dictation stopped.
    EXPECT_EQ(rig.controller.lastError(), QStringLiteral("マイクからの音が途切れました"));
    EXPECT_TRUE(capture.contains(QStringLiteral("マイクが止まった: source gone")));
    // Exactly one stop cue: the capture's own end goes through the stop sequence once.
    EXPECT_EQ(std::count(rig.calls.begin(), rig.calls.end(), QStringLiteral("cue:stop")), 1);
}

TEST(VoiceInputController, TheEndOfAnEarlierCaptureDoesNotStopTheNextDictation) {
    Rig rig;
    rig.controller.start();
    // Copied, because the next start may put another handler in its place and the test needs the
    // one from the first capture.
    auto staleHandler = rig.audio->ended;
    const auto reportFromTheOldCapture = [&] { staleHandler(QStringLiteral("late")); };
    reportFromTheOldCapture();  // queued, as from the audio thread
    rig.run(rig.controller.stop(false));
    rig.controller.start();  // a new capture before the queued report arrives
    // Delivers what is still queued. The phase is listening as it was when the report was made, so
    // the phase alone cannot tell the controller that the report belongs to an earlier capture.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.controller.phase(), Phase::listening);
    EXPECT_TRUE(rig.controller.lastError().isEmpty());
    // Ended while idle: nothing either.
    rig.run(rig.controller.stop(false));
    // With no dictation to end, a late report must not show an error either.
    rig.audio->endByItself(QStringLiteral("after the stop"));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.controller.phase(), Phase::idle);
    EXPECT_TRUE(rig.controller.lastError().isEmpty());
}

// The user's stop tap often comes just after a capture ended a dictation by itself (a
// source that went quiet): it must not start the next one while the overlay says why.
TEST(VoiceInputController, ATapJustAfterTheCaptureEndedByItselfStartsNothing) {
    Rig rig;
    log::Capture capture;
    rig.controller.start();
    rig.audio->endByItself(QStringLiteral("source gone"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.controller.phase() == Phase::idle; }, 5000));
    // The fault keeps the reason for the unexpected end; the next successful start clears it, as
    // checked further down.
    EXPECT_EQ(rig.controller.fault(), QStringLiteral("マイクからの音が途切れました"));

    // Stops 0.01 s short of the grace, so the tap still counts as meant for the dictation that
    // just ended.
    rig.clock.advanceSeconds(VoiceInputController::tapGraceSeconds - 0.01);
    rig.run(rig.controller.handle(TapAction::tap));
    EXPECT_EQ(rig.controller.phase(), Phase::idle);
    EXPECT_EQ(rig.audio->starts, 1);
    EXPECT_TRUE(capture.contains(QStringLiteral("止まった直後のタップなので聞き始めない")));
    // A press of the hold mode is no stop: it starts.
    rig.run(rig.controller.handle(TapAction::holdStart));
    EXPECT_EQ(rig.controller.phase(), Phase::listening);
    rig.run(rig.controller.stop(false));

    // Once the new start cleared it, and after a stop of the user's own, a tap starts at once.
    rig.run(rig.controller.handle(TapAction::tap));
    EXPECT_EQ(rig.controller.phase(), Phase::listening);
    EXPECT_TRUE(rig.controller.fault().isEmpty());
    // This tap ends the dictation by the user's own choice, so no grace applies and the next one
    // starts at once.
    rig.run(rig.controller.handle(TapAction::tap));
    rig.run(rig.controller.handle(TapAction::tap));
    EXPECT_EQ(rig.controller.phase(), Phase::listening);
    // Four captures: the first, the hold press, the tap after the cancel and the tap after the
    // user's stop. The tap within the grace added none.
    EXPECT_EQ(rig.audio->starts, 4);
}

// Counted from the moment the dictation was handled, when the overlay begins to say why.
TEST(VoiceInputController, TheGraceEndsAfterItsTime) {
    Rig rig;
    // Makes the insertion itself take 2 s. If the grace were counted from before the insertion, it
    // would be over at the first tap below, and that tap would start a dictation.
    rig.sink->onInsert = [&] { rig.clock.set(rig.clock.now() + std::chrono::seconds(2)); };
    rig.controller.start();
    rig.audio->endByItself(QStringLiteral("source gone"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.controller.phase() == Phase::idle; }, 5000));
    rig.clock.advanceSeconds(VoiceInputController::tapGraceSeconds - 0.01);
    rig.run(rig.controller.handle(TapAction::tap));
    EXPECT_EQ(rig.controller.phase(), Phase::idle);
    // Brings the time to the full grace: the limit itself is already outside, so this tap starts.
    rig.clock.advanceSeconds(0.01);
    rig.run(rig.controller.handle(TapAction::tap));
    EXPECT_EQ(rig.controller.phase(), Phase::listening);
}

// Preferences whose every write takes a while (a disk that syncs slowly), noted in a timeline.
class SlowPreferences final : public MemoryPreferences {
public:
    // Clock and timeline are kept by reference and have to outlive the store; the test shares both
    // with its sink.
    SlowPreferences(VirtualClock& clock, std::vector<QString>& timeline) : clock_(clock), timeline_(timeline) {}
    bool setValue(const QString& key, const PreferenceValue& value) override {
        timeline_.push_back(QStringLiteral("write ") + key);
        // Moves the shared clock by 300 ms, so a write ahead of the paste would show in the
        // paste's time as well as in the timeline.
        clock_.set(clock_.now() + std::chrono::milliseconds(300));
        return MemoryPreferences::setValue(key, value);
    }
    // A removal costs the same time as a write, so clearing a value is noticed too.
    bool remove(const QString& key) override {
        timeline_.push_back(QStringLiteral("remove ") + key);
        clock_.set(clock_.now() + std::chrono::milliseconds(300));
        return MemoryPreferences::remove(key);
    }

private:
    VirtualClock& clock_;
    std::vector<QString>& timeline_;
};

// A recognizer that, as the real one does, hands its estimate of the microphone to the main
// thread to be saved as it ends.
class SavingSpeech final : public SpeechToText {
public:
    std::function<void()> save;
    QString transcribe(AudioStreamPtr stream, InputLanguage) override {
        while (stream->next()) {}
        // Called when the audio has ended and before the text is returned, so the request to save
        // is queued ahead of the text.
        save();
        return QStringLiteral("こんにちは");
    }
};

// A sink that pastes at once and then, as the real one does, waits for the target on the clock.
class WaitingSink final : public TextSink {
public:
    WaitingSink(VirtualClock& clock, std::vector<QString>& timeline) : clock_(clock), timeline_(timeline) {}
    // Empty until the paste; the test waits on it to look at the moment between pasting and the
    // end of the insertion.
    std::optional<TimePoint> pastedAt;
    QCoro::Task<InsertResult> insert(QString) override {
        timeline_.push_back(QStringLiteral("paste"));
        pastedAt = clock_.now();
        // Sleeps on the virtual clock, so the insertion stays suspended until the test moves the
        // time by 500 ms.
        co_await clock_.sleep(std::chrono::milliseconds(500));
        timeline_.push_back(QStringLiteral("restored"));
        co_return InsertResult::pasted;
    }

private:
    VirtualClock& clock_;
    std::vector<QString>& timeline_;
};

TEST(VoiceInputController, ThePasteWaitsForNoDiskWrite) {
    std::vector<QString> timeline;
    VirtualClock clock;
    SlowPreferences store(clock, timeline);
    VoiceInputSettings settings(store, [] { return true; });
    auto audio = std::make_shared<FakeAudioSource>();
    auto speech = std::make_shared<SavingSpeech>();
    auto sink = std::make_shared<WaitingSink>(clock, timeline);
    VoiceInputController::Wiring wiring;
    wiring.now = [&] { return clock.now(); };
    wiring.record = [&](const QString&) { timeline.push_back(QStringLiteral("history")); };
    VoiceInputController controller(settings, audio, speech, sink, wiring);
    speech->save = [&] {
        // The queued call runs on the controller's thread, where afterDictation decides whether
        // the write is made now or held until the dictation is over.
        QMetaObject::invokeMethod(
            &controller,
            [&] {
                controller.afterDictation([&] { store.setData(QStringLiteral("speechAdaptation"), QByteArray("mean")); });
            },
            Qt::QueuedConnection);
    };

    timeline.clear();  // the settings' own writes when made

    controller.start();
    // The virtual clock moves only through a write or through the test itself, so an equal paste
    // time proves that no write came in between.
    const TimePoint stoppedAt = clock.now();
    QCoro::Task<> stopping = controller.stop(true);
    // The estimate arrives on the main thread before the text does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink->pastedAt.has_value(); }, 5000));
    // The insertion is still suspended here; the estimate's write is absent because it is being
    // held back.
    EXPECT_EQ(timeline, std::vector<QString>{QStringLiteral("paste")});
    EXPECT_EQ(*sink->pastedAt, stoppedAt) << "no write's time went before the paste";

    // Exactly the 500 ms the sink sleeps, which lets the insertion and then the stop finish.
    clock.advanceSeconds(0.5);
    QCoro::waitFor(std::move(stopping));
    EXPECT_EQ(controller.phase(), Phase::idle);
    // The writes come only after the sink is done: first the last text, then the history, and the
    // held write at the end.
    EXPECT_EQ(timeline, (std::vector<QString>{QStringLiteral("paste"), QStringLiteral("restored"),
                                              QStringLiteral("write lastDictation"), QStringLiteral("history"),
                                              QStringLiteral("write speechAdaptation")}));
    EXPECT_EQ(store.dataValue(QStringLiteral("speechAdaptation")), QByteArray("mean"));
    EXPECT_EQ(settings.lastText(), QStringLiteral("こんにちは"));

    // Idle, a write is made at once; a cancelled dictation holds nothing back.
    speech->save = [] {};
    timeline.clear();
    controller.afterDictation([&] { timeline.push_back(QStringLiteral("now")); });
    controller.start();
    // Held because a dictation is running. The cancel below must still carry it out, since
    // dropping it would lose the data to be saved.
    controller.afterDictation([&] { timeline.push_back(QStringLiteral("held")); });
    EXPECT_EQ(timeline, std::vector<QString>{QStringLiteral("now")});
    QCoro::waitFor(controller.stop(false));
    EXPECT_EQ(timeline, (std::vector<QString>{QStringLiteral("now"), QStringLiteral("held")}));
}

TEST(VoiceInputController, StopIfSilentDoesNothingWhenIdle) {
    Rig rig;
    // Far beyond the 180 s limit, so it is the idle phase and not the time that prevents a stop.
    rig.clock.advanceSeconds(1000);
    rig.run(rig.controller.stopIfSilent());
    EXPECT_EQ(rig.controller.phase(), Phase::idle);
    EXPECT_TRUE(rig.calls.empty());
}

TEST(VoiceInputController, ReinsertLast) {
    {
        Rig rig;  // no last text
        rig.run(rig.controller.reinsertLast());
        EXPECT_TRUE(rig.sink->inserted.empty());
    }
    {
        Rig rig;  // while listening
        rig.settings.setLastText(QStringLiteral("前の文"));
        // Inserting the old text during a dictation is refused, so it cannot get mixed up with the
        // one being spoken.
        rig.controller.start();
        rig.run(rig.controller.reinsertLast());
        EXPECT_TRUE(rig.sink->inserted.empty());
    }
    {
        Rig rig;
        log::Capture capture;
        rig.settings.setLastText(QStringLiteral("前の文"));
        rig.sink->result = InsertResult::copiedOnly;
        rig.run(rig.controller.reinsertLast());
        EXPECT_EQ(rig.sink->inserted, std::vector<QString>{QStringLiteral("前の文")});
        EXPECT_EQ(rig.controller.lastResult(), InsertResult::copiedOnly);
        // No dictation took place, so the ending stays empty although lastResult is set. The
        // history gets no second entry for the same text either.
        EXPECT_FALSE(rig.controller.lastEnding());
        EXPECT_TRUE(rig.recorded.empty());
        EXPECT_EQ(rig.calls, (std::vector<QString>{QStringLiteral("sink"), QStringLiteral("inserted:前の文:copiedOnly")}));
        EXPECT_EQ(capture.messages(), QStringList{QStringLiteral("入れ直した 3文字 結果=copiedOnly")});
    }
}

TEST(VoiceInputController, LogsCountCharactersAndNeverTheText) {
    Rig rig;
    log::Capture capture;
    // A family emoji (one character of 7 code points) and e + combining acute (one character).
    const QString text = QStringLiteral("秘密👨‍👩‍👧e\u0301");
    // Counted as a reader would: 秘, 密, the emoji and the accented e make 4. A plain QString length
    // counts UTF-16 units and would give more.
    rig.speech->setAnswer(text);
    rig.controller.start();
    rig.run(rig.controller.stop(true));
    rig.run(rig.controller.reinsertLast());
    EXPECT_EQ(capture.messages(), (QStringList{QStringLiteral("聞き始めた 言語=ja"), QStringLiteral("止めた 4文字 結果=pasted"),
                                               QStringLiteral("入れ直した 4文字 結果=pasted")}));
    // The log may tell the length of a dictated text but not its content, whichever step wrote the
    // line.
    for (const auto& line : capture.lines()) {
        EXPECT_FALSE(line.message.contains(QStringLiteral("秘密")));
        EXPECT_FALSE(line.message.contains(QStringLiteral("👨")));
    }
}

TEST(VoiceInputController, ObservablesNotifyOnlyOnChange) {
    Rig rig;
    QSignalSpy errors(&rig.controller, &VoiceInputController::lastErrorChanged);
    QSignalSpy endings(&rig.controller, &VoiceInputController::lastEndingChanged);
    // Sets the value that is already there, so no signal may follow.
    rig.controller.setLastError(QString());
    EXPECT_EQ(errors.count(), 0);
    for (int i = 0; i < 2; ++i) {
        rig.controller.start();
        rig.run(rig.controller.stop(true));
    }
    // Both dictations end as pasted: the first changes the ending from empty, the second sets an
    // equal value and stays silent.
    EXPECT_EQ(endings.count(), 1);
    EXPECT_EQ(errors.count(), 0);
}

}  // namespace
}  // namespace sorane
