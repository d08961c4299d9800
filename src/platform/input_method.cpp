#include "platform/input_method.h"

namespace sorane {

QString caseName(CommitAnswer answer) {
    switch (answer) {
    case CommitAnswer::delivered: return QStringLiteral("delivered");
    case CommitAnswer::unavailable: return QStringLiteral("unavailable");
    case CommitAnswer::noFocus: return QStringLiteral("noFocus");
    case CommitAnswer::secureField: return QStringLiteral("secureField");
    case CommitAnswer::composing: return QStringLiteral("composing");
    }
    return {};
}

}  // namespace sorane
