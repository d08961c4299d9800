#pragma once

#include "core/clock.h"
#include "platform/accessibility.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace sorane {

// One user-perceived character per element, each in canonical (NFC) form so that equal
// characters compare equal whatever their encoding.
using CharacterList = std::vector<QString>;
CharacterList canonicalCharacters(const QString& text);

// The characters at which an edited passage is cut, tested per character.
extern const std::array<QString, 21> sentenceBreaks;
bool isSentenceBreak(const QString& character);

// The part of the field where the inserted text should be, in UTF-16 units: the inserted
// length plus a margin on each side of the caret, or the whole field (up to a limit) when the
// caret is unknown (negative).
QString textAround(const QString& field, qsizetype caretUtf16, qsizetype insertedLengthUtf16);

// (start, score) for every window of windowLength characters sliding over window, best first:
// the score counts the window's characters that can be paired with inserted characters.
std::vector<std::pair<std::size_t, std::size_t>> windowScores(const CharacterList& inserted, const CharacterList& window,
                                                              std::size_t windowLength);

// The common subsequence of a minimal difference turning first into second, as index pairs.
std::vector<std::pair<std::size_t, std::size_t>> matchPairs(const CharacterList& first, const CharacterList& second);

// The passage of window that the user made out of inserted, when it differs from inserted.
std::optional<QString> extractEdited(const QString& inserted, const QString& window);

// Watches one insertion at a time for the user's correction in the target field.
class EditWatcher : public QObject {
    Q_OBJECT

public:
    struct Pending {
        QString text;
        ElementHandle element;
        qsizetype caretUtf16 = -1;  // -1: not readable
        TimePoint date;
    };

    using Learn = std::function<void(const QString& inserted, const QString& edited)>;

    static constexpr Duration checkInterval = std::chrono::seconds(60);
    static constexpr Duration giveUpAge = std::chrono::seconds(300);

    EditWatcher(Accessibility& accessibility, Clock& clock, Learn learn, QObject* parent = nullptr);
    ~EditWatcher() override;

    // Starts watching after a paste of text; drops whatever was pending.
    void watch(const QString& text);
    // Reads the field back now. final: the next dictation starts, so this is the last look.
    void check(bool final);

    const std::optional<Pending>& pending() const { return pending_; }
    bool hasScheduledCheck() const { return timer_.has_value(); }

private:
    void scheduleCheck();
    void cancelTimer();

    std::optional<Pending> pending_;
    std::optional<CancelToken> timer_;
    Learn learn_;
    Accessibility& accessibility_;
    Clock& clock_;
};

}  // namespace sorane
