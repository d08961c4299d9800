// The overlay's real window on a private X server, with and without a compositing manager: its window properties, what it draws (read back from the screen), and
// that keys and clicks go to the window underneath.
#include "app/app_model.h"
#include "fakes/fake_dictation.h"
#include "fakes/virtual_clock.h"
#include "fakes/xvfb_server.h"
#include "platform/linux/xtest_keys.h"
#include "ui/listening_overlay.h"
#include "ui/quick_overlay_panel.h"
#include "ui/scene_graph.h"
#include "ui/waveform_bars.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

// X headers last: their macros (None, Bool, Status...) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shapeconst.h>

namespace sorane {
namespace {

using testing::VirtualClock;

constexpr QSize screenSize{1024, 768};
// The window underneath: a colour the pill, its shadow and black are all far from.
constexpr QRgb underneathColour = qRgb(40, 170, 60);
constexpr QRgb pillColour = qRgb(36, 91, 220);

// The private desktop of this test program: the X server and, when a test asks, the
// compositing manager. The pill's window is unmanaged, so no window manager takes part.
struct Desktop {
    testing::XvfbServer xvfb;
    pid_t compositor = -1;
    QString whyNot;

    ~Desktop() {
        testing::stopProcess(compositor);
        xvfb.stop();
    }
};
Desktop* desktop = nullptr;

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The test's own connection to the server, for reading what other clients see.
class XConnection {
public:
    XConnection() : display_(XOpenDisplay(desktop->xvfb.displayName().constData())) {}
    ~XConnection() {
        if (display_) XCloseDisplay(display_);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* get() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }
    QByteArray atomName(Atom a) const {
        char* name = XGetAtomName(display_, a);
        QByteArray result(name ? name : "");
        if (name) XFree(name);
        return result;
    }

    std::vector<unsigned long> property(Window w, const char* name, Atom type) const {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(display_, w, atom(name), 0, 1024, False, type, &actualType, &format, &count, &after, &data) ==
                Success &&
            data && format == 32) {
            const auto* longs = reinterpret_cast<unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        if (data) XFree(data);
        return values;
    }
    std::vector<QByteArray> atoms(Window w, const char* name) const {
        std::vector<QByteArray> names;
        for (unsigned long a : property(w, name, XA_ATOM)) names.push_back(atomName(a));
        return names;
    }

    // The window's shape of that kind as rectangles in its own coordinates.
    std::vector<QRect> shape(Window w, int kind) const {
        XserverRegion region = XFixesCreateRegionFromWindow(display_, w, kind);
        int count = 0;
        XRectangle bounds{};
        XRectangle* rects = XFixesFetchRegionAndBounds(display_, region, &count, &bounds);
        std::vector<QRect> result;
        for (int i = 0; i < count; ++i) result.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        if (rects) XFree(rects);
        XFixesDestroyRegion(display_, region);
        return result;
    }

    QPoint rootPosition(Window w) const {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, w, root(), 0, 0, &x, &y, &child);
        return {x, y};
    }
    Window parent(Window w) const {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display_, w, &root, &parent, &children, &count);
        if (children) XFree(children);
        return parent;
    }
    bool isViewable(Window w) const {
        XWindowAttributes a{};
        return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
    }
    Window focus() const {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(display_, &w, &revert);
        return w;
    }

    // What the screen shows in that rectangle of the root window.
    QImage grab(const QRect& r) const {
        XSync(display_, False);
        XImage* image = XGetImage(display_, root(), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), AllPlanes, ZPixmap);
        if (!image) return {};
        QImage result(r.size(), QImage::Format_RGB32);
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                result.setPixel(x, y, qRgb(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)));
            }
        XDestroyImage(image);
        return result;
    }

private:
    Display* display_;
};

int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

bool compositorInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty(); }

bool compositorRunning(const XConnection& x) { return XGetSelectionOwner(x.get(), x.atom("_NET_WM_CM_S0")) != 0; }

void startCompositor(const XConnection& x) {
    if (desktop->compositor > 0) return;
    desktop->compositor = testing::spawn({QStringLiteral("xcompmgr")}, -1);
    ASSERT_GT(desktop->compositor, 0) << "xcompmgr did not start";
    ASSERT_TRUE(waitUntil([&] { return compositorRunning(x); })) << "xcompmgr took no compositing selection";
}

void stopCompositor(const XConnection& x) {
    testing::stopProcess(desktop->compositor);
    ASSERT_TRUE(waitUntil([&] { return !compositorRunning(x); }));
}

// A plain window of one colour covering the screen and taking keys and clicks: what the user
// types into while the pill shows.
class Underneath {
public:
    explicit Underneath(XConnection& x) : x_(x) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = underneathColour & 0xffffff;
        attributes.override_redirect = True;
        attributes.event_mask = KeyPressMask | ButtonPressMask | ExposureMask;
        window_ = XCreateWindow(x.get(), x.root(), 0, 0, unsigned(screenSize.width()), unsigned(screenSize.height()), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask,
                                &attributes);
        XMapRaised(x.get(), window_);
        XSync(x.get(), False);
        EXPECT_TRUE(waitUntil([&] { return x.isViewable(window_); }));
        XSetInputFocus(x.get(), window_, RevertToParent, CurrentTime);
        XSync(x.get(), False);
        EXPECT_TRUE(waitUntil([&] { return x.focus() == window_; })) << "the window underneath did not get the focus";
    }
    ~Underneath() {
        XDestroyWindow(x_.get(), window_);
        XSync(x_.get(), False);
    }
    Window window() const { return window_; }

    // Waits for the next event of that type; its position for a button, its keycode as x for a key.
    std::optional<QPoint> next(int type, int timeoutMs = 5000) {
        std::optional<QPoint> seen;
        waitUntil(
            [&] {
                while (XPending(x_.get())) {
                    XEvent e;
                    XNextEvent(x_.get(), &e);
                    if (e.type != type || e.xany.window != window_) continue;
                    seen = type == ButtonPress ? QPoint(e.xbutton.x, e.xbutton.y) : QPoint(int(e.xkey.keycode), 0);
                    return true;
                }
                return false;
            },
            timeoutMs);
        return seen;
    }

private:
    XConnection& x_;
    Window window_ = 0;
};

// One overlay with the desktop's real panel, over a controller wired to fakes.
struct Rig {
    MemoryPreferences defaults;
    VoiceInputSettings settings{defaults, [] { return true; }};
    VirtualClock clock;
    std::shared_ptr<testing::FakeAudioSource> audio = std::make_shared<testing::FakeAudioSource>();
    VoiceInputController controller{settings, audio, std::make_shared<testing::FakeSpeech>(),
                                    std::make_shared<testing::FakeSink>(), VoiceInputController::Wiring{}};
    std::unique_ptr<ListeningOverlay> overlay;

    explicit Rig(std::optional<QString> preview = std::nullopt) {
        settings.setKey(TriggerKey::rightControl);
        if (preview) defaults.setString(QStringLiteral("overlayPreview"), *preview);
        overlay = makeDesktopListeningOverlay({settings, controller, defaults, clock});
    }
    QuickOverlayPanel& panel() { return static_cast<QuickOverlayPanel&>(overlay->panel()); }
    QQuickView& view() { return panel().view(); }
    Window window() { return static_cast<Window>(view().winId()); }

    // Shows content and waits until the window is mapped and has drawn it.
    void showAndWait(const XConnection& x, const OverlayContent& content) {
        bool drawn = false;
        const auto connection = QObject::connect(&view(), &QQuickWindow::frameSwapped, [&] { drawn = true; });
        overlay->show(content);
        EXPECT_TRUE(waitUntil([&] { return drawn && x.isViewable(window()); })) << "the panel never showed";
        QObject::disconnect(connection);
        settle();
    }

    // Waits until the pill has grown in and fits its row.
    void settle() {
        QQuickItem* capsule = view().rootObject()->findChild<QQuickItem*>(QStringLiteral("capsule"));
        QQuickItem* text = view().rootObject()->findChild<QQuickItem*>(QStringLiteral("message"));
        ASSERT_TRUE(capsule && text);
        EXPECT_TRUE(waitUntil([&] {
            return capsule->opacity() == 1 && capsule->scale() == 1 &&
                   std::abs(capsule->width() - std::ceil(text->x() + text->width() + 16)) < 0.01;
        })) << "the pill did not settle";
    }

    // The pill on the screen, in root coordinates.
    QRect pillOnScreen(const XConnection& x) {
        return panel().pillRect().toAlignedRect().translated(x.rootPosition(window()));
    }
    QRect textOnScreen(const XConnection& x) {
        auto* text = view().rootObject()->findChild<QQuickItem*>(QStringLiteral("message"));
        if (!text) return {};
        return text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).toAlignedRect().translated(x.rootPosition(window()));
    }
};

class OverlayWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop || !desktop->whyNot.isEmpty()) GTEST_SKIP() << (desktop ? desktop->whyNot : QString()).toStdString();
        ASSERT_TRUE(x.get());
    }
    void TearDown() override {
        if (desktop && desktop->compositor > 0) stopCompositor(x);
    }

    XConnection x;
};

// Reads what the screen shows until it answers yes or the deadline passes, since a
// compositing manager draws a moment after the window did.
bool screenShows(const XConnection& x, const QRect& r, const std::function<bool(const QImage&)>& check, QImage* last = nullptr) {
    QImage image;
    const bool ok = waitUntil(
        [&] {
            image = x.grab(r);
            return check(image);
        },
        5000);
    if (last) *last = image;
    return ok;
}

TEST_F(OverlayWindow, AFloatingPanelThatNeverTakesFocusOrClicks) {
    Underneath underneath(x);
    Rig rig;
    rig.showAndWait(x, OverlayContent::listening());
    const Window w = rig.window();

    const auto types = x.atoms(w, "_NET_WM_WINDOW_TYPE");
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    const auto states = x.atoms(w, "_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(std::find(states.begin(), states.end(), QByteArray(state)), states.end()) << state;
    // Unmanaged, so that no window manager stacks a focused full-screen window over it.
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x.get(), w, &attributes));
    EXPECT_TRUE(attributes.override_redirect);
    const auto desktops = x.property(w, "_NET_WM_DESKTOP", XA_CARDINAL);
    ASSERT_EQ(desktops.size(), 1u);
    EXPECT_EQ(desktops[0] & 0xFFFFFFFF, 0xFFFFFFFFu) << "on every workspace";

    XWMHints* hints = XGetWMHints(x.get(), w);
    ASSERT_TRUE(hints);
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);
    XFree(hints);
    const auto protocols = x.atoms(w, "WM_PROTOCOLS");
    EXPECT_EQ(std::find(protocols.begin(), protocols.end(), QByteArray("WM_TAKE_FOCUS")), protocols.end());
    // No decorations (the toolkit's frameless hint): flags with decorations set, decorations 0.
    const auto motif = x.property(w, "_MOTIF_WM_HINTS", x.atom("_MOTIF_WM_HINTS"));
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE(motif[0] & 2);
    EXPECT_EQ(motif[2], 0u);

    EXPECT_TRUE(x.shape(w, ShapeInput).empty()) << "an empty input shape";

    // Bottom centre of the screen, the panel's lower edge 20 px above the bottom.
    EXPECT_EQ(x.rootPosition(w), QPoint(512 - 180, 768 - 20 - 80));
    const QRect pill = rig.pillOnScreen(x);
    EXPECT_EQ(pill.y() + pill.height(), 768 - 32);
    EXPECT_NEAR(pill.x() + pill.width() / 2.0, 512, 1);

    // The pill is one accessible element named with the text.
    auto* item = rig.view().rootObject()->findChild<QQuickItem*>(QStringLiteral("pill"));
    ASSERT_TRUE(item);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("右Ctrl で入力"));

    EXPECT_EQ(x.focus(), underneath.window());
    EXPECT_FALSE(rig.view().isActive());
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
}


// Where a screenshot of each state is kept when SORANE_OVERLAY_SHOTS names a folder.
void keep(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("SORANE_OVERLAY_SHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// The brightest red channel in a rectangle: white text at 85 % over the pill reads about 222.
int brightestRed(const QImage& image, const QRect& r) {
    int best = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) best = std::max(best, qRed(image.pixel(x, y)));
    return best;
}

int brightPixels(const QImage& image, const QRect& r) {
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) count += qRed(image.pixel(x, y)) > 150;
    return count;
}

struct DrawCase {
    QString name;
    std::optional<QString> preview;  // shown through the preview default, else by show()
    OverlayContent content;
    QString text;
};

const std::vector<DrawCase>& drawCases() {
    static const std::vector<DrawCase> cases = {
        {QStringLiteral("listening"), std::nullopt, OverlayContent::listening(), QStringLiteral("右Ctrl で入力")},
        {QStringLiteral("finishing"), std::nullopt, OverlayContent::finishing(), QStringLiteral("文字にしています")},
        {QStringLiteral("pasted"), std::nullopt, OverlayContent::done(InsertResult::pasted), QStringLiteral("入力しました")},
        {QStringLiteral("copiedOnly"), std::nullopt, OverlayContent::done(InsertResult::copiedOnly),
         QStringLiteral("Ctrl+V で貼り付けられます")},
        {QStringLiteral("skipped"), std::nullopt, OverlayContent::done(InsertResult::skipped), QStringLiteral("聞き取れませんでした")},
        {QStringLiteral("problem"), std::nullopt, OverlayContent::problem(QStringLiteral("マイクが見つかりません")),
         QStringLiteral("マイクが見つかりません")},
        // Longer than the panel: cut inside it.
        {QStringLiteral("problem-long"), std::nullopt,
         OverlayContent::problem(QStringLiteral("マイクが許可されていません。設定の「マイク」から許可してください")),
         QStringLiteral("マイクが許可されていません。設定の「マイク」から許可してください")},
        {QStringLiteral("preview-listening"), QStringLiteral("listening"), OverlayContent::listening(), QStringLiteral("右Ctrl で入力")},
        {QStringLiteral("preview-other"), QStringLiteral("whatever"), OverlayContent::listening(), QStringLiteral("右Ctrl で入力")},
        {QStringLiteral("preview-finishing"), QStringLiteral("finishing"), OverlayContent::finishing(), QStringLiteral("文字にしています")},
        {QStringLiteral("preview-pasted"), QStringLiteral("pasted"), OverlayContent::done(InsertResult::pasted), QStringLiteral("入力しました")},
        {QStringLiteral("preview-copied"), QStringLiteral("copied"), OverlayContent::done(InsertResult::copiedOnly),
         QStringLiteral("Ctrl+V で貼り付けられます")},
        {QStringLiteral("preview-skipped"), QStringLiteral("skipped"), OverlayContent::done(InsertResult::skipped),
         QStringLiteral("聞き取れませんでした")},
    };
    return cases;
}

// Checks one drawn state on the screen: the capsule's colour, the text's brightness, and what
// shows around the pill, which differs with and without a compositing manager.
void checkDrawing(const XConnection& x, bool composited) {
    for (const DrawCase& c : drawCases()) {
        SCOPED_TRACE(c.name.toStdString());
        Underneath underneath(const_cast<XConnection&>(x));
        Rig rig(c.preview);
        if (c.preview) {
            EXPECT_TRUE(waitUntil([&] { return x.isViewable(rig.window()); }));
            rig.settle();
        } else {
            rig.showAndWait(x, c.content);
        }
        ASSERT_EQ(rig.overlay->state().content(), c.content);
        EXPECT_EQ(rig.overlay->state().text(), c.text);
        EXPECT_EQ(rig.panel().compositing(), composited);
        if (c.content.kind == OverlayContent::Kind::listening) {
            rig.audio->currentLevel = 0.5f;
            rig.clock.advanceSeconds(1);  // the meter's samples (or the preview's wave) reach the bars
        }

        const QRect panel(x.rootPosition(rig.window()), overlayPanelSize);
        const QRect pill = rig.pillOnScreen(x).translated(-panel.topLeft());
        const QRect text = rig.textOnScreen(x).translated(-panel.topLeft());
        ASSERT_TRUE(panel.contains(pill.translated(panel.topLeft())));
        // Inside the capsule, left of the icon and away from the rounded end.
        const QRect icon(QPoint(pill.x() + 14, pill.y() + 4), QPoint(text.x() - 6, pill.bottom() - 4));
        const QPoint fill(pill.x() + 12, pill.center().y());
        const QPoint outside(4, 4);
        const QPoint belowPill(pill.center().x(), pill.bottom() + 4);
        QImage shot;
        EXPECT_TRUE(screenShows(
            x, panel,
            [&](const QImage& image) {
                // While listening, the bars have grown to the level's height.
                const bool iconDrawn = c.content.kind != OverlayContent::Kind::listening || brightPixels(image, icon) > 300;
                return distance(image.pixel(fill), pillColour) <= 3 && distance(image.pixel(outside), underneathColour) <= 3 &&
                       brightPixels(image, text) > 20 && iconDrawn;
            },
            &shot))
            << "fill " << std::hex << shot.pixel(fill) << " outside " << shot.pixel(outside);
        keep(shot, (composited ? QStringLiteral("composited-") : QStringLiteral("plain-")) + c.name);

        // Transparent outside the pill: the window underneath shows, never black.
        for (const QPoint p : {QPoint(0, 0), QPoint(359, 0), QPoint(0, 79), QPoint(359, 79), QPoint(pill.x() - 14, pill.center().y())})
            EXPECT_LE(distance(shot.pixel(p), underneathColour), 3) << p.x() << "," << p.y();
        const QRgb below = shot.pixel(belowPill);
        if (composited) {
            EXPECT_LT(qGreen(below), qGreen(underneathColour) - 10) << "the shadow darkens what lies below";
            EXPECT_GT(qGreen(below), 60) << "but is no black";
        } else {
            EXPECT_LE(distance(below, underneathColour), 3) << "no shadow where the window is cut to the pill";
        }
        // The text: white at 85 % while listening, else white.
        const int brightest = brightestRed(shot, text);
        if (c.content.kind == OverlayContent::Kind::listening) EXPECT_NEAR(brightest, 222, 6);
        else EXPECT_GE(brightest, 250);
        // The icon: something white left of the text.
        EXPECT_GT(brightPixels(shot, icon), 8);
        // Nothing of the panel shows black: with a compositor transparent pixels blend, without
        // one the window is cut to the pill.
        int black = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) black += distance(shot.pixel(x, y), qRgb(0, 0, 0)) < 40;
        EXPECT_EQ(black, 0);
    }
}

TEST_F(OverlayWindow, DrawsEveryStateOverTheWindowUnderneathWithACompositor) {
    if (!compositorInstalled()) GTEST_SKIP() << "xcompmgr is not installed (scripts/test-packages.txt)";
    startCompositor(x);
    checkDrawing(x, true);
}

TEST_F(OverlayWindow, WithoutACompositorTheWindowIsCutToThePill) {
    ASSERT_FALSE(compositorRunning(x));
    checkDrawing(x, false);

    Underneath underneath(x);
    Rig rig;
    rig.showAndWait(x, OverlayContent::done(InsertResult::pasted));
    const QRect pill = rig.panel().pillRect().toAlignedRect();
    // The panel's shape requests travel on its own connection: read until the server has them.
    const auto bounds = [&] {
        QRect united;
        for (const QRect& r : x.shape(rig.window(), ShapeBounding)) united |= r;
        return united;
    };
    EXPECT_TRUE(waitUntil([&] { return bounds() == pill; })) << "the bounding shape is not the capsule: " << bounds().x() << ","
                                                             << bounds().y() << " " << bounds().width() << "x" << bounds().height();
    // Emptied, the panel stays mapped for a moment with nothing of it showing.
    rig.overlay->hide();
    EXPECT_TRUE(waitUntil([&] { return x.shape(rig.window(), ShapeBounding).empty(); }));
    EXPECT_TRUE(x.isViewable(rig.window()));
    rig.clock.advanceSeconds(0.3);
    EXPECT_TRUE(waitUntil([&] { return !x.isViewable(rig.window()); }));
}


TEST_F(OverlayWindow, KeysAndClicksGoToTheWindowUnderneath) {
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        if (composited && !compositorInstalled()) continue;
        if (composited) startCompositor(x);
        Underneath underneath(x);
        Rig rig;
        rig.showAndWait(x, OverlayContent::listening());
        const QRect pill = rig.pillOnScreen(x);
        const QPoint placed = x.rootPosition(rig.window());
        // The pill is on top where the click lands.
        EXPECT_TRUE(screenShows(x, pill, [&](const QImage& image) {
            return distance(image.pixel(12, pill.height() / 2), pillColour) <= 3;
        }));

        XTestKeys input(desktop->xvfb.displayName());
        ASSERT_TRUE(input.isUsable());
        XTestFakeMotionEvent(input.display(), 0, pill.center().x(), pill.center().y(), CurrentTime);
        input.sync();
        XTestFakeButtonEvent(input.display(), 1, True, CurrentTime);
        XTestFakeButtonEvent(input.display(), 1, False, CurrentTime);
        input.sync();
        const auto click = underneath.next(ButtonPress);
        ASSERT_TRUE(click) << "the click at the pill's centre did not reach the window underneath";
        EXPECT_EQ(*click, pill.center());

        constexpr int keycodeA = 38;
        input.tap(keycodeA);
        input.sync();
        const auto key = underneath.next(KeyPress);
        ASSERT_TRUE(key) << "the key did not reach the window underneath";
        EXPECT_EQ(key->x(), keycodeA);

        EXPECT_EQ(x.focus(), underneath.window()) << "the focus moved";
        EXPECT_FALSE(rig.view().isActive());
        EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);

        // With the pointer elsewhere now, the visible panel stays where it was.
        XTestFakeMotionEvent(input.display(), 0, 10, 10, CurrentTime);
        input.sync();
        rig.overlay->show(OverlayContent::finishing());
        QCoreApplication::processEvents();
        EXPECT_EQ(x.rootPosition(rig.window()), placed);
        if (composited) stopCompositor(x);
    }
}


TEST(WaveformBars, BarHeightsFollowTheLevels) {
    WaveformBars bars;
    bars.setValues(QList<qreal>(22, 0.0));
    EXPECT_DOUBLE_EQ(bars.implicitWidth(), 22 * 3 + 21 * 2.5);
    bars.setHeight(24);
    const std::vector<std::pair<double, double>> cases = {
        {0.0, 3}, {1.0, 22}, {meterValue(0.1), 3 + 19 * 30.0 / 38}, {-1, 3}, {2, 22}, {NAN, 3}};
    for (const auto& [value, height] : cases) {
        const QRectF bar = bars.barRect(5, value);
        EXPECT_DOUBLE_EQ(bar.height(), height) << value;
        EXPECT_DOUBLE_EQ(bar.center().y(), 12) << "vertically centred";
        EXPECT_DOUBLE_EQ(bar.x(), 5 * 5.5);
        EXPECT_DOUBLE_EQ(bar.width(), 3);
    }
}


// The model's overlay service takes the factory as it is, and the factory links.
TEST(ListeningOverlayFactory, IsTheModelsOverlayService) {
    AppServices services;
    services.makeOverlay = makeListeningOverlay;
    EXPECT_TRUE(services.makeOverlay);
}

}  // namespace
}  // namespace sorane

QCoreApplication* soraneCreateApplication(int& argc, char** argv) {
    using sorane::desktop;
    desktop = new sorane::Desktop;
    if (!desktop->xvfb.start(15000, {}, QStringLiteral("1024x768x24"))) {
        desktop->whyNot = desktop->xvfb.error();
        qputenv("QT_QPA_PLATFORM", "offscreen");  // every test skips
    } else {
        qputenv("DISPLAY", desktop->xvfb.displayName());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
        sorane::useSoftwareSceneGraph();  // as the application draws
    }
    auto* app = new QGuiApplication(argc, argv);
    std::atexit([] { delete sorane::desktop; });
    return app;
}
