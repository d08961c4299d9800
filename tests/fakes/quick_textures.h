#pragma once

// Qt Quick (6.4, software scene graph) frees a picture's texture only at a frame drawn after
// the picture and its cache entry are gone. Windows destroyed before such a frame keep their
// textures until the process ends, which the leak checker reports as leaks of Qt's own.
// Tests call this before they destroy their windows: it lets every picture go, empties the
// picture cache and draws each window once more.

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <functional>
#include <vector>

namespace sorane::testing {

inline void releaseQuickTextures(const std::vector<QQuickWindow*>& windows) {
    if (windows.empty()) return;
    // Pages a Loader let go are deleted later; their pictures go with them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::function<void(QObject*)> letGo = [&](QObject* object) {
        if (object->inherits("QQuickImageBase")) object->setProperty("source", QUrl());
        for (QObject* child : object->children()) letGo(child);
        if (auto* item = qobject_cast<QQuickItem*>(object))
            for (QQuickItem* child : item->childItems()) letGo(child);
    };
    for (QQuickWindow* window : windows)
        if (window) letGo(window->contentItem());
    for (QQuickWindow* window : windows)
        if (window) {
            window->releaseResources();
            break;
        }
    for (QQuickWindow* window : windows)
        if (window) window->grabWindow();
}

}  // namespace sorane::testing
