#include "fakes/private_session.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace sorane::testing {

namespace {

// Set by whoever made the session; its processes keep it.
constexpr const char* sessionVariable = "SORANE_TEST_SESSION";
// Where scripts/test wants the sessions of its run, all removed as the run ends.
constexpr const char* runVariable = "SORANE_TEST_RUN";

// What reaches the user's desktop or picks among its code paths.
constexpr const char* userSessionVariables[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "ICEAUTHORITY", "AT_SPI_BUS_ADDRESS",
    "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE", "PULSE_COOKIE", "XDG_SESSION_TYPE", "XDG_SESSION_ID",
    "XDG_SESSION_DESKTOP", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SEAT", "XDG_VTNR", "QT_IM_MODULE",
    "GTK_IM_MODULE", "XMODIFIERS", "GTK_MODULES", "NO_AT_BRIDGE",
};

}  // namespace

QString leaveTheUserSession() {
    const QString existing = qEnvironmentVariable(sessionVariable);
    if (!existing.isEmpty()) return existing;

    // The hub cache where the user's own downloads go, before home moves.
    if (qEnvironmentVariableIsEmpty("HF_HOME") && qEnvironmentVariableIsEmpty("HF_HUB_CACHE")) {
        QByteArray home = qgetenv("HOME");
        if (home.isEmpty())
            if (const passwd* user = ::getpwuid(::getuid())) home = user->pw_dir;
        if (!home.isEmpty()) qputenv("HF_HOME", home + "/.cache/huggingface");
    }

    // Removed as the process ends, after the application object.
    const QString base = qEnvironmentVariableIsEmpty(runVariable) ? QDir::tempPath() : qEnvironmentVariable(runVariable);
    static std::unique_ptr<QTemporaryDir> folder =
        std::make_unique<QTemporaryDir>(base + QStringLiteral("/sorane-test-XXXXXX"));
    if (!folder->isValid()) qFatal("cannot make the tests' private session folder: %s", qPrintable(folder->errorString()));
    const QString root = folder->path();
    const struct {
        const char* variable;
        const char* path;
    } places[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "run"},
    };
    for (const auto& place : places) {
        const QString path = root + u'/' + QLatin1String(place.path);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(place.variable, QFile::encodeName(path));
    }
    for (const char* variable : userSessionVariables) qunsetenv(variable);
    // Nothing listens at these: a test that wants a bus or a sound server starts its own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(root) + "/run/no-session-bus");
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(root) + "/run/no-sound-server");
    // Settings of GTK programs stay in memory, never in the user's dconf.
    qputenv("GSETTINGS_BACKEND", "memory");
    qputenv(sessionVariable, QFile::encodeName(root));
    return root;
}

}  // namespace sorane::testing
