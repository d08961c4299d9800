#include "audio/whisper/tokenizer.h"

#include "audio/whisper/model_error.h"

#include <QChar>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

namespace sorane::whisper {

namespace {

// More ids than any vocabulary has: a larger one is a damaged file, not a model.
constexpr int maxTokenId = 1 << 22;

// GPT-2's map of the 256 bytes to printable characters: the printable Latin-1 bytes stand for
// themselves, the others for the characters from U+0100 on, in byte order.
struct ByteMap {
    std::array<char32_t, 256> toChar{};
    std::unordered_map<char32_t, std::uint8_t> toByte;
    ByteMap() {
        char32_t next = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            toChar[b] = printable ? static_cast<char32_t>(b) : next++;
            toByte.emplace(toChar[b], static_cast<std::uint8_t>(b));
        }
    }
};

const ByteMap& byteMap() {
    static const ByteMap map;
    return map;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The bytes a token string stands for; a character outside the byte map stands for itself.
QByteArray tokenStringBytes(const QString& token) {
    const ByteMap& map = byteMap();
    QByteArray bytes;
    bytes.reserve(token.size());
    std::string fallback;
    for (char32_t c : token.toUcs4()) {
        if (auto it = map.toByte.find(c); it != map.toByte.end()) {
            bytes.append(static_cast<char>(it->second));
        } else {
            fallback.clear();
            appendUtf8(fallback, c);
            bytes.append(fallback.data(), static_cast<qsizetype>(fallback.size()));
        }
    }
    return bytes;
}

std::uint64_t pairKey(int first, int second) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32) | static_cast<std::uint32_t>(second);
}

bool isWhisperSpecial(const QString& token) {
    return token.size() > 4 && token.startsWith(QLatin1String("<|")) && token.endsWith(QLatin1String("|>"));
}

// The length of the UTF-8 sequence that starts at bytes[i]: its byte count when complete and
// valid, 0 when the bytes end inside a valid beginning, and the negated length of the maximal
// invalid part otherwise (the unit that one U+FFFD replaces).
int utf8Sequence(const QByteArray& bytes, qsizetype i) {
    const auto b0 = static_cast<std::uint8_t>(bytes[i]);
    if (b0 < 0x80)
        return 1;
    int length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        if (i + k >= bytes.size())
            return 0;
        const auto b = static_cast<std::uint8_t>(bytes[i + k]);
        if (b < low || b > high)
            return -k;
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

enum class CharClass { Letter, Number, Space, Other };

CharClass classify(char32_t c) {
    if (QChar::isLetter(c))
        return CharClass::Letter;
    if (QChar::isNumber(c))
        return CharClass::Number;
    // Qt's spaces are Unicode's White_Space, as \s in the reference's expression.
    if (QChar::isSpace(c))
        return CharClass::Space;
    return CharClass::Other;
}

// GPT-2's pre-tokenizer, by hand:
//   's|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+
// Answers the length of the piece at text[i].
std::size_t preTokenLength(const std::u32string& text, std::size_t i) {
    const std::size_t n = text.size();
    auto at = [&](std::size_t k) { return k < n ? text[k] : U'\0'; };
    if (text[i] == U'\'') {
        const char32_t a = at(i + 1), b = at(i + 2);
        if (a == U's' || a == U't' || a == U'm' || a == U'd')
            return 2;
        if ((a == U'r' && b == U'e') || (a == U'v' && b == U'e') || (a == U'l' && b == U'l'))
            return 3;
    }
    std::size_t start = i;
    if (text[i] == U' ' && i + 1 < n && classify(text[i + 1]) != CharClass::Space)
        ++start;
    const CharClass kind = classify(text[start]);
    if (kind != CharClass::Space) {
        std::size_t end = start + 1;
        while (end < n && classify(text[end]) == kind)
            ++end;
        return end - i;
    }
    std::size_t end = i + 1;
    while (end < n && classify(text[end]) == CharClass::Space)
        ++end;
    // Whitespace before a word leaves its last character to the word (or to a piece of its own).
    if (end < n && end - i >= 2)
        --end;
    return end - i;
}

}  // namespace

// The tables behind a Tokenizer.
struct BpeVocabulary {
    std::vector<QByteArray> bytes;  // by id; empty for special tokens and gaps
    std::vector<bool> special;
    std::unordered_map<std::string, int> ids;  // token string (UTF-8) → id
    std::array<int, 256> byteToken{};
    struct Merge {
        int rank;
        int merged;
    };
    std::unordered_map<std::uint64_t, Merge> merges;

    void setToken(const std::string& token, int id, bool isSpecial) {
        if (static_cast<std::size_t>(id) >= bytes.size()) {
            bytes.resize(static_cast<std::size_t>(id) + 1);
            special.resize(static_cast<std::size_t>(id) + 1, false);
        }
        ids[token] = id;
        special[id] = isSpecial;
        bytes[id] = isSpecial ? QByteArray() : tokenStringBytes(QString::fromStdString(token));
    }

    std::vector<int> bpe(const std::string& piece) const;
};

struct Tokenizer::Data : BpeVocabulary {};

namespace {

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

[[noreturn]] void damaged(const QString& path, const QString& why) {
    throw ModelError(QStringLiteral("トークナイザーのファイル %1 が壊れています(%2)。").arg(fileName(path), why));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ModelError(QStringLiteral("トークナイザーのファイル %1 を読み込めませんでした(%2)。").arg(fileName(path), file.errorString()));
    return file.readAll();
}

QJsonObject readJsonObject(const QString& path) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(readFile(path), &error);
    if (error.error != QJsonParseError::NoError)
        damaged(path, QStringLiteral("JSON として読めません"));
    if (!document.isObject())
        damaged(path, QStringLiteral("JSON のオブジェクトではありません"));
    return document.object();
}

int tokenIdValue(const QJsonValue& value, const QString& path) {
    const double id = value.toDouble(-1.0);
    if (!value.isDouble() || id < 0 || id >= maxTokenId || id != static_cast<int>(id))
        damaged(path, QStringLiteral("トークンの番号が正しくありません"));
    return static_cast<int>(id);
}

void readVocabulary(BpeVocabulary& data, const QJsonObject& vocabulary, const QString& path) {
    if (vocabulary.isEmpty())
        damaged(path, QStringLiteral("語彙がありません"));
    data.ids.reserve(static_cast<std::size_t>(vocabulary.size()) * 2);
    for (auto it = vocabulary.begin(); it != vocabulary.end(); ++it) {
        const QString token = it.key();
        data.setToken(token.toStdString(), tokenIdValue(it.value(), path), isWhisperSpecial(token));
    }
}

void addMerge(BpeVocabulary& data, const std::string& first, const std::string& second, int rank) {
    const auto a = data.ids.find(first), b = data.ids.find(second), merged = data.ids.find(first + second);
    // A merge whose pieces or result the vocabulary lacks can never produce a token: leave it out.
    if (a == data.ids.end() || b == data.ids.end() || merged == data.ids.end())
        return;
    data.merges.try_emplace(pairKey(a->second, b->second), BpeVocabulary::Merge{rank, merged->second});
}

void readMergesText(BpeVocabulary& data, const QString& path) {
    const QByteArray text = readFile(path);
    data.merges.reserve(60000);
    int rank = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        std::string_view line(text.constData() + start, static_cast<std::size_t>(end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.starts_with("#version"))
            continue;
        const auto space = line.find(' ');
        if (space == std::string_view::npos || space == 0 || space + 1 == line.size())
            damaged(path, QStringLiteral("%1 行目が結合の規則ではありません").arg(rank + 2));
        addMerge(data, std::string(line.substr(0, space)), std::string(line.substr(space + 1)), rank++);
    }
}

void readMergesJson(BpeVocabulary& data, const QJsonArray& merges, const QString& path) {
    data.merges.reserve(static_cast<std::size_t>(merges.size()));
    int rank = 0;
    for (const QJsonValue& value : merges) {
        // Older files write a merge as "a b", newer ones as ["a", "b"].
        QString first, second;
        if (value.isString()) {
            const QString merge = value.toString();
            const qsizetype space = merge.indexOf(u' ');
            if (space <= 0 || space + 1 == merge.size())
                damaged(path, QStringLiteral("結合の規則が正しくありません"));
            first = merge.left(space);
            second = merge.mid(space + 1);
        } else if (value.isArray() && value.toArray().size() == 2) {
            first = value.toArray().at(0).toString();
            second = value.toArray().at(1).toString();
        } else {
            damaged(path, QStringLiteral("結合の規則が正しくありません"));
        }
        addMerge(data, first.toStdString(), second.toStdString(), rank++);
    }
}

}  // namespace

Tokenizer Tokenizer::load(const QString& folder) {
    const QDir dir(folder);
    const QString vocabPath = dir.filePath(QStringLiteral("vocab.json"));
    const QString mergesPath = dir.filePath(QStringLiteral("merges.txt"));
    const QString addedPath = dir.filePath(QStringLiteral("added_tokens.json"));
    const QString combinedPath = dir.filePath(QStringLiteral("tokenizer.json"));
    const bool separate = QFileInfo::exists(vocabPath) && QFileInfo::exists(mergesPath);
    const bool combined = QFileInfo::exists(combinedPath);
    if (!separate && !combined) {
        throw ModelError(QStringLiteral("モデルのフォルダー %1 にトークナイザーのファイル(tokenizer.json、または vocab.json と merges.txt)がありません。")
                             .arg(QDir::toNativeSeparators(folder)));
    }

    auto data = std::make_shared<Data>();
    std::optional<QJsonObject> tokenizerJson;
    // The separate files are the smaller read; tokenizer.json alone holds the same.
    if (separate) {
        readVocabulary(*data, readJsonObject(vocabPath), vocabPath);
        readMergesText(*data, mergesPath);
    } else {
        tokenizerJson = readJsonObject(combinedPath);
        const QJsonObject model = tokenizerJson->value(QStringLiteral("model")).toObject();
        if (model.value(QStringLiteral("type")).toString(QStringLiteral("BPE")) != QLatin1String("BPE"))
            damaged(combinedPath, QStringLiteral("バイト単位の BPE ではありません"));
        readVocabulary(*data, model.value(QStringLiteral("vocab")).toObject(), combinedPath);
        readMergesJson(*data, model.value(QStringLiteral("merges")).toArray(), combinedPath);
    }

    // The special tokens and timestamps, which are not in the vocabulary.
    if (QFileInfo::exists(addedPath)) {
        const QJsonObject added = readJsonObject(addedPath);
        for (auto it = added.begin(); it != added.end(); ++it)
            data->setToken(it.key().toStdString(), tokenIdValue(it.value(), addedPath), true);
    } else if (combined) {
        if (!tokenizerJson)
            tokenizerJson = readJsonObject(combinedPath);
        const QJsonValue added = tokenizerJson->value(QStringLiteral("added_tokens"));
        if (!added.isUndefined() && !added.isNull() && !added.isArray())
            damaged(combinedPath, QStringLiteral("追加のトークンの一覧が正しくありません"));
        for (const QJsonValue& value : added.toArray()) {
            const QJsonObject token = value.toObject();
            const QString content = token.value(QStringLiteral("content")).toString();
            if (content.isEmpty())
                damaged(combinedPath, QStringLiteral("追加のトークンに文字列がありません"));
            data->setToken(content.toStdString(), tokenIdValue(token.value(QStringLiteral("id")), combinedPath), true);
        }
    }

    // Every byte needs a token of its own, or some text could not be encoded.
    const ByteMap& map = byteMap();
    const QString vocabFile = separate ? vocabPath : combinedPath;
    for (int b = 0; b < 256; ++b) {
        std::string token;
        appendUtf8(token, map.toChar[b]);
        const auto it = data->ids.find(token);
        if (it == data->ids.end() || data->special[it->second])
            damaged(vocabFile, QStringLiteral("語彙にないバイトがあります"));
        data->byteToken[b] = it->second;
    }

    Tokenizer tokenizer;
    tokenizer.data_ = std::move(data);
    return tokenizer;
}

std::optional<int> Tokenizer::tokenId(std::string_view token) const {
    const auto it = data_->ids.find(std::string(token));
    if (it == data_->ids.end())
        return std::nullopt;
    return it->second;
}

bool Tokenizer::isSpecial(int id) const {
    return id >= 0 && static_cast<std::size_t>(id) < data_->special.size() && data_->special[id];
}

int Tokenizer::size() const { return static_cast<int>(data_->bytes.size()); }

QByteArray Tokenizer::bytes(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= data_->bytes.size())
        return {};
    return data_->bytes[id];
}

std::vector<int> BpeVocabulary::bpe(const std::string& piece) const {
    std::vector<int> symbols;
    symbols.reserve(piece.size());
    for (char c : piece)
        symbols.push_back(byteToken[static_cast<std::uint8_t>(c)]);
    // The pair of lowest rank merges first, every occurrence from the left, until none merges.
    std::vector<int> next;
    while (symbols.size() > 1) {
        int bestRank = std::numeric_limits<int>::max();
        std::uint64_t bestKey = 0;
        int bestMerged = -1;
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            const std::uint64_t key = pairKey(symbols[i], symbols[i + 1]);
            if (auto it = merges.find(key); it != merges.end() && it->second.rank < bestRank) {
                bestRank = it->second.rank;
                bestKey = key;
                bestMerged = it->second.merged;
            }
        }
        if (bestMerged < 0)
            break;
        next.clear();
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            if (i + 1 < symbols.size() && pairKey(symbols[i], symbols[i + 1]) == bestKey) {
                next.push_back(bestMerged);
                ++i;
            } else {
                next.push_back(symbols[i]);
            }
        }
        symbols.swap(next);
    }
    return symbols;
}

std::vector<int> Tokenizer::encode(const QString& text) const {
    const std::u32string codePoints = [&] {
        const QList<uint> ucs4 = text.toUcs4();
        return std::u32string(ucs4.begin(), ucs4.end());
    }();
    std::vector<int> ids;
    std::string piece;
    for (std::size_t i = 0; i < codePoints.size();) {
        const std::size_t length = preTokenLength(codePoints, i);
        piece.clear();
        for (std::size_t k = i; k < i + length; ++k)
            appendUtf8(piece, codePoints[k]);
        const std::vector<int> tokens = data_->bpe(piece);
        ids.insert(ids.end(), tokens.begin(), tokens.end());
        i += length;
    }
    return ids;
}

QString Tokenizer::decode(std::span<const int> ids) const {
    QByteArray bytes;
    for (int id : ids) {
        if (!isSpecial(id))
            bytes += this->bytes(id);
    }
    // Invalid sequences become U+FFFD as in the reference; the end of a character still to
    // come in a later token is left out.
    QByteArray valid;
    valid.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = utf8Sequence(bytes, i);
        if (length == 0)
            break;
        if (length > 0) {
            valid.append(bytes.constData() + i, length);
            i += length;
        } else {
            valid.append("\xEF\xBF\xBD");
            i += -length;
        }
    }
    return QString::fromUtf8(valid);
}

}  // namespace sorane::whisper
