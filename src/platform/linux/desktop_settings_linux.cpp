#include "platform/linux/desktop_settings_linux.h"

#include "core/log.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace sorane {
namespace {

enum class Desktop { gnome, kde };

// The first known name in the colon-separated list wins: "ubuntu:GNOME" skips ubuntu and gives
// gnome. An empty list gives nothing.
std::optional<Desktop> desktopOf(const QString& currentDesktop) {
    const QStringList names = currentDesktop.split(u':', Qt::SkipEmptyParts);
    for (const QString& name : names) {
        if (name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0) return Desktop::kde;
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0) return Desktop::gnome;
    }
    return std::nullopt;
}

}  // namespace

LinuxDesktopSettings::LinuxDesktopSettings() : LinuxDesktopSettings(Options{}) {}

// Fills in the missing functions once, so open() can call both without checking them.
LinuxDesktopSettings::LinuxDesktopSettings(Options options) : options_(std::move(options)) {
    if (!options_.start)
        options_.start = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
    if (!options_.findProgram)
        options_.findProgram = [](const QString& name) { return QStandardPaths::findExecutable(name); };
}

std::optional<LinuxDesktopSettings::Page> LinuxDesktopSettings::pageFor(const QString& address) {
    if (address == QLatin1String("sorane-settings:microphone"))
        return Page::microphone;
    if (address == QLatin1String("sorane-settings:accessibility"))
        return Page::accessibility;
    if (address == QLatin1String("sorane-settings:keyboard"))
        return Page::keyboard;
    return std::nullopt;
}

// The first element is the program and the rest its arguments, as open() splits them.
std::optional<QStringList> LinuxDesktopSettings::commandFor(Page page, const QString& currentDesktop) {
    const std::optional<Desktop> desktop = desktopOf(currentDesktop);
    if (!desktop) return std::nullopt;
    if (*desktop == Desktop::gnome) {
        switch (page) {
        case Page::microphone: return QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("sound")};
        case Page::accessibility:
            return QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("universal-access")};
        case Page::keyboard: return QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("keyboard")};
        }
    }
    switch (page) {
    case Page::microphone: return QStringList{QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")};
    case Page::accessibility: return QStringList{QStringLiteral("systemsettings"), QStringLiteral("kcm_access")};
    case Page::keyboard: return QStringList{QStringLiteral("systemsettings"), QStringLiteral("kcm_keyboard")};
    }
    // Both switches cover every Page, so this is reached only by a value outside the enum.
    return std::nullopt;
}

bool LinuxDesktopSettings::open(const QString& address) {
    QStringList command;
    if (const std::optional<Page> page = pageFor(address)) {
        const QString desktop = options_.environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
        const std::optional<QStringList> known = commandFor(*page, desktop);
        if (!known) {
            log::info("設定を開けない: このデスクトップ(%{public}s)の設定の開き方がわからない",
                      {desktop.isEmpty() ? QStringLiteral("不明") : desktop});
            return false;
        }
        command = *known;
    } else {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty() || url.scheme() == QLatin1String("sorane-settings")) {
            log::info("設定を開けない: 知らないアドレス %{public}s", {address});
            return false;
        }
        command = QStringList{QStringLiteral("xdg-open"), url.toString(QUrl::FullyEncoded)};
    }
    const QString program = options_.findProgram(command.first());
    if (program.isEmpty()) {
        log::info("設定を開けない: %{public}s が見つからない", {command.first()});
        return false;
    }
    if (!options_.start(program, command.mid(1))) {
        log::error("設定を開けない: %{public}s を起動できない", {command.first()});
        return false;
    }
    return true;
}

}  // namespace sorane
