#pragma once

#include "history/dictation_entry.h"

#include <unicode/calendar.h>

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace sorane {

// The entries of one day, as the history page shows them; id is their day label.
struct HistoryGroup {
    QString id;
    std::vector<DictationEntry> entries;
    bool operator==(const HistoryGroup&) const = default;
};

namespace history {

// A Gregorian calendar in the named time zone ("Asia/Tokyo"), or the system's when empty.
std::unique_ptr<icu::Calendar> makeCalendar(const QString& timeZoneId = {});

// Runs of entries with equal day labels, in the entries' order.
std::vector<HistoryGroup> groupedByDay(const std::vector<DictationEntry>& entries, const QDateTime& now,
                                       const icu::Calendar& calendar);
// "今日", "昨日", "3月2日(月)" in the year of now, else "2025年12月31日(水)".
QString dayLabel(const QDateTime& date, const QDateTime& now, const icu::Calendar& calendar);
// "9:05", "21:30".
QString timeLabel(const QDateTime& date, const icu::Calendar& calendar);
// The entries in which every white-space separated piece of query occurs, ignoring case, in
// displayText or text. A blank query keeps everything.
std::vector<DictationEntry> matching(const std::vector<DictationEntry>& entries, const QString& query);

}  // namespace history
}  // namespace sorane
