/*
 * Runs a chain of two scripted input methods through pairs of answers and checks which answer
 * comes out and whether the second was asked at all. Each scripted method records the text it gets
 * before it answers, so the test can tell a skipped method from one whose answer was passed over.
 */
#include "platform/input_method.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace sorane {
namespace {

struct AnsweringMethod final : InputMethod {
    explicit AnsweringMethod(CommitAnswer answer) : answer(answer) {}
    CommitAnswer answer;
    QStringList asked;
    QCoro::Task<CommitAnswer> commit(QString text) override {
        asked << text;
        co_return answer;
    }
};

// fcitx5 first, IBus second: the second is asked only while the first has no addon of ours
// running; any other answer of the first is the answer, a refusal included.
TEST(InputMethodChain, TheFirstThatAnswersTakesTheText) {
    const struct {
        CommitAnswer first, second, result;
        bool secondAsked;
    } cases[] = {
        {CommitAnswer::delivered, CommitAnswer::delivered, CommitAnswer::delivered, false},
        {CommitAnswer::noFocus, CommitAnswer::delivered, CommitAnswer::noFocus, false},
        {CommitAnswer::composing, CommitAnswer::delivered, CommitAnswer::composing, false},
        {CommitAnswer::unavailable, CommitAnswer::delivered, CommitAnswer::delivered, true},
        {CommitAnswer::unavailable, CommitAnswer::secureField, CommitAnswer::secureField, true},
        {CommitAnswer::unavailable, CommitAnswer::unavailable, CommitAnswer::unavailable, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(caseName(c.first).toStdString() + " then " + caseName(c.second).toStdString());
        // The test keeps its own shared pointers so that it can read what each method was asked
        // after the chain has run.
        auto first = std::make_shared<AnsweringMethod>(c.first);
        auto second = std::make_shared<AnsweringMethod>(c.second);
        InputMethodChain chain({first, second});
        EXPECT_EQ(QCoro::waitFor(chain.commit(QStringLiteral("声"))), c.result);
        // Comparing the whole list proves that the first method got the text unchanged and exactly
        // once, even when it was unavailable.
        EXPECT_EQ(first->asked, QStringList{QStringLiteral("声")});
        EXPECT_EQ(second->asked.size(), c.secondAsked ? 1 : 0);
    }
    // A chain with no methods still gives an answer, the same one as when every method is
    // unavailable.
    EXPECT_EQ(QCoro::waitFor(InputMethodChain({}).commit(QStringLiteral("声"))), CommitAnswer::unavailable);
}

}  // namespace
}  // namespace sorane
