/*
 * Checks the tokenizer against stored reference results and against small vocabularies made on the
 * spot. The TokenizerTest cases need the real model's files from the hub cache and are skipped
 * without them; the merge and damage tests write their own files into a temporary folder and run
 * anywhere. In both, Tokenizer::load reads a folder, and the loaded tokenizer is then asked to
 * encode, decode and look up ids. Id lists are compared as joined text, so that a failure prints
 * both lists in full.
 */
#include "audio/whisper/model_error.h"
#include "audio/whisper/tokenizer.h"
#include "golden.h"
#include "keys/qt_print.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace sorane::whisper;
using sorane::testing::hubSnapshot;
using sorane::testing::readJson;
using sorane::testing::testData;

namespace {

// A value that is not an array gives an empty list, and an entry that is not a number becomes 0.
std::vector<int> idsOf(const QJsonValue& value) {
    std::vector<int> ids;
    for (const QJsonValue& id : value.toArray())
        ids.push_back(id.toInt());
    return ids;
}

// Separates the ids with single spaces, so {256, 97} becomes "256 97" and an empty list the empty
// string.
std::string join(const std::vector<int>& ids) {
    std::string out;
    for (int id : ids)
        out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
}

// ASSERT_TRUE needs a function that returns void, and it leaves only this helper: the calling test
// carries on and fails on its own checks.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The small multilingual model's tokenizer files, which the tests and CI keep in the hub cache.
class TokenizerTest : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test's body from running, so the bodies can rely on folder_ and
    // golden_ being set.
    void SetUp() override {
        const auto folder = hubSnapshot(QStringLiteral("openai/whisper-tiny"));
        if (!folder) {
            GTEST_SKIP() << "openai/whisper-tiny is not in the hub cache; fetch it with: python -c 'from huggingface_hub "
                            "import snapshot_download; snapshot_download(\"openai/whisper-tiny\")'";
        }
        folder_ = *folder;
        golden_ = readJson(testData(QStringLiteral("whisper/tokenizer.json")));
    }

    // The reference table: every text encodes to the reference's ids and decodes back as the
    // reference decodes it, in ja, en, zh, ko, es, emoji, combining marks and spaces.
    void expectReferenceTable(const Tokenizer& tokenizer) {
        const QJsonArray encode = golden_[QStringLiteral("encode")].toArray();
        // An unreadable table would come out empty and pass the loop unnoticed.
        ASSERT_GE(encode.size(), 10);
        for (const QJsonValue& value : encode) {
            const QJsonObject c = value.toObject();
            const QString text = c[QStringLiteral("text")].toString();
            const std::vector<int> ids = idsOf(c[QStringLiteral("ids")]);
            EXPECT_EQ(join(tokenizer.encode(text)), join(ids)) << text.toStdString();
            // Decodes the reference's ids, not the tokenizer's own, so a wrong encode can't hide
            // or cause a decode failure. The expected text is stored apart from the input because
            // the two need not be equal.
            EXPECT_EQ(tokenizer.decode(ids), c[QStringLiteral("decoded")].toString()) << text.toStdString();
        }
        // Special tokens and timestamps left out; bytes that are not UTF-8 as U+FFFD.
        for (const QJsonValue& value : golden_[QStringLiteral("decode")].toArray()) {
            const QJsonObject c = value.toObject();
            const std::vector<int> ids = idsOf(c[QStringLiteral("ids")]);
            EXPECT_EQ(tokenizer.decode(ids), c[QStringLiteral("text")].toString()) << join(ids);
        }
        const QJsonObject specials = golden_[QStringLiteral("specialTokens")].toObject();
        for (auto it = specials.begin(); it != specials.end(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const int id = it.value().toInt();
            EXPECT_EQ(tokenizer.tokenId(it.key().toStdString()), id);
            EXPECT_TRUE(tokenizer.isSpecial(id));
            // A special token is found by name and id but has no bytes, so it adds nothing to the
            // text.
            EXPECT_TRUE(tokenizer.bytes(id).isEmpty());
        }
        EXPECT_EQ(tokenizer.size(), golden_[QStringLiteral("size")].toInt());
    }

    QString folder_;
    QJsonObject golden_;
};

TEST_F(TokenizerTest, MatchesTheReferenceFromEveryFileSet) {
    // The hub's repositories hold all of these; a folder of the user's may hold only some.
    const std::vector<QStringList> fileSets = {
        {QStringLiteral("vocab.json"), QStringLiteral("merges.txt"), QStringLiteral("added_tokens.json"), QStringLiteral("tokenizer.json")},
        {QStringLiteral("tokenizer.json")},
        {QStringLiteral("vocab.json"), QStringLiteral("merges.txt"), QStringLiteral("tokenizer.json")},
        {QStringLiteral("vocab.json"), QStringLiteral("merges.txt"), QStringLiteral("added_tokens.json")},
    };
    // Each set is loaded from a fresh folder, so a file of an earlier set can't help a later one.
    // The results must be the same whichever files are there.
    for (const QStringList& files : fileSets) {
        SCOPED_TRACE(files.join(u' ').toStdString());
        QTemporaryDir dir;
        for (const QString& file : files)
            ASSERT_TRUE(QFile::copy(folder_ + u'/' + file, dir.filePath(file)));
        expectReferenceTable(Tokenizer::load(dir.path()));
    }
}

TEST_F(TokenizerTest, TextTokensAreNotSpecial) {
    const Tokenizer tokenizer = Tokenizer::load(folder_);
    for (int id : tokenizer.encode(QStringLiteral("Hello 世界"))) {
        EXPECT_FALSE(tokenizer.isSpecial(id));
        EXPECT_FALSE(tokenizer.bytes(id).isEmpty());
    }
    // From here on, what lies outside the vocabulary: an unknown name gives nullopt, and ids below
    // 0, at size() or far beyond it count as not special, without bytes, and are left out of
    // decoded text.
    EXPECT_EQ(tokenizer.tokenId("<|no such token|>"), std::nullopt);
    EXPECT_FALSE(tokenizer.isSpecial(-1));
    EXPECT_TRUE(tokenizer.bytes(tokenizer.size()).isEmpty());
    EXPECT_EQ(tokenizer.decode(std::vector<int>{-1, tokenizer.size(), 1 << 30}), QString());
}

// A character that no token holds whole: while the decoder has only its first token, the text
// must not show half a character, and the character appears whole with the next token.
TEST_F(TokenizerTest, HoldsBackAnIncompleteCharacter) {
    const Tokenizer tokenizer = Tokenizer::load(folder_);
    const QJsonObject split = golden_[QStringLiteral("splitCharacter")].toObject();
    const std::vector<int> ids = idsOf(split[QStringLiteral("ids")]);
    // The stored character has to take exactly two tokens, or ids[1] below would not be its other
    // half.
    ASSERT_EQ(ids.size(), 2u);
    const QString character = split[QStringLiteral("text")].toString();
    // Neither half is valid UTF-8 on its own, so the halves are joined as bytes and compared as
    // bytes.
    EXPECT_EQ(tokenizer.bytes(ids[0]) + tokenizer.bytes(ids[1]), character.toUtf8());

    const std::vector<int> before = tokenizer.encode(QStringLiteral("今日は"));
    std::vector<int> partial = before;
    partial.push_back(ids[0]);
    // The unfinished character at the end is left out altogether, not shown as U+FFFD as other bad
    // bytes are.
    EXPECT_EQ(tokenizer.decode(partial), QStringLiteral("今日は"));
    EXPECT_EQ(tokenizer.decode(std::vector<int>{ids[0]}), QString());
    partial.push_back(ids[1]);
    EXPECT_EQ(tokenizer.decode(partial), QStringLiteral("今日は") + character);

    // Token by token, the text only ever grows by whole characters.
    const QString sentence = QStringLiteral("憂鬱な雨の日に、鬱蒼とした森で蟋蟀が鳴く。");
    const std::vector<int> all = tokenizer.encode(sentence);
    // Starts at n = 0, where the text is empty, and decodes each longer prefix from scratch. A
    // replacement character at any step would break startsWith.
    for (std::size_t n = 0; n <= all.size(); ++n) {
        const QString text = tokenizer.decode(std::span<const int>(all.data(), n));
        ASSERT_TRUE(sentence.startsWith(text)) << n << ": " << text.toStdString();
    }
    EXPECT_EQ(tokenizer.decode(all), sentence);
}

// A vocabulary of its own: the 256 byte tokens, a few merges and the special tokens.
QByteArray smallTokenizerJson(const QByteArray& merges) {
    QJsonObject vocab;
    // Ids follow the order of insertion: 0–255 for the bytes, each equal to its byte, then aa 256,
    // aaaa 257, ab 258, Ġa 259, Ġaa 260, <|endoftext|> 261 and <|ja|> 262. The merge test below
    // has these numbers written in, so a new token must go after them or change them too.
    int id = 0;
    auto byteChar = [](int b) {
        const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
        // Static, so a byte keeps its character in later calls. The right side of the assignment
        // is evaluated before the new entry exists, so the first such byte gets 256 + 0, and the
        // space, after 32 others, gets U+0120, which is Ġ.
        static std::map<int, char32_t> others;
        if (!printable && !others.count(b))
            others[b] = static_cast<char32_t>(256 + others.size());
        return printable ? static_cast<char32_t>(b) : others[b];
    };
    for (int b = 0; b < 256; ++b)
        vocab[QString::fromUcs4(std::u32string(1, byteChar(b)).c_str(), 1)] = id++;
    for (const char* token : {"aa", "aaaa", "ab", "Ġa", "Ġaa"})
        vocab[QString::fromUtf8(token)] = id++;
    // One special token is listed only in the vocabulary and the other only in added_tokens, so
    // the tokenizer has to recognise both kinds.
    vocab[QStringLiteral("<|endoftext|>")] = id++;
    QJsonArray added;
    added.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("content"), QStringLiteral("<|ja|>")}});
    // The merges come in as JSON text, so a caller can pass either format or a malformed list;
    // text that is not a JSON array ends up as an empty list.
    const QJsonDocument mergesDocument = QJsonDocument::fromJson(merges);
    QJsonObject model{{QStringLiteral("type"), QStringLiteral("BPE")}, {QStringLiteral("vocab"), vocab},
                      {QStringLiteral("merges"), mergesDocument.array()}};
    return QJsonDocument(QJsonObject{{QStringLiteral("model"), model}, {QStringLiteral("added_tokens"), added}}).toJson();
}

// The merge of lowest rank goes first, at every place, from the left; the newer file format
// writes merges as pairs.
TEST(TokenizerMergesTest, MergesByRankFromTheLeft) {
    // Both spellings hold the same five merges in the same order, and the place in the list is the
    // rank, so the expected ids are shared.
    for (const QByteArray& merges : {QByteArray(R"([["Ġ", "a"], ["a", "a"], ["aa", "aa"], ["a", "b"], ["Ġa", "a"]])"),
                                    QByteArray(R"(["Ġ a", "a a", "aa aa", "a b", "Ġa a"])")}) {
        SCOPED_TRACE(merges.toStdString());
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("tokenizer.json")), smallTokenizerJson(merges));
        const Tokenizer tokenizer = Tokenizer::load(dir.path());
        const int a = 'a', b = 'b';
        const int aa = 256, aaaa = 257, ab = 258, spaceA = 259, spaceAa = 260;
        // Traced for "aaaaa": "a a" joins from the left to aa aa a, then "aa aa" gives aaaa a. For
        // "b aa", the space joins the first a into Ġa, and with no second pair of a's left, "Ġa a"
        // makes Ġaa.
        const std::vector<std::pair<QString, std::vector<int>>> cases = {
            {QStringLiteral("aaa"), {aa, a}},
            {QStringLiteral("aaaaa"), {aaaa, a}},
            {QStringLiteral("aab"), {aa, b}},  // "a a" outranks "a b"
            {QStringLiteral("ab"), {ab}},
            {QStringLiteral(" aaa"), {spaceA, aa}},  // "Ġ a" first, then "a a" before "Ġa a"
            {QStringLiteral("b aa"), {b, spaceAa}},
        };
        for (const auto& [text, ids] : cases)
            EXPECT_EQ(join(tokenizer.encode(text)), join(ids)) << text.toStdString();
        EXPECT_EQ(tokenizer.tokenId("<|ja|>"), 262);
        EXPECT_TRUE(tokenizer.isSpecial(261));  // <|endoftext|>, from the vocabulary
        // Ids 262 and 261 are special and drop out, which leaves aa and b.
        EXPECT_EQ(tokenizer.decode(std::vector<int>{262, aa, 261, b}), QStringLiteral("aab"));
    }
}

// Damaged or missing files give a text that names what is wrong, never a crash.
TEST(TokenizerFilesTest, RefusesDamagedFiles) {
    const QByteArray goodMerges = R"(["a a"])";
    // Each case is a folder's files by name and content, and the file that the error text has to
    // mention.
    struct Case {
        const char* name;
        std::map<QString, QByteArray> files;
        const char* named;  // the file the message names
    };
    // Valid JSON, but without the 256 byte tokens. It also serves the case with the bad merge
    // line, where the message still has to name merges.txt.
    const QByteArray vocabWithoutBytes = R"({"a": 0, "b": 1})";
    // With no vocab.json in the folder the message names tokenizer.json, even when a merges.txt is
    // there. The cut at 900 bytes falls inside the vocabulary, which is much longer than that.
    const std::vector<Case> cases = {
        {"empty folder", {}, "tokenizer.json"},
        {"tokenizer.json not JSON", {{"tokenizer.json", "<html>404</html>"}}, "tokenizer.json"},
        {"tokenizer.json cut short", {{"tokenizer.json", smallTokenizerJson(goodMerges).left(900)}}, "tokenizer.json"},
        {"tokenizer.json an array", {{"tokenizer.json", "[1, 2]"}}, "tokenizer.json"},
        {"tokenizer.json without a vocabulary", {{"tokenizer.json", R"({"model": {"merges": []}})"}}, "tokenizer.json"},
        {"tokenizer.json of another kind", {{"tokenizer.json", R"({"model": {"type": "Unigram", "vocab": [["a", 0]]}})"}}, "tokenizer.json"},
        {"merges of the wrong shape", {{"tokenizer.json", smallTokenizerJson(R"([["a"], 3])")}}, "tokenizer.json"},
        {"vocab.json not JSON", {{"vocab.json", "{\"a\": 0,"}, {"merges.txt", "#version: 0.2\n"}}, "vocab.json"},
        {"vocab.json with a text id", {{"vocab.json", R"({"a": "zero"})"}, {"merges.txt", ""}}, "vocab.json"},
        {"vocab.json with a negative id", {{"vocab.json", R"({"a": -4})"}, {"merges.txt", ""}}, "vocab.json"},
        {"vocab.json with a huge id", {{"vocab.json", R"({"a": 1e12})"}, {"merges.txt", ""}}, "vocab.json"},
        {"vocab.json without the bytes", {{"vocab.json", vocabWithoutBytes}, {"merges.txt", "a b\n"}}, "vocab.json"},
        {"merges.txt with a bad line", {{"vocab.json", vocabWithoutBytes}, {"merges.txt", "#version: 0.2\na b\nab\n"}}, "merges.txt"},
        {"merges.txt alone", {{"merges.txt", "a b\n"}}, "tokenizer.json"},
        {"added_tokens.json not JSON",
         {{"tokenizer.json", smallTokenizerJson(goodMerges)}, {"added_tokens.json", "\xff\xfe{"}},
         "added_tokens.json"},
        {"added tokens without text",
         {{"tokenizer.json", QByteArray(R"({"model": {"vocab": {"a": 0}, "merges": []}, "added_tokens": [{"id": 5}]})")}},
         "tokenizer.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        for (const auto& [name, content] : c.files)
            writeFile(dir.filePath(name), content);
        try {
            Tokenizer::load(dir.path());
            // Reached only when load did not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "loaded";
        } catch (const ModelError& error) {
            EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.named))) << error.what();
        }
    }
    // A folder that does not exist is refused with the same error type as a damaged one.
    EXPECT_THROW(Tokenizer::load(QStringLiteral("/nonexistent/model")), ModelError);
}

}  // namespace
