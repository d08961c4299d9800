#include "platform/linux/input_method_fcitx5.h"


#include <QDBusMessage>
#include <QDBusPendingCall>
#include <qcoro/qcorodbuspendingcall.h>

namespace sorane {

QCoro::Task<CommitAnswer> Fcitx5InputMethod::commit(QString text) {
    if (!bus_.isConnected()) co_return CommitAnswer::unavailable;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QLatin1String(interfaceName), QStringLiteral("Commit"));
    call << text;
    // An input method that is gone or has no addon of ours answers with an error at once.
    QDBusPendingCall pending = bus_.asyncCall(call, int(timeout_.count()));
    co_await pending;
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return CommitAnswer::unavailable;
    co_return commitAnswerFromWord(reply.arguments().constFirst().toString());
}

}  // namespace sorane
