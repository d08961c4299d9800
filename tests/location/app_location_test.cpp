/*
 * Exercises finding, moving, relaunching and revealing an application tree, with real files in
 * throwaway folders and the system calls replaced by callbacks. A Scene holds the folders and the
 * switches, and its platform() hands the code under test callbacks that read those members when
 * called, so a test sets fields first and then acts. What the code asks for is gathered in the
 * scene's Recorder and compared afterwards together with the files on disk. The tests towards the
 * end drop most of the fakes and work with a real shell, prepared mount and user-dirs text, the
 * real trash and the test binary itself.
 */
#include "app/app_location.h"
#include "app/shipped_data.h"
#include "core/log.h"
#include "fakes/child_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace sorane;
using namespace sorane::AppLocation;

namespace {

// File name of the desktop entry that makeApp writes by default. A tree in the target folder with
// this entry counts as an older copy and is replaced; one with another entry, or with none, blocks
// the move.
const QString ourId = QStringLiteral("com.pelgo.brightfern.vuderoro.desktop");
const QByteArray originMark = "user.xdg.origin.url";

// Creates the missing parent folders first. The fatal assertion needs a void function and leaves
// only this helper, so a test goes on after a failed open.
void writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
    f.close();
    // Set after the file exists, so the requested mode is not narrowed by the umask. Without
    // permissions the file keeps the mode that the umask gave it.
    if (permissions) f.setPermissions(permissions);
}

// A missing file and an empty one both give an empty array. The callers use this: a snapshot of an
// absent copy equals a later read of it, and a wait can poll until there is content.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks at a link itself, not at its target. An empty value counts as a mark, since its length 0
// is not negative. A value over 256 bytes would fail and read as absent; mark() writes far shorter
// ones.
bool hasMark(const QString& path, const char* name = "user.xdg.origin.url") {
    char value[256];
    return lgetxattr(QFile::encodeName(path).constData(), name, value, sizeof value) >= 0;
}

// Unlike hasMark this follows links. The results are not checked: where the file system has no
// user attributes, no mark appears and hasMark stays false.
void mark(const QString& path) {
    const QByteArray url = "https://example.org/sorane.tar.gz";
    setxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", url.constData(), size_t(url.size()), 0);
    setxattr(QFile::encodeName(path).constData(), "user.xdg.referrer.url", url.constData(), size_t(url.size()), 0);
}

// A relocatable application tree as `cmake --install` lays it out; bin/sorane without its
// executable bit, as some archive tools leave it.
void makeApp(const QString& folder, const QString& desktopId = ourId, const QByteArray& tag = "new") {
    // The explicit mode 0644 makes any execute bit found after a move the work of the move. The
    // tag ends up in the second line, "# new" or "# old", and tells two trees apart once they have
    // changed places.
    writeFile(folder + "/bin/sorane", "#!/bin/sh\n# " + tag + "\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // An empty id leaves a tree without any desktop entry, hence without an identity.
    if (!desktopId.isEmpty()) writeFile(folder + "/share/applications/" + desktopId, "[Desktop Entry]\n");
    writeFile(folder + "/share/sorane/sounds/start.oga", "x");
    QDir().mkpath(folder + "/share");
}

// Each list keeps the order of the calls. Tests that act in several phases assign an empty
// Recorder in between, so that later expectations see only later calls.
struct Recorder {
    QStringList trashed;
    std::vector<std::pair<QString, QStringList>> started;
    QStringList moved;
    QStringList shown;
    QStringList opened;
    int terminated = 0;
};

// A home, a download folder, a temporary folder and a system Applications folder in one
// temporary root, and a platform that records what it is asked to start, trash and open.
struct Scene {
    // Deletes the whole tree when the scene is destroyed; the paths below all start here.
    QTemporaryDir root;
    QString home, downloads, temporary, systemApps, trash, app;
    // Compared as exact path strings: naming a folder says nothing about what lies inside it.
    std::set<QString> unwritable, undeletable;
    QStringList arguments = {QStringLiteral("sorane")};
    MountFacts mount;
    // False makes a start of /bin/sh report failure; other programs still report success.
    bool shellStarts = true;
    bool trashWorks = true;
    bool fileManagerAnswers = true;
    Recorder rec;

    // Neither the system Applications folder nor the application tree is made here. An absent
    // system folder is thus the default, and a test that wants one creates it. The trash must
    // exist, because trashing renames into it.
    Scene() {
        home = root.filePath("home/user");
        downloads = home + "/Downloads";
        temporary = root.filePath("tmp");
        systemApps = root.filePath("Applications");
        trash = root.filePath("trash");
        for (const QString& d : {home, downloads, temporary, trash}) QDir().mkpath(d);
        app = downloads + "/Sorane";
    }

    // The callbacks capture this, so the scene must outlive the Platform, and later changes to
    // app, arguments or mount still take effect. The system Applications path is the exception: it
    // is copied when platform() runs. A test may replace single callbacks in the returned value.
    Platform platform() {
        Platform p;
        p.executablePath = [this] { return app + "/bin/sorane"; };
        p.arguments = [this] { return arguments; };
        p.temporaryFolders = [this] { return QStringList{temporary}; };
        p.downloadFolder = [this] { return downloads; };
        p.mountFacts = [this](const QString&) { return mount; };
        p.homeFolder = [this] { return home; };
        p.systemApplicationsFolder = systemApps;
        // Asks the disk as well as the set, so a folder that does not exist is not writable.
        p.writable = [this](const QString& path) { return QFileInfo(path).isWritable() && !unwritable.count(path); };
        p.deletable = [this](const QString& path) { return !undeletable.count(path); };
        // On refusal the text goes out through error, and the move is expected to hand exactly
        // that text on as its failure description.
        p.moveToTrash = [this](const QString& path, QString* error) {
            if (!trashWorks) {
                *error = QStringLiteral("ゴミ箱に入れられません");
                return false;
            }
            // Recorded before the rename, so the count is already 1 for the first item: it lands
            // in trash/1, the next in trash/2, and equal folder names do not collide.
            rec.trashed << path;
            return QDir().rename(path, trash + "/" + QString::number(rec.trashed.size()));
        };
        // Starts nothing. The call is recorded even when it reports failure, so a failed attempt
        // through the shell is still the first entry.
        p.startDetached = [this](const QString& program, const QStringList& args) {
            rec.started.emplace_back(program, args);
            return program != QLatin1String("/bin/sh") || shellStarts;
        };
        p.processId = [] { return qint64(4242); };
        p.terminate = [this] { ++rec.terminated; };
        p.showItems = [this](const QStringList& uris) {
            rec.shown << uris;
            return fileManagerAnswers;
        };
        p.openFolder = [this](const QString& folder) {
            rec.opened << folder;
            return true;
        };
        return p;
    }

    // An empty result means success. The callback passed in receives the path of the executable at
    // its new place, which is kept in rec.moved.
    std::optional<MoveFailure> move() {
        return moveAndRelaunch([this](const QString& exe) { rec.moved << exe; }, platform());
    }
};

// Every TEST_F gets a fresh scene this way. Tests that need one scene per table row use plain TEST
// and build a Scene inside the loop.
class AppLocationTest : public ::testing::Test, public Scene {};

// ---- where the application runs ----------------------------------------------------------

TEST_F(AppLocationTest, ApplicationFolderIsTheTreeAroundBin) {
    struct Case {
        const char* name;
        QString executable;
        bool withShare;
        bool expected;
    } cases[] = {
        {"installed tree", "/inst/bin/sorane", true, true},
        {"no share folder", "/inst/bin/sorane", false, false},
        {"build folder", "/build/src/sorane", true, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // Splitting "/inst/bin/sorane" at the slashes gives "", "inst", "bin" and "sorane";
        // section 1 is "inst", the folder that holds bin and that applicationFolder must return.
        const QString folder = dir.filePath(c.executable.section('/', 1, 1));
        writeFile(dir.path() + c.executable, "");
        if (c.withShare) QDir().mkpath(folder + "/share");
        Platform p;
        p.executablePath = [&] { return dir.path() + c.executable; };
        const auto found = applicationFolder(p);
        EXPECT_EQ(found.has_value(), c.expected) << c.name;
        // EXPECT does not stop the test, so this keeps an unexpected empty result from being
        // dereferenced.
        if (found && c.expected) {
            EXPECT_EQ(*found, folder) << c.name;
        }
    }
}

TEST_F(AppLocationTest, TemporaryPlaces) {
    QDir().mkpath(root.filePath("tmpother/app"));
    QDir().mkpath(home + "/Applications/Sorane");
    // By its text the linked path lies in the home folder; only resolving the link shows that it
    // is in the temporary one.
    QFile::link(temporary, home + "/linked-tmp");
    // The two values in mount are readOnly and removable, in that order. "tmpother" starts with
    // "tmp", so a bare prefix comparison would wrongly match; the comparison has to end at a
    // folder boundary. The last row shows that /usr is exempt although its mount is read-only.
    struct Case {
        const char* name;
        QString folder;
        QString downloadFolder;
        MountFacts mount;
        bool expected;
    } cases[] = {
        {"temporary folder", temporary + "/Sorane", downloads, {}, true},
        {"temporary folder itself", temporary, downloads, {}, true},
        {"a sibling whose name starts alike", root.filePath("tmpother/app"), downloads, {}, false},
        {"through a link into a temporary folder", home + "/linked-tmp", downloads, {}, true},
        {"download folder", downloads + "/Sorane", downloads, {}, true},
        {"download folder disabled (points at home)", home + "/Applications/Sorane", home, {}, false},
        {"read-only mount", home + "/Applications/Sorane", downloads, {true, false}, true},
        {"removable mount", home + "/Applications/Sorane", downloads, {false, true}, true},
        {"Applications folder in home", home + "/Applications/Sorane", downloads, {}, false},
        {"package-manager tree on a read-only mount", QStringLiteral("/usr/lib/sorane"), downloads, {true, false}, false},
    };
    for (const Case& c : cases) {
        Platform p = platform();
        p.downloadFolder = [&] { return c.downloadFolder; };
        p.mountFacts = [&](const QString&) { return c.mount; };
        EXPECT_EQ(liesInTemporaryPlace(c.folder, p), c.expected) << c.name;
    }
}

TEST_F(AppLocationTest, TranslocationAndOriginalLocation) {
    makeApp(app);
    // The tree lies in Downloads, which is enough to count as translocated, and it is its own
    // original location.
    EXPECT_TRUE(detectTranslocation(platform()));
    EXPECT_EQ(originalLocation(platform()), app);

    // A normally installed application: only the argument makes it translocated, and there is no original.
    app = home + "/Applications/Sorane";
    makeApp(app);
    EXPECT_FALSE(detectTranslocation(platform()));
    arguments << QStringLiteral("-simulateTranslocation");
    EXPECT_TRUE(detectTranslocation(platform()));
    EXPECT_EQ(originalLocation(platform()), std::nullopt);

    // Running from a build folder is never translocated, even from /tmp.
    arguments = {QStringLiteral("sorane")};
    app = temporary + "/build";
    writeFile(app + "/src/sorane", "");
    Platform p = platform();
    // The scene's own callback would answer bin/sorane. With the program in src there is no
    // application folder, so the temporary location no longer matters.
    p.executablePath = [&] { return app + "/src/sorane"; };
    EXPECT_FALSE(detectTranslocation(p));
}

// With exactly one entry its file name is the identity. Two entries are ambiguous and a missing
// tree has none; both give an empty result, not a guess.
TEST_F(AppLocationTest, IdentityIsTheOneDesktopEntry) {
    makeApp(app);
    EXPECT_EQ(identity(app), ourId);
    writeFile(app + "/share/applications/other.desktop", "");
    EXPECT_EQ(identity(app), std::nullopt);
    EXPECT_EQ(identity(root.filePath("nothing")), std::nullopt);
}

// ---- the move ----------------------------------------------------------------------------

TEST(AppLocationMove, Cases) {
    // One row per outcome. An empty error means the move must succeed and destination is checked;
    // with an error set, destination is not used.
    struct Case {
        const char* name;
        // Runs after the default tree in Downloads is made and marked, and may replace t.app
        // altogether.
        std::function<void(Scene&)> setup;
        std::optional<QString> error;   // expected failure text
        QString destination;            // relative to the test root, on success
        bool originalKept;
        bool trashesOld = false;
    };
    const QString homeDest = "home/user/Applications/Sorane";
    const Case cases[] = {
        {"/Applications absent: skipped and never created, the home folder is made",
         [](Scene&) {}, std::nullopt, homeDest, false},
        {"/Applications not writable: the home folder is made and used",
         [](Scene& t) {
             QDir().mkpath(t.systemApps);
             t.unwritable.insert(t.systemApps);
         },
         std::nullopt, homeDest, false},
        {"/Applications writable: used first",
         [](Scene& t) { QDir().mkpath(t.systemApps); }, std::nullopt, "Applications/Sorane", false},
        {"no writable folder",
         [](Scene& t) {
             // The system folder is absent and the home one is refused, so no candidate is left.
             QDir().mkpath(t.home + "/Applications");
             t.unwritable.insert(t.home + "/Applications");
         },
         QStringLiteral("アプリケーションフォルダに書き込めませんでした。"), {}, true},
        {"older copy of this application: to the trash, the new one takes its place",
         [](Scene& t) { makeApp(t.home + "/Applications/Sorane", ourId, "old"); }, std::nullopt, homeDest,
         false, true},
        {"another application of the same name: neither is touched",
         [](Scene& t) { makeApp(t.home + "/Applications/Sorane", QStringLiteral("org.other.desktop"), "other"); },
         description(MoveError::otherAppExists), {}, true},
        {"a folder of that name without a desktop entry: left alone",
         [](Scene& t) { makeApp(t.home + "/Applications/Sorane", QString(), "other"); },
         description(MoveError::otherAppExists), {}, true},
        {"trash refuses: its text, nothing moved",
         [](Scene& t) {
             makeApp(t.home + "/Applications/Sorane", ourId, "old");
             t.trashWorks = false;
         },
         QStringLiteral("ゴミ箱に入れられません"), {}, true},
        {"original on a read-only place: copied, the original stays",
         [](Scene& t) { t.undeletable.insert(t.app); }, std::nullopt, homeDest, true},
        {"simulated translocation of an installed application",
         [](Scene& t) {
             // A place that is neither temporary nor the download folder: the argument alone makes
             // it translocated, and since no original can be named the move must stop before it
             // touches anything.
             t.app = t.home + "/opt/Sorane";
             makeApp(t.app);
             t.arguments << QStringLiteral("-simulateTranslocation");
         },
         QStringLiteral("元の場所を確認できませんでした。"), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene t;
        makeApp(t.app);
        mark(t.app);
        mark(t.app + "/bin/sorane");
        c.setup(t);
        // Read after setup, which may have changed t.app, and before the move, together with the
        // two snapshots that the checks below compare against.
        const QString original = t.app;
        const QByteArray existingBefore = readFile(t.home + "/Applications/Sorane/bin/sorane");
        const bool systemAppsBefore = QFileInfo::exists(t.systemApps);

        // Has to exist before the move, or the log line checked further down would be missed.
        log::Capture capture;
        const auto result = t.move();

        if (c.error) {
            // Fatal because the next line dereferences the result; a failure here also ends the
            // remaining rows.
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->description, *c.error);
            // A failed move must leave the running application alone: no relaunch, no termination,
            // no report of a new path, and an existing tree in the home folder unchanged.
            EXPECT_TRUE(t.rec.started.empty());
            EXPECT_EQ(t.rec.terminated, 0);
            EXPECT_TRUE(t.rec.moved.isEmpty());
            EXPECT_EQ(readFile(t.home + "/Applications/Sorane/bin/sorane"), existingBefore);
        } else {
            ASSERT_FALSE(result.has_value()) << result->description.toStdString();
            const QString dest = t.root.filePath(c.destination);
            // "# new" shows that the tree from the original place is there, not an older copy.
            EXPECT_EQ(readFile(dest + "/bin/sorane"), "#!/bin/sh\n# new\n");
            // Runnable by whoever may read it (a copy is private to the user).
            const QFile::Permissions permissions = QFileInfo(dest + "/bin/sorane").permissions();
            EXPECT_TRUE(permissions & QFile::ExeOwner);
            // Holds for both ways of moving. A tree that keeps its 0644 file still lets others
            // read it, so others must get the execute bit too; a private copy with mode 0700 gives
            // others neither bit.
            EXPECT_EQ(bool(permissions & QFile::ExeOther), bool(permissions & QFile::ReadOther));
            EXPECT_FALSE(hasMark(dest));
            EXPECT_FALSE(hasMark(dest + "/bin/sorane"));
            EXPECT_FALSE(hasMark(dest + "/bin/sorane", "user.xdg.referrer.url"));
            EXPECT_EQ(t.rec.moved, QStringList{dest + "/bin/sorane"});
            ASSERT_EQ(t.rec.started.size(), 1u);
            EXPECT_EQ(t.rec.started[0].first, "/bin/sh");
            // After "sh -c script" the next argument becomes $0, so "relaunch" is only a name,
            // 4242 arrives as $1 and the folder as $2. Passed this way the path is data and is not
            // parsed as shell text.
            EXPECT_EQ(t.rec.started[0].second,
                      (QStringList{"-c", relaunchScript(), "relaunch", "4242", dest}));
            EXPECT_EQ(t.rec.terminated, 1);
            EXPECT_TRUE(capture.contains("アプリケーションフォルダへ移した 移した先=" + dest));
        }
        EXPECT_EQ(QFileInfo::exists(original + "/bin/sorane"), c.originalKept);
        if (c.originalKept) {
            EXPECT_EQ(readFile(original + "/bin/sorane"), "#!/bin/sh\n# new\n");
        }
        // Whatever the outcome, the move must not create the system folder.
        EXPECT_EQ(QFileInfo::exists(t.systemApps), systemAppsBefore);
        if (c.trashesOld) {
            EXPECT_EQ(t.rec.trashed, QStringList{t.home + "/Applications/Sorane"});
            // The first trashed item is stored as "1"; "# old" shows that it was the former copy
            // and not the new tree.
            EXPECT_EQ(readFile(t.trash + "/1/bin/sorane"), "#!/bin/sh\n# old\n");
        } else {
            EXPECT_TRUE(t.rec.trashed.isEmpty());
        }
    }
}

TEST_F(AppLocationTest, MarksAreClearedBelowTheTreeWithoutFollowingLinks) {
    makeApp(app);
    writeFile(app + "/share/sorane/sounds/start.oga", "x");
    mark(app + "/share/sorane/sounds/start.oga");
    // A link to a file outside the tree: the file it points to keeps its mark.
    const QString outside = home + "/outside.txt";
    writeFile(outside, "x");
    mark(outside);
    ASSERT_TRUE(QFile::link(outside, app + "/share/sorane/outside-link"));
    // If marks could not be set at all, the check for a cleared mark below would pass without
    // proving anything.
    ASSERT_TRUE(hasMark(outside)) << "user extended attributes are not supported here";

    ASSERT_FALSE(move().has_value());
    const QString dest = home + "/Applications/Sorane";
    EXPECT_FALSE(hasMark(dest + "/share/sorane/sounds/start.oga"));
    EXPECT_TRUE(hasMark(outside));
    // The link itself must survive as a link with the same target, not be replaced by the file's
    // content.
    EXPECT_EQ(QFileInfo(dest + "/share/sorane/outside-link").symLinkTarget(), outside);
}

TEST_F(AppLocationTest, MoveAcrossFileSystemsCopiesAndRemovesTheOriginal) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/sorane-location-XXXXXX"));
    struct stat a {}, b {};
    // A rename works only within one file system, so the two device numbers must differ to force
    // the other path through the move; otherwise the test is skipped.
    if (!shm.isValid() || stat("/dev/shm", &a) != 0 || stat(QFile::encodeName(home).constData(), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    // Making the second file system the temporary folder is what lets a tree there count as
    // translocated.
    temporary = shm.path();
    app = temporary + "/Sorane";
    makeApp(app);
    ASSERT_TRUE(QFile::link("sorane", app + "/bin/sorane-link"));

    ASSERT_FALSE(move().has_value());
    const QString dest = home + "/Applications/Sorane";
    EXPECT_EQ(readFile(dest + "/bin/sorane"), "#!/bin/sh\n# new\n");
    // symLinkTarget gives an absolute path, resolved from where the link now lies. The relative
    // "sorane" therefore leads to the new folder; a link rewritten to the old absolute path would
    // fail here.
    EXPECT_EQ(QFileInfo(dest + "/bin/sorane-link").symLinkTarget(), dest + "/bin/sorane");
    EXPECT_FALSE(QFileInfo::exists(app));
}

// A copy is ours: whatever the umask (and whatever modes the unpacked original had), nobody else
// can change the program that the relaunch and the login item run.
TEST(AppLocationModes, ACopyAndTheFolderMadeForItArePrivate) {
    // The mask drops the file type and keeps the permission, set-id and sticky bits. A path that
    // cannot be read gives 0, which matches none of the expected modes.
    auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    // Under umask 000 new folders would ordinarily be 0777 and files 0666, under 002 they would be
    // 0775 and 0664. The private modes below thus have to be set by the move.
    for (const mode_t mask : {mode_t(000), mode_t(002)}) {
        SCOPED_TRACE(mask);
        Scene t;
        // The umask belongs to the whole process. It is put back before the first fatal assertion,
        // so a failure cannot leave later tests with a changed one.
        const mode_t before = ::umask(mask);
        makeApp(t.app);
        // An original that cannot be deleted is copied instead of renamed, and the modes of a copy
        // are the subject here.
        t.undeletable.insert(t.app);
        const std::optional<MoveFailure> failure = t.move();
        ::umask(before);
        ASSERT_FALSE(failure.has_value());
        const QString dest = t.home + "/Applications/Sorane";
        for (const QString& folder : {t.home + "/Applications", dest, dest + "/bin", dest + "/share/sorane/sounds"})
            EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
        // The program needs its execute bit, hence 0700, while the sound file below stays at 0600.
        EXPECT_EQ(modeOf(dest + "/bin/sorane"), 0700u);
        EXPECT_EQ(modeOf(dest + "/share/sorane/sounds/start.oga"), 0600u);
    }
}

TEST_F(AppLocationTest, NeverMovesIntoTheFolderItAlreadyLiesIn) {
    // A home on a removable drive: ~/Applications/Sorane itself counts as translocated.
    app = home + "/Applications/Sorane";
    makeApp(app);
    // The scene gives this answer for every path, the target included. The system folder is absent
    // and the home one already holds the tree, so no target is left. Otherwise the tree would meet
    // itself as an "older copy" with the same identity and could be trashed.
    mount.removable = true;
    const auto result = move();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error, MoveError::noWritableFolder);
    EXPECT_TRUE(QFileInfo::exists(app + "/bin/sorane"));
    EXPECT_TRUE(rec.trashed.isEmpty());
}

// The move cases take the text for otherAppExists from description() itself, so a changed wording
// would pass there; here it is spelled out.
TEST(AppLocationTexts, LinuxWording) {
    EXPECT_EQ(description(MoveError::originalNotFound), "元の場所を確認できませんでした。");
    EXPECT_EQ(description(MoveError::noWritableFolder), "アプリケーションフォルダに書き込めませんでした。");
    EXPECT_EQ(description(MoveError::otherAppExists),
              "アプリケーションフォルダに、同じ名前の別のアプリがあります。ファイルマネージャーで、このアプリを別の名前にしてから移してください。");
}

// ---- the relaunch ------------------------------------------------------------------------

TEST_F(AppLocationTest, RelaunchFallsBackToTheExecutable) {
    // The refused shell is entry 0 and the direct start entry 1. The old process is still asked to
    // terminate, and just once.
    shellStarts = false;
    relaunch("/x/Sorane", platform());
    ASSERT_EQ(rec.started.size(), 2u);
    EXPECT_EQ(rec.started[1].first, "/x/Sorane/bin/sorane");
    EXPECT_TRUE(rec.started[1].second.isEmpty());
    EXPECT_EQ(rec.terminated, 1);
}

// The real shell with a stand-in bin/sorane that leaves a marker: it must run only after the old
// process is gone, from a path that the shell would misread if it were pasted into the script.
TEST_F(AppLocationTest, RelaunchScriptWaitsForTheOldProcessAndKeepsThePathIntact) {
    const QString folder = root.filePath("Apps/So rane 'q\" $HOME `echo x` $(echo y)");
    writeFile(folder + "/bin/sorane", "#!/bin/sh\nprintf '%s\\n' \"$0\" > \"$(dirname \"$0\")/../ran\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Plays the old process. Two minutes outlast the waits below, so it ends when the test stops
    // it.
    pid_t old = sorane::testing::spawn({QStringLiteral("sleep"), QStringLiteral("120")}, -1);
    ASSERT_GT(old, 0);

    qint64 shell = 0;
    Platform p = platform();
    p.processId = [&] { return qint64(old); };
    // Really starts the shell and keeps its process id, needed to recognise its children.
    // terminate still only counts, so the old process stays alive for now.
    p.startDetached = [&](const QString& program, const QStringList& args) {
        return QProcess::startDetached(program, args, QString(), &shell);
    };
    relaunch(folder, p);
    ASSERT_GT(shell, 0);
    EXPECT_EQ(rec.terminated, 1);

    // Once the shell polls with its own sleep, it has seen the old process alive.
    auto shellIsPolling = [&] {
        QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            // Folders in /proc that are not processes have no stat file; they read as empty and
            // are skipped for lack of a ")".
            const QByteArray stat = readFile(it.next() + "/stat");
            // The name in parentheses may itself contain spaces or ")", so the fields are counted
            // from the last one.
            const qsizetype close = stat.lastIndexOf(')');
            if (close < 0 || !stat.contains("(sleep)")) continue;
            // From "123 (sleep) S 456 ..." the part after ") " is "S 456 ...": item 0 is the state
            // and item 1 the parent's id. Comparing the parent keeps out the sleep that plays the
            // old process, which is not a child of this shell.
            const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
            if (rest.size() > 1 && rest[1].toLongLong() == shell) return true;
        }
        return false;
    };
    QDeadlineTimer polling(10000);
    while (!shellIsPolling() && !polling.hasExpired()) QThread::msleep(5);
    ASSERT_TRUE(shellIsPolling());
    EXPECT_FALSE(QFileInfo::exists(folder + "/ran"));

    sorane::testing::stopProcess(old);
    QDeadlineTimer ran(10000);
    while (!QFileInfo::exists(folder + "/ran") && !ran.hasExpired()) QThread::msleep(5);
    // The redirection creates the file before printf writes to it, so its existence does not yet
    // mean that it has content.
    QDeadlineTimer written(5000);
    while (readFile(folder + "/ran").isEmpty() && !written.hasExpired()) QThread::msleep(5);
    EXPECT_EQ(readFile(folder + "/ran"), (folder + "/bin/sorane\n").toLocal8Bit());
}

// ---- reveal ------------------------------------------------------------------------------

TEST_F(AppLocationTest, RevealOpensApplicationsAndShowsTheOriginal) {
    makeApp(app);
    // No Applications folder exists at this point: the one in the home folder must be made and
    // then opened.
    revealOriginal(platform());
    EXPECT_EQ(rec.opened, QStringList{home + "/Applications"});
    EXPECT_TRUE(QFileInfo(home + "/Applications").isDir());
    EXPECT_EQ(rec.shown, QStringList{QUrl::fromLocalFile(app).toString(QUrl::FullyEncoded)});

    // Without a file manager that answers, the folder that holds the original opens.
    rec = {};
    fileManagerAnswers = false;
    // Now the system folder exists and is writable, so it is preferred over the one in the home
    // folder.
    QDir().mkpath(systemApps);
    revealOriginal(platform());
    // The second entry is the parent of the tree, opened in place of the unanswered request to
    // show the item.
    EXPECT_EQ(rec.opened, (QStringList{systemApps, downloads}));

    // Not translocated: only the Applications folder.
    rec = {};
    app = home + "/Applications/Sorane";
    makeApp(app);
    revealOriginal(platform());
    EXPECT_EQ(rec.opened, QStringList{systemApps});
    EXPECT_TRUE(rec.shown.isEmpty());
}

// ---- the real system's facts -------------------------------------------------------------

TEST(AppLocationSystem, MountFacts) {
    QTemporaryDir sys;
    // sdb is a removable disk with partition sdb1 (8:17); sda1 (8:1) sits on a fixed disk.
    for (const char* disk : {"sda", "sdb"}) {
        const QString d = sys.filePath(QStringLiteral("devices/pci/block/") + disk);
        writeFile(d + "/removable", disk == QByteArray("sdb") ? "1\n" : "0\n");
        writeFile(d + "/" + disk + "1/partition", "1\n");
    }
    QDir().mkpath(sys.filePath("dev/block"));
    // The relative targets lead from dev/block back up to devices, as in the real sysfs. The
    // removable flag lies with the disk and not the partition, so a lookup for 8:17 has to go from
    // sdb1 up to sdb.
    QFile::link("../../devices/pci/block/sdb/sdb1", sys.filePath("dev/block/8:17"));
    QFile::link("../../devices/pci/block/sda/sda1", sys.filePath("dev/block/8:1"));
    // The third field is the device and the fifth the mount point, where \040 stands for a space.
    // Optional fields such as shared:1 may precede the "-", so the file system type has no fixed
    // position. /mnt/image is mounted twice, and the later line hides the earlier one.
    const QByteArray mountinfo =
        "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 28 8:17 / /mnt/stick rw,nosuid - vfat /dev/sdb1 rw\n"
        "41 28 0:50 / /media/user/USB\\040DRIVE rw - vfat /dev/sdc1 rw\n"
        "42 28 0:51 / /run/media/user/CARD rw - exfat /dev/mmcblk0p1 rw\n"
        "43 28 7:0 / /mnt/image ro,relatime - iso9660 /dev/loop0 ro\n"
        "44 28 0:52 / /mnt/image rw,relatime - tmpfs tmpfs rw\n"
        "45 28 7:1 / /mnt/ro ro,relatime - squashfs /dev/loop1 ro\n";
    // /home/user is read-only through statReadOnly alone, although its mount line says rw.
    // /mnt/sticky is not below /mnt/stick and falls back to the fixed root disk. The devices 0:50
    // and 0:51 have no sysfs entry here; their places under /media and /run/media make them
    // removable. /mnt/image follows its later, writable mount.
    struct Case {
        const char* path;
        bool statReadOnly;
        bool readOnly;
        bool removable;
    } cases[] = {
        {"/home/user/Applications/Sorane", false, false, false},
        {"/home/user", true, true, false},
        {"/mnt/stick/Sorane", false, false, true},
        {"/mnt/sticky/Sorane", false, false, false},
        {"/media/user/USB DRIVE/Sorane", false, false, true},
        {"/run/media/user/CARD/Sorane", false, false, true},
        {"/mnt/image/Sorane", false, false, false},
        {"/mnt/ro/Sorane", false, true, false},
    };
    for (const Case& c : cases) {
        const MountFacts facts = detail::mountFactsFrom(c.path, mountinfo, c.statReadOnly, sys.path());
        EXPECT_EQ(facts.readOnly, c.readOnly) << c.path;
        EXPECT_EQ(facts.removable, c.removable) << c.path;
    }
}

TEST(AppLocationSystem, DownloadFolderFromUserDirs) {
    // "$HOME" becomes the given home, \" becomes a plain quote, and "$HOME/" loses its slash and
    // gives "/h". A relative path, an unquoted value or a missing entry gives an empty string.
    struct Case {
        QByteArray text;
        QString expected;
    } cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/h/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/ダウンロード\"\n", "/h/ダウンロード"},
        {"XDG_DOWNLOAD_DIR=\"/data/in \\\"coming\\\"\"\n", "/data/in \"coming\""},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/h"},
        {"XDG_DOWNLOAD_DIR=\"relative\"\n", ""},
        {"XDG_DOWNLOAD_DIR=$HOME/Downloads\n", ""},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::downloadFolderFrom(c.text, "/h"), c.expected) << c.text.constData();
}

// The trash of the file system that holds path, as the desktop's trash convention has it: the
// home trash on the home's file system, else $topdir/.Trash/$uid where an administrator made a
// sticky $topdir/.Trash, else $topdir/.Trash-$uid.
QString trashOf(const QString& path, const QString& dataHome) {
    const QStorageInfo storage(path);
    // QDir::home() follows HOME, so the answer depends on the environment at the time of the call.
    if (storage == QStorageInfo(QDir::home())) return dataHome + QStringLiteral("/Trash");
    // For "/" the prefix is empty, which avoids "//.Trash". A mount at /dev/shm and user 1000 give
    // "/dev/shm/.Trash-1000".
    const QString top = storage.rootPath() == QLatin1String("/") ? QString() : storage.rootPath();
    const QString uid = QString::number(::getuid());
    struct stat shared {};
    // lstat makes a symbolic link named .Trash fail the folder test, and without the sticky bit
    // the shared folder is passed over for the per-user one.
    if (::lstat(QFile::encodeName(top + QStringLiteral("/.Trash")).constData(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX))
        return top + QStringLiteral("/.Trash/") + uid;
    return top + QStringLiteral("/.Trash-") + uid;
}

TEST(AppLocationSystem, TrashTakesAWholeFolder) {
    QTemporaryDir dir;
    // HOME and XDG_DATA_HOME are redirected into the temporary folder so that the home trash lies
    // there too. They affect the whole process and are restored at the end.
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(dir.filePath("home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("home/.local/share")));
    QDir().mkpath(dir.filePath("home/.local/share"));
    // A tmpfs of its own: another file system than the home's wherever /tmp is.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/sorane-XXXXXX"));
    struct Case {
        const char* name;
        QString parent;
    } cases[] = {{"on the home's file system", dir.path()}, {"on another file system", elsewhere.path()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.parent.isEmpty() || (c.parent == elsewhere.path() && QStorageInfo(c.parent) == QStorageInfo(QDir::home())))
            continue;  // no /dev/shm, or it is the home's file system
        // A name of its own: a trash shared with other runs may hold an older "Sorane".
        const QString name = QStringLiteral("Sorane-") + QFileInfo(dir.path()).fileName();
        const QString app = c.parent + u'/' + name;
        makeApp(app);
        const QString trash = trashOf(app, dir.filePath("home/.local/share"));
        // Noted before the trashing, which may create the folder; the cleanup removes the trash
        // folder only if it was not there before.
        const bool trashExisted = QFileInfo::exists(trash);
        QString error;
        EXPECT_TRUE(Platform::system().moveToTrash(app, &error)) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(app));
        // The trash keeps the item under files and its description under info with the same name.
        // The unique name avoids a clash that would make the trash choose another one.
        EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/") + name + QStringLiteral("/bin/sorane"))) << trash.toStdString();
        EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo")));
        // Leave the trash as it was.
        QDir(trash + QStringLiteral("/files/") + name).removeRecursively();
        QFile::remove(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        if (!trashExisted) {
            // rmdir removes only empty folders, so the two subfolders go first and the trash
            // itself, the empty suffix, last.
            for (const char* sub : {"/files", "/info", ""}) QDir().rmdir(trash + QLatin1String(sub));
        }
    }
    qputenv("HOME", savedHome);
    // A null value means the variable was not set, which differs from set but empty, so it is
    // removed again.
    if (savedDataHome.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", savedDataHome);
}

// Uses the real platform: the test binary does not sit in an application tree, and without one
// there is no translocation, wherever the build lies.
TEST(AppLocationSystem, TestExecutableIsNotAnApplicationFolder) {
    EXPECT_EQ(applicationFolder(Platform::system()), std::nullopt);
    EXPECT_FALSE(isTranslocated());
}

// Uses one prefix in two states. Without an installed file the source tree answers; once the file
// exists under share/sorane it wins. A name found in neither place gives an empty string.
TEST(ShippedData, InstalledCopyBeforeTheSourceTree) {
    QTemporaryDir prefix;
    writeFile(prefix.filePath("bin/sorane"), "");
    EXPECT_EQ(shippedDataFile("sounds/start.oga", prefix.filePath("bin/sorane")),
              QStringLiteral(SORANE_SOURCE_DIR "/data/sounds/start.oga"));
    writeFile(prefix.filePath("share/sorane/sounds/start.oga"), "x");
    EXPECT_EQ(shippedDataFile("sounds/start.oga", prefix.filePath("bin/sorane")),
              prefix.filePath("share/sorane/sounds/start.oga"));
    EXPECT_EQ(shippedDataFile("sounds/none.oga", prefix.filePath("bin/sorane")), QString());
    // Without an explicit executable path, both sounds must still be found; where they are found
    // is left open.
    for (const char* name : {"sounds/start.oga", "sounds/stop.oga"})
        EXPECT_FALSE(shippedDataFile(name).isEmpty()) << name;
}

}  // namespace
