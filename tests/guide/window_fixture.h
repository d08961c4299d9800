#pragma once

// The application model over fakes of every desktop piece, on virtual time, with the windows
// built by the application's own window mechanism, and the helpers that read a window's item
// tree as the tests need it.

#include "app/app_model.h"
#include "audio/fake_recognizer.h"
#include "fakes/fake_accessibility.h"
#include "fakes/fake_audio_engine.h"
#include "fakes/fake_desktop_services.h"
#include "fakes/fake_keyboard_events.h"
#include "fakes/fake_pasteboard.h"
#include "fakes/full_disk.h"
#include "fakes/quick_textures.h"
#include "fakes/virtual_clock.h"
#include "history/history_file.h"
#include "keys/hotkey_monitor.h"
#include "platform/desktop_session.h"
#include "ui/app_windows.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace sorane::testing {

using namespace std::chrono_literals;

// An engine whose model installs take ten seconds of virtual time and end as the test lists;
// its dictations are a scripted recognizer's.
class SlowInstallEngine final : public RecognizerEngine {
public:
    explicit SlowInstallEngine(VirtualClock& clock) : clock_(clock) {}
    bool installed = true;
    bool installSticks = true;  // false: an install that ends without the model in place
    FakeRecognizer dictation;
    std::deque<std::optional<QString>> outcomes;  // per install: the failure, or none
    QStringList installedLocales;
    ModelInstallProgress* progress = nullptr;  // of the install that runs

    bool isAvailable() const override { return true; }
    std::optional<QString> supportedLocale(const QString& tag) const override { return tag + QStringLiteral("-XX"); }
    bool isInstalled(const QString&) const override { return installed; }
    QCoro::Task<> install(QString locale, ModelInstallProgress* report) override {
        progress = report;
        co_await clock_.sleep(10s);
        progress = nullptr;
        const std::optional<QString> failure = outcomes.empty() ? std::nullopt : outcomes.front();
        if (!outcomes.empty()) outcomes.pop_front();
        if (failure) throw VoiceInputError(*failure);
        installedLocales << locale;
        installed = installSticks;
    }
    std::optional<AudioFormat> bestAudioFormat(const QString&, const AudioFormat& input) const override { return input; }
    std::unique_ptr<Recognition> start(const QString& locale, std::shared_ptr<RecognitionResults> results) override {
        return dictation.start(locale, std::move(results));
    }

private:
    VirtualClock& clock_;
};

// A desktop session that stays as the test made it.
class FixedDesktopSession final : public DesktopSessionSource {
public:
    explicit FixedDesktopSession(const DesktopSession& session) { setSession(session); }
};

// ---- the item tree

inline void collect(QObject* object, const std::function<void(QObject*)>& visit) {
    visit(object);
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems()) collect(child, visit);
    for (QObject* child : object->children())
        if (!qobject_cast<QQuickItem*>(child)) collect(child, visit);
}

inline QObject* rootOf(QQuickWindow* window) { return window->contentItem(); }

struct WindowFixture {
    QTemporaryDir folder;
    VirtualClock clock;
    FillablePreferences defaults;
    MemoryPreferences shared;
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeAudioDevices> audio = std::make_shared<FakeAudioDevices>();
    std::shared_ptr<FakeKeyboardEventSource> keyboard = std::make_shared<FakeKeyboardEventSource>();
    std::shared_ptr<FakeFnKeySetting> fnKey = std::make_shared<FakeFnKeySetting>();
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    std::shared_ptr<FakeDesktopSettings> settingsTool = std::make_shared<FakeDesktopSettings>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakePasteKeystroke> keystroke = std::make_shared<FakePasteKeystroke>();
    std::shared_ptr<SlowInstallEngine> engine = std::make_shared<SlowInstallEngine>(clock);
    std::shared_ptr<DesktopSessionSource> session;  // none: an X11 session
    bool isTranslocated = false;
    std::function<QString()> moveAndRelaunch;
    int pastes = 0;
    QStringList opened;  // every window the model asked for
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QQmlEngine> qml;
    std::unique_ptr<AppWindows> windows;
    double keyTime = 100;

    WindowFixture() {
        EXPECT_TRUE(folder.isValid());
        history::setFileURLOverride(folder.filePath(QStringLiteral("dictation-history.json")));
        accessibility->focused->text = QString();
        accessibility->focused->caret = 0;
    }
    ~WindowFixture() {
        std::vector<QQuickWindow*> built;
        for (const char* id : {"guide", "settings"})
            if (QQuickWindow* w = windows ? windows->window(QString::fromLatin1(id)) : nullptr) built.push_back(w);
        releaseTextures(built);
        windows.reset();
        qml.reset();
        model.reset();
        history::setFileURLOverride(std::nullopt);
    }

    static void releaseTextures(const std::vector<QQuickWindow*>& windows) { releaseQuickTextures(windows); }

    AppModel& make() {
        AppServices services;
        services.defaults = &defaults;
        services.shared = &shared;
        services.clock = &clock;
        services.accessibility = accessibility;
        services.audioDevices = audio;
        services.keyboard = keyboard;
        services.fnKeySetting = fnKey;
        services.loginItem = loginItem;
        services.desktopSettings = settingsTool;
        services.pasteboard = pasteboard;
        // The target takes the text at the keystroke, as a field does.
        keystroke->onSend = [this] {
            ++pastes;
            pasteboard->readByTarget();
        };
        services.pasteKeystroke = keystroke;
        services.engine = engine;
        services.session = session;
        services.isTranslocated = isTranslocated;
        services.moveAndRelaunch = moveAndRelaunch;
        model = std::make_unique<AppModel>(std::move(services));
        qml = std::make_unique<QQmlEngine>();
        windows = std::make_unique<AppWindows>(*qml);
        const QVariant modelValue = QVariant::fromValue(static_cast<QObject*>(model.get()));
        windows->add(QStringLiteral("guide"), QStringLiteral("GuideWindow"),
                     {{QStringLiteral("model"), modelValue}, {QStringLiteral("initialTopic"), initialTopic}});
        windows->add(QStringLiteral("settings"), QStringLiteral("SettingsWindow"), {{QStringLiteral("model"), modelValue}});
        model->setOpenWindowAction([this](const QString& id) {
            opened << id;
            if (id != QStringLiteral("home")) windows->open(id);
        });
        return *model;
    }
    QString initialTopic = QStringLiteral("setup");

    // Starts the model as the entry does: key monitor, model check and loops.
    void start() {
        model->didFinishLaunching = true;
        model->start();
    }

    QQuickWindow* open(const QString& id) {
        if (!windows->open(id)) return nullptr;
        QQuickWindow* window = windows->window(id);
        if (!QTest::qWaitForWindowExposed(window)) return nullptr;
        return window;
    }

    // The right Ctrl key, the trigger key a new user has.
    void pressTrigger() {
        keyboard->flagsChanged(keycode::rightControl, modifier::rightControl | modifier::control, keyTime += 0.01);
    }
    void releaseTrigger() { keyboard->flagsChanged(keycode::rightControl, 0, keyTime += 0.1); }
    void tap() {
        pressTrigger();
        releaseTrigger();
        keyTime += 1;
    }
};

// The first object with that name under the window's content (items and their helpers).
inline QObject* find(QQuickWindow* window, const QString& name) {
    QObject* found = nullptr;
    collect(window, [&](QObject* o) {
        if (!found && o->objectName() == name) found = o;
    });
    if (!found)
        collect(window->contentItem(), [&](QObject* o) {
            if (!found && o->objectName() == name) found = o;
        });
    return found;
}

inline QQuickItem* item(QQuickWindow* window, const QString& name) { return qobject_cast<QQuickItem*>(find(window, name)); }

// Shown on screen: the item and all its ancestors are visible.
inline bool shown(QQuickItem* item) { return item && item->isVisible() && item->width() > 0 && item->height() > 0; }

inline std::vector<QQuickItem*> findAll(QQuickItem* under, const QString& name) {
    std::vector<QQuickItem*> out;
    collect(under, [&](QObject* o) {
        if (o->objectName() == name)
            if (auto* i = qobject_cast<QQuickItem*>(o)) out.push_back(i);
    });
    return out;
}

// The texts of the visible text items under an item, in tree order.
inline QStringList visibleTexts(QQuickItem* under) {
    QStringList texts;
    collect(under, [&](QObject* o) {
        auto* i = qobject_cast<QQuickItem*>(o);
        if (!i || !i->isVisible()) return;
        const int index = i->metaObject()->indexOfProperty("text");
        if (index < 0 || !i->inherits("QQuickText")) return;
        const QString text = i->property("text").toString();
        if (!text.isEmpty()) texts << text;
    });
    return texts;
}

// Presses a button as a click would.
inline bool click(QQuickItem* button) {
    if (!shown(button) || !button->isEnabled()) return false;
    return QMetaObject::invokeMethod(button, "clicked");
}

inline bool settle(const std::function<bool()>& done, int ms = 5000) { return QTest::qWaitFor(done, ms); }

// Screenshots go to the build folder, for people to look at and for the layout checks.
inline QString screenshotPath(const QString& name) {
    const QString folder = QStringLiteral(SORANE_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// How many pixels of a region differ clearly from its most common colour: text, lines and
// controls; a blank or empty region has none.
inline int inkPixels(const QImage& image, QRect region) {
    region = region.intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) ++counts[image.pixel(x, y)];
    if (counts.empty()) return 0;
    QRgb background = counts.begin()->first;
    int most = 0;
    for (const auto& [rgb, count] : counts)
        if (count > most) {
            most = count;
            background = rgb;
        }
    int ink = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qGray(p) - qGray(background)) > 60) ++ink;
        }
    return ink;
}

// A window whose content scrolls, captured from the top to the end of its content: one image
// per window height, each overlapping the one before a little so that no line is cut in every
// image. The content is left scrolled back to the top.
struct ScrolledCapture {
    QImage image;
    qreal contentY = 0;
};
inline std::vector<ScrolledCapture> captureScrolling(QQuickWindow* window, QQuickItem* flickable) {
    std::vector<ScrolledCapture> out;
    const qreal viewHeight = flickable->height();
    const qreal end = std::max<qreal>(0, flickable->property("contentHeight").toReal() - viewHeight);
    constexpr qreal overlap = 40;
    for (qreal y = 0;; y = std::min(end, y + std::max<qreal>(viewHeight - overlap, 1))) {
        flickable->setProperty("contentY", y);
        QCoreApplication::processEvents();
        out.push_back({window->grabWindow(), flickable->property("contentY").toReal()});
        if (y >= end) break;
    }
    flickable->setProperty("contentY", 0);
    QCoreApplication::processEvents();
    return out;
}

// The flickable an item scrolls in, if any.
inline QQuickItem* scrollingAncestor(QQuickItem* item) {
    for (QQuickItem* i = item ? item->parentItem() : nullptr; i; i = i->parentItem())
        if (i->inherits("QQuickFlickable")) return i;
    return nullptr;
}

inline QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xf2));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
    p.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Light, QColor(0x55, 0x55, 0x55));
    p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    return p;
}

}  // namespace sorane::testing
