/*
 * Answers the global shortcuts portal's D-Bus calls and sends its signals from one object on the
 * connection it is given. Each slot returns a request path at once, and answer() sends the outcome
 * later as a Response signal, so the thread that owns the object has to run an event loop.
 * CreateSession sets the session path that later activations and trigger changes name. A
 * successful BindShortcuts replaces the list that ListShortcuts reports.
 */
#pragma once

#include "platform/linux/global_shortcuts_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>

namespace sorane::testing {

// The desktop's global shortcuts portal as the published interface describes it, on a bus of
// the test's: sessions, a bind that "the user" answers with the keys in userChoice (none:
// the dialog was cancelled), the shortcuts a desktop remembers across starts, and activations.
class FakeShortcutsPortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    // QtDBus can only read the list BindShortcuts takes, and send such lists inside a variant,
    // once both types are registered.
    explicit FakeShortcutsPortal(QDBusConnection bus) : bus_(std::move(bus)) {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
    }
    // The object goes up before the name, so a client that sees the service appear also finds the
    // object. If the object is refused, the name is not requested.
    bool serve() {
        return bus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
               bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    uint version() const { return 1; }

    QString userChoice;                  // the keys the user picks in the bind dialog
    QList<PortalShortcut> remembered;    // what the desktop kept from an earlier start
    // Grows over all calls, cancelled binds included.
    QList<PortalShortcut> bindRequests;  // every shortcut an application asked to bind
    QList<PortalShortcut> sessionShortcuts;  // the shortcuts offered with the session
    // Path of the latest session only; a second CreateSession overwrites it.
    QString session;

    // The keys pressed, and let go.
    void activate(const QString& id, const QString& inSession = {}) { press(QStringLiteral("Activated"), id, inSession); }
    void deactivate(const QString& id) { press(QStringLiteral("Deactivated"), id, {}); }
    // Only sends the signal: remembered keeps the old keys, so a later ListShortcuts still reports
    // those.
    void changeTrigger(const QString& id, const QString& keys) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                         QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(session))
               << QVariant::fromValue(QList<PortalShortcut>{{id, {{QStringLiteral("trigger_description"), keys}}}});
        bus_.send(signal);
    }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message) {
        const QString sender = senderPart(message);
        // Sender :1.42 with token abc gives the path ending in session/1_42/abc.
        session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                      .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
        sessionShortcuts.clear();
        // A nested list arrives inside the options still marshalled, as a QDBusArgument, and has
        // to be streamed out. Without the option the list stays empty.
        if (const QVariant offered = options.value(QStringLiteral("shortcuts")); offered.canConvert<QDBusArgument>())
            offered.value<QDBusArgument>() >> sessionShortcuts;
        return answer(message, options, 0, {{QStringLiteral("session_handle"), session}});
    }
    QDBusObjectPath ListShortcuts(const QDBusObjectPath&, const QVariantMap& options, const QDBusMessage& message) {
        return answer(message, options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(remembered)}});
    }
    QDBusObjectPath BindShortcuts(const QDBusObjectPath&, const QList<sorane::PortalShortcut>& asked, const QString&,
                                  const QVariantMap& options, const QDBusMessage& message) {
        bindRequests += asked;
        // Response 1 means cancelled; remembered is left as it was.
        if (userChoice.isEmpty()) return answer(message, options, 1, {});
        QList<PortalShortcut> bound;
        for (PortalShortcut shortcut : asked) {
            shortcut.properties.insert(QStringLiteral("trigger_description"), userChoice);
            bound << shortcut;
        }
        // Replaces, not merges: binding a and then b leaves only b.
        remembered = bound;
        return answer(message, options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
    }

private:
    void press(const QString& name, const QString& id, const QString& inSession) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), name);
        // The argument types make up the signal's D-Bus signature, so the time has to be an
        // unsigned 64-bit value.
        signal << QVariant::fromValue(QDBusObjectPath(inSession.isEmpty() ? session : inSession)) << id
               << qulonglong(1234) << QVariantMap();
        bus_.send(signal);
    }
    // Turns the unique bus name :1.42 into 1_42, since an object path may hold neither colons nor
    // dots.
    static QString senderPart(const QDBusMessage& message) {
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        return sender;
    }
    // The request's object path at once; its Response signal after the reply, as the portal does.
    QDBusObjectPath answer(const QDBusMessage& message, const QVariantMap& options, uint response, QVariantMap results) {
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(senderPart(message), options.value(QStringLiteral("handle_token")).toString());
        // The zero timer fires only after the slot has returned to the event loop. The values are
        // captured by copy because the locals are gone by then.
        QTimer::singleShot(0, this, [this, path, response, results] {
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << response << results;
            bus_.send(signal);
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection bus_;
};

}  // namespace sorane::testing
