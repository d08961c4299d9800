/*
 * Turns text into token ids and ids back into text with GPT-2's byte-level BPE, using tables read
 * from a model folder. Loading goes in a fixed order: vocabulary, merges, added tokens, then a
 * check that each of the 256 bytes has a token. Merges are stored as ids, which is why the
 * vocabulary has to come first. Encoding cuts the text into pieces and merges the byte tokens
 * within each piece; decoding joins the bytes of the tokens before it looks for characters. After
 * loading, the tables are only read.
 */
#include "audio/whisper/tokenizer.h"

#include "audio/whisper/model_error.h"

#include <QChar>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

namespace sorane::whisper {

namespace {

// More ids than any vocabulary has: a larger one is a damaged file, not a model.
constexpr int maxTokenId = 1 << 22;

// GPT-2's map of the 256 bytes to printable characters: the printable Latin-1 bytes stand for
// themselves, the others for the characters from U+0100 on, in byte order.
struct ByteMap {
    static constexpr char32_t charCount = 256 + 68;  // the 68 unprintable bytes follow U+00FF
    std::array<char32_t, 256> toChar{};
    // The inverse of toChar, used to turn vocabulary strings back into raw bytes.
    std::array<int, charCount> toByte{};  // -1: not a byte's character
    ByteMap() {
        toByte.fill(-1);
        char32_t next = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            // The bytes 0 to 32 are all unprintable and come first, so the space, byte 32, becomes
            // U+0120. That is the character in front of vocabulary entries that begin with a
            // space.
            toChar[b] = printable ? static_cast<char32_t>(b) : next++;
            toByte[toChar[b]] = b;
        }
    }
};

const ByteMap& byteMap() {
    static const ByteMap map;
    return map;
}

// Writes one code point as UTF-8. U+0120 takes the two-byte branch and gives C4 A0.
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

// The bytes a token string (UTF-8) stands for; a character outside the byte map stands for
// itself.
void appendTokenBytes(std::string& out, std::string_view token) {
    const ByteMap& map = byteMap();
    for (std::size_t i = 0; i < token.size();) {
        const auto b0 = static_cast<std::uint8_t>(token[i]);
        // The strings come from simdjson, which accepts only valid UTF-8, so the first byte alone
        // tells the length.
        const std::size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (std::size_t k = 1; k < length && i + k < token.size(); ++k)
            c = (c << 6) | (static_cast<std::uint8_t>(token[i + k]) & 0x3F);
        // U+0120 followed by "a" turns into a space and "a". A character above the table, or one
        // inside it that stands for no byte, such as a plain space, keeps its own UTF-8 bytes.
        if (c < ByteMap::charCount && map.toByte[c] >= 0)
            out += static_cast<char>(map.toByte[c]);
        else
            out.append(token.substr(i, length));
        i += length;
    }
}

// Packs two ids into one key with the first in the upper half, so (1, 2) and (2, 1) differ. The
// casts to 32 unsigned bits keep a negative id from spreading its sign over the other half.
std::uint64_t pairKey(int first, int second) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32) | static_cast<std::uint32_t>(second);
}

// The length test asks for at least one character between the marks, so "<||>" is not special.
bool isWhisperSpecial(std::string_view token) {
    return token.size() > 4 && token.starts_with("<|") && token.ends_with("|>");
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
    // C0 and C1 could only begin overlong forms and bytes from F5 on lie beyond Unicode, so they
    // fall to the last branch as single invalid bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // The second byte has a narrower range after some first bytes: E0 and F0 would allow
        // overlong forms, ED would allow surrogates, and F4 would go past U+10FFFF.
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
        // The k bytes before the bad one form the invalid part, and the bad byte is looked at
        // again as a new start. E3 81 41 gives -2, and the 41 is then read as "A".
        if (b < low || b > high)
            return -k;
        // The narrow range applies to the second byte alone; later bytes may be anything from 80
        // to BF.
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
    // Punctuation, symbols, control characters and combining marks all end up here, matching the
    // class in the expression that excludes spaces, letters and numbers.
    return CharClass::Other;
}

// GPT-2's pre-tokenizer, by hand:
//   's|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+
// Answers the length of the piece at text[i].
std::size_t preTokenLength(const std::u32string& text, std::size_t i) {
    const std::size_t n = text.size();
    // Looking past the end gives U+0000, which matches none of the letters tested below.
    auto at = [&](std::size_t k) { return k < n ? text[k] : U'\0'; };
    // Contractions come before the general rules, as the first alternatives of the expression.
    // "don't" gives "don" and then "'t". Just the lowercase forms count; in "'S" the apostrophe is
    // a piece of its own.
    if (text[i] == U'\'') {
        const char32_t a = at(i + 1), b = at(i + 2);
        if (a == U's' || a == U't' || a == U'm' || a == U'd')
            return 2;
        if ((a == U'r' && b == U'e') || (a == U'v' && b == U'e') || (a == U'l' && b == U'l'))
            return 3;
    }
    std::size_t start = i;
    // One plain space joins the piece after it, so " cat" is a single piece of length 4. Other
    // whitespace, such as a tab, does not join.
    if (text[i] == U' ' && i + 1 < n && classify(text[i + 1]) != CharClass::Space)
        ++start;
    const CharClass kind = classify(text[start]);
    if (kind != CharClass::Space) {
        std::size_t end = start + 1;
        while (end < n && classify(text[end]) == kind)
            ++end;
        // Counted from i, so a leading space is included.
        return end - i;
    }
    // A run of whitespace. For "  cat" the run is 2 long and gives up its last space, so the
    // pieces are " " and " cat". At the end of the text the whole run is one piece.
    std::size_t end = i + 1;
    while (end < n && classify(text[end]) == CharClass::Space)
        ++end;
    // Whitespace before a word leaves its last character to the word (or to a piece of its own).
    if (end < n && end - i >= 2)
        --end;
    return end - i;
}

}  // namespace

// Token strings to ids, in one block of memory: a vocabulary loads with a few allocations
// rather than one per token.
class TokenIds {
public:
    // The capacity is a power of two, because position() wraps with a mask, and at least twice the
    // count. 1000 tokens get 2048 slots. A smaller request than the present size changes nothing.
    void reserve(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        if (capacity > slots_.size())
            rehash(capacity);
    }

    void insert(std::string_view token, int id) {
        // Keeps the table at most half full, so a search meets an empty slot and ends. With 16
        // slots the ninth insert grows the table to 32 first. An insert into an empty table
        // allocates here too.
        if ((count_ + 1) * 2 > slots_.size())
            rehash(std::max<std::size_t>(16, slots_.size() * 2));
        const std::size_t hash = std::hash<std::string_view>{}(token);
        Slot& slot = slots_[position(token, hash)];
        // A token already present keeps its stored text and just takes the new id, so the last
        // insert wins.
        if (slot.id < 0) {
            slot.hash = hash;
            slot.offset = static_cast<std::uint32_t>(keys_.size());
            slot.length = static_cast<std::uint32_t>(token.size());
            keys_.append(token);
            ++count_;
        }
        slot.id = id;
    }

    int find(std::string_view token) const {
        // An empty slot holds id -1, so a token that is not there needs no separate test.
        return slots_.empty() ? -1 : slots_[position(token, std::hash<std::string_view>{}(token))].id;
    }

private:
    // A negative id marks an empty slot, so stored ids must not be negative; tokenIdValue() sees
    // to that.
    struct Slot {
        std::size_t hash = 0;
        // The text is kept as an offset into keys_, not as a pointer, because keys_ may move when
        // it grows.
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        int id = -1;
    };

    std::string_view key(const Slot& slot) const { return std::string_view(keys_).substr(slot.offset, slot.length); }

    // The slot of token, or the empty one where it would go.
    std::size_t position(std::string_view token, std::size_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        // Linear probing. The stored hash is compared first, so the text is compared just for
        // likely matches. Tokens are not removed, which means an empty slot proves that the token
        // is absent.
        while (slots_[i].id >= 0 && (slots_[i].hash != hash || key(slots_[i]) != token))
            i = (i + 1) & mask;
        return i;
    }

    // Moves the used slots into a larger table. The saved hash spares hashing the text again, and
    // keys_ does not change.
    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.id >= 0)
                slots_[position(key(slot), slot.hash)] = slot;
        }
    }

    std::string keys_;
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// Pairs of adjacent tokens to the rank of their merge and the token it makes.
class MergeTable {
public:
    // A negative rank means no rule, both for an empty slot and as the answer of find().
    struct Merge {
        int rank = -1;
        int merged = -1;
    };

    // Replaces the slots with empty ones, so rules already held are lost unless the caller kept
    // them. The readers call it before their first rule, and insert() sets the old slots aside
    // first.
    void reserve(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        slots_.assign(capacity, Slot{});
    }

    // The first rule for a pair stands, as in the reference.
    void insert(std::uint64_t pair, Merge merge) {
        if ((count_ + 1) * 2 > slots_.size()) {
            std::vector<Slot> old;
            old.swap(slots_);
            // reserve() doubles what it is given, so 16 old slots become 32. The same rules go
            // back in, and count_ therefore stays as it is.
            reserve(std::max<std::size_t>(16, old.size()));
            for (const Slot& slot : old) {
                if (slot.merge.rank >= 0)
                    slots_[position(slot.pair)] = slot;
            }
        }
        Slot& slot = slots_[position(pair)];
        if (slot.merge.rank < 0) {
            slot = Slot{pair, merge};
            ++count_;
        }
    }

    Merge find(std::uint64_t pair) const { return slots_.empty() ? Merge{} : slots_[position(pair)].merge; }

private:
    struct Slot {
        std::uint64_t pair = 0;
        Merge merge;
    };

    std::size_t position(std::uint64_t pair) const {
        const std::size_t mask = slots_.size() - 1;
        // The low 32 bits of the product depend on the second token alone. The shift brings higher
        // bits under the mask, where more of the pair has been mixed in.
        std::size_t i = static_cast<std::size_t>((pair * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (slots_[i].merge.rank >= 0 && slots_[i].pair != pair)
            i = (i + 1) & mask;
        return i;
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// The tables behind a Tokenizer.
struct BpeVocabulary {
    struct Token {
        std::uint32_t offset = 0;  // into bytes
        std::uint32_t length = 0;
        bool special = false;
    };
    // An id that no file names keeps a default entry, so it decodes to nothing and does not count
    // as special.
    std::vector<Token> tokens;  // by id; no bytes for special tokens and gaps
    // The raw bytes of the ordinary tokens one after another, not the printable spelling kept in
    // ids.
    std::string bytes;
    TokenIds ids;
    // The starting token for each raw byte, filled at the end of load().
    std::array<int, 256> byteToken{};
    MergeTable merges;

    // Records a token under both its string and its id. A second call for the same id replaces the
    // entry, which lets an added token turn a vocabulary entry special; the bytes written before
    // stay in the buffer unused. The id must already be checked, as the table grows to fit it.
    void setToken(std::string_view token, int id, bool isSpecial) {
        if (static_cast<std::size_t>(id) >= tokens.size())
            tokens.resize(static_cast<std::size_t>(id) + 1);
        ids.insert(token, id);
        Token& entry = tokens[static_cast<std::size_t>(id)];
        entry.special = isSpecial;
        entry.offset = static_cast<std::uint32_t>(bytes.size());
        if (!isSpecial)
            appendTokenBytes(bytes, token);
        entry.length = static_cast<std::uint32_t>(bytes.size() - entry.offset);
    }

    // Empty for an unknown id, a gap or a special token. The view points into bytes and holds
    // until the next setToken().
    std::string_view tokenBytes(int id) const {
        if (id < 0 || static_cast<std::size_t>(id) >= tokens.size())
            return {};
        const Token& token = tokens[static_cast<std::size_t>(id)];
        return std::string_view(bytes).substr(token.offset, token.length);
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

// The document stays valid until parser parses the next one.
simdjson::dom::object readJsonObject(simdjson::dom::parser& parser, const QString& path) {
    const QByteArray text = readFile(path);
    simdjson::dom::element document;
    // get() returns an error code, where zero means success. The parser keeps the strings in its
    // own buffers, so text can be freed when this function returns.
    if (parser.parse(text.constData(), static_cast<std::size_t>(text.size())).get(document))
        damaged(path, QStringLiteral("JSON として読めません"));
    simdjson::dom::object object;
    if (document.get_object().get(object))
        damaged(path, QStringLiteral("JSON のオブジェクトではありません"));
    return object;
}

int tokenIdValue(simdjson::dom::element value, const QString& path) {
    std::int64_t id = -1;
    // Besides setting the range for ids, the upper bound limits how far a single id in a damaged
    // file can make setToken() grow the table.
    if (value.get_int64().get(id) || id < 0 || id >= maxTokenId)
        damaged(path, QStringLiteral("トークンの番号が正しくありません"));
    return static_cast<int>(id);
}

void readVocabulary(BpeVocabulary& data, simdjson::dom::object vocabulary, const QString& path) {
    const std::size_t size = vocabulary.size();
    if (size == 0)
        damaged(path, QStringLiteral("語彙がありません"));
    // The extra 2000 leaves room for added tokens that follow the vocabulary. These are
    // reservations, not limits.
    data.ids.reserve(size + 2000);
    data.tokens.reserve(size + 2000);
    data.bytes.reserve(size * 8);
    // Tokens written as "<|...|>" inside the vocabulary are marked special even when no list of
    // added tokens names them.
    for (const auto [token, id] : vocabulary)
        data.setToken(token, tokenIdValue(id, path), isWhisperSpecial(token));
}

// Needs the complete vocabulary, since both pieces and the result are looked up by their strings.
// scratch is passed in so that its memory is reused from one rule to the next.
void addMerge(BpeVocabulary& data, std::string_view first, std::string_view second, int rank, std::string& scratch) {
    scratch.assign(first);
    scratch.append(second);
    const int a = data.ids.find(first), b = data.ids.find(second), merged = data.ids.find(scratch);
    // A merge whose pieces or result the vocabulary lacks can never produce a token: leave it out.
    if (a < 0 || b < 0 || merged < 0)
        return;
    data.merges.insert(pairKey(a, b), MergeTable::Merge{rank, merged});
}

// "a b": the two pieces; none when the line is no merge.
std::optional<std::pair<std::string_view, std::string_view>> splitMerge(std::string_view merge) {
    // The first space divides the rule. A space that belongs to a token is spelled U+0120 in these
    // files and does not interfere.
    const auto space = merge.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 == merge.size())
        return std::nullopt;
    return std::pair(merge.substr(0, space), merge.substr(space + 1));
}

void readMergesText(BpeVocabulary& data, const QString& path) {
    const QByteArray text = readFile(path);
    // Counts lines rather than rules, so the table is large enough and does not grow while
    // reading.
    data.merges.reserve(static_cast<std::size_t>(text.count('\n')) + 1);
    std::string scratch;
    int rank = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        // The last line may lack its newline.
        if (end < 0)
            end = text.size();
        std::string_view line(text.constData() + start, static_cast<std::size_t>(end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Blank lines and the version header take no rank, so the number in the error message
        // below counts rules, not lines.
        if (line.empty() || line.starts_with("#version"))
            continue;
        const auto merge = splitMerge(line);
        if (!merge)
            damaged(path, QStringLiteral("%1 番目の結合の規則が正しくありません").arg(rank + 1));
        // The rank goes up even when addMerge() leaves the rule out. Just the order of the ranks
        // matters, so the gap does no harm.
        addMerge(data, merge->first, merge->second, rank++, scratch);
    }
}

void readMergesJson(BpeVocabulary& data, simdjson::dom::array merges, const QString& path) {
    data.merges.reserve(merges.size());
    std::string scratch;
    int rank = 0;
    for (simdjson::dom::element value : merges) {
        // Older files write a merge as "a b", newer ones as ["a", "b"].
        std::string_view line, first, second;
        simdjson::dom::array pair;
        // No error means the value is a string, the older form; otherwise the next branch tries it
        // as an array of two strings.
        if (!value.get_string().get(line)) {
            const auto merge = splitMerge(line);
            if (!merge)
                damaged(path, QStringLiteral("%1 番目の結合の規則が正しくありません").arg(rank + 1));
            std::tie(first, second) = *merge;
        } else if (value.get_array().get(pair) || pair.size() != 2 || pair.at(0).get_string().get(first) ||
                   pair.at(1).get_string().get(second)) {
            damaged(path, QStringLiteral("%1 番目の結合の規則が正しくありません").arg(rank + 1));
        }
        addMerge(data, first, second, rank++, scratch);
    }
}

void readTokenizerModel(BpeVocabulary& data, simdjson::dom::object tokenizer, const QString& path) {
    simdjson::dom::object model;
    if (tokenizer["model"].get_object().get(model))
        damaged(path, QStringLiteral("語彙がありません"));
    std::string_view type = "BPE";
    // A missing type counts as BPE, because type then keeps its starting value. A type that is
    // present but not a string is an error.
    if (const auto error = model["type"].get_string().get(type); error && error != simdjson::NO_SUCH_FIELD)
        damaged(path, QStringLiteral("モデルの種類が正しくありません"));
    if (type != "BPE")
        damaged(path, QStringLiteral("バイト単位の BPE ではありません"));
    simdjson::dom::object vocabulary;
    simdjson::dom::array merges;
    if (model["vocab"].get_object().get(vocabulary))
        damaged(path, QStringLiteral("語彙がありません"));
    if (model["merges"].get_array().get(merges))
        damaged(path, QStringLiteral("結合の規則がありません"));
    readVocabulary(data, vocabulary, path);
    readMergesJson(data, merges, path);
}

void readAddedTokens(BpeVocabulary& data, simdjson::dom::object tokenizer, const QString& path) {
    simdjson::dom::element added;
    // A missing or null list is accepted as no added tokens; any other value that is not an array
    // is refused below.
    if (tokenizer["added_tokens"].get(added) || added.is_null())
        return;
    simdjson::dom::array tokens;
    if (added.get_array().get(tokens))
        damaged(path, QStringLiteral("追加のトークンの一覧が正しくありません"));
    for (simdjson::dom::element value : tokens) {
        std::string_view content;
        simdjson::dom::element id;
        if (value["content"].get_string().get(content) || content.empty() || value["id"].get(id))
            damaged(path, QStringLiteral("追加のトークンが正しくありません"));
        // Each entry here counts as special, whatever other fields it has, so decode() leaves its
        // text out.
        data.setToken(content, tokenIdValue(id, path), true);
    }
}

}  // namespace

Tokenizer Tokenizer::load(const QString& folder) {
    const QDir dir(folder);
    const QString vocabPath = dir.filePath(QStringLiteral("vocab.json"));
    const QString mergesPath = dir.filePath(QStringLiteral("merges.txt"));
    const QString addedPath = dir.filePath(QStringLiteral("added_tokens.json"));
    const QString combinedPath = dir.filePath(QStringLiteral("tokenizer.json"));
    // Both files are needed. With just one of them the folder counts as having neither, and
    // tokenizer.json has to serve.
    const bool separate = QFileInfo::exists(vocabPath) && QFileInfo::exists(mergesPath);
    const bool combined = QFileInfo::exists(combinedPath);
    if (!separate && !combined) {
        throw ModelError(QStringLiteral("モデルのフォルダー %1 にトークナイザーのファイル(tokenizer.json、または vocab.json と merges.txt)がありません。")
                             .arg(QDir::toNativeSeparators(folder)));
    }

    auto data = std::make_shared<Data>();
    simdjson::dom::parser parser;
    // The separate files are the smaller read; tokenizer.json alone holds the same.
    // The special tokens and timestamps come from added_tokens.json when it is there.
    const bool addedFile = QFileInfo::exists(addedPath);
    if (separate) {
        // The vocabulary is used up within this call, before the shared parser reads another file
        // and makes its strings invalid.
        readVocabulary(*data, readJsonObject(parser, vocabPath), vocabPath);
        readMergesText(*data, mergesPath);
        if (!addedFile && combined)
            readAddedTokens(*data, readJsonObject(parser, combinedPath), combinedPath);
    } else {
        // This object is used twice, which works because the parser is not used again until both
        // readers are done.
        const simdjson::dom::object tokenizer = readJsonObject(parser, combinedPath);
        readTokenizerModel(*data, tokenizer, combinedPath);
        if (!addedFile)
            readAddedTokens(*data, tokenizer, combinedPath);
    }
    // Comes last, so these entries replace earlier ones with the same string or id.
    if (addedFile) {
        for (const auto [token, id] : readJsonObject(parser, addedPath))
            data->setToken(token, tokenIdValue(id, addedPath), true);
    }

    // Every byte needs a token of its own, or some text could not be encoded.
    const ByteMap& map = byteMap();
    const QString vocabFile = separate ? vocabPath : combinedPath;
    for (int b = 0; b < 256; ++b) {
        std::string token;
        appendUtf8(token, map.toChar[b]);
        // The lookup uses the printable spelling, so the space is searched for as U+0120.
        const int id = data->ids.find(token);
        // A special token has no bytes and would vanish in decode(). Testing after the added
        // tokens are in also catches one that took over the id of a byte.
        if (id < 0 || data->tokens[static_cast<std::size_t>(id)].special)
            damaged(vocabFile, QStringLiteral("語彙にないバイトがあります"));
        data->byteToken[b] = id;
    }

    Tokenizer tokenizer;
    tokenizer.data_ = std::move(data);
    return tokenizer;
}

// Searches for the spelling used in the files, not for raw bytes: a token for " a" is found with
// U+0120 in place of the space.
std::optional<int> Tokenizer::tokenId(std::string_view token) const {
    const int id = data_->ids.find(token);
    if (id < 0)
        return std::nullopt;
    return id;
}

bool Tokenizer::isSpecial(int id) const {
    return id >= 0 && static_cast<std::size_t>(id) < data_->tokens.size() && data_->tokens[static_cast<std::size_t>(id)].special;
}

// The highest id plus one, gaps included, so it serves as an upper bound for ids and not as a
// count of tokens.
int Tokenizer::size() const { return static_cast<int>(data_->tokens.size()); }

// The result may be just part of a character, since a token can end in the middle of a UTF-8
// sequence.
QByteArray Tokenizer::bytes(int id) const {
    const std::string_view bytes = data_->tokenBytes(id);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Starts from one token per byte and merges neighbours in rounds. With rules for (a, b) at rank 0
// and (ab, c) at rank 1, "abc" goes from a, b, c to ab, c and then to abc. Each round shortens the
// list by at least one, so the loop ends.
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
            // Ranks are given out one per rule, so an equal rank can only be the same pair again,
            // and the strict comparison loses nothing.
            if (const MergeTable::Merge merge = merges.find(key); merge.rank >= 0 && merge.rank < bestRank) {
                bestRank = merge.rank;
                bestKey = key;
                bestMerged = merge.merged;
            }
        }
        // No neighbouring pair has a rule, so the piece is finished.
        if (bestMerged < 0)
            break;
        next.clear();
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            if (i + 1 < symbols.size() && pairKey(symbols[i], symbols[i + 1]) == bestKey) {
                next.push_back(bestMerged);
                // Skips the second half of the merged pair. With a rule for (a, a), "aaa" becomes
                // aa, a, because the middle one is already used.
                ++i;
            } else {
                next.push_back(symbols[i]);
            }
        }
        // Swapping keeps both buffers, so later rounds need no new memory.
        symbols.swap(next);
    }
    return symbols;
}

// Special tokens are not recognised in the text: "<|ja|>" is cut into "<|", "ja" and "|>" like any
// other input. Their ids come from tokenId().
std::vector<int> Tokenizer::encode(const QString& text) const {
    const std::u32string codePoints = [&] {
        // Works on whole code points, so a character stored as two UTF-16 units is classified once
        // and not split.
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
        // Merging stays within a piece, so no token reaches across a boundary set by
        // preTokenLength().
        const std::vector<int> tokens = data_->bpe(piece);
        ids.insert(ids.end(), tokens.begin(), tokens.end());
        // The length is at least 1, so the loop moves on.
        i += length;
    }
    return ids;
}

QString Tokenizer::decode(std::span<const int> ids) const {
    // All bytes are gathered first, because one character may be spread over several tokens and
    // would look invalid in each of them alone.
    QByteArray bytes;
    for (int id : ids) {
        const std::string_view token = data_->tokenBytes(id);  // empty for a special token
        bytes.append(token.data(), static_cast<qsizetype>(token.size()));
    }
    // Invalid sequences become U+FFFD as in the reference; the end of a character still to
    // come in a later token is left out.
    QByteArray valid;
    valid.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = utf8Sequence(bytes, i);
        // This can happen only at the very end of the bytes, so stopping here drops nothing but
        // the unfinished character.
        if (length == 0)
            break;
        if (length > 0) {
            valid.append(bytes.constData() + i, length);
            i += length;
        } else {
            // The UTF-8 form of U+FFFD, written once for the whole invalid part. E3 81 41 gives
            // one such mark followed by "A".
            valid.append("\xEF\xBF\xBD");
            i += -length;
        }
    }
    return QString::fromUtf8(valid);
}

}  // namespace sorane::whisper
