#pragma once

#include "audio/model_state.h"
#include "core/clock.h"
#include "core/enums.h"
#include "history/dictation_entry.h"

#include <unicode/calendar.h>

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <vector>

// What the home window's pages show, as functions of the model's values: the views only lay
// these out.
namespace sorane::home {

QDateTime toDateTime(TimePoint time);

// The start of the day of now, and of the day six days earlier (today when that date cannot be
// formed), in the calendar's time zone.
struct StatisticsWindow {
    QDateTime startOfToday;
    QDateTime startOfWeek;
};
StatisticsWindow statisticsWindow(const QDateTime& now, const icu::Calendar& calendar);

// Counts over the entries' display texts, in user-perceived characters.
struct HomeStatistics {
    qint64 todayCount = 0;
    qint64 todayCharacters = 0;
    qint64 weekCharacters = 0;
    qint64 total = 0;
    bool operator==(const HomeStatistics&) const = default;
};
HomeStatistics homeStatistics(const std::vector<DictationEntry>& entries, const StatisticsWindow& window);

// The locale's integer form with its digit grouping ("1,204" in Japanese).
QString groupedNumber(qint64 value, const QLocale& locale = QLocale());
// "3 回・1,204 文字", "8,000 文字", "2,000 回".
QString todayTileValue(const HomeStatistics& statistics, const QLocale& locale = QLocale());
QString weekTileValue(const HomeStatistics& statistics, const QLocale& locale = QLocale());
QString totalTileValue(const HomeStatistics& statistics, const QLocale& locale = QLocale());

// "9:05" for today, "昨日 21:30", "3月2日(月) 21:30".
QString dashboardTimeText(const QDateTime& date, const QDateTime& now, const icu::Calendar& calendar);

// What the key does, for the ready status: "右の Ctrl" + the press style's sentence.
QString keyPhrase(TriggerKey key, PressMode mode);

// The dashboard's status box.
struct StatusBox {
    enum class Action { none, openGuide, checkModel };
    QString icon;  // symbol name
    QString tone;  // "orange", "green", "blue"
    QString headline;
    QString detail;
    QString button;  // empty: no button
    bool prominent = false;
    Action action = Action::none;
    bool operator==(const StatusBox&) const = default;
};
StatusBox statusBox(bool permissionsReady, const ModelState& modelState, TriggerKey key, PressMode mode);

// "確認待ちの言葉 2 件": the dashboard's candidates headline and the sidebar badge's tooltip.
QString candidatesText(int count);

// The recent box without entries.
QString recentEmptyText(bool historyEnabled, TriggerKey key);
extern const QString historyOffText;
// Above the history list after a delete that could not be written; the entry stays.
extern const QString historyNotRemovedText;

// The history page's texts.
QString historyEmptyDescription(TriggerKey key);
QString noResultsText(const QString& query);
QString historyFooter(const QLocale& locale = QLocale());

}  // namespace sorane::home
