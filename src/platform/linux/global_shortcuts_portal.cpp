#include "platform/linux/global_shortcuts_portal.h"

#include "core/log.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace sorane {

namespace {

constexpr char requestInterface[] = "org.freedesktop.portal.Request";
// The answers of org.freedesktop.portal.Request::Response.
constexpr uint responseSuccess = 0;

// The one shortcut we ask for.
QList<PortalShortcut> ourShortcuts() {
    return {{QLatin1String(GlobalShortcutsPortal::shortcutId),
             {{QStringLiteral("description"), GlobalShortcutsPortal::description()}}}};
}

QList<PortalShortcut> shortcutsOf(const QVariant& value) {
    QList<PortalShortcut> shortcuts;
    if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> shortcuts;
    return shortcuts;
}

}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

QString GlobalShortcutsPortal::description() { return QStringLiteral("音声入力を始める/終える"); }

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() = default;

QString GlobalShortcutsPortal::nextToken() { return QStringLiteral("sorane%1").arg(++tokens_); }

void GlobalShortcutsPortal::start() {
    if (!bus_.isConnected() || !session_.isEmpty()) return;
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QLatin1String(interfaceName) << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> version = *call;
        if (version.isError()) {
            log::info("デスクトップにショートカットのポータルがない");
            return;
        }
        bus_.connect(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(interfaceName),
                     QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
        bus_.connect(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(interfaceName),
                     QStringLiteral("Deactivated"), this, SLOT(onDeactivated(QDBusMessage)));
        bus_.connect(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(interfaceName),
                     QStringLiteral("ShortcutsChanged"), this, SLOT(onShortcutsChanged(QDBusMessage)));
        // KDE Plasma 5.27 takes the shortcuts with the session only, from an earlier draft of
        // the interface: its bind merely opens the shortcut settings. Others ignore the option.
        const QVariantMap options{{QStringLiteral("handle_token"), nextToken()},
                                  {QStringLiteral("session_handle_token"), QStringLiteral("sorane")},
                                  {QStringLiteral("shortcuts"), QVariant::fromValue(ourShortcuts())}};
        request(QStringLiteral("CreateSession"), {options}, options.value(QStringLiteral("handle_token")).toString(),
                [this](uint response, const QVariantMap& results) {
                    const QString handle = results.value(QStringLiteral("session_handle")).toString();
                    if (response != responseSuccess || handle.isEmpty()) {
                        log::error("ショートカットのセッションを開けない(答え %{public}s)", {QString::number(response)});
                        return;
                    }
                    session_ = handle;
                    list();
                });
    });
}

// The request's object path is known before the call, so its answer cannot come unseen.
void GlobalShortcutsPortal::request(const QString& method, const QList<QVariant>& arguments, const QString& token,
                                    std::function<void(uint, const QVariantMap&)> then) {
    QString sender = bus_.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    bus_.connect(QLatin1String(serviceName), path, QLatin1String(requestInterface), QStringLiteral("Response"), this,
                 SLOT(onResponse(QDBusMessage)));
    pending_[path] = std::move(then);
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QLatin1String(interfaceName), method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path, method](QDBusPendingCallWatcher* reply) {
        reply->deleteLater();
        if (!reply->isError()) return;
        log::error("ショートカットのポータルが %{public}s を断った: %{public}s", {method, reply->error().message()});
        const auto found = pending_.find(path);
        if (found == pending_.end()) return;
        auto then = std::move(found->second);
        pending_.erase(found);
        bus_.disconnect(QLatin1String(serviceName), path, QLatin1String(requestInterface), QStringLiteral("Response"),
                        this, SLOT(onResponse(QDBusMessage)));
        then(2, {});
    });
}

void GlobalShortcutsPortal::onResponse(const QDBusMessage& message) {
    const auto found = pending_.find(message.path());
    if (found == pending_.end() || message.arguments().size() < 2) return;
    auto then = std::move(found->second);
    pending_.erase(found);
    bus_.disconnect(QLatin1String(serviceName), message.path(), QLatin1String(requestInterface),
                    QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
    QVariantMap results;
    message.arguments().at(1).value<QDBusArgument>() >> results;
    then(message.arguments().at(0).toUInt(), results);
}

void GlobalShortcutsPortal::list() {
    const QString token = nextToken();
    const QVariantMap options{{QStringLiteral("handle_token"), token}};
    request(QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(session_)), options}, token,
            [this](uint response, const QVariantMap& results) {
                if (response == responseSuccess) takeShortcuts(shortcutsOf(results.value(QStringLiteral("shortcuts"))));
                // Not remembered from an earlier start: the desktop asks the user for the keys.
                if (!trigger_ && !bindAsked_) bind();
            });
}

void GlobalShortcutsPortal::bind() {
    bindAsked_ = true;
    const QString token = nextToken();
    const QVariantMap options{{QStringLiteral("handle_token"), token}};
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(ourShortcuts()), QString(), options},
            token,
            [this](uint response, const QVariantMap& results) {
                if (response != responseSuccess) {
                    log::info("ショートカットは割り当てられなかった(答え %{public}s)", {QString::number(response)});
                    return;
                }
                takeShortcuts(shortcutsOf(results.value(QStringLiteral("shortcuts"))));
            });
}

void GlobalShortcutsPortal::takeShortcuts(const QList<PortalShortcut>& shortcuts) {
    std::optional<QString> trigger;
    for (const PortalShortcut& shortcut : shortcuts) {
        if (shortcut.id != QLatin1String(shortcutId)) continue;
        const QString keys = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        // A shortcut the desktop lists without keys is not bound yet.
        if (!keys.isEmpty()) trigger = keys;
    }
    if (trigger == trigger_) return;
    trigger_ = trigger;
    if (trigger_)
        log::info("音声入力のショートカット: %{public}s", {*trigger_});
    else
        log::info("音声入力のショートカットは割り当てられていない");
    Q_EMIT triggerChanged();
}

bool GlobalShortcutsPortal::isOurs(const QDBusMessage& message) const {
    const QList<QVariant> arguments = message.arguments();
    return arguments.size() >= 2 && arguments.at(0).value<QDBusObjectPath>().path() == session_ &&
           arguments.at(1).toString() == QLatin1String(shortcutId);
}

void GlobalShortcutsPortal::onActivated(const QDBusMessage& message) {
    if (isOurs(message)) Q_EMIT activated();
}

void GlobalShortcutsPortal::onDeactivated(const QDBusMessage& message) {
    if (isOurs(message)) Q_EMIT deactivated();
}

void GlobalShortcutsPortal::onShortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).value<QDBusObjectPath>().path() != session_) return;
    QList<PortalShortcut> shortcuts;
    arguments.at(1).value<QDBusArgument>() >> shortcuts;
    takeShortcuts(shortcuts);
}

}  // namespace sorane
