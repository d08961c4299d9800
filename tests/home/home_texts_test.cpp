/*
 * Checks the plain functions behind the home window's figures and wording, plus the helper that
 * cuts a text to a number of lines. The moment, calendar, locale, key and model state are passed
 * in as arguments, so no window, history file or fake clock takes part. The statistics go in two
 * steps: a calendar and a moment give a window of day boundaries, then entries are counted against
 * that window and the counts are formatted for the tiles. The line-fitting test lays text out with
 * the application's font and so needs a running GUI application.
 */
#include "history/history_display.h"
#include "home_fixture.h"
#include "ui/home_texts.h"
#include "ui/text_fit.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace sorane;
using namespace sorane::testing;

namespace {

// The caller owns the calendar and lends it by reference to the functions under test, so it has to
// stay alive through those calls.
std::unique_ptr<icu::Calendar> calendarIn(const char* zone) { return history::makeCalendar(QString::fromLatin1(zone)); }

// setTimeZone keeps the clock reading and changes the instant it stands for, so the text is read
// as local time in the zone and then turned into UTC. "2026-03-10 12:00:00" in America/New_York
// becomes 16:00 UTC, while a time on 4 March, before the clock change, is shifted by five hours
// instead of four.
QDateTime zoned(const char* zone, const char* text) {
    QDateTime local = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    local.setTimeZone(QTimeZone(zone));
    return local.toUTC();
}

}  // namespace

// Start of today counts in 今日; the start of the day six days back only in この7日; one second
// before that only in これまで. Counts are user-perceived characters of the display text.
TEST(HomeStatistics, DayAndWeekBoundariesAndCharacterCounts) {
    const auto calendar = calendarIn("Asia/Tokyo");
    const QDateTime now = tokyoTime("2026-03-04 10:00:00");
    const home::StatisticsWindow window = home::statisticsWindow(now, *calendar);
    EXPECT_EQ(window.startOfToday, tokyoTime("2026-03-04 00:00:00"));
    // The seven days include today: 4 March back to 26 February, as February 2026 has 28 days.
    EXPECT_EQ(window.startOfWeek, tokyoTime("2026-02-26 00:00:00"));

    // The grapheme row holds ten UTF-16 units but two characters, so counting with QString::size()
    // would fail it. In the last row the edited "Sorane です" gives 9, where the original text would
    // give 3.
    struct Case {
        const char* name;
        QDateTime date;
        QString text;
        std::optional<QString> edited;
        // In the order entries today, characters today, characters in the week, entries in total.
        // An entry of today therefore adds its characters to both the second and the third number.
        home::HomeStatistics expected;  // for this entry alone
    } cases[] = {
        {"start of today", tokyoTime("2026-03-04 00:00:00"), QStringLiteral("あいう"), {}, {1, 3, 3, 1}},
        {"later today", tokyoTime("2026-03-04 09:05:00"), QStringLiteral("abc"), {}, {1, 3, 3, 1}},
        {"start of six days ago", tokyoTime("2026-02-26 00:00:00"), QStringLiteral("あいう"), {}, {0, 0, 3, 1}},
        {"a second earlier", tokyoTime("2026-02-25 23:59:59"), QStringLiteral("あいう"), {}, {0, 0, 0, 1}},
        // A family emoji and a kana with a combining mark are one character each.
        {"graphemes", tokyoTime("2026-03-04 08:00:00"),
         QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7") +
             QString::fromUtf8("\xE3\x81\x8B\xE3\x82\x99"),
         {}, {1, 2, 2, 1}},
        {"edited text counts", tokyoTime("2026-03-04 08:00:00"), QStringLiteral("そらね"), QStringLiteral("Sorane です"),
         {1, 9, 9, 1}},
    };
    std::vector<DictationEntry> all;
    home::HomeStatistics sum;
    for (const Case& c : cases) {
        const DictationEntry entry = historyEntry(c.text, c.date, c.edited);
        EXPECT_EQ(home::homeStatistics({entry}, window), c.expected) << c.name;
        all.push_back(entry);
        sum.todayCount += c.expected.todayCount;
        sum.todayCharacters += c.expected.todayCharacters;
        sum.weekCharacters += c.expected.weekCharacters;
        sum.total += c.expected.total;
    }
    // Counting all the entries together must equal the sum of the single results, here 4 entries
    // and 17 characters today, 20 characters in the week and 6 entries in total.
    EXPECT_EQ(home::homeStatistics(all, window), sum);
}

// Days, not 24-hour steps: a week that holds a clock change still starts at midnight.
TEST(HomeStatistics, WindowFollowsTheCalendarAcrossClockChanges) {
    // Going back 144 hours from midnight would miss in both directions: New York would land on 3
    // March 23:00, Berlin on 21 October 01:00.
    struct Case {
        const char* zone;
        const char* now;
        const char* today;
        const char* week;
    } cases[] = {
        {"America/New_York", "2026-03-10 12:00:00", "2026-03-10 00:00:00", "2026-03-04 00:00:00"},  // spring forward 3-08
        {"Europe/Berlin", "2026-10-27 00:30:00", "2026-10-27 00:00:00", "2026-10-21 00:00:00"},      // fall back 10-25
        {"Asia/Tokyo", "2026-01-03 08:00:00", "2026-01-03 00:00:00", "2025-12-28 00:00:00"},         // across a year
    };
    for (const Case& c : cases) {
        // The calendar carries the zone that decides where a day starts, so it must match the zone
        // the case's times are read in.
        const auto calendar = calendarIn(c.zone);
        const home::StatisticsWindow window = home::statisticsWindow(zoned(c.zone, c.now), *calendar);
        EXPECT_EQ(window.startOfToday, zoned(c.zone, c.today)) << c.zone;
        EXPECT_EQ(window.startOfWeek, zoned(c.zone, c.week)) << c.zone;
    }
}

TEST(HomeStatistics, TileValuesGroupDigitsAsTheLocaleDoes) {
    // The week and total values have four digits or more, so a missing group separator shows. The
    // today count of 3 can't show whether it is grouped, which is why a count of 12345 is tried
    // after the loop.
    const home::HomeStatistics s{3, 1204, 12345, 2000};
    struct Case {
        QLocale locale;
        const char* today;
        const char* week;
        const char* total;
    } cases[] = {
        {QLocale(QLocale::Japanese, QLocale::Japan), "3 回・1,204 文字", "12,345 文字", "2,000 回"},
        {QLocale(QLocale::German, QLocale::Germany), "3 回・1.204 文字", "12.345 文字", "2.000 回"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(home::todayTileValue(s, c.locale), QString::fromUtf8(c.today));
        EXPECT_EQ(home::weekTileValue(s, c.locale), QString::fromUtf8(c.week));
        EXPECT_EQ(home::totalTileValue(s, c.locale), QString::fromUtf8(c.total));
    }
    // The today count itself is a plain number.
    EXPECT_EQ(home::todayTileValue({12345, 0, 0, 0}, QLocale(QLocale::Japanese)), QStringLiteral("12345 回・0 文字"));
}

TEST(HomeTexts, DashboardTimeTexts) {
    const auto calendar = calendarIn("Asia/Tokyo");
    const QDateTime now = tokyoTime("2026-03-04 10:00:00");
    // The form depends on the calendar day and not on the hours passed: 21:30 the evening before
    // is just 12.5 hours back and still reads 昨日. Earlier days get a date with the weekday, and
    // the year appears once it differs from the current one. Hours have no leading zero.
    struct Case {
        const char* date;
        const char* expected;
    } cases[] = {
        {"2026-03-04 09:05:00", "9:05"},
        {"2026-03-03 21:30:00", "昨日 21:30"},
        {"2026-03-03 09:05:00", "昨日 9:05"},
        {"2026-03-02 21:30:00", "3月2日(月) 21:30"},
        {"2025-12-31 07:00:00", "2025年12月31日(水) 7:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(home::dashboardTimeText(tokyoTime(c.date), now, *calendar), QString::fromUtf8(c.expected)) << c.date;
}

TEST(HomeTexts, StatusBoxByReadinessAndModelState) {
    // An unfinished setup wins even with the model installed. With the setup done, a missing or
    // failed model offers a button to fetch it, while checking and installing offer none.
    struct Case {
        bool ready;
        ModelState state;
        const char* icon;
        const char* tone;
        const char* headline;
        const char* button;
        home::StatusBox::Action action;
    } cases[] = {
        {false, ModelState::installed(), "exclamationmark.circle.fill", "orange", "初期設定が済んでいません",
         "初期設定を済ませる", home::StatusBox::Action::openGuide},
        {true, ModelState::installed(), "checkmark.circle.fill", "green", "準備ができています", "",
         home::StatusBox::Action::none},
        {true, ModelState::checking(), "arrow.down.circle.fill", "blue", "音声モデル: ", "", home::StatusBox::Action::none},
        {true, ModelState::installing(), "arrow.down.circle.fill", "blue", "音声モデル: ", "", home::StatusBox::Action::none},
        {true, ModelState::missing(), "arrow.down.circle.fill", "blue", "音声モデル: ", "音声モデルを取得",
         home::StatusBox::Action::checkModel},
        {true, ModelState::failed(QStringLiteral("つながりません")), "arrow.down.circle.fill", "blue", "音声モデル: ",
         "音声モデルを取得", home::StatusBox::Action::checkModel},
    };
    for (const Case& c : cases) {
        const home::StatusBox box = home::statusBox(c.ready, c.state, TriggerKey::rightControl, PressMode::toggle);
        // The model rows hold just the prefix; the state's own wording is appended here, so this
        // test doesn't pin that wording.
        const QString headline = QString::fromUtf8(c.headline) +
                                 (QString::fromUtf8(c.headline).startsWith(QStringLiteral("音声モデル"))
                                      ? modelStateText(c.state)
                                      : QString());
        EXPECT_EQ(box.icon, QString::fromUtf8(c.icon)) << c.headline;
        EXPECT_EQ(box.tone, QString::fromUtf8(c.tone));
        EXPECT_EQ(box.headline, headline);
        EXPECT_EQ(box.button, QString::fromUtf8(c.button));
        EXPECT_EQ(box.action, c.action);
        EXPECT_EQ(box.prominent, !c.ready);
    }
    // The loop leaves out the detail text, which depends on key and mode, so both modes are
    // checked here with different keys.
    EXPECT_EQ(home::statusBox(true, ModelState::installed(), TriggerKey::rightControl, PressMode::hold).detail,
              QStringLiteral("右の Ctrlを押している間だけ聞き、離すといまの入力欄に文字を入れます。"));
    EXPECT_EQ(home::statusBox(true, ModelState::installed(), TriggerKey::rightShift, PressMode::toggle).detail,
              QStringLiteral("右の ⇧ Shiftを1回押すと聞き始めます。もう1回押すと止めて、いまの入力欄に文字を入れます。"));
}

// The texts whose nouns of another desktop became Linux ones, as the pages show them.
TEST(HomeTexts, LinuxWording) {
    // The last row passes a key that its expected text doesn't mention: with saving off, the
    // message points to the setting instead.
    struct Case {
        QString shown;
        const char* expected;
    } cases[] = {
        {home::historyFooter(QLocale(QLocale::Japanese, QLocale::Japan)),
         "履歴はこのパソコンの中に保存されます(新しい順に 2,000 件まで)。まとめて削除するときは、設定の「このパソコンのデータを削除…」を使います。"},
        {home::noResultsText(QStringLiteral("会議 メモ")), "「会議 メモ」に一致する履歴はありません"},
        {home::recentEmptyText(true, TriggerKey::rightControl), "まだありません。右の Ctrlを押して話すと、ここに表示されます。"},
        {home::historyEmptyDescription(TriggerKey::rightCommand), "右の Superを押して話すと、入れた文がここに残ります。"},
        {home::recentEmptyText(false, TriggerKey::fn),
         "音声入力の履歴の保存がオフになっています。Sorane の設定「音声入力の履歴を保存」でオンにできます。"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, QString::fromUtf8(c.expected));
}

namespace {

// How many lines the text takes at the width, each newline starting one, as a text item wraps it.
int linesAt(const QString& text, const QFont& font, qreal width) {
    int lines = 0;
    // A QTextLayout lays out one paragraph, so the text is split at its newlines first.
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int here = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides how much text this line takes, so it must be set before the next
            // createLine, which carries on from there and returns an invalid line once the text is
            // used up.
            line.setLineWidth(width);
            ++here;
        }
        layout.endLayout();
        // An empty paragraph still takes a line: "a\n\nb" counts as 3.
        lines += std::max(here, 1);
    }
    return lines;
}

}  // namespace

// A text longer than its line limit ends in an ellipsis and takes no more lines than the limit;
// one that fits comes back as it is; lines of its own count as lines.
TEST(TextFit, ElideToLines) {
    const QFont font = QGuiApplication::font();
    // Ten full-width characters in whatever font is in use, so 20 of them fill two lines and 30
    // need three on any machine.
    const qreal width = QFontMetricsF(font).horizontalAdvance(QStringLiteral("あ")) * 10;
    const QString long30 = QString(30, u'あ');
    // A limit of 0 means no limit.
    const struct Case {
        const char* name;
        QString text;
        int lines;
        bool cut;
    } cases[] = {
        {"short", QStringLiteral("会議のメモ"), 2, false},
        {"exactly two lines", QString(20, u'あ'), 2, false},
        {"three lines", long30, 2, true},
        {"one line limit", long30, 1, true},
        {"Latin words", QStringLiteral("the weather is nice today please send me the report by noon"), 2, true},
        {"newlines", QStringLiteral("一行目\n二行目\n三行目"), 2, true},
        {"newline within limit", QStringLiteral("一行目\n二行目"), 2, false},
        {"no limit", long30, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fitted = elideToLines(c.text, font, width, c.lines);
        if (!c.cut) {
            EXPECT_EQ(fitted, c.text);
            continue;
        }
        EXPECT_TRUE(fitted.endsWith(u'…')) << fitted.toStdString();
        // The result is wrapped again with the same font and width, so the ellipsis counts towards
        // the limit too.
        EXPECT_LE(linesAt(fitted, font, width), c.lines) << fitted.toStdString();
        // Compares the part before the first newline with the start of the source, or just the
        // first character if the result has no newline. A result that is nothing but an ellipsis
        // fails here.
        EXPECT_TRUE(c.text.startsWith(fitted.left(fitted.indexOf(u'\n') < 0 ? 1 : fitted.indexOf(u'\n'))));
    }
}
