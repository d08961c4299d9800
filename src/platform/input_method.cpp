#include "platform/input_method.h"

namespace sorane {

QString caseName(CommitAnswer answer) {
    switch (answer) {
    case CommitAnswer::delivered: return QStringLiteral("delivered");
    case CommitAnswer::unavailable: return QStringLiteral("unavailable");
    case CommitAnswer::noFocus: return QStringLiteral("noFocus");
    case CommitAnswer::secureField: return QStringLiteral("secureField");
    case CommitAnswer::composing: return QStringLiteral("composing");
    case CommitAnswer::unverified: return QStringLiteral("unverified");
    case CommitAnswer::terminal: return QStringLiteral("terminal");
    }
    return {};
}

CommitAnswer commitAnswerFromWord(const QString& word) {
    for (CommitAnswer answer : {CommitAnswer::delivered, CommitAnswer::noFocus, CommitAnswer::secureField,
                                CommitAnswer::composing, CommitAnswer::unverified, CommitAnswer::terminal})
        if (word == caseName(answer)) return answer;
    return CommitAnswer::unavailable;
}

QCoro::Task<CommitAnswer> InputMethodChain::commit(QString text) {
    for (const std::shared_ptr<InputMethod>& method : methods_) {
        const CommitAnswer answer = co_await method->commit(text);
        if (answer != CommitAnswer::unavailable) co_return answer;
    }
    co_return CommitAnswer::unavailable;
}

}  // namespace sorane
