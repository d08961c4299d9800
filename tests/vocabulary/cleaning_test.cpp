#include "vocabulary/text_cleaning.h"

#include <gtest/gtest.h>

namespace sorane {
namespace {

std::vector<VocabularyEntry> entries(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
    std::vector<VocabularyEntry> out;
    for (const auto& [from, to] : pairs)
        out.push_back(VocabularyEntry{QUuid::createUuid(), QString::fromUtf16(from), QString::fromUtf16(to), false, 0});
    return out;
}

TEST(ReplaceHeardWords, Table) {
    struct Case {
        std::vector<VocabularyEntry> dictionary;
        const char16_t* text;
        const char16_t* expected;
    };
    const auto tokyo = entries({{u"東京", u"Tokyo"}, {u"東京都", u"Tokyo Metropolis"}});
    const auto ai = entries({{u"AI", u"A.I."}});
    const std::vector<Case> cases = {
        {tokyo, u"東京都庁", u"Tokyo Metropolis庁"},  // longest match
        {tokyo, u"東京に", u"Tokyoに"},
        {tokyo, u"", u""},
        {ai, u"AIが", u"A.I.が"},  // Latin keys only on ASCII-alphanumeric boundaries
        {ai, u"MAIL", u"MAIL"},
        {ai, u"AI2", u"AI2"},
        {ai, u"xAI", u"xAI"},
        {ai, u"AI、", u"A.I.、"},
        {ai, u"AI AI", u"A.I. A.I."},
        {entries({{u"あ", u"い"}, {u"い", u"う"}}), u"あ", u"い"},  // one pass, output never rescanned
        {entries({{u"あ", u"い"}, {u"い", u"う"}}), u"あい", u"いう"},
        {entries({{u"sorane", u"Sorane"}}), u"Sorane", u"Sorane"},  // case-sensitive
        {entries({{u"  そらね ", u"Sorane"}}), u"そらね!", u"Sorane!"},  // keys are trimmed
        {entries({{u"えーと", u""}}), u"えーと今日", u"今日"},  // empty output deletes
        {entries({{u"a", u"x"}, {u"a", u"y"}}), u"a", u"y"},  // later same key wins
        {entries({{u"AB", u"1"}, {u"AB-C", u"2"}}), u"AB-CD", u"1-CD"},  // the longest *valid* end
        {entries({{u"AB", u"1"}, {u"ABCD", u"2"}}), u"ABCDE", u"ABCDE"},
        {entries({{u"x", u"x"}, {u"", u"y"}}), u"x", u"x"},  // skipped keys
        // A key equal to its output in another normalization form is a no-op and skipped too,
        // so it does not hide the shorter key under it.
        {entries({{u"がき", u"か\u3099き"}, {u"が", u"ga"}}), u"がき", u"gaき"},
        {entries({{u"😀", u"笑"}}), u"a😀b", u"a笑b"},
        // 0x0142 shares the low byte of "B"; the flag table only speeds up, never decides.
        {entries({{u"B", u"b"}}), u"\u0142B", u"\u0142b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replaceHeardWords(QString::fromUtf16(c.text), c.dictionary), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString();
}

TEST(ReplaceHeardWords, SplitSurrogatesBecomeReplacementCharacters) {
    // A key of one high surrogate cuts a pair; the output carries no unpaired surrogate.
    std::vector<VocabularyEntry> d{{QUuid::createUuid(), QString(QChar(0xD83D)), QStringLiteral("x"), false, 0}};
    EXPECT_EQ(replaceHeardWords(QStringLiteral("😀"), d), QStringLiteral("x\uFFFD"));
}

TEST(StripFillers, Table) {
    const std::vector<std::pair<const char16_t*, const char16_t*>> cases = {
        {u"えーと、今日は", u"今日は"},
        {u"あのー 明日", u"明日"},
        {u"はい、えー、そうです", u"はい、そうです"},
        {u"これはえーと", u"これは"},  // a particle before the filler
        {u"まえー", u"まえー"},        // kana before the filler
        {u"あのね", u"あのね"},        // short filler without a follower
        {u"え、本当", u"本当"},
        {u"本当にえ", u"本当にえ"},  // short filler at the end
        {u"考え、次に", u"考次に"},  // a kanji does not block
        {u"、 今日", u"今日"},        // leading separators go even without a filler
        {u"今日、", u"今日、"},        // trailing ones stay
        {u"うーん、えっと、それで", u"それで"},
        {u"あのう", u""},
        {u"", u""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(stripFillers(QString::fromUtf16(text)), QString::fromUtf16(expected))
            << QString::fromUtf16(text).toStdString();
}

TEST(StripFillers, FillerLengthAt) {
    const QString text = QStringLiteral("はえーっと、あの。");
    EXPECT_EQ(fillerLengthAt(text, 1), 4);
    EXPECT_EQ(fillerLengthAt(text, 6), 2);
    EXPECT_EQ(fillerLengthAt(text, 0), std::nullopt);
    EXPECT_EQ(fillerLengthAt(text, 2), std::nullopt);
    EXPECT_EQ(fillerLengthAt(text, 99), std::nullopt);
}

TEST(StripFillers, EveryParticleAndEveryShortFillerFollower) {
    // A filler may start right after each particle; other kana block it.
    for (const char16_t* particle : {u"は", u"が", u"を", u"に", u"で", u"も", u"と"}) {
        const QString text = QString::fromUtf16(particle) + QStringLiteral("えーと今日");
        EXPECT_EQ(fillerLengthAt(text, 1), 3) << text.toStdString();
        EXPECT_EQ(stripFillers(text), QString::fromUtf16(particle) + QStringLiteral("今日"));
    }
    for (const char16_t* kana : {u"か", u"の", u"ー", u"ア"})
        EXPECT_EQ(fillerLengthAt(QString::fromUtf16(kana) + QStringLiteral("えーと"), 1), std::nullopt);

    // Each short filler counts only with one of these right after it.
    const QString shortFillers[] = {QStringLiteral("あの"), QStringLiteral("えと"), QStringLiteral("え")};
    for (const char16_t* follower : {u"、", u"。", u"?", u"？", u",", u" ", u"\u3000"})
        for (const QString& filler : shortFillers)
            EXPECT_EQ(fillerLengthAt(filler + QString::fromUtf16(follower), 0), filler.size())
                << (filler + QString::fromUtf16(follower)).toStdString();
    for (const char16_t* other : {u"ね", u"!", u"！", u"．", u".", u"\t", u"\n"})
        for (const QString& filler : shortFillers)
            EXPECT_EQ(fillerLengthAt(filler + QString::fromUtf16(other), 0), std::nullopt)
                << (filler + QString::fromUtf16(other)).toStdString();
}

TEST(CleanTranscript, ReplacesFirstThenStripsFillersForJapaneseOnly) {
    VocabularySettings s = defaultRecord();
    s.entries = entries({{u"そらね", u"Sorane"}, {u"まあ", u"えーと、"}});
    struct Case {
        bool fillers;
        InputLanguage language;
        const char16_t* text;
        const char16_t* expected;
    };
    for (const Case& c : std::vector<Case>{
             {true, InputLanguage::ja, u"えーと、そらねです", u"Soraneです"},
             {true, InputLanguage::ja, u"まあ今日", u"今日"},  // a filler produced by a replacement goes too
             {true, InputLanguage::en, u"えーと、そらね", u"えーと、Sorane"},
             {true, InputLanguage::zhHans, u"えーと、そらね", u"えーと、Sorane"},
             {true, InputLanguage::ko, u"えーと、そらね", u"えーと、Sorane"},
             {true, InputLanguage::es, u"えーと、そらね", u"えーと、Sorane"},
             {false, InputLanguage::ja, u"えーと、そらね", u"えーと、Sorane"},
         }) {
        s.removeFillers = c.fillers;
        EXPECT_EQ(cleanTranscript(QString::fromUtf16(c.text), c.language, s), QString::fromUtf16(c.expected));
    }
    // Candidates take no part; learned entries do.
    s.entries[0].learned = true;
    s.candidates = entries({{u"今日", u"きょう"}});
    EXPECT_EQ(cleanTranscript(QStringLiteral("今日そらね"), InputLanguage::ja, s), QStringLiteral("今日Sorane"));
}

}  // namespace
}  // namespace sorane
