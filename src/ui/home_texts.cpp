/*
 * Computes the statistics and builds the Japanese texts that the home window's pages show. The
 * functions keep no state: clock time, calendar, locale, key and model state come in as arguments.
 * For the tiles, statisticsWindow first finds the two day boundaries, homeStatistics counts
 * entries against them, and the tile functions format the counts through groupedNumber.
 */
#include "ui/home_texts.h"

#include "history/history_display.h"
#include "history/history_file.h"
#include "text/unicode/unicode.h"

#include <memory>

namespace sorane::home {

namespace {

// UDate is a floating-point count of milliseconds since the epoch; the cast drops any fraction.
QDateTime fromUDate(UDate date) { return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date), Qt::UTC); }

// Midnight of the calendar's current day; where a clock change skips midnight, the lenient
// calendar answers the first moment the day has.
bool moveToStartOfDay(icu::Calendar& calendar) {
    // ICU calls do nothing once status holds a failure, so the one check at the end covers both
    // get and getTime.
    UErrorCode status = U_ZERO_ERROR;
    calendar.get(UCAL_DATE, status);
    for (UCalendarDateFields field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND}) calendar.set(field, 0);
    calendar.getTime(status);
    return U_SUCCESS(status);
}

}  // namespace

QDateTime toDateTime(TimePoint time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Works on a clone because finding the boundaries moves the calendar. For a now of 10 March 15:00
// the result is 10 March 0:00 and 4 March 0:00, seven days with today included. If today's start
// cannot be formed, both bounds are now, which leaves out entries dated earlier.
StatisticsWindow statisticsWindow(const QDateTime& now, const icu::Calendar& calendar) {
    std::unique_ptr<icu::Calendar> work(calendar.clone());
    // A strict calendar would report an error for a midnight that a clock change skips.
    work->setLenient(true);
    UErrorCode status = U_ZERO_ERROR;
    work->setTime(static_cast<UDate>(now.toMSecsSinceEpoch()), status);
    if (U_FAILURE(status) || !moveToStartOfDay(*work)) return {now, now};
    const UDate today = work->getTime(status);
    // Both bounds begin as today, so a failure in the step back leaves the week equal to today.
    StatisticsWindow window{fromUDate(today), fromUDate(today)};
    // Six days back on the calendar, not 6 × 24 hours: a day of a clock change has 23 or 25.
    work->add(UCAL_DATE, -6, status);
    // Midnight is set again because add keeps the time of day: if today began at 1:00, the earlier
    // day would otherwise start at 1:00 too.
    if (U_SUCCESS(status) && moveToStartOfDay(*work)) {
        const UDate week = work->getTime(status);
        if (U_SUCCESS(status)) window.startOfWeek = fromUDate(week);
    }
    return window;
}

// One entry of 10 characters today and one of 20 three days ago give todayCount 1, todayCharacters
// 10, weekCharacters 30 and total 2. Entries older than both bounds add to total alone, and their
// text is never measured.
HomeStatistics homeStatistics(const std::vector<DictationEntry>& entries, const StatisticsWindow& window) {
    HomeStatistics out;
    out.total = static_cast<qint64>(entries.size());
    for (const DictationEntry& entry : entries) {
        const bool inWeek = entry.date >= window.startOfWeek;
        const bool inToday = entry.date >= window.startOfToday;
        if (!inWeek && !inToday) continue;
        // QString::size would count UTF-16 units, so an emoji stored as a surrogate pair would
        // count twice.
        const qint64 n = text::graphemeCount(entry.displayText());
        if (inWeek) out.weekCharacters += n;
        if (inToday) {
            ++out.todayCount;
            out.todayCharacters += n;
        }
    }
    return out;
}

// A locale can carry OmitGroupSeparator, as Qt's C locale does by default, so the flag is cleared
// on a copy before formatting.
QString groupedNumber(qint64 value, const QLocale& locale) {
    QLocale grouped = locale;
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(value);
}

QString todayTileValue(const HomeStatistics& s, const QLocale& locale) {
    return QString::number(s.todayCount) + QStringLiteral(" 回・") + groupedNumber(s.todayCharacters, locale) +
           QStringLiteral(" 文字");
}

QString weekTileValue(const HomeStatistics& s, const QLocale& locale) {
    return groupedNumber(s.weekCharacters, locale) + QStringLiteral(" 文字");
}

QString totalTileValue(const HomeStatistics& s, const QLocale& locale) {
    return groupedNumber(s.total, locale) + QStringLiteral(" 回");
}

QString dashboardTimeText(const QDateTime& date, const QDateTime& now, const icu::Calendar& calendar) {
    const QString day = history::dayLabel(date, now, calendar);
    const QString time = history::timeLabel(date, calendar);
    // Today is recognized by the label's text, so this literal must stay identical to what
    // history::dayLabel returns for today.
    return day == QStringLiteral("今日") ? time : day + u' ' + time;
}

// Both sentences start with a particle that attaches to the key's name, so the name must come
// directly before them.
QString keyPhrase(TriggerKey key, PressMode mode) {
    return displayName(key) +
           (mode == PressMode::hold ? QStringLiteral("を押している間だけ聞き、離すといまの入力欄に文字を入れます。")
                                    : QStringLiteral("を1回押すと聞き始めます。もう1回押すと止めて、いまの入力欄に文字を入れます。"));
}

// Permissions are checked first: while they are incomplete the box leads to the guide, even if the
// model is missing as well.
StatusBox statusBox(bool permissionsReady, const ModelState& modelState, TriggerKey key, PressMode mode) {
    if (!permissionsReady)
        return {QStringLiteral("exclamationmark.circle.fill"),
                QStringLiteral("orange"),
                QStringLiteral("初期設定が済んでいません"),
                QStringLiteral("マイクとアクセシビリティの許可など、残りの項目を済ませると、キーを押して話すだけで入力できます。"),
                QStringLiteral("初期設定を済ませる"),
                true,
                StatusBox::Action::openGuide};
    if (modelState.kind() == ModelState::Case::installed)
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("green"), QStringLiteral("準備ができています"),
                keyPhrase(key, mode), {}, false, StatusBox::Action::none};
    StatusBox box{QStringLiteral("arrow.down.circle.fill"),
                  QStringLiteral("blue"),
                  QStringLiteral("音声モデル: ") + modelStateText(modelState),
                  QStringLiteral("音声モデルの取得が終わると、話して入力できます。"),
                  {},
                  false,
                  StatusBox::Action::none};
    // Only these two states offer a button; the other states that get here show their progress
    // text without one.
    if (modelState.kind() == ModelState::Case::missing || modelState.kind() == ModelState::Case::failed) {
        box.button = QStringLiteral("音声モデルを取得");
        box.action = StatusBox::Action::checkModel;
    }
    return box;
}

QString candidatesText(int count) {
    return QStringLiteral("確認待ちの言葉 ") + QString::number(count) + QStringLiteral(" 件");
}

// The header's extern declaration gives these constants external linkage; a namespace-scope const
// would otherwise be private to its source file. This text quotes the setting's label, so the two
// need to change together.
const QString historyOffText = QStringLiteral(
    "音声入力の履歴の保存がオフになっています。Sorane の設定「音声入力の履歴を保存」でオンにできます。");
const QString historyNotRemovedText =
    QStringLiteral("履歴から削除できませんでした。ディスクの空きを確かめて、もう一度削除してください。");

// With history off, the key hint would promise an entry that is not saved, so the notice replaces
// it.
QString recentEmptyText(bool historyEnabled, TriggerKey key) {
    if (!historyEnabled) return historyOffText;
    return QStringLiteral("まだありません。") + displayName(key) + QStringLiteral("を押して話すと、ここに表示されます。");
}

QString historyEmptyDescription(TriggerKey key) {
    return displayName(key) + QStringLiteral("を押して話すと、入れた文がここに残ります。");
}

QString noResultsText(const QString& query) {
    return QStringLiteral("「") + query + QStringLiteral("」に一致する履歴はありません");
}

// The limit is read from history::maxEntries, so the sentence follows a change of that constant.
QString historyFooter(const QLocale& locale) {
    return QStringLiteral("履歴はこのパソコンの中に保存されます(新しい順に ") + groupedNumber(history::maxEntries, locale) +
           QStringLiteral(" 件まで)。まとめて削除するときは、設定の「このパソコンのデータを削除…」を使います。");
}

}  // namespace sorane::home
