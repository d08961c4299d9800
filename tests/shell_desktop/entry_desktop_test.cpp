// The real application on a private desktop: one instance per session, the windows a later
// start and "-openSettings" open, a missing tray, and an X server that goes away.

#include <QApplication>
#include <gtest/gtest.h>

// Before the X11 headers, whose macros clash with Qt names.
#include "ui/readable_colors.h"

#include "platform/linux/tray_panel_x11.h"
#include "shell_desktop/desktop.h"

#include <algorithm>
#include <map>

using namespace sorane::testing;

namespace {

class EntryDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!desktop_.start(&why)) GTEST_SKIP() << why.toStdString();
        probe_ = std::make_unique<XProbe>(desktop_.display());
        ASSERT_TRUE(probe_->isOpen());
    }

    // Another start of the application in the same session; its exit code.
    int laterStart(const QString& home, const QStringList& arguments = {}) {
        AppProcess later;
        later.start(QStringLiteral(SORANE_EXECUTABLE), arguments, desktop_.environment(home));
        if (!later.waitForExit(20000)) return -1;
        return later.process().exitCode();
    }

    PrivateDesktop desktop_;
    std::unique_ptr<XProbe> probe_;
};

}  // namespace

// No tray host at all (no watcher, no XEmbed tray): the log says so, the application keeps
// running, and starting it again opens the home window and gives it the focus.
TEST_F(EntryDesktop, WithoutATrayAStartAgainOpensTheHomeWindow) {
    const QString home = desktop_.newHome();
    AppProcess first;
    first.start(QStringLiteral(SORANE_EXECUTABLE), {QStringLiteral("-openSettings")}, desktop_.environment(home));
    if (logGoesToStandardError()) {
        EXPECT_TRUE(first.waitForError(QStringLiteral("トレイが見つかりません"), 20000)) << first.errors().toStdString();
    }
    // "-openSettings" works without a tray, and under the test harness nothing else opens.
    ASSERT_TRUE(probe_->waitForViewable(QStringLiteral("Sorane の設定"), 20000)) << first.errors().toStdString();
    EXPECT_FALSE(probe_->viewable(QStringLiteral("Sorane")));
    EXPECT_FALSE(probe_->viewable(QStringLiteral("Sorane の使い方")));

    EXPECT_EQ(laterStart(desktop_.newHome()), 0);
    ASSERT_TRUE(probe_->waitForViewable(QStringLiteral("Sorane"))) << first.errors().toStdString();
    const unsigned long homeWindow = probe_->viewable(QStringLiteral("Sorane"))->id;
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe_->focusedTopLevel() == homeWindow; }, 5000));
    if (logGoesToStandardError()) {
        EXPECT_FALSE(first.errors().contains(QStringLiteral("窓を作れません")));
    }

    // A third start while it is open brings the same window forward, opening no second one.
    EXPECT_EQ(laterStart(desktop_.newHome(), {QStringLiteral("-openGuide")}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe_->focusedTopLevel() == homeWindow; }, 5000));
    int homes = 0;
    for (const XWindow& window : probe_->topLevelWindows())
        homes += window.viewable && window.title == QLatin1String("Sorane");
    EXPECT_EQ(homes, 1);
    EXPECT_FALSE(probe_->viewable(QStringLiteral("Sorane の使い方"))) << "the later start's arguments are its own";
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

// A tray of the older kind (XEmbed, no watcher on the bus) gets the icon, and a plain click on
// it shows the menu.
TEST_F(EntryDesktop, AnXEmbedTrayShowsTheIconAndItsMenu) {
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) GTEST_SKIP() << "trayer is not installed";
    AppProcess tray;
    tray.start(QStringLiteral("trayer"), {}, desktop_.environment(desktop_.newHome()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe_->selectionHasOwner("_NET_SYSTEM_TRAY_S0"); }, 10000));

    AppProcess app;
    app.start(QStringLiteral(SORANE_EXECUTABLE), {}, desktop_.environment(desktop_.newHome()));
    std::optional<XWindow> icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = probe_->dockedWindowOf("sorane")).has_value(); }, 20000))
        << app.errors().toStdString();
    const auto viewableTopLevels = [&] {
        int count = 0;
        for (const XWindow& window : probe_->topLevelWindows()) count += window.viewable;
        return count;
    };
    // The icon stands out on the tray's light panel: its strongest pixel against the panel's
    // colour is at least 3:1 (the theme's grey was 1.3:1).
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QImage shown = probe_->imageOf(icon->id);
        if (shown.isNull()) return false;
        std::map<QRgb, int> counts;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) ++counts[shown.pixel(x, y)];
        const QColor panel(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
        double strongest = 1;
        for (const auto& [colour, n] : counts) strongest = std::max(strongest, sorane::contrastRatio(QColor(colour), panel));
        return strongest >= 3.0;
    }, 10000)) << [&] {
        const sorane::TrayPanelLook look = sorane::X11TrayPanel(desktop_.display()).look();
        return QStringLiteral("recolours %1 foreground %2 background %3")
            .arg(look.recoloursSymbolicIcons)
            .arg(look.foreground.value_or(0), 0, 16)
            .arg(look.background.value_or(0), 0, 16)
            .toStdString();
    }();
    const int before = viewableTopLevels();
    probe_->click(icon->id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewableTopLevels() > before; }, 5000));
    EXPECT_FALSE(app.errors().contains(QStringLiteral("トレイが見つかりません")));
}

// Outside the test harness a first start shows the guide; "-openSettings" opens the settings
// window as well.
TEST_F(EntryDesktop, AFirstStartShowsTheGuideAndTheSettingsWindowWhenAsked) {
    AppProcess app;
    app.start(QStringLiteral(SORANE_EXECUTABLE), {QStringLiteral("-openSettings")},
              desktop_.environment(desktop_.newHome(), /*testHarness=*/false));
    EXPECT_TRUE(probe_->waitForViewable(QStringLiteral("Sorane の使い方"), 20000)) << app.errors().toStdString();
    EXPECT_TRUE(probe_->waitForViewable(QStringLiteral("Sorane の設定"))) << app.errors().toStdString();
    EXPECT_FALSE(probe_->viewable(QStringLiteral("Sorane")));
}

// Under the test harness "-openHome" with a section opens the home window at once.
TEST_F(EntryDesktop, OpenHomeUnderTheHarness) {
    AppProcess app;
    app.start(QStringLiteral(SORANE_EXECUTABLE),
              {QStringLiteral("-openHome"), QStringLiteral("-homeSection"), QStringLiteral("history")},
              desktop_.environment(desktop_.newHome()));
    EXPECT_TRUE(probe_->waitForViewable(QStringLiteral("Sorane"), 20000)) << app.errors().toStdString();
}

// The X server goes away: the application ends, and the log says why.
TEST_F(EntryDesktop, AnXServerThatDiesEndsTheProcessWithAReason) {
    AppProcess app;
    app.start(QStringLiteral(SORANE_EXECUTABLE), {QStringLiteral("-openHome")}, desktop_.environment(desktop_.newHome()));
    ASSERT_TRUE(probe_->waitForViewable(QStringLiteral("Sorane"), 20000)) << app.errors().toStdString();
    probe_.reset();
    desktop_.xvfb().stop();
    ASSERT_TRUE(app.waitForExit(20000));
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 1) << app.errors().toStdString();
    if (logGoesToStandardError()) {
        EXPECT_TRUE(app.errors().contains(QStringLiteral("X サーバーとの接続が切れたので終わります"))) << app.errors().toStdString();
    }
}
