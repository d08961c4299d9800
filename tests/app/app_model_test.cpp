/*
 * Drives the whole application model through fakes of the desktop, from construction and launch to
 * dictation, learning and erasing. A test sets the fixture's fields, calls make to build the model
 * from them, and often launch to start its key monitor and loops; afterwards it changes the shared
 * fakes and reads the model's state, signals, windows and log. Two kinds of time are in play:
 * delays of the model pass when a test advances the virtual clock, while queued work runs when the
 * Qt event loop is turned. Dictations therefore alternate between waiting for a phase and
 * advancing the clock.
 */
#include "app/app_model.h"
#include "audio/fake_recognizer.h"
#include "core/log.h"
#include "fakes/fake_accessibility.h"
#include "fakes/fake_audio_engine.h"
#include "fakes/fake_desktop_services.h"
#include "fakes/fake_keyboard_events.h"
#include "fakes/fake_pasteboard.h"
#include "fakes/virtual_clock.h"
#include "history/history_file.h"
#include "keys/hotkey_monitor.h"
#include "ui/tray_icon.h"
#include "ui/tray_menu.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace sorane {
namespace {

using namespace std::chrono_literals;
using testing::FakeAccessibility;
using testing::FakeAudioDevices;
using testing::FakeCuePlayer;
using testing::FakeDesktopSettings;
using testing::FakeFnKeySetting;
using testing::FakeKeyboardEventSource;
using testing::FakeLoginItem;
using testing::FakePasteKeystroke;
using testing::FakePasteboard;
using testing::FakeRecognizer;
using testing::VirtualClock;
using Phase = VoiceInputController::Phase;
using Ending = VoiceInputController::Ending;

// A press of the right Ctrl key carries the bit for that side and the general Ctrl bit together;
// its release is sent as 0.
constexpr std::uint32_t rightControlDown = modifier::rightControl | modifier::control;

// An engine whose installs wait on the virtual clock and end as the test lists them.
class GatedEngine final : public RecognizerEngine {
public:
    explicit GatedEngine(VirtualClock& clock) : clock_(clock) {}
    bool installed = false;
    // Taken from the front as installs end. An empty queue means success, so a test lists outcomes
    // up to the last failure it needs.
    std::deque<std::optional<QString>> outcomes;  // per install: the failure, or none

    bool isAvailable() const override { return true; }
    std::optional<QString> supportedLocale(const QString& tag) const override {
        // Every tag but "en" is unsupported, which lets a test reach the failure for a language
        // without a model.
        return tag == QLatin1String("en") ? std::optional<QString>(QStringLiteral("en-US")) : std::nullopt;
    }
    bool isInstalled(const QString&) const override { return installed; }
    QCoro::Task<> install(QString, ModelInstallProgress*) override {
        // The install stays suspended here until the test advances the clock by ten seconds, which
        // leaves room for a second check to overlap it.
        co_await clock_.sleep(10s);
        const std::optional<QString> failure = outcomes.empty() ? std::nullopt : outcomes.front();
        if (!outcomes.empty()) outcomes.pop_front();
        // Thrown after the outcome was taken from the queue, so the next install gets the next
        // one; installed keeps its value.
        if (failure) throw VoiceInputError(*failure);
        installed = true;
    }
    std::optional<AudioFormat> bestAudioFormat(const QString&, const AudioFormat&) const override {
        return AudioFormat{16000, 1};
    }
    std::unique_ptr<Recognition> start(const QString&, std::shared_ptr<RecognitionResults>) override {
        // This engine serves model checks alone; a dictation over it fails here instead of hearing
        // nothing.
        throw RecognizerError(QStringLiteral("not for dictation"));
    }

private:
    // Not owned. The fixture declares its clock before its engine, so the clock is destroyed
    // later.
    VirtualClock& clock_;
};

// The model over fakes of every desktop piece, on virtual time, with its history in a
// temporary folder.
class AppModelTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    VirtualClock clock;
    // Holds the settings, and also the dictionary record unless a test gives that a store of its
    // own.
    MemoryPreferences defaults;
    // A second set of preferences, separate from defaults; the switch for keeping history is read
    // from here.
    MemoryPreferences shared;
    // The fixture and the model share these fakes, so a test can change what the desktop reports
    // after the model was built.
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeAudioDevices> audio = std::make_shared<FakeAudioDevices>();
    std::shared_ptr<FakeKeyboardEventSource> keyboard = std::make_shared<FakeKeyboardEventSource>();
    std::shared_ptr<FakeFnKeySetting> fnKey = std::make_shared<FakeFnKeySetting>();
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    std::shared_ptr<FakeCuePlayer> cues = std::make_shared<FakeCuePlayer>();
    std::shared_ptr<FakeDesktopSettings> settingsTool = std::make_shared<FakeDesktopSettings>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakePasteKeystroke> keystroke = std::make_shared<FakePasteKeystroke>();
    std::shared_ptr<RecognizerEngine> engine = std::make_shared<FakeRecognizer>();
    // Counts paste keystrokes over the whole test, across several dictations.
    int pastes = 0;
    int overlaysMade = 0;
    // From here to dictionary, make copies the values into the services, so a change after make
    // reaches the next model and not the current one.
    QStringList arguments{QStringLiteral("sorane")};
    QProcessEnvironment environment;
    bool isTranslocated = false;
    std::function<QString()> moveAndRelaunch;
    // Not owned: a test that points this at a local store must reset the model before that store
    // goes out of scope.
    Preferences* dictionary = nullptr;
    // The ids passed to the window action, in order; no real window opens.
    QStringList windows;
    std::unique_ptr<AppModel> model;
    // The time stamped on key events. The helpers only add to it, so events never run backwards,
    // and it is independent of the virtual clock.
    double keyTime = 100;

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The override is global to the history code. It keeps the tests away from the user's own
        // history file, and TearDown has to take it back.
        history::setFileURLOverride(folder.filePath(QStringLiteral("dictation-history.json")));
        // An empty text is a field that can be read and holds nothing, which differs from a field
        // with no text to report.
        accessibility->focused->text = QString();
        accessibility->focused->caret = 0;
    }
    void TearDown() override {
        // The model goes while the override is still set, so whatever it does to the history on
        // its way out stays in the temporary folder.
        model.reset();
        history::setFileURLOverride(std::nullopt);
    }

    // The cast is unchecked: a test that puts another engine in place must not call this, or
    // dictate, which uses it.
    FakeRecognizer& recognizer() { return static_cast<FakeRecognizer&>(*engine); }

    // Builds a model from the fixture's present fields. In a second call the new model is
    // constructed before the assignment destroys the old one, so for a moment both exist over the
    // same fakes; a test that cannot have that resets the model first.
    AppModel& make() {
        AppServices services;
        services.defaults = &defaults;
        services.shared = &shared;
        services.clock = &clock;
        services.accessibility = accessibility;
        services.audioDevices = audio;
        services.keyboard = keyboard;
        services.fnKeySetting = fnKey;
        services.loginItem = loginItem;
        services.cues = cues;
        services.desktopSettings = settingsTool;
        services.pasteboard = pasteboard;
        // The target takes the text at the keystroke, as a field does.
        keystroke->onSend = [this] {
            ++pastes;
            pasteboard->readByTarget();
        };
        services.pasteKeystroke = keystroke;
        services.engine = engine;
        services.makeOverlay = [this](AppModel&) {
            ++overlaysMade;
            return std::make_unique<QObject>();
        };
        services.arguments = arguments;
        services.environment = environment;
        services.isTranslocated = isTranslocated;
        services.moveAndRelaunch = moveAndRelaunch;
        services.dictionary = dictionary;
        model = std::make_unique<AppModel>(std::move(services));
        // Set by default, so a test of the time before a window action exists has to clear it
        // again.
        model->setOpenWindowAction([this](const QString& id) { windows << id; });
        return *model;
    }

    // The entry's part once launching has finished.
    void launch(bool byLoginItem = false) {
        // Both flags come before showLaunchWindow: it opens nothing until launching has finished,
        // and a start by the login item can keep the window away.
        model->launchedAsLoginItem = byLoginItem;
        model->didFinishLaunching = true;
        model->start();
        model->showLaunchWindow();
    }

    void pressTrigger() { keyboard->flagsChanged(keycode::rightControl, rightControlDown, keyTime += 0.01); }
    void releaseTrigger() { keyboard->flagsChanged(keycode::rightControl, 0, keyTime += 0.1); }
    // A whole press and release, then a pause before the next one. From 100 the press is at
    // 100.01, the release at 100.11, and the next press at 101.12. With the toggle way of
    // pressing, one tap begins a dictation and the next ends it.
    void tap() {
        pressTrigger();
        releaseTrigger();
        keyTime += 1;
    }
    void escape() { keyboard->keyDown(keycode::escape, 0, keyTime += 0.01); }

    // Turns the event loop for up to five real seconds. The virtual clock stands still meanwhile,
    // so a phase that depends on a delay needs an advance first.
    bool phaseBecomes(Phase phase) {
        return QTest::qWaitFor([&] { return model->controller().phase() == phase; }, 5000);
    }
    // One dictation by the trigger key: the recognizer hears `heard`.
    void dictate(const QString& heard) {
        recognizer().results = {{heard, true}};
        // Compared with the count afterwards, so a test may dictate more than once.
        const int before = pastes;
        tap();
        // A failed ASSERT returns from this helper alone; the calling test carries on with its
        // next statement.
        ASSERT_TRUE(phaseBecomes(Phase::listening));
        // Sound has to arrive before the second tap. 1024 samples at 48000 a second are about 21
        // ms, enough for the fake recognizer to give its listed results.
        ASSERT_TRUE(audio->current && audio->current->deliver(AudioBuffer::make({48000, 1}, 1024)));
        tap();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pastes > before; }, 5000));
        clock.advance(500ms);  // the clipboard comes back
        ASSERT_TRUE(phaseBecomes(Phase::idle));
    }
    // Runs the events already queued for this thread and returns without waiting for more, unlike
    // qWaitFor. It suits checks that nothing happened.
    void settle() { QCoreApplication::processEvents(); }
};

// The fakes are set before make and launch is not called, so every value seen here was read by the
// constructor. No monitor, overlay or clock wait may exist yet.
TEST_F(AppModelTest, ConstructionReadsTheDesktopAndWiresNothingThatRuns) {
    accessibility->trusted = false;
    audio->status = MicAuthorization::restricted;
    loginItem->enabled = true;
    // A stored 2 reads as FnUsage::emoji, the value that later makes the fn key conflict.
    fnKey->stored = QVariant(2);
    isTranslocated = true;
    AppModel& m = make();
    EXPECT_FALSE(m.accessibilityTrusted());
    EXPECT_EQ(m.micStatus(), MicAuthorization::restricted);
    EXPECT_TRUE(m.launchAtLogin());
    EXPECT_EQ(m.fnUsage(), FnUsage::emoji);
    EXPECT_TRUE(m.isTranslocated());
    EXPECT_EQ(m.modelState(), ModelState::checking());
    EXPECT_EQ(m.homeSection(), HomeSection::home);
    EXPECT_FALSE(m.moveError());
    EXPECT_FALSE(m.monitor());
    EXPECT_FALSE(m.overlay());
    EXPECT_EQ(clock.pendingWaits(), 0u);
    // A new user's first tap is the right Ctrl key.
    EXPECT_EQ(m.settings().key(), TriggerKey::rightControl);
}

TEST_F(AppModelTest, UnderTheTestHarnessStartDoesNothing) {
    // The presence of the variable is what counts: another test sets a different value and expects
    // the same silence.
    environment.insert(QStringLiteral("XCTestConfigurationFilePath"), QStringLiteral("/tmp/x"));
    make();
    // Opened after make, so the empty log at the end speaks of the launch alone.
    log::Capture capture;
    launch();
    settle();
    EXPECT_FALSE(model->monitor());
    EXPECT_FALSE(model->overlay());
    EXPECT_EQ(overlaysMade, 0);
    EXPECT_EQ(clock.pendingWaits(), 0u);
    EXPECT_EQ(keyboard->installs, 0);
    EXPECT_EQ(model->modelState(), ModelState::checking());
    EXPECT_TRUE(windows.isEmpty());
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(AppModelTest, StartRunsMonitorOverlayModelCheckAndTwoLoops) {
    make();
    log::Capture capture;
    launch();
    EXPECT_TRUE(model->monitor() && model->monitor()->isWatching());
    EXPECT_EQ(overlaysMade, 1);
    // One wait belongs to the loop that rereads the desktop's status, the other to the loop that
    // watches for silence.
    EXPECT_EQ(clock.pendingWaits(), 2u);
    EXPECT_TRUE(capture.contains(
        QStringLiteral("起動 キー=rightControl 押し方=toggle アクセシビリティ=true 一時的な場所=false")));
    // The model check is a task of its own, after start.
    EXPECT_EQ(model->modelState(), ModelState::checking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->modelState() == ModelState::installed(); }, 5000));
    EXPECT_TRUE(model->setupComplete());
    // Then the model is loaded in the background, so the first dictation is as quick as the others.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recognizer().preloads == 1; }, 5000));
    // Loading the model ahead must not begin a recognition, which would count as a start.
    EXPECT_EQ(recognizer().starts, 0);
}

TEST_F(AppModelTest, LaunchWindowWaitsForBothMomentsAndOpensOnce) {
    make();
    // make has already set an action; it is taken away to play a launch that finishes before the
    // interface is ready.
    model->setOpenWindowAction({});
    model->start();
    model->showLaunchWindow();  // launching has not finished
    model->didFinishLaunching = true;
    model->showLaunchWindow();  // no window action yet
    EXPECT_FALSE(model->launchWindowShown());
    model->setOpenWindowAction([this](const QString& id) { windows << id; });
    model->showLaunchWindow();
    // The second call must add nothing: windows holds one guide, not two.
    model->showLaunchWindow();
    EXPECT_EQ(windows, QStringList{QStringLiteral("guide")});
    EXPECT_TRUE(model->launchWindowShown());
}

TEST_F(AppModelTest, TheLaunchWindowFollowsArgumentsSetupAndTheLoginItem) {
    // The table fills these members by position, so a new one goes at the end or every row
    // changes. The defaults describe a finished setup, started by hand outside the harness.
    struct Case {
        const char* name;
        QStringList arguments;
        bool harness = false;
        bool guideSeen = true;
        bool trusted = true;
        TriggerKey key = TriggerKey::rightControl;
        int fnUsage = 0;
        bool byLoginItem = false;
        QStringList windows;
        HomeSection section = HomeSection::home;
    };
    // The rows expect this order of decision: -openHome, then -openGuide, then nothing under the
    // harness, then the guide while setup is unfinished, then nothing for a login item, and
    // otherwise home. An fn key that inserts emoji counts as unfinished setup, so a stored 2 gives
    // the guide and 0 gives home.
    const std::vector<Case> cases = {
        {"first start", {}, false, false, true, TriggerKey::rightControl, 0, false, {"guide"}},
        {"manual start after setup", {}, false, true, true, TriggerKey::rightControl, 0, false, {"home"}},
        {"login item after setup stays silent", {}, false, true, true, TriggerKey::rightControl, 0, true, {}},
        {"login item before setup", {}, false, true, false, TriggerKey::rightControl, 0, true, {"guide"}},
        {"setup unfinished", {}, false, true, false, TriggerKey::rightControl, 0, false, {"guide"}},
        {"fn key inserts emoji", {}, false, true, true, TriggerKey::fn, 2, false, {"guide"}},
        {"fn key does nothing", {}, false, true, true, TriggerKey::fn, 0, false, {"home"}},
        {"harness", {}, true, true, true, TriggerKey::rightControl, 0, false, {}},
        {"harness with -openHome and a section", {"-openHome", "-homeSection", "history"}, true, false, false,
         TriggerKey::rightControl, 0, false, {"home"}, HomeSection::history},
        {"harness with -openGuide", {"-openGuide"}, true, true, true, TriggerKey::rightControl, 0, false, {"guide"}},
        {"-openHome with no such section", {"-openHome", "-homeSection", "nowhere"}, false, false, false,
         TriggerKey::rightControl, 0, true, {"home"}},
        {"-openHome wins over -openGuide", {"-openGuide", "-openHome"}, false, false, false, TriggerKey::rightControl,
         0, false, {"home"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arguments = QStringList{QStringLiteral("sorane")} + c.arguments;
        environment.clear();
        if (c.harness) environment.insert(QStringLiteral("XCTestConfigurationFilePath"), QStringLiteral("x"));
        // Fresh preferences keep one row's choices out of the next. No model is alive here,
        // because the row before ended with a reset.
        defaults = MemoryPreferences();
        defaults.setBool(QStringLiteral("guideSeen"), c.guideSeen);
        defaults.setString(QStringLiteral("key"), rawValue(c.key));
        defaults.setBool(QStringLiteral("keyMovedToFn"), true);
        accessibility->trusted = c.trusted;
        fnKey->stored = QVariant(c.fnUsage);
        windows.clear();
        make();
        launch(c.byLoginItem);
        // launch has made this call once already; the repeat checks in every row that a window is
        // not opened twice.
        model->showLaunchWindow();
        EXPECT_EQ(windows, c.windows);
        EXPECT_EQ(model->homeSection(), c.section);
        model.reset();
    }
}

// Running from a temporary place with everything else granted and the model installed: setup is
// still unfinished, the tray offers to finish it, and the launch opens the guide.
TEST_F(AppModelTest, ATemporaryPlaceKeepsSetupUnfinished) {
    isTranslocated = true;
    // Set so that the guide at the end comes from the temporary place and not from a first start.
    defaults.setBool(QStringLiteral("guideSeen"), true);
    make();
    // Runs the check to its end without start, which leaves the temporary place as the one thing
    // still missing.
    QCoro::waitFor(model->checkModel(InputLanguage::ja));
    ASSERT_EQ(model->modelState(), ModelState::installed());
    EXPECT_FALSE(model->permissionsReady());
    EXPECT_FALSE(model->setupComplete());
    QStringList buttons;
    // Rows that are disabled are passed over: the offer must be one the user can click.
    for (const TrayMenuRow& row : trayMenuRows(trayMenuState(*model)))
        if (row.kind == TrayMenuRow::Kind::button && row.enabled) buttons << row.text;
    EXPECT_TRUE(buttons.contains(QStringLiteral("初期設定を済ませる…"))) << buttons.join(u'|').toStdString();
    launch();
    EXPECT_EQ(windows, QStringList{QStringLiteral("guide")});
}

// With a store of its own, the dictionary moves there from the preferences, and no change of it
// is written into the preferences again.
TEST_F(AppModelTest, TheDictionaryMovesToItsOwnStore) {
    MemoryPreferences own;
    dictionary = &own;
    VocabularySettings record = defaultRecord();
    record.upsertEntry(QStringLiteral("そらね"), QStringLiteral("Sorane"), false, 1);
    // Put where the dictionary lives without a store of its own, so building the model has
    // something to move.
    defaults.setData(QStringLiteral("vocabulary"), *encodeVocabulary(record));
    make();
    EXPECT_EQ(model->vocabulary().settings(), record);
    EXPECT_FALSE(defaults.value(QStringLiteral("vocabulary")));
    // Forgets the writes made up to here, including the one that planted the record, so the count
    // below covers the two later changes alone.
    defaults.clearWrites();
    model->vocabulary().upsertEntry(QStringLiteral("とうきょう"), QStringLiteral("東京"), false, 2);
    model->settings().setSounds(false);
    // The change may be written on another thread, so its store is read after that has ended. The
    // cast to a reference throws if the model uses another kind of store.
    dynamic_cast<DefaultsVocabularyStore&>(model->vocabulary().store()).waitForBackgroundSaves();
    EXPECT_EQ(decodeVocabulary(*own.dataValue(QStringLiteral("vocabulary"))), model->vocabulary().settings());
    // Two changes were made and one write arrived: the sounds switch. The dictionary's change went
    // to its own store.
    ASSERT_EQ(defaults.writes().size(), 1u);
    EXPECT_EQ(defaults.writes()[0].first, QStringLiteral("sounds"));
    model.reset();  // before its dictionary store
}

// The signal follows the inputs, not the results: it is sent for an input that changed even when
// the derived answers stay the same. The counts run 1 for the model, 2 for the fn setting, 3 for
// the key, then 5 and 7 after refreshes that each find two changes.
TEST_F(AppModelTest, DerivedConditionsFollowEveryInput) {
    make();
    QSignalSpy derived(model.get(), &AppModel::derivedChanged);
    EXPECT_TRUE(model->permissionsReady());
    EXPECT_FALSE(model->setupComplete());

    QCoro::waitFor(model->checkModel(InputLanguage::ja));
    EXPECT_TRUE(model->setupComplete());
    EXPECT_EQ(derived.count(), 1);

    fnKey->stored = QVariant(2);
    model->refresh();
    // Sent although fnKeyConflict stays false, since the trigger is still the right Ctrl key.
    EXPECT_EQ(derived.count(), 2);
    EXPECT_FALSE(model->fnKeyConflict());  // the key is not fn
    model->settings().setKey(TriggerKey::fn);
    EXPECT_EQ(derived.count(), 3);
    EXPECT_TRUE(model->fnKeyConflict());
    EXPECT_FALSE(model->permissionsReady());
    model->settings().setKey(TriggerKey::fn);  // no change, no notice
    EXPECT_EQ(derived.count(), 3);
    fnKey->stored = QVariant(0);
    audio->status = MicAuthorization::denied;
    model->refresh();
    // The fn setting and the microphone changed together, and each gives a notice of its own: 3
    // becomes 5.
    EXPECT_EQ(derived.count(), 5);
    EXPECT_FALSE(model->permissionsReady());
    audio->status = MicAuthorization::authorized;
    accessibility->trusted = false;
    model->refresh();
    EXPECT_EQ(derived.count(), 7);
    EXPECT_FALSE(model->permissionsReady());
    model->refresh();  // nothing changed
    EXPECT_EQ(derived.count(), 7);
}

// The constructor has read the same values, so the first refresh finds nothing new. After that one
// input changes, and its signal alone may be sent.
TEST_F(AppModelTest, RefreshWritesOnlyWhatChanged) {
    make();
    QSignalSpy trusted(model.get(), &AppModel::accessibilityTrustedChanged);
    QSignalSpy mic(model.get(), &AppModel::micStatusChanged);
    QSignalSpy login(model.get(), &AppModel::launchAtLoginChanged);
    QSignalSpy fn(model.get(), &AppModel::fnUsageChanged);
    model->refresh();
    EXPECT_EQ(trusted.count() + mic.count() + login.count() + fn.count(), 0);
    loginItem->enabled = true;
    model->refresh();
    EXPECT_EQ(login.count(), 1);
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_EQ(trusted.count() + mic.count() + fn.count(), 0);
}

TEST_F(AppModelTest, TrustGrantedRestartsTheMonitorOnTheStatusLoopAndLogsOncePerGrant) {
    accessibility->trusted = false;
    make();
    launch();
    log::Capture capture;
    const QString line = QStringLiteral("アクセシビリティが許可された。キーの見張りを始め直した");
    const auto lines = [&] { return capture.messages().count(line); };
    // start installs the key source once even without the permission; the grant later installs it
    // anew.
    ASSERT_EQ(keyboard->installs, 1);

    accessibility->trusted = true;
    // The status loop looks every two seconds: at 1.9 s the grant is still unseen, and the next
    // 100 ms complete the round.
    clock.advance(1900ms);
    EXPECT_FALSE(model->accessibilityTrusted());
    clock.advance(100ms);
    EXPECT_TRUE(model->accessibilityTrusted());
    EXPECT_EQ(keyboard->installs, 2);
    EXPECT_EQ(lines(), 1);
    // Five more rounds with the permission in place restart nothing. The restart hangs on the
    // change from refused to granted, not on the granted state.
    clock.advance(10s);
    EXPECT_EQ(keyboard->installs, 2);
    EXPECT_EQ(lines(), 1);

    // The loop must see the refusal in a round of its own, or the second grant would not look like
    // a change.
    accessibility->trusted = false;
    clock.advance(2s);
    EXPECT_FALSE(model->accessibilityTrusted());
    accessibility->trusted = true;
    clock.advance(2s);
    EXPECT_EQ(keyboard->installs, 3);
    EXPECT_EQ(lines(), 2);
}

TEST_F(AppModelTest, TheLoopsHoldTheModelWeakly) {
    make();
    launch();
    EXPECT_EQ(clock.pendingWaits(), 2u);
    model.reset();
    // The waits outlive the model. Advancing wakes both loops, which find it gone and end without
    // waiting again; a strong hold would keep the model alive through its own loops.
    clock.advance(1min);  // nothing left to run, nothing touched
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

TEST_F(AppModelTest, ADictationByTheTriggerKeyIsRecordedCuedAndWatched) {
    make();
    launch();
    // The keystroke handler reads the pasteboard but does not type into the field, so the field is
    // given beforehand the text it would show after the paste.
    accessibility->focused->text = QStringLiteral("今日は会議で佐藤さんと話した");
    accessibility->focused->caret = accessibility->focused->text->size();
    dictate(QStringLiteral("今日は会議で佐藤さんと話した"));
    EXPECT_EQ(model->controller().lastEnding(), Ending::inserted(InsertResult::pasted));
    EXPECT_EQ(cues->played, (std::vector<Cue>{Cue::start, Cue::stop}));
    const std::vector<DictationEntry> entries = history::loadEntries();
    ASSERT_EQ(entries.size(), 1u);
    // The link names the entry just recorded, which is how a later correction finds its place in
    // the history.
    EXPECT_EQ(model->historyLink().id, entries[0].id);
    EXPECT_EQ(model->historyLink().text, QStringLiteral("今日は会議で佐藤さんと話した"));
    ASSERT_TRUE(model->watcher().pending());

    // The user corrects the name; the watcher's check a minute later learns it.
    accessibility->focused->text = QStringLiteral("今日は会議で斉藤さんと話した");
    log::Capture capture;
    // The virtual minute makes the watcher compare the field with the inserted text. The names
    // differ and the following さん does not, so the candidate pair is 佐藤 to 斉藤 and not the whole
    // sentence.
    clock.advance(60s);
    EXPECT_EQ(history::loadEntries()[0].editedText, QStringLiteral("今日は会議で斉藤さんと話した"));
    ASSERT_TRUE(model->vocabulary().settings().candidates);
    ASSERT_EQ(model->vocabulary().settings().candidates->size(), 1u);
    EXPECT_EQ(model->vocabulary().settings().candidates->front().from, QStringLiteral("佐藤"));
    EXPECT_EQ(model->vocabulary().settings().candidates->front().to, QStringLiteral("斉藤"));
    EXPECT_TRUE(capture.contains(QStringLiteral("修正から候補にした組 1")));
}

TEST_F(AppModelTest, SoundsOffPlaysNoCue) {
    // Stored before make, so the switch comes from the preferences. The dictation still runs to
    // its end and merely plays nothing.
    defaults.setBool(QStringLiteral("sounds"), false);
    make();
    launch();
    dictate(QStringLiteral("hello"));
    EXPECT_TRUE(cues->played.empty());
}

TEST_F(AppModelTest, AStaleCorrectionLeavesTheHistoryButAddsCandidates) {
    make();
    model->record(QStringLiteral("今日は会議で佐藤さんと話した"));
    // The history link now points at this second entry. The correction below belongs to the first
    // text, so neither entry is marked as edited, while the vocabulary still learns the pair.
    model->record(QStringLiteral("明日は晴れ"));
    model->learn(QStringLiteral("今日は会議で佐藤さんと話した"), QStringLiteral("今日は会議で斉藤さんと話した"));
    for (const DictationEntry& entry : history::loadEntries()) EXPECT_FALSE(entry.editedText) << entry.text.toStdString();
    ASSERT_TRUE(model->vocabulary().settings().candidates);
    EXPECT_EQ(model->vocabulary().settings().candidates->size(), 1u);
}

TEST_F(AppModelTest, WithoutHistoryNothingIsRecordedButCandidatesAreLearned) {
    // The switch lives in the shared preferences, not in defaults. With it off there is no entry
    // to link, but learning does not depend on one.
    shared.setBool(QString::fromLatin1(history::keepHistoryKey), false);
    make();
    model->record(QStringLiteral("今日は会議で佐藤さんと話した"));
    EXPECT_FALSE(model->historyLink().id);
    EXPECT_TRUE(history::loadEntries().empty());
    model->learn(QStringLiteral("今日は会議で佐藤さんと話した"), QStringLiteral("今日は会議で斉藤さんと話した"));
    EXPECT_TRUE(history::loadEntries().empty());
    EXPECT_TRUE(model->vocabulary().settings().candidates);
}

TEST_F(AppModelTest, CleaningReadsTheLanguageAtEachDictation) {
    make();
    // This replacement applies in both languages, which separates the dictionary's work from the
    // removal of fillers.
    model->vocabulary().upsertEntry(QStringLiteral("teh"), QStringLiteral("the"), false, 0);
    ASSERT_TRUE(model->vocabulary().settings().removeFillers);
    launch();
    // Changed on a running model, so a language remembered from construction would fail here. えーと
    // is a filler in Japanese: it stays in the English result and goes from the Japanese one.
    model->settings().setLanguage(InputLanguage::en);
    dictate(QStringLiteral("えーと teh cat"));
    EXPECT_EQ(model->settings().lastText(), QStringLiteral("えーと the cat"));
    model->settings().setLanguage(InputLanguage::ja);
    dictate(QStringLiteral("えーと teh cat"));
    EXPECT_EQ(model->settings().lastText(), QStringLiteral("the cat"));
}

TEST_F(AppModelTest, KeyTestOnlyFollowsTheKeyButStartsNothingWhileEscStillCancels) {
    make();
    launch();
    model->setKeyTestOnly(true);
    QSignalSpy down(model.get(), &AppModel::keyIsDownChanged);
    pressTrigger();
    EXPECT_TRUE(model->keyIsDown());
    EXPECT_TRUE(model->keyDetected());
    releaseTrigger();
    EXPECT_FALSE(model->keyIsDown());
    // One notice for the press and one for the release.
    EXPECT_EQ(down.count(), 2);
    settle();
    EXPECT_EQ(model->controller().phase(), Phase::idle);
    // No audio engine was made, so the press did not even open the microphone.
    EXPECT_EQ(audio->enginesMade, 0);

    model->setKeyTestOnly(false);
    tap();
    ASSERT_TRUE(phaseBecomes(Phase::listening));
    // Turned on in the middle of a dictation: the key is then ignored as a trigger, but Esc must
    // still be able to end what is running.
    model->setKeyTestOnly(true);
    escape();
    ASSERT_TRUE(phaseBecomes(Phase::idle));
    EXPECT_EQ(model->controller().lastEnding(), Ending::canceled());
    EXPECT_TRUE(model->keyDetected());  // never reset
}

TEST_F(AppModelTest, EscWhileIdleOrFinishingDoesNothing) {
    make();
    launch();
    escape();
    settle();
    EXPECT_TRUE(cues->played.empty());
    // Esc without a dictation leaves no ending at all, not a canceled one.
    EXPECT_FALSE(model->controller().lastEnding());

    recognizer().results = {{QStringLiteral("hello"), true}};
    tap();
    ASSERT_TRUE(phaseBecomes(Phase::listening));
    audio->current->deliver(AudioBuffer::make({48000, 1}, 1024));
    tap();
    // Finishing lasts until the clipboard is back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pastes == 1; }, 5000));
    EXPECT_EQ(model->controller().phase(), Phase::finishing);
    // The text is already pasted, so Esc comes too late to cancel; the ending below stays an
    // insertion.
    escape();
    settle();
    EXPECT_EQ(model->controller().phase(), Phase::finishing);
    clock.advance(500ms);
    ASSERT_TRUE(phaseBecomes(Phase::idle));
    EXPECT_EQ(model->controller().lastEnding(), Ending::inserted(InsertResult::pasted));
}

TEST_F(AppModelTest, ACaptureThatEndsByItselfEndsTheDictationAtOnce) {
    make();
    launch();
    log::Capture capture;
    recognizer().results = {{QStringLiteral("hello"), true}};
    tap();
    ASSERT_TRUE(phaseBecomes(Phase::listening));
    audio->current->deliver(AudioBuffer::make({48000, 1}, 1024));
    // Takes the place of the second tap. What was heard is still inserted, the user sees a general
    // message, and the log keeps the particular reason.
    audio->current->end(QStringLiteral("サウンドサーバーとの接続が切れた"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pastes == 1; }, 5000));
    clock.advance(500ms);
    ASSERT_TRUE(phaseBecomes(Phase::idle));
    EXPECT_EQ(model->settings().lastText(), QStringLiteral("hello"));
    EXPECT_EQ(model->controller().lastError(), QStringLiteral("マイクからの音が途切れました"));
    EXPECT_TRUE(capture.contains(QStringLiteral("マイクが止まった: サウンドサーバーとの接続が切れた")));
}

TEST_F(AppModelTest, TheSilenceLoopStopsAfterThreeSilentMinutes) {
    make();
    launch();
    recognizer().results = {{QStringLiteral("hello"), true}};
    tap();
    ASSERT_TRUE(phaseBecomes(Phase::listening));
    // Collected through the signal because finishing may already have passed by the time advance
    // returns; reading the phase afterwards could miss it.
    std::vector<Phase> phases;
    QObject::connect(&model->controller(), &VoiceInputController::phaseChanged,
                     [&] { phases.push_back(model->controller().phase()); });
    // No buffer is delivered, so the silence counts from the start: 175 s is still listening, and
    // 5 s more make the three minutes.
    clock.advance(175s);
    settle();
    EXPECT_EQ(model->controller().phase(), Phase::listening);
    clock.advance(5s);
    // The stop begins at once. Nothing was heard, so the transcription may be over before the
    // stop waits for it, and then the dictation ends before the clock returns as well.
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), Phase::finishing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pastes == 1 || model->controller().phase() == Phase::idle; }, 5000));
    clock.advance(500ms);
    ASSERT_TRUE(phaseBecomes(Phase::idle));
}

// Both checks run at once and write to the same state. The first goes to installing and waits; the
// second writes checking and installing over it. When the clock moves, the first ends as failed
// and then the second as installed, so the last check to end decides the state.
TEST_F(AppModelTest, OverlappingModelChecksWriteTheirOwnStatesInOrder) {
    auto gated = std::make_shared<GatedEngine>(clock);
    // The installs take these in the order they wake: the first check gets the failure, the second
    // the success.
    gated->outcomes = {QStringLiteral("ダウンロードできませんでした"), std::nullopt};
    engine = gated;
    make();
    QStringList states;
    QObject::connect(model.get(), &AppModel::modelStateChanged, [&] { states << model->modelStateDisplayText(); });
    QCoro::Task<> first = model->checkModel(InputLanguage::en);
    QCoro::Task<> second = model->checkModel(InputLanguage::en);
    EXPECT_EQ(model->modelState(), ModelState::installing());
    clock.advance(10s);
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
    // The first check's own checking state is missing from the list because it equals the initial
    // state and sends no signal.
    EXPECT_EQ(states, (QStringList{modelStateText(ModelState::installing()), modelStateText(ModelState::checking()),
                                   modelStateText(ModelState::installing()),
                                   modelStateText(ModelState::failed(QStringLiteral("ダウンロードできませんでした"))),
                                   modelStateText(ModelState::installed())}));
    EXPECT_EQ(model->modelState(), ModelState::installed());

    // A language the engine has no model for fails with the service's text.
    QCoro::waitFor(model->checkModel(InputLanguage::ko));
    EXPECT_EQ(model->modelState(),
              ModelState::failed(QStringLiteral("このパソコンでは韓国語の文字起こしが使えません")));
}

TEST_F(AppModelTest, SpeechFailureReportsHopToTheMainThread) {
    make();
    log::Capture capture;
    std::thread worker([&] { model->reportSpeechFailure(QStringLiteral("文字起こし: 壊れた")); });
    // The worker has finished, yet the error is still empty: the report is only queued, and it is
    // applied when the main thread turns its event loop.
    worker.join();
    EXPECT_TRUE(model->controller().lastError().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->controller().lastError().isEmpty(); }, 5000));
    EXPECT_EQ(model->controller().lastError(), QStringLiteral("文字起こし: 壊れた"));
    EXPECT_EQ(capture.lines().back().level, log::Level::Error);
    EXPECT_EQ(capture.lines().back().message, QStringLiteral("文字起こしの失敗: 文字起こし: 壊れた"));
}

// The switch shows what the login item reports after the attempt, not what was asked for. A
// refused change therefore leaves it off and puts the reason in the controller's last error.
TEST_F(AppModelTest, TheLoginItemSwitchShowsTheRealStateAndItsFailure) {
    make();
    loginItem->failure = QStringLiteral("書けません");
    model->setLaunchAtLogin(true);
    EXPECT_FALSE(model->launchAtLogin());
    EXPECT_EQ(model->controller().lastError(), QStringLiteral("ログイン時の起動を変えられません: 書けません"));
    loginItem->failure.reset();
    QSignalSpy changed(model.get(), &AppModel::launchAtLoginChanged);
    model->setLaunchAtLogin(true);
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_EQ(changed.count(), 1);
    model->setLaunchAtLogin(false);
    EXPECT_FALSE(model->launchAtLogin());
    loginItem->launched = true;
    EXPECT_TRUE(model->loginItemLaunchedThisProcess());
}

// The first request shows the system's prompt and stores that it did. Later requests find the
// stored flag and open the settings page instead.
TEST_F(AppModelTest, RequestAccessibilityPromptsOnceThenOpensTheSettingsPage) {
    accessibility->trusted = false;
    make();
    model->requestAccessibility();
    EXPECT_EQ(accessibility->prompts, 1);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("accessibilityPrompted")), true);
    EXPECT_TRUE(settingsTool->opened.isEmpty());
    model->requestAccessibility();
    EXPECT_EQ(accessibility->prompts, 1);
    EXPECT_EQ(settingsTool->opened, QStringList{AppModel::accessibilityPaneAddress});

    // Trusted, or running from a temporary place: nothing.
    for (bool translocated : {false, true}) {
        // Each round leaves one reason to do nothing: first the permission is there in a normal
        // place, then it is missing but the place is temporary.
        accessibility->trusted = !translocated;
        isTranslocated = translocated;
        // Clears the prompted flag, so a request that went through would prompt again and raise
        // the count above 1.
        defaults = MemoryPreferences();
        settingsTool->opened.clear();
        make();
        model->requestAccessibility();
        EXPECT_EQ(accessibility->prompts, 1);
        EXPECT_TRUE(settingsTool->opened.isEmpty());
    }
}

TEST_F(AppModelTest, OpenSettingsPaneOpensOnlyWhatParses) {
    make();
    model->openSettingsPane(AppModel::microphonePaneAddress);
    // Does not parse as an address, so it is dropped, and the pages before and after it still open
    // in order.
    model->openSettingsPane(QStringLiteral("not a url %%"));
    model->openSettingsPane(AppModel::keyboardPaneAddress);
    EXPECT_EQ(settingsTool->opened, (QStringList{AppModel::microphonePaneAddress, AppModel::keyboardPaneAddress}));
}

TEST_F(AppModelTest, RequestMicrophoneRefreshesOnTheMainThread) {
    audio->status = MicAuthorization::restricted;
    make();
    audio->status = MicAuthorization::authorized;
    model->requestMicrophone();
    // The answer has come but the refresh is only queued, so the old status stays until the event
    // loop turns.
    EXPECT_EQ(model->micStatus(), MicAuthorization::restricted);
    settle();
    EXPECT_EQ(model->micStatus(), MicAuthorization::authorized);
}

TEST_F(AppModelTest, EraseAllDataKeepsTheChoicesAndDropsTheRest) {
    make();
    model->settings().setKey(TriggerKey::rightShift);
    model->settings().setLanguage(InputLanguage::en);
    model->settings().setGuideSeen(true);
    model->settings().setLastText(QStringLiteral("前の文"));
    model->vocabulary().upsertEntry(QStringLiteral("a"), QStringLiteral("b"), false, 0);
    // Set away from its default, so finding it true again shows that the whole dictionary record
    // was reset, not just its entries.
    model->vocabulary().setRemoveFillers(false);
    model->record(QStringLiteral("前の文"));
    ASSERT_TRUE(QFile::exists(*history::fileURL()));
    log::Capture capture;
    model->eraseAllData();
    EXPECT_EQ(model->vocabulary().settings(), defaultRecord());
    EXPECT_TRUE(model->vocabulary().settings().removeFillers);
    EXPECT_FALSE(model->settings().lastText());
    // The key itself must be gone; an empty text stored under it would not do.
    EXPECT_FALSE(defaults.value(QStringLiteral("lastDictation")));
    EXPECT_FALSE(QFile::exists(*history::fileURL()));
    EXPECT_EQ(model->settings().key(), TriggerKey::rightShift);
    EXPECT_EQ(model->settings().language(), InputLanguage::en);
    EXPECT_TRUE(model->settings().guideSeen());
    EXPECT_TRUE(capture.contains(QStringLiteral("このパソコンのデータを削除した")));
}

TEST_F(AppModelTest, OpenHomeChangesTheSectionOnlyWhenItDiffers) {
    make();
    QSignalSpy section(model.get(), &AppModel::homeSectionChanged);
    model->openHome(HomeSection::history);
    model->openHome(HomeSection::history);
    // No section asked for means the present one stays. The window action still runs on all three
    // calls, while the section's signal is sent once.
    model->openHome(std::nullopt);
    EXPECT_EQ(section.count(), 1);
    EXPECT_EQ(model->homeSection(), HomeSection::history);
    EXPECT_EQ(windows, (QStringList{"home", "home", "home"}));
    model->openGuide();
    EXPECT_EQ(windows.last(), QStringLiteral("guide"));
    // An unknown name is ignored and does not fall back to home.
    model->setHomeSectionRaw(QStringLiteral("nowhere"));
    EXPECT_EQ(model->homeSection(), HomeSection::history);
    for (HomeSection s : {HomeSection::home, HomeSection::dictionary, HomeSection::history, HomeSection::settings})
        EXPECT_EQ(homeSectionFromRaw(rawValue(s)), s);
}

TEST_F(AppModelTest, AFailedMoveIsShownAndLogged) {
    // An empty string means the move worked, and other text is the reason it failed.
    moveAndRelaunch = [] { return QStringLiteral("フォルダに書き込めません"); };
    make();
    log::Capture capture;
    model->moveToApplications();
    EXPECT_EQ(model->moveError(), QStringLiteral("フォルダに書き込めません"));
    EXPECT_TRUE(capture.contains(QStringLiteral("アプリケーションフォルダへ移せなかった: フォルダに書き込めません")));
    // A move that worked leaves no error (the relaunch takes over).
    moveAndRelaunch = [] { return QString(); };
    // The function is copied into the services, so the new one needs a new model.
    make();
    model->moveToApplications();
    EXPECT_FALSE(model->moveError());
}

TEST_F(AppModelTest, TheSessionNoticeIsLoggedOnce) {
    // Opened before the model exists, because the notice is logged while it is constructed.
    log::Capture capture;
    AppServices services;
    services.defaults = &defaults;
    services.accessibility = accessibility;
    services.audioDevices = audio;
    services.pasteboard = pasteboard;
    services.engine = engine;
    services.sessionNotice = QStringLiteral("お知らせ");
    // Built directly instead of by make, which would fill in the services this test leaves out.
    AppModel minimal(std::move(services));
    EXPECT_EQ(capture.messages().count(QStringLiteral("お知らせ")), 1);
    EXPECT_EQ(minimal.sessionNotice(), QStringLiteral("お知らせ"));
    // The missing services stand in as nothing: no login item, no cues, the system clock.
    EXPECT_FALSE(minimal.launchAtLogin());
    EXPECT_FALSE(minimal.loginItemLaunchedThisProcess());
    EXPECT_EQ(minimal.fnUsage(), FnUsage::doNothing);
}

}  // namespace
}  // namespace sorane
