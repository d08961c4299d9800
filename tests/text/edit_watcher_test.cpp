/*
 * Checks how a correction typed into another application's field is found after a paste. The first
 * half tests the pure steps: cut the text around the caret, score windows by shared characters,
 * match characters in order, and extract the edited passage; random inputs are compared with
 * simple reference versions. The second half runs EditWatcher on a virtual clock and a fake field.
 * There watch() starts a pending watch, a check each minute reads the field, and a found edit goes
 * to the learn callback, which ends the watch.
 */
#include "text/edit_watcher.h"

#include "fakes/fake_accessibility.h"
#include "fakes/virtual_clock.h"
#include "text/unicode/difference.h"
#include "text/unicode/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace sorane {
namespace {

using testing::FakeAccessibility;
using testing::FakeElement;
using testing::VirtualClock;

QString repeated(const QString& piece, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(EditWatcherTextAround, MarginAroundTheCaretInUtf16Units) {
    // The field is 100 + 3 + 100 = 203 units long, which is where the clamped ends in the table
    // come from.
    const QString field = repeated(QStringLiteral("a"), 100) + QStringLiteral("今日は") + repeated(QStringLiteral("b"), 100);
    struct Case {
        qsizetype caret;
        qsizetype length;
        qsizetype from;
        qsizetype to;
    };
    // The range runs from caret - length - 40 to caret + length + 40, cut to the field. Caret 103
    // with length 3 gives 60 to 146; caret 10 gives -33, cut to 0, to 53. Caret 500 gives 457 to
    // 543, both cut to 203, so the result is empty.
    const Case cases[] = {
        {103, 3, 60, 146},    // the text just before the caret, 40 units on each side
        {10, 3, 0, 53},       // clamped at the start
        {200, 3, 157, 203},   // clamped at the end
        {500, 3, 203, 203},   // a caret past the end reads nothing
        {0, 0, 0, 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textAround(field, c.caret, c.length), field.mid(c.from, c.to - c.from)) << c.caret;
}

TEST(EditWatcherTextAround, WidensToWholeCharacters) {
    // 40 units from the caret fall inside a surrogate pair on the left and a combining sequence on the right.
    const QString emoji = QStringLiteral("\U0001F600");
    // The caret is at 42, so the plain cut would start at 2, the second half of the emoji at units
    // 1 and 2. Widening moves it back to 1, which keeps the emoji and leaves out x.
    const QString left = QStringLiteral("x") + emoji + repeated(QStringLiteral("a"), 39);  // 42 units
    // The plain cut ends at 82. The b's fill 42 to 80 and e is at 81, so the cut would part e from
    // its two marks; widening moves it to 84, just before z.
    const QString right = repeated(QStringLiteral("b"), 39) + QStringLiteral("e\u0301\u0302") + QStringLiteral("z");
    const QString field = left + right;
    const QString around = textAround(field, left.size(), 0);
    EXPECT_EQ(around, emoji + repeated(QStringLiteral("a"), 39) + repeated(QStringLiteral("b"), 39) +
                          QStringLiteral("e\u0301\u0302"));
}

TEST(EditWatcherTextAround, WithoutCaretOnlyFieldsUpToAThousandUnits) {
    const QString thousand = repeated(QStringLiteral("あ"), 1000);
    // A caret of -1 means none is known. The field is then taken whole or not at all: one unit
    // over the limit gives an empty string, not a shortened text.
    EXPECT_EQ(textAround(thousand, -1, 5), thousand);
    EXPECT_EQ(textAround(thousand + QStringLiteral("い"), -1, 5), QString());
    // Units, not characters: 500 surrogate pairs are 1000 units.
    const QString pairs = repeated(QStringLiteral("\U0001F600"), 500);
    EXPECT_EQ(textAround(pairs, -1, 2), pairs);
    EXPECT_EQ(textAround(pairs + QStringLiteral("x"), -1, 2), QString());
}

TEST(EditWatcherScores, SlidingCountsEqualCountingEachWindow) {
    // A fixed seed makes each run use the same inputs, so a failing round can be repeated.
    std::mt19937 random(7);
    // Only seven letters, so repeated characters are frequent and the counting of duplicates is
    // put to work.
    const QString alphabet = QStringLiteral("あいうえおab");
    auto randomText = [&](int size) {
        CharacterList out;
        for (int i = 0; i < size; ++i) out.push_back(alphabet.mid(random() % alphabet.size(), 1));
        return out;
    };
    for (int round = 0; round < 200; ++round) {
        const CharacterList inserted = randomText(1 + static_cast<int>(random() % 8));
        const CharacterList window = randomText(static_cast<int>(random() % 20));
        // The window is half as long again as the inserted text plus two: 8 characters give 8 + 4
        // + 2 = 14.
        const std::size_t length = inserted.size() + inserted.size() / 2 + 2;
        std::vector<std::pair<std::size_t, std::size_t>> expected;
        // A text no longer than one window still gets the single start 0, even when it is empty.
        // 19 characters with length 14 give starts 0 to 5.
        const std::size_t last = window.size() > length ? window.size() - length : 0;
        for (std::size_t s = 0; s <= last; ++s) {
            // Counts are rebuilt for each start, which is slow but leaves no state to carry over
            // from one window to the next.
            std::map<QString, int> want;
            for (const QString& c : inserted) ++want[c];
            std::size_t score = 0;
            for (std::size_t i = s; i < std::min(s + length, window.size()); ++i)
                if (want[window[i]]-- > 0) ++score;
            expected.emplace_back(s, score);
        }
        // Starts were added in rising order, and the stable sort keeps that order among equal
        // scores. A plain sort could swap ties and fail without a real difference.
        std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.second > b.second; });
        ASSERT_EQ(windowScores(inserted, window, length), expected) << round;
    }
}

TEST(EditWatcherScores, BestFirstThenLowestStart) {
    const CharacterList inserted = canonicalCharacters(QStringLiteral("ab"));
    const CharacterList window = canonicalCharacters(QStringLiteral("xaxbab"));
    // The windows are xax, axb, xba and bab. The first shares only a; the last has two b's, but
    // the inserted text has one, so it scores 2 and not 3.
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {{1, 2}, {2, 2}, {3, 2}, {0, 1}};
    EXPECT_EQ(windowScores(inserted, window, 3), expected);
}

TEST(EditWatcherMatch, CommonSubsequenceInOrder) {
    // 東 has no partner, since the window goes straight from は to 京. The pairs are (0,2), (1,3),
    // (2,4), (4,5) and (5,7).
    const auto pairs = matchPairs(canonicalCharacters(QStringLiteral("今日は東京に")),
                                  canonicalCharacters(QStringLiteral("ああ今日は京都に")));
    ASSERT_EQ(pairs.size(), 5u);  // 今 日 は 京 に
    EXPECT_EQ(pairs.front(), (std::pair<std::size_t, std::size_t>{0, 2}));
    EXPECT_EQ(pairs.back(), (std::pair<std::size_t, std::size_t>{5, 7}));
    // Both indices must rise strictly. The passage search takes the first and last pair as the
    // outer ends of the match, which holds only in this order.
    for (std::size_t k = 1; k < pairs.size(); ++k) {
        EXPECT_LT(pairs[k - 1].first, pairs[k].first);
        EXPECT_LT(pairs[k - 1].second, pairs[k].second);
    }
    // Canonically equivalent characters match.
    EXPECT_EQ(matchPairs(canonicalCharacters(QStringLiteral("が")), canonicalCharacters(QStringLiteral("か\u3099"))).size(),
              1u);
}

TEST(EditWatcherMatch, DifferenceIsMinimalOnRandomInputs) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 39 and 0 to 59, so empty inputs occur as well.
        std::vector<int> a(random() % 40), b(random() % 60);
        // Two to seven distinct values make many equal elements, where several alignments compete
        // and a greedy one would fall short.
        const int alphabet = 2 + static_cast<int>(random() % 6);
        for (int& x : a) x = static_cast<int>(random() % alphabet);
        for (int& x : b) x = static_cast<int>(random() % alphabet);
        // Longest common subsequence by dynamic programming: a minimal difference keeps exactly that many.
        std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
        // Row 0 and column 0 stay 0 for the empty prefix, which is why the loops start at 1 and
        // read the elements at i - 1 and j - 1.
        for (std::size_t i = 1; i <= a.size(); ++i)
            for (std::size_t j = 1; j <= b.size(); ++j)
                lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
        const text::Difference d = text::difference(a, b);
        const auto pairs = text::commonPairs(d);
        // Compares only the number of pairs, because several longest common subsequences can exist
        // and any of them is a valid answer.
        ASSERT_EQ(static_cast<int>(pairs.size()), lcs[a.size()][b.size()]) << round;
        for (auto [i, j] : pairs) ASSERT_EQ(a[i], b[j]) << round;
        // Each element is either kept in a pair or flagged, so the flags must make up exactly the
        // rest on both sides.
        ASSERT_EQ(std::count(d.removed.begin(), d.removed.end(), true), static_cast<long>(a.size() - pairs.size()));
        ASSERT_EQ(std::count(d.inserted.begin(), d.inserted.end(), true), static_cast<long>(b.size() - pairs.size()));
    }
}

TEST(EditWatcherExtract, FindsTheEditedPassage) {
    struct Case {
        const char* inserted;
        QString window;
        std::optional<QString> edited;
    };
    // Two traces. ソラネで送ります has 3 unmatched characters in front, so the start may move left by up
    // to 3 * 3 + 4 = 13, but 。 stops it before Sorane. 東京に行くよ matches up to 行 and leaves 2 at the
    // end, so the end may move right by 10 and stops at 。 after ます. For too little in common, 5
    // characters need 3 matches, and あいかきく shares only 2.
    const Case cases[] = {
        {"今日は東京に行きます", QStringLiteral("今日は京都に行きます"), QStringLiteral("今日は京都に行きます")},
        {"今日は東京に行きます", QStringLiteral("前の文。今日は京都に行きます。次の文"),
         QStringLiteral("今日は京都に行きます")},
        // Left widening over an unmatched start, stopped by the sentence break.
        {"ソラネで送ります", QStringLiteral("本文。Soraneで送ります"), QStringLiteral("Soraneで送ります")},
        // Left widening stops after 3u + 4 characters (u = 3) without any break.
        {"xyzで送ります", repeated(QStringLiteral("a"), 20) + QStringLiteral("PQRで送ります"),
         repeated(QStringLiteral("a"), 10) + QStringLiteral("PQRで送ります")},
        // Right widening up to the break.
        {"東京に行くよ", QStringLiteral("東京に行きます。そして"), QStringLiteral("東京に行きます")},
        // Unchanged, also in another normalization form.
        {"今日は東京に行きます", QStringLiteral("前。今日は東京に行きます。"), std::nullopt},
        {"がんばる", QStringLiteral("か\u3099んばる"), std::nullopt},
        // The last character extended: the inserted units are still there, the characters are not.
        {"いいね👍", QStringLiteral("いいね👍🏽"), QStringLiteral("いいね👍🏽")},
        {"ab", QStringLiteral("ab\u0301"), QStringLiteral("ab\u0301")},
        {"🇯🇵", QStringLiteral("前🇯🇵。"), std::nullopt},
        // Too little in common.
        {"あいうえお", QStringLiteral("かきくけこ"), std::nullopt},
        {"あいうえお", QStringLiteral("あいかきく"), std::nullopt},
        {"あいうえお", QString(), std::nullopt},
        {"", QStringLiteral("あいうえお"), std::nullopt},
        // An inserted ideographic space is an edit too.
        {"今日は東京", QStringLiteral("今日は\u3000東京"), QStringLiteral("今日は\u3000東京")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractEdited(QString::fromUtf8(c.inserted), c.window), c.edited) << c.inserted;
}

// The search as plainly stated: the full difference on every window in score order.
std::optional<QString> plainExtractEdited(const QString& inserted, const QString& window) {
    if (inserted.isEmpty() || window.isEmpty()) return std::nullopt;
    const CharacterList o = canonicalCharacters(inserted);
    const CharacterList w = canonicalCharacters(window);
    // Compares whole characters, not units, so ab followed by a combining mark does not count as
    // unchanged.
    if (std::search(w.begin(), w.end(), o.begin(), o.end()) != w.end()) return std::nullopt;
    // Indices found in w pick characters from this list, so both splits must cut the window at the
    // same places. This one keeps the field's own form.
    const std::vector<QString> original = text::graphemes(window);
    // For n = 10 the window length is 17 and at least 5 characters must match; for n = 5 they are
    // 9 and 3, the half being rounded up.
    const std::size_t n = o.size(), length = n + n / 2 + 2, overlap = (n + 1) / 2;
    std::size_t bestCount = 0, bestStart = 0;
    std::vector<std::pair<std::size_t, std::size_t>> best;
    for (const auto& [start, score] : windowScores(o, w, length)) {
        // The score ignores order, so it is an upper bound on the ordered matches; a window below
        // the minimum cannot reach it.
        if (score < overlap) continue;
        // Scores fall from here on, so no later window can hold more matches than the best one.
        // Going on could only find ties, and that would change which start wins.
        if (bestCount >= score) break;
        // The last window may reach past the text, so its end is cut to the size.
        const CharacterList part(w.begin() + static_cast<long>(start),
                                 w.begin() + static_cast<long>(std::min(start + length, w.size())));
        const auto pairs = matchPairs(o, part);
        // On equal counts the earlier start wins, even if its window was scored lower and visited
        // later.
        if (pairs.size() > bestCount || (pairs.size() == bestCount && start < bestStart)) {
            bestCount = pairs.size();
            bestStart = start;
            best = pairs;
        }
    }
    if (best.empty() || bestCount < overlap) return std::nullopt;
    // Pair positions count from the start of the window part, so bestStart is added. t is the
    // first matched character and g is one past the last.
    std::size_t t = bestStart + best.front().second, g = bestStart + best.back().second + 1;
    // u and m are the inserted characters left unmatched before the first pair and after the last
    // one. They decide whether and how far each side widens.
    const std::size_t u = best.front().first, m = n - best.back().first - 1;
    if (u > 0) {
        // The comparison comes first because the values are unsigned and t - (3 * u + 4) would
        // wrap. With t = 23 and u = 3 the limit is 10; with t = 5 it is 0.
        const std::size_t limit = t > 3 * u + 4 ? t - (3 * u + 4) : 0;
        while (t > limit && !isSentenceBreak(w[t - 1])) --t;
    }
    if (m > 0) {
        // Works like the left side but is cut at the end of the text. The break itself stays
        // outside the passage, since the loop stops on it.
        const std::size_t limit = std::min(g + 3 * m + 4, w.size());
        while (g < limit && !isSentenceBreak(w[g])) ++g;
    }
    QString passage;
    for (std::size_t i = t; i < g; ++i) passage += original[i];
    passage = text::trimmed(passage);
    if (passage.isEmpty() || text::canonicallyEqual(passage, inserted)) return std::nullopt;
    return passage;
}

TEST(EditWatcherExtract, AgreesWithThePlainSearch) {
    std::mt19937 random(5);
    // Each letter is one UTF-16 unit, so indexing and replacing by unit cannot split a character.
    const QString alphabet = QStringLiteral("今日は東京都にきます。、 ab");
    auto randomText = [&](int size) {
        QString out;
        for (int i = 0; i < size; ++i) out += alphabet[static_cast<qsizetype>(random() % alphabet.size())];
        return out;
    };
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        const QString inserted = randomText(1 + static_cast<int>(random() % 12));
        QString edited = inserted;
        // Makes zero, one or two replacements. One may hit the same place twice or put back the
        // same letter, so some rounds hold no edit at all.
        for (int k = static_cast<int>(random() % 3); k > 0; --k)
            edited[static_cast<qsizetype>(random() % edited.size())] = alphabet[static_cast<qsizetype>(random() % alphabet.size())];
        const QString window = randomText(static_cast<int>(random() % 15)) + edited + randomText(static_cast<int>(random() % 15));
        // Both go through the same windows in the same order, so they agree exactly.
        const std::optional<QString> result = extractEdited(inserted, window);
        ASSERT_EQ(result, plainExtractEdited(inserted, window)) << inserted.toStdString() << " / " << window.toStdString();
        found += result.has_value();
    }
    // Two searches that both find nothing would agree as well, so a minimum number of hits is
    // required.
    EXPECT_GT(found, 100);  // the cases do exercise the search
}

TEST(EditWatcherExtract, KeepsTheFieldsOwnCharacters) {
    // The user's text comes back as it is in the field, not normalized.
    const QString window = QStringLiteral("これは\u30AF\u3099ラスのカップ");
    // Only コ against カ differs. The first and last characters match, so nothing is widened and the
    // whole window comes back with its decomposed グ.
    EXPECT_EQ(extractEdited(QStringLiteral("これはグラスのコップ"), window), window);
}

// Counts and times the reads of the field, around the shared fake.
class RecordingAccessibility final : public Accessibility {
public:
    explicit RecordingAccessibility(Clock& clock) : clock_(clock) {}
    FakeAccessibility fake;
    std::vector<double> reads;  // seconds since start

    bool isTrusted() override { return fake.isTrusted(); }
    void promptForTrust() override { fake.promptForTrust(); }
    ElementHandle focusedElement() override { return fake.focusedElement(); }
    std::optional<qsizetype> selectedLocationUtf16(const ElementHandle& e) override {
        return fake.selectedLocationUtf16(e);
    }
    std::optional<QString> text(const ElementHandle& e) override {
        // The time is noted before the read is passed on, so a read that returns nothing is
        // counted too.
        reads.push_back(secondsBetween(start, clock_.now()));
        return fake.text(e);
    }
    bool isTerminalScreen(const ElementHandle& e) override { return fake.isTerminalScreen(e); }
    // Set by the fixture before the first watch; the recorded seconds are measured from it.
    TimePoint start;

private:
    Clock& clock_;
};

class EditWatcherRun : public ::testing::Test {
protected:
    EditWatcherRun() : accessibility(clock) {
        accessibility.start = clock.now();
        watcher = std::make_unique<EditWatcher>(accessibility, clock, [this](const QString& inserted, const QString& edited) {
            // Runs inside the callback, so each learned correction in these tests also checks this
            // order.
            EXPECT_FALSE(watcher->pending()) << "pending is cleared before learn";
            learned.emplace_back(inserted, edited);
        });
    }

    // The focused field right after a paste of text at its end.
    std::shared_ptr<FakeElement> pasted(const QString& before, const QString& text, bool caret = true) {
        auto field = std::make_shared<FakeElement>();
        field->text = before + text;
        // Without a caret the element leaves it unset, and the watch then records -1.
        if (caret) field->caret = field->text->size();
        accessibility.fake.focused = field;
        return field;
    }

    // Member order matters: accessibility refers to the clock and the watcher to both, so they are
    // built in this order and destroyed in reverse.
    VirtualClock clock;
    RecordingAccessibility accessibility;
    std::unique_ptr<EditWatcher> watcher;
    std::vector<std::pair<QString, QString>> learned;
};

TEST_F(EditWatcherRun, AnUnchangedFieldIsCheckedEveryMinuteAndGivenUpAtFiveMinutes) {
    pasted(QStringLiteral("メモ: "), QStringLiteral("今日は東京に行きます"));
    watcher->watch(QStringLiteral("今日は東京に行きます"));
    ASSERT_TRUE(watcher->pending());
    // メモ: with its space is 4 units and the sentence 10, so the caret stands at 14.
    EXPECT_EQ(watcher->pending()->caretUtf16, 14);
    // One second short of five minutes: four checks have run and the watch still holds.
    clock.advanceSeconds(299);
    EXPECT_EQ(accessibility.reads, (std::vector<double>{60, 120, 180, 240}));
    EXPECT_TRUE(watcher->pending());
    clock.advanceSeconds(1);
    EXPECT_FALSE(watcher->pending());
    EXPECT_FALSE(watcher->hasScheduledCheck());
    EXPECT_EQ(accessibility.reads.size(), 4u);  // too old: the field is not read again
    clock.advanceSeconds(600);
    EXPECT_EQ(accessibility.reads.size(), 4u);
    EXPECT_TRUE(learned.empty());
}

TEST_F(EditWatcherRun, ReportsTheCorrectionAtTheNextCheck) {
    auto field = pasted(QString(), QStringLiteral("今日は東京に行きます"));
    watcher->watch(QStringLiteral("今日は東京に行きます"));
    clock.advanceSeconds(90);
    // The edit comes at 90 seconds, after the check at 60 saw no change, so the one at 120 finds
    // it.
    field->text = QStringLiteral("今日は京都に行きます");
    clock.advanceSeconds(30);
    ASSERT_EQ(learned.size(), 1u);
    EXPECT_EQ(learned[0], (std::pair{QStringLiteral("今日は東京に行きます"), QStringLiteral("今日は京都に行きます")}));
    EXPECT_FALSE(watcher->pending());
    clock.advanceSeconds(600);
    EXPECT_EQ(learned.size(), 1u);
    EXPECT_EQ(accessibility.reads, (std::vector<double>{60, 120}));
}

TEST_F(EditWatcherRun, TheFinalCheckEndsTheWatchWhateverItFinds) {
    auto field = pasted(QString(), QStringLiteral("今日は東京に行きます"));
    watcher->watch(QStringLiteral("今日は東京に行きます"));
    clock.advanceSeconds(30);
    // Reads at once, at 30 seconds, and must also cancel the minute check that was due at 60.
    watcher->check(true);
    EXPECT_FALSE(watcher->pending());
    EXPECT_FALSE(watcher->hasScheduledCheck());
    clock.advanceSeconds(600);
    EXPECT_EQ(accessibility.reads, std::vector<double>{30});

    // With an edit, the final check reports it.
    watcher->watch(QStringLiteral("今日は東京に行きます"));
    field->text = QStringLiteral("今日は京都に行きます");
    watcher->check(true);
    EXPECT_EQ(learned.size(), 1u);
    watcher->check(true);  // nothing pending: nothing read
    EXPECT_EQ(accessibility.reads.size(), 2u);
}

TEST_F(EditWatcherRun, NothingToWatchDropsThePendingWatch) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString text;
    };
    const Case cases[] = {
        {"empty text", [] {}, QString()},
        {"not trusted", [this] { accessibility.fake.trusted = false; }, QStringLiteral("今日は")},
        {"no focused element", [this] { accessibility.fake.focused = nullptr; }, QStringLiteral("今日は")},
    };
    for (const Case& c : cases) {
        // Undoes what the previous case arranged and starts a working watch first, so that its
        // removal can be seen.
        accessibility.fake.trusted = true;
        pasted(QString(), QStringLiteral("今日は"));
        watcher->watch(QStringLiteral("今日は"));
        ASSERT_TRUE(watcher->pending()) << c.name;
        c.arrange();
        watcher->watch(c.text);
        EXPECT_FALSE(watcher->pending()) << c.name;
        EXPECT_FALSE(watcher->hasScheduledCheck()) << c.name;
    }
    // The cases may have read the field, so later reads are compared with this count and not with
    // zero.
    const std::size_t readsBefore = accessibility.reads.size();
    clock.advanceSeconds(600);
    EXPECT_EQ(accessibility.reads.size(), readsBefore);
}

// A terminal's screen changes with every program's output: it is watched only when it shows the
// inserted text right after the paste (a prompt echoing it), not when a program hid it.
TEST_F(EditWatcherRun, ATerminalIsWatchedOnlyWhenItsScreenShowsTheText) {
    struct Case {
        const char* name;
        QString screen;
        bool watched;
    };
    const std::vector<Case> cases = {
        {"echoed at the prompt", QStringLiteral("$ 今日は東京に行きます"), true},
        {"in another form of the same characters", QStringLiteral("$ か\u3099っこう"), true},
        {"not shown", QStringLiteral("$ "), false},
    };
    // The watcher is shared by the cases, so the last one also shows that a refused terminal drops
    // the watch left by the case before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_shared<FakeElement>();
        screen->terminal = true;
        screen->text = c.screen;
        screen->caret = c.screen.size();
        accessibility.fake.focused = screen;
        // Only the first screen contains 今日. The other two look for がっこう, which the second shows
        // in decomposed form and the third not at all.
        const QString inserted = c.screen.contains(QStringLiteral("今日")) ? QStringLiteral("今日は東京に行きます")
                                                                          : QStringLiteral("がっこう");
        watcher->watch(inserted);
        EXPECT_EQ(bool(watcher->pending()), c.watched);
    }
}

TEST_F(EditWatcherRun, AnUnreadableFieldEndsTheWatchAtTheFirstCheck) {
    auto field = pasted(QString(), QStringLiteral("秘密の言葉"));
    watcher->watch(QStringLiteral("秘密の言葉"));
    // From here the field gives no text. The check at 60 still tries once, and the watch ends
    // without another attempt.
    field->text = std::nullopt;
    clock.advanceSeconds(60);
    EXPECT_FALSE(watcher->pending());
    clock.advanceSeconds(600);
    EXPECT_EQ(accessibility.reads, std::vector<double>{60});
}

TEST_F(EditWatcherRun, WithoutCaretTheWholeFieldUpToAThousandUnits) {
    const QString inserted = QStringLiteral("今日は東京に行きます");
    const QString edited = QStringLiteral("今日は京都に行きます");
    for (const qsizetype size : {qsizetype{1000}, qsizetype{1001}}) {
        learned.clear();
        // The edited sentence is 10 units, so the filler is 990 or 991 and the field lands on the
        // limit or one past it.
        const QString filler = repeated(QStringLiteral("。"), static_cast<int>(size - edited.size()));
        auto field = pasted(filler, inserted, false);
        watcher->watch(inserted);
        ASSERT_TRUE(watcher->pending());
        EXPECT_EQ(watcher->pending()->caretUtf16, -1);
        field->text = filler + edited;
        ASSERT_EQ(field->text->size(), size);
        // Five minutes cover both outcomes: the correction is found at the first check, or the
        // field stays too long and the watch runs out.
        clock.advanceSeconds(300);
        if (size == 1000) {
            ASSERT_EQ(learned.size(), 1u) << size;
            EXPECT_EQ(learned[0].second, edited);
        } else {
            EXPECT_TRUE(learned.empty()) << size;
        }
        EXPECT_FALSE(watcher->pending());
    }
}

TEST_F(EditWatcherRun, ANewWatchReplacesThePendingOneWithoutAFinalCheck) {
    auto field = pasted(QString(), QStringLiteral("今日は東京に行きます"));
    watcher->watch(QStringLiteral("今日は東京に行きます"));
    clock.advanceSeconds(30);
    field->text = QStringLiteral("今日は京都に行きます");
    // Watching again at 30 seconds restarts the minute, so the next check falls at 90 and not at
    // 60. The new text equals the field, so the edit made before it is not learned.
    watcher->watch(QStringLiteral("今日は京都に行きます"));  // the re-insert command
    EXPECT_TRUE(accessibility.reads.empty());
    EXPECT_EQ(watcher->pending()->text, QStringLiteral("今日は京都に行きます"));
    clock.advanceSeconds(30);
    EXPECT_TRUE(accessibility.reads.empty());  // the old minute was cancelled
    clock.advanceSeconds(30);
    EXPECT_EQ(accessibility.reads, std::vector<double>{90});
    EXPECT_TRUE(learned.empty());
}

TEST_F(EditWatcherRun, AReleasedWatcherEndsItsCheckWithoutEffect) {
    pasted(QString(), QStringLiteral("今日は東京に行きます"));
    watcher->watch(QStringLiteral("今日は東京に行きます"));
    // The minute check was already scheduled on the clock, which outlives the watcher. When its
    // time comes it must neither use the destroyed object nor read the field.
    watcher.reset();
    clock.advanceSeconds(600);
    EXPECT_TRUE(accessibility.reads.empty());
}

}  // namespace
}  // namespace sorane
