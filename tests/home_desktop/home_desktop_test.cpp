#include "paste_desktop/desktop_session.h"

#include <atspi/atspi.h>

#include <gtest/gtest.h>

#include <functional>

using namespace sorane;

namespace {

struct Node {
    QString role;
    QString name;
};

QString take(gchar* text) {
    const QString out = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return out;
}

void walk(AtspiAccessible* node, int depth, std::vector<Node>& out) {
    if (!node || depth > 40) return;
    GError* error = nullptr;
    out.push_back({take(atspi_accessible_get_role_name(node, &error)), take(atspi_accessible_get_name(node, &error))});
    if (error) g_clear_error(&error);
    const gint count = atspi_accessible_get_child_count(node, &error);
    if (error) g_clear_error(&error);
    for (gint i = 0; i < count && i < 400; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        if (error) g_clear_error(&error);
        walk(child, depth + 1, out);
        if (child) g_object_unref(child);
    }
}

// The accessible tree of the process, as a screen reader walks it.
std::vector<Node> treeOf(qint64 pid) {
    std::vector<Node> out;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    GError* error = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktop, &error);
    if (error) g_clear_error(&error);
    for (gint i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        if (error) g_clear_error(&error);
        if (!app) continue;
        if (static_cast<qint64>(atspi_accessible_get_process_id(app, &error)) == pid) walk(app, 0, out);
        if (error) g_clear_error(&error);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return out;
}

bool has(const std::vector<Node>& tree, const QString& role, const QString& name) {
    return std::any_of(tree.begin(), tree.end(), [&](const Node& n) { return n.role == role && n.name == name; });
}

std::string dump(const std::vector<Node>& tree) {
    std::string out;
    for (const Node& n : tree) out += (n.role + QStringLiteral(": ") + n.name + u'\n').toStdString();
    return out;
}

class HomeDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop::Session::instance().start(); }
    void SetUp() override {
        auto& session = desktop::Session::instance();
        if (!session.xReady() || !session.busReady())
            GTEST_SKIP() << "no private desktop: " << session.whyNot().toStdString();
        session.waitForAccessibilityBus();
        if (!session.accessibilityReady()) GTEST_SKIP() << session.whyNot().toStdString();
    }
    // Waits until the tree holds what `ready` looks for.
    std::vector<Node> waitForTree(qint64 pid, const std::function<bool(const std::vector<Node>&)>& ready) {
        QDeadlineTimer deadline(20000);
        std::vector<Node> tree;
        while (!deadline.hasExpired()) {
            tree = treeOf(pid);
            if (ready(tree)) return tree;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return tree;
    }
};

}  // namespace

// A screen reader finds the window by its title, the sections by name with their role, the
// buttons and links by their texts, and the search field on the history page.
TEST_F(HomeDesktop, ScreenReaderReadsTheHomeWindow) {
    desktop::Helper helper(QStringLiteral(SORANE_HOME_WINDOW_APP), {});
    ASSERT_TRUE(helper.started());
    ASSERT_EQ(helper.readReply(20000).value_or("none"), QByteArray("ok"));
    ASSERT_EQ(atspi_init() >= 0, true);

    std::vector<Node> tree = waitForTree(helper.pid(), [](const auto& t) { return has(t, QStringLiteral("push button"), QStringLiteral("使い方")); });
    EXPECT_TRUE(has(tree, QStringLiteral("frame"), QStringLiteral("Sorane"))) << dump(tree);
    for (const char* section : {"ホーム", "辞書", "履歴", "設定"})
        EXPECT_TRUE(has(tree, QStringLiteral("list item"), QString::fromUtf8(section))) << section << "\n" << dump(tree);
    EXPECT_TRUE(has(tree, QStringLiteral("push button"), QStringLiteral("使い方")));
    // Qt's bridge reads link-style buttons as buttons and headings as labels.
    EXPECT_TRUE(has(tree, QStringLiteral("push button"), QStringLiteral("キー・押し方・言語を変える"))) << dump(tree);
    EXPECT_TRUE(has(tree, QStringLiteral("push button"), QStringLiteral("コピー")));
    EXPECT_TRUE(has(tree, QStringLiteral("label"), QStringLiteral("ホーム")));
    EXPECT_TRUE(has(tree, QStringLiteral("label"), QStringLiteral("準備ができています")) ||
                has(tree, QStringLiteral("label"), QStringLiteral("音声モデル: 確認しています")));
    EXPECT_TRUE(has(tree, QStringLiteral("list item"), QStringLiteral("9:59 朝の連絡です"))) << dump(tree);

    ASSERT_EQ(helper.ask("section history").value_or("none"), QByteArray("ok"));
    tree = waitForTree(helper.pid(), [](const auto& t) { return has(t, QStringLiteral("push button"), QStringLiteral("削除")); });
    EXPECT_TRUE(has(tree, QStringLiteral("push button"), QStringLiteral("削除"))) << dump(tree);
    EXPECT_TRUE(has(tree, QStringLiteral("label"), QStringLiteral("今日")));
    EXPECT_TRUE(has(tree, QStringLiteral("label"), QStringLiteral("入力欄で修正したあとの文")));
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const Node& n) { return n.name == QStringLiteral("履歴を検索"); }))
        << dump(tree);
}


// Once anything listens for focus changes on the accessibility bus (the application's own focus
// watch does from its first paste on), Qt's bridge tells of every item shown or hidden. Going
// through every section and then ending the process (its windows taken down) ends it cleanly.
TEST_F(HomeDesktop, EndsCleanlyWhileFocusChangesAreWatched) {
    ASSERT_EQ(atspi_init() >= 0, true);
    AtspiEventListener* listener =
        atspi_event_listener_new([](AtspiEvent* event, void*) { g_boxed_free(ATSPI_TYPE_EVENT, event); }, nullptr, nullptr);
    ASSERT_TRUE(atspi_event_listener_register(listener, "object:state-changed:focused", nullptr));

    desktop::Helper helper(QStringLiteral(SORANE_HOME_WINDOW_APP), {});
    ASSERT_TRUE(helper.started());
    ASSERT_EQ(helper.readReply(20000).value_or("none"), QByteArray("ok"));
    for (const char* section : {"settings", "dictionary", "history", "home", "settings", "dictionary", "history"})
        ASSERT_EQ(helper.ask(QByteArray("section ") + section, 20000).value_or("none"), QByteArray("ok")) << section;
    helper.process().closeWriteChannel();
    ASSERT_TRUE(helper.process().waitForFinished(30000));
    EXPECT_EQ(helper.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.process().exitCode(), 0);

    atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
    g_object_unref(listener);
}
