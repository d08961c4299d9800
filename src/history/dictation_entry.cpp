#include "history/dictation_entry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <chrono>
#include <cstdio>

namespace sorane::history {

namespace {

constexpr qint64 secondsPerDay = 86400;

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The number in text[at, at + count), all digits; -1 otherwise.
int digits(QStringView text, qsizetype at, qsizetype count) {
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) return -1;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return value;
}

bool isHex(QChar c) {
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Only the canonical 8-4-4-4-12 form, either case: QUuid alone would also take braces.
std::optional<QUuid> parseUuid(const QString& text) {
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != u'-' : !isHex(text[i])) return std::nullopt;
    }
    return QUuid::fromString(text);
}

void appendJsonString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    for (char ch : utf8) {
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
    if (!date.isValid()) return {};
    const qint64 seconds = floorDiv(date.toMSecsSinceEpoch(), 1000);
    const qint64 days = floorDiv(seconds, secondsPerDay);
    const qint64 inDay = seconds - days * secondsPerDay;
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    const int year = static_cast<int>(ymd.year());
    if (year < 0 || year > 9999) return {};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", year, static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                  static_cast<int>(inDay % 60));
    return QString::fromLatin1(buffer);
}

std::optional<QDateTime> parseInternetDate(QStringView text) {
    // yyyy-MM-ddTHH:mm:ss then Z or ±HH:mm
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
    if (!ymd.ok()) return std::nullopt;
    qint64 offset = 0;
    if (text.size() == 20) {
        if (text[19] != u'Z') return std::nullopt;
    } else {
        const QChar sign = text[19];
        if ((sign != u'+' && sign != u'-') || text[22] != u':') return std::nullopt;
        const int offsetHours = digits(text, 20, 2), offsetMinutes = digits(text, 23, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        offset = (sign == u'+' ? 1 : -1) * (qint64{offsetHours} * 3600 + offsetMinutes * 60);
    }
    const qint64 days = std::chrono::sys_days{ymd}.time_since_epoch().count();
    const qint64 seconds = days * secondsPerDay + hour * 3600 + minute * 60 + second - offset;
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

std::optional<QByteArray> encodeEntries(const std::vector<DictationEntry>& entries) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(entries.size()) * 160 + 2);
    out += '[';
    bool first = true;
    for (const DictationEntry& entry : entries) {
        const QString date = formatInternetDate(entry.date);
        if (date.isEmpty()) return std::nullopt;
        if (!first) out += ',';
        first = false;
        out += "{\"id\":\"";
        out += entry.id.toByteArray(QUuid::WithoutBraces).toUpper();
        out += "\",\"date\":\"";
        out += date.toLatin1();
        out += "\",\"text\":";
        appendJsonString(out, entry.text);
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
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    const QJsonArray array = document.array();
    std::vector<DictationEntry> out;
    out.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& value : array) {
        if (!value.isObject()) return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue date = object.value(QLatin1String("date"));
        const QJsonValue text = object.value(QLatin1String("text"));
        const QJsonValue edited = object.value(QLatin1String("editedText"));
        if (!id.isString() || !date.isString() || !text.isString()) return std::nullopt;
        DictationEntry entry;
        const std::optional<QUuid> uuid = parseUuid(id.toString());
        const std::optional<QDateTime> when = parseInternetDate(date.toString());
        if (!uuid || !when) return std::nullopt;
        entry.id = *uuid;
        entry.date = *when;
        entry.text = text.toString();
        if (edited.isString()) entry.editedText = edited.toString();
        else if (!edited.isNull() && !edited.isUndefined()) return std::nullopt;
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace sorane::history
