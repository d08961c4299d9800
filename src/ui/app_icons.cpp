/*
 * Finds icons by name, in the installed theme or among the images built into the program, and
 * keeps the tray's four ready for reuse. addApplicationIconPath has to run before the first
 * trayIcon call to affect the tray, because the choice between theme and built-in image is made
 * once, then.
 */
#include "ui/app_icons.h"

#include <QDir>
#include <QFile>

#include <array>

namespace sorane {

QString trayIconName(TrayIconKind kind) {
    switch (kind) {
    case TrayIconKind::mic: return QStringLiteral("sorane-mic-symbolic");
    case TrayIconKind::micBadgeXmark: return QStringLiteral("sorane-mic-badge-xmark-symbolic");
    case TrayIconKind::waveform: return QStringLiteral("sorane-waveform");
    case TrayIconKind::ellipsis: return QStringLiteral("sorane-ellipsis-symbolic");
    }
    return {};
}

QIcon soraneIcon(const QString& name) {
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    const QString shipped = QStringLiteral(":/sorane/icons/") + name + QStringLiteral(".svg");
    if (!QFile::exists(shipped)) return {};
    return QIcon(shipped);
}

const QIcon& trayIcon(TrayIconKind kind) {
    // Built on the first call, whichever kind it asks for. A kind's value is its slot, so values
    // must stay below 4.
    static const std::array<QIcon, 4> icons = [] {
        std::array<QIcon, 4> out;
        for (TrayIconKind k : {TrayIconKind::mic, TrayIconKind::micBadgeXmark, TrayIconKind::waveform,
                               TrayIconKind::ellipsis})
            out[static_cast<std::size_t>(k)] = soraneIcon(trayIconName(k));
        return out;
    }();
    return icons[static_cast<std::size_t>(kind)];
}

void addApplicationIconPath(const QString& applicationDirPath) {
    const QString icons = QDir::cleanPath(applicationDirPath + QStringLiteral("/../share/icons"));
    if (!QDir(icons).exists()) return;
    QStringList paths = QIcon::themeSearchPaths();
    // The comparison needs the cleaned form: /opt/s/bin/../share/icons is listed as
    // /opt/s/share/icons.
    if (paths.contains(icons)) return;
    paths.prepend(icons);
    QIcon::setThemeSearchPaths(paths);
}

}  // namespace sorane
