// The tray as a desktop shell sees it: this test is the StatusNotifierWatcher of a private
// session bus, reads the icon and the dbusmenu layout of the item that registers, and clicks.

#include "ui/app_icons.h"

#include <QApplication>
#include <gtest/gtest.h>

#include "shell_desktop/desktop.h"

using namespace sorane;
using namespace sorane::testing;

namespace {

// The menu as lines: "T:" a row that cannot be chosen, "B:" an enabled button, "b:" a
// disabled one, "---" a separator. Rows the shell would not show are left out.
QStringList menuLines(const DBusMenuItem& root) {
    QStringList out;
    for (const DBusMenuItem& item : root.children) {
        if (!item.visible()) continue;
        if (item.isSeparator()) out << QStringLiteral("---");
        else out << (item.enabled() ? QStringLiteral("B:") : QStringLiteral("b:")) + item.text();
    }
    return out;
}

const QStringList windowRows{"---", "B:ホーム…", "B:辞書…", "B:使い方…", "B:設定…", "B:終了"};

class TrayShell : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop_ = std::make_unique<PrivateDesktop>();
        if (!desktop_->start(&why_)) desktop_.reset();
    }
    static void TearDownTestSuite() { desktop_.reset(); }

    void SetUp() override {
        if (!desktop_) GTEST_SKIP() << why_.toStdString();
        watcher_ = std::make_unique<StatusNotifierWatcher>(desktop_->connect(QStringLiteral("watcher")));
        ASSERT_TRUE(watcher_->registerOnBus());
    }
    void TearDown() override {
        app_.stop();
        watcher_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    }

    // The helper that runs the real tray classes over a model of fakes.
    void startTrayApp(const QStringList& arguments = {}) {
        app_.start(QStringLiteral(SORANE_TRAY_APP), arguments, desktop_->environment(desktop_->newHome()));
        ASSERT_TRUE(app_.waitForLine(QStringLiteral("ready"), 0, 20000)) << app_.errors().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher_->items().empty(); }, 10000)) << "no item registered";
        item_ = watcher_->items().back();
    }

    QStringList menu() {
        const auto layout = watcher_->menuLayout(item_);
        return layout ? menuLines(*layout) : QStringList{QStringLiteral("(no menu)")};
    }
    // The menu follows the model in the helper's next turns: wait for it, within a deadline.
    ::testing::AssertionResult menuBecomes(const QStringList& expected) {
        QStringList seen;
        if (QTest::qWaitFor([&] { return (seen = menu()) == expected; }, 5000)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "menu:\n  " << seen.join(QStringLiteral("\n  ")).toStdString()
                                             << "\nexpected:\n  " << expected.join(QStringLiteral("\n  ")).toStdString();
    }
    ::testing::AssertionResult iconBecomes(TrayIconKind kind) {
        const QImage expected = trayIcon(kind).pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32);
        QImage seen;
        if (QTest::qWaitFor([&] {
                seen = watcher_->iconPixmap(item_);
                return !seen.isNull() && seen.scaled(expected.size()) == expected;
            }, 5000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "icon is not " << trayIconName(kind).toStdString() << " (seen "
                                             << seen.width() << "x" << seen.height() << ")";
    }
    int menuId(const QString& label) {
        const auto layout = watcher_->menuLayout(item_);
        if (!layout) return -1;
        for (const DBusMenuItem& item : layout->children)
            if (item.text() == label && item.visible()) return item.id;
        return -1;
    }
    bool click(const QString& label) {
        const int id = menuId(label);
        return id >= 0 && watcher_->clickMenuItem(item_, id);
    }
    QString toolTipTitle() {
        const QVariant value = watcher_->itemProperty(item_, QStringLiteral("ToolTip"));
        if (!value.canConvert<QDBusArgument>()) return {};
        const QDBusArgument argument = value.value<QDBusArgument>();
        QString iconName, title, text;
        argument.beginStructure();
        argument >> iconName;
        argument.beginArray();
        while (!argument.atEnd()) {
            int w = 0, h = 0;
            QByteArray data;
            argument.beginStructure();
            argument >> w >> h >> data;
            argument.endStructure();
        }
        argument.endArray();
        argument >> title >> text;
        argument.endStructure();
        return title;
    }

    static std::unique_ptr<PrivateDesktop> desktop_;
    static QString why_;
    std::unique_ptr<StatusNotifierWatcher> watcher_;
    RegisteredItem item_;
    AppProcess app_;
};

std::unique_ptr<PrivateDesktop> TrayShell::desktop_;
QString TrayShell::why_;

}  // namespace

// Each state the menu must tell apart, read from the shell's side, with the icon that goes with it.
TEST_F(TrayShell, RowsAndIconFollowTheState) {
    startTrayApp();
    EXPECT_TRUE(menuBecomes(QStringList{"b:右の Ctrlを1回押すと聞き始めます", "B:話す", "b:最後の文をもう一度入れる"} + windowRows));
    EXPECT_TRUE(iconBecomes(TrayIconKind::mic));
    EXPECT_EQ(toolTipTitle(), QStringLiteral("Sorane"));

    // Trusted, but the microphone refused: the plain microphone, and the setup row.
    ASSERT_TRUE(app_.command(QStringLiteral("mic denied")));
    EXPECT_TRUE(menuBecomes(QStringList{"b:右の Ctrlを1回押すと聞き始めます", "B:初期設定を済ませる…", "B:話す",
                                        "b:最後の文をもう一度入れる"} +
                            windowRows));
    EXPECT_TRUE(iconBecomes(TrayIconKind::mic));
    ASSERT_TRUE(app_.command(QStringLiteral("trusted 0")));
    EXPECT_TRUE(iconBecomes(TrayIconKind::micBadgeXmark));
    ASSERT_TRUE(app_.command(QStringLiteral("trusted 1")));
    ASSERT_TRUE(app_.command(QStringLiteral("mic authorized")));
    EXPECT_TRUE(iconBecomes(TrayIconKind::mic));

    ASSERT_TRUE(app_.command(QStringLiteral("key fn")));
    ASSERT_TRUE(app_.command(QStringLiteral("lasttext こんにちは")));
    ASSERT_TRUE(app_.command(QStringLiteral("candidates 3")));
    ASSERT_TRUE(app_.command(QStringLiteral("error 音声を文字にできません & もう一度")));
    EXPECT_TRUE(menuBecomes(QStringList{"b:fn キーを1回押すと聞き始めます", "b:音声を文字にできません & もう一度", "B:話す",
                                        "B:最後の文をもう一度入れる", "B:確認待ちの言葉 3 件…"} +
                            windowRows));

    ASSERT_TRUE(app_.command(QStringLiteral("mode hold")));
    ASSERT_TRUE(app_.command(QStringLiteral("candidates 0")));
    ASSERT_TRUE(app_.command(QStringLiteral("error")));
    EXPECT_TRUE(menuBecomes(QStringList{"b:fn キーを押している間だけ聞きます", "B:話す", "B:最後の文をもう一度入れる"} +
                            windowRows));
    ASSERT_TRUE(app_.command(QStringLiteral("candidates 1")));
    ASSERT_TRUE(app_.command(QStringLiteral("candidates none")));
    EXPECT_TRUE(menuBecomes(QStringList{"b:fn キーを押している間だけ聞きます", "B:話す", "B:最後の文をもう一度入れる"} +
                            windowRows));
}

// A dictation run from the menu: talk, cancel, talk, finish; the icon and rows of each phase.
TEST_F(TrayShell, DictationFromTheMenu) {
    startTrayApp();
    ASSERT_TRUE(app_.command(QStringLiteral("lasttext 前の文")));
    qsizetype from = app_.mark();
    ASSERT_TRUE(click(QStringLiteral("話す")));
    ASSERT_TRUE(app_.waitForLine(QStringLiteral("phase listening"), from));
    EXPECT_TRUE(menuBecomes(QStringList{"b:聞いています: もう1回押すと止めて入れます(Esc で取り消し)", "B:完了", "B:取り消す",
                                        "b:最後の文をもう一度入れる"} +
                            windowRows));
    EXPECT_TRUE(iconBecomes(TrayIconKind::waveform));
    EXPECT_EQ(toolTipTitle(), QStringLiteral("聞いています"));

    from = app_.mark();
    ASSERT_TRUE(click(QStringLiteral("取り消す")));
    ASSERT_TRUE(app_.waitForLine(QStringLiteral("phase idle"), from));
    EXPECT_TRUE(iconBecomes(TrayIconKind::mic));

    // Held in finishing by the recognizer until the test lets it go.
    from = app_.mark();
    ASSERT_TRUE(click(QStringLiteral("話す")));
    ASSERT_TRUE(app_.waitForLine(QStringLiteral("phase listening"), from));
    ASSERT_TRUE(app_.command(QStringLiteral("gate closed")));
    ASSERT_TRUE(app_.command(QStringLiteral("answer こんにちは")));
    ASSERT_TRUE(app_.command(QStringLiteral("deliver")));
    from = app_.mark();
    ASSERT_TRUE(click(QStringLiteral("完了")));
    ASSERT_TRUE(app_.waitForLine(QStringLiteral("phase finishing"), from));
    EXPECT_TRUE(menuBecomes(QStringList{"b:文字にしています…", "b:話す", "b:最後の文をもう一度入れる"} + windowRows));
    EXPECT_TRUE(iconBecomes(TrayIconKind::ellipsis));
    // Choosing the disabled row changes nothing.
    from = app_.mark();
    watcher_->clickMenuItem(item_, menuId(QStringLiteral("話す")));
    ASSERT_TRUE(app_.command(QStringLiteral("gate open")));
    // The text goes in; the clipboard comes back half a second later, and the dictation ends.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        app_.command(QStringLiteral("advance 1"));
        return app_.linesSince(from).contains(QStringLiteral("phase idle"));
    }, 10000));
    EXPECT_FALSE(app_.linesSince(from).contains(QStringLiteral("phase listening")));
    EXPECT_TRUE(iconBecomes(TrayIconKind::mic));
}

// The window rows open the home window at their sections or the guide; quitting ends the process.
TEST_F(TrayShell, WindowRowsAndQuit) {
    startTrayApp();
    ASSERT_TRUE(app_.command(QStringLiteral("mic denied")));
    struct Case {
        const char* row;
        const char* opened;
    } cases[] = {
        {"設定…", "opened home section=settings"},    {"辞書…", "opened home section=dictionary"},
        {"ホーム…", "opened home section=home"},      {"使い方…", "opened guide section=home"},
        {"初期設定を済ませる…", "opened guide section=home"},
    };
    for (const Case& c : cases) {
        const qsizetype from = app_.mark();
        ASSERT_TRUE(click(QString::fromUtf8(c.row))) << c.row;
        EXPECT_TRUE(app_.waitForLine(QString::fromUtf8(c.opened), from)) << c.row << "\n" << app_.output().toStdString();
    }
    ASSERT_TRUE(app_.command(QStringLiteral("candidates 2")));
    const qsizetype from = app_.mark();
    ASSERT_TRUE(click(QStringLiteral("確認待ちの言葉 2 件…")));
    EXPECT_TRUE(app_.waitForLine(QStringLiteral("opened home section=dictionary"), from));

    ASSERT_TRUE(click(QStringLiteral("終了")));
    ASSERT_TRUE(app_.waitForExit());
    EXPECT_EQ(app_.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app_.process().exitCode(), 0) << app_.errors().toStdString();
}

// A plain click on the icon (which is no menu by itself for the shell) shows the menu too.
TEST_F(TrayShell, APlainClickShowsTheMenu) {
    startTrayApp();
    XProbe probe(desktop_->display());
    const auto popups = [&] {
        int count = 0;
        for (const XWindow& window : probe.topLevelWindows()) count += window.viewable;
        return count;
    };
    const int before = popups();
    EXPECT_FALSE(watcher_->itemProperty(item_, QStringLiteral("ItemIsMenu")).toBool());
    ASSERT_TRUE(watcher_->activate(item_, 100, 100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return popups() > before; }, 5000));
}

// The real application registers its tray too: a fresh start under the test harness, with no
// accessibility bus (so not trusted) and no sound server (so not ready). With its windows open
// (the settings window by "-openSettings", the others from the menu) quitting ends it cleanly,
// the sanitizers' exit report included.
TEST_F(TrayShell, TheRealApplicationShowsItsTray) {
    app_.start(QStringLiteral(SORANE_EXECUTABLE), {QStringLiteral("-openSettings")},
               desktop_->environment(desktop_->newHome()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher_->items().empty(); }, 20000)) << app_.errors().toStdString();
    item_ = watcher_->items().back();
    EXPECT_TRUE(menuBecomes(QStringList{"b:右の Ctrlを1回押すと聞き始めます", "B:初期設定を済ませる…", "B:話す",
                                        "b:最後の文をもう一度入れる"} +
                            windowRows));
    EXPECT_TRUE(iconBecomes(TrayIconKind::micBadgeXmark));
    EXPECT_EQ(watcher_->itemProperty(item_, QStringLiteral("Title")).toString(), QStringLiteral("Sorane"));

    XProbe probe(desktop_->display());
    EXPECT_TRUE(probe.waitForViewable(QStringLiteral("Sorane の設定"), 20000)) << app_.errors().toStdString();
    ASSERT_TRUE(click(QStringLiteral("使い方…")));
    EXPECT_TRUE(probe.waitForViewable(QStringLiteral("Sorane の使い方"), 20000)) << app_.errors().toStdString();
    ASSERT_TRUE(click(QStringLiteral("ホーム…")));
    EXPECT_TRUE(probe.waitForViewable(QStringLiteral("Sorane"), 20000)) << app_.errors().toStdString();
    ASSERT_TRUE(click(QStringLiteral("設定…")));

    ASSERT_TRUE(click(QStringLiteral("終了")));
    ASSERT_TRUE(app_.waitForExit());
    EXPECT_EQ(app_.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app_.process().exitCode(), 0) << app_.errors().toStdString();
}

QCoreApplication* soraneCreateApplication(int& argc, char** argv) {
    // Only to render our own icons for comparison; the programs under test use the X server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
}
