// The desktop's shortcut through the global shortcuts portal, against a portal of the test's on
// a private bus (Debian 12's portal predates the interface): the session, the bind the user
// answers, the shortcut a desktop remembers, and a press that starts or ends a dictation.
#include "core/log.h"
#include "fakes/fake_shortcuts_portal.h"
#include "fakes/session_bus.h"
#include "platform/linux/desktop_session_linux.h"
#include "platform/linux/global_shortcuts_portal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

namespace sorane {
namespace {

using testing::FakeShortcutsPortal;
using testing::PrivateSessionBus;

// Polls done between short runs of the event loop, where D-Bus replies and signals are delivered.
// The condition is tested before the deadline, so one that already holds returns true at once, and
// one met in the final pass still counts.
bool settle(const std::function<bool()>& done, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Gives each test its own bus with two connections, one for the fake portal and one for the
// application, so their traffic crosses D-Bus. After SetUp the fake isn't serving yet: tests fill
// in userChoice or remembered first and then call serve(), or leave that call out to have no
// portal.
class ShortcutsPortal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(directory_.isValid());
        // A skip here keeps the test body from running, but TearDown still runs, with pointers
        // that are null.
        if (!bus_.start(directory_.path())) GTEST_SKIP() << bus_.error().toStdString();
        desktop_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromUtf8(bus_.address()), QStringLiteral("portal-desktop")));
        application_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromUtf8(bus_.address()), QStringLiteral("portal-application")));
        ASSERT_TRUE(desktop_->isConnected() && application_->isConnected());
        fake = std::make_unique<FakeShortcutsPortal>(*desktop_);
    }
    void TearDown() override {
        // The fake was built on *desktop_, so it goes before that connection.
        fake.reset();
        desktop_.reset();
        application_.reset();
        // Qt keeps connections by name and connectToBus hands back an existing one, so without
        // this the next test would get a connection to the previous bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-application"));
    }
    QDBusConnection& application() { return *application_; }

    std::unique_ptr<FakeShortcutsPortal> fake;

private:
    // Members are destroyed in reverse order, so bus_ goes before the directory it was started
    // with.
    QTemporaryDir directory_;
    PrivateSessionBus bus_;
    std::unique_ptr<QDBusConnection> desktop_;
    std::unique_ptr<QDBusConnection> application_;
};

TEST_F(ShortcutsPortal, BindsTheToggleWithTheUsersKeysAndReportsItsPresses) {
    ASSERT_TRUE(fake->serve());
    fake->userChoice = QStringLiteral("Ctrl+Alt+D");
    auto portal = std::make_shared<GlobalShortcutsPortal>(application());
    LinuxDesktopSession session(true, nullptr, portal);
    int toggles = 0;
    QObject::connect(&session, &DesktopSessionSource::toggleRequested, [&] { ++toggles; });
    session.start();
    ASSERT_TRUE(settle([&] { return portal->trigger().has_value(); }));
    EXPECT_EQ(*portal->trigger(), QStringLiteral("Ctrl+Alt+D"));
    ASSERT_EQ(fake->bindRequests.size(), 1);
    EXPECT_EQ(fake->bindRequests[0].id, QStringLiteral("toggle-dictation"));
    EXPECT_EQ(fake->bindRequests[0].properties.value(QStringLiteral("description")).toString(),
              QStringLiteral("音声入力を始める/終える"));
    // Offered with the session too, where a desktop of an earlier draft of the interface takes it.
    ASSERT_EQ(fake->sessionShortcuts.size(), 1);
    EXPECT_EQ(fake->sessionShortcuts[0].id, QStringLiteral("toggle-dictation"));
    EXPECT_EQ(fake->sessionShortcuts[0].properties.value(QStringLiteral("description")).toString(),
              QStringLiteral("音声入力を始める/終える"));
    EXPECT_EQ(session.session().shortcut, QStringLiteral("Ctrl+Alt+D"));
    EXPECT_TRUE(sessionNotice(session.session()).contains(QStringLiteral("「Ctrl+Alt+D」")));

    // Only our shortcut in our session toggles; each press once, its release never.
    int releases = 0;
    // Presses are counted at the session and releases at the portal, since a release must not
    // toggle the session.
    QObject::connect(portal.get(), &GlobalShortcutsPortal::deactivated, [&] { ++releases; });
    fake->activate(QStringLiteral("something-else"));
    // The id is right but the session path is another one, so this must not count either.
    fake->activate(QStringLiteral("toggle-dictation"), QStringLiteral("/org/freedesktop/portal/desktop/session/1_99/x"));
    for (int press = 0; press < 2; ++press) {
        fake->activate(QStringLiteral("toggle-dictation"));
        fake->deactivate(QStringLiteral("toggle-dictation"));
    }
    fake->deactivate(QStringLiteral("something-else"));
    ASSERT_TRUE(settle([&] { return toggles >= 2 && releases >= 2; }));
    // The wait above ends at two, so a wrongly counted signal might still be queued. Draining
    // events first lets the exact checks see a third.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(releases, 2);

    // The user moves it to other keys in the desktop's settings.
    fake->changeTrigger(QStringLiteral("toggle-dictation"), QStringLiteral("Super+D"));
    ASSERT_TRUE(settle([&] { return session.session().shortcut == QStringLiteral("Super+D"); }));
}

TEST_F(ShortcutsPortal, WhatTheDesktopRemembersIsNotAskedAgain) {
    fake->remembered = {{QStringLiteral("toggle-dictation"),
                         {{QStringLiteral("description"), QStringLiteral("音声入力を始める/終える")},
                          {QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Alt+D")}}}};
    ASSERT_TRUE(fake->serve());
    GlobalShortcutsPortal portal(application());
    portal.start();
    ASSERT_TRUE(settle([&] { return portal.trigger().has_value(); }));
    EXPECT_EQ(*portal.trigger(), QStringLiteral("Ctrl+Alt+D"));
    // Gives a stray bind request a chance to reach the fake before the list is checked for being
    // empty.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_TRUE(fake->bindRequests.isEmpty());
}

TEST_F(ShortcutsPortal, ACancelledDialogIsAskedOnceAndBindsNothing) {
    ASSERT_TRUE(fake->serve());
    log::Capture capture;
    GlobalShortcutsPortal portal(application());
    portal.start();
    // A refused bind leaves trigger() empty, so the log is the sign that the answer arrived.
    // filter() matches part of a message, so further text in it doesn't matter.
    ASSERT_TRUE(settle([&] { return !capture.messages().filter(QStringLiteral("ショートカットは割り当てられなかった")).isEmpty(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(fake->bindRequests.size(), 1);
    EXPECT_FALSE(portal.trigger().has_value());
    EXPECT_TRUE(portal.sessionOpen());
}

TEST_F(ShortcutsPortal, ADesktopWithoutThePortalLeavesTheShortcutOut) {
    log::Capture capture;
    auto portal = std::make_shared<GlobalShortcutsPortal>(application());
    LinuxDesktopSession session(true, nullptr, portal);
    session.start();
    ASSERT_TRUE(settle([&] { return capture.messages().contains(QStringLiteral("デスクトップにショートカットのポータルがない")); }));
    EXPECT_FALSE(portal->sessionOpen());
    // Comparing the whole struct shows that shortcut stays empty and inputMethodKeys false.
    EXPECT_EQ(session.session(), (DesktopSession{.wayland = true}));
}

TEST(DesktopSession, TheNoticeSaysWhatReachesTheWindows) {
    struct Case {
        DesktopSession session;
        QString notice;
    };
    // Without wayland there is no notice, even with inputMethodKeys set. In a Wayland session
    // inputMethodKeys outranks a shortcut: the last row has both, and its text leaves out
    // Ctrl+Alt+D. A shortcut alone is quoted in the notice, and with neither the text suggests the
    // add-on or binding sorane -toggle.
    const std::vector<Case> cases = {
        {{}, {}},
        {{.inputMethodKeys = true}, {}},
        {{.wayland = true},
         QStringLiteral("Wayland のセッションです。キーは X11 で動くアプリの窓でしか届きません。入力メソッドのアドオンを"
                        "オンにするか、ショートカットに「sorane -toggle」を割り当ててください")},
        {{.wayland = true, .shortcut = QStringLiteral("Ctrl+Alt+D")},
         QStringLiteral("Wayland のセッションです。キーは X11 で動くアプリの窓でしか届きません。ほかの窓では「Ctrl+Alt+D」で"
                        "始めと終わりができます")},
        {{.wayland = true, .inputMethodKeys = true, .shortcut = QStringLiteral("Ctrl+Alt+D")},
         QStringLiteral("Wayland のセッションです。キーと文字は入力メソッドのアドオンを通して、どの窓の入力欄にも届きます")},
    };
    for (const Case& c : cases) EXPECT_EQ(sessionNotice(c.session), c.notice);
}

}  // namespace
}  // namespace sorane
