/*
 * Checks how a user's edit of inserted text becomes learned word pairs. Tables feed inserted and
 * edited text to the static functions of CorrectionLearner: whole pairs, then the plausibility
 * rule, edit distance, reading keys and word offsets. The last test goes through MacVocabulary
 * with a store that only counts saves, so candidates, saves and log lines are seen together. Tests
 * in the fixture need an installed MeCab dictionary and are skipped without one; the
 * missing-dictionary test stands outside it.
 */
#include "core/log.h"
#include "text/correction_learner.h"
#include "text/japanese_tokenizer.h"
#include "vocabulary/mac_vocabulary.h"

#include <gtest/gtest.h>

namespace sorane {
namespace {

using Pairs = std::vector<CorrectionPair>;

class CorrectionLearnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so a machine without the
        // dictionary reports skipped tests instead of failures.
        if (!text::JapaneseTokenizer::shared().available()) GTEST_SKIP() << "no MeCab IPA dictionary installed";
    }
};

TEST_F(CorrectionLearnerTest, Pairs) {
    struct Case {
        const char* name;
        QString inserted;
        QString edited;
        Pairs expected;
    };
    // With several changed regions enough must stay in common: abcdefghij against aXcYeZgWiV keeps
    // 5 of 10 characters, under 60 %, and gives nothing. そらねです against Soraneです keeps only 2 of 5,
    // but has a single region and still gives its pair. A 20-character word is taken, a
    // 21-character one is not. Pairs come in text order, so when four words change the first three
    // are returned.
    const std::vector<Case> cases = {
        {"equal", QStringLiteral("今日は晴れ"), QStringLiteral("今日は晴れ"), {}},
        {"canonically equal", QStringLiteral("がっこう"), QStringLiteral("か\u3099っこう"), {}},
        {"empty inserted", QString(), QStringLiteral("今日"), {}},
        {"empty edited", QStringLiteral("今日"), QString(), {}},
        {"insert only", QStringLiteral("明日行きます"), QStringLiteral("明日の朝行きます"), {}},
        {"delete only", QStringLiteral("明日の朝行きます"), QStringLiteral("明日行きます"), {}},
        {"below 60 % with several regions", QStringLiteral("abcdefghij"), QStringLiteral("aXcYeZgWiV"), {}},
        {"one region is never held to 60 %", QStringLiteral("そらねです"), QStringLiteral("Soraneです"),
         {{QStringLiteral("そらね"), QStringLiteral("Sorane")}}},
        {"widened to the word", QStringLiteral("今日はそらねで話す"), QStringLiteral("今日はSoraneで話す"),
         {{QStringLiteral("そらね"), QStringLiteral("Sorane")}}},
        {"kanji by reading", QStringLiteral("今日は会議で佐藤さんと話した"),
         QStringLiteral("今日は会議で斉藤さんと話した"), {{QStringLiteral("佐藤"), QStringLiteral("斉藤")}}},
        {"one-character word", QStringLiteral("猫がいる"), QStringLiteral("犬がいる"), {}},
        {"20 characters", QStringLiteral("abcdefghijklmnopqrst"), QStringLiteral("abcdefghijklmnopqrsv"),
         {{QStringLiteral("abcdefghijklmnopqrst"), QStringLiteral("abcdefghijklmnopqrsv")}}},
        {"21 characters", QStringLiteral("abcdefghijklmnopqrstu"), QStringLiteral("abcdefghijklmnopqrstv"), {}},
        {"dissimilar readings", QStringLiteral("今日は東京へ"), QStringLiteral("今日は大阪へ"), {}},
        {"four replacements give three", QStringLiteral("alpha bravo charlie delta echo"),
         QStringLiteral("alphx bravx charlix deltx echo"),
         {{QStringLiteral("alpha"), QStringLiteral("alphx")},
          {QStringLiteral("bravo"), QStringLiteral("bravx")},
          {QStringLiteral("charlie"), QStringLiteral("charlix")}}},
        {"two changes in one word merge", QStringLiteral("今日はソラネを使う"), QStringLiteral("今日はサラナを使う"),
         {{QStringLiteral("ソラネ"), QStringLiteral("サラナ")}}},
        {"two changes in one Latin word merge", QStringLiteral("sorane kun"), QStringLiteral("sxrxne kun"),
         {{QStringLiteral("sorane"), QStringLiteral("sxrxne")}}},
    };
    // The name is streamed because all cases share this line; without it a failure would not say
    // which entry broke.
    for (const Case& c : cases) EXPECT_EQ(CorrectionLearner::pairs(c.inserted, c.edited), c.expected) << c.name;
}

TEST_F(CorrectionLearnerTest, PlausibilityAndDistance) {
    struct Case {
        QString from;
        QString to;
        bool plausible;
    };
    // The limit lies between the two abc rows: 2 edits in 5 characters is 0.40 and accepted, 3 in
    // 7 is about 0.43 and refused.
    for (const Case& c : std::vector<Case>{
             {QStringLiteral("ソラネ"), QStringLiteral("Sorane"), true},
             {QStringLiteral("ソラネ"), QStringLiteral("Xyz 12"), true},  // the katakana shortcut, whatever the readings
             {QStringLiteral("ソラネ"), QStringLiteral("Xyz!"), false},   // no shortcut: readings differ
             {QStringLiteral("そらね"), QStringLiteral("Xyz"), false},    // hiragana takes no shortcut
             {QStringLiteral("ソラネ"), QStringLiteral("Sorane!"), true},  // by readings
             {QStringLiteral("abcde"), QStringLiteral("abxye"), true},    // 2 of 5
             {QStringLiteral("abcdefg"), QStringLiteral("abxyzfg"), false},  // 3 of 7
             {QStringLiteral("、"), QStringLiteral("abc"), false},
         })
        EXPECT_EQ(CorrectionLearner::isPlausibleCorrection(c.from, c.to), c.plausible) << c.from.toStdString() << " "
                                                                                       << c.to.toStdString();
    struct Distance {
        QString a;
        QString b;
        qsizetype distance;
    };
    // Distance counts user-perceived characters. flaw becomes lawn by dropping f and adding n, so
    // 2; the family emoji is eight UTF-16 units but one character, so removing it costs 1. Against
    // an empty text the distance is the other text's length.
    for (const Distance& d : std::vector<Distance>{{QStringLiteral("flaw"), QStringLiteral("lawn"), 2},
                                                   {QString(), QStringLiteral("abc"), 3},
                                                   {QStringLiteral("ab"), QString(), 2},
                                                   {QStringLiteral("が"), QStringLiteral("か\u3099"), 0},
                                                   {QStringLiteral("👨‍👩‍👧a"), QStringLiteral("a"), 1}})
        EXPECT_EQ(CorrectionLearner::editDistance(d.a, d.b), d.distance) << d.a.toStdString();
}

TEST_F(CorrectionLearnerTest, ReadingKeysAndWordOffsets) {
    // The key folds spelling away: kanji and katakana become Latin letters, full-width letters
    // become plain lower case, and accents and spaces disappear. Long vowels keep their kana
    // spelling, hence toukyou.
    EXPECT_EQ(CorrectionLearner::readingKey(QStringLiteral("東京")), QStringLiteral("toukyou"));
    EXPECT_EQ(CorrectionLearner::readingKey(QStringLiteral("ソラネ")), QStringLiteral("sorane"));
    EXPECT_EQ(CorrectionLearner::readingKey(QStringLiteral("Ｓｏｒａｎｅ　Café")), QStringLiteral("soranecafe"));
    EXPECT_EQ(CorrectionLearner::readingKey(QString()), QString());
    // Offsets count user-perceived characters (the emoji is two UTF-16 units); symbols and spaces are no words.
    EXPECT_EQ(CorrectionLearner::wordTokens(QStringLiteral("😀東京に 行く。")),
              (std::vector<std::pair<qsizetype, qsizetype>>{{1, 3}, {3, 4}, {5, 7}}));
    // MeCab tags ASCII punctuation as unknown nouns; it is still no word.
    EXPECT_EQ(CorrectionLearner::wordTokens(QStringLiteral("Sorane! a.b")),
              (std::vector<std::pair<qsizetype, qsizetype>>{{0, 6}, {8, 9}, {10, 11}}));
}

// A plain TEST, so the fixture's dictionary check cannot skip it.
TEST(CorrectionLearnerDictionary, MissingDictionaryLearnsNothing) {
    // Must be alive before the tokenizer is built, or a message logged during construction would
    // be missed.
    log::Capture capture;
    const text::JapaneseTokenizer tokenizer(QStringList{QStringLiteral("/nonexistent/mecab-dic")});
    EXPECT_FALSE(tokenizer.available());
    EXPECT_TRUE(capture.contains(QStringLiteral("MeCab の辞書が見つからない")));
    EXPECT_TRUE(tokenizer.tokenize(QStringLiteral("今日")).empty());
    // ソラネ to Sorane is a plausible correction when a dictionary is present, so the empty result
    // comes from the tokenizer passed in, not from the words.
    EXPECT_TRUE(CorrectionLearner::pairs(QStringLiteral("ソラネです"), QStringLiteral("Soraneです"), tokenizer).empty());
}

// Settings storage without a disk: load hands out the default record each time, and save drops the
// data, reports success and raises the counter.
class MemoryStore : public VocabularyStore {
public:
    VocabularySettings load() override { return defaultRecord(); }
    bool save(const VocabularySettings&) override {
        ++saves;
        return true;
    }
    int saves = 0;
};

TEST_F(CorrectionLearnerTest, LearnsCandidatesThroughTheModel) {
    // Declared before the vocabulary that works on it, so it is destroyed after it.
    MemoryStore store;
    MacVocabulary vocabulary(store);
    log::Capture capture;
    // A pure insertion replaces no word, so nothing is taken or written; the count of 0 is still
    // logged, as the last check shows.
    EXPECT_TRUE(vocabulary.learnFromCorrection(QStringLiteral("明日行きます"), QStringLiteral("明日の朝行きます"), 1).empty());
    EXPECT_EQ(store.saves, 0);
    const Pairs taken = vocabulary.learnFromCorrection(QStringLiteral("そらねです"), QStringLiteral("Soraneです"), 2);
    EXPECT_EQ(taken, (Pairs{{QStringLiteral("そらね"), QStringLiteral("Sorane")}}));
    EXPECT_EQ(store.saves, 1);
    // ASSERT, because the next line dereferences candidates.
    ASSERT_TRUE(vocabulary.settings().candidates);
    EXPECT_EQ(vocabulary.settings().candidates->front().createdAt, 2);
    // Compares the whole list, so an extra message fails too. The expected lines carry the number
    // of pairs, not the user's words.
    EXPECT_EQ(capture.messages(), (QStringList{QStringLiteral("修正から候補にした組 0"),
                                               QStringLiteral("修正から候補にした組 1")}));
}

}  // namespace
}  // namespace sorane
