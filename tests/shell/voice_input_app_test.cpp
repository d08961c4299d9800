/*
 * Runs the application's windows, tray and controller over the fakes of ModelFixture and checks
 * what a user would see. A test prepares the fixture, calls launch, then acts through tray rows,
 * reopen or the model and looks at visible windows, menu actions and the controller's phase.
 * Arguments and environment are copied when the model is made, so they must be set before that.
 * Windows and controller commands work through the event loop, which is why many checks wait for a
 * state instead of reading it at once. Most tests run under the harness marker, so that launching
 * opens no window and what they see comes from their own calls.
 */
#include "app/app_model.h"
#include "shell/model_fixture.h"
#include "ui/voice_input_app.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace sorane;
using Phase = VoiceInputController::Phase;

namespace {

class VoiceInputAppTest : public ::testing::Test {
protected:
    // Starts the application and returns once launching is over. The fixture's arguments are
    // replaced, with the program name put first: launch({"-openGuide"}) runs as "sorane
    // -openGuide". Other settings of the fixture stay as the test left them.
    AppModel& launch(const QStringList& arguments = {}) {
        fixture_->arguments = QStringList{QStringLiteral("sorane")} + arguments;
        AppModel& model = fixture_->make();
        app_ = std::make_unique<VoiceInputApp>(model);
        // Set up between construction and launch: the windows object must exist, and windows
        // opened while launching have to be counted.
        opened_ = std::make_unique<QSignalSpy>(&app_->windows(), &AppWindows::opened);
        app_->launch();
        // Both halves of the start: the tray's start-up task and the end of launching.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model.didFinishLaunching && model.hasOpenWindowAction(); }, 5000));
        // Runs events still queued when both flags turned true, before the test looks at any
        // window.
        QCoreApplication::processEvents();
        return model;
    }

    // Knows just these three ids. A window that was never built and one that was closed both count
    // as not visible.
    std::set<QString> visibleWindows() const {
        std::set<QString> out;
        for (const char* id : {"home", "guide", "settings"}) {
            QQuickWindow* window = app_->windows().window(QString::fromLatin1(id));
            if (window && window->isVisible()) out.insert(QString::fromLatin1(id));
        }
        return out;
    }

    // Focus arrives through the window system some time after the request, so this waits for it.
    // The window is looked up on each try, since it may not exist on the first.
    bool activeIs(const char* id) {
        return QTest::qWaitFor(
            [&] {
                QWindow* window = app_->windows().window(QString::fromLatin1(id));
                return window && QGuiApplication::focusWindow() == window;
            },
            5000);
    }

    // The order of these members matters: they are destroyed from last to first, so the app goes
    // before the fixture that owns its model.
    std::unique_ptr<sorane::testing::ModelFixture> fixture_ = std::make_unique<sorane::testing::ModelFixture>();
    std::unique_ptr<VoiceInputApp> app_;
    std::unique_ptr<QSignalSpy> opened_;
};

}  // namespace

// The window after launch, for the launch arguments and the states that decide it.
TEST_F(VoiceInputAppTest, WindowAfterLaunch) {
    struct Case {
        const char* name;
        QStringList arguments;
        // May be left empty, for a start on the untouched fixture.
        std::function<void(sorane::testing::ModelFixture&)> prepare;
        std::set<QString> windows;
        // The default lets cases leave out the section; only the one that asks for history names
        // another.
        HomeSection section = HomeSection::home;
    } cases[] = {
        {"-openHome at a section, even on the very first start",
         {"-openHome", "-homeSection", "history"}, {}, {"home"}, HomeSection::history},
        {"-openHome with a word that names no section", {"-openHome", "-homeSection", "Verlauf"}, {}, {"home"}},
        {"-openHome wins over -openGuide", {"-openGuide", "-openHome"}, {}, {"home"}},
        {"-homeSection as the last argument is ignored", {"-openHome", "-homeSection"}, {}, {"home"}},
        {"a first start shows the guide", {}, {}, {"guide"}},
        {"-openSettings, and the launch window still opens", {"-openSettings"}, {}, {"settings", "guide"}},
        {"set up: a manual start shows home", {}, [](sorane::testing::ModelFixture& f) { f.setUpDone(); }, {"home"}},
        {"set up: the login item starts silently", {},
         [](sorane::testing::ModelFixture& f) {
             f.setUpDone();
             // The one difference from the case above, and it turns the home window into none.
             f.loginItem->launched = true;
         },
         {}},
        {"set up but the microphone refused: the guide", {},
         [](sorane::testing::ModelFixture& f) {
             f.setUpDone();
             // Comes after setUpDone, which authorizes the microphone and would undo the refusal.
             f.audio->status = MicAuthorization::denied;
         },
         {"guide"}},
        {"test harness: nothing", {}, [](sorane::testing::ModelFixture& f) { f.underTestHarness(); }, {}},
        {"test harness: -openGuide", {"-openGuide"}, [](sorane::testing::ModelFixture& f) { f.underTestHarness(); }, {"guide"}},
        {"test harness: -openSettings alone", {"-openSettings"}, [](sorane::testing::ModelFixture& f) { f.underTestHarness(); },
         {"settings"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, as granted permissions and the login item's flag would
        // otherwise carry over.
        fixture_ = std::make_unique<sorane::testing::ModelFixture>();
        // Calling an empty std::function throws, hence the check.
        if (c.prepare) c.prepare(*fixture_);
        AppModel& model = launch(c.arguments);
        EXPECT_EQ(visibleWindows(), c.windows);
        EXPECT_EQ(model.homeSection(), c.section);
        // The set cannot show a window that was opened twice, but the number of signals can:
        // "settings" and "guide" must give exactly 2.
        EXPECT_EQ(opened_->count(), int(c.windows.size())) << "each window opened once";
        // Ends the app while its model is still alive. The next round replaces the fixture, and
        // the model with it, before launch builds a new app.
        app_.reset();
    }
}

// Under the test harness nothing of the running application starts.
TEST_F(VoiceInputAppTest, TestHarnessStartsNothing) {
    // Has to come before launch, because the model gets a copy of the environment.
    fixture_->underTestHarness();
    AppModel& model = launch();
    // The launch decision counts as made even though it opened nothing.
    EXPECT_TRUE(model.launchWindowShown());
    EXPECT_EQ(model.monitor(), nullptr);
    EXPECT_EQ(model.overlay(), nullptr);
    EXPECT_EQ(fixture_->keyboard->installs, 0);
    // A background loop that sleeps on the virtual clock would show up here as a pending wait.
    EXPECT_EQ(fixture_->clock.pendingWaits(), 0u) << "no loops";
}

// The login item's answer reaches the model at the end of launching, before the window decision.
TEST_F(VoiceInputAppTest, LoginItemLaunchIsRecorded) {
    fixture_->loginItem->launched = true;
    EXPECT_TRUE(launch().launchedAsLoginItem);
}

// The topic reaches the guide as the window's property initialTopic. An unknown word and a missing
// argument both end at "setup". A property that was renamed in the QML would read as an empty
// string and fail too.
TEST_F(VoiceInputAppTest, GuideTopicFromTheArguments) {
    struct Case {
        QStringList arguments;
        const char* topic;
    } cases[] = {
        {{"-openGuide", "-guideTopic", "trouble"}, "trouble"},
        {{"-openGuide", "-guideTopic", "nothing"}, "setup"},
        {{"-openGuide"}, "setup"},
    };
    for (const Case& c : cases) {
        fixture_ = std::make_unique<sorane::testing::ModelFixture>();
        launch(c.arguments);
        QQuickWindow* guide = app_->windows().window(QStringLiteral("guide"));
        ASSERT_NE(guide, nullptr);
        EXPECT_EQ(guide->property("initialTopic").toString(), QString::fromLatin1(c.topic));
        // Needed before the next round replaces the fixture, as in WindowAfterLaunch.
        app_.reset();
    }
}

// A later start's reopen: the home window at the current section, opened or brought forward.
TEST_F(VoiceInputAppTest, ReopenOpensHomeAtTheCurrentSection) {
    fixture_->underTestHarness();
    AppModel& model = launch();
    ASSERT_TRUE(visibleWindows().empty());
    // Not the default section, so a reopen that went back to the start of home would be noticed.
    model.setHomeSection(HomeSection::history);
    app_->reopen();
    EXPECT_EQ(visibleWindows(), std::set<QString>{"home"});
    EXPECT_EQ(model.homeSection(), HomeSection::history);
    EXPECT_TRUE(activeIs("home"));

    // Takes the focus away from home, so that the next reopen has to bring it forward again.
    model.openGuide();
    EXPECT_TRUE(activeIs("guide"));
    QQuickWindow* home = app_->windows().window(QStringLiteral("home"));
    app_->reopen();
    // The same pointer means the open window was reused and no second one was built.
    EXPECT_EQ(app_->windows().window(QStringLiteral("home")), home);
    EXPECT_TRUE(activeIs("home"));

    // Closing must hide the window and keep the object: the pointer is used again below, and
    // reopen has to show that same window.
    home->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !home->isVisible(); }, 5000));
    app_->reopen();
    EXPECT_TRUE(home->isVisible());
    EXPECT_TRUE(activeIs("home"));
}

// A window whose QML cannot be loaded (a module missing from the system, here a type that is
// not there) opens nothing and ends nothing: the user reads 「窓を作れません」 in the tray menu,
// every later try says so again, and the other windows still open.
TEST_F(VoiceInputAppTest, AWindowThatCannotBeBuiltIsToldNotCrashed) {
    fixture_->underTestHarness();
    AppModel& model = launch();
    // Registers "home" again under a type name that does not exist, so that the attempt to build
    // it fails.
    app_->windows().add(QStringLiteral("home"), QStringLiteral("NoSuchWindow"));
    QSignalSpy failed(&app_->windows(), &AppWindows::buildFailed);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Clears the message, so the second attempt cannot pass on what the first one left behind.
        model.controller().setLastError({});
        app_->reopen();
        EXPECT_TRUE(visibleWindows().empty());
        // A failed build leaves no window under the id, and the next reopen tries again, which is
        // why two failures are counted below.
        EXPECT_EQ(app_->windows().window(QStringLiteral("home")), nullptr);
        EXPECT_EQ(model.controller().lastError(), QStringLiteral("窓を作れません"));
        const auto& rows = app_->tray().rows();
        // The problem row must carry the message; a menu that was not updated after the failure
        // would lack it.
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const TrayMenuRow& r) {
            return r.row == TrayRow::problem && r.text.contains(QStringLiteral("窓を作れません"));
        }));
    }
    // Ends the test if a signal is missing, because the lines below index the first one. It
    // carries the window's id and then the error text, which has to name the type that was not
    // found.
    ASSERT_EQ(failed.count(), 2);
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("home"));
    EXPECT_TRUE(failed[0][1].toString().contains(QStringLiteral("NoSuchWindow"))) << failed[0][1].toString().toStdString();
    model.openGuide();
    EXPECT_EQ(visibleWindows(), std::set<QString>{"guide"});
}

// The tray's start-up task runs once, however often the icon is shown.
TEST_F(VoiceInputAppTest, TrayStartUpRunsOnce) {
    AppModel& model = launch({QStringLiteral("-openSettings")});
    EXPECT_EQ(opened_->count(), 2);  // settings, then the guide
    // With settings closed, a second run of the start-up task would open it again because of
    // -openSettings and raise the count to 3.
    app_->windows().window(QStringLiteral("settings"))->close();
    app_->tray().show();
    // Gives a wrongly repeated task the chance to run; without a turn of the event loop the count
    // would stay at 2 whatever show did.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(opened_->count(), 2);
    EXPECT_TRUE(model.launchWindowShown());
}

// The menu holds the computed rows, in order, with their enabled states.
TEST_F(VoiceInputAppTest, MenuHoldsTheRowsAndFollowsTheModel) {
    fixture_->underTestHarness();
    AppModel& model = launch();
    // Reads the menu as Qt holds it. An action does not tell a text row from a disabled button, so
    // both appear as "b:".
    const auto actionTexts = [&] {
        QStringList out;
        for (QAction* action : app_->tray().menu().actions())
            out << (action->isSeparator() ? QStringLiteral("---")
                                          : (action->isEnabled() ? QStringLiteral("B:") : QStringLiteral("b:")) +
                                                action->text());
        return out;
    };
    // Computes the rows from the model at the moment of the call, so comparing again after a
    // change shows that the menu followed it. A single & in an action's text marks a shortcut
    // letter, so a literal one has to be doubled: "A & B" becomes "A && B".
    const auto expected = [&] {
        QStringList out;
        for (const TrayMenuRow& row : trayMenuRows(trayMenuState(model)))
            out << (row.kind == TrayMenuRow::Kind::separator
                        ? QStringLiteral("---")
                        : (row.enabled ? QStringLiteral("B:") : QStringLiteral("b:")) +
                              QString(row.text).replace(u'&', QStringLiteral("&&")));
        return out;
    };
    EXPECT_EQ(actionTexts(), expected());
    EXPECT_EQ(app_->tray().iconKind(), TrayIconKind::mic);

    // Neither change is followed by a refresh or a wait, so the menu must be up to date as soon as
    // the setters return.
    model.controller().setLastError(QStringLiteral("A & B"));
    model.settings().setLastText(QStringLiteral("前の文"));
    EXPECT_EQ(actionTexts(), expected());
    EXPECT_TRUE(actionTexts().contains(QStringLiteral("b:A && B")));
    EXPECT_TRUE(actionTexts().contains(QStringLiteral("B:最後の文をもう一度入れる")));

    fixture_->accessibility->trusted = false;
    // Has the model look at the permissions again. The lost trust then shows in two places, the
    // badge on the icon and the setup row.
    model.refresh();
    EXPECT_EQ(app_->tray().iconKind(), TrayIconKind::micBadgeXmark);
    EXPECT_EQ(actionTexts(), expected());
    EXPECT_TRUE(actionTexts().contains(QStringLiteral("B:初期設定を済ませる…")));
}

// "設定…" with the home window closed opens it at the settings section and activates it.
TEST_F(VoiceInputAppTest, SettingsRowOpensHomeAtSettings) {
    fixture_->underTestHarness();
    AppModel& model = launch();
    app_->tray().choose(TrayRow::settings);
    EXPECT_EQ(visibleWindows(), std::set<QString>{"home"});
    EXPECT_EQ(model.homeSection(), HomeSection::settings);
    EXPECT_TRUE(activeIs("home"));
    EXPECT_EQ(app_->windows().window(QStringLiteral("settings")), nullptr) << "not the separate settings window";
}

// Controller commands run as tasks that look at the phase when they run: a second "話す"
// queued behind the first finds listening and stops; a cancel queued behind a stop finds
// the dictation no longer listening and leaves it to insert.
TEST_F(VoiceInputAppTest, MenuCommandsLookAtThePhaseWhenTheyRun) {
    fixture_->underTestHarness();
    AppModel& model = launch();
    VoiceInputController& controller = model.controller();

    app_->tray().choose(TrayRow::talk);
    app_->tray().choose(TrayRow::talk);
    // Both clicks have only queued their tasks, as no event has been processed since.
    EXPECT_EQ(controller.phase(), Phase::idle) << "nothing runs inside the click";
    // The phase is idle before the tasks have run too, so waiting for it alone would succeed at
    // once. An ending proves that a dictation started and stopped.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.lastEnding().has_value() && controller.phase() == Phase::idle; }, 5000));
    // No buffer was delivered and the recognizer's answer is empty, yet the dictation counts as
    // inserted, not as canceled.
    EXPECT_EQ(controller.lastEnding()->kind, VoiceInputController::Ending::Kind::inserted);

    app_->tray().choose(TrayRow::talk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.phase() == Phase::listening; }, 5000));
    // Closed before the stop is queued, so that finalize waits and the phase stays at finishing
    // long enough to be looked at.
    fixture_->engine->setGateOpen(false);
    // Returns false when no microphone is running, so it belongs after the wait for listening.
    ASSERT_TRUE(fixture_->deliverBuffer());
    app_->tray().choose(TrayRow::talk);
    app_->tray().choose(TrayRow::cancel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.phase() == Phase::finishing; }, 5000));
    // Lets the queued cancel run; without this turn the check below could pass before the cancel
    // had been tried.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.phase(), Phase::finishing) << "the queued cancel found no listening";
    // Lets finalize go on, and the dictation ends the way the stop asked for.
    fixture_->engine->setGateOpen(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.phase() == Phase::idle; }, 5000));
    EXPECT_EQ(controller.lastEnding()->kind, VoiceInputController::Ending::Kind::inserted);

    // Cancel while listening cancels.
    app_->tray().choose(TrayRow::talk);
    // Listening has to be seen first: the phase is idle from the dictation before, and the wait
    // for idle below would otherwise end at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.phase() == Phase::listening; }, 5000));
    app_->tray().choose(TrayRow::cancel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.phase() == Phase::idle; }, 5000));
    // The ending before this one was inserted, so a value left over from it would fail here.
    EXPECT_EQ(controller.lastEnding()->kind, VoiceInputController::Ending::Kind::canceled);
}
