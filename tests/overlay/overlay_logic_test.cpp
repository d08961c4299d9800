/*
 * Checks the listening pill from the inside out: first the plain functions for text, display
 * times, levels and the panel's frame, then the level history, then the overlay itself. For the
 * overlay, Rig joins a real controller to a fake microphone, speech and sink and hands over a
 * panel that records its calls. Two clocks matter: a phase change reaches the overlay when the Qt
 * event queue runs, while meter ticks, display times and the panel's late removal wait for
 * VirtualClock. So a test starts or ends a dictation, lets the queue run, advances the clock, and
 * then reads the overlay's state and the panel's counters.
 */
#include "fakes/fake_dictation.h"
#include "fakes/virtual_clock.h"
#include "ui/level_history.h"
#include "ui/listening_overlay.h"
#include "ui/overlay_content.h"
#include "ui/overlay_panel.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <cmath>
#include <functional>

namespace sorane {
namespace {

using testing::FakeSink;
using testing::FakeSpeech;
using testing::VirtualClock;
using Kind = OverlayContent::Kind;

TEST(OverlayText, EveryKeyModeAndContent) {
    struct Case {
        TriggerKey key;
        PressMode mode;
        OverlayContent content;
        QString text;
    };
    // In toggle mode the text names the key to press again. In hold mode letting go ends the
    // dictation, so rightCommand and fn read the same.
    const std::vector<Case> cases = {
        {TriggerKey::rightCommand, PressMode::toggle, OverlayContent::listening(), QStringLiteral("右Super で入力")},
        {TriggerKey::rightOption, PressMode::toggle, OverlayContent::listening(), QStringLiteral("右Alt で入力")},
        {TriggerKey::rightControl, PressMode::toggle, OverlayContent::listening(), QStringLiteral("右Ctrl で入力")},
        {TriggerKey::rightShift, PressMode::toggle, OverlayContent::listening(), QStringLiteral("右⇧ で入力")},
        {TriggerKey::fn, PressMode::toggle, OverlayContent::listening(), QStringLiteral("fn で入力")},
        {TriggerKey::rightCommand, PressMode::hold, OverlayContent::listening(), QStringLiteral("離すと入力")},
        {TriggerKey::fn, PressMode::hold, OverlayContent::listening(), QStringLiteral("離すと入力")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(overlayText(c.key, c.mode, c.content), c.text) << rawValue(c.key).toStdString() << rawValue(c.mode).toStdString();

    // The other contents read the same whatever the key and the mode.
    const std::vector<std::pair<OverlayContent, QString>> others = {
        {OverlayContent::finishing(), QStringLiteral("文字にしています")},
        {OverlayContent::done(InsertResult::pasted), QStringLiteral("入力しました")},
        {OverlayContent::done(InsertResult::copiedOnly), QStringLiteral("Ctrl+V で貼り付けられます")},
        {OverlayContent::done(InsertResult::skipped), QStringLiteral("聞き取れませんでした")},
        // Neither the window nor a clipboard it pastes from took the text: no paste to promise.
        {OverlayContent::done(InsertResult::unreachable), QStringLiteral("この窓には入れられませんでした")},
    };
    // Runs over the full key and mode lists, so a key or mode added to them is covered here
    // without a new row.
    for (const auto& [content, text] : others)
        for (TriggerKey key : allTriggerKeys)
            for (PressMode mode : allPressModes) EXPECT_EQ(overlayText(key, mode, content), text) << kindName(content).toStdString();
}

TEST(OverlayContent, EqualityAndPreviewWords) {
    EXPECT_EQ(OverlayContent::done(InsertResult::pasted), OverlayContent::done(InsertResult::pasted));
    EXPECT_NE(OverlayContent::done(InsertResult::pasted), OverlayContent::done(InsertResult::skipped));
    EXPECT_NE(OverlayContent::listening(), OverlayContent::finishing());

    // The match is exact and minds upper and lower case. Whatever matches no word, a null string
    // included, falls back to listening rather than to no preview.
    const std::vector<std::pair<QString, OverlayContent>> words = {
        {QStringLiteral("finishing"), OverlayContent::finishing()},
        {QStringLiteral("pasted"), OverlayContent::done(InsertResult::pasted)},
        {QStringLiteral("copied"), OverlayContent::done(InsertResult::copiedOnly)},
        {QStringLiteral("skipped"), OverlayContent::done(InsertResult::skipped)},
        {QStringLiteral("listening"), OverlayContent::listening()},
        {QStringLiteral("copiedOnly"), OverlayContent::listening()},  // not one of the words
        {QStringLiteral("Pasted"), OverlayContent::listening()},
        {QString(), OverlayContent::listening()},
    };
    for (const auto& [word, content] : words) EXPECT_EQ(previewContent(word), content) << word.toStdString();
}

// The overlay tests below repeat these times in seconds (0.9, 2.5, 1.6), so a changed duration has
// to be changed there as well.
TEST(OverlayContent, DisplayTimes) {
    EXPECT_EQ(displayTime(InsertResult::pasted), std::chrono::milliseconds(900));
    EXPECT_EQ(displayTime(InsertResult::copiedOnly), std::chrono::milliseconds(2500));
    EXPECT_EQ(displayTime(InsertResult::skipped), std::chrono::milliseconds(1600));
    EXPECT_EQ(displayTime(InsertResult::unreachable), std::chrono::milliseconds(2500));
}

TEST(MeterValue, LinearInDecibelsBetweenMinus50AndMinus12) {
    // Turns decibels into the linear amplitude that meterValue takes: -20 dB is 0.1, 0 dB is 1.0.
    const auto dbfs = [](double db) { return std::pow(10.0, db / 20); };
    // The value is (dB + 50) / 38, held to 0..1. Amplitude 0.1 is -20 dB and gives 30 / 38; -31 dB
    // gives 19 / 38 = 0.5. Zero, negative and NAN levels have no usable logarithm and read as 0,
    // while infinity reads as full scale.
    const std::vector<std::pair<double, double>> cases = {
        {0.0, 0.0},         {-0.5, 0.0},       {NAN, 0.0},         {dbfs(-60), 0.0},
        {dbfs(-50), 0.0},   {0.1, 30.0 / 38},  {dbfs(-31), 0.5},   {dbfs(-12), 1.0},
        {1.0, 1.0},         {4.0, 1.0},        {INFINITY, 1.0},
    };
    for (const auto& [level, value] : cases) EXPECT_NEAR(meterValue(level), value, 1e-9) << level;
    EXPECT_NEAR(meterValue(0.1), 0.789, 0.001);
}

TEST(PreviewValue, SyntheticWaveIsNeverNegative) {
    EXPECT_DOUBLE_EQ(previewValue(0), 0.45);
    // At 0 both sines vanish and leave the offset 0.45; a second point is needed to pin the two
    // frequencies.
    EXPECT_DOUBLE_EQ(previewValue(1.0), 0.45 + 0.4 * std::sin(5.3) * std::sin(1.7));
    bool raisedToZero = false;
    // Ten seconds of the wave in steps of 1/24 s, the rate at which the overlay's meter samples
    // it.
    for (int i = 0; i < 24 * 10; ++i) {
        const double t = i / 24.0;
        const double raw = 0.45 + 0.4 * std::sin(5.3 * t) * std::sin(1.7 * t);
        EXPECT_GE(previewValue(t), 0.0);
        EXPECT_DOUBLE_EQ(previewValue(t), std::max(0.0, raw));
        raisedToZero = raisedToZero || raw < 0;
    }
    // The product of two sines is never below -1, so the raw wave stays at 0.05 or more.
    EXPECT_FALSE(raisedToZero) << "0.45 - 0.4 never goes below zero; the clamp only guards";
}

TEST(LevelHistory, DecaysByFortyPercentAndKeepsTwentyTwo) {
    LevelHistory history;
    EXPECT_EQ(history.values(), QList<qreal>(22, 0.0));
    EXPECT_EQ(history.count(), 22);

    // Each following zero is replaced by 60 % of the value before it: 1.0, 0.6, 0.36, 0.216.
    history.push(1.0);
    for (double expected : {0.6, 0.36, 0.216}) {
        history.push(0.0);
        EXPECT_NEAR(history.values().last(), expected, 1e-12);
    }
    history.push(0.9);  // a rise is taken at once
    EXPECT_DOUBLE_EQ(history.values().last(), 0.9);
    // After 0.9 the lowest value allowed is 0.54, so 0.7 passes unchanged.
    history.push(0.7);  // a fall smaller than 40 % is taken as it is
    EXPECT_DOUBLE_EQ(history.values().last(), 0.7);
    // NAN counts as silence, so the decay rule decides: 0.7 * 0.6 = 0.42.
    history.push(NAN);
    EXPECT_DOUBLE_EQ(history.values().last(), 0.42);
    EXPECT_EQ(history.values().size(), 22);
    // Seven values have been pushed: 1.0, three zeros, 0.9, 0.7 and NAN. The first of them
    // therefore sits at index 15 and the newest at 21.
    EXPECT_DOUBLE_EQ(history.values()[22 - 7], 1.0) << "oldest first";

    // An emptied history has no last value to decay from and is not padded back to 22: the push
    // leaves one entry, with the negative level raised to 0.
    history.setValues({});
    history.push(-0.3);
    EXPECT_EQ(history.values(), QList<qreal>{0.0});
}

TEST(LevelHistory, NotifiesOnlyOnChange) {
    LevelHistory history;
    QSignalSpy spy(&history, &LevelHistory::valuesChanged);
    history.push(0.0);  // 22 zeros stay 22 zeros
    history.reset();
    EXPECT_EQ(spy.count(), 0);
    history.push(0.5);
    history.reset();
    // One signal for the push of 0.5 and one for the reset that brings the zeros back. A reset of
    // a history that is already zero sends none.
    EXPECT_EQ(spy.count(), 2);
}

TEST(OverlayPanelFrame, ScreenUnderThePointerElsePrimaryElseFirst) {
    // Each area is the whole screen followed by the part left available. The left screen loses 40
    // px at the bottom, the right one 30 px at the top.
    const ScreenArea left{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
    const ScreenArea right{QRect(1920, 0, 1280, 1024), QRect(1920, 30, 1280, 994)};
    struct Case {
        const char* name;
        ScreenLayout layout;
        std::optional<QRect> frame;
    };
    // The frame is 360 x 80, centred across the screen, its lower edge 20 px above the available
    // bottom: on the left screen x = 960 - 180 = 780 and y = 1040 - 100 = 940. The point (1920, 0)
    // picks the right screen although its available area starts at y = 30, so the pointer is
    // looked up in the whole screen. For width 801, 220.5 becomes 220.
    const std::vector<Case> cases = {
        {"pointer on the first", {{left, right}, 0, QPoint(100, 100)}, QRect(960 - 180, 1040 - 100, 360, 80)},
        {"pointer on the second", {{left, right}, 0, QPoint(2000, 500)}, QRect(2560 - 180, 1024 - 100, 360, 80)},
        {"right edge belongs to the next", {{left, right}, 0, QPoint(1920, 0)}, QRect(2560 - 180, 924, 360, 80)},
        {"pointer nowhere: primary", {{left, right}, 1, QPoint(-50, -50)}, QRect(2560 - 180, 924, 360, 80)},
        {"no primary: first", {{right, left}, std::nullopt, QPoint(-50, -50)}, QRect(2560 - 180, 924, 360, 80)},
        {"primary out of range: first", {{left}, 3, QPoint(-50, -50)}, QRect(780, 940, 360, 80)},
        {"odd width rounds left", {{{QRect(0, 0, 801, 600), QRect(0, 0, 801, 600)}}, 0, QPoint()}, QRect(220, 500, 360, 80)},
        {"no screens", {{}, std::nullopt, QPoint()}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(overlayPanelFrame(c.layout), c.frame) << c.name;

    // The pill sits 12 px above the panel's lower edge: 32 px above the available area's bottom.
    const QRect frame = *overlayPanelFrame({{left}, 0, QPoint()});
    // 1040 - (940 + 80 - 12) = 32. The sums use y plus height because QRect::bottom() is one less
    // than that.
    EXPECT_EQ(left.available.y() + left.available.height() - (frame.y() + frame.height() - 12), 32);
}

// A panel that records what the overlay asks of it.
class FakePanel final : public OverlayPanel {
public:
    // One screen of 1024 x 768 with 740 px available. Tests change this layout in the middle of a
    // dictation to see whether the panel is placed again.
    ScreenLayout layout{{{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 740)}}, 0, QPoint(10, 10)};
    bool visible = false;
    // One entry for each placement, so the size tells whether the overlay moved the panel and the
    // last entry tells where to.
    std::vector<QRect> frames;
    // The two counters rise on each call, even one that leaves visible as it was, so they also
    // reveal repeated or stale requests.
    int fronts = 0;
    int outs = 0;
    // Runs as the panel comes to the front: what its first frame would draw.
    std::function<void()> onFront;

    bool isVisible() const override { return visible; }
    ScreenLayout screens() const override { return layout; }
    void setFrame(const QRect& frame) override { frames.push_back(frame); }
    // The panel already counts as visible when onFront runs, and the callback runs inside the
    // overlay's own call, so it sees the state exactly as it stands at that moment.
    void orderFront() override {
        ++fronts;
        visible = true;
        if (onFront) onFront();
    }
    void orderOut() override {
        ++outs;
        visible = false;
    }
};

// A microphone whose level the test sets, counting the overlay's reads.
class MeteredAudio final : public AudioSource {
public:
    float currentLevel = 0;
    // Mutable because level() is const, yet each read has to be counted.
    mutable int reads = 0;
    AudioStreamPtr stream;
    // Stays set until a test resets it, so each start() throws the same cause until then.
    std::optional<QString> failure;
    // Kept so that a test can call it as if the capture had ended by itself.
    EndedHandler ended;
    // A failing start throws before it touches stream, which then still holds the last dictation's
    // stream, or null if there was none.
    AudioStreamPtr start() override {
        if (failure) throw VoiceInputError(*failure);
        return stream = std::make_shared<AudioBufferStream>();
    }
    void setEndedHandler(EndedHandler handler) override { ended = std::move(handler); }
    // The stream is finished but not dropped, and a stop before the first start does nothing.
    void stop() override {
        if (stream) stream->finish();
    }
    float level() const override {
        ++reads;
        return currentLevel;
    }
    std::optional<TimePoint> lastVoice() const override { return std::nullopt; }
};

// The overlay over a real controller wired to fakes, on virtual time.
struct Rig {
    // The order of these members matters: they are destroyed in reverse, so the overlay goes
    // first, while the controller, settings, preferences and clock it was given still exist.
    MemoryPreferences defaults;
    VoiceInputSettings settings{defaults, [] { return true; }};
    VirtualClock clock;
    std::shared_ptr<MeteredAudio> audio = std::make_shared<MeteredAudio>();
    std::shared_ptr<FakeSpeech> speech = std::make_shared<FakeSpeech>(QStringLiteral("こんにちは"));
    std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
    // The controller takes its time from the same virtual clock as the overlay. Of the other
    // callbacks, one returns its text unchanged and the rest do nothing.
    VoiceInputController controller{settings, audio, speech, sink,
                                    VoiceInputController::Wiring{[this] { return clock.now(); }, [](Cue) {},
                                                                 [](const QString& t) { return t; }, [] {},
                                                                 [](const QString&, InsertResult) {}, [](const QString&) {}}};
    // Points into the panel that the overlay owns, so it must not be used once the overlay has
    // been reset.
    FakePanel* panel = nullptr;
    std::unique_ptr<ListeningOverlay> overlay;

    // The key and mode are fixed so that the listening text is the same in each test that doesn't
    // change them. The preview value is stored before the overlay is created, so it is there
    // whenever the overlay reads it.
    explicit Rig(std::optional<PreferenceValue> preview = std::nullopt) {
        settings.setKey(TriggerKey::rightControl);
        settings.setMode(PressMode::toggle);
        if (preview) defaults.setValue(QStringLiteral("overlayPreview"), *preview);
        overlay = std::make_unique<ListeningOverlay>(OverlaySources{settings, controller, defaults, clock},
                                                     [this](OverlayState&) {
                                                         auto p = std::make_unique<FakePanel>();
                                                         // The address is taken before ownership passes to
                                                         // the overlay; after the return there would be no
                                                         // other way to reach the fake.
                                                         panel = p.get();
                                                         return p;
                                                     });
        overlay->start();
    }

    // Lets the queued sync run.
    void settle() { QCoreApplication::processEvents(); }
    void listen() {
        controller.start();
        settle();
    }
    // Waits for the controller's stop to complete, then runs the queue, as the sync for the last
    // phase may still be waiting there. Passing false ends the dictation as a cancel, with no
    // result to show.
    void finish(bool insert = true) {
        QCoro::waitFor(controller.stop(insert));
        settle();
    }
    AudioStreamPtr stream() const { return audio->stream; }
    // Empty means the pill is hidden. The panel can still be visible then, for the 0.25 s before
    // it is ordered out.
    std::optional<OverlayContent> content() const { return overlay->state().content(); }
    QString text() const { return overlay->state().text(); }
    // Returns a copy, so a snapshot stays as it was while the meter goes on.
    std::vector<double> values() const {
        const auto& v = overlay->state().history()->values();
        return {v.begin(), v.end()};
    }
};

TEST(ListeningOverlay, HiddenUntilThePhaseFirstChanges) {
    Rig rig;
    rig.settle();
    EXPECT_FALSE(rig.content());
    EXPECT_EQ(rig.panel->fronts, 0);
    EXPECT_FALSE(rig.overlay->meterRunning());
    EXPECT_FALSE(rig.overlay->preview());

    rig.listen();
    ASSERT_TRUE(rig.content());
    EXPECT_EQ(rig.content()->kind, Kind::listening);
    EXPECT_EQ(rig.text(), QStringLiteral("右Ctrl で入力"));
    EXPECT_EQ(rig.panel->fronts, 1);
    // The frame is counted from the available height of 740, not the screen's 768: x = 332, y =
    // 640.
    EXPECT_EQ(rig.panel->frames, std::vector<QRect>{QRect(512 - 180, 740 - 100, 360, 80)});
    EXPECT_TRUE(rig.overlay->meterRunning());
}

TEST(ListeningOverlay, ResultShowsForItsDisplayTimeThenThePanelGoes) {
    struct Case {
        QString answer;
        InsertResult result;
        double seconds;
        QString text;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("はい"), InsertResult::pasted, 0.9, QStringLiteral("入力しました")},
        {QStringLiteral("はい"), InsertResult::copiedOnly, 2.5, QStringLiteral("Ctrl+V で貼り付けられます")},
        {QString(), InsertResult::skipped, 1.6, QStringLiteral("聞き取れませんでした")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(caseName(c.result).toStdString());
        Rig rig;
        rig.speech->setAnswer(c.answer);
        rig.sink->result = c.result;
        rig.listen();
        rig.finish();
        ASSERT_TRUE(rig.content());
        EXPECT_EQ(*rig.content(), OverlayContent::done(c.result));
        EXPECT_EQ(rig.text(), c.text);
        EXPECT_FALSE(rig.overlay->meterRunning());

        // For a pasted text the steps stop at 0.89, 0.91, 1.14 and 1.16 s. They close in on the
        // hide at 0.9 s and on the order-out at 0.9 + 0.25 = 1.15 s from both sides.
        rig.clock.advanceSeconds(c.seconds - 0.01);
        EXPECT_TRUE(rig.content());
        rig.clock.advanceSeconds(0.02);
        EXPECT_FALSE(rig.content()) << "hidden after the display time";
        EXPECT_TRUE(rig.panel->visible) << "the panel waits 0.25 s before it goes";
        rig.clock.advanceSeconds(0.23);  // 0.24 s after the hide
        EXPECT_EQ(rig.panel->outs, 0);
        rig.clock.advanceSeconds(0.02);
        EXPECT_EQ(rig.panel->outs, 1);
        EXPECT_FALSE(rig.overlay->hidePending());
    }
}

// A dictation that cannot start or is cut short says why in the pill, not only in the tray
// menu, and for as long as a hint that is to be read.
TEST(ListeningOverlay, AFaultShowsItsCauseForItsDisplayTime) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> dictate;
        QString text;
    };
    const std::vector<Case> cases = {
        {"no microphone",
         [](Rig& rig) {
             rig.audio->failure = QStringLiteral("マイクが見つかりません");
             rig.listen();
         },
         QStringLiteral("マイクが見つかりません")},
        {"the same failure again",
         [](Rig& rig) {
             rig.audio->failure = QStringLiteral("マイクが見つかりません");
             rig.listen();
             // Longer than the 2.5 s display time, so the first message is gone and the same words
             // have to appear anew.
             rig.clock.advanceSeconds(3);
             ASSERT_FALSE(rig.content());
             rig.listen();
         },
         QStringLiteral("マイクが見つかりません")},
        {"microphone not allowed: the cause, without what to do",
         [](Rig& rig) {
             // The pill's text stops before the first full stop (。); the advice that follows it is
             // left out.
             rig.audio->failure = QStringLiteral("マイクが許可されていません。設定の「マイク」から許可してください");
             rig.listen();
         },
         QStringLiteral("マイクが許可されていません")},
        {"the capture ended by itself, nothing heard",
         [](Rig& rig) {
             rig.speech->setAnswer(QString());
             rig.listen();
             rig.stream()->finish();
             rig.audio->ended(QStringLiteral("source gone"));
             // The controller ends this dictation by itself after the handler is called, so the
             // test waits for the idle phase instead of calling finish().
             ASSERT_TRUE(QTest::qWaitFor([&] { return rig.controller.phase() == VoiceInputController::Phase::idle; }));
             rig.settle();
         },
         QStringLiteral("マイクからの音が途切れました")},
        {"a transcription failure",
         [](Rig& rig) {
             // With no text to insert there is no better news than the reported problem, so the
             // problem is what shows.
             rig.speech->setAnswer(QString());
             rig.listen();
             rig.controller.reportProblem(QStringLiteral("文字起こし: 音声モデルが読めません"));
             rig.finish();
         },
         QStringLiteral("文字起こし: 音声モデルが読めません")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.dictate(rig);
        ASSERT_TRUE(rig.content());
        EXPECT_EQ(*rig.content(), OverlayContent::problem(c.text));
        EXPECT_EQ(rig.text(), c.text);
        EXPECT_EQ(kindName(*rig.content()), QStringLiteral("problem"));
        // 2.49 s is just inside the 2.5 s display time and 2.51 s just past it. The last step
        // reaches 2.76 s, beyond the order-out at 2.75 s.
        rig.clock.advanceSeconds(2.49);
        EXPECT_TRUE(rig.content());
        rig.clock.advanceSeconds(0.02);
        EXPECT_FALSE(rig.content());
        rig.clock.advanceSeconds(0.25);
        EXPECT_FALSE(rig.panel->visible);
    }
}

// When the capture ends by itself after the user spoke, the text still goes in: that is the news
// the pill gives, and the cause stays in the tray.
TEST(ListeningOverlay, ATextThatWentInIsTheNewsEvenAfterAFault) {
    Rig rig;
    rig.listen();
    // The same ending as in the nothing-heard case above, but here the fake speech still answers
    // with a text, which turns the problem into pasted.
    rig.stream()->finish();
    rig.audio->ended(QStringLiteral("source gone"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.controller.phase() == VoiceInputController::Phase::idle; }));
    rig.settle();
    ASSERT_TRUE(rig.content());
    EXPECT_EQ(*rig.content(), OverlayContent::done(InsertResult::pasted));
    // The pill passes over the cause, but the controller keeps it for others to show.
    EXPECT_FALSE(rig.controller.fault().isEmpty());
}

// A cancelled dictation shows nothing, even when its transcription had failed; the next
// dictation that goes well shows its own result, not the old fault.
TEST(ListeningOverlay, AFaultBelongsToItsOwnDictation) {
    Rig rig;
    rig.listen();
    rig.controller.reportProblem(QStringLiteral("文字起こし: 失敗"));
    rig.finish(false);
    EXPECT_FALSE(rig.content());
    rig.audio->failure = QStringLiteral("マイクが見つかりません");
    rig.listen();
    ASSERT_TRUE(rig.content());
    EXPECT_EQ(rig.content()->kind, Kind::problem);
    rig.audio->failure.reset();
    // The clock has not moved, so the old problem is still on show when this dictation begins and
    // has to give way to it.
    rig.listen();
    rig.finish();
    EXPECT_EQ(rig.content(), OverlayContent::done(InsertResult::pasted));
    // A report while idle (a cancelled dictation's transcription ending late) is no fault.
    rig.controller.reportProblem(QStringLiteral("文字起こし: 遅れて"));
    rig.listen();
    rig.finish();
    EXPECT_EQ(rig.content(), OverlayContent::done(InsertResult::pasted));
}

TEST(ListeningOverlay, CancelHidesAtOnceWithoutAResult) {
    Rig rig;
    rig.listen();
    rig.finish(false);
    EXPECT_FALSE(rig.content());
    EXPECT_FALSE(rig.overlay->meterRunning());
    // There is no display time to wait for, so the panel goes exactly 0.25 s after the cancel. The
    // long wait after it shows that no later timer orders it out again.
    rig.clock.advanceSeconds(0.25);
    EXPECT_EQ(rig.panel->outs, 1);
    rig.clock.advanceSeconds(5);
    EXPECT_EQ(rig.panel->outs, 1);
    EXPECT_EQ(rig.panel->fronts, 1);
}

TEST(ListeningOverlay, FinishingStopsTheMeterAndShowsTheEllipsisText) {
    Rig rig;
    rig.listen();
    // Shown directly, because finish() runs on to the result and leaves no moment to look at this
    // state.
    rig.overlay->show(OverlayContent::finishing());
    EXPECT_EQ(rig.text(), QStringLiteral("文字にしています"));
    EXPECT_FALSE(rig.overlay->meterRunning());
    const int reads = rig.audio->reads;
    // A meter still running would read the level 24 times in this second.
    rig.clock.advanceSeconds(1);
    EXPECT_EQ(rig.audio->reads, reads);
}

TEST(ListeningOverlay, NewDictationWithinTheResultReusesThePanelInPlace) {
    for (double after : {0.5, 0.9 + 0.1}) {  // while the result shows, and in the 0.25 s before the panel goes
        SCOPED_TRACE(after);
        Rig rig;
        rig.listen();
        rig.audio->currentLevel = 1.0f;
        rig.clock.advanceSeconds(0.5);
        rig.finish();
        // The old levels remain while the result shows; without them the check for zeros below
        // would prove nothing.
        EXPECT_NE(rig.values(), std::vector<double>(22, 0.0));
        rig.clock.advanceSeconds(after);

        rig.panel->layout.pointer = QPoint(5000, 5000);  // the pointer moved away
        // Placed anew, the panel would land at (220, 500) on this smaller area, so a second frame
        // would betray a move.
        rig.panel->layout.screens[0].available = QRect(0, 0, 800, 600);
        rig.audio->currentLevel = 0;
        rig.listen();
        ASSERT_TRUE(rig.content());
        EXPECT_EQ(rig.content()->kind, Kind::listening);
        EXPECT_EQ(rig.values(), std::vector<double>(22, 0.0)) << "the waveform starts from zeros";
        EXPECT_EQ(rig.panel->frames.size(), 1u) << "not moved";
        // Long enough for the first result's hide and order-out to fall due; either one left alive
        // would take the new dictation's pill away.
        rig.clock.advanceSeconds(3);
        EXPECT_EQ(rig.panel->outs, 0);
        EXPECT_TRUE(rig.content());
    }
}

// The panel comes to the front with its text and its icon both for the new content: its first
// frame never pairs one dictation's text with the last one's icon.
TEST(ListeningOverlay, PanelComesForwardWithTextAndIconAgreeing) {
    Rig rig;
    std::vector<std::pair<QString, QString>> atFront;
    rig.panel->onFront = [&] { atFront.emplace_back(rig.overlay->state().lastKind(), rig.text()); };
    rig.listen();
    rig.finish();  // pasted, shown, then gone
    // Past 0.9 + 0.25 s, so the panel is out and the next dictation has to bring it forward again.
    rig.clock.advanceSeconds(2);
    ASSERT_EQ(rig.panel->outs, 1);
    rig.listen();
    // One entry for each dictation: the result in between changed the visible panel without
    // bringing it to the front again.
    ASSERT_EQ(atFront.size(), 2u);
    for (const auto& [kind, text] : atFront) {
        EXPECT_EQ(kind, QStringLiteral("listening"));
        EXPECT_EQ(text, QStringLiteral("右Ctrl で入力"));
    }
}

TEST(ListeningOverlay, PanelStaysWhereTheDictationBegan) {
    Rig rig;
    rig.listen();
    rig.panel->layout.pointer = QPoint(-1, -1);
    // Inserted first, so primary index 0 now means this screen. The pointer at (-1, -1) is on
    // neither screen, as both start at y = 0, so the primary decides: x = -400 - 180 = -580, y =
    // 500.
    rig.panel->layout.screens.insert(rig.panel->layout.screens.begin(), {QRect(-800, 0, 800, 600), QRect(-800, 0, 800, 600)});
    rig.finish();
    EXPECT_EQ(rig.panel->frames.size(), 1u);
    rig.clock.advanceSeconds(2);
    rig.listen();  // the panel was ordered out: placed anew, now on the primary screen
    EXPECT_EQ(rig.panel->frames.size(), 2u);
    EXPECT_EQ(rig.panel->frames.back(), QRect(-400 - 180, 600 - 100, 360, 80));
}

TEST(ListeningOverlay, ShowingListeningAgainKeepsTheHistory) {
    Rig rig;
    rig.listen();
    rig.audio->currentLevel = 0.1f;
    rig.clock.advanceSeconds(0.2);
    const auto before = rig.values();
    // Amplitude 0.1 is -20 dB, hence 30 / 38. The tolerance is wider than elsewhere because 0.1f
    // is not exactly 0.1.
    EXPECT_NEAR(before.back(), 30.0 / 38, 1e-6);
    // Listening shown over listening is the same dictation going on, unlike a new one after a
    // result, which starts from zeros.
    rig.overlay->show(OverlayContent::listening());
    EXPECT_EQ(rig.values(), before);
    EXPECT_TRUE(rig.overlay->meterRunning());
}

TEST(ListeningOverlay, MeterSamplesTheLevelTwentyFourTimesASecond) {
    Rig rig;
    rig.listen();
    rig.audio->reads = 0;
    rig.audio->currentLevel = 1.0f;
    // 24 ticks are more than the 22 places, so the zeros from the start have all been pushed out.
    rig.clock.advanceSeconds(1.0);
    EXPECT_EQ(rig.audio->reads, 24);
    EXPECT_EQ(rig.values(), std::vector<double>(22, 1.0));
    rig.audio->currentLevel = 0;
    // Exactly three ticks, which land in the last three places and decay from 1.0.
    rig.clock.advanceSeconds(3.0 / 24);
    const auto v = rig.values();
    EXPECT_NEAR(v[19], 0.6, 1e-9);
    EXPECT_NEAR(v[20], 0.36, 1e-9);
    EXPECT_NEAR(v[21], 0.216, 1e-9);
    // startMeter while the meter runs starts no second one.
    rig.overlay->startMeter();
    rig.audio->reads = 0;
    rig.clock.advanceSeconds(1.0);
    // Two meters side by side would make this 48.
    EXPECT_EQ(rig.audio->reads, 24);
}

TEST(ListeningOverlay, ShowOverlayOffHidesAtTheNextChange) {
    Rig rig;
    rig.settings.setShowOverlay(false);
    rig.listen();
    EXPECT_FALSE(rig.content());
    EXPECT_EQ(rig.panel->fronts, 0);
    // The setting holds for results too: the dictation runs to its end and the panel stays away.
    rig.finish();
    EXPECT_FALSE(rig.content());
    EXPECT_EQ(rig.panel->fronts, 0);

    rig.settings.setShowOverlay(true);
    rig.listen();
    ASSERT_TRUE(rig.content());
    rig.settings.setShowOverlay(false);  // turning it off changes nothing by itself
    rig.settle();
    EXPECT_TRUE(rig.content());
    rig.finish();
    EXPECT_FALSE(rig.content());
    EXPECT_FALSE(rig.overlay->meterRunning());
    rig.clock.advanceSeconds(0.3);
    EXPECT_FALSE(rig.panel->visible);
}

TEST(ListeningOverlay, HideTwiceStillOrdersThePanelOut) {
    Rig rig;
    rig.listen();
    rig.overlay->hide();
    rig.clock.advanceSeconds(0.1);
    rig.overlay->hide();  // a second hide must not drop the pending order-out
    // Now at 0.3 s. The order-out was due at 0.25 s from the first hide; had the second hide
    // restarted the wait, it would come at 0.35 s and the panel would still be here.
    rig.clock.advanceSeconds(0.2);
    EXPECT_EQ(rig.panel->outs, 1);
    EXPECT_FALSE(rig.panel->visible);
    rig.overlay->hide();
    rig.clock.advanceSeconds(1);
    EXPECT_EQ(rig.panel->outs, 1) << "nothing to order out once it is gone";
}

TEST(ListeningOverlay, ChangesBeforeTheMainLoopMakeOneSyncOfTheLatestState) {
    Rig rig;
    QSignalSpy contents(&rig.overlay->state(), &OverlayState::contentChanged);
    rig.controller.start();
    QCoro::waitFor(rig.controller.stop(false));  // listening, finishing, idle before any sync
    rig.settle();
    // The queued sync looks at the phase it finds when it runs. By then the controller is idle
    // again, so there is nothing to show and no change to announce.
    EXPECT_EQ(contents.count(), 0);
    EXPECT_EQ(rig.panel->fronts, 0);
}

TEST(ListeningOverlay, TextFollowsTheKeyAndModeAtEachShow) {
    Rig rig;
    rig.settings.setKey(TriggerKey::rightShift);
    rig.listen();
    EXPECT_EQ(rig.text(), QStringLiteral("右⇧ で入力"));
    rig.settings.setMode(PressMode::hold);
    rig.overlay->show(OverlayContent::listening());
    EXPECT_EQ(rig.text(), QStringLiteral("離すと入力"));
}

TEST(ListeningOverlay, PreviewShowsAFixedStateForever) {
    struct Case {
        PreferenceValue value;
        OverlayContent content;
        QString text;
    };
    // Any word that is not known, and even a plain true, previews listening. Only the listening
    // preview runs the meter, since the other states have no waveform.
    const std::vector<Case> cases = {
        {QStringLiteral("copied"), OverlayContent::done(InsertResult::copiedOnly), QStringLiteral("Ctrl+V で貼り付けられます")},
        {QStringLiteral("pasted"), OverlayContent::done(InsertResult::pasted), QStringLiteral("入力しました")},
        {QStringLiteral("skipped"), OverlayContent::done(InsertResult::skipped), QStringLiteral("聞き取れませんでした")},
        {QStringLiteral("finishing"), OverlayContent::finishing(), QStringLiteral("文字にしています")},
        {QStringLiteral("listening"), OverlayContent::listening(), QStringLiteral("右Ctrl で入力")},
        {QStringLiteral("anything"), OverlayContent::listening(), QStringLiteral("右Ctrl で入力")},
        {true, OverlayContent::listening(), QStringLiteral("右Ctrl で入力")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Rig rig(c.value);
        ASSERT_EQ(rig.overlay->preview(), c.content);
        ASSERT_TRUE(rig.content());
        EXPECT_EQ(*rig.content(), c.content);
        EXPECT_EQ(rig.text(), c.text);
        EXPECT_EQ(rig.overlay->meterRunning(), c.content.kind == Kind::listening);

        rig.audio->reads = 0;
        // A whole dictation runs and is cancelled under the preview, and the ten seconds after it
        // outlast each display time; none of this may change the pill.
        rig.listen();
        rig.clock.advanceSeconds(1);
        rig.finish(false);
        rig.clock.advanceSeconds(10);
        EXPECT_EQ(*rig.content(), c.content) << "the controller is not followed and nothing hides";
        EXPECT_EQ(rig.panel->outs, 0);
        EXPECT_EQ(rig.audio->reads, 0) << "the preview's waveform is synthetic";
        if (c.content.kind == Kind::listening) {
            // 11 s of ticks: the last 22 samples are the wave at those moments.
            const auto v = rig.values();
            // 11 s at 24 ticks make 264 samples, so v[0] is the wave at 243 / 24 = 10.125 s and
            // v[21] at 11 s. The wave changes by at most 0.4 * (5.3 + 1.7) / 24, about 0.117 a
            // tick, so 0.25 allows for a sample some two ticks off.
            for (int i = 0; i < 22; ++i) EXPECT_NEAR(v[i], previewValue((264 - 21 + i) / 24.0), 0.25) << i;
            // A flat line could pass the loose comparison above, so the spread is checked as well.
            EXPECT_GT(*std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end()), 0.05) << "it moves";
        }
    }
}

TEST(ListeningOverlay, DataUnderThePreviewKeyIsNoPreview) {
    // The same letters as a valid preview word, but stored as bytes: the type of the value
    // decides, and the overlay starts as if no preview were set.
    Rig rig(QByteArray("copied"));
    EXPECT_FALSE(rig.overlay->preview());
    EXPECT_FALSE(rig.content());
}

TEST(ListeningOverlay, GoneOverlayIgnoresItsPendingTimers) {
    Rig rig;
    rig.listen();
    rig.finish();
    EXPECT_TRUE(rig.overlay->hidePending());
    // Starts the meter after a hide was already scheduled, so that the clock holds waits of both
    // kinds when the overlay is destroyed.
    rig.overlay->show(OverlayContent::listening());
    rig.overlay.reset();
    rig.clock.advanceSeconds(5);  // the meter's and the hide's waits wake into nothing
    // Getting here is the check: a wake that still reached for the destroyed overlay would use
    // freed memory. The panel went with the overlay, so its counters can't be read here.
    SUCCEED();
}

}  // namespace
}  // namespace sorane
