#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace sorane {

// What the user's input method made of a text to commit.
enum class CommitAnswer {
    delivered,    // committed into the focused field
    unavailable,  // no input method of ours answers (none running, or without our addon)
    noFocus,      // no field of the input method has the focus (a window without input method support)
    secureField,  // the focused field is a password field
    composing,    // the user has an unconfirmed entry there, which is theirs to confirm
    unverified,   // taken but not known to have reached the field; it may still arrive, so it is never pasted as well
    terminal,     // a text of several lines for a terminal, where a committed line break would run the line: a paste
                  // goes through the terminal's own guard (bracketed paste, its question) instead
};

QString caseName(CommitAnswer answer);
// The answer an input method of ours sends as a word; unavailable for a word it never sends.
CommitAnswer commitAnswerFromWord(const QString& word);

// The user's input method, which puts text into the focused field itself: no clipboard, no
// keystroke, no keyboard layout, on X11 and Wayland alike.
class InputMethod {
public:
    virtual ~InputMethod() = default;
    // Never throws; an input method that does not answer in time is unavailable.
    virtual QCoro::Task<CommitAnswer> commit(QString text) = 0;
};

// The input methods a desktop may run, in order: the first one that answers takes the text;
// the next is asked only while one before it is unavailable.
class InputMethodChain final : public InputMethod {
public:
    explicit InputMethodChain(std::vector<std::shared_ptr<InputMethod>> methods) : methods_(std::move(methods)) {}
    QCoro::Task<CommitAnswer> commit(QString text) override;

private:
    std::vector<std::shared_ptr<InputMethod>> methods_;
};

}  // namespace sorane
