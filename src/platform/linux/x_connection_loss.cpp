#include "platform/linux/x_connection_loss.h"

#include "core/log.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <X11/Xlib.h>

#include <unistd.h>

namespace sorane {

namespace {

QtMessageHandler previousHandler = nullptr;

int onXlibConnectionLost(Display* display) {
    const char* name = display ? DisplayString(display) : nullptr;
    log::error("X サーバーとの接続が切れたので終わります(画面 %{public}s)",
               {QString::fromLocal8Bit(name ? name : "")});
    // Nothing more may touch the dead connection; exit handlers could.
    _exit(1);
}

// Qt reports a broken connection of its own with this warning and would then run the exit
// handlers, which may touch the dead connection again; end here instead.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool lost = type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
    if (lost) log::error("X サーバーとの接続が切れたので終わります: %{public}s", {message});
    if (previousHandler) previousHandler(type, context, message);
    if (lost) _exit(1);
}

}  // namespace

void endProcessWhenXConnectionIsLost() {
    XSetIOErrorHandler(onXlibConnectionLost);
    previousHandler = qInstallMessageHandler(onQtMessage);
}

}  // namespace sorane
