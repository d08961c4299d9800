/*
 * Checks how a settings address becomes a command, when the Wayland notice appears, and how cue
 * sounds are found and played. The settings tests go through SettingsRig, whose lambdas stand in
 * for program lookup and launch, so commands are recorded and no program starts. The last test
 * plays a cue on a test PulseAudio server and is skipped if that can't start. It sets PULSE_SERVER
 * before playing and unsets it afterwards, as the variable belongs to the whole process.
 */
#include "app/app_model.h"
#include "core/log.h"
#include "fakes/pulse_test_server.h"
#include "platform/linux/cue_player_canberra.h"
#include "platform/linux/desktop_settings_linux.h"
#include "platform/linux/linux_app_services.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <canberra.h>

#include <future>

namespace sorane {
namespace {

using Page = LinuxDesktopSettings::Page;

// The settings tool over a pretend desktop: which program it would start, found or not.
struct SettingsRig {
    // Each entry is a program and its arguments joined by spaces, added before startWorks is
    // returned, so a failed start shows up here too.
    QStringList started;
    QStringList installed{QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings"), QStringLiteral("xdg-open")};
    bool startWorks = true;

    // The lambdas capture this, so the rig must outlive the returned tool. A null currentDesktop
    // leaves XDG_CURRENT_DESKTOP out of the environment altogether.
    LinuxDesktopSettings tool(const QString& currentDesktop) {
        QProcessEnvironment environment;
        if (!currentDesktop.isNull()) environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), currentDesktop);
        return LinuxDesktopSettings({environment,
                                     [this](const QString& program, const QStringList& arguments) {
                                         started << (QStringList{program} + arguments).join(u' ');
                                         return startWorks;
                                     },
                                     [this](const QString& name) {
                                         // An empty string means not found. A hit such as xdg-open
                                         // becomes /usr/bin/xdg-open, the path the expected
                                         // commands begin with.
                                         return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
                                     }});
    }
};

TEST(LinuxDesktopSettings, TheThreeAddressesOpenTheDesktopsOwnPages) {
    struct Case {
        QString desktop;
        QString address;
        QString command;
    };
    // XDG_CURRENT_DESKTOP may be a colon-separated list, so ubuntu:GNOME and Budgie:GNOME have to
    // lead to the GNOME tool. The XFCE row shows an ordinary web address going to xdg-open.
    const std::vector<Case> cases = {
        {QStringLiteral("GNOME"), AppModel::microphonePaneAddress, QStringLiteral("/usr/bin/gnome-control-center sound")},
        {QStringLiteral("ubuntu:GNOME"), AppModel::accessibilityPaneAddress,
         QStringLiteral("/usr/bin/gnome-control-center universal-access")},
        {QStringLiteral("Budgie:GNOME"), AppModel::keyboardPaneAddress,
         QStringLiteral("/usr/bin/gnome-control-center keyboard")},
        {QStringLiteral("KDE"), AppModel::microphonePaneAddress, QStringLiteral("/usr/bin/systemsettings kcm_pulseaudio")},
        {QStringLiteral("KDE"), AppModel::accessibilityPaneAddress, QStringLiteral("/usr/bin/systemsettings kcm_access")},
        {QStringLiteral("KDE"), AppModel::keyboardPaneAddress, QStringLiteral("/usr/bin/systemsettings kcm_keyboard")},
        {QStringLiteral("XFCE"), QStringLiteral("https://example.org/help"),
         QStringLiteral("/usr/bin/xdg-open https://example.org/help")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.desktop + u' ' + c.address).toStdString());
        SettingsRig rig;
        EXPECT_TRUE(rig.tool(c.desktop).open(c.address));
        EXPECT_EQ(rig.started, QStringList{c.command});
    }
}

TEST(LinuxDesktopSettings, AnUnknownDesktopOrAMissingToolOpensNothingAndSaysWhy) {
    struct Case {
        const char* name;
        QString desktop;
        QStringList installed;
        bool startWorks;
        QString address;
        QString logged;
    };
    // The first row has xdg-open installed, yet a settings address must not fall through to it. An
    // unset desktop is logged as 不明, and a tool is named without its path.
    const std::vector<Case> cases = {
        {"XFCE", QStringLiteral("XFCE"), {QStringLiteral("xdg-open")}, true, AppModel::microphonePaneAddress,
         QStringLiteral("設定を開けない: このデスクトップ(XFCE)の設定の開き方がわからない")},
        {"no desktop named", QString(), {}, true, AppModel::keyboardPaneAddress,
         QStringLiteral("設定を開けない: このデスクトップ(不明)の設定の開き方がわからない")},
        {"GNOME without its settings", QStringLiteral("GNOME"), {}, true, AppModel::microphonePaneAddress,
         QStringLiteral("設定を開けない: gnome-control-center が見つからない")},
        {"a start that fails", QStringLiteral("KDE"), {QStringLiteral("systemsettings")}, false,
         AppModel::keyboardPaneAddress, QStringLiteral("設定を開けない: systemsettings を起動できない")},
        {"an address of no page", QStringLiteral("GNOME"), {QStringLiteral("gnome-control-center")}, true,
         QStringLiteral("sorane-settings:other"),
         QStringLiteral("設定を開けない: 知らないアドレス sorane-settings:other")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        rig.installed = c.installed;
        rig.startWorks = c.startWorks;
        log::Capture capture;
        EXPECT_FALSE(rig.tool(c.desktop).open(c.address));
        EXPECT_EQ(capture.messages(), QStringList{c.logged});
        // The KDE row gets as far as the launcher, which records the command and then returns
        // false, so started isn't empty there. The other rows must stop before any launch.
        if (c.startWorks) {
            EXPECT_TRUE(rig.started.isEmpty());
        }
    }
}

TEST(WaylandSessionNotice, OnlyAWaylandSessionThatAlsoOffersX) {
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        const char* display;
        bool notice;
    };
    // DISPLAY is required, together with either XDG_SESSION_TYPE=wayland or a WAYLAND_DISPLAY. So
    // wayland with :0 is enough for a notice, while wayland with wayland-0 but no DISPLAY gives
    // none.
    const std::vector<Case> cases = {
        {"wayland", "wayland-0", ":0", true}, {"wayland", nullptr, ":0", true}, {nullptr, "wayland-0", ":0", true},
        {"x11", nullptr, ":0", false},        {"wayland", "wayland-0", nullptr, false}, {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        if (c.sessionType) environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromLatin1(c.sessionType));
        if (c.waylandDisplay) environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(c.waylandDisplay));
        if (c.display) environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        EXPECT_EQ(!waylandSessionNotice(environment).isEmpty(), c.notice)
            << (c.sessionType ? c.sessionType : "-") << ' ' << (c.waylandDisplay ? c.waylandDisplay : "-") << ' '
            << (c.display ? c.display : "-");
    }
}

TEST(CanberraCuePlayer, FindsItsSoundsAndPlaysNothingWithoutThem) {
    // In the build tree the shipped sounds come from the source tree; stop and cancel share one.
    CanberraCuePlayer shipped;
    EXPECT_EQ(shipped.fileFor(Cue::start), QStringLiteral(SORANE_SOURCE_DIR "/data/sounds/start.oga"));
    EXPECT_EQ(shipped.fileFor(Cue::stop), QStringLiteral(SORANE_SOURCE_DIR "/data/sounds/stop.oga"));
    EXPECT_EQ(shipped.fileFor(Cue::cancel), shipped.fileFor(Cue::stop));
    QTemporaryDir empty;
    // A folder without sounds gives an empty path, and play then returns false.
    CanberraCuePlayer missing({empty.path(), {}});
    EXPECT_TRUE(missing.fileFor(Cue::start).isEmpty());
    EXPECT_FALSE(missing.play(Cue::start, {}));
    CanberraCuePlayer switchedOff({{}, [] { return false; }});
    EXPECT_FALSE(switchedOff.play(Cue::stop, {}));
}

TEST(CanberraCuePlayer, PlaysTheShippedSoundThroughTheSoundServer) {
    testing::PulseTestServer server;
    if (const QString why = server.start(); !why.isEmpty()) GTEST_SKIP() << "no PulseAudio server: " << why.toStdString();
    qputenv("PULSE_SERVER", server.address());
    {
        // The inner scope destroys the player while the server is still running and PULSE_SERVER
        // is still set.
        CanberraCuePlayer player;
        // The test server's null sink plays out with two seconds of latency: one cue is enough.
        std::promise<int> result;
        ASSERT_TRUE(player.play(Cue::start, [&result](int code) { result.set_value(code); }));
        std::future<int> done = result.get_future();
        // Nothing pumps Qt events during this wait, so the callback must not depend on them. The
        // time limit turns a callback that never comes into a failed check, where get() alone
        // would block forever.
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const int code = done.get();
        EXPECT_EQ(code, CA_SUCCESS) << ca_strerror(code);
    }
    qunsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace sorane
