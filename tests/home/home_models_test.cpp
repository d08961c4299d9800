#include "history/history_display.h"
#include "fakes/full_disk.h"
#include "home_fixture.h"
#include "ui/home_texts.h"
#include "ui/history_page_model.h"
#include "ui/home_dashboard_model.h"
#include "ui/home_window_model.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace sorane;
using namespace sorane::testing;
using namespace std::chrono_literals;

namespace {

QVariant role(const QAbstractItemModel& rows, int row, const char* name) {
    const QHash<int, QByteArray> names = rows.roleNames();
    return rows.data(rows.index(row, 0), names.key(name));
}

QStringList column(const QAbstractItemModel& rows, const char* name) {
    QStringList out;
    for (int i = 0; i < rows.rowCount(); ++i) out << role(rows, i, name).toString();
    return out;
}

class HomeModels : public HomeFixture {
protected:
    // The window as it opens: its store reloads from the file.
    void open() {
        window.setTimeZone(tokyo);
        window.setModel(&model());
        window.windowOpened();
        dashboard.setHome(&window);
        page.setHome(&window);
    }
    QString plainTextOnClipboard() const {
        const auto& items = fixture.pasteboard->items;
        if (items.size() != 1 || items[0].size() != 1 || items[0][0].first != Pasteboard::plainTextType) return {};
        return QString::fromUtf8(items[0][0].second);
    }

    HomeWindowModel window;
    HomeDashboardModel dashboard;
    HistoryPageModel page;
};

}  // namespace

// No history yet, saving on: the recent box's text names the key, no "すべて見る", and the
// history page shows the empty placeholder rather than the no-results one.
TEST_F(HomeModels, EmptyHistory) {
    open();
    EXPECT_FALSE(dashboard.hasEntries());
    EXPECT_EQ(dashboard.emptyText(), QStringLiteral("まだありません。右の Ctrlを押して話すと、ここに表示されます。"));
    EXPECT_EQ(dashboard.recent()->rowCount(), 0);
    EXPECT_EQ(page.listState(), QStringLiteral("empty"));
    EXPECT_EQ(page.emptyDescription(), QStringLiteral("右の Ctrlを押して話すと、入れた文がここに残ります。"));
    page.setQuery(QStringLiteral("何か"));
    EXPECT_EQ(page.listState(), QStringLiteral("empty"));
    EXPECT_FALSE(page.noticeShown());
    EXPECT_EQ(dashboard.totalValue(), QStringLiteral("0 回"));
}

// Saving off with an existing history: the notice stands above the entries, which still show;
// the dashboard's empty text is the saving-off one.
TEST_F(HomeModels, SavingOffKeepsShowingTheHistory) {
    writeHistory({historyEntry(QStringLiteral("一つ目"), tokyoTime("2026-03-04 09:05:00"))});
    setHistoryKept(false);
    open();
    EXPECT_TRUE(page.noticeShown());
    EXPECT_EQ(page.listState(), QStringLiteral("list"));
    EXPECT_EQ(column(*page.rows(), "text"), QStringList{QStringLiteral("一つ目")});
    writeHistory({});
    window.windowActiveChanged(true);
    EXPECT_EQ(dashboard.emptyText(), home::historyOffText);
}

// Seven entries: five rows with four dividers; dashboard times and history day sections.
TEST_F(HomeModels, RecentRowsAndDaySections) {
    std::vector<DictationEntry> entries = {
        historyEntry(QStringLiteral("朝の連絡"), tokyoTime("2026-03-04 09:05:00")),
        historyEntry(QStringLiteral("夜のメモ"), tokyoTime("2026-03-03 21:30:00"), QStringLiteral("夜のメモ(修正)")),
    };
    for (int i = 0; i < 5; ++i)
        entries.push_back(historyEntry(QStringLiteral("古い %1").arg(i), tokyoTime("2026-03-02 21:30:00").addSecs(-60 * i)));
    writeHistory(entries);
    open();

    const QAbstractItemModel& recent = *dashboard.recent();
    ASSERT_EQ(recent.rowCount(), 5);
    EXPECT_EQ(column(recent, "divider"), (QStringList{"true", "true", "true", "true", "false"}));
    EXPECT_EQ(column(recent, "timeText").mid(0, 3),
              (QStringList{QStringLiteral("9:05"), QStringLiteral("昨日 21:30"), QStringLiteral("3月2日(月) 21:30")}));
    EXPECT_EQ(role(recent, 1, "text").toString(), QStringLiteral("夜のメモ(修正)"));
    EXPECT_TRUE(role(recent, 1, "edited").toBool());
    EXPECT_FALSE(role(recent, 0, "edited").toBool());
    EXPECT_TRUE(dashboard.hasEntries());

    const QAbstractItemModel& rows = *page.rows();
    ASSERT_EQ(rows.rowCount(), 7);
    EXPECT_EQ(column(rows, "day").mid(0, 3),
              (QStringList{QStringLiteral("今日"), QStringLiteral("昨日"), QStringLiteral("3月2日(月)")}));
    EXPECT_EQ(column(rows, "timeText").mid(0, 2), (QStringList{QStringLiteral("9:05"), QStringLiteral("21:30")}));
    EXPECT_EQ(dashboard.todayValue(), QStringLiteral("1 回・4 文字"));
    EXPECT_EQ(dashboard.totalValue(), QStringLiteral("7 回"));

    // The next day, the same entries move to 昨日 without anything else happening.
    fixture.clock.advance(14h);
    EXPECT_EQ(role(rows, 0, "day").toString(), QStringLiteral("昨日"));
    EXPECT_EQ(role(recent, 0, "timeText").toString(), QStringLiteral("昨日 9:05"));
    EXPECT_EQ(dashboard.todayValue(), QStringLiteral("0 回・0 文字"));
}

// Search follows every change of the query: two words keep entries holding both; no match
// shows the no-results placeholder naming the query.
TEST_F(HomeModels, SearchWithTwoWordsAndWithoutResults) {
    writeHistory({
        historyEntry(QStringLiteral("明日の会議のメモ"), tokyoTime("2026-03-04 09:05:00")),
        historyEntry(QStringLiteral("会議室の予約"), tokyoTime("2026-03-04 08:00:00")),
        historyEntry(QStringLiteral("買い物メモ"), tokyoTime("2026-03-03 08:00:00")),
    });
    open();
    struct Case {
        const char* query;
        QStringList texts;
        const char* state;
    } cases[] = {
        {"", {"明日の会議のメモ", "会議室の予約", "買い物メモ"}, "list"},
        {"会議", {"明日の会議のメモ", "会議室の予約"}, "list"},
        {"会議 メモ", {"明日の会議のメモ"}, "list"},
        {"メモ　会議", {"明日の会議のメモ"}, "list"},  // an ideographic space separates too
        {"メモ", {"明日の会議のメモ", "買い物メモ"}, "list"},
        {"旅行", {}, "noResults"},
        {" ", {"明日の会議のメモ", "会議室の予約", "買い物メモ"}, "list"},
    };
    for (const Case& c : cases) {
        page.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(column(*page.rows(), "text"), c.texts) << c.query;
        EXPECT_EQ(page.listState(), QString::fromLatin1(c.state)) << c.query;
    }
    page.setQuery(QStringLiteral("旅行"));
    EXPECT_EQ(page.noResultsText(), QStringLiteral("「旅行」に一致する履歴はありません"));
    page.setQuery(QStringLiteral("メモ"));
    EXPECT_EQ(column(*page.rows(), "day"), (QStringList{QStringLiteral("今日"), QStringLiteral("昨日")}));
}

// Copy puts the display text on the clipboard as plain text and marks the row for 1.5 s; a
// second copy moves the mark, and the first wait leaves the new mark alone.
TEST_F(HomeModels, CopyMarkLastsOnePointFiveSecondsAndMoves) {
    const DictationEntry first = historyEntry(QStringLiteral("そらね"), tokyoTime("2026-03-04 09:05:00"), QStringLiteral("Sorane"));
    const DictationEntry second = historyEntry(QStringLiteral("二つ目"), tokyoTime("2026-03-04 09:00:00"));
    writeHistory({first, second});
    fixture.pasteboard->copyFromOtherApplication({{{QStringLiteral("text/html"), "<b>old</b>"}}});
    open();

    struct Page {
        const char* name;
        std::function<void(const QString&)> copy;
        std::function<QString()> copied;
        QAbstractItemModel* rows;
    } pages[] = {
        {"dashboard", [&](const QString& id) { dashboard.copy(id); }, [&] { return dashboard.copiedId(); }, dashboard.recent()},
        {"history", [&](const QString& id) { page.copy(id); }, [&] { return page.copiedId(); }, page.rows()},
    };
    for (const Page& p : pages) {
        p.copy(idOf(first));
        EXPECT_EQ(plainTextOnClipboard(), QStringLiteral("Sorane")) << p.name << ": the edited text, alone";
        EXPECT_EQ(p.copied(), idOf(first));
        EXPECT_EQ(column(*p.rows, "copied"), (QStringList{"true", "false"})) << p.name;
        fixture.clock.advance(1000ms);
        p.copy(idOf(second));
        EXPECT_EQ(p.copied(), idOf(second)) << p.name;
        fixture.clock.advance(600ms);
        EXPECT_EQ(p.copied(), idOf(second)) << p.name << ": the first wait finds another id";
        fixture.clock.advance(899ms);
        EXPECT_EQ(p.copied(), idOf(second)) << p.name;
        fixture.clock.advance(1ms);
        EXPECT_EQ(p.copied(), QString()) << p.name << ": 1.5 s after the second copy";
        EXPECT_EQ(column(*p.rows, "copied"), (QStringList{"false", "false"})) << p.name;

        // The same entry again: the mark lasts from the second copy.
        p.copy(idOf(first));
        fixture.clock.advance(1000ms);
        p.copy(idOf(first));
        fixture.clock.advance(1499ms);
        EXPECT_EQ(p.copied(), idOf(first)) << p.name << ": the first copy's wait does not end it";
        fixture.clock.advance(1ms);
        EXPECT_EQ(p.copied(), QString()) << p.name;
    }
    // Each page has its own mark.
    dashboard.copy(idOf(first));
    EXPECT_EQ(page.copiedId(), QString());
}

// Deleting removes the entry from the file at once and reloads; other entries stay, even those
// another process added meanwhile.
TEST_F(HomeModels, DeleteRemovesFromTheFileAndReloads) {
    const DictationEntry a = historyEntry(QStringLiteral("一"), tokyoTime("2026-03-04 09:05:00"));
    const DictationEntry b = historyEntry(QStringLiteral("二"), tokyoTime("2026-03-04 09:00:00"));
    writeHistory({a, b});
    open();
    const DictationEntry c = historyEntry(QStringLiteral("ほかのアプリから"), tokyoTime("2026-03-04 09:30:00"));
    writeHistory({c, a, b});
    page.remove(idOf(a));
    EXPECT_EQ(column(*page.rows(), "text"), (QStringList{QStringLiteral("ほかのアプリから"), QStringLiteral("二")}));
    EXPECT_EQ(history::loadEntries().size(), 2u);
    page.remove(QStringLiteral("not an id"));
    EXPECT_EQ(page.rows()->rowCount(), 2);
    EXPECT_EQ(page.removeError(), QString());

    // A delete that cannot be written says so; the entry stays, and the next delete clears it.
    QSignalSpy error(&page, &HistoryPageModel::removeErrorChanged);
    {
        ScopedFileWriteSteps full(writeFailures().front().steps);
        page.remove(idOf(b));
    }
    EXPECT_EQ(page.removeError(), home::historyNotRemovedText);
    EXPECT_EQ(page.rows()->rowCount(), 2);
    page.remove(idOf(b));
    EXPECT_EQ(page.removeError(), QString());
    EXPECT_EQ(error.count(), 2);
    EXPECT_EQ(column(*page.rows(), "text"), QStringList{QStringLiteral("ほかのアプリから")});
}

// The store reloads when the window opens (then the model refreshes), when the last text
// changes, when the window becomes active and when a dictation's entry is written (below); at
// no other time.
TEST_F(HomeModels, ReloadMoments) {
    open();
    QSignalSpy reloads(&window.store(), &HistoryStore::entriesChanged);
    auto append = [&](const char* text) {
        std::vector<DictationEntry> entries = history::loadEntries();
        entries.insert(entries.begin(), historyEntry(QString::fromUtf8(text), tokyoTime("2026-03-04 09:00:00")));
        writeHistory(entries);
    };
    append("一");
    window.windowActiveChanged(false);
    EXPECT_EQ(window.store().entries().size(), 0u) << "losing the focus reloads nothing";
    window.windowActiveChanged(true);
    EXPECT_EQ(window.store().entries().size(), 1u);
    window.windowActiveChanged(true);
    append("二");
    window.windowActiveChanged(true);
    EXPECT_EQ(window.store().entries().size(), 1u) << "still active: no new reload";

    model().settings().setLastText(QStringLiteral("二"));
    EXPECT_EQ(window.store().entries().size(), 2u);
    append("三");
    model().settings().setLastText(QStringLiteral("二"));
    EXPECT_EQ(window.store().entries().size(), 2u) << "the same last text reloads nothing";

    fixture.accessibility->trusted = false;
    window.windowOpened();
    EXPECT_EQ(window.store().entries().size(), 3u);
    EXPECT_FALSE(model().accessibilityTrusted()) << "opening refreshes the model after the reload";
}

// Erasing all data while the window is open empties its pages: the last text goes first, and
// a reload at that moment still found the old entries.
TEST_F(HomeModels, ErasingAllDataEmptiesTheOpenPages) {
    open();
    writeHistory({historyEntry(QStringLiteral("一"), tokyoTime("2026-03-04 09:00:00"))});
    model().settings().setLastText(QStringLiteral("一"));
    ASSERT_EQ(window.store().entries().size(), 1u);
    model().eraseAllData();
    EXPECT_TRUE(history::loadEntries().empty());
    EXPECT_TRUE(window.store().entries().empty());
}

// Dictations while the window stays open: each one's record reaches the dashboard and the
// history page once it is written, which happens after the text went in. A second dictation
// of the same text is a new entry too.
TEST_F(HomeModels, DictationsShowOnTheOpenPages) {
    open();
    model().checkModelForCurrentLanguage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().modelState() == ModelState::installed(); }, 5000));
    VoiceInputController& controller = model().controller();
    auto dictate = [&](const QString& text) {
        fixture.engine->setAnswer(text);
        model().toggleDictation();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller.phase() == VoiceInputController::Phase::listening; }, 5000));
        ASSERT_TRUE(fixture.deliverBuffer());
        model().toggleDictation();
        // The paste waits on the clock for the field to take the text.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                fixture.clock.advance(100ms);
                return controller.phase() == VoiceInputController::Phase::idle;
            },
            5000));
    };
    struct Step {
        const char* text;
        QStringList recent;
        const char* today;
        const char* total;
    } steps[] = {
        {"一つ目の文", {QStringLiteral("一つ目の文")}, "1 回・5 文字", "1 回"},
        {"二つ目", {QStringLiteral("二つ目"), QStringLiteral("一つ目の文")}, "2 回・8 文字", "2 回"},
        {"二つ目", {QStringLiteral("二つ目"), QStringLiteral("二つ目"), QStringLiteral("一つ目の文")}, "3 回・11 文字", "3 回"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.today);
        dictate(QString::fromUtf8(step.text));
        EXPECT_EQ(history::loadEntries().size(), static_cast<std::size_t>(step.recent.size())) << "recorded";
        EXPECT_EQ(column(*dashboard.recent(), "text"), step.recent);
        EXPECT_EQ(dashboard.todayValue(), QString::fromUtf8(step.today));
        EXPECT_EQ(dashboard.totalValue(), QString::fromUtf8(step.total));
        EXPECT_TRUE(dashboard.hasEntries());
        EXPECT_EQ(page.rows()->rowCount(), step.recent.size());
    }
}

// The sidebar: four sections in order, the candidate badge and its tooltip, the setup mark;
// selecting nothing, an unknown section or the current one changes nothing.
TEST_F(HomeModels, SidebarRowsBadgeAndSelection) {
    open();
    QStringList titles;
    for (const QVariant& row : HomeWindowModel::sections()) titles << row.toMap().value(QStringLiteral("title")).toString();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("ホーム"), QStringLiteral("辞書"), QStringLiteral("履歴"), QStringLiteral("設定")}));

    struct Case {
        int candidates;
        bool shown;
    } cases[] = {{2, true}, {0, false}};
    for (const Case& c : cases) {
        VocabularySettings record = model().vocabulary().settings();
        record.candidates.reset();
        if (c.candidates) {
            record.candidates.emplace();
            for (int i = 0; i < c.candidates; ++i)
                record.candidates->push_back({QUuid::createUuid(), QStringLiteral("そらね%1").arg(i), QStringLiteral("Sorane"), true, 800000000.0 + i});
        }
        model().vocabulary().setSettings(record);
        EXPECT_EQ(window.candidateCount(), c.candidates);
        EXPECT_EQ(dashboard.candidatesShown(), c.shown);
        if (c.shown) {
            EXPECT_EQ(window.candidateTooltip(), QStringLiteral("確認待ちの言葉 2 件"));
            EXPECT_EQ(dashboard.candidatesHeadline(), QStringLiteral("確認待ちの言葉 2 件"));
        }
    }

    EXPECT_FALSE(window.setupMarkShown());
    fixture.accessibility->trusted = false;
    model().refresh();
    EXPECT_TRUE(window.setupMarkShown());
    EXPECT_EQ(dashboard.statusHeadline(), QStringLiteral("初期設定が済んでいません"));

    QSignalSpy changes(&model(), &AppModel::homeSectionChanged);
    window.select(QStringLiteral("history"));
    EXPECT_EQ(model().homeSection(), HomeSection::history);
    for (const char* raw : {"history", "", "nowhere"}) window.select(QString::fromLatin1(raw));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(window.section(), QStringLiteral("history"));
    dashboard.showSection(QStringLiteral("settings"));
    EXPECT_EQ(model().homeSection(), HomeSection::settings);
}

// The key grid follows the settings at once.
TEST_F(HomeModels, KeyModeAndLanguageFollowTheSettings) {
    open();
    model().settings().setKey(TriggerKey::rightShift);
    model().settings().setMode(PressMode::hold);
    model().settings().setLanguage(InputLanguage::en);
    EXPECT_EQ(dashboard.keyName(), QStringLiteral("右の ⇧ Shift"));
    EXPECT_EQ(dashboard.modeName(), displayName(PressMode::hold));
    EXPECT_EQ(dashboard.languageName(), QStringLiteral("英語"));
}

// A file another process rewrote with garbage reads as empty; a 100,000-character entry shows
// whole and counts.
TEST_F(HomeModels, BadHistoryFiles) {
    const QString huge(100000, QChar(u'あ'));
    writeHistory({historyEntry(huge, tokyoTime("2026-03-04 09:05:00"))});
    open();
    EXPECT_EQ(role(*page.rows(), 0, "text").toString().size(), 100000);
    EXPECT_EQ(dashboard.todayValue(), QStringLiteral("1 回・100,000 文字"));
    page.setQuery(QStringLiteral("ああ"));
    EXPECT_EQ(page.rows()->rowCount(), 1);

    QFile file(*history::fileURL());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[{\"id\": 1");
    file.close();
    window.windowActiveChanged(false);
    window.windowActiveChanged(true);
    EXPECT_EQ(page.listState(), QStringLiteral("empty"));
    EXPECT_FALSE(dashboard.hasEntries());
}
