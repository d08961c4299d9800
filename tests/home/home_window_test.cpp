#include "window_fixture.h"

#include "fakes/text_contrast.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlProperty>
#include <gtest/gtest.h>

#include <map>

using namespace sorane;
using namespace sorane::testing;
using namespace std::chrono_literals;

namespace {

// Keeps the order of the objects, so lists can be compared from top to bottom. An object without
// the property gives an empty string rather than an error; the pointers themselves must not be
// null.
QStringList texts(const std::vector<QObject*>& objects, const char* property = "text") {
    QStringList out;
    for (QObject* o : objects) out << o->property(property).toString();
    return out;
}

// Newest first: one entry today, one edited yesterday, and five on 1 March at 15:00, 14:00 and so
// on down to 11:00. The tests rely on these lengths, numbers and positions, so a change here
// alters their expected values.
std::vector<DictationEntry> sevenEntries() {
    std::vector<DictationEntry> entries = {
        historyEntry(QStringLiteral("朝の連絡です"), tokyoTime("2026-03-04 09:05:00")),
        historyEntry(QStringLiteral("夜のメモ"), tokyoTime("2026-03-03 21:30:00"), QStringLiteral("夜のメモ(直した)")),
    };
    for (int i = 0; i < 5; ++i)
        entries.push_back(historyEntry(QStringLiteral("会議の記録 %1").arg(i + 1), tokyoTime("2026-03-01 15:00:00").addSecs(-3600 * i)));
    return entries;
}

// Key events carrying text, as an input method delivers Japanese.
void typeText(QWindow* window, const QString& text) {
    // Sends one press and release per UTF-16 unit, so the text must hold no character that needs a
    // surrogate pair. The events go to the window, which hands them to the item with the focus; a
    // field has to be focused first.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, window, Qt::Key_unknown, QString(c), {});
        QTest::sendKeyEvent(QTest::Release, window, Qt::Key_unknown, QString(c), {});
    }
}

// The index makes each pair different. A count of 0 hands over an empty list, which must leave the
// badge and the box hidden.
void addCandidates(AppModel& model, int count) {
    std::vector<CorrectionPair> pairs;
    for (int i = 0; i < count; ++i) pairs.push_back({QStringLiteral("そらね%1").arg(i), QStringLiteral("Sorane%1").arg(i)});
    model.vocabulary().addCandidates(pairs, 800000000);
}

class HomeWindowTest : public WindowFixture {};

}  // namespace

// The window as the mechanism opens it: minimum size, the sidebar's rows in order, and the
// detail page of the model's section, each with its title.
TEST_F(HomeWindowTest, SidebarAndSectionsFollowTheModel) {
    QQuickWindow* window = openHome();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->minimumSize(), QSize(780, 540));
    EXPECT_EQ(texts(findAll(QStringLiteral("sidebarTitle"))),
              (QStringList{QStringLiteral("ホーム"), QStringLiteral("辞書"), QStringLiteral("履歴"), QStringLiteral("設定")}));
    auto* sidebar = qobject_cast<QQuickItem*>(find(QStringLiteral("homeSidebar")));
    ASSERT_TRUE(sidebar);
    EXPECT_GE(sidebar->width(), 180);
    EXPECT_LE(sidebar->width(), 240);

    // The window opens on home, so with home last each case is a real change of section, and the
    // loop ends back on the dashboard.
    struct Case {
        HomeSection section;
        const char* page;
        const char* title;
    } cases[] = {
        {HomeSection::history, "historyPage", "履歴"},
        {HomeSection::dictionary, "dictionaryPage", "辞書"},
        {HomeSection::settings, "homeSettingsSection", "設定"},
        {HomeSection::home, "homeDashboard", "ホーム"},
    };
    for (const Case& c : cases) {
        select(c.section);
        EXPECT_TRUE(shownOne(QString::fromLatin1(c.page))) << c.page;
        EXPECT_EQ(textOf(QStringLiteral("pageTitle")), QString::fromUtf8(c.title));
        // The search field must show on the history page and on none of the others.
        EXPECT_EQ(shownOne(QStringLiteral("historySearch")) != nullptr, c.section == HomeSection::history);
    }
    // The sidebar writes the model's section; the links do too.
    click(QStringLiteral("sidebarRow_history"));
    EXPECT_EQ(model().homeSection(), HomeSection::history);
    // The link to change the key stands on the dashboard, so the test goes back there before
    // clicking it.
    click(QStringLiteral("sidebarRow_home"));
    click(QStringLiteral("changeKeyLink"));
    EXPECT_EQ(model().homeSection(), HomeSection::settings);
}

// The dashboard with seven entries: five rows, four dividers, today's time alone and
// yesterday's with its day; the statistics tiles; "すべて見る" opens the history.
TEST_F(HomeWindowTest, DashboardRecentBoxAndTiles) {
    writeHistory(sevenEntries());
    openHome();
    EXPECT_EQ(shownAll(QStringLiteral("recentRow")).size(), 5u);
    // Dividers stand between rows, so the last of the five has none.
    EXPECT_EQ(shownAll(QStringLiteral("recentDivider")).size(), 4u);
    const QStringList times = texts(shownAll(QStringLiteral("rowTime")));
    ASSERT_GE(times.size(), 2);
    EXPECT_EQ(times.mid(0, 2), (QStringList{QStringLiteral("9:05"), QStringLiteral("昨日 21:30")}));
    EXPECT_EQ(shownAll(QStringLiteral("rowEditedCaption")).size(), 1u);
    EXPECT_EQ(shownAll(QStringLiteral("rowDelete")).size(), 0u) << "no delete on the dashboard";
    // The week starts on 26 February, so all seven entries fall in it: 6 characters today, 9 in
    // yesterday's edited text and five times 7 from 1 March make 50.
    EXPECT_EQ(texts(shownAll(QStringLiteral("tileValue"))),
              (QStringList{QStringLiteral("1 回・6 文字"), QStringLiteral("50 文字"), QStringLiteral("7 回")}));
    EXPECT_EQ(texts(shownAll(QStringLiteral("tileLabel"))),
              (QStringList{QStringLiteral("今日"), QStringLiteral("この7日"), QStringLiteral("これまで")}));
    // The headline has this form only while the setup is complete and the model is not installed;
    // the state's wording is taken from the model.
    EXPECT_EQ(textOf(QStringLiteral("statusHeadline")), QStringLiteral("音声モデル: ") + model().modelStateDisplayText());
    // The picture has to be taken before the click, which leaves the dashboard.
    screenshot(QStringLiteral("home-dashboard-filled"));
    click(QStringLiteral("showAllLink"));
    EXPECT_EQ(model().homeSection(), HomeSection::history);
}

// The recent rows read as a column: every text starts at one place whatever its time's length,
// each time stands on its text's baseline, and a text longer than two lines ends in "…".
TEST_F(HomeWindowTest, RecentRowsLineUp) {
    std::vector<DictationEntry> entries = sevenEntries();
    entries.insert(entries.begin(), historyEntry(QString(200, u'長'), tokyoTime("2026-03-04 09:30:00")));
    writeHistory(entries);
    openHome();
    const std::vector<QObject*> rowTexts = shownAll(QStringLiteral("rowText"));
    const std::vector<QObject*> rowTimes = shownAll(QStringLiteral("rowTime"));
    ASSERT_EQ(rowTexts.size(), 5u);
    ASSERT_EQ(rowTimes.size(), 5u);
    const auto scene = [](QObject* object, qreal y) {
        auto* item = qobject_cast<QQuickItem*>(object);
        return item->mapToScene(QPointF(0, y));
    };
    for (std::size_t i = 0; i < rowTexts.size(); ++i) {
        auto* text = qobject_cast<QQuickItem*>(rowTexts[i]);
        auto* time = qobject_cast<QQuickItem*>(rowTimes[i]);
        EXPECT_NEAR(scene(text, 0).x(), scene(rowTexts[0], 0).x(), 0.5) << rowTimes[i]->property("text").toString().toStdString();
        EXPECT_NEAR(scene(time, time->baselineOffset()).y(), scene(text, text->baselineOffset()).y(), 0.5)
            << rowTimes[i]->property("text").toString().toStdString();
    }
    const QString cut = rowTexts[0]->property("text").toString();
    EXPECT_TRUE(cut.endsWith(u'…')) << cut.toStdString();
    EXPECT_EQ(rowTexts[0]->property("lineCount").toInt(), 2);
    screenshot(QStringLiteral("home-dashboard-long"));
}

// Without history: the recent box's text, no "すべて見る"; the history page's placeholder.
TEST_F(HomeWindowTest, EmptyHistoryOnBothPages) {
    openHome();
    EXPECT_EQ(textOf(QStringLiteral("recentEmptyText")),
              QStringLiteral("まだありません。右の Ctrlを押して話すと、ここに表示されます。"));
    EXPECT_EQ(shownOne(QStringLiteral("showAllLink")), nullptr);
    screenshot(QStringLiteral("home-dashboard-empty"));
    select(HomeSection::history);
    EXPECT_TRUE(shownOne(QStringLiteral("historyEmpty")));
    EXPECT_EQ(textOf(QStringLiteral("placeholderTitle")), QStringLiteral("音声入力の履歴はまだありません"));
    // Both placeholders use the same name for their title, so the names of the placeholders
    // themselves tell the two cases apart.
    EXPECT_EQ(shownOne(QStringLiteral("historyNoResults")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("historyFooter")),
              QStringLiteral("履歴はこのパソコンの中に保存されます(新しい順に 2,000 件まで)。まとめて削除するときは、設定の「このパソコンのデータを削除…」を使います。"));
    screenshot(QStringLiteral("history-empty"));
}

// Two candidates: the badge reads 2 and the dashboard's candidates box shows; none: both go.
TEST_F(HomeWindowTest, CandidateBadgeAndBox) {
    openHome();
    struct Case {
        int count;
    } cases[] = {{2}, {0}};
    for (const Case& c : cases) {
        VocabularySettings record = model().vocabulary().settings();
        // Clears what the round before added; without this the round with 0 would still hold two
        // candidates.
        record.candidates.reset();
        model().vocabulary().setSettings(record);
        addCandidates(model(), c.count);
        settle();
        EXPECT_EQ(shownOne(QStringLiteral("candidateBadge")) != nullptr, c.count > 0) << c.count;
        EXPECT_EQ(shownOne(QStringLiteral("candidatesBox")) != nullptr, c.count > 0) << c.count;
        // The texts below are written for a count of 2, so another count above zero in the table
        // would need its own expected texts.
        if (c.count) {
            EXPECT_EQ(textOf(QStringLiteral("candidateBadgeText")), QStringLiteral("2"));
            EXPECT_EQ(textOf(QStringLiteral("candidatesHeadline")), QStringLiteral("確認待ちの言葉 2 件"));
            screenshot(QStringLiteral("home-dashboard-candidates"));
            click(QStringLiteral("openDictionaryButton"));
            EXPECT_EQ(model().homeSection(), HomeSection::dictionary);
            // The next round looks for the box on the dashboard. Left on the dictionary page, it
            // would find none whatever the candidates were.
            select(HomeSection::home);
        }
    }
    // The setup mark stands beside 設定 while the setup is not complete.
    EXPECT_EQ(shownOne(QStringLiteral("setupMark")), nullptr);
    // Changing the permission alone does not reach the window: the model takes it up in refresh().
    fixture.accessibility->trusted = false;
    model().refresh();
    settle();
    EXPECT_TRUE(shownOne(QStringLiteral("setupMark")));
    EXPECT_EQ(textOf(QStringLiteral("statusButton")), QStringLiteral("初期設定を済ませる"));
    screenshot(QStringLiteral("home-dashboard-setup"));
}

// The history page: day headers, typing in the toolbar's field filters at every keystroke,
// no match names the query; leaving the page and coming back starts with an empty search.
TEST_F(HomeWindowTest, HistoryPageSearchAndSections) {
    writeHistory(sevenEntries());
    setHistoryKept(false);
    QQuickWindow* window = openHome();
    select(HomeSection::history);
    EXPECT_TRUE(shownOne(QStringLiteral("historyNotice"))) << "saving off: the notice, and the entries still show";
    EXPECT_EQ(texts(shownAll(QStringLiteral("historySectionTitle"))).mid(0, 2),
              (QStringList{QStringLiteral("今日"), QStringLiteral("昨日")}));
    screenshot(QStringLiteral("history-filled-saving-off"));

    auto* field = qobject_cast<QQuickItem*>(shownOne(QStringLiteral("historySearch")));
    ASSERT_TRUE(field);
    // Without the focus the typed keys would not reach the field.
    field->forceActiveFocus();
    typeText(window, QStringLiteral("会議"));
    settle();
    EXPECT_EQ(shownAll(QStringLiteral("historyRow")).size(), 5u);
    // The field keeps its text, so the query is now 会議 3: two words, both of which an entry must
    // hold. All five meeting entries hold the first, only one the second.
    typeText(window, QStringLiteral(" 3"));
    settle();
    EXPECT_EQ(texts(shownAll(QStringLiteral("rowText"))), QStringList{QStringLiteral("会議の記録 3")});
    // Now the query is 会議 39, and no entry holds 39.
    typeText(window, QStringLiteral("9"));
    settle();
    EXPECT_TRUE(shownOne(QStringLiteral("historyNoResults")));
    EXPECT_EQ(textOf(QStringLiteral("placeholderTitle")), QStringLiteral("「会議 39」に一致する履歴はありません"));
    EXPECT_EQ(shownOne(QStringLiteral("historyEmpty")), nullptr);
    screenshot(QStringLiteral("history-no-results"));

    select(HomeSection::home);
    select(HomeSection::history);
    // Both the field and the filter must be cleared: an empty field above a list still filtered
    // would show fewer than seven rows.
    EXPECT_EQ(textOf(QStringLiteral("historySearch")), QString());
    EXPECT_EQ(shownAll(QStringLiteral("historyRow")).size(), 7u);
}

// Copy from a row: the check mark and its tooltip, back to the copy icon after 1.5 s;
// delete removes the row at once.
TEST_F(HomeWindowTest, CopyMarkAndDeleteOnTheHistoryPage) {
    writeHistory(sevenEntries());
    openHome();
    select(HomeSection::history);
    // Looks the buttons up again at each use, so no pointer is kept across a change of the rows.
    auto copyButtons = [&] { return shownAll(QStringLiteral("rowCopy")); };
    ASSERT_EQ(copyButtons().size(), 7u);
    // Row 1 is the edited entry, so the clipboard shows whether the edited or the original text
    // was copied.
    click(copyButtons()[1]);
    EXPECT_EQ(fixture.pasteboard->items.size(), 1u);
    EXPECT_EQ(QString::fromUtf8(fixture.pasteboard->items[0][0].second), QStringLiteral("夜のメモ(直した)"));
    auto tooltip = [&](int i) {
        QObject* button = copyButtons()[i];
        // ToolTip.text is an attached property, not one of the button's own; the button's QML
        // context is needed to resolve the name ToolTip.
        return QQmlProperty::read(button, QStringLiteral("ToolTip.text"), qmlContext(button)).toString();
    };
    // Climbs the QObject parents from the button to its row. It gives false when no row is found,
    // so the check that expects true also proves that the climb works.
    auto mark = [&](int i) {
        QObject* row = copyButtons()[i]->parent();
        while (row && row->objectName() != QStringLiteral("historyRow")) row = row->parent();
        return row ? row->property("copied").toBool() : false;
    };
    EXPECT_EQ(tooltip(1), QStringLiteral("コピーしました"));
    EXPECT_EQ(tooltip(0), QStringLiteral("コピー"));
    EXPECT_TRUE(mark(1));
    EXPECT_FALSE(mark(0));
    // One millisecond short of 1.5 s the mark must still stand; the next step reaches the limit
    // exactly.
    fixture.clock.advance(1499ms);
    settle();
    EXPECT_TRUE(mark(1));
    fixture.clock.advance(1ms);
    settle();
    EXPECT_FALSE(mark(1));
    EXPECT_EQ(tooltip(1), QStringLiteral("コピー"));

    // Deletes today's entry, so yesterday's edited one moves up to first place.
    click(shownAll(QStringLiteral("rowDelete"))[0]);
    EXPECT_EQ(shownAll(QStringLiteral("historyRow")).size(), 6u);
    EXPECT_EQ(texts(shownAll(QStringLiteral("rowText"))).first(), QStringLiteral("夜のメモ(直した)"));
}

// The window reloads when it is shown again after closing, picking up what was added.
TEST_F(HomeWindowTest, ReopeningReloads) {
    QQuickWindow* window = openHome();
    window->close();
    // Written while the window is closed, so the rows can only come from the second opening.
    writeHistory(sevenEntries());
    openHome();
    EXPECT_EQ(shownAll(QStringLiteral("recentRow")).size(), 5u);
}

namespace {

// Pixels that stand out from the region's most common colour: text, icons, controls.
int markedPixels(const QImage& image, const QRect& region, QRgb* background = nullptr) {
    std::map<QRgb, int> counts;
    // Clipping keeps pixel() inside the image. A region wholly outside it leaves nothing to count:
    // the result is 0 and the background is not set.
    const QRect r = region.intersected(image.rect());
    // Takes every second pixel in both directions, about a quarter of the area, so the result and
    // the limits set by the caller count samples: 150 stands for roughly 600 pixels. QRect's right
    // and bottom are still inside the rectangle, hence the <=.
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) ++counts[image.pixel(x, y)];
    if (counts.empty()) return 0;
    const QRgb common = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    if (background) *background = common;
    int marked = 0;
    for (const auto& [colour, n] : counts) {
        // Adds the differences of the three channels, so the distance runs from 0 to 765. Against
        // white, a grey of 200 is 165 away and counts; one of 220 is 105 away and does not, which
        // leaves out faint shades near the background.
        const int distance = std::abs(qRed(colour) - qRed(common)) + std::abs(qGreen(colour) - qGreen(common)) +
                             std::abs(qBlue(colour) - qBlue(common));
        if (distance > 120) marked += n;
    }
    return marked;
}

}  // namespace

// Every page in the light and the dark palette: written to the build folder, and checked for
// what a broken layout loses: the window is not blank, the sidebar and the page both hold text,
// and the page's background follows the palette.
TEST_F(HomeWindowTest, ScreenshotsInLightAndDarkHoldText) {
    writeHistory(sevenEntries());
    addCandidates(model(), 2);
    // The palette belongs to the whole application, so it is kept here and put back after the loop
    // for the tests that follow.
    const QPalette original = QGuiApplication::palette();
    struct Theme {
        const char* name;
        QPalette palette;
        bool dark;
    } themes[] = {{"light", original, false}, {"dark", darkPalette(), true}};
    for (const Theme& theme : themes) {
        // Set before the window opens, so that the window is built with the theme's colours.
        QGuiApplication::setPalette(theme.palette);
        QQuickWindow* window = openHome();
        ASSERT_TRUE(window);
        auto* sidebar = qobject_cast<QQuickItem*>(find(QStringLiteral("homeSidebar")));
        ASSERT_TRUE(sidebar);
        const QRectF sidebarRect = sidebar->mapRectToScene(QRectF(0, 0, sidebar->width(), sidebar->height()));
        for (HomeSection section : {HomeSection::home, HomeSection::history, HomeSection::dictionary, HomeSection::settings}) {
            select(section);
            const QString name = QStringLiteral("theme-") + rawValue(section) + u'-' + QString::fromLatin1(theme.name);
            const QImage image = screenshot(name);
            ASSERT_FALSE(image.isNull()) << name.toStdString();
            const QRect side = sidebarRect.toRect();
            // Starts past the sidebar's edge, leaving out one column, and reaches the image's last
            // column: with the sidebar's right at 199 and a width of 780 it covers 201 to 779.
            // Sidebar coordinates serve as image pixels here, which needs a scale of 1.
            const QRect detail(side.right() + 2, side.top(), image.width() - side.right() - 2, side.height());
            QRgb background = 0;
            EXPECT_GT(markedPixels(image, side), 150) << name.toStdString() << ": the sidebar holds text";
            // The settings page has a much lower limit than the others, 10 samples instead of 400.
            EXPECT_GT(markedPixels(image, detail, &background), section == HomeSection::settings ? 10 : 400)
                << name.toStdString() << ": the page holds text";
            // The most common colour of the page stands for its background; a grey value below 100
            // out of 255 counts as dark.
            EXPECT_EQ(qGray(background) < 100, theme.dark) << name.toStdString() << ": the page follows the palette";
        }
        window->close();
        // Drops the window and the engine, so the next theme does not reuse items made under this
        // one.
        windows.reset();
        engine.reset();
    }
    QGuiApplication::setPalette(original);
}

// Every text of every section reads on its background (4.5:1, large text 3:1), measured on the
// screenshots: in the light palette, and in a dark one that leaves the links and placeholders at
// Qt's light defaults, as desktop themes do. Empty fields show their placeholders.
TEST_F(HomeWindowTest, EveryTextReadsInLightAndDark) {
    writeHistory(sevenEntries());
    addCandidates(model(), 2);
    model().vocabulary().upsertEntry(QStringLiteral("あめ"), QStringLiteral("雨"), true, 100);
    const QPalette original = QGuiApplication::palette();
    const std::pair<const char*, QPalette> themes[] = {{"light", original}, {"dark", desktopDarkPalette()}};
    for (const auto& [theme, palette] : themes) {
        QGuiApplication::setPalette(palette);
        QQuickWindow* window = openHome();
        ASSERT_TRUE(window);
        window->resize(900, 1500);  // every page whole, without scrolling
        for (HomeSection section : {HomeSection::home, HomeSection::history, HomeSection::dictionary, HomeSection::settings}) {
            select(section);
            const QString name = QStringLiteral("contrast-") + rawValue(section) + u'-' + QString::fromLatin1(theme);
            const QImage image = screenshot(name);
            const std::vector<TextContrast> measured = measureTexts(window, image);
            EXPECT_GT(measured.size(), 8u) << name.toStdString();
            for (const TextContrast& t : measured) EXPECT_GE(t.ratio, t.needed) << name.toStdString() << ": " << describe(t);
            if (section == HomeSection::dictionary || section == HomeSection::history) {
                const bool placeholderMeasured = std::any_of(measured.begin(), measured.end(), [](const TextContrast& t) {
                    return t.text.startsWith(QStringLiteral("元の言葉")) || t.text == QStringLiteral("履歴を検索");
                });
                EXPECT_TRUE(placeholderMeasured) << name.toStdString();
            }
        }
        window->close();
        windows.reset();
        engine.reset();
    }
    QGuiApplication::setPalette(original);
}
