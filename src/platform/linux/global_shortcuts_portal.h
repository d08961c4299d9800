#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>

namespace sorane {

// One shortcut as the portal passes it: its id and its properties (description, trigger_description).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// The desktop's global shortcuts portal, where it has one (KDE, GNOME 48, Hyprland): a session
// with one shortcut of ours, "toggle dictation", bound to the keys the user chooses in the
// desktop's own dialog. A press of it starts or ends a dictation wherever the focus is.
class GlobalShortcutsPortal final : public QObject {
    Q_OBJECT

public:
    static constexpr char serviceName[] = "org.freedesktop.portal.Desktop";
    static constexpr char objectPath[] = "/org/freedesktop/portal/desktop";
    static constexpr char interfaceName[] = "org.freedesktop.portal.GlobalShortcuts";
    static constexpr char shortcutId[] = "toggle-dictation";

    explicit GlobalShortcutsPortal(QDBusConnection bus, QObject* parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // Looks for the portal, opens the session, and binds the shortcut unless the desktop
    // remembers it from an earlier start. Logs what fails; a desktop without the portal is no error.
    void start();

    // The portal answers and our session is open.
    bool sessionOpen() const { return !session_.isEmpty(); }
    // The keys of the bound shortcut, as the desktop names them; empty while none is bound.
    const std::optional<QString>& trigger() const { return trigger_; }

    // The shortcut's description in the desktop's list.
    static QString description();

Q_SIGNALS:
    // The keys went down, and were let go: a toggle needs the first alone.
    void activated();
    void deactivated();
    void triggerChanged();

private Q_SLOTS:
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);
    void onResponse(const QDBusMessage& message);

private:
    void request(const QString& method, const QList<QVariant>& arguments, const QString& token,
                 std::function<void(uint, const QVariantMap&)> then);
    void list();
    void bind();
    void takeShortcuts(const QList<PortalShortcut>& shortcuts);
    bool isOurs(const QDBusMessage& message) const;
    QString nextToken();

    QDBusConnection bus_;
    // The callbacks of the requests still unanswered, by the request's object path.
    std::map<QString, std::function<void(uint, const QVariantMap&)>> pending_;
    QString session_;
    std::optional<QString> trigger_;
    int tokens_ = 0;
    bool bindAsked_ = false;
};

}  // namespace sorane

Q_DECLARE_METATYPE(sorane::PortalShortcut)
