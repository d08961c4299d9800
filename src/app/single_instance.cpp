/*
 * Settles at start whether this process serves requests or passes its own to the process already
 * running. claim exports the object, then tries for the bus name, and the reply decides between
 * serving and calling the owner. In the serving process, bus calls arrive at the two slots, which
 * only emit signals for others to act on. Two flags record what claim obtained, so that the
 * destructor gives back just that.
 */
#include "app/single_instance.h"

#include "core/log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace sorane {

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    if (objectRegistered_) bus_.unregisterObject(QLatin1String(objectPath));
    if (ownsName_) bus_.unregisterService(QLatin1String(serviceName));
}

SingleInstance::Outcome SingleInstance::claim(int replyTimeoutMs, Request request) {
    if (!bus_.isConnected() || !bus_.interface()) {
        log::error("セッションバスにつながらないので、ほかに動いている Sorane を確かめずに始めます: %{public}s",
                   {bus_.lastError().message()});
        return Outcome::noBus;
    }
    // The object comes first, so that whoever sees the name can call it at once.
    objectRegistered_ = bus_.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportScriptableSlots);
    // Without queueing, a taken name is reported at once instead of being granted later, when its
    // owner exits; without replacement, a later start cannot take the name over.
    const auto reply = bus_.interface()->registerService(QLatin1String(serviceName),
                                                         QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        log::error("セッションバスに名前を登録できないので、ほかに動いている Sorane を確かめずに始めます: %{public}s",
                   {reply.error().message()});
        return Outcome::noBus;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        ownsName_ = true;
        return Outcome::first;
    }
    // Requests belong to the owner of the name, so the object is withdrawn before calling it; the
    // cleared flag keeps the destructor from unregistering it again.
    if (objectRegistered_) {
        bus_.unregisterObject(QLatin1String(objectPath));
        objectRegistered_ = false;
    }
    const bool toggle = request == Request::toggleDictation;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(interfaceName),
                                       toggle ? QStringLiteral("ToggleDictation") : QStringLiteral("Reopen"));
    // Blocks the calling thread until the owner answers; running out of time also yields an error
    // message, and so ends in failed.
    const QDBusMessage answer = bus_.call(call, QDBus::Block, replyTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        if (toggle)
            log::error("動いている Sorane に音声入力の開始や終了を頼めませんでした: %{public}s", {answer.errorMessage()});
        else
            log::error("動いている Sorane に窓を開くよう頼めませんでした: %{public}s", {answer.errorMessage()});
        return Outcome::failed;
    }
    if (toggle)
        log::info("Sorane はもう動いているので、音声入力の開始か終了を頼みました");
    else
        log::info("Sorane はもう動いているので、その窓を開きました");
    return Outcome::reopened;
}

void SingleInstance::Reopen() { Q_EMIT reopenRequested(); }

void SingleInstance::ToggleDictation() { Q_EMIT toggleRequested(); }

}  // namespace sorane
