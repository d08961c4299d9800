/*
 * Plays the desktop's side of the tray protocol on a D-Bus connection. An adaptor exports the
 * watcher's interface and hands each registration to the watcher, which records the sender and
 * path, then emits itemRegistered(). Tests call registerOnBus() first, wait for an item, and pass
 * its entry back to the reading and clicking methods. Those make blocking calls to the item of at
 * most five seconds each, during which this thread runs no event loop, so the item must be able to
 * answer from elsewhere.
 */
#pragma once

// The tray as a desktop shell sees it: the StatusNotifierWatcher on a bus of the test's own,
// and what a shell reads from the items that register there (their icon properties and their
// com.canonical.dbusmenu menus) and sends back (clicks).

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace sorane::testing {

class StatusNotifierWatcher;

// QtDBus publishes the adaptor's properties, slots and signals under the interface name given in
// Q_CLASSINFO, which keeps the watcher's own members off the bus.
class StatusNotifierWatcherAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit StatusNotifierWatcherAdaptor(StatusNotifierWatcher* watcher);
    QStringList registeredStatusNotifierItems() const;
    // Reports a host from the start, without waiting for RegisterStatusNotifierHost, so that items
    // which check for one go on to register.
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    // QtDBus fills in the trailing message parameter itself; callers on the bus pass only the
    // string. The message is what tells the sender's bus name.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    // Not owned: the watcher is this adaptor's parent and deletes it, so the pointer stays valid
    // for the adaptor's life.
    StatusNotifierWatcher* watcher_;
};

// One entry of a dbusmenu layout.
struct DBusMenuItem {
    // The number clickMenuItem() takes to choose this entry.
    int id = 0;
    QVariantMap properties;
    std::vector<DBusMenuItem> children;

    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    // The label as a shell shows it: "_" marks the mnemonic that follows, "__" is one underscore.
    QString text() const {
        const QString raw = label();
        QString out;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // Skips the marker and takes the next character unexamined: "_Open a__b" becomes "Open
            // a_b". An underscore at the very end has nothing to mark and is kept.
            if (raw[i] == u'_' && i + 1 < raw.size()) ++i;
            out += raw[i];
        }
        return out;
    }
    bool isSeparator() const { return properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"); }
    // Absent means true in the protocol.
    bool enabled() const { return properties.value(QStringLiteral("enabled"), true).toBool(); }
    bool visible() const { return properties.value(QStringLiteral("visible"), true).toBool(); }
};

// An item as the watcher learnt of it: the sender's bus name and the object path.
struct RegisteredItem {
    QString service;
    QString path;
};

class StatusNotifierWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr char serviceName[] = "org.kde.StatusNotifierWatcher";

    // The adaptor has to be attached before registerOnBus() exports this object. As a child it is
    // deleted with the watcher.
    explicit StatusNotifierWatcher(QDBusConnection bus) : bus_(std::move(bus)) { new StatusNotifierWatcherAdaptor(this); }
    ~StatusNotifierWatcher() override {
        // QDBusConnection is a shared handle and the connection may outlive the watcher, so the
        // path and the name are given back here.
        if (registered_) {
            bus_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
            bus_.unregisterService(QLatin1String(serviceName));
        }
    }

    bool registerOnBus() {
        // The object goes first, so that a client which sees the name appear finds the object
        // already there. If that fails, the name is not requested.
        registered_ = bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this) &&
                      bus_.registerService(QLatin1String(serviceName));
        return registered_;
    }

    // In order of registration; an item that registers twice appears twice. A later registration
    // may move the storage, so copy an entry before running the event loop again.
    const std::vector<RegisteredItem>& items() const { return items_; }
    QDBusConnection& bus() { return bus_; }

    // A property of the item's org.kde.StatusNotifierItem interface.
    QVariant itemProperty(const RegisteredItem& item, const QString& name) {
        QDBusMessage call = QDBusMessage::createMethodCall(item.service, item.path,
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << QStringLiteral("org.kde.StatusNotifierItem") << name;
        const QDBusMessage reply = bus_.call(call, QDBus::Block, 5000);
        // An error reply, a timeout and an empty reply all become an invalid QVariant, which the
        // callers treat as a missing property.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // The largest picture of IconPixmap (a(iiay), ARGB32 in network byte order); null if none.
    QImage iconPixmap(const RegisteredItem& item) {
        const QVariant value = itemProperty(item, QStringLiteral("IconPixmap"));
        if (!value.canConvert<QDBusArgument>()) return {};
        const QDBusArgument argument = value.value<QDBusArgument>();
        QImage best;
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0, height = 0;
            QByteArray data;
            argument.beginStructure();
            argument >> width >> height >> data;
            argument.endStructure();
            // The structure is already closed here, so skipping a malformed picture leaves the
            // reader at the next one. A 22x22 picture must have 1936 bytes; widening to qsizetype
            // first keeps the product from overflowing int.
            if (width <= 0 || height <= 0 || data.size() != qsizetype(width) * height * 4) continue;
            // Only widths are compared, and a null best has width 0: of 16, 48 and 22 the 48 wins,
            // and among equal widths the first stays.
            if (width <= best.width()) continue;
            QImage image(width, height, QImage::Format_ARGB32);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const auto* p = reinterpret_cast<const uchar*>(data.constData()) + (qsizetype(y) * width + x) * 4;
                    // The bytes come as alpha, red, green, blue. Picking them one by one gives the
                    // same colours on any host byte order.
                    image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
                }
            best = image;
        }
        argument.endArray();
        return best;
    }

    // The whole menu below its root, or none when it cannot be read.
    std::optional<DBusMenuItem> menuLayout(const RegisteredItem& item) {
        const QString menuPath = itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        // A failed property read also ends up here, as an empty path.
        if (menuPath.isEmpty()) return std::nullopt;
        QDBusMessage call = QDBusMessage::createMethodCall(item.service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("GetLayout"));
        // Starts at the root entry 0, with no depth limit (-1) and no filter on property names.
        call << 0 << -1 << QStringList();
        const QDBusMessage reply = bus_.call(call, QDBus::Block, 5000);
        // The reply holds the layout's revision first and the layout second, hence two arguments.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return std::nullopt;
        return readMenuItem(reply.arguments().at(1).value<QDBusArgument>());
    }

    // What a shell sends when the user chooses a menu entry.
    bool clickMenuItem(const RegisteredItem& item, int id) {
        const QString menuPath = itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        QDBusMessage call = QDBusMessage::createMethodCall(item.service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("Event"));
        // The method expects a 32-bit unsigned timestamp; without the cast the 64-bit seconds
        // would change the call's signature.
        call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString()))
             << uint(QDateTime::currentSecsSinceEpoch());
        // True means that the item answered the call, not that the entry's action has finished.
        return bus_.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // What a shell sends for a plain click on the icon (at a place on the screen).
    bool activate(const RegisteredItem& item, int x, int y) {
        QDBusMessage call = QDBusMessage::createMethodCall(item.service, item.path, QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        call << x << y;
        return bus_.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

Q_SIGNALS:
    void itemRegistered();

private:
    friend class StatusNotifierWatcherAdaptor;

    // Reads one entry and, by recursion, those below it. Each child is the same structure wrapped
    // in a variant, and an empty child array ends the recursion. The begin and end calls must stay
    // paired, or the reader loses its place.
    static DBusMenuItem readMenuItem(const QDBusArgument& argument) {
        DBusMenuItem item;
        argument.beginStructure();
        argument >> item.id >> item.properties;
        argument.beginArray();
        while (!argument.atEnd()) {
            QDBusVariant child;
            argument >> child;
            item.children.push_back(readMenuItem(child.variant().value<QDBusArgument>()));
        }
        argument.endArray();
        argument.endStructure();
        return item;
    }

    void add(const QString& service, const QDBusMessage& message) {
        // An item names itself by bus name or by object path; the sender is the bus name.
        RegisteredItem item{message.service(), QStringLiteral("/StatusNotifierItem")};
        // An argument such as "/org/example/Item" replaces the default path; one such as
        // "org.example.Item" leaves it, since calls go to the sender's name anyway.
        if (service.startsWith(u'/')) item.path = service;
        items_.push_back(item);
        // Emitted before the reply to the registration goes out: a directly connected slot that
        // makes a blocking call to an item still waiting for that reply would time out.
        Q_EMIT itemRegistered();
    }

    QDBusConnection bus_;
    bool registered_ = false;
    std::vector<RegisteredItem> items_;
};

// These bodies use the watcher's members, so they follow its full definition; inline lets several
// sources include the header.
inline StatusNotifierWatcherAdaptor::StatusNotifierWatcherAdaptor(StatusNotifierWatcher* watcher)
    : QDBusAbstractAdaptor(watcher), watcher_(watcher) {}

inline QStringList StatusNotifierWatcherAdaptor::registeredStatusNotifierItems() const {
    QStringList out;
    // Joins name and path without a separator, for example ":1.7/StatusNotifierItem".
    for (const RegisteredItem& item : watcher_->items()) out << item.service + item.path;
    return out;
}

inline void StatusNotifierWatcherAdaptor::RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    watcher_->add(service, message);
    // Sent after the item is stored, so a listener that reads the property in response finds it
    // listed.
    Q_EMIT StatusNotifierItemRegistered(service);
}

}  // namespace sorane::testing
