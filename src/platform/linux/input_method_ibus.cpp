#include "platform/linux/input_method_ibus.h"

#include "core/log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QUuid>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcoroprocess.h>

#include <memory>

namespace sorane {

namespace {

constexpr char daemonService[] = "org.freedesktop.IBus";
constexpr char daemonPath[] = "/org/freedesktop/IBus";
constexpr char daemonInterface[] = "org.freedesktop.IBus";
constexpr char contextInterface[] = "org.freedesktop.IBus.InputContext";
// The daemon's own context, created before any client's, which holds the focus while no field
// of a client has it.
constexpr char placeholderContext[] = "/org/freedesktop/IBus/InputContext_1";

// The third field of a serialized IBus object (type name, attachments, then its own fields):
// the text of an IBusText, the name of an IBusEngineDesc.
QString firstField(const QVariant& value) {
    // A property of type variant comes in two variants.
    QVariant inner = value;
    while (inner.userType() == qMetaTypeId<QDBusVariant>()) inner = inner.value<QDBusVariant>().variant();
    if (!inner.canConvert<QDBusArgument>()) return {};
    const QDBusArgument argument = inner.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType) return {};
    QString typeName, field;
    QVariantMap attachments;
    argument.beginStructure();
    argument >> typeName >> attachments >> field;
    argument.endStructure();
    return field;
}

QDBusMessage daemonCall(const QString& method) {
    return QDBusMessage::createMethodCall(QLatin1String(daemonService), QLatin1String(daemonPath),
                                          QLatin1String(daemonInterface), method);
}

}  // namespace

IBusInputMethod::IBusInputMethod(Options options)
    : options_(std::move(options)),
      connectionName_(QStringLiteral("sorane-ibus-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

IBusInputMethod::~IBusInputMethod() { disconnectFromDaemon(); }

void IBusInputMethod::disconnectFromDaemon() {
    if (!bus_) return;
    // The hooks go first: the connection ends later on Qt's bus thread, and there it would undo
    // them on this object, which may be gone by then.
    for (const auto& [member, slot] : preeditHooks())
        bus_->disconnect(QString(), QString(), QLatin1String(contextInterface), QLatin1String(member), this, slot);
    bus_.reset();
    QDBusConnection::disconnectFromBus(connectionName_);
    preedits_.clear();
}

QString IBusInputMethod::addressFrom(QProcess& lookup) {
    const QString address = QString::fromLocal8Bit(lookup.readAllStandardOutput()).trimmed();
    return lookup.exitStatus() == QProcess::NormalExit && lookup.exitCode() == 0 && address.contains(QLatin1Char(':'))
               ? address
               : QString();
}

namespace {

// The daemon writes its address to a file named after the machine and the display; its own
// command knows the name and whether the daemon is still alive.
void startLookup(QProcess& lookup, const QProcessEnvironment& environment) {
    lookup.setProcessEnvironment(environment);
    lookup.setStandardInputFile(QProcess::nullDevice());
    lookup.setStandardErrorFile(QProcess::nullDevice());
    lookup.start(QStringLiteral("ibus"), {QStringLiteral("address")});
}

}  // namespace

QCoro::Task<QString> IBusInputMethod::daemonAddress(QProcessEnvironment environment) {
    const QString set = environment.value(QStringLiteral("IBUS_ADDRESS"));
    if (!set.isEmpty()) co_return set;
    QProcess lookup;
    startLookup(lookup, environment);
    if (!co_await qCoro(lookup).waitForFinished(2000)) {
        lookup.kill();
        lookup.waitForFinished(1000);
        co_return QString();
    }
    co_return addressFrom(lookup);
}

bool IBusInputMethod::connectTo(const QString& address) {
    if (bus_ && bus_->isConnected()) return true;
    disconnectFromDaemon();
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName_);
        return false;
    }
    watchPreedits(bus);
    bus_ = bus;
    return true;
}

QCoro::Task<bool> IBusInputMethod::connectToDaemon() {
    if (bus_ && bus_->isConnected()) co_return true;
    const QString address = co_await daemonAddress(options_.environment);
    co_return !address.isEmpty() && connectTo(address);
}

void IBusInputMethod::startWatching() {
    const QString set = options_.environment.value(QStringLiteral("IBUS_ADDRESS"));
    if (!set.isEmpty()) {
        connectTo(set);
        return;
    }
    // A process of ours rather than a coroutine left waiting: it goes with this object.
    lookup_ = std::make_unique<QProcess>();
    auto done = [this] {
        if (!lookup_) return;
        const QString address = lookup_->state() == QProcess::NotRunning ? addressFrom(*lookup_) : QString();
        lookup_.release()->deleteLater();
        if (!address.isEmpty()) connectTo(address);
    };
    connect(lookup_.get(), &QProcess::finished, this, done);
    connect(lookup_.get(), &QProcess::errorOccurred, this, [this, done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && lookup_) done();
    });
    startLookup(*lookup_, options_.environment);
}

void IBusInputMethod::watchPreedits(QDBusConnection& bus) {
    const QString interface = QLatin1String(contextInterface);
    // Addressed to the client, so only a rule that listens in sees them.
    for (const char* member : {"UpdatePreeditText", "UpdatePreeditTextWithMode", "ShowPreeditText", "HidePreeditText"}) {
        QDBusMessage addMatch = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("AddMatch"));
        addMatch << QStringLiteral("type='signal',interface='%1',member='%2',eavesdrop='true'")
                        .arg(interface, QLatin1String(member));
        bus.call(addMatch, QDBus::NoBlock);
    }
    for (const auto& [member, slot] : preeditHooks())
        bus.connect(QString(), QString(), interface, QLatin1String(member), this, slot);
}

std::vector<std::pair<const char*, const char*>> IBusInputMethod::preeditHooks() {
    return {{"UpdatePreeditText", SLOT(preeditUpdated(QDBusMessage))},
            {"UpdatePreeditTextWithMode", SLOT(preeditUpdated(QDBusMessage))},
            {"ShowPreeditText", SLOT(preeditShown(QDBusMessage))},
            {"HidePreeditText", SLOT(preeditHidden(QDBusMessage))}};
}

void IBusInputMethod::preeditUpdated(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 3) return;
    preedits_[message.path()] = {.hasText = !firstField(arguments.at(0)).isEmpty(),
                                 .visible = arguments.at(2).toBool()};
}

void IBusInputMethod::preeditShown(const QDBusMessage& message) { preedits_[message.path()].visible = true; }

void IBusInputMethod::preeditHidden(const QDBusMessage& message) { preedits_[message.path()].visible = false; }

QCoro::Task<CommitAnswer> IBusInputMethod::commit(QString text) {
    // Two switches at once would restore the wrong engine.
    if (committing_) co_return CommitAnswer::unavailable;
    committing_ = true;
    const bool connected = co_await connectToDaemon();
    const CommitAnswer answer =
        connected ? co_await commitThroughEngine(*bus_, std::move(text)) : CommitAnswer::unavailable;
    committing_ = false;
    co_return answer;
}

QCoro::Task<CommitAnswer> IBusInputMethod::commitThroughEngine(QDBusConnection bus, QString text) {
    const int timeout = int(options_.timeout.count());

    QDBusPendingCall focused = bus.asyncCall(daemonCall(QStringLiteral("CurrentInputContext")), timeout);
    co_await focused;
    if (focused.isError()) co_return focused.error().type() == QDBusError::Failed ? CommitAnswer::noFocus
                                                                                    : CommitAnswer::unavailable;
    const QString context = focused.reply().arguments().value(0).value<QDBusObjectPath>().path();
    if (context.isEmpty() || context == QLatin1String(placeholderContext)) co_return CommitAnswer::noFocus;
    // Switching engines would confirm or drop the user's unconfirmed text.
    if (const auto found = preedits_.find(context);
        found != preedits_.end() && found->second.hasText && found->second.visible)
        co_return CommitAnswer::composing;

    QDBusMessage getEngine = QDBusMessage::createMethodCall(
        QLatin1String(daemonService), QLatin1String(daemonPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    getEngine << QLatin1String(daemonInterface) << QStringLiteral("GlobalEngine");
    QDBusPendingCall current = bus.asyncCall(getEngine, timeout);
    co_await current;
    const QString userEngine = current.isError() ? QString() : firstField(current.reply().arguments().value(0));
    // Without an engine of the user's there is none to come back to.
    if (userEngine.isEmpty()) co_return CommitAnswer::unavailable;
    const bool switching = userEngine != QLatin1String(engineName);

    auto setEngine = [&bus, timeout](const QString& name) -> QCoro::Task<QDBusError> {
        QDBusMessage call = daemonCall(QStringLiteral("SetGlobalEngine"));
        call << name;
        QDBusPendingCall pending = bus.asyncCall(call, timeout);
        co_await pending;
        co_return pending.error();
    };
    auto restore = [&setEngine, &userEngine]() -> QCoro::Task<> {
        if (const QDBusError error = co_await setEngine(userEngine); error.isValid())
            log::error("IBus のエンジンを %{public}s に戻せない: %{public}s", {userEngine, error.message()});
    };
    if (switching) {
        // Without our engine installed the switch fails, and nothing has changed. Without an
        // answer in time the daemon may still make it, starting our engine's program.
        if (const QDBusError error = co_await setEngine(QLatin1String(engineName)); error.isValid()) {
            if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout) co_await restore();
            co_return CommitAnswer::unavailable;
        }
    }

    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(engineService), QLatin1String(objectPath),
                                                       QLatin1String(interfaceName), QStringLiteral("Commit"));
    call << text;
    QDBusPendingCall pending = bus.asyncCall(call, timeout);
    co_await pending;
    CommitAnswer answer = CommitAnswer::unavailable;
    if (!pending.isError()) answer = commitAnswerFromWord(pending.reply().arguments().value(0).toString());
    // The engine's commit reached the daemon before its answer: the user's engine may come back.
    if (switching) co_await restore();
    co_return answer;
}

}  // namespace sorane
