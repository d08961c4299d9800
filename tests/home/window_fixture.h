/*
 * Opens the application's home window inside a test and gives the test ways to find, read, click
 * and photograph its items. openHome builds the engine and the window registry on first use, opens
 * the window over the fixture's model and renders it once, so it comes before the other helpers.
 * Lookups by name run through one recursive walk, collect, and the shown variants narrow its
 * result to items a user could see; clicking and reading text build on those. A helper given no
 * window falls back on the registered home window, and without one it finds nothing.
 */
#pragma once

// The home window as the application opens it (the window mechanism, the real QML), over the
// home fixture's model; items are found by objectName across the item tree and the popups.

#include "home_fixture.h"
#include "ui/app_windows.h"

#include <QDir>
#include <QImage>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <set>

namespace sorane::testing {

// Depth first, a parent before its children, so `out` keeps tree order. An item is often both a
// QObject child and a visual child; `seen` keeps it from being listed twice and ends the recursion
// at an object already visited.
inline void collect(QObject* object, const QString& name, std::vector<QObject*>& out, std::set<QObject*>& seen) {
    if (!object || !seen.insert(object).second) return;
    if (object->objectName() == name) out.push_back(object);
    for (QObject* child : object->children()) collect(child, name, out, seen);
    // A delegate's visual parent need not be its QObject parent, so the object tree alone would
    // miss items that views create.
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems()) collect(child, name, out, seen);
}

// Visible, not empty, and not inside a delegate the view keeps aside for reuse.
inline bool shown(QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0) return false;
    // Looks at the ancestors too, since the mark sits on the delegate and not on the items within
    // it. An item without the property gives an invalid QVariant, which reads as false.
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at->property("pooled").toBool()) return false;
    return true;
}

// A dark palette like a desktop's dark theme gives.
inline QPalette darkPalette() {
    // setColor without a group sets the active, inactive and disabled colours alike.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    p.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    p.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x36));
    p.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x94));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xff));
    p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ToolTipText, QColor(0xe8, 0xe8, 0xea));
    return p;
}

class WindowFixture : public HomeFixture {
protected:
    ~WindowFixture() override {
        // The registry was built on a reference to the engine, so it goes first. Both go before
        // the base fixture, whose model the window was given as a plain pointer.
        windows.reset();
        engine.reset();
        // The scene graph lets its textures go with deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QQuickWindow* openHome() {
        // A second call reopens the same window on the same engine instead of building another
        // pair.
        if (!windows) {
            engine = std::make_unique<QQmlEngine>();
            windows = std::make_unique<AppWindows>(*engine);
            windows->add(QStringLiteral("home"), QStringLiteral("HomeWindow"),
                         {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model()))}});
        }
        if (!windows->open(QStringLiteral("home"))) return nullptr;
        QQuickWindow* window = windows->window(QStringLiteral("home"));
        // Set before the settle below, so the frame it renders already uses this zone.
        if (auto* home = find(QStringLiteral("homeWindowModel"), window)) home->setProperty("timeZone", tokyo);
        (void)QTest::qWaitForWindowExposed(window);
        settle(window);
        return window;
    }
    QQuickWindow* window() const { return windows ? windows->window(QStringLiteral("home")) : nullptr; }

    // Polishes and renders once, so views have laid out their delegates.
    QImage settle(QQuickWindow* w = nullptr) {
        QQuickWindow* target = w ? w : window();
        return target ? target->grabWindow() : QImage();
    }

    std::vector<QObject*> findAll(const QString& name, QQuickWindow* w = nullptr) {
        QQuickWindow* target = w ? w : window();
        std::vector<QObject*> out;
        std::set<QObject*> seen;
        if (!target) return out;
        collect(target, name, out, seen);
        // The second walk shares `seen`, so it adds just what the first did not reach; collect
        // accepts null when the content item has no parent.
        collect(target->contentItem()->parentItem(), name, out, seen);
        return out;
    }
    QObject* find(const QString& name, QQuickWindow* w = nullptr) {
        const auto all = findAll(name, w);
        return all.empty() ? nullptr : all.front();
    }
    std::vector<QObject*> shownAll(const QString& name) {
        std::vector<QObject*> out;
        for (QObject* object : findAll(name))
            if (shown(object)) out.push_back(object);
        return out;
    }
    QObject* shownOne(const QString& name) {
        const auto all = shownAll(name);
        return all.empty() ? nullptr : all.front();
    }
    QString textOf(const QString& name) {
        // An empty result means either that nothing shown has the name or that its text is empty.
        QObject* object = shownOne(name);
        return object ? object->property("text").toString() : QString();
    }

    void click(QObject* object) {
        auto* item = qobject_cast<QQuickItem*>(object);
        // A failed ASSERT leaves this function alone; the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(item) << "nothing to click";
        ASSERT_TRUE(shown(item)) << item->objectName().toStdString() << " is not shown";
        // Pending layout could still move the item, so it is applied before the centre is
        // computed. An unscaled 100 by 40 item at (20, 10) is clicked at (70, 30).
        settle();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    void click(const QString& name) { click(shownOne(name)); }

    void select(HomeSection section) {
        model().setHomeSection(section);
        settle();
    }

    // The screenshot goes to build/test/screenshots/<name>.png.
    QImage screenshot(const QString& name) {
        const QImage image = settle();
        const QString folder = QStringLiteral(SORANE_BINARY_DIR "/screenshots");
        // QImage::save does not create missing folders.
        QDir().mkpath(folder);
        image.save(folder + u'/' + name + QStringLiteral(".png"));
        return image;
    }

    // Declared before `windows`, so that member order alone would also destroy the registry first.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<AppWindows> windows;
};

}  // namespace sorane::testing
