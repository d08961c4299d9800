#include "paste_desktop/desktop_session.h"

#include <atspi/atspi.h>

#include <gtest/gtest.h>

#include <functional>

using namespace sorane;

namespace {

struct Node {
    QString role;
    QString name;
    bool showing = false;  // what a screen reader takes as on the screen
};

// Takes ownership: AT-SPI hands the caller a string to free. Null gives an empty QString, and
// g_free accepts null.
QString take(gchar* text) {
    const QString out = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return out;
}

void walk(AtspiAccessible* node, int depth, std::vector<Node>& out) {
    if (!node || depth > 40) return;
    GError* error = nullptr;
    Node self{take(atspi_accessible_get_role_name(node, &error)), take(atspi_accessible_get_name(node, &error))};
    if (error) g_clear_error(&error);
    if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
        self.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        g_object_unref(states);
    }
    out.push_back(self);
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
        // Applications are the desktop's direct children, and the process id singles out the
        // helper. If it has not registered yet the result is empty, which waitForTree treats as
        // one more reason to poll.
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

bool shows(const std::vector<Node>& tree, const QString& role, const QString& name) {
    return std::any_of(tree.begin(), tree.end(), [&](const Node& n) { return n.showing && n.role == role && n.name == name; });
}

// The shown nodes of a role, in the order a screen reader reads them.
QStringList shownNames(const std::vector<Node>& tree, const QString& role) {
    QStringList out;
    for (const Node& n : tree)
        if (n.showing && n.role == role) out << n.name;
    return out;
}

qsizetype firstIndex(const std::vector<Node>& tree, const QString& role, const QString& name) {
    const auto at = std::find_if(tree.begin(), tree.end(), [&](const Node& n) { return n.role == role && n.name == name; });
    return at == tree.end() ? -1 : at - tree.begin();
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
        // The skip returns from SetUp, so the accessibility wait is not entered without X and the
        // bus.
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
        // On timeout the last tree is returned, so the caller's own checks fail and can print what
        // was there.
        return tree;
    }
};

}  // namespace

// A screen reader finds the window by its title, the sections by name with their role, the
// buttons and links by their texts, and the search field on the history page.
TEST_F(HomeDesktop, ScreenReaderReadsTheHomeWindow) {
    desktop::Helper helper(QStringLiteral(SORANE_HOME_WINDOW_APP), {});
    ASSERT_TRUE(helper.started());
    // This first "ok" comes unasked, after the window's first frame; later ones answer commands.
    ASSERT_EQ(helper.readReply(20000).value_or("none"), QByteArray("ok"));
    ASSERT_EQ(atspi_init() >= 0, true);

    // The accessible tree can lag behind the drawn frame, hence the wait for a node of the page.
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
    // The helper fixes its clock at 10:00 UTC, with UTC as its zone, and dates this entry 60
    // seconds earlier, which gives 9:59.
    EXPECT_TRUE(has(tree, QStringLiteral("list item"), QStringLiteral("9:59 朝の連絡です"))) << dump(tree);

    ASSERT_EQ(helper.ask("section history").value_or("none"), QByteArray("ok"));
    tree = waitForTree(helper.pid(), [](const auto& t) { return has(t, QStringLiteral("push button"), QStringLiteral("削除")); });
    EXPECT_TRUE(has(tree, QStringLiteral("push button"), QStringLiteral("削除"))) << dump(tree);
    EXPECT_TRUE(has(tree, QStringLiteral("label"), QStringLiteral("今日")));
    EXPECT_TRUE(has(tree, QStringLiteral("label"), QStringLiteral("入力欄で修正したあとの文")));
    // Matched by name alone, whatever role the bridge gives the field.
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const Node& n) { return n.name == QStringLiteral("履歴を検索"); }))
        << dump(tree);
}

// What a screen reader reads is what the screen shows, in its order: the sidebar's sections
// from the top, before the page; the history rows a search leaves out are not among those
// shown; the dictionary's rows are each a pair or a line of text, none empty.
TEST_F(HomeDesktop, ScreenReaderReadsWhatTheScreenShows) {
    desktop::Helper helper(QStringLiteral(SORANE_HOME_WINDOW_APP), {});
    ASSERT_TRUE(helper.started());
    ASSERT_EQ(helper.readReply(20000).value_or("none"), QByteArray("ok"));
    ASSERT_EQ(atspi_init() >= 0, true);

    std::vector<Node> tree = waitForTree(helper.pid(), [](const auto& t) { return has(t, QStringLiteral("push button"), QStringLiteral("使い方")); });
    const QStringList sections{QStringLiteral("ホーム"), QStringLiteral("辞書"), QStringLiteral("履歴"), QStringLiteral("設定")};
    const QStringList items = shownNames(tree, QStringLiteral("list item"));
    EXPECT_EQ(items.mid(0, 4), sections) << dump(tree);
    const qsizetype lastSection = firstIndex(tree, QStringLiteral("list item"), QStringLiteral("設定"));
    EXPECT_LT(lastSection, firstIndex(tree, QStringLiteral("push button"), QStringLiteral("使い方"))) << dump(tree);
    EXPECT_LT(firstIndex(tree, QStringLiteral("push button"), QStringLiteral("使い方")), firstIndex(tree, QStringLiteral("label"), QStringLiteral("Sorane")))
        << "the sidebar is read before the page\n" << dump(tree);
    // Between the sections and the guide button only the candidates' badge, with its words.
    for (qsizetype i = firstIndex(tree, QStringLiteral("list item"), QStringLiteral("ホーム"));
         i >= 0 && i < firstIndex(tree, QStringLiteral("push button"), QStringLiteral("使い方")); ++i) {
        const Node& n = tree[static_cast<std::size_t>(i)];
        if (n.showing && n.role == QStringLiteral("label")) {
            EXPECT_TRUE(sections.contains(n.name) || n.name.startsWith(QStringLiteral("確認待ち"))) << n.name.toStdString() << "\n" << dump(tree);
        }
    }

    ASSERT_EQ(helper.ask("section history").value_or("none"), QByteArray("ok"));
    tree = waitForTree(helper.pid(), [](const auto& t) { return shows(t, QStringLiteral("list item"), QStringLiteral("9:58 会議の記録")); });
    EXPECT_TRUE(shows(tree, QStringLiteral("list item"), QStringLiteral("9:59 朝の連絡です"))) << dump(tree);
    ASSERT_EQ(helper.ask("search 会議").value_or("none"), QByteArray("ok"));
    tree = waitForTree(helper.pid(), [](const auto& t) { return !shows(t, QStringLiteral("list item"), QStringLiteral("9:59 朝の連絡です")); });
    EXPECT_FALSE(shows(tree, QStringLiteral("list item"), QStringLiteral("9:59 朝の連絡です"))) << dump(tree);
    EXPECT_TRUE(shows(tree, QStringLiteral("list item"), QStringLiteral("9:58 会議の記録"))) << dump(tree);

    ASSERT_EQ(helper.ask("section dictionary").value_or("none"), QByteArray("ok"));
    tree = waitForTree(helper.pid(), [](const auto& t) { return shows(t, QStringLiteral("list item"), QStringLiteral("すらね → Sorane")); });
    EXPECT_TRUE(shows(tree, QStringLiteral("list item"), QStringLiteral("すらね → Sorane"))) << dump(tree);
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const Node& n) { return n.showing && n.name == QStringLiteral("辞書はまだありません"); }))
        << dump(tree);
    for (const Node& n : tree) {
        EXPECT_FALSE(n.showing && n.name.trimmed() == QStringLiteral("→")) << n.role.toStdString() << "\n" << dump(tree);
        EXPECT_FALSE(n.showing && n.role == QStringLiteral("list item") && n.name.trimmed().isEmpty()) << dump(tree);
    }
}


// Once anything listens for focus changes on the accessibility bus (the application's own focus
// watch does from its first paste on), Qt's bridge tells of every item shown or hidden. Going
// through the sections many times, with the focus inside the pages and dictations arriving, and
// then ending the process (its windows taken down) ends it cleanly.
TEST_F(HomeDesktop, EndsCleanlyWhileFocusChangesAreWatched) {
    ASSERT_EQ(atspi_init() >= 0, true);
    AtspiEventListener* listener =
        atspi_event_listener_new([](AtspiEvent* event, void*) { g_boxed_free(ATSPI_TYPE_EVENT, event); }, nullptr, nullptr);
    ASSERT_TRUE(atspi_event_listener_register(listener, "object:state-changed:focused", nullptr));

    desktop::Helper helper(QStringLiteral(SORANE_HOME_WINDOW_APP), {});
    ASSERT_TRUE(helper.started());
    ASSERT_EQ(helper.readReply(20000).value_or("none"), QByteArray("ok"));
    for (int round = 0; round < 8; ++round) {
        for (const char* section : {"settings", "dictionary", "history", "home", "settings", "dictionary", "history"}) {
            ASSERT_EQ(helper.ask(QByteArray("section ") + section, 20000).value_or("none"), QByteArray("ok")) << section;
            for (int i = 0; i < 3; ++i) ASSERT_EQ(helper.ask("focus", 20000).value_or("none"), QByteArray("ok")) << section;
            QCoreApplication::processEvents();  // the focus events reach the listener
        }
        ASSERT_EQ(helper.ask("dictation", 20000).value_or("none"), QByteArray("ok"));
    }
    helper.process().closeWriteChannel();
    ASSERT_TRUE(helper.process().waitForFinished(30000));
    EXPECT_EQ(helper.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.process().exitCode(), 0);

    atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
    g_object_unref(listener);
}
