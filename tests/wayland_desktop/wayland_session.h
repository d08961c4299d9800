#pragma once

// A private Wayland desktop for the tests of this folder: headless sway with XWayland and a
// session bus of our own, both stopped by process id. This process is an X client of XWayland,
// as the application is in a Wayland session; the fields are native Wayland clients.

#include "fakes/headless_sway.h"
#include "fakes/input_method_servers.h"
#include "fakes/session_bus.h"
#include "paste_desktop/desktop_session.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace sorane::wayland {

class Session {
public:
    static Session& instance() {
        static Session session;
        return session;
    }

    void start() {
        if (!directory_.isValid()) return fail("no temporary directory");
        if (!bus_.start(directory_.path(), logFile())) return fail(bus_.error().toUtf8().constData());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.address());
        if (!sway_.start(20000, logFile())) return fail(sway_.error().toUtf8().constData());
        qputenv("WAYLAND_DISPLAY", sway_.waylandDisplay());
        qputenv("DISPLAY", sway_.xDisplay());
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("XDG_CURRENT_DESKTOP", "sway");
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("GSETTINGS_BACKEND", "memory");
        qunsetenv("AT_SPI_BUS_ADDRESS");
        ready_ = true;
    }

    void stop() {
        sway_.stop();
        bus_.stop();
    }
    ~Session() { stop(); }

    bool ready() const { return ready_; }
    const QString& whyNot() const { return whyNot_; }
    QString path() const { return directory_.path(); }
    QString logFile() const { return directory_.filePath(QStringLiteral("servers.log")); }
    const testing::HeadlessSway& sway() const { return sway_; }

private:
    Session() = default;
    void fail(const char* why) { whyNot_ = QString::fromUtf8(why); }

    QTemporaryDir directory_;
    testing::PrivateSessionBus bus_;
    testing::HeadlessSway sway_;
    bool ready_ = false;
    QString whyNot_;
};

// Why fcitx5 with our addon cannot run here; empty when it can.
inline QString whyNoFcitx5() { return testing::Fcitx5Server::whyNot(QStringLiteral(SORANE_FCITX5_ADDON_DIR)); }

// fcitx5 on the test's bus and compositor, with its Wayland frontends, the frontend of the GTK
// module and our addon, and a home of its own.
class Fcitx5 : public testing::Fcitx5Server {
public:
    Fcitx5()
        : Fcitx5Server({.home = Session::instance().path() + QStringLiteral("/fcitx5-home"),
                        .logFile = Session::instance().logFile(),
                        .dataDir = QStringLiteral(SORANE_FCITX5_DATA_DIR),
                        .addonDir = QStringLiteral(SORANE_FCITX5_ADDON_DIR),
                        .addons = {QStringLiteral("dbus"), QStringLiteral("dbusfrontend"), QStringLiteral("wayland"),
                                   QStringLiteral("waylandim"), QStringLiteral("keyboard"), QStringLiteral("sorane")}}) {}
};

// A GTK 3 field as a native Wayland client, with the input method module named (or none).
inline std::unique_ptr<desktop::Helper> startWaylandField(const QString& imModule, bool multiline = true) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("GTK_IM_MODULE"), imModule);
    QStringList arguments{QStringLiteral(SORANE_GTK_FIELD)};
    if (multiline) arguments << QStringLiteral("multiline");
    auto field = std::make_unique<desktop::Helper>(QStringLiteral("/usr/bin/python3"), arguments, env);
    if (!field->started() || field->readReply() != QByteArray("ready")) return nullptr;
    return field;
}

#ifdef SORANE_QT_FIELD
// A Qt field as a native Wayland client with Qt's input method module named; nullptr where Qt's
// Wayland platform is missing. The platform goes as an argument: the helper sets Qt's variable.
inline std::unique_ptr<desktop::Helper> startWaylandQtField(const QString& imModule) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_IM_MODULE"), imModule);
    auto field = std::make_unique<desktop::Helper>(QStringLiteral(SORANE_QT_FIELD),
                                                   QStringList{QStringLiteral("-platform"), QStringLiteral("wayland")}, env);
    if (!field->started() || field->readReply() != QByteArray("ready")) return nullptr;
    return field;
}
#endif

// Focuses a window by its process through sway, as a user's click would; true once it has the
// focus. A client's window is sway's a little after the client has mapped it.
inline bool focus(desktop::Helper& window) {
    const QString command = QStringLiteral("[pid=%1] focus").arg(window.pid());
    return desktop::waitUntil([&] { return Session::instance().sway().command(command).has_value(); }, 5000) &&
           window.ask("await-focus 5000") == QByteArray("yes");
}

inline QString fieldText(desktop::Helper& field) {
    const auto reply = field.ask("text");
    if (!reply || !reply->startsWith("text")) return QStringLiteral("<no answer>");
    return QString::fromUtf8(QByteArray::fromBase64(reply->mid(4).trimmed()));
}

// The Wayland clipboard as a Wayland client reads it (wl-paste): nullopt when it holds no text.
inline std::optional<QByteArray> waylandClipboard() {
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"),
                                             QStringLiteral("text/plain;charset=utf-8")});
    if (!paste.waitForFinished(5000) || paste.exitCode() != 0) return std::nullopt;
    return paste.readAllStandardOutput();
}

// Takes the Wayland clipboard as a user's copy in a Wayland program would (wl-copy stays to serve it).
inline bool copyOnWayland(const QByteArray& text) {
    QProcess copy;
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")});
    if (!copy.waitForStarted(5000)) return false;
    copy.write(text);
    copy.closeWriteChannel();
    return copy.waitForFinished(5000) && copy.exitCode() == 0;
}

}  // namespace sorane::wayland
