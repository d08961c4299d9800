/*
 * Converts between the bytes of a preferences file and a document that keeps each member's text,
 * even where the value has no meaning here. decodePreferences scans the whole object once, then
 * walks it again to cut out names and values; decodeString, readValue and decodeData rely on that
 * first scan and index without bounds checks. Booleans, strings and objects with base64 under
 * "data" become values, while other members stay as text only. encodePreferences joins the kept
 * texts, so a change must update both maps, as set and remove do.
 */
#include "platform/linux/preferences_json.h"

#include <QStringDecoder>

#include <cctype>
#include <vector>

namespace sorane {

namespace {

// PreferencesDocument::set spells this name out in its own literal; the two must agree for bytes
// to be read back.
const QString dataKey = QStringLiteral("data");

// Reads the grammar of JSON over the file's bytes without converting anything, so every member's
// text can be kept as it is. Every scan answers the end of what it read, or -1.
class Scanner {
public:
    // Only a pointer and a length are held, so the byte array must outlive the scanner and stay
    // unchanged.
    explicit Scanner(const QByteArray& bytes) : s_(bytes.constData()), n_(bytes.size()) {}

    qsizetype skipSpace(qsizetype i) const {
        while (i < n_ && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\n' || s_[i] == '\r')) ++i;
        return i;
    }

    // Expects the opening quote at i and answers the position after the closing one: 4 for "ab"
    // starting at 0. Bytes outside ASCII pass here; whether they are valid UTF-8 is decided in
    // decodeString.
    qsizetype string(qsizetype i) const {
        if (i >= n_ || s_[i] != '"') return -1;
        for (++i; i < n_; ++i) {
            // Where char is signed, a byte from 0x80 up would be negative and fail the control
            // character test below without this cast.
            const auto c = static_cast<unsigned char>(s_[i]);
            if (c == '"') return i + 1;
            if (c < 0x20) return -1;
            if (c != '\\') continue;
            if (++i >= n_) return -1;
            if (s_[i] == 'u') {
                // i is on the u and the digits are at i + 1 to i + 4, so the last of them must
                // still lie inside the text.
                if (i + 4 >= n_) return -1;
                for (int k = 1; k <= 4; ++k)
                    if (!std::isxdigit(static_cast<unsigned char>(s_[i + k]))) return -1;
                i += 4;
            } else if (!QByteArrayView("\"\\/bfnrt").contains(s_[i])) {
                return -1;
            }
        }
        return -1;
    }

    // Any value, nested as deep as it goes: the open brackets are counted in a list, not on the stack.
    qsizetype value(qsizetype i) const {
        // Each outer round reads one scalar or opens one bracket; the inner loop then closes what
        // ends there. In [1,{"a":2}] the 1 is followed by a comma, the brace is pushed and its
        // name read, and after the 2 both brackets close in the inner loop, which answers 11.
        std::vector<char> open;  // '{' or '['
        for (;;) {
            i = skipSpace(i);
            if (i >= n_) return -1;
            const char c = s_[i];
            if (c == '{' || c == '[') {
                open.push_back(c);
                i = skipSpace(i + 1);
                // An empty container is a finished value and goes on to the closing loop. Any
                // other one goes back for its first element. After a comma this check is not made,
                // so [1,] fails.
                if (i < n_ && s_[i] == (c == '{' ? '}' : ']')) {
                    open.pop_back();
                    ++i;
                } else {
                    if (c == '{' && (i = memberName(i)) < 0) return -1;
                    continue;
                }
            } else if ((i = scalar(i)) < 0) {
                return -1;
            }
            // After a value: close what ends here, or go on to the next element.
            for (;;) {
                // Whatever follows the outermost value is left to the caller to judge.
                if (open.empty()) return i;
                i = skipSpace(i);
                if (i >= n_) return -1;
                const char close = open.back() == '{' ? '}' : ']';
                if (s_[i] == close) {
                    open.pop_back();
                    ++i;
                    continue;
                }
                if (s_[i] != ',') return -1;
                ++i;
                // Inside an object a name and colon must follow the comma; inside an array the
                // next round reads the value directly.
                if (open.back() == '{' && (i = memberName(skipSpace(i))) < 0) return -1;
                break;
            }
        }
    }

    // `"name" :` up to the value.
    qsizetype memberName(qsizetype i) const {
        // The answer is the position just after the colon, so callers skip the space before the
        // value themselves.
        if ((i = string(i)) < 0) return -1;
        i = skipSpace(i);
        if (i >= n_ || s_[i] != ':') return -1;
        return i + 1;
    }

private:
    // The caller must have checked that i is inside the text. Only the start of a word is
    // compared: for truex the answer is the position of the x, which value then rejects because
    // neither a comma nor a bracket stands there.
    qsizetype scalar(qsizetype i) const {
        if (s_[i] == '"') return string(i);
        for (const QByteArrayView word : {QByteArrayView("true"), QByteArrayView("false"), QByteArrayView("null")})
            if (QByteArrayView(s_ + i, n_ - i).startsWith(word)) return i + word.size();
        return number(i);
    }

    qsizetype number(qsizetype i) const {
        auto digits = [&](qsizetype at) {
            qsizetype end = at;
            while (end < n_ && s_[end] >= '0' && s_[end] <= '9') ++end;
            return end;
        };
        if (i < n_ && s_[i] == '-') ++i;
        // A leading zero ends the whole part. 012 therefore stops after the 0, and the caller
        // fails on the 1.
        if (i < n_ && s_[i] == '0') ++i;
        else if (const qsizetype end = digits(i); end > i) i = end;
        else return -1;
        if (i < n_ && s_[i] == '.') {
            const qsizetype end = digits(i + 1);
            // A point needs a digit after it, as an exponent does below, so 1. and 1e are both
            // refused.
            if (end == i + 1) return -1;
            i = end;
        }
        if (i < n_ && (s_[i] == 'e' || s_[i] == 'E')) {
            ++i;
            if (i < n_ && (s_[i] == '+' || s_[i] == '-')) ++i;
            const qsizetype end = digits(i);
            if (end == i) return -1;
            i = end;
        }
        return i;
    }

    const char* s_;
    qsizetype n_;
};

// The text of a scanned string (quotes included); nullopt when its bytes are not UTF-8. Escaped
// UTF-16 units go in as they are, lone surrogates too.
std::optional<QString> decodeString(QByteArrayView quoted) {
    // The text must already have passed Scanner::string: both quotes are cut off and each escape
    // is taken to be complete.
    const QByteArrayView body = quoted.sliced(1, quoted.size() - 2);
    QString out;
    QByteArrayView run;
    // Decodes the plain bytes between two escapes. Cutting at a backslash cannot split a
    // character, since no byte of a longer UTF-8 sequence is ASCII. Stateless makes a sequence cut
    // short at the end an error, and ConvertInitialBom keeps a leading U+FEFF as part of the text.
    auto flush = [&] {
        if (run.isEmpty()) return true;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        out += utf8.decode(run);
        return !utf8.hasError();
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') continue;
        run = body.sliced(start, i - start);
        if (!flush()) return std::nullopt;
        const char e = body[++i];
        switch (e) {
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u':
            out += QChar(static_cast<char16_t>(body.sliced(i + 1, 4).toUShort(nullptr, 16)));
            i += 4;
            break;
        // The quote, backslash and slash stand for themselves.
        default: out += QLatin1Char(e); break;
        }
        // The next plain run begins after the escape. For a\nb the run a is flushed at 1, the
        // newline added and start set to 3, which leaves b for the last flush.
        start = i + 1;
    }
    run = body.sliced(start);
    if (!flush()) return std::nullopt;
    return out;
}

// A data object's bytes: its (last) "data" member, a string of strict base64. Other members of
// its own do not matter for reading.
std::optional<QByteArray> decodeData(const Scanner& scan, const QByteArray& bytes, qsizetype begin) {
    // begin is the position of the opening brace. {"data":"QUI="} gives the two bytes AB.
    std::optional<QByteArray> data;
    qsizetype i = scan.skipSpace(begin + 1);
    if (bytes[i] == '}') return std::nullopt;
    for (;;) {
        const qsizetype nameEnd = scan.string(i);
        const std::optional<QString> name = decodeString(QByteArrayView(bytes).sliced(i, nameEnd - i));
        const qsizetype valueBegin = scan.skipSpace(scan.memberName(i));
        const qsizetype valueEnd = scan.value(valueBegin);
        if (name == dataKey) {
            // Forgets an earlier "data" first, so that a later one that is no valid base64 string
            // leaves nothing rather than the old bytes.
            data.reset();
            if (bytes[valueBegin] == '"') {
                const std::optional<QString> text =
                    decodeString(QByteArrayView(bytes).sliced(valueBegin, valueEnd - valueBegin));
                if (text) {
                    QByteArray::FromBase64Result decoded =
                        QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                    // toLatin1 would turn what is not Latin-1 into '?', which is no base64 either.
                    if (decoded && QString::fromLatin1(text->toLatin1()) == *text) data = std::move(*decoded);
                }
            }
        }
        // The first scan guarantees a comma or the closing brace here.
        i = scan.skipSpace(valueEnd);
        if (bytes[i] == '}') return data;
        i = scan.skipSpace(i + 1);
    }
}

// Numbers, null, arrays and objects without usable data answer nullopt; the caller still keeps
// their text.
std::optional<PreferenceValue> readValue(const Scanner& scan, const QByteArray& bytes, qsizetype begin,
                                         qsizetype end) {
    const QByteArrayView text = QByteArrayView(bytes).sliced(begin, end - begin);
    if (text == "true") return PreferenceValue{true};
    if (text == "false") return PreferenceValue{false};
    if (text.front() == '"') {
        if (std::optional<QString> s = decodeString(text)) return PreferenceValue{std::move(*s)};
        return std::nullopt;
    }
    if (text.front() == '{') {
        if (std::optional<QByteArray> data = decodeData(scan, bytes, begin)) return PreferenceValue{std::move(*data)};
    }
    return std::nullopt;
}

// The reverse of decodeString: what is written here reads back as the same UTF-16 units, lone
// surrogates included.
void appendString(QByteArray& out, const QString& s) {
    out += '"';
    auto escapeUnit = [&](char16_t unit) {
        out += "\\u" + QByteArray::number(unit, 16).rightJustified(4, '0');
    };
    qsizetype runStart = 0;
    // Writes the units since the last escape in one piece, up to but not including upTo.
    auto flush = [&](qsizetype upTo) {
        out += QStringView(s).sliced(runStart, upTo - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        const char* named = nullptr;
        switch (c) {
        case u'"': named = "\\\""; break;
        case u'\\': named = "\\\\"; break;
        case u'\b': named = "\\b"; break;
        case u'\f': named = "\\f"; break;
        case u'\n': named = "\\n"; break;
        case u'\r': named = "\\r"; break;
        case u'\t': named = "\\t"; break;
        default: break;
        }
        // Both halves of a pair stay in the run and are converted together; toUtf8 could not
        // encode either half alone.
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode());
        if (pair) {
            ++i;
            continue;
        }
        if (!named && c >= 0x20 && !QChar::isSurrogate(c)) continue;
        // The pending run has to go out before the escape, or the text would change its order.
        flush(i);
        if (named) out += named;
        else escapeUnit(c);  // a control character or a lone surrogate, which UTF-8 cannot carry
        runStart = i + 1;
    }
    flush(s.size());
    out += '"';
}

}  // namespace

// values answers lookups and kept is what gets saved, so both are set here. An unreadable text
// stored under the key is replaced.
void PreferencesDocument::set(const QString& key, const PreferenceValue& value) {
    values[key] = value;
    // Spelt out once here, so a save only joins the members' texts.
    Member member;
    appendString(member.name, key);
    // The pointers are tested, not the values, so false and an empty string still take their own
    // branch. What is neither a bool nor a QString must be a QByteArray, or std::get throws.
    if (const bool* b = std::get_if<bool>(&value)) member.text = *b ? "true" : "false";
    else if (const QString* s = std::get_if<QString>(&value)) appendString(member.text, *s);
    else member.text = "{\"data\":\"" + std::get<QByteArray>(value).toBase64() + "\"}";
    kept[key] = std::move(member);
}

// An entry left in kept would be written back by the next save.
void PreferencesDocument::remove(const QString& key) {
    values.erase(key);
    kept.erase(key);
}

// Answers nullopt when the text is empty, is not one well-formed object or has anything but space
// after it. An empty object is a valid document without members.
std::optional<PreferencesDocument> decodePreferences(const QByteArray& json) {
    const Scanner scan(json);
    qsizetype i = scan.skipSpace(0);
    if (i >= json.size() || json[i] != '{') return std::nullopt;
    if (const qsizetype end = scan.value(i); end < 0 || scan.skipSpace(end) != json.size()) return std::nullopt;
    // The whole object scanned: what follows reads within it without further checks.
    PreferencesDocument out;
    i = scan.skipSpace(i + 1);
    if (json[i] == '}') return out;
    for (;;) {
        const qsizetype nameEnd = scan.string(i);
        const QByteArray name = json.sliced(i, nameEnd - i);
        // A name that is not valid UTF-8 still needs a key, so it gets one with replacement
        // characters. Its original bytes stay in kept and are saved unchanged.
        const QString key = decodeString(name).value_or(QString::fromUtf8(name.sliced(1, name.size() - 2)));
        const qsizetype valueBegin = scan.skipSpace(scan.memberName(i));
        const qsizetype valueEnd = scan.value(valueBegin);
        // A key given twice: the last one counts, as in every other reader.
        out.kept[key] = {name, json.sliced(valueBegin, valueEnd - valueBegin)};
        // A value counts only if its name can be decoded too. Otherwise an earlier value under the
        // key is erased: {"a":true,"a":1} leaves the text 1 in kept and nothing in values.
        if (std::optional<PreferenceValue> value = readValue(scan, json, valueBegin, valueEnd); value && decodeString(name))
            out.values[key] = std::move(*value);
        else
            out.values.erase(key);
        i = scan.skipSpace(valueEnd);
        if (json[i] == '}') return out;
        i = scan.skipSpace(i + 1);
    }
}

QByteArray encodePreferences(const PreferencesDocument& document) {
    // Two braces, then a colon and a comma for each member. The last one has no comma, so
    // {"a":true} reserves 11 bytes and uses 10.
    qsizetype size = 2;
    for (const auto& [key, member] : document.kept) size += member.name.size() + member.text.size() + 2;
    QByteArray out;
    out.reserve(size);
    out += '{';
    for (const auto& [key, member] : document.kept) {
        // A size above 1 means a member already follows the opening brace.
        if (out.size() > 1) out += ',';
        out += member.name;
        out += ':';
        out += member.text;
    }
    out += '}';
    return out;
}

}  // namespace sorane
