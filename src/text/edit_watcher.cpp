/*
 * Finds out how the user changed a piece of inserted text and hands both versions to learn_.
 * watch() records the text, the focused element and the caret; a coroutine then sleeps and calls
 * check(), which reads the field back, cuts a window with textAround() and passes it to
 * extractEdited(). There a cheap sliding count ranks the candidate windows, CommonLength measures
 * the promising ones exactly, and a difference on the winner locates the edited passage. pending_
 * and timer_ describe the one insertion being watched, and watch() clears both before it takes a
 * new one.
 */
#include "text/edit_watcher.h"

#include "text/unicode/difference.h"
#include "text/unicode/unicode.h"
#include "text/unicode/utf16.h"

#include <QHash>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace sorane {

namespace {

constexpr qsizetype windowMarginUtf16 = 40;
// Above this size textAround() returns an empty string when the caret is unknown, and
// extractEdited() then finds nothing.
constexpr qsizetype largestUncaretedFieldUtf16 = 1000;

// An e followed by U+0301 has a unit at or above U+0300 and is composed to U+00E9; a precomposed
// U+00E9 takes the short path, and the two then compare equal.
QString canonicalCharacter(const QString& cluster) {
    // Nothing below U+0300 composes or decomposes: skip ICU for the common case.
    for (QChar c : cluster)
        if (c.unicode() >= 0x300) return text::nfc(cluster);
    return cluster;
}

// The window's clusters as they stand (for the result) and in canonical form (for comparing).
struct Clusters {
    // Parallel to canonical: index i is the same character in both lists, so a position found by
    // comparing can cut the original text.
    CharacterList original;
    CharacterList canonical;
};

Clusters clustersOf(const QString& text) {
    Clusters out;
    const std::vector<qsizetype> bounds = text::graphemeBoundaries(text);
    // Empty text has the single boundary 0 and so no clusters.
    if (bounds.size() < 2) return out;
    out.original.reserve(bounds.size() - 1);
    out.canonical.reserve(bounds.size() - 1);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        out.original.push_back(text.mid(bounds[i], bounds[i + 1] - bounds[i]));
        out.canonical.push_back(canonicalCharacter(out.original.back()));
    }
    return out;
}

// Characters as small integers: the inserted text's distinct characters get 0..k-1, every
// other window character -1, which matches nothing.
struct Interned {
    std::vector<int> inserted;
    std::vector<int> window;
    int distinct = 0;
};

// For inserted "aba" and window "bxa" this gives 0,1,0 and 1,-1,0 with distinct 2. Later steps
// compare integers instead of strings.
Interned intern(const CharacterList& inserted, const CharacterList& window) {
    Interned out;
    QHash<QString, int> ids;
    out.inserted.reserve(inserted.size());
    for (const QString& c : inserted) {
        auto it = ids.find(c);
        if (it == ids.end()) it = ids.insert(c, out.distinct++);
        out.inserted.push_back(it.value());
    }
    out.window.reserve(window.size());
    for (const QString& c : window) out.window.push_back(ids.value(c, -1));
    return out;
}

using Scores = std::vector<std::pair<std::size_t, std::size_t>>;

// Counts, for each start, how many window characters can be paired with inserted ones when order
// is ignored. That count is never below the common subsequence length: "cba" against "abc" scores
// 3 but has a common length of 1. extractEdited() relies on this bound to stop early.
Scores scoresOf(const Interned& chars, std::size_t windowLength) {
    const std::vector<int>& w = chars.window;
    std::vector<std::size_t> want(static_cast<std::size_t>(chars.distinct), 0);
    std::vector<std::size_t> have(want.size(), 0);
    for (int c : chars.inserted) ++want[static_cast<std::size_t>(c)];
    std::size_t score = 0;
    auto enter = [&](int c) {
        if (c < 0) return;
        const auto i = static_cast<std::size_t>(c);
        // Copies beyond the wanted number add nothing: with "aab" inserted, a third a in the
        // window raises have to 3 but leaves score at 2 for that letter.
        if (++have[i] <= want[i]) ++score;
    };
    auto leave = [&](int c) {
        if (c < 0) return;
        const auto i = static_cast<std::size_t>(c);
        // Compares the count before the decrement: dropping from 3 to 2 with 2 wanted costs
        // nothing, dropping from 2 to 1 lowers the score.
        if (have[i]-- <= want[i]) --score;
    };
    // A text no longer than windowLength yields one entry, start 0, that covers all of it.
    const std::size_t last = w.size() > windowLength ? w.size() - windowLength : 0;
    Scores out;
    out.reserve(last + 1);
    for (std::size_t i = 0; i < std::min(windowLength, w.size()); ++i) enter(w[i]);
    out.emplace_back(0, score);
    for (std::size_t s = 1; s <= last; ++s) {
        leave(w[s - 1]);
        enter(w[s - 1 + windowLength]);
        out.emplace_back(s, score);
    }
    // Starts are ascending already, so a stable sort leaves equal scores lowest start first.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

// Length of the longest common subsequence of the inserted characters and window[begin, end),
// bit-parallel over the inserted characters. A minimal difference keeps exactly this many
// pairs, so ranking windows by it picks the same window as running the difference on each.
class CommonLength {
public:
    // Each distinct character owns words_ consecutive mask words, with bit i set where inserted[i]
    // is that character; 65 inserted characters need 2 words. Only a reference to chars is kept,
    // so it must outlive this object.
    explicit CommonLength(const Interned& chars)
        : chars_(chars), words_((chars.inserted.size() + 63) / 64),
          masks_(static_cast<std::size_t>(chars.distinct) * words_, 0), row_(words_) {
        for (std::size_t i = 0; i < chars.inserted.size(); ++i)
            masks_[static_cast<std::size_t>(chars.inserted[i]) * words_ + i / 64] |= std::uint64_t{1} << (i % 64);
    }

    std::size_t operator()(std::size_t begin, std::size_t end) {
        // A row that fits in registers for the usual lengths (up to 512 inserted characters).
        switch (words_) {
        case 1: return fixed<1>(begin, end);
        case 2: return fixed<2>(begin, end);
        case 3: return fixed<3>(begin, end);
        case 4: return fixed<4>(begin, end);
        case 5: return fixed<5>(begin, end);
        case 6: return fixed<6>(begin, end);
        case 7: return fixed<7>(begin, end);
        case 8: return fixed<8>(begin, end);
        default: return general(begin, end);
        }
    }

private:
    // One step of the row for a matching character: V = (V + (V & M)) | (V & ~M).
    static void step(std::uint64_t* row, const std::uint64_t* mask, std::size_t words) {
        // The row is one long integer, lowest word first, so an overflow in one word must be added
        // to the next. For inserted "ab" and the window character b, the mask is binary 10: adding
        // it to a row of ones wraps to 1, and OR with the unmasked bits leaves only bit 1 cleared,
        // a common length of 1.
        std::uint64_t carry = 0;
        for (std::size_t k = 0; k < words; ++k) {
            const std::uint64_t v = row[k];
            const std::uint64_t u = v & mask[k];
            std::uint64_t sum;
            const bool c1 = __builtin_add_overflow(v, u, &sum);
            const bool c2 = __builtin_add_overflow(sum, carry, &sum);
            carry = (c1 || c2) ? 1 : 0;
            row[k] = sum | (v & ~mask[k]);
        }
    }

    std::size_t zerosIn(const std::uint64_t* row) const {
        std::size_t ones = 0;
        const std::size_t n = chars_.inserted.size();
        for (std::size_t k = 0; k < words_; ++k) {
            std::uint64_t v = row[k];
            // Bits past the last inserted character stay set and would be counted as ones. A
            // multiple of 64 fills the word exactly, and the shift would then give an empty mask,
            // so it is left alone.
            if (k == words_ - 1 && n % 64 != 0) v &= (std::uint64_t{1} << (n % 64)) - 1;
            ones += static_cast<std::size_t>(std::popcount(v));
        }
        return n - ones;
    }

    // Words is also the distance between masks, so it must equal words_; the switch in operator()
    // sees to that.
    template <std::size_t Words>
    std::size_t fixed(std::size_t begin, std::size_t end) {
        std::uint64_t row[Words];
        for (std::size_t k = 0; k < Words; ++k) row[k] = ~std::uint64_t{0};
        for (std::size_t j = begin; j < end; ++j) {
            const int c = chars_.window[j];
            if (c >= 0) step(row, &masks_[static_cast<std::size_t>(c) * Words], Words);
        }
        return zerosIn(row);
    }

    // Same steps with a row on the heap. Calls share row_, so two of them must not overlap on one
    // object.
    std::size_t general(std::size_t begin, std::size_t end) {
        std::fill(row_.begin(), row_.end(), ~std::uint64_t{0});
        for (std::size_t j = begin; j < end; ++j) {
            const int c = chars_.window[j];
            if (c >= 0) step(row_.data(), &masks_[static_cast<std::size_t>(c) * words_], words_);
        }
        return zerosIn(row_.data());
    }

    const Interned& chars_;
    std::size_t words_;
    std::vector<std::uint64_t> masks_;
    std::vector<std::uint64_t> row_;
};

// The clock is held by reference and must outlive the sleep. After it, the token and the weak
// pointer are tested again because either may have changed while the coroutine was suspended.
QCoro::Task<> runScheduledCheck(QPointer<EditWatcher> watcher, Clock& clock, CancelToken token) {
    const bool elapsed = co_await clock.sleep(EditWatcher::checkInterval, token);
    if (!elapsed || token.isCancelled() || !watcher) co_return;
    watcher->check(false);
}

}  // namespace

// ASCII and full-width forms are listed separately because NFC does not unify widths. The size is
// also fixed in the header's declaration.
const std::array<QString, 21> sentenceBreaks = {
    QStringLiteral("\u3002"), QStringLiteral("\u3001"), QStringLiteral("\uFF0C"), QStringLiteral("\uFF0E"),
    QStringLiteral(","),      QStringLiteral("."),      QStringLiteral("!"),      QStringLiteral("?"),
    QStringLiteral("\uFF01"), QStringLiteral("\uFF1F"), QStringLiteral("\n"),     QStringLiteral(":"),
    QStringLiteral("\uFF1A"), QStringLiteral("\u300C"), QStringLiteral("\u300D"), QStringLiteral("\u300E"),
    QStringLiteral("\u300F"), QStringLiteral("("),      QStringLiteral(")"),      QStringLiteral("\uFF08"),
    QStringLiteral("\uFF09"),
};

bool isSentenceBreak(const QString& character) {
    return std::find(sentenceBreaks.begin(), sentenceBreaks.end(), character) != sentenceBreaks.end();
}

CharacterList canonicalCharacters(const QString& text) { return clustersOf(text).canonical; }

QString textAround(const QString& field, qsizetype caretUtf16, qsizetype insertedLengthUtf16) {
    const qsizetype size = field.size();
    if (caretUtf16 < 0) return size > largestUncaretedFieldUtf16 ? QString() : field;
    // The inserted length counts on both sides, so text ending at the caret and text starting
    // there both fit: caret 100 and length 10 give 50 to 150. If the field has shrunk to 30 units,
    // both ends clamp to 30 and the window is empty.
    const qsizetype start = std::max<qsizetype>(0, std::min(caretUtf16 - insertedLengthUtf16 - windowMarginUtf16, size));
    const qsizetype end = std::min(caretUtf16 + insertedLengthUtf16 + windowMarginUtf16, size);
    const auto [from, to] = text::composedCharacterRange(field, start, std::max(end, start));
    return field.mid(from, to - from);
}

std::vector<std::pair<std::size_t, std::size_t>> windowScores(const CharacterList& inserted, const CharacterList& window,
                                                              std::size_t windowLength) {
    return scoresOf(intern(inserted, window), windowLength);
}

std::vector<std::pair<std::size_t, std::size_t>> matchPairs(const CharacterList& first, const CharacterList& second) {
    return text::commonPairs(text::difference(first, second));
}

// Traced for inserted "abcde" and window "x,XYcde.": the first kept pair is c at window index 4
// and the last is e at 6. Two inserted characters precede c, so the start moves back over Y and X
// and stops at the comma, giving "XYcde".
std::optional<QString> extractEdited(const QString& inserted, const QString& window) {
    if (inserted.isEmpty() || window.isEmpty()) return std::nullopt;

    const CharacterList o = canonicalCharacters(inserted);
    const Clusters w = clustersOf(window);
    const std::size_t n = o.size();
    // Leaves room for an edit that grew by about half. For n = 5 the window is 9 characters and at
    // least 3 must survive.
    const std::size_t windowLength = n + n / 2 + 2;
    const std::size_t minimumOverlap = (n + 1) / 2;

    const Interned chars = intern(o, w.canonical);
    // The inserted text still stands only as whole characters: one extended at its end
    // (👍 → 👍🏽, b → b + U+0301) leaves its code units in place but is an edit.
    if (std::search(chars.window.begin(), chars.window.end(), chars.inserted.begin(), chars.inserted.end()) !=
        chars.window.end())
        return std::nullopt;
    CommonLength commonLength(chars);
    std::size_t bestCount = 0;
    std::size_t bestStart = 0;
    for (const auto& [start, score] : scoresOf(chars, windowLength)) {
        if (score < minimumOverlap) break;  // sorted: every later window scores lower still
        // The score caps the common length, so no window from here on can beat bestCount.
        if (bestCount >= score) break;
        const std::size_t count = commonLength(start, std::min(start + windowLength, chars.window.size()));
        if (count > bestCount) {
            bestCount = count;
            bestStart = start;
        } else if (count == bestCount) {
            bestStart = std::min(bestStart, start);
        }
    }
    if (bestCount == 0 || bestCount < minimumOverlap) return std::nullopt;

    const std::size_t bestEnd = std::min(bestStart + windowLength, chars.window.size());
    const std::vector<int> bestWindow(chars.window.begin() + static_cast<std::ptrdiff_t>(bestStart),
                                      chars.window.begin() + static_cast<std::ptrdiff_t>(bestEnd));
    const auto pairs = text::commonPairs(text::difference(chars.inserted, bestWindow));
    if (pairs.empty()) return std::nullopt;

    // From here t and g index the whole window, not just the best one, so the passage may grow
    // past the best window's edges.
    std::size_t t = bestStart + pairs.front().second;
    std::size_t g = bestStart + pairs.back().second + 1;
    const std::size_t u = pairs.front().first;
    const std::size_t m = n - pairs.back().first - 1;
    const CharacterList& wc = w.canonical;
    if (u > 0) {
        // Unmatched inserted characters at the start were probably replaced, so the passage
        // reaches back for their replacement: 2 lost characters allow up to 10 steps. When none
        // were lost, the start stays at the first kept character.
        const std::size_t reach = 3 * u + 4;
        const std::size_t limit = t > reach ? t - reach : 0;
        while (t > limit && !isSentenceBreak(wc[t - 1])) --t;
    }
    if (m > 0) {
        const std::size_t limit = std::min(g + 3 * m + 4, wc.size());
        while (g < limit && !isSentenceBreak(wc[g])) ++g;
    }
    QString passage;
    // Built from the original clusters, so the passage keeps the field's own encoding.
    for (std::size_t i = t; i < g; ++i) passage += w.original[i];
    passage = text::trimmed(passage);
    if (passage.isEmpty() || text::canonicallyEqual(passage, inserted)) return std::nullopt;
    return passage;
}

// Both references are kept, so the accessibility object and the clock must outlive the watcher.
EditWatcher::EditWatcher(Accessibility& accessibility, Clock& clock, Learn learn, QObject* parent)
    : QObject(parent), learn_(std::move(learn)), accessibility_(accessibility), clock_(clock) {}

EditWatcher::~EditWatcher() { cancelTimer(); }

void EditWatcher::cancelTimer() {
    if (!timer_) return;
    CancelToken token = *timer_;
    // Cleared before cancel(), so anything the cancellation sets off already sees no scheduled
    // check.
    timer_.reset();
    token.cancel();
}

void EditWatcher::watch(const QString& text) {
    cancelTimer();
    // Dropped before the early returns, so a refused insertion does not leave the previous one
    // pending.
    pending_.reset();
    if (!accessibility_.isTrusted() || text.isEmpty()) return;
    ElementHandle element = accessibility_.focusedElement();
    if (!element) return;
    if (accessibility_.isTerminalScreen(element)) {
        // On a terminal, the text is watched only if the screen can be read and shows it, whatever
        // its normalization.
        const std::optional<QString> screen = accessibility_.text(element);
        if (!screen || !text::nfc(*screen).contains(text::nfc(text))) return;
    }
    const std::optional<qsizetype> caret = accessibility_.selectedLocationUtf16(element);
    pending_ = Pending{text, std::move(element), caret && *caret >= 0 ? *caret : -1, clock_.now()};
    scheduleCheck();
}

void EditWatcher::scheduleCheck() {
    CancelToken token;
    // Set before the task starts, because a QCoro task runs at once up to its first suspension.
    timer_ = token;
    // The task holds the watcher weakly: a watcher that is gone ends it without effect.
    [[maybe_unused]] auto task = runScheduledCheck(QPointer<EditWatcher>(this), clock_, token);
}

void EditWatcher::check(bool final) {
    if (!pending_) return;
    // A copy, because pending_ is reset below while the text is still needed.
    const Pending taken = *pending_;
    cancelTimer();
    // The check due at the give-up age already counts as too late, so the fifth check ends it.
    if (clock_.now() - taken.date >= giveUpAge) {
        pending_.reset();
        return;
    }
    const std::optional<QString> field = accessibility_.text(taken.element);
    if (!field) {
        pending_.reset();
        return;
    }
    const QString window = textAround(*field, taken.caretUtf16, taken.text.size());
    if (const std::optional<QString> edited = extractEdited(taken.text, window)) {
        // Reset before the callback, so a watch() called from learn_ keeps its new entry.
        pending_.reset();
        if (learn_) learn_(taken.text, *edited);
        return;
    }
    // The next check keeps the original date, so the age still counts from watch().
    if (final) pending_.reset();
    else scheduleCheck();
}

}  // namespace sorane
