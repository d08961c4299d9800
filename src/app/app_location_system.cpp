// The real system behind AppLocation::Platform on a Linux desktop.

#include "app/app_location.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace sorane::AppLocation {

namespace detail {

namespace {

// mountinfo writes blanks, tabs, line breaks and backslashes in octal.
QString unescapeMountPath(const QByteArray& field) {
    // Copies the field byte by byte and turns a backslash with three octal digits into one byte,
    // so "/media/My\040Disk" gives "/media/My Disk". Text decoding waits until all bytes are
    // collected, because one character may span several of them.
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash with fewer than three characters after it, or with characters that are not
        // octal digits, is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

// The added slash keeps "/mnt/ab" from counting as under "/mnt/a". The root needs its own case,
// because "/" with another slash would match no ordinary path.
bool isUnderMount(const QString& path, const QString& mountPoint) {
    return mountPoint == QLatin1String("/") || path == mountPoint || path.startsWith(mountPoint + u'/');
}

bool blockDeviceRemovable(const QString& sysRoot, const QByteArray& majorMinor) {
    // /sys/dev/block has a link for each block device number, so "8:1" may lead to a folder like
    // .../block/sda/sda1, whose parent is the disk. A mount without a block device, such as tmpfs,
    // has no link here and counts as not removable.
    QString device = QFileInfo(sysRoot + QStringLiteral("/dev/block/") + QString::fromLatin1(majorMinor)).canonicalFilePath();
    if (device.isEmpty()) return false;
    // A partition's removable flag sits on its disk.
    if (QFileInfo::exists(device + QStringLiteral("/partition"))) device = QFileInfo(device).absolutePath();
    // The kernel writes the flag with a line break after it, hence the trim. A flag that cannot be
    // read counts as not removable.
    QFile removable(device + QStringLiteral("/removable"));
    return removable.open(QIODevice::ReadOnly) && removable.readAll().trimmed() == "1";
}

}  // namespace

// Takes the longest mount point that contains the path as the one it lies on: for
// /media/usb/sorane, "/media/usb" wins over "/". A path with unresolved links could be matched to
// the wrong mount, so systemMountFacts resolves it first.
MountFacts mountFactsFrom(const QString& path, const QByteArray& mountinfo, bool statReadOnly, const QString& sysRoot) {
    MountFacts facts;
    facts.readOnly = statReadOnly;
    QString bestPoint;
    QByteArray bestDevice;
    bool bestReadOnly = false;
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Fields 2, 4 and 5 are read below. This also passes over the empty piece after the last
        // line break.
        if (fields.size() < 6) continue;
        const QString point = unescapeMountPath(fields[4]);
        if (!isUnderMount(path, point)) continue;
        // Later lines stack over earlier ones at the same point.
        if (!bestPoint.isEmpty() && point.size() < bestPoint.size()) continue;
        bestPoint = point;
        bestDevice = fields[2];
        // Whole options are compared, so "rw,relatime" does not match, and neither would a longer
        // option that merely contains "ro".
        bestReadOnly = fields[5].split(',').contains("ro");
    }
    // Without a matching line, as when mountinfo could not be read, only the statvfs answer is
    // left and the mount counts as not removable.
    if (bestPoint.isEmpty()) return facts;
    facts.readOnly = facts.readOnly || bestReadOnly;
    // Desktops mount drives the user plugs in under these.
    const bool mediaMount = bestPoint.startsWith(QStringLiteral("/media/")) || bestPoint.startsWith(QStringLiteral("/run/media/"));
    facts.removable = mediaMount || blockDeviceRemovable(sysRoot, bestDevice);
    return facts;
}

// The first XDG_DOWNLOAD_DIR line decides, even when its value is malformed. With home /home/a,
// the value "$HOME/Downloads" in quotes loses the quotes, has its first five characters replaced
// by the home folder, and gives /home/a/Downloads.
QString downloadFolderFrom(const QByteArray& userDirs, const QString& home) {
    for (const QByteArray& raw : userDirs.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("XDG_DOWNLOAD_DIR=")) continue;
        QByteArray value = line.mid(int(qstrlen("XDG_DOWNLOAD_DIR=")));
        if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"')) return {};
        value = value.mid(1, value.size() - 2);
        QByteArray unquoted;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it is kept literally, so an escaped
            // quote or backslash loses only its escape.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unquoted.append(value[i]);
        }
        QString folder = QFile::decodeName(unquoted);
        if (folder.startsWith(QLatin1String("$HOME"))) folder = home + folder.mid(5);
        else if (!folder.startsWith(u'/')) return {};
        return QDir::cleanPath(folder);
    }
    return {};
}

}  // namespace detail

namespace {

QStringList processArguments() {
    // QCoreApplication::arguments() needs an application object. Before one exists, the kernel's
    // copy of the command line is read instead.
    if (QCoreApplication::instance()) return QCoreApplication::arguments();
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    QStringList arguments;
    if (!cmdline.open(QIODevice::ReadOnly)) return arguments;
    // The arguments end in NUL bytes, so the split leaves an empty last piece, which is dropped.
    // An argument that is itself empty is dropped too.
    for (const QByteArray& a : cmdline.readAll().split('\0'))
        if (!a.isEmpty()) arguments << QString::fromLocal8Bit(a);
    return arguments;
}

QString systemDownloadFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    QFile userDirs(config + QStringLiteral("/user-dirs.dirs"));
    if (userDirs.open(QIODevice::ReadOnly)) {
        const QString folder = detail::downloadFolderFrom(userDirs.readAll(), QDir::homePath());
        if (!folder.isEmpty()) return folder;
    }
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

MountFacts systemMountFacts(const QString& path) {
    struct statvfs st {};
    // When statvfs fails, the path counts as not read-only here, and the mount options can still
    // say otherwise.
    const bool readOnly = statvfs(QFile::encodeName(path).constData(), &st) == 0 && (st.f_flag & ST_RDONLY);
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    const QByteArray text = mountinfo.open(QIODevice::ReadOnly) ? mountinfo.readAll() : QByteArray();
    // mountinfo lists real mount points, so links in the path are resolved before matching. A path
    // that does not exist has no canonical form and is passed on unchanged.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return detail::mountFactsFrom(canonical.isEmpty() ? path : canonical, text, readOnly, QStringLiteral("/sys"));
}

// Removing an entry changes its parent folder, so write and search permission are asked of the
// parent and not of the item.
bool systemDeletable(const QString& path) {
    const QByteArray item = QFile::encodeName(path);
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    if (access(parent.constData(), W_OK | X_OK) != 0) return false;
    struct stat folder {}, entry {};
    // lstat looks at the entry itself: for a symbolic link, the owner of the link counts and not
    // the owner of its target.
    if (stat(parent.constData(), &folder) != 0 || lstat(item.constData(), &entry) != 0) return false;
    // In a sticky folder such as /tmp only the owners may remove an entry.
    const uid_t me = geteuid();
    if ((folder.st_mode & S_ISVTX) && me != 0 && entry.st_uid != me && folder.st_uid != me) return false;
    return true;
}

bool systemShowItems(const QStringList& uris) {
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const bool running = bus.interface()->isServiceRegistered(service);
    // A file manager that is not running can still be started by the bus when its name is
    // activatable. With neither, the result is false and the caller can choose another way.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    if (!running && !(activatable.isValid() && activatable.value().contains(service))) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    call << uris << QString();
    // No answer is awaited: the file manager may take a while to start.
    return bus.send(call);
}

void systemTerminate() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The exit is queued, so the function that asked for it returns first and the event loop
        // ends afterwards. Without an application object there is no loop to end, and the process
        // exits at once.
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        return;
    }
    std::exit(0);
}

}  // namespace

Platform Platform::system() {
    Platform p;
    // The kernel keeps this link current: after the application folder is renamed within its file
    // system, a later call gives the new path.
    p.executablePath = [] { return QFile::symLinkTarget(QStringLiteral("/proc/self/exe")); };
    p.arguments = processArguments;
    p.temporaryFolders = [] {
        QStringList folders = {QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
        const QString tmpdir = qEnvironmentVariable("TMPDIR");
        // An unset TMPDIR reads as an empty string, which is not absolute and so is left out.
        if (QDir::isAbsolutePath(tmpdir)) folders << tmpdir;
        return folders;
    };
    p.downloadFolder = systemDownloadFolder;
    p.mountFacts = systemMountFacts;
    p.homeFolder = [] { return QDir::homePath(); };
    p.writable = [](const QString& path) { return access(QFile::encodeName(path).constData(), W_OK) == 0; };
    p.deletable = systemDeletable;
    p.moveToTrash = [](const QString& path, QString* error) {
        QFile item(path);
        if (item.moveToTrash()) return true;
        if (error) *error = item.errorString();
        return false;
    };
    p.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    p.processId = [] { return qint64(getpid()); };
    p.terminate = systemTerminate;
    p.showItems = systemShowItems;
    // True means that xdg-open was started, not that a folder window appeared.
    p.openFolder = [](const QString& folder) {
        return QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
    };
    return p;
}

}  // namespace sorane::AppLocation
