/*
 * Checks how a desktop entry's Exec line is quoted and read back, and how the login item built on
 * it writes, recognises and removes its autostart entry. The login item tests mostly work on real
 * files in a temporary folder: they set up a Rig, take an item from it, then look at the entry on
 * disk and at what the item says. Some write the entry themselves to see which contents count as
 * enabled. The launch tests vary the cgroup text, environment and arguments instead, since those
 * decide whether the session started the process.
 */
#include "platform/linux/desktop_entry.h"
#include "platform/linux/login_item_xdg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sorane {
namespace {

// A login item over a temporary autostart folder, a pretend cgroup file and an executable of
// its own.
struct Rig {
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order they are declared.
    QTemporaryDir dir;
    // The space in the folder name makes an entry for this path depend on correct quoting;
    // unquoted, it would split into two arguments.
    QString executable = dir.filePath(QStringLiteral("app folder/bin/sorane"));
    QString cgroup = dir.filePath(QStringLiteral("cgroup"));
    QStringList arguments{QStringLiteral("sorane")};
    // Starts empty rather than as a copy of the test runner's environment, so a variable of the
    // real session cannot change a result.
    QProcessEnvironment environment;

    Rig() {
        QDir().mkpath(QFileInfo(executable).absolutePath());
        writeFile(executable, "#!/bin/sh\n");
        writeFile(cgroup, "0::/user.slice/user-1000.slice/session-2.scope\n");
    }
    // Replaces what the file held, but does not create its folder; callers make that first. A
    // failed assertion here ends only this function, not the test that called it.
    static void writeFile(const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The constructor does not create this folder or its parent, so enabling has to make both.
    QString folder() const { return dir.filePath(QStringLiteral("config/autostart")); }
    // Builds a new item from the fields as they are now, so a test changes arguments or
    // environment before calling this.
    XdgAutostartLoginItem item() const {
        return XdgAutostartLoginItem({folder(), executable, cgroup, arguments, environment});
    }
    QString entryPath() const { return folder() + QStringLiteral("/com.pelgo.brightfern.vuderoro.desktop"); }
    // A missing entry and an empty one both come back as empty bytes; tests that care about the
    // difference check that the file exists.
    QByteArray entry() const {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST(DesktopEntry, ExecQuotingRoundTripsAwkwardPaths) {
    for (const QString& path : {QStringLiteral("/opt/sorane/bin/sorane"), QStringLiteral("/home/u/My Apps/bin/sorane"),
                               QStringLiteral("/tmp/it's \"quoted\"/bin/sorane"), QStringLiteral("/tmp/$HOME/`x`/bin/sorane"),
                               QStringLiteral("/tmp/back\\slash/100%/bin/sorane"), QStringLiteral("/tmp/日本語/bin/sorane")}) {
        SCOPED_TRACE(path.toStdString());
        // Two layers go on here, the quoting of one argument and then the escaping of the whole
        // value. Reading takes them off in the opposite order: parse undoes the escaping and
        // execArguments the quoting. The added -x shows that the argument ends where the path
        // does.
        const QString value = desktop_entry::escapeValue(desktop_entry::quoteExecArgument(path) + QStringLiteral(" -x"));
        const auto parsed = desktop_entry::parse("[Desktop Entry]\nExec=" + value.toUtf8() + "\n");
        ASSERT_TRUE(parsed);
        EXPECT_EQ(desktop_entry::execArguments(parsed->at(QStringLiteral("Exec"))),
                  (QStringList{path, QStringLiteral("-x")}));
    }
}

TEST(DesktopEntry, ReadsTheDesktopsOwnForms) {
    // Only the [Desktop Entry] group counts, so Exec=no before it and Name=later after it are
    // ignored. Within the group the first of two equal keys wins, which leaves out Exec=second,
    // and \s in a value becomes a space.
    const auto parsed = desktop_entry::parse("# comment\n[Other]\nExec=no\n[Desktop Entry]\nName=A\\sB\nExec=sorane %U -a\n"
                                             "Exec=second\n[Desktop Action x]\nName=later\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at(QStringLiteral("Name")), QStringLiteral("A B"));
    EXPECT_EQ(parsed->at(QStringLiteral("Exec")), QStringLiteral("sorane %U -a"));
    // A field code such as %U stands for files the desktop would pass, so it is dropped and not
    // handed on as an argument.
    EXPECT_EQ(desktop_entry::execArguments(QStringLiteral("sorane %U -a")), (QStringList{"sorane", "-a"}));
    // Malformed input gives no result instead of a partial one: here a quote that never closes,
    // and below a key outside any group.
    EXPECT_FALSE(desktop_entry::execArguments(QStringLiteral("\"unbalanced")));
    EXPECT_FALSE(desktop_entry::parse("Exec=sorane\n"));
}

TEST(XdgAutostartLoginItem, EnablingWritesAnEntryForThisExecutableAndDisablingRemovesIt) {
    Rig rig;
    // One item serves the whole test, so its answer has to change as the entry comes and goes.
    // setEnabled returns nothing on success and the error text on failure.
    XdgAutostartLoginItem item = rig.item();
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(item.setEnabled(false), std::nullopt);  // nothing to remove is no failure
    ASSERT_EQ(item.setEnabled(true), std::nullopt);
    EXPECT_TRUE(item.isEnabled());
    const auto parsed = desktop_entry::parse(rig.entry());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(desktop_entry::execArguments(parsed->at(QStringLiteral("Exec"))),
              QStringList{rig.executable} + XdgAutostartLoginItem::marker);
    // Nothing of ours is left beside it (the write is atomic).
    EXPECT_EQ(QDir(rig.folder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("com.pelgo.brightfern.vuderoro.desktop")});
    ASSERT_EQ(item.setEnabled(false), std::nullopt);
    EXPECT_FALSE(QFile::exists(rig.entryPath()));
    EXPECT_FALSE(item.isEnabled());
}

// Its Exec= line runs at every login: whatever the umask, no one else may rewrite the entry.
TEST(XdgAutostartLoginItem, TheEntryAndTheFoldersMadeForItArePrivate) {
    // Neither mask takes away the owner's or the group's write permission, and 000 takes away
    // nothing: a file created with 0666 would end up as 0664 or 0666. The private modes below
    // therefore have to be asked for explicitly.
    for (const mode_t mask : {mode_t(002), mode_t(000)}) {
        SCOPED_TRACE(mask);
        Rig rig;
        // The umask belongs to the whole process, so it is put back before the first assertion; a
        // failure that returned early would otherwise leave it changed for later tests.
        const mode_t before = ::umask(mask);
        const std::optional<QString> failure = rig.item().setEnabled(true);
        ::umask(before);
        ASSERT_EQ(failure, std::nullopt);
        // Looks at the path itself without following a link and keeps only the permission bits. A
        // path that cannot be read gives 0, which matches none of the expected modes.
        auto modeOf = [](const QString& path) {
            struct stat st {};
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
        };
        EXPECT_EQ(modeOf(rig.entryPath()), 0600u);
        EXPECT_EQ(modeOf(rig.folder()), 0700u);
        EXPECT_EQ(modeOf(QFileInfo(rig.folder()).absolutePath()), 0700u);
    }
}

TEST(XdgAutostartLoginItem, EnabledOnlyForAnEntryThatStartsThisInstallation) {
    struct Case {
        const char* name;
        QByteArray text;
        bool enabled;
    };
    Rig rig;
    // Encoded in the same two steps as in the quoting test, because the executable's path contains
    // a space.
    const QByteArray exec = desktop_entry::escapeValue(desktop_entry::quoteExecArgument(rig.executable)).toUtf8();
    // The first Exec argument decides whose entry it is, so extra arguments and a missing Type do
    // no harm. Either switch turns a matching entry off, while the GNOME key set to true leaves it
    // on.
    const std::vector<Case> cases = {
        {"ours", "[Desktop Entry]\nType=Application\nExec=" + exec + "\n", true},
        {"ours with arguments", "[Desktop Entry]\nExec=" + exec + " -loginItem YES\n", true},
        {"hidden by the desktop's switch", "[Desktop Entry]\nExec=" + exec + "\nHidden=true\n", false},
        {"switched off in GNOME", "[Desktop Entry]\nExec=" + exec + "\nX-GNOME-Autostart-enabled=false\n", false},
        {"switched on in GNOME", "[Desktop Entry]\nExec=" + exec + "\nX-GNOME-Autostart-enabled=true\n", true},
        {"another copy", "[Desktop Entry]\nExec=/usr/bin/sorane\n", false},
        {"no Exec", "[Desktop Entry]\nType=Application\n", false},
        {"not a desktop entry", "garbage\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(rig.folder());
        // Each case overwrites the same entry, so nothing carries over from the one before. The
        // empty case leaves a file of no bytes, not a missing file.
        Rig::writeFile(rig.entryPath(), c.text);
        EXPECT_EQ(rig.item().isEnabled(), c.enabled);
    }
    // The same executable reached through a link is this installation.
    const QString link = rig.dir.filePath(QStringLiteral("link"));
    // The link points to the folder holding the executable, so link/sorane differs from the
    // installed path as text and matches only once links are resolved.
    ASSERT_TRUE(QFile::link(QFileInfo(rig.executable).absolutePath(), link));
    Rig::writeFile(rig.entryPath(), "[Desktop Entry]\nExec=" + link.toUtf8() + "/sorane\n");
    EXPECT_TRUE(rig.item().isEnabled());
}

TEST(XdgAutostartLoginItem, AFolderThatCannotBeWrittenGivesTheErrorAndStaysOff) {
    Rig rig;
    // A file where the autostart folder should be: no privilege gets past that.
    QDir().mkpath(QFileInfo(rig.folder()).absolutePath());
    Rig::writeFile(rig.folder(), "not a folder");
    XdgAutostartLoginItem item = rig.item();
    const std::optional<QString> failure = item.setEnabled(true);
    ASSERT_TRUE(failure);
    // The message has to name the folder, so that the user can tell which path is in the way.
    EXPECT_TRUE(failure->contains(rig.folder())) << failure->toStdString();
    EXPECT_FALSE(item.isEnabled());
}

TEST(XdgAutostartLoginItem, TheExecutableFollowsAMoveOnlyWhenEnabled) {
    Rig rig;
    XdgAutostartLoginItem item = rig.item();
    // The space and the $ both need quoting in an Exec line, so the last check also shows that the
    // new path was encoded properly.
    const QString moved = rig.dir.filePath(QStringLiteral("Applications/Sorane $1/bin/sorane"));
    QDir().mkpath(QFileInfo(moved).absolutePath());
    Rig::writeFile(moved, "#!/bin/sh\n");
    // With no entry present, a new path is accepted as a success and nothing is written.
    EXPECT_EQ(item.setExecutable(moved), std::nullopt);
    EXPECT_FALSE(QFile::exists(rig.entryPath()));  // off stays off

    ASSERT_EQ(item.setEnabled(true), std::nullopt);
    // Now an entry exists: the call must succeed, leave the item enabled and leave the entry
    // starting the moved executable.
    ASSERT_EQ(item.setExecutable(moved), std::nullopt);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(desktop_entry::execArguments(desktop_entry::parse(rig.entry())->at(QStringLiteral("Exec")))->first(), moved);
}

// Two signs count as a launch by the session: the cgroup names this program's own autostart unit,
// with or without the marker, or an autostart id and the marker are both present. The id alone may
// be inherited from a parent and the marker alone may be typed, so neither is enough. Another
// program's unit does not count even with the marker.
TEST(XdgAutostartLoginItem, LaunchedByTheSessionsAutostartOnly) {
    struct Case {
        const char* name;
        QByteArray cgroup;
        QString autostartId;
        bool marker;
        bool launched;
    };
    const std::vector<Case> cases = {
        {"systemd's autostart unit",
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-com.pelgo.brightfern.vuderoro@autostart.service\n",
         {}, true, true},
        {"the unit among other hierarchies",
         "12:pids:/user.slice\n1:name=systemd:/user.slice/user@1000.service/app.slice/"
         "app-com.pelgo.brightfern.vuderoro@autostart.service\n",
         {}, false, true},
        {"the application menu's scope", "0::/user.slice/user@1000.service/app.slice/app-gnome-com.pelgo.brightfern.vuderoro-4242.scope\n",
         {}, false, false},
        {"another program's autostart unit", "0::/user.slice/user@1000.service/app.slice/app-other@autostart.service\n", {},
         true, false},
        {"a terminal", "0::/user.slice/user-1000.slice/session-2.scope\n", {}, false, false},
        {"session manager's autostart with our marker", "0::/user.slice/user-1000.slice/session-2.scope\n",
         QStringLiteral("10d3f6a1b7"), true, true},
        {"an autostart id inherited without our marker", "0::/user.slice/user-1000.slice/session-2.scope\n",
         QStringLiteral("10d3f6a1b7"), false, false},
        {"our marker typed by hand", "0::/user.slice/user-1000.slice/session-2.scope\n", {}, true, false},
        {"no cgroup file", {}, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Rig for each case, because the environment and arguments are added to below and
        // would otherwise pile up.
        Rig rig;
        // Empty text stands for no file at all; the Rig has already written one, so it must be
        // removed.
        if (c.cgroup.isEmpty()) QFile::remove(rig.cgroup);
        else Rig::writeFile(rig.cgroup, c.cgroup);
        if (!c.autostartId.isEmpty()) rig.environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), c.autostartId);
        if (c.marker) rig.arguments += XdgAutostartLoginItem::marker;
        EXPECT_EQ(rig.item().launchedThisProcess(), c.launched);
    }
}

TEST(XdgAutostartLoginItem, TheFolderComesFromTheConfigHome) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/somewhere/config"));
    // With no folder given, the item derives it from the environment. Only the path is computed
    // here, so none of these folders need to exist.
    EXPECT_EQ(XdgAutostartLoginItem({.executable = QStringLiteral("/x"), .environment = environment}).entryPath(),
              QStringLiteral("/somewhere/config/autostart/com.pelgo.brightfern.vuderoro.desktop"));
    // The XDG base directory rules accept absolute paths only, so a relative value is ignored and
    // the folder falls back to .config under HOME.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("relative"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
    EXPECT_EQ(XdgAutostartLoginItem({.executable = QStringLiteral("/x"), .environment = environment}).entryPath(),
              QStringLiteral("/home/u/.config/autostart/com.pelgo.brightfern.vuderoro.desktop"));
}

}  // namespace
}  // namespace sorane
