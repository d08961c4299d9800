/*
 * Turns history entries into what is shown: day labels, clock times, groups by day and search
 * results. The calendar from makeCalendar carries the time zone and is passed into the labelling
 * functions, which work on a clone where they have to move it. Formatters are cached per thread
 * and given the caller's calendar before each use. Searching needs no calendar and compares
 * case-folded, normalized text.
 */
#include "history/history_display.h"

#include "text/unicode/unicode.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>

namespace sorane::history {

namespace {

// Both libraries hold UTF-16, so the units are copied without conversion.
icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Both sides count milliseconds from 1970 in UTC, so only the type changes.
UDate toUDate(const QDateTime& date) { return static_cast<UDate>(date.toMSecsSinceEpoch()); }

// Building a formatter loads locale data: keep one per pattern and thread.
QString format(const QDateTime& date, const icu::Calendar& calendar, const char16_t* pattern) {
    // The key is the pointer, not the pattern's text. Pass string literals, as the callers here
    // do: a reused buffer would fetch the formatter of an earlier pattern.
    thread_local std::map<const char16_t*, std::unique_ptr<icu::SimpleDateFormat>> formatters;
    auto& formatter = formatters[pattern];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale("ja_JP"), status);
        if (U_FAILURE(status)) {
            // The slot stays empty, so the next call tries again.
            formatter.reset();
            return {};
        }
    }
    // The cached formatter still has the calendar of the previous call; without these two lines it
    // could print in another time zone.
    formatter->setCalendar(calendar);
    formatter->setTimeZone(calendar.getTimeZone());
    icu::UnicodeString out;
    formatter->format(toUDate(date), out);
    return fromIcu(out);
}

// julianDay numbers local days without a break across months and years. The era is kept because
// year numbers repeat between eras.
struct Day {
    int32_t julianDay = 0;
    int32_t era = 0;
    int32_t year = 0;
};

// Moves the calendar to date, so pass a clone and expect its time to have changed.
Day dayOf(icu::Calendar& calendar, const QDateTime& date) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(date), status);
    Day day{calendar.get(UCAL_JULIAN_DAY, status), calendar.get(UCAL_ERA, status), calendar.get(UCAL_YEAR, status)};
    return day;
}

}  // namespace

std::unique_ptr<icu::Calendar> makeCalendar(const QString& timeZoneId) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar constructor takes ownership of zone, so it is not deleted here. ICU answers an
    // unknown id with a zone that behaves like GMT, not with null.
    icu::TimeZone* zone =
        timeZoneId.isEmpty() ? icu::TimeZone::createDefault() : icu::TimeZone::createTimeZone(toIcu(timeZoneId));
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale("ja_JP"), status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

QString dayLabel(const QDateTime& date, const QDateTime& now, const icu::Calendar& calendar) {
    std::unique_ptr<icu::Calendar> work(calendar.clone());
    const Day day = dayOf(*work, date);
    const Day today = dayOf(*work, now);
    if (day.julianDay == today.julianDay) return QStringLiteral("今日");
    UErrorCode status = U_ZERO_ERROR;
    work->setTime(toUDate(now), status);
    // Steps back one calendar date, not 24 hours, so a day of 23 or 25 hours at a clock change
    // still counts as one.
    work->add(UCAL_DATE, -1, status);
    if (U_SUCCESS(status) && work->get(UCAL_JULIAN_DAY, status) == day.julianDay && U_SUCCESS(status))
        return QStringLiteral("昨日");
    // Reached only after the two relative labels: on January 1, December 31 is 昨日, and only from
    // January 2 does it show its year.
    const bool sameYear = day.era == today.era && day.year == today.year;
    return format(date, calendar, sameYear ? u"M月d日(E)" : u"yyyy年M月d日(E)");
}

QString timeLabel(const QDateTime& date, const icu::Calendar& calendar) { return format(date, calendar, u"H:mm"); }

std::vector<HistoryGroup> groupedByDay(const std::vector<DictationEntry>& entries, const QDateTime& now,
                                       const icu::Calendar& calendar) {
    std::vector<HistoryGroup> groups;
    std::unique_ptr<icu::Calendar> work(calendar.clone());
    int32_t previousDay = 0;
    QString label;
    for (const DictationEntry& entry : entries) {
        // Entries of one local day share a label: compute it once per day.
        const int32_t julianDay = dayOf(*work, entry.date).julianDay;
        // previousDay has no meaning until there is a group, so the empty check comes first.
        if (groups.empty() || julianDay != previousDay) label = dayLabel(entry.date, now, calendar);
        previousDay = julianDay;
        // Only the last group is compared. Entries not sorted by date can therefore produce two
        // groups with the same id.
        if (groups.empty() || groups.back().id != label) groups.push_back({label, {}});
        groups.back().entries.push_back(entry);
    }
    return groups;
}

std::vector<DictationEntry> matching(const std::vector<DictationEntry>& entries, const QString& query) {
    // Normalizing after folding makes か followed by a combining voiced mark match the single
    // character が.
    auto folded = [](const QString& s) { return text::nfc(text::foldCase(s)); };
    std::vector<QString> pieces;
    QString piece;
    for (qsizetype i = 0; i < query.size();) {
        char32_t c = query[i].unicode();
        qsizetype len = 1;
        // Joins a surrogate pair so that the white-space test sees the whole character; an
        // unpaired surrogate is tested as it is.
        if (QChar::isHighSurrogate(c) && i + 1 < query.size() && query[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(query[i], query[i + 1]);
            len = 2;
        }
        if (text::isWhiteSpace(c)) {
            // Runs of spaces add no empty pieces: " Foo  bar " gives foo and bar.
            if (!piece.isEmpty()) pieces.push_back(folded(piece));
            piece.clear();
        } else {
            piece += query.mid(i, len);
        }
        i += len;
    }
    // The last piece has no white space after it to end it.
    if (!piece.isEmpty()) pieces.push_back(folded(piece));
    if (pieces.empty()) return entries;

    std::vector<DictationEntry> out;
    for (const DictationEntry& entry : entries) {
        const QString shown = folded(entry.displayText());
        const QString original = entry.editedText ? folded(entry.text) : shown;
        const bool all = std::all_of(pieces.begin(), pieces.end(), [&](const QString& p) {
            // Each piece may match in either text, so one can be found in the correction and
            // another only in the original.
            return shown.contains(p) || original.contains(p);
        });
        if (all) out.push_back(entry);
    }
    return out;
}

}  // namespace sorane::history
