/*
 * Checks the text helpers on literal strings whose results can be worked out by hand, then the
 * sequence difference on pairs of short strings. The Unicode cases mix Japanese, emoji, combining
 * marks and unpaired surrogates, where UTF-16 units, code points and visible characters disagree.
 * The difference cases turn strings into vectors of code units, count the edits, and then walk the
 * common pairs built from the same result.
 */
#include "text/unicode/difference.h"
#include "text/unicode/unicode.h"

#include <gtest/gtest.h>

namespace sorane::text {
namespace {

TEST(Unicode, TrimsUnicodeWhiteSpace) {
    // The U+3000 between the words must survive: only the ends are trimmed.
    EXPECT_EQ(trimmed(QStringLiteral("\u3000 \n\t今日は\u3000晴れ\r\n\u00a0")), QStringLiteral("今日は\u3000晴れ"));
    EXPECT_EQ(trimmed(QStringLiteral(" \u3000 ")), QString());
    EXPECT_EQ(trimmed(QStringLiteral("😀")), QStringLiteral("😀"));
    EXPECT_EQ(trimmed(QString()), QString());
}

TEST(Unicode, WhiteSpaceAcrossTheRange) {
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680', U'\u2000', U'\u200a',
                       U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'})
        EXPECT_TRUE(isWhiteSpace(c)) << static_cast<unsigned>(c);
    // U+200B and U+FEFF are invisible, yet Unicode does not class them as white space.
    for (char32_t c : {U'a', U'\u200b', U'\u3001', U'\ufeff', U'あ', U'\U0001F600'})
        EXPECT_FALSE(isWhiteSpace(c)) << static_cast<unsigned>(c);
}

TEST(Unicode, Utf16Views) {
    // One unpaired high and one unpaired low surrogate, followed by a real pair that must come
    // through whole.
    const QString lone = QString(QChar(0xD800)) + u'a' + QChar(0xDC00) + QStringLiteral("😀");
    EXPECT_EQ(withPairedSurrogates(lone), QStringLiteral("\uFFFDa\uFFFD😀"));
    EXPECT_EQ(scalars(QStringLiteral("a😀")), (std::vector<char32_t>{U'a', U'\U0001F600'}));
    // Unlike withPairedSurrogates, scalars keeps an unpaired surrogate as its own value.
    EXPECT_EQ(scalars(QString(QChar(0xDC00))), (std::vector<char32_t>{0xDC00}));
}

TEST(Unicode, CanonicalEquivalence) {
    EXPECT_TRUE(canonicallyEqual(QStringLiteral("が"), QStringLiteral("か\u3099")));
    EXPECT_TRUE(canonicallyEqual(QStringLiteral("é"), QStringLiteral("e\u0301")));
    EXPECT_FALSE(canonicallyEqual(QStringLiteral("ｶ"), QStringLiteral("カ")));  // compatibility only
    EXPECT_FALSE(canonicallyEqual(QStringLiteral("abc"), QStringLiteral("abd")));
    EXPECT_TRUE(canonicallyEqual(QStringLiteral("\u212b"), QStringLiteral("\u00c5")));  // singleton Å
}

// What the recognizer writes for zh-Hans, whichever script the model chose.
TEST(Unicode, TraditionalChineseBecomesSimplified) {
    EXPECT_EQ(simplifiedChinese(QStringLiteral("劍亂說話，發展。")), QStringLiteral("剑乱说话，发展。"));
    EXPECT_EQ(simplifiedChinese(QStringLiteral("我喜欢喝茶")), QStringLiteral("我喜欢喝茶"));
    EXPECT_EQ(simplifiedChinese(QStringLiteral("WiFi 3.5 😀")), QStringLiteral("WiFi 3.5 😀"));
    EXPECT_EQ(simplifiedChinese(QString()), QString());
}

TEST(Unicode, CountsUserPerceivedCharacters) {
    struct Case {
        QString text;
        qsizetype count;
    };
    // The flag is two regional indicators, four UTF-16 units, but counts once; with the two kanji
    // that gives 3.
    for (const Case& c : std::vector<Case>{{QString(), 0},
                                         {QStringLiteral("abc"), 3},
                                         {QStringLiteral("👨‍👩‍👧"), 1},
                                         {QStringLiteral("e\u0301x"), 2},
                                         {QStringLiteral("🇯🇵日本"), 3},
                                         {QStringLiteral("\r\n"), 1}})
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text.toStdString();
    // Boundaries are UTF-16 offsets including both 0 and the end. The emoji fills units 1 and 2,
    // so 2 is no boundary.
    EXPECT_EQ(graphemeBoundaries(QStringLiteral("a😀b")), (std::vector<qsizetype>{0, 1, 3, 4}));
    EXPECT_EQ(graphemes(QStringLiteral("か\u3099き")), (std::vector<QString>{QStringLiteral("か\u3099"), QStringLiteral("き")}));
}

std::vector<QChar> chars(const QString& s) { return {s.begin(), s.end()}; }

TEST(Difference, IsMinimalAndConsistent) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("今日は東京に行く"), QStringLiteral("今日は京都に行く")},
        {QStringLiteral("abcabba"), QStringLiteral("cbabac")},
        {QString(), QStringLiteral("abc")},
        {QStringLiteral("abc"), QString()},
        {QStringLiteral("same"), QStringLiteral("same")},
        {QStringLiteral("xaxbxc"), QStringLiteral("abc")},
    };
    // Matched to cases by index, so both lists must change together. A replacement costs a removal
    // plus an insertion: 東京 to 京都 keeps 京, drops 東 and adds 都, giving 2. For abcabba and cbabac
    // the longest common subsequence is 4, so 7 + 6 - 2 * 4 = 5.
    const std::vector<int> minimalEdits = {2, 5, 3, 3, 0, 3};
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const auto& [a, b] = cases[n];
        const Difference d = difference(chars(a), chars(b));
        int edits = 0;
        for (bool r : d.removed) edits += r;
        for (bool i : d.inserted) edits += i;
        EXPECT_EQ(edits, minimalEdits[n]) << n;
        // Kept elements pair up in order and are equal.
        const auto pairs = commonPairs(d);
        // Each element of a not marked removed must appear in exactly one pair.
        EXPECT_EQ(static_cast<long>(pairs.size()), a.size() - std::count(d.removed.begin(), d.removed.end(), true));
        for (auto [i, j] : pairs) EXPECT_EQ(a[i], b[j]) << n;
    }
}

}  // namespace
}  // namespace sorane::text
