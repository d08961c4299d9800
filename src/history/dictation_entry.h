#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace sorane {

// One dictation as the history keeps it. Equal when all four fields are equal.
struct DictationEntry {
    QUuid id;
    QDateTime date;
    QString text;  // trimmed, never empty
    std::optional<QString> editedText;

    // What the user sees and copies: the correction when there is one.
    const QString& displayText() const { return editedText ? *editedText : text; }

    bool operator==(const DictationEntry&) const = default;
};

namespace history {

// "2026-03-02T09:05:00Z": UTC, whole seconds (the fraction is dropped). Empty for a date that
// has no such form (invalid, or a year outside 0000-9999).
QString formatInternetDate(const QDateTime& date);

// A strict internet date-time without fraction: "Z" or a numeric offset "+09:00". Anything
// else, fractional seconds included, is rejected, and so is a date whose UTC form lies outside
// 0000-9999: whatever is read can be written back.
std::optional<QDateTime> parseInternetDate(QStringView text);

// The file's encoding: a compact array, newest first, keys in the order id, date, text,
// editedText (left out when absent), ids upper-case. nullopt when an entry cannot be encoded.
std::optional<QByteArray> encodeEntries(const std::vector<DictationEntry>& entries);

// All or nothing: one entry that does not decode makes the whole document unreadable.
std::optional<std::vector<DictationEntry>> decodeEntries(const QByteArray& json);

}  // namespace history
}  // namespace sorane
