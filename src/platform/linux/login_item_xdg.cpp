/*
 * Turns start at login on and off by writing or deleting one desktop entry, and reads that file
 * back to tell which it is. Nothing about the state is cached, so changes made by the desktop show
 * at the next isEnabled(). setEnabled() and setExecutable() share write(), and the executable kept
 * in the options is what the entry is compared with. launchedThisProcess() is independent of the
 * file: it looks at the cgroup, then at the environment and arguments.
 */
#include "platform/linux/login_item_xdg.h"

#include "platform/atomic_file.h"
#include "platform/linux/desktop_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sorane {
namespace {

// Resolves symbolic links, so two routes to one file compare equal. A missing file has no
// canonical path; its cleaned absolute path is used instead, /opt/a/../b becoming /opt/b.
QString sameFileKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(Options options) : options_(std::move(options)) {
    if (options_.autostartFolder.isEmpty()) {
        QString config = options_.environment.value(QStringLiteral("XDG_CONFIG_HOME"));
        // A relative XDG_CONFIG_HOME is ignored like an unset one; HOME=/home/u then gives
        // /home/u/.config/autostart.
        if (config.isEmpty() || !QDir::isAbsolutePath(config))
            config = options_.environment.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.config");
        options_.autostartFolder = config + QStringLiteral("/autostart");
    }
    if (options_.executable.isEmpty()) options_.executable = QCoreApplication::applicationFilePath();
}

QString XdgAutostartLoginItem::entryPath() const {
    return options_.autostartFolder + u'/' + desktopId + QStringLiteral(".desktop");
}

QByteArray XdgAutostartLoginItem::entryText(const QString& executable) {
    // Two layers of escaping, in this order: the path is quoted as an Exec argument, then the
    // finished command line is escaped as a desktop entry value. The two-argument arg() fills both
    // places in one pass, so a %2 inside the path is not replaced.
    QString exec = desktop_entry::quoteExecArgument(executable);
    for (const QString& word : marker) exec += u' ' + word;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Sorane\n"
                                        "Comment=声で文字を入力する\n"
                                        "Exec=%1\n"
                                        "Icon=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(desktop_entry::escapeValue(exec), desktopId);
    return text.toUtf8();
}

bool XdgAutostartLoginItem::isEnabled() {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    const auto entry = desktop_entry::parse(file.read(1 << 20));
    if (!entry) return false;
    const auto value = [&](const char* key) {
        const auto it = entry->find(QString::fromLatin1(key));
        return it == entry->end() ? QString() : it->second;
    };
    if (desktop_entry::isTrue(value("Hidden")) || desktop_entry::isFalse(value("X-GNOME-Autostart-enabled"))) return false;
    const auto arguments = desktop_entry::execArguments(value("Exec"));
    if (!arguments || arguments->isEmpty()) return false;
    // Only the program is compared, not its arguments. An entry that starts another copy of the
    // application therefore reads as disabled.
    return sameFileKey(arguments->first()) == sameFileKey(options_.executable);
}

std::optional<QString> XdgAutostartLoginItem::write(const QString& executable) {
    if (!makePrivateFolder(options_.autostartFolder))
        return QStringLiteral("フォルダ %1 を作れません").arg(options_.autostartFolder);
    // Never writable by anyone else, whatever the umask: its Exec= line is run at every login.
    const SaveResult saved =
        writeFileAtomically(entryPath(), entryText(executable), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!saved) return saved.error;
    return std::nullopt;
}

std::optional<QString> XdgAutostartLoginItem::setEnabled(bool on) {
    // Rewrites the whole entry, which also drops a Hidden=true left by a desktop's switch.
    if (on) return write(options_.executable);
    QFile file(entryPath());
    // An entry that is already gone counts as success.
    if (!file.exists() || file.remove()) return std::nullopt;
    return entryPath() + QStringLiteral(": ") + file.errorString();
}

std::optional<QString> XdgAutostartLoginItem::setExecutable(const QString& executable) {
    // Has to run before the path changes, as it compares the entry with the old executable. When
    // disabled, neither the file nor the stored path is touched.
    if (!isEnabled()) return std::nullopt;
    // The stored path follows only a successful write; after a failure it still names the old
    // executable.
    if (std::optional<QString> failure = write(executable)) return failure;
    options_.executable = executable;
    return std::nullopt;
}

bool XdgAutostartLoginItem::launchedThisProcess() {
    QFile cgroup(options_.cgroupFile);
    if (cgroup.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : cgroup.readAll().split('\n')) {
            // hierarchy-ID:controllers:path
            const qsizetype first = line.indexOf(':');
            // For 0::/a/b the colons are at 1 and 2, so the path starts at 3. Lines with fewer
            // than two colons are skipped.
            const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
            if (second < 0) continue;
            for (const QByteArray& part : line.mid(second + 1).split('/'))
                if (part == autostartUnit.toLatin1()) return true;
        }
    }
    // Without the unit, both signs are required: the session manager's id and our marker, its two
    // words adjacent and in order.
    if (options_.environment.value(QStringLiteral("DESKTOP_AUTOSTART_ID")).isEmpty()) return false;
    for (qsizetype i = 0; i + 1 < options_.arguments.size(); ++i)
        if (options_.arguments[i] == marker[0] && options_.arguments[i + 1] == marker[1]) return true;
    return false;
}

}  // namespace sorane
