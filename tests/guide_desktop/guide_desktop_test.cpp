// The guide and settings windows from outside their process, under Xvfb: a screen reader's
// reading of the guide over the accessibility bus, the settings window on short and tall
// screens, and one dictation of the whole road into the practice field.

#include "fakes/pulse_test_server.h"
#include "fakes/speech_audio.h"
#include "fakes/test_speech_model.h"
#include "fakes/xvfb_server.h"
#include "paste_desktop/desktop_session.h"

#include <atspi/atspi.h>

#include <QTest>
#include <gtest/gtest.h>

#include <functional>

// Xlib defines Bool and Status as macros: after every Qt header.
#include <X11/Xlib.h>

using namespace sorane;

namespace {

// Takes ownership of a string that libatspi allocated: the text is copied and then freed, so the
// pointer is dead after the call. A null, which a failed query gives, becomes an empty string.
QString take(gchar* text) {
    const QString out = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return out;
}

// A plain copy of one accessible object. It holds no AT-SPI reference, so a tree stays readable
// after the objects, or the process behind them, are gone.
struct Node {
    QString role;
    QString name;
    QString description;
};

// Appends the node and then its descendants in depth-first order, parents before children. Each
// step is a call to the other process, whose tree can change meanwhile, so errors are cleared and
// the walk goes on with what it got. The depth limit of 40 ends the recursion even if the tree
// loops.
void walk(AtspiAccessible* node, int depth, std::vector<Node>& out) {
    if (!node || depth > 40) return;
    GError* error = nullptr;
    Node n{take(atspi_accessible_get_role_name(node, &error)), take(atspi_accessible_get_name(node, &error)),
           take(atspi_accessible_get_description(node, &error))};
    if (error) g_clear_error(&error);
    out.push_back(n);
    const gint count = atspi_accessible_get_child_count(node, &error);
    if (error) g_clear_error(&error);
    // At most 400 children of a node are read. A failed count of -1 skips the loop like an empty
    // node does.
    for (gint i = 0; i < count && i < 400; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        if (error) g_clear_error(&error);
        walk(child, depth + 1, out);
        // The child came with a reference of its own, dropped only once its whole subtree has been
        // copied.
        if (child) g_object_unref(child);
    }
}

// The desktop's children are the applications on the accessibility bus; only those with this
// process id are walked. The result is empty while the process has not registered there, which is
// why the tests poll through waitForTree.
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

// Both strings must match exactly: a label that merely contains the text does not count.
bool has(const std::vector<Node>& tree, const QString& role, const QString& name) {
    return std::any_of(tree.begin(), tree.end(), [&](const Node& n) { return n.role == role && n.name == name; });
}

std::string dump(const std::vector<Node>& tree) {
    std::string out;
    for (const Node& n : tree) out += (n.role + QStringLiteral(": ") + n.name + QStringLiteral(" / ") + n.description + u'\n').toStdString();
    return out;
}

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

class GuideDesktop : public ::testing::Test {
protected:
    // Runs once for the suite, and the tests share this one session. Whether it came up is checked
    // in SetUp, where a skip also keeps the test body from running.
    static void SetUpTestSuite() { desktop::Session::instance().start(); }
    void SetUp() override {
        auto& session = desktop::Session::instance();
        if (!session.xReady() || !session.busReady()) GTEST_SKIP() << "no private desktop: " << session.whyNot().toStdString();
    }
    // Kept apart from SetUp because only the screen reader test needs the bus. atspi_init returns
    // 0 the first time and 1 when already initialized, so both pass.
    bool accessibility() {
        auto& session = desktop::Session::instance();
        session.waitForAccessibilityBus();
        return session.accessibilityReady() && atspi_init() >= 0;
    }
    // Rereads the whole tree until the condition holds, for up to 20 seconds. On a timeout it
    // returns the last tree instead of failing, so the caller's own checks fail and can print what
    // was there.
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
    static QString app() { return QStringLiteral(SORANE_GUIDE_WINDOW_APP); }
};

}  // namespace

// A screen reader finds the guide by its title, the topics as list items, the checklist's
// buttons by their texts, and on the dictation topic the practice field by its identifier.
TEST_F(GuideDesktop, ScreenReaderReadsTheGuide) {
    if (!accessibility()) GTEST_SKIP() << desktop::Session::instance().whyNot().toStdString();
    desktop::Helper helper(app(), {QStringLiteral("guide"), QStringLiteral("setup")});
    ASSERT_TRUE(helper.started());
    ASSERT_TRUE(helper.readReply(20000).value_or("none").startsWith("ready"));

    // The ready line only says that a frame was drawn, so the tree is polled for one checklist
    // label before the other entries are checked.
    std::vector<Node> tree = waitForTree(helper.pid(), [](const auto& t) { return has(t, QStringLiteral("label"), text("マイクを許可する")); });
    EXPECT_TRUE(has(tree, QStringLiteral("frame"), text("Sorane の使い方"))) << dump(tree);
    for (const char* topic : {"初期設定", "使うキーの場所", "話して入力する", "文字が入らなかったとき", "キー・言語・辞書を変える", "困ったとき"})
        EXPECT_TRUE(has(tree, QStringLiteral("list item"), text(topic))) << topic << "\n" << dump(tree);
    EXPECT_TRUE(has(tree, QStringLiteral("push button"), text("システム設定を開く"))) << dump(tree);
    EXPECT_TRUE(has(tree, QStringLiteral("push button"), text("次へ: 使うキーの場所")));
    EXPECT_TRUE(has(tree, QStringLiteral("label"), text("初期設定")));
    EXPECT_TRUE(has(tree, QStringLiteral("label"), text("マイクをつなぎ、サウンドの設定で入力の装置に選びます。")));

    ASSERT_EQ(helper.ask("topic dictate").value_or("none"), QByteArray("ok"));
    tree = waitForTree(helper.pid(), [](const auto& t) {
        return std::any_of(t.begin(), t.end(), [](const Node& n) { return n.description == QLatin1String("guidePractice"); });
    });
    // The iterator points into tree, so tree must not be read anew while practice is in use.
    const auto practice = std::find_if(tree.begin(), tree.end(), [](const Node& n) { return n.description == QLatin1String("guidePractice"); });
    ASSERT_NE(practice, tree.end()) << dump(tree);
    EXPECT_EQ(practice->role, QStringLiteral("text"));
    EXPECT_EQ(practice->name, text("ここをクリックしてから、右の Ctrlを押して話します"));
    EXPECT_TRUE(has(tree, QStringLiteral("label"), text("上の欄をクリックしてから、右の Ctrlを押します"))) << dump(tree);
    EXPECT_TRUE(has(tree, QStringLiteral("push button"), text("次へ: 文字が入らなかったとき")));
}

// The settings window on a screen whose visible area is 400, 768 (a common laptop's) and 1000
// points high. The form is taller than all but the last: the window scrolls.
TEST_F(GuideDesktop, SettingsWindowFitsShortAndTallScreens) {
    struct Case {
        // The maximum applies to the window and to the page inside it alike. For the two taller
        // screens it leaves 60 points free: 768 - 60 = 708 and 1000 - 60 = 940.
        const char* screen;
        int maxHeight;
    } cases[] = {{"1024x400x24", 420}, {"1366x768x24", 708}, {"1024x1000x24", 940}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        // Each case has its own X server. It is declared before the helper, so it is destroyed
        // after it and the window never outlives its display.
        sorane::testing::XvfbServer server;
        if (!server.start(15000, {}, QString::fromLatin1(c.screen))) GTEST_SKIP() << server.error().toStdString();
        QProcessEnvironment env;
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.displayName()));
        desktop::Helper helper(app(), {QStringLiteral("settings")}, env);
        ASSERT_TRUE(helper.started());
        ASSERT_TRUE(helper.readReply(20000).value_or("none").startsWith("ready"));
        // A reply such as "size 520 700 640" splits into four parts: the word, the window's width,
        // its height and the page's height.
        const QList<QByteArray> size = helper.ask("size").value_or("none").split(' ');
        ASSERT_EQ(size.size(), 4) << size.join(' ').toStdString();
        EXPECT_EQ(size[1].toInt(), 520);
        EXPECT_LE(size[2].toInt(), c.maxHeight);
        // The helper answers -1 when it finds no settings page, which the upper limit alone would
        // let through.
        EXPECT_GT(size[3].toInt(), 0);
        EXPECT_LE(size[3].toInt(), c.maxHeight);
    }
}

// At scale factor 2 the window draws twice as many pixels: the pictures are drawn from their
// SVG at that size, not scaled up.
TEST_F(GuideDesktop, DrawsAtScaleFactorTwo) {
    // At factor 2 this screen is 1100 by 800 points, half its pixels each way.
    sorane::testing::XvfbServer server;
    if (!server.start(15000, {}, QStringLiteral("2200x1600x24"))) GTEST_SKIP() << server.error().toStdString();
    QProcessEnvironment env;
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.displayName()));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    desktop::Helper helper(app(), {QStringLiteral("guide"), QStringLiteral("setup")}, env);
    ASSERT_TRUE(helper.started());
    ASSERT_TRUE(helper.readReply(20000).value_or("none").startsWith("ready"));
    ASSERT_EQ(helper.ask("topic setup").value_or("none"), QByteArray("ok"));
    const QString path = QStringLiteral(SORANE_BINARY_DIR "/screenshots/guide-setup-scale2.png");
    // QImage::save creates no folders; without this the helper would answer 0 for the save.
    QDir().mkpath(QFileInfo(path).path());
    const QList<QByteArray> grab = helper.ask("grab " + path.toUtf8()).value_or("none").split(' ');
    ASSERT_EQ(grab.size(), 5) << grab.join(' ').toStdString();
    EXPECT_EQ(grab[1], "1");
    // The image is measured in pixels and the window in points: a window 900 wide must give an
    // image 1800 wide.
    EXPECT_EQ(grab[2].toInt(), 2 * grab[3].toInt());
    EXPECT_EQ(grab[4].toDouble(), 2.0);
}

// One dictation on the whole road: the trigger key, the real capture from a private PulseAudio
// server fed with synthesized speech, the recognizer, and the real paste into the practice
// field, whose status line then says it worked.
TEST_F(GuideDesktop, OneDictationLandsInThePracticeField) {
    QString why;
    // Checked before the helper starts, because in road mode the helper exits without a ready line
    // when it gets no speech engine.
    if (sorane::testing::testSpeechModelFolder(&why).isEmpty()) GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::optional<sorane::testing::Speech> speech = sorane::testing::synthesizeSpeech(QStringLiteral("close the door please"), dir.path());
    if (!speech) GTEST_SKIP() << "flite cannot synthesize speech";
    sorane::testing::PulseTestServer pulse(sorane::testing::PulseTestServer::Options{.rate = speech->rate});
    if (const QString why = pulse.start(); !why.isEmpty()) GTEST_SKIP() << "no PulseAudio server: " << why.toStdString();

    desktop::Helper helper(app(), {QStringLiteral("road"), QString::fromUtf8(pulse.address()), dir.filePath(QStringLiteral("models"))});
    ASSERT_TRUE(helper.started());
    const QByteArray ready = helper.readReply(30000).value_or("none");
    ASSERT_TRUE(ready.startsWith("ready ")) << ready.constData();

    // Without a window manager nobody gives the window the focus: we do.
    Display* x = XOpenDisplay(desktop::Session::instance().display().constData());
    ASSERT_TRUE(x);
    // Closes the connection on every way out from here, including a failed ASSERT, which returns
    // from the test.
    const std::unique_ptr<Display, int (*)(Display*)> closeX(x, XCloseDisplay);
    // The window id is the number after the six characters of "ready ".
    XSetInputFocus(x, ::Window(ready.mid(6).toULongLong()), RevertToParent, CurrentTime);
    // Waits until the X server has handled the focus request, so that it comes before the helper's
    // own attempt.
    XSync(x, False);
    // The helper tries for 10 seconds; waiting 15 lets its "focused no" arrive instead of a
    // timeout.
    EXPECT_EQ(helper.ask("focus", 15000).value_or("none"), QByteArray("focused yes"));

    // Returns phase, status and practice text from one reply. Base64 keeps spaces inside the texts
    // from splitting them, and an empty text still holds its place between two spaces. With no
    // reply the phase reads "none".
    const auto state = [&] {
        const QList<QByteArray> parts = helper.ask("state").value_or("state none").split(' ');
        return std::make_tuple(parts.value(1), QString::fromUtf8(QByteArray::fromBase64(parts.value(2))),
                               QString::fromUtf8(QByteArray::fromBase64(parts.value(3))));
    };
    ASSERT_EQ(helper.ask("tap").value_or("none"), QByteArray("ok"));
    // The phase is the enumerator's name in VoiceInputController::Phase, so renaming one there
    // breaks this comparison.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::get<0>(state()) == "listening"; }, 10000));
    EXPECT_EQ(std::get<1>(state()), text("聞いています。話し終えたら、もう1回右の Ctrlを押します"));

    // Silence of 0.3 seconds comes before the speech and one second after it: at a rate of 16000
    // that is 4800 and 16000 zero samples. The helper's "heard" needs the quiet at the end, as it
    // waits for a voice and then a level of 0.
    std::vector<std::int16_t> samples(std::size_t(speech->rate * 3 / 10), 0);
    samples.insert(samples.end(), speech->samples.begin(), speech->samples.end());
    samples.resize(samples.size() + std::size_t(speech->rate), 0);
    pulse.feed(std::move(samples));
    pulse.joinFeeder();
    // Must come before the second tap, which ends the dictation: tapping earlier could cut off
    // speech that the capture has not received yet.
    EXPECT_EQ(helper.ask("heard", 20000).value_or("none"), QByteArray("heard yes"));
    ASSERT_EQ(helper.ask("tap").value_or("none"), QByteArray("ok"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return std::get<0>(state()) == "idle"; }, 20000));
    // Waited for separately, since the phase alone does not show that the pasted text has reached
    // the field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !std::get<2>(state()).isEmpty(); }, 10000));
    const auto [phase, status, practice] = state();
    // One word in any letter case is enough, so the test does not depend on the recognizer getting
    // the whole sentence right.
    EXPECT_TRUE(practice.toLower().contains(QLatin1String("door"))) << practice.toStdString();
    EXPECT_EQ(status, text("できました。ほかのアプリでも同じように使えます"));
}
