#include "fakes/fake_pasteboard.h"
#include "fakes/session_bus.h"
#include "paste_desktop/desktop_session.h"
#include "platform/linux/global_shortcuts_portal.h"
#include "platform/linux/wayland_clipboard.h"
#include "text/text_inserter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace sorane {
namespace {

using namespace std::chrono_literals;

const QString mutter = QStringLiteral("/usr/bin/mutter");
const QString kwin = QStringLiteral("/usr/bin/kwin_wayland");
const QString portalFrontend = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString kdeBackend = QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde");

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
// on a bus of this test's own: our client opens its GlobalShortcuts session there.
TEST(KdeSession, TheShortcutsPortalOpensOurSession) {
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
    Process compositor(kwinCopy, {QStringLiteral("--virtual"), QStringLiteral("--socket"), QStringLiteral("kwin-test"),
                                  QStringLiteral("--no-lockscreen")},
                       env, log);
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
    // The frontend asks the backend at once, and this bus starts nobody on demand.
    Process backend(kdeBackend, {}, env, log);
    ASSERT_TRUE(registered("org.freedesktop.impl.portal.desktop.kde")) << said();
    Process frontend(portalFrontend, {QStringLiteral("-r")}, env, log);
    ASSERT_TRUE(registered(GlobalShortcutsPortal::serviceName)) << said();
    {
        GlobalShortcutsPortal portal(connection);
        portal.start();
        // The keys are then the user's to choose in the desktop's settings, which the bind opens.
        EXPECT_TRUE(desktop::waitUntil([&] { return portal.sessionOpen(); }, 20000)) << said();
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

}  // namespace
}  // namespace sorane
