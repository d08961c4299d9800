#pragma once

#include "platform/desktop_services.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace sorane {

// The login item as an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<desktop id>.desktop.
// Enabled means: the entry exists, parses, starts this installation's executable, and is
// neither Hidden=true nor X-GNOME-Autostart-enabled=false (what the desktops' own switches write).
class XdgAutostartLoginItem final : public LoginItem {
public:
    static inline const QString desktopId = QStringLiteral("com.pelgo.brightfern.vuderoro");
    // systemd's unit for an autostart entry, as the session puts it into our cgroup path.
    static inline const QString autostartUnit = QStringLiteral("app-com.pelgo.brightfern.vuderoro@autostart.service");
    // What our entry passes, so that a start by a session manager's autostart can be told
    // from a start by hand when there is no systemd unit to look at.
    static inline const QStringList marker{QStringLiteral("-loginItem"), QStringLiteral("YES")};

    struct Options {
        QString autostartFolder;  // empty: $XDG_CONFIG_HOME/autostart (or ~/.config/autostart)
        QString executable;       // empty: this process's executable
        QString cgroupFile = QStringLiteral("/proc/self/cgroup");
        QStringList arguments;    // this process's launch arguments
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };

    explicit XdgAutostartLoginItem(Options options);

    bool isEnabled() override;
    std::optional<QString> setEnabled(bool on) override;
    bool launchedThisProcess() override;
    std::optional<QString> setExecutable(const QString& executable) override;

    QString entryPath() const;
    // The entry's text for an executable.
    static QByteArray entryText(const QString& executable);

private:
    std::optional<QString> write(const QString& executable);

    Options options_;
};

}  // namespace sorane
