/*
 * Works out where the running application folder lies and, when that is a temporary place, moves
 * or copies it into an Applications folder and restarts it there. The executable's path gives the
 * folder, the folder is tested against package trees, temporary folders, downloads and mount
 * facts, and the move starts from the result. The move picks a writable target, trashes an older
 * copy with the same identity, transfers the tree, repairs marks and modes, calls the hook and
 * then relaunches, which ends this process. System facts and effects such as trashing and starting
 * programs come through Platform, while files are copied, renamed and chmodded directly.
 */
#include "app/app_location.h"

#include "core/log.h"
#include "platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace sorane::AppLocation {

namespace fs = std::filesystem;

namespace {

const QString executableInTree = QStringLiteral("bin/sorane");

// Trees that a package manager owns; read-only /usr on image-based systems is a proper install.
const QStringList packageManagerTrees = {QStringLiteral("/usr"), QStringLiteral("/nix/store"),
                                         QStringLiteral("/gnu/store"), QStringLiteral("/snap"),
                                         QStringLiteral("/app")};

const char* const downloadMarks[] = {"user.xdg.origin.url", "user.xdg.referrer.url"};

// The path with links resolved where it exists, else only cleaned.
QString resolved(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

// A folder of "/" or nothing would swallow every path.
bool isUnder(const QString& path, const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString f = resolved(folder);
    if (f == QLatin1String("/")) return false;
    const QString p = resolved(path);
    // The added slash keeps siblings apart: /tmp/a lies under /tmp, but /tmpfoo does not.
    return p == f || p.startsWith(f + u'/');
}

fs::path toPath(const QString& path) { return fs::path(path.toStdString()); }

// Anything at path, a dangling link included.
bool existsAt(const QString& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present. A lookup that fails counts as absent.
    return fs::symlink_status(toPath(path), ec).type() != fs::file_type::not_found && !ec;
}

MoveFailure failure(MoveError error) { return MoveFailure{error, description(error)}; }

// An empty error member marks a file-system failure, so the caller has the text alone to go by.
MoveFailure fileFailure(const std::error_code& ec, const QString& path) {
    return MoveFailure{std::nullopt, QString::fromLocal8Bit(ec.message()) + QStringLiteral(" (") + path +
                                         QStringLiteral(")")};
}

// A copy is ours: private whatever the umask or the modes it came with, its programs still runnable.
void makeTreePrivate(const QString& folder) {
    auto set = [](const fs::path& p) {
        struct stat st {};
        // chmod follows links, so a link is left alone; otherwise the mode of a target outside the
        // tree could change.
        if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
        // One executable bit for anyone is enough to keep a file runnable: 0755 becomes 0700, 0644
        // becomes 0600. Folders get 0700 because their owner needs the execute bit to enter them.
        const mode_t mode = S_ISDIR(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) ? 0700 : 0600;
        ::chmod(p.c_str(), mode);
    };
    const fs::path root = toPath(folder);
    set(root);
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    // Each folder gets its mode before increment descends into it, so a folder copied without
    // owner access can still be entered. Linked folders are not followed, which keeps the walk
    // inside the tree.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) set(it->path());
}

// A rename when both sides share a file system, else a copy followed by removing the original.
std::error_code moveTree(const QString& from, const QString& to) {
    std::error_code ec;
    fs::rename(toPath(from), toPath(to), ec);
    // Success also returns here, as an empty code. Only a move across file systems goes on to the
    // copy; other errors, such as a refused permission, are reported unchanged.
    if (ec != std::errc::cross_device_link) return ec;
    std::error_code copyError;
    fs::copy(toPath(from), toPath(to), fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
    if (copyError) {
        std::error_code ignored;
        // The original is still whole at this point, so dropping the partial copy loses nothing.
        fs::remove_all(toPath(to), ignored);
        return copyError;
    }
    makeTreePrivate(to);
    std::error_code ignored;
    // The new copy is complete, so a leftover original does not turn the move into a failure.
    fs::remove_all(toPath(from), ignored);
    return {};
}

std::error_code copyTree(const QString& from, const QString& to) {
    std::error_code ec;
    fs::copy(toPath(from), toPath(to), fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        // A half copy would later pass for an older copy of this application.
        std::error_code ignored;
        fs::remove_all(toPath(to), ignored);
        return ec;
    }
    makeTreePrivate(to);
    return ec;
}

// Links themselves are treated, never what they point to; most items carry no mark.
void clearDownloadMarks(const QString& folder) {
    auto clear = [](const fs::path& p) {
        for (const char* name : downloadMarks) lremovexattr(p.c_str(), name);
    };
    const fs::path root = toPath(folder);
    clear(root);
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    // A link is cleared as an item in its own right, and linked folders are not entered.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) clear(it->path());
}

// An archive tool or a browser may have dropped the executable bit.
void restoreExecutableBit(const QString& executable) {
    const QByteArray path = QFile::encodeName(executable);
    struct stat st {};
    if (lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // The owner always gets the bit; group and others get it where they can already read. So 0644
    // becomes 0755, 0640 becomes 0750 and 0600 becomes 0700.
    mode_t mode = st.st_mode | S_IXUSR;
    if (mode & S_IRGRP) mode |= S_IXGRP;
    if (mode & S_IROTH) mode |= S_IXOTH;
    // st_mode also holds the file type, which the mask strips before the call.
    if (mode != st.st_mode) chmod(path.constData(), mode & 07777);
}

}  // namespace

QString description(MoveError error) {
    switch (error) {
    case MoveError::originalNotFound: return QStringLiteral("元の場所を確認できませんでした。");
    case MoveError::noWritableFolder: return QStringLiteral("アプリケーションフォルダに書き込めませんでした。");
    case MoveError::otherAppExists:
        return QStringLiteral("アプリケーションフォルダに、同じ名前の別のアプリがあります。"
                              "ファイルマネージャーで、このアプリを別の名前にしてから移してください。");
    }
    return {};
}

std::optional<QString> applicationFolder(const Platform& platform) {
    const QString executable = platform.executablePath ? platform.executablePath() : QString();
    if (executable.isEmpty()) return std::nullopt;
    const QDir bin = QFileInfo(executable).absoluteDir();
    if (bin.dirName() != QLatin1String("bin")) return std::nullopt;
    // For /opt/sorane/bin/sorane this gives /opt/sorane, which then needs a share folder beside
    // bin to be accepted.
    const QString folder = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("..")));
    if (!QFileInfo(folder + QStringLiteral("/share")).isDir()) return std::nullopt;
    return folder;
}

bool liesInTemporaryPlace(const QString& folder, const Platform& platform) {
    // This comes before the mount facts because a package tree on a read-only mount would
    // otherwise be reported as temporary.
    for (const QString& tree : packageManagerTrees)
        if (isUnder(folder, tree)) return false;
    const QStringList temporary = platform.temporaryFolders ? platform.temporaryFolders() : QStringList();
    for (const QString& t : temporary)
        if (isUnder(folder, t)) return true;
    const QString downloads = platform.downloadFolder ? platform.downloadFolder() : QString();
    const QString home = platform.homeFolder ? platform.homeFolder() : QString();
    // xdg-user-dirs points a disabled folder at the home folder itself.
    if (!downloads.isEmpty() && (home.isEmpty() || resolved(downloads) != resolved(home)) && isUnder(folder, downloads))
        return true;
    if (platform.mountFacts) {
        const MountFacts mount = platform.mountFacts(folder);
        if (mount.readOnly || mount.removable) return true;
    }
    return false;
}

bool detectTranslocation(const Platform& platform) {
    // The flag changes this answer alone. originalLocation ignores it, so a simulated run from a
    // permanent place still ends in originalNotFound when a move is tried.
    if (platform.arguments && platform.arguments().contains(QStringLiteral("-simulateTranslocation"))) return true;
    const auto folder = applicationFolder(platform);
    return folder && liesInTemporaryPlace(*folder, platform);
}

bool isTranslocated() {
    // The answer describes the place this process started from and does not change after a move.
    static const bool value = detectTranslocation(Platform::system());
    return value;
}

std::optional<QString> originalLocation(const Platform& platform) {
    const auto folder = applicationFolder(platform);
    if (!folder || !liesInTemporaryPlace(*folder, platform)) return std::nullopt;
    return folder;
}

std::optional<QString> identity(const QString& folder) {
    const QStringList entries = QDir(folder + QStringLiteral("/share/applications"))
                                    .entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden);
    // With several entries no single one can stand for the application, so the folder has no
    // identity. Hidden entries count too.
    if (entries.size() != 1) return std::nullopt;
    return entries.first();
}

std::optional<MoveFailure> moveAndRelaunch(const MovedHook& moved, const Platform& platform) {
    const auto original = originalLocation(platform);
    if (!original || !existsAt(*original)) return failure(MoveError::originalNotFound);
    const QString name = QFileInfo(*original).fileName();

    const QString home = platform.homeFolder ? platform.homeFolder() : QString();
    const QStringList candidates = {platform.systemApplicationsFolder,
                                    home.isEmpty() ? QString() : home + QStringLiteral("/Applications")};
    QString chosen;
    // The system-wide folder is tried first, then the one in the home folder; the first that
    // passes every test ends the loop.
    for (qsizetype i = 0; i < candidates.size() && chosen.isEmpty(); ++i) {
        const QString& folder = candidates[i];
        if (folder.isEmpty()) continue;
        if (!existsAt(folder)) {
            if (i == 0) continue;  // never create a system-wide folder
            makePrivateFolder(folder);
        }
        // Moving into the folder it already lies in would trash the only copy.
        if (resolved(QDir(folder).absoluteFilePath(name)) == resolved(*original)) continue;
        if (QFileInfo(folder).isDir() && platform.writable && platform.writable(folder)) chosen = folder;
    }
    if (chosen.isEmpty()) return failure(MoveError::noWritableFolder);
    const QString destination = QDir(chosen).absoluteFilePath(name);

    if (existsAt(destination)) {
        const auto existing = identity(destination);
        const auto running = identity(*original);
        // A folder without an identity on either side counts as a different application, so
        // nothing is trashed on a guess.
        if (!existing || !running || *existing != *running) return failure(MoveError::otherAppExists);
        QString error;
        // The old copy has to be gone first: a rename cannot replace a folder with contents, and a
        // copy would mix the two trees.
        if (!platform.moveToTrash || !platform.moveToTrash(destination, &error)) return MoveFailure{std::nullopt, error};
    }

    // An original that cannot be removed, as on a read-only mount, is copied and stays where it
    // is.
    const bool deletable = platform.deletable && platform.deletable(*original);
    if (const std::error_code ec = deletable ? moveTree(*original, destination) : copyTree(*original, destination))
        return fileFailure(ec, destination);

    // A rename keeps extended attributes, so the marks are cleared at the destination after either
    // kind of transfer.
    clearDownloadMarks(destination);
    const QString executable = destination + u'/' + executableInTree;
    // Must come before the relaunch, since the script's exec fails on a file without the bit.
    restoreExecutableBit(executable);
    log::info("アプリケーションフォルダへ移した 移した先=%{public}s", {destination});
    if (moved) moved(executable);
    relaunch(destination, platform);
    return std::nullopt;
}

QString relaunchScript() {
    // Signal 0 delivers nothing and just tests whether the process exists, here every 0.2 seconds.
    // exec then replaces the shell, so no extra process stays behind.
    return QStringLiteral(R"(while /bin/kill -0 "$1" 2>/dev/null; do /bin/sleep 0.2; done; exec "$2/bin/sorane")");
}

void relaunch(const QString& folder, const Platform& platform) {
    const qint64 pid = platform.processId ? platform.processId() : 0;
    // After -c and the script, sh takes the next argument as $0, so "relaunch" fills that slot and
    // the process id and folder become $1 and $2. Passing the folder as an argument spares it from
    // shell quoting.
    const QStringList arguments = {QStringLiteral("-c"), relaunchScript(), QStringLiteral("relaunch"),
                                   QString::number(pid), folder};
    const bool started = platform.startDetached && platform.startDetached(QStringLiteral("/bin/sh"), arguments);
    // Without the shell there is no waiting, so the new process may start while this one is still
    // ending.
    if (!started && platform.startDetached) platform.startDetached(folder + u'/' + executableInTree, {});
    if (platform.terminate) platform.terminate();
}

void revealOriginal(const Platform& platform) {
    const QString home = platform.homeFolder ? platform.homeFolder() : QString();
    QString applications = platform.systemApplicationsFolder;
    if (applications.isEmpty() || !QFileInfo(applications).isDir()) {
        // The user needs a place to drag the folder to; the move would create this one too.
        applications = home.isEmpty() ? QString() : home + QStringLiteral("/Applications");
        if (!applications.isEmpty()) makePrivateFolder(applications);
    }
    if (!applications.isEmpty() && platform.openFolder) platform.openFolder(applications);

    const auto original = originalLocation(platform);
    // Under the simulation flag there may be no original, and then just the Applications folder
    // opens.
    if (!original || !existsAt(*original)) return;
    const QString uri = QUrl::fromLocalFile(*original).toString(QUrl::FullyEncoded);
    if (platform.showItems && platform.showItems({uri})) return;
    // With no file manager answering, the parent folder is opened, where the user can find the
    // original unselected.
    if (platform.openFolder) platform.openFolder(QFileInfo(*original).absolutePath());
}

}  // namespace sorane::AppLocation
