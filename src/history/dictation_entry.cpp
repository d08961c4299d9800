/*
 * Converts history entries to the JSON text of the history file and back, and converts dates for
 * other callers by the same rules. The templates over Char and Text let one date parser serve both
 * UTF-8 from the file and UTF-16 from Qt. Decoding takes simdjson's views, has parseUuid and
 * parseDate check them, and copies the rest into QStrings. Encoding appends straight to one byte
 * array. In both directions the first entry that fails makes the whole call return nullopt.
 */
#include "history/dictation_entry.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <type_traits>

namespace sorane::history {

namespace {

constexpr qint64 secondsPerDay = 86400;

// The file's dates are UTC with four-digit years: 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
constexpr qint64 firstWritableSecond =
    std::chrono::sys_days{std::chrono::year{0} / 1 / 1}.time_since_epoch().count() * secondsPerDay;
// The day after the last date starts one second too late, hence + 1 day and - 1 second:
// 9999-12-31T23:59:59Z.
constexpr qint64 lastWritableSecond =
    (std::chrono::sys_days{std::chrono::year{9999} / 12 / 31}.time_since_epoch().count() + 1) * secondsPerDay - 1;

// Rounds toward minus infinity, which times before 1970 need: floorDiv(-500, 1000) is -1, where
// plain division gives 0.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Gives QChar and char one comparable type. The cast through unsigned char keeps a byte such as
// 0xE3 at 227 where char is signed.
template <typename Char>
char32_t unit(Char c) {
    if constexpr (std::is_same_v<Char, QChar>) return c.unicode();
    else return static_cast<unsigned char>(c);
}

template <typename Char>
bool isDigit(Char c) { return unit(c) >= '0' && unit(c) <= '9'; }

// The number in text[at, at + count), all digits; -1 otherwise.
template <typename Text>
int digits(const Text& text, std::size_t at, std::size_t count) {
    // There is no bounds check: the caller must have checked the length. At most four digits are
    // asked for, so the int cannot overflow.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) return -1;
        value = value * 10 + static_cast<int>(unit(text[i]) - '0');
    }
    return value;
}

// Built at compile time. The fill with -1 has to come first, as a zero-initialized slot would pass
// for the digit 0.
constexpr std::array<signed char, 256> hexValues = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) table['a' + i] = table['A' + i] = static_cast<signed char>(10 + i);
    return table;
}();

int hexValue(char c) { return hexValues[static_cast<unsigned char>(c)]; }

// Only the canonical 8-4-4-4-12 form, either case: QUuid alone would also take braces.
std::optional<QUuid> parseUuid(std::string_view text) {
    // With the length fixed at 36, text[i] and text[i + 1] below stay in range; the last pair read
    // is 34 and 35.
    if (text.size() != 36) return std::nullopt;
    std::array<char, 16> bytes{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        // Each group has an even number of digits, so a pair never straddles a hyphen. The 32
        // digits fill exactly the 16 bytes.
        const int high = hexValue(text[i]), low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[n++] = static_cast<char>(high << 4 | low);
        // Skips the low digit just used; the loop's own ++i then moves on to the next pair.
        ++i;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), 16));
}

// Writes the form parseUuid accepts: hyphens go before bytes 4, 6, 8 and 10, and 16 * 2 digits + 4
// hyphens make 36 characters.
void appendUuid(QByteArray& out, const QUuid& id) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = id.toRfc4122();
    char buffer[36];
    std::size_t n = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) buffer[n++] = '-';
        const auto b = static_cast<unsigned char>(bytes[i]);
        buffer[n++] = hex[b >> 4];
        buffer[n++] = hex[b & 0xF];
    }
    out.append(buffer, 36);
}

template <typename Text>
std::optional<QDateTime> parseDate(const Text& text) {
    // yyyy-MM-ddTHH:mm:ss then Z or +HH:mm / -HH:mm
    const std::size_t size = static_cast<std::size_t>(text.size());
    // 20 characters is the form with Z, 25 the one with an offset. This check must stay first,
    // because the fixed indexes below rely on it.
    if (size != 20 && size != 25) return std::nullopt;
    if (unit(text[4]) != '-' || unit(text[7]) != '-' || unit(text[10]) != 'T' || unit(text[13]) != ':' ||
        unit(text[16]) != ':')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    // A leap second, written as :60, is rejected too.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
    // Catches what the digit checks let through: month 00 or 13, or 2026-02-29, while 2024-02-29
    // passes.
    if (!ymd.ok()) return std::nullopt;
    qint64 offset = 0;
    if (size == 20) {
        if (unit(text[19]) != 'Z') return std::nullopt;
    } else {
        const char32_t sign = unit(text[19]);
        if ((sign != '+' && sign != '-') || unit(text[22]) != ':') return std::nullopt;
        const int offsetHours = digits(text, 20, 2), offsetMinutes = digits(text, 23, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        // The offset is subtracted below to reach UTC: for 09:05:00+09:00 it is 32400, and 32700 -
        // 32400 = 300 seconds gives 00:05:00Z.
        offset = (sign == '+' ? 1 : -1) * (qint64{offsetHours} * 3600 + offsetMinutes * 60);
    }
    const qint64 days = std::chrono::sys_days{ymd}.time_since_epoch().count();
    const qint64 seconds = days * secondsPerDay + hour * 3600 + minute * 60 + second - offset;
    // An offset can carry a date just past year 0000 or 9999 in UTC, which the file cannot hold:
    // what is read must be writable again.
    if (seconds < firstWritableSecond || seconds > lastWritableSecond) return std::nullopt;
    // The time spec keeps the date-time small; a time zone object would cost an allocation each.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// "yyyy-MM-ddTHH:mm:ssZ" into out; false for a date without that form.
bool formatDate(const QDateTime& date, char (&out)[20]) {
    if (!date.isValid()) return false;
    // Rounding down keeps inDay within 0 to 86399 before 1970 as well: -500 ms becomes second -1,
    // so day -1 and inDay 86399, which is 1969-12-31T23:59:59Z.
    const qint64 seconds = floorDiv(date.toMSecsSinceEpoch(), 1000);
    const qint64 days = floorDiv(seconds, secondsPerDay);
    const auto inDay = static_cast<int>(seconds - days * secondsPerDay);
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    const int year = static_cast<int>(ymd.year());
    // put writes exactly four year digits, so a longer or negative year has to stop here.
    if (year < 0 || year > 9999) return false;
    // Fills from the right and pads with zeros: put(5, 3, 2) writes '3' at 6, then '0' at 5.
    auto put = [&](std::size_t at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    out[4] = '-';
    put(5, static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
    out[7] = '-';
    put(8, static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
    out[10] = 'T';
    put(11, inDay / 3600, 2);
    out[13] = ':';
    put(14, inDay / 60 % 60, 2);
    out[16] = ':';
    put(17, inDay % 60, 2);
    out[19] = 'Z';
    return true;
}

void appendJsonString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    // Text without quotes, backslashes or control characters can be copied whole. Other
    // characters, Japanese included, go out as plain UTF-8.
    const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c == u'"' || c == u'\\';
    });
    if (plain) {
        out += '"';
        out += text.toUtf8();
        out += '"';
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    for (char ch : utf8) {
        // Bytes of a multi-byte character are 0x80 or more. Being unsigned here, they match no
        // case and are not below 0x20, so they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

}  // namespace

QString formatInternetDate(const QDateTime& date) {
    // formatDate writes no terminating zero, so the length 20 must be passed along.
    char buffer[20];
    return formatDate(date, buffer) ? QString::fromLatin1(buffer, 20) : QString();
}

std::optional<QDateTime> parseInternetDate(QStringView text) { return parseDate(text); }

std::optional<QByteArray> encodeEntries(const std::vector<DictationEntry>& entries) {
    QByteArray out;
    // Only a size estimate. The fixed parts of an entry and its comma take 84 bytes, leaving 76
    // for the quoted text; the 2 is for the brackets.
    out.reserve(static_cast<qsizetype>(entries.size()) * 160 + 2);
    out += '[';
    bool first = true;
    for (const DictationEntry& entry : entries) {
        char date[20];
        // Returning here discards what was already appended, so a caller never gets a partial
        // array.
        if (!formatDate(entry.date, date)) return std::nullopt;
        if (!first) out += ',';
        first = false;
        out += "{\"id\":\"";
        appendUuid(out, entry.id);
        out += "\",\"date\":\"";
        out.append(date, 20);
        out += "\",\"text\":";
        appendJsonString(out, entry.text);
        // An empty correction is still a correction and is written as ""; only an absent one is
        // left out.
        if (entry.editedText) {
            out += ",\"editedText\":";
            appendJsonString(out, *entry.editedText);
        }
        out += '}';
    }
    out += ']';
    return out;
}

std::optional<std::vector<DictationEntry>> decodeEntries(const QByteArray& json) {
    // The parser keeps its buffers between calls; all history work happens on one thread anyway.
    thread_local simdjson::dom::parser parser;
    // The array and the string views taken from it point into the parser's buffers and last until
    // the next parse on this thread. Anything returned must be a copy.
    simdjson::dom::array array;
    // One test covers both malformed JSON and a root that is not an array.
    if (parser.parse(json.constData(), static_cast<std::size_t>(json.size())).get_array().get(array))
        return std::nullopt;
    std::vector<DictationEntry> out;
    out.reserve(array.size());
    for (simdjson::dom::element value : array) {
        simdjson::dom::object object;
        if (value.get_object().get(object)) return std::nullopt;
        std::string_view id, date, text;
        // A missing key and a value that is not a string both end up here. Unknown keys are
        // ignored.
        if (object["id"].get_string().get(id) || object["date"].get_string().get(date) ||
            object["text"].get_string().get(text))
            return std::nullopt;
        const std::optional<QUuid> uuid = parseUuid(id);
        const std::optional<QDateTime> when = parseDate(date);
        if (!uuid || !when) return std::nullopt;
        DictationEntry entry{*uuid, *when, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                             std::nullopt};
        simdjson::dom::element edited;
        // Holds the lookup's error code. NO_SUCH_FIELD and a null value both mean no correction; a
        // value of another type rejects the document.
        const simdjson::error_code missing = object["editedText"].get(edited);
        if (missing == simdjson::SUCCESS && !edited.is_null()) {
            std::string_view editedText;
            if (edited.get_string().get(editedText)) return std::nullopt;
            entry.editedText = QString::fromUtf8(editedText.data(), static_cast<qsizetype>(editedText.size()));
        } else if (missing != simdjson::SUCCESS && missing != simdjson::NO_SUCH_FIELD) {
            return std::nullopt;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace sorane::history
