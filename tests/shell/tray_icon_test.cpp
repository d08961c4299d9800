#include "shell/model_fixture.h"
#include "ui/tray_icon.h"

#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace sorane;

namespace {

// 終了 with the accessibility bridge on the desktop: the bridge holds each key event of the
// application until the registry answers, then hands it on (not spontaneous, as here). The
// process ends only once it has handed on the release of the key that chose the row: one it
// still held at exit would never be freed.
TEST(TrayIcon, QuitWaitsForTheReleaseOfTheKeyThatChoseIt) {
    enum class Press { none, fromWindowSystem, handedOn };
    struct Case {
        const char* name;
        std::function<void(QMenu&, QAction*)> choose;
        Press press;
        int quitsAfterChoosing;
    };
    const auto pressReturn = [](QMenu& menu, QAction* quit) {
        menu.setActiveAction(quit);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&menu, &press);
    };
    const Case cases[] = {
        {"clicked", [](QMenu&, QAction* quit) { quit->trigger(); }, Press::none, 1},
        {"Return from the window system",
         [](QMenu& menu, QAction* quit) {
             menu.setActiveAction(quit);
             QTest::keyPress(menu.windowHandle(), Qt::Key_Return);
         },
         Press::fromWindowSystem, 1},
        {"Return handed on by the bridge", pressReturn, Press::handedOn, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sorane::testing::ModelFixture fixture;
        AppModel& model = fixture.make();
        int quits = 0;
        TrayIcon::Actions actions;
        actions.quit = [&] { ++quits; };
        TrayIcon tray(model, std::move(actions));
        tray.menu().popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.menu().windowHandle()));
        QAction* quit = nullptr;
        for (QAction* action : tray.menu().actions())
            if (action->text() == QStringLiteral("終了")) quit = action;
        ASSERT_NE(quit, nullptr);

        c.choose(tray.menu(), quit);
        EXPECT_EQ(quits, c.quitsAfterChoosing);
        if (c.press != Press::handedOn) continue;

        // The press is over; another key's release, then the chosen key's, handed on to the
        // menu's window.
        QCoreApplication::processEvents();
        QKeyEvent down(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(tray.menu().windowHandle(), &down);
        EXPECT_EQ(quits, 0);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(tray.menu().windowHandle(), &release);
        EXPECT_EQ(quits, 1);
        fixture.clock.advance(TrayIcon::keyReleaseWait);
        EXPECT_EQ(quits, 1) << "the wait ended it a second time";
    }
}

// A release that never comes back (it went to another application) ends the wait after
// keyReleaseWait, once.
TEST(TrayIcon, QuitEndsAfterTheWaitWhenNoReleaseComes) {
    sorane::testing::ModelFixture fixture;
    AppModel& model = fixture.make();
    int quits = 0;
    TrayIcon::Actions actions;
    actions.quit = [&] { ++quits; };
    TrayIcon tray(model, std::move(actions));
    QAction* quit = nullptr;
    for (QAction* action : tray.menu().actions())
        if (action->text() == QStringLiteral("終了")) quit = action;
    ASSERT_NE(quit, nullptr);
    tray.menu().setActiveAction(quit);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&tray.menu(), &press);
    QCoreApplication::processEvents();

    fixture.clock.advance(TrayIcon::keyReleaseWait - std::chrono::milliseconds(1));
    EXPECT_EQ(quits, 0);
    fixture.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(quits, 1);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&tray.menu(), &release);
    tray.choose(TrayRow::quit);
    EXPECT_EQ(quits, 1);
}

}  // namespace
