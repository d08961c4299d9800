/*
 * Checks how history entries become what a list shows: labels for day and time, groups by day,
 * search, and the store's change signal. The label, grouping and search tests hand in fixed dates
 * and, where needed, the present moment and a calendar, so the machine's clock and time zone have
 * no part in the results. Only the store test touches a file: it points the history at a temporary
 * folder, changes the file and counts signals as the store takes the changes in.
 */
#include "history/history_display.h"
#include "history/history_file.h"
#include "history/history_store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace sorane {
namespace {

// The parse result is dereferenced unchecked, so the text must be a form the parser accepts: whole
// seconds, then Z or an offset with a colon.
QDateTime at(const char* text) { return *history::parseInternetDate(QString::fromLatin1(text)); }

// Draws a new random id on each call, so expectations reuse the entries already built instead of
// building them a second time.
DictationEntry entryAt(const char* date, const QString& text = QStringLiteral("x"),
                       std::optional<QString> edited = {}) {
    return {QUuid::createUuid(), at(date), text, std::move(edited)};
}

TEST(HistoryDayLabel, TodayYesterdayAndDates) {
    const auto tokyo = history::makeCalendar(QStringLiteral("Asia/Tokyo"));
    ASSERT_TRUE(tokyo);
    struct Case {
        const char* date;
        const char* now;
        const char* label;
    };
    // The calendar day decides, not the hours gone by: 23:59 on 1 March is yesterday at 10:00 on 2
    // March, and so is 00:00 on 1 March at midnight a full day later. Two days back, or one day
    // ahead, gives the date with its weekday. The year appears only when it differs from that of
    // now, and yesterday goes before that rule.
    const Case cases[] = {
        {"2026-03-02T00:00:01+09:00", "2026-03-02T10:00:00+09:00", "今日"},
        {"2026-03-02T23:59:59+09:00", "2026-03-02T10:00:00+09:00", "今日"},
        {"2026-03-01T23:59:00+09:00", "2026-03-02T10:00:00+09:00", "昨日"},
        {"2026-03-01T00:00:00+09:00", "2026-03-02T00:00:00+09:00", "昨日"},
        {"2026-02-28T12:00:00+09:00", "2026-03-02T10:00:00+09:00", "2月28日(土)"},
        {"2026-03-02T09:00:00+09:00", "2026-03-04T09:00:00+09:00", "3月2日(月)"},
        {"2026-03-03T09:00:00+09:00", "2026-03-02T09:00:00+09:00", "3月3日(火)"},
        // Across the new year.
        {"2025-12-31T23:59:59+09:00", "2026-01-01T08:00:00+09:00", "昨日"},
        {"2025-12-30T10:00:00+09:00", "2026-01-01T08:00:00+09:00", "2025年12月30日(火)"},
        {"2025-12-31T12:00:00+09:00", "2026-01-02T08:00:00+09:00", "2025年12月31日(水)"},
        // The day is the calendar's: 15:00:01 UTC is one second after midnight in Tokyo.
        {"2026-03-01T15:00:01Z", "2026-03-01T15:30:00Z", "今日"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(history::dayLabel(at(c.date), at(c.now), *tokyo), QString::fromUtf8(c.label))
            << c.date << " " << c.now;

    // In UTC the instant 15:00:01Z still belongs to 1 March, so it is yesterday on 2 March; in
    // Tokyo both instants would fall on 2 March.
    const auto utc = history::makeCalendar(QStringLiteral("UTC"));
    EXPECT_EQ(history::dayLabel(at("2026-03-01T15:00:01Z"), at("2026-03-02T01:00:00Z"), *utc), QStringLiteral("昨日"));
}

TEST(HistoryTimeLabel, HourWithoutLeadingZero) {
    const auto tokyo = history::makeCalendar(QStringLiteral("Asia/Tokyo"));
    // Seconds are cut off, not rounded: 21:30:59 gives 21:30. The last case is converted first,
    // 00:05 UTC plus nine hours being 9:05.
    const std::pair<const char*, const char*> cases[] = {
        {"2026-03-02T09:05:00+09:00", "9:05"},
        {"2026-03-02T21:30:59+09:00", "21:30"},
        {"2026-03-02T00:00:00+09:00", "0:00"},
        {"2026-03-02T00:05:00Z", "9:05"},
    };
    for (const auto& [date, label] : cases) EXPECT_EQ(history::timeLabel(at(date), *tokyo), QLatin1String(label)) << date;
}

TEST(HistoryGroups, RunsOfEqualDayLabels) {
    const auto tokyo = history::makeCalendar(QStringLiteral("Asia/Tokyo"));
    const QDateTime now = at("2026-03-02T10:00:00+09:00");
    const std::vector<DictationEntry> entries = {
        entryAt("2026-03-02T09:00:00+09:00"), entryAt("2026-03-02T00:00:01+09:00"),
        entryAt("2026-03-01T23:59:00+09:00"), entryAt("2026-02-27T08:00:00+09:00"),
        entryAt("2026-02-27T07:00:00+09:00")};
    const std::vector<HistoryGroup> groups = history::groupedByDay(entries, now, *tokyo);
    const std::vector<HistoryGroup> expected = {
        {QStringLiteral("今日"), {entries[0], entries[1]}},
        {QStringLiteral("昨日"), {entries[2]}},
        {QStringLiteral("2月27日(金)"), {entries[3], entries[4]}},
    };
    EXPECT_EQ(groups, expected);
    EXPECT_TRUE(history::groupedByDay({}, now, *tokyo).empty());

    // Out of order, a day comes back as a group of its own.
    const std::vector<DictationEntry> mixed = {entries[0], entries[2], entries[1]};
    // The labels run today, yesterday, today. Only neighbours are joined, which makes three groups
    // and not two.
    EXPECT_EQ(history::groupedByDay(mixed, now, *tokyo).size(), 3u);
}

TEST(HistorySearch, EveryPieceInTheShownOrTheOriginalText) {
    const std::vector<DictationEntry> entries = {
        entryAt("2026-03-02T09:00:00Z", QStringLiteral("Hello World 東京")),
        entryAt("2026-03-02T08:00:00Z", QStringLiteral("京都へ行く"), QStringLiteral("東京へ行く")),
        entryAt("2026-03-02T07:00:00Z", QStringLiteral("hello there")),
    };
    struct Case {
        QString query;
        // Indexes into entries, in list order, since a search keeps the order it is given.
        std::vector<std::size_t> kept;
    };
    // White space splits the query, the ideographic space U+3000 included, and case is ignored.
    // Every piece has to be found in the same entry: 東京 and there occur in different entries, so
    // nothing is kept. A query of white space alone has no pieces and keeps the whole list.
    const Case cases[] = {
        {QStringLiteral("hello\u3000world"), {0}},
        {QStringLiteral("HELLO"), {0, 2}},
        {QStringLiteral("東京"), {0, 1}},
        {QStringLiteral("京都"), {1}},               // only in the original of an edited entry
        {QStringLiteral(" 京都\t東京 "), {1}},       // pieces may match in different fields
        {QStringLiteral("東京 there"), {}},
        {QStringLiteral(""), {0, 1, 2}},
        {QStringLiteral("\u3000 \n"), {0, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<DictationEntry> expected;
        for (std::size_t i : c.kept) expected.push_back(entries[i]);
        EXPECT_EQ(history::matching(entries, c.query), expected) << c.query.toStdString();
    }
}

TEST(HistoryStoreModel, NotifiesOnlyWhenTheListChanges) {
    QTemporaryDir dir;
    history::setFileURLOverride(dir.filePath(QStringLiteral("dictation-history.json")));
    HistoryStore store;
    QSignalSpy spy(&store, &HistoryStore::entriesChanged);
    EXPECT_TRUE(store.entries().empty());

    store.reload();  // no file: still empty
    EXPECT_EQ(spy.count(), 0);

    // Whole seconds: the file keeps no fraction.
    const auto added = history::add(QStringLiteral("一つ目"), at("2026-03-02T09:05:00Z"));
    store.reload();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store.entries(), std::vector<DictationEntry>{*added});
    store.reload();
    EXPECT_EQ(spy.count(), 1);

    // The number of entries stays the same here; a changed text inside one entry is enough for a
    // signal.
    history::setEditedText(added->id, QStringLiteral("一つ目です"));
    store.reload();
    EXPECT_EQ(spy.count(), 2);

    // Removing through the store updates its list and signals once, with no reload by the caller.
    store.remove(added->id);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_TRUE(store.entries().empty());
    // The override lasts beyond this test, so it is cleared by hand before the temporary folder
    // goes away.
    history::setFileURLOverride(std::nullopt);
}

}  // namespace
}  // namespace sorane
