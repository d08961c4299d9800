#include "platform/desktop_session.h"

namespace sorane {

QString sessionNotice(const DesktopSession& session) {
    if (!session.wayland) return {};
    if (session.inputMethodKeys)
        return QStringLiteral("Wayland のセッションです。キーと文字は入力メソッドのアドオンを通して、どの窓の入力欄にも届きます");
    if (session.shortcut)
        return QStringLiteral("Wayland のセッションです。キーは X11 で動くアプリの窓でしか届きません。ほかの窓では「") +
               *session.shortcut + QStringLiteral("」で始めと終わりができます");
    return QStringLiteral("Wayland のセッションです。キーは X11 で動くアプリの窓でしか届きません。入力メソッドのアドオンを"
                          "オンにするか、ショートカットに「sorane -toggle」を割り当ててください");
}

}  // namespace sorane
