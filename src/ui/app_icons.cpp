/*
 * Resolves tray and application icons, preferring the installed theme over the images compiled
 * into the program. Tray icons are kept after they are first built, either as they are or redrawn
 * in one colour chosen from the panel's look. The redrawn form falls back to the plain one when
 * its image cannot be read or rendered.
 */
#include "ui/app_icons.h"

#include "ui/readable_colors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPixmap>

#include <array>
#include <map>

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
    // The enum value is the index, so a new kind needs a larger array, a place in this list and a
    // name in trayIconName(). Theme or shipped copy is decided on the first call, so
    // addApplicationIconPath() has to run before it.
    static const std::array<QIcon, 4> icons = [] {
        std::array<QIcon, 4> out;
        for (TrayIconKind k : {TrayIconKind::mic, TrayIconKind::micBadgeXmark, TrayIconKind::waveform,
                               TrayIconKind::ellipsis})
            out[static_cast<std::size_t>(k)] = soraneIcon(trayIconName(k));
        return out;
    }();
    return icons[static_cast<std::size_t>(kind)];
}

std::optional<QColor> trayIconColour(const TrayPanelLook& look) {
    // The order matters: a tray that recolours icons itself gets no colour even if it names one,
    // and a named foreground wins over one worked out from the background. Equal contrast goes to
    // dark.
    if (look.recoloursSymbolicIcons) return std::nullopt;
    if (look.foreground) return QColor(QRgb(*look.foreground));
    if (!look.background) return std::nullopt;
    const QColor background{QRgb(*look.background)};
    const QColor dark(0x2e, 0x34, 0x36), light(0xee, 0xee, 0xec);
    return contrastRatio(dark, background) >= contrastRatio(light, background) ? dark : light;
}

QIcon trayIcon(TrayIconKind kind, const QColor& colour) {
    if (kind == TrayIconKind::waveform) return trayIcon(kind);
    static std::map<std::pair<int, QRgb>, QIcon> made;
    // rgb() carries no transparency, so colours that differ only in alpha share one entry.
    // Fallback icons are not stored, and a later call tries again.
    const auto key = std::make_pair(static_cast<int>(kind), colour.rgb());
    if (const auto it = made.find(key); it != made.end()) return it->second;
    QFile file(QStringLiteral(":/sorane/icons/") + trayIconName(kind) + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly)) return trayIcon(kind);
    // The symbolic images are drawn in the theme's neutral grey.
    QByteArray svg = file.readAll();
    // Matches this exact lower-case text only; a shipped image that spells the grey otherwise
    // would keep it.
    svg.replace("#bebebe", colour.name(QColor::HexRgb).toLatin1());
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        // Every size needs a fresh buffer and reader, since reading uses up the stream. A size
        // that fails is skipped.
        QBuffer buffer(&svg);
        QImageReader reader(&buffer, "svg");
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    if (icon.isNull()) return trayIcon(kind);
    return made.emplace(key, icon).first->second;
}

void addApplicationIconPath(const QString& applicationDirPath) {
    // /opt/app/bin becomes /opt/app/share/icons. The path goes in front so that it is searched
    // first, and a repeated call adds nothing.
    const QString icons = QDir::cleanPath(applicationDirPath + QStringLiteral("/../share/icons"));
    if (!QDir(icons).exists()) return;
    QStringList paths = QIcon::themeSearchPaths();
    if (paths.contains(icons)) return;
    paths.prepend(icons);
    QIcon::setThemeSearchPaths(paths);
}

}  // namespace sorane
