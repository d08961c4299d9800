/*
 * Checks how AppWindows builds, shows and reuses the application's QML windows, with real windows
 * and a model from the fixture. Each test starts with three windows registered under identifiers
 * but none built; open() builds or raises one, and window() looks it up without building. Focus
 * and visibility change through the window system, so the tests wait for them instead of reading
 * them at once.
 */
#include "core/log.h"
#include "fakes/quick_textures.h"
#include "shell/model_fixture.h"
#include "ui/app_windows.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QTest>
#include <gtest/gtest.h>

using namespace sorane;

namespace {

class AppWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cast makes the variant hold a plain QObject pointer, the type in which the window's
        // property is read back below.
        const QVariant model = QVariant::fromValue(static_cast<QObject*>(&fixture_.make()));
        windows_.add(QStringLiteral("home"), QStringLiteral("HomeWindow"), {{QStringLiteral("model"), model}});
        windows_.add(QStringLiteral("guide"), QStringLiteral("GuideWindow"),
                     {{QStringLiteral("model"), model}, {QStringLiteral("initialTopic"), QStringLiteral("key")}});
        windows_.add(QStringLiteral("settings"), QStringLiteral("SettingsWindow"), {{QStringLiteral("model"), model}});
    }

    void TearDown() override {
        // Runs before the members are destroyed, while the windows still exist. A window the test
        // did not open is passed as null.
        sorane::testing::releaseQuickTextures({windows_.window(QStringLiteral("home")), windows_.window(QStringLiteral("guide")),
                                               windows_.window(QStringLiteral("settings"))});
    }

    // Focus arrives through events some time after open() returns, so this waits up to five
    // seconds and gives false if another window keeps it.
    static bool activeIs(QWindow* window) {
        return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window; }, 5000);
    }

    // The order matters: windows_ takes a reference to engine_, and destruction runs backwards, so
    // the windows go first, then the engine, and the model they show last.
    sorane::testing::ModelFixture fixture_;
    QQmlEngine engine_;
    AppWindows windows_{engine_};
};

}  // namespace

// Each identifier is one window, titled and sized as the application declares it.
TEST_F(AppWindowsTest, OneWindowPerIdentifierWithItsTitleAndSize) {
    struct Case {
        const char* identifier;
        const char* title;
        // A height of -1 means that only the width is compared.
        QSize size;
    } cases[] = {
        {"home", "Sorane", {900, 640}},
        {"guide", "Sorane の使い方", {900, 680}},
        // The settings form is exactly 520 wide; its height follows the screen.
        {"settings", "Sorane の設定", {520, -1}},
    };
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.identifier);
        EXPECT_EQ(windows_.window(id), nullptr) << "not built before it is opened";
        ASSERT_TRUE(windows_.open(id)) << c.identifier;
        QQuickWindow* window = windows_.window(id);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->title(), QString::fromUtf8(c.title));
        if (c.size.height() < 0) EXPECT_EQ(window->width(), c.size.width()) << c.identifier;
        else EXPECT_EQ(window->size(), c.size) << c.identifier;
        EXPECT_EQ(window->property("model").value<QObject*>(), fixture_.model.get());
        ASSERT_TRUE(windows_.open(id));
        EXPECT_EQ(windows_.window(id), window) << "opening again builds no second window";
    }
    // Shows that properties given to add() beyond the model reach the window too.
    EXPECT_EQ(windows_.window(QStringLiteral("guide"))->property("initialTopic").toString(), QStringLiteral("key"));
}

// Opening an open window brings it forward and gives it the focus; a closed one comes back.
TEST_F(AppWindowsTest, OpeningAgainActivatesAndReopensAfterClose) {
    ASSERT_TRUE(windows_.open(QStringLiteral("home")));
    QQuickWindow* home = windows_.window(QStringLiteral("home"));
    EXPECT_TRUE(activeIs(home));
    ASSERT_TRUE(windows_.open(QStringLiteral("guide")));
    EXPECT_TRUE(activeIs(windows_.window(QStringLiteral("guide"))));
    // The window is already open but the guide has the focus, so this call has to move it back.
    ASSERT_TRUE(windows_.open(QStringLiteral("home")));
    EXPECT_TRUE(activeIs(home));

    // Closing hides the window without destroying it, so the pointer stays valid and reopening
    // must give the same object.
    home->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !home->isVisible(); }, 5000));
    ASSERT_TRUE(windows_.open(QStringLiteral("home")));
    EXPECT_EQ(windows_.window(QStringLiteral("home")), home);
    EXPECT_TRUE(home->isVisible());
    EXPECT_TRUE(activeIs(home));
}

TEST_F(AppWindowsTest, UnknownOrBrokenWindowsOpenNothingAndSaySo) {
    // In place before the first open(), so that each refusal below is recorded.
    log::Capture log;
    EXPECT_FALSE(windows_.open(QStringLiteral("dictionary")));
    EXPECT_TRUE(log.contains(QStringLiteral("知らない窓は開けません: dictionary")));
    // The windows need their model.
    windows_.add(QStringLiteral("bare"), QStringLiteral("HomeWindow"));
    // A failed build must leave nothing behind under the identifier, so the lookup still gives
    // null.
    EXPECT_FALSE(windows_.open(QStringLiteral("bare")));
    EXPECT_EQ(windows_.window(QStringLiteral("bare")), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("窓を作れません bare")));
    // Here the type is known but is not a window, so the message gives that as the reason.
    windows_.add(QStringLiteral("probe"), QStringLiteral("ProbeItem"));
    EXPECT_FALSE(windows_.open(QStringLiteral("probe")));
    EXPECT_TRUE(log.contains(QStringLiteral("窓を作れません probe: 窓ではありません")));
}
