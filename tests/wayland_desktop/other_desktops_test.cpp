#include "core/log.h"
#include "fakes/fake_pasteboard.h"
#include "fakes/session_bus.h"
#include "paste_desktop/desktop_session.h"
#include "platform/linux/desktop_session_linux.h"
#include "platform/linux/global_shortcuts_portal.h"
#include "platform/linux/wayland_clipboard.h"
#include "platform/linux/input_method_fcitx5.h"
#include "text/text_inserter.h"
#include "wayland_session.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <csignal>

namespace sorane {
namespace {

using namespace std::chrono_literals;

const QString mutter = QStringLiteral("/usr/bin/mutter");
const QString kwin = QStringLiteral("/usr/bin/kwin_wayland");
const QString portalFrontend = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString kdeBackend = QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde");
const QString gnomeBackend = QStringLiteral("/usr/libexec/xdg-desktop-portal-gnome");

class Process {
public:
    Process(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, const QString& log) {
        process_.setProcessEnvironment(env);
        process_.setStandardOutputFile(log, QIODevice::Append);
        process_.setStandardErrorFile(log, QIODevice::Append);
        process_.start(program, arguments);
        process_.waitForStarted(10000);
    }
    ~Process() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(3000);
    }
private:
    QProcess process_;
};

// KDE's own headless session (kwin_wayland --virtual) with the desktop portal and KDE's backend,
// on a bus of this test's own: our client opens its GlobalShortcuts session there, the user gives
// the shortcut keys in the desktop's settings, and a press of those keys on KWin's keyboard
// toggles a dictation, each press once. KWin runs the shortcut daemon (kglobalaccel) itself.
TEST(KdeSession, TheShortcutsPortalOpensOurSessionAndTheUsersKeysToggle) {
    for (const QString& program : {kwin, portalFrontend, kdeBackend})
        if (!QFile::exists(program)) GTEST_SKIP() << program.toStdString() << " is not installed";
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString log = directory.filePath(QStringLiteral("kde.log"));
    testing::PrivateSessionBus bus;
    if (!bus.start(directory.path(), log)) GTEST_SKIP() << bus.error().toStdString();

    // Debian's kwin_wayland carries a file capability (cap_sys_resource) that a container's
    // bounding set may lack, and then it cannot be run at all; a copy carries none.
    const QString kwinCopy = directory.filePath(QStringLiteral("kwin_wayland"));
    ASSERT_TRUE(QFile::copy(kwin, kwinCopy));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), directory.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.address()));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("kwin-test"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("DISPLAY"));
    // KWin offers its fake input only to programs a desktop file names as trusted, or to every
    // client when it runs without permission checks, as here: the keys below come through it.
    QProcessEnvironment kwinEnv = env;
    kwinEnv.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    Process compositor(kwinCopy, {QStringLiteral("--virtual"), QStringLiteral("--socket"), QStringLiteral("kwin-test"),
                                  QStringLiteral("--no-lockscreen")},
                       kwinEnv, log);
    if (!desktop::waitUntil([&] { return QFile::exists(directory.filePath(QStringLiteral("kwin-test"))); }, 20000))
        GTEST_SKIP() << "kwin_wayland did not come up; see " << log.toStdString();
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("kde"));
    ASSERT_TRUE(connection.isConnected());
    const auto said = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(4000).toStdString() : std::string();
    };
    const auto registered = [&](const char* name) {
        return desktop::waitUntil([&] { return connection.interface()->isServiceRegistered(QLatin1String(name)).value(); },
                                  20000);
    };
    ASSERT_TRUE(registered("org.kde.kglobalaccel")) << said();
    // The frontend asks the backend at once, and this bus starts nobody on demand.
    Process backend(kdeBackend, {}, env, log);
    ASSERT_TRUE(registered("org.freedesktop.impl.portal.desktop.kde")) << said();
    Process frontend(portalFrontend, {QStringLiteral("-r")}, env, log);
    ASSERT_TRUE(registered(GlobalShortcutsPortal::serviceName)) << said();
    {
        auto portal = std::make_shared<GlobalShortcutsPortal>(connection);
        LinuxDesktopSession session(true, nullptr, portal);
        int toggles = 0, releases = 0;
        QObject::connect(&session, &DesktopSessionSource::toggleRequested, [&] { ++toggles; });
        QObject::connect(portal.get(), &GlobalShortcutsPortal::deactivated, [&] { ++releases; });
        session.start();
        EXPECT_TRUE(desktop::waitUntil([&] { return portal->sessionOpen(); }, 20000)) << said();

        // The keys are the user's to choose in the desktop's settings, which the bind opens;
        // its shortcut page hands them to kglobalaccel so, for KDE's component of our session
        // (named by the session's token, without an application id).
        QDBusMessage choose = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
            QStringLiteral("setForeignShortcut"));
        choose << QStringList{QStringLiteral("sorane"), QLatin1String(GlobalShortcutsPortal::shortcutId),
                              QStringLiteral("sorane"), GlobalShortcutsPortal::description()}
               << QVariant::fromValue(QList<int>{(Qt::CTRL | Qt::ALT | Qt::Key_D).toCombined()});
        const QDBusMessage chosen = connection.call(choose, QDBus::Block, 5000);
        ASSERT_NE(chosen.type(), QDBusMessage::ErrorMessage) << chosen.errorMessage().toStdString() << said();
        ASSERT_TRUE(desktop::waitUntil([&] { return portal->trigger() == QStringLiteral("Ctrl+Alt+D"); }, 10000))
            << portal->trigger().value_or(QString()).toStdString() << said();

        // A real key press on KWin's seat, not kglobalaccel's own method that invokes a shortcut:
        // the keys go through KWin's input handling, where its global shortcuts take them.
        QProcessEnvironment keysEnv;
        for (const char* name : {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"})
            keysEnv.insert(QLatin1String(name), env.value(QLatin1String(name)));
        desktop::Helper keys(QStringLiteral(SORANE_KWIN_KEYS), {}, keysEnv);
        ASSERT_TRUE(keys.started() && keys.readReply() == QByteArray("ready")) << said();
        constexpr int leftCtrl = 29, leftAlt = 56, keyD = 32;
        const auto key = [&](const char* what, int code) {
            return keys.ask(QByteArray(what) + ' ' + QByteArray::number(code)) == QByteArray("ok");
        };
        // Press to start, press again to stop; letting go of the keys toggles nothing.
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE(press);
            ASSERT_TRUE(key("press", leftCtrl) && key("press", leftAlt) && key("press", keyD));
            EXPECT_TRUE(desktop::waitUntil([&] { return toggles == press; }, 5000)) << toggles << said();
            ASSERT_TRUE(key("release", keyD) && key("release", leftAlt) && key("release", leftCtrl));
            EXPECT_TRUE(desktop::waitUntil([&] { return releases == press; }, 5000)) << releases << said();
            desktop::waitUntil([] { return false; }, 200);
            EXPECT_EQ(toggles, press);
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("kde"));
}

// KDE's compositor starts the input method itself and speaks input-method v1 with it, and
// GTK's Wayland module speaks text-input v3 with the compositor. fcitx5's frontend there, too,
// writes to the compositor only when it next hears from it: each text answered delivered must
// arrive in the field exactly once without anything else happening.
TEST(KdeSession, TheInputMethodCommitsIntoATextInputFieldExactlyOnce) {
    if (!QFile::exists(kwin)) GTEST_SKIP() << "kwin_wayland is not installed";
    if (const QString why = wayland::whyNoFcitx5(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString log = directory.filePath(QStringLiteral("kde.log"));
    testing::PrivateSessionBus bus;
    if (!bus.start(directory.path(), log)) GTEST_SKIP() << bus.error().toStdString();

    // fcitx5 as the compositor starts it, with our addon and a home of its own; it stops with
    // the compositor, and by its process id should it outlive it.
    const QString home = directory.filePath(QStringLiteral("fcitx5-home"));
    const QString pidFile = directory.filePath(QStringLiteral("fcitx5.pid"));
    const QString script = directory.filePath(QStringLiteral("fcitx5.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "mkdir -p '%1'\n"
                                  "export HOME='%1' XDG_CONFIG_HOME='%1/config' XDG_DATA_HOME='%1/data'\n"
                                  "export XDG_DATA_DIRS='" SORANE_FCITX5_DATA_DIR ":/usr/share'\n"
                                  "export FCITX_ADDON_DIRS='" SORANE_FCITX5_ADDON_DIR ":/usr/lib/x86_64-linux-gnu/fcitx5'\n"
                                  "echo $$ > '%2'\n"
                                  "exec fcitx5 --disable=all --enable=dbus,wayland,waylandim,keyboard,sorane >> '%3' 2>&1\n")
                       .arg(home, pidFile, log)
                       .toUtf8());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const auto stopFcitx5 = qScopeGuard([&] {
        QFile file(pidFile);
        if (!file.open(QIODevice::ReadOnly)) return;
        const pid_t pid = file.readAll().trimmed().toInt();
        if (pid > 0 && ::kill(pid, 0) == 0) ::kill(pid, SIGTERM);
    });

    // As above: a copy of kwin_wayland without its file capability.
    const QString kwinCopy = directory.filePath(QStringLiteral("kwin_wayland"));
    ASSERT_TRUE(QFile::copy(kwin, kwinCopy));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), directory.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.address()));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("kwin-test"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("DISPLAY"));
    Process compositor(kwinCopy, {QStringLiteral("--virtual"), QStringLiteral("--socket"), QStringLiteral("kwin-test"),
                                  QStringLiteral("--no-lockscreen"), QStringLiteral("--inputmethod"), script},
                       env, log);
    if (!desktop::waitUntil([&] { return QFile::exists(directory.filePath(QStringLiteral("kwin-test"))); }, 20000))
        GTEST_SKIP() << "kwin_wayland did not come up; see " << log.toStdString();
    const auto said = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(4000).toStdString() : std::string();
    };
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("kde"));
        ASSERT_TRUE(connection.isConnected());
        Fcitx5InputMethod inputMethod(connection);
        ASSERT_TRUE(desktop::waitUntil(
            [&] { return QCoro::waitFor(inputMethod.commit(QString())) != CommitAnswer::unavailable; }, 20000))
            << said();

        // The compositor gives a new window the focus.
        QProcessEnvironment fieldEnv;
        for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"})
            fieldEnv.insert(QLatin1String(name), env.value(QLatin1String(name)));
        fieldEnv.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        fieldEnv.insert(QStringLiteral("GTK_IM_MODULE"), QStringLiteral("wayland"));
        desktop::Helper field(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SORANE_GTK_FIELD)}, fieldEnv);
        if (!field.started() || field.readReply() != QByteArray("ready")) GTEST_SKIP() << "the GTK 3 field did not start";
        ASSERT_EQ(field.ask("await-focus 10000"), QByteArray("yes"));
        ASSERT_TRUE(desktop::waitUntil(
            [&] { return QCoro::waitFor(inputMethod.commit(QString())) == CommitAnswer::delivered; }, 10000))
            << said();
        for (const QString& text : {QStringLiteral("東京で漢字を書く"), QStringLiteral("家族👨‍👩‍👧‍👦です")}) {
            SCOPED_TRACE(text.toStdString());
            ASSERT_EQ(field.ask("clear"), QByteArray("ok"));
            EXPECT_EQ(QCoro::waitFor(inputMethod.commit(text)), CommitAnswer::delivered);
            EXPECT_TRUE(desktop::waitUntil([&] { return wayland::fieldText(field) == text; }, 5000))
                << wayland::fieldText(field).toStdString();
            desktop::waitUntil([] { return false; }, 200);
            EXPECT_EQ(wayland::fieldText(field), text);
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("kde"));
}

// GNOME's own headless session (mutter --headless) offers no clipboard to programs without a
// window of their own: a text for a native window there can go nowhere but the window, and the
// answer says so instead of promising a Ctrl+V that would paste the user's old clipboard.
TEST(GnomeSession, ANativeWindowsClipboardCannotBeReachedAndTheAnswerSaysSo) {
    if (!QFile::exists(mutter)) GTEST_SKIP() << "mutter is not installed";
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString log = directory.filePath(QStringLiteral("gnome.log"));
    testing::PrivateSessionBus bus;
    if (!bus.start(directory.path(), log)) GTEST_SKIP() << bus.error().toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), directory.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.address()));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Process compositor(mutter, {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--no-x11"),
                                QStringLiteral("--virtual-monitor"), QStringLiteral("640x480"),
                                QStringLiteral("--wayland-display"), QStringLiteral("gnome-test")},
                       env, log);
    const QString socket = directory.filePath(QStringLiteral("gnome-test"));
    if (!desktop::waitUntil([&] { return QFile::exists(socket); }, 20000))
        GTEST_SKIP() << "mutter did not come up; see " << log.toStdString();

    const QByteArray sway = qgetenv("WAYLAND_DISPLAY");
    const auto restore = qScopeGuard([&] { qputenv("WAYLAND_DISPLAY", sway); });
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(socket));
    EXPECT_FALSE(WaylandClipboard::compositorHasDataControl());

    WaylandClipboard native(true, [] { return false; });
    testing::FakePasteboard pasteboard;
    testing::FakePasteKeystroke keystroke;
    pasteboard.items = {{{Pasteboard::plainTextType, QByteArray("前")}}};
    const long count = pasteboard.count;
    TextInserter inserter{pasteboard, [] { return true; }, keystroke, 500ms, SystemClock::shared(), nullptr, nullptr, &native};
    EXPECT_EQ(QCoro::waitFor(inserter.insert(QStringLiteral("東京"))), InsertResult::unreachable);
    EXPECT_TRUE(keystroke.sent.empty());
    EXPECT_EQ(pasteboard.count, count);
}

// GNOME 43's portal backend has no global shortcuts. The frontend still offers the interface
// when KDE's backend is installed beside it, and then fails the session, for KDE's backend does
// not run there: either way no session opens and the shortcut stays unbound, so the notice
// points to a desktop shortcut instead.
TEST(GnomeSession, WithoutAShortcutsBackendNoSessionOpens) {
    for (const QString& program : {mutter, portalFrontend, gnomeBackend})
        if (!QFile::exists(program)) GTEST_SKIP() << program.toStdString() << " is not installed";
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString log = directory.filePath(QStringLiteral("gnome.log"));
    testing::PrivateSessionBus bus;
    if (!bus.start(directory.path(), log)) GTEST_SKIP() << bus.error().toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), directory.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.address()));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Process compositor(mutter, {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--no-x11"),
                                QStringLiteral("--virtual-monitor"), QStringLiteral("640x480"),
                                QStringLiteral("--wayland-display"), QStringLiteral("gnome-test")},
                       env, log);
    if (!desktop::waitUntil([&] { return QFile::exists(directory.filePath(QStringLiteral("gnome-test"))); }, 20000))
        GTEST_SKIP() << "mutter did not come up; see " << log.toStdString();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("gnome-test"));
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("gnome"));
    ASSERT_TRUE(connection.isConnected());
    const auto said = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(4000).toStdString() : std::string();
    };
    const auto registered = [&](const char* name) {
        return desktop::waitUntil([&] { return connection.interface()->isServiceRegistered(QLatin1String(name)).value(); },
                                  20000);
    };
    Process backend(gnomeBackend, {}, env, log);
    ASSERT_TRUE(registered("org.freedesktop.impl.portal.desktop.gnome")) << said();
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.desktop.gnome"), QLatin1String(GlobalShortcutsPortal::objectPath),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QDBusMessage described = connection.call(introspect, QDBus::Block, 5000);
    ASSERT_EQ(described.type(), QDBusMessage::ReplyMessage) << described.errorMessage().toStdString();
    const QString interfaces = described.arguments().value(0).toString();
    ASSERT_TRUE(interfaces.contains(QStringLiteral("org.freedesktop.impl.portal.Settings"))) << interfaces.toStdString();
    EXPECT_FALSE(interfaces.contains(QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts")));

    Process frontend(portalFrontend, {QStringLiteral("-r")}, env, log);
    ASSERT_TRUE(registered(GlobalShortcutsPortal::serviceName)) << said();
    {
        log::Capture capture;
        auto portal = std::make_shared<GlobalShortcutsPortal>(connection);
        LinuxDesktopSession session(true, nullptr, portal);
        session.start();
        const auto answered = [&] {
            const QStringList messages = capture.messages();
            return messages.contains(QStringLiteral("デスクトップにショートカットのポータルがない")) ||
                   !messages.filter(QStringLiteral("ショートカットのセッションを開けない")).isEmpty();
        };
        EXPECT_TRUE(desktop::waitUntil(answered, 20000)) << capture.messages().join(u'\n').toStdString() << said();
        EXPECT_FALSE(portal->sessionOpen());
        EXPECT_EQ(session.session(), (DesktopSession{.wayland = true}));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("gnome"));
}

}  // namespace
}  // namespace sorane
