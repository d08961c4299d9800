#include "ui/app_windows.h"

#include "core/log.h"
#include "ui/qml_types.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace sorane {

AppWindows::AppWindows(QQmlEngine& engine, QObject* parent) : QObject(parent), engine_(engine) {
    registerQmlModule();
}

namespace {

// Qt Quick takes a window down parent first: a child let go by its hidden parent counts as shown
// again for a moment and says so, to its bindings and to the accessibility bridge, while half
// destroyed. Once anything listens on the accessibility bus (our own focus watch, after the first
// paste) that ends the process with a crash. An item hidden by its own flag stays hidden however
// it is let go.
void hideWholeTree(QQuickItem* item) {
    item->setVisible(false);
    for (QQuickItem* child : item->childItems()) hideWholeTree(child);
}

}  // namespace

void hideForTeardown(QQuickItem* item) {
    if (!item) return;
    hideWholeTree(item);
    // A popup's items sit in the window's overlay, not under the item that declares it.
    for (QObject* object : item->findChildren<QObject*>()) {
        if (!object->inherits("QQuickPopup")) continue;
        object->setProperty("visible", false);
        auto* content = object->property("contentItem").value<QQuickItem*>();
        if (QQuickItem* popupItem = content ? content->parentItem() : nullptr) hideWholeTree(popupItem);
    }
}

AppWindows::~AppWindows() {
    for (auto& [identifier, entry] : entries_) {
        if (!entry.window) continue;
        QQuickItem* content = entry.window->contentItem();
        hideForTeardown(content && content->parentItem() ? content->parentItem() : content);
        entry.window.reset();
    }
}

void AppWindows::add(const QString& identifier, const QString& qmlType, QVariantMap properties) {
    // Adding an identifier again replaces its type and properties, but a window already built
    // stays as it is.
    Entry& entry = entries_[identifier];
    entry.qmlType = qmlType;
    entry.properties = std::move(properties);
}

QQuickWindow* AppWindows::window(const QString& identifier) const {
    const auto it = entries_.find(identifier);
    return it == entries_.end() ? nullptr : it->second.window.get();
}

QQuickWindow* AppWindows::build(const QString& identifier, Entry& entry) {
    QQmlComponent component(&engine_);
    component.setData(QByteArrayLiteral("import Sorane\n") + entry.qmlType.toUtf8() + QByteArrayLiteral(" {}\n"),
                      QUrl(QString::fromLatin1(qmlModulePath) + identifier + QStringLiteral("-window.qml")));
    // A module the window imports may be missing from the system: nothing is made then.
    if (!component.isReady()) {
        fail(identifier, component.isError() ? component.errorString().trimmed() : QStringLiteral("読み込みが終わりません"));
        return nullptr;
    }
    std::unique_ptr<QObject> object(component.createWithInitialProperties(entry.properties));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!window) {
        fail(identifier, object ? QStringLiteral("窓ではありません") : component.errorString().trimmed());
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    object.release();
    entry.window.reset(window);
    return window;
}

void AppWindows::fail(const QString& identifier, const QString& why) {
    log::error("窓を作れません %{public}s: %{public}s", {identifier, why});
    Q_EMIT buildFailed(identifier, why);
}

bool AppWindows::open(const QString& identifier) {
    const auto it = entries_.find(identifier);
    if (it == entries_.end()) {
        log::error("知らない窓は開けません: %{public}s", {identifier});
        return false;
    }
    QQuickWindow* window = it->second.window ? it->second.window.get() : build(identifier, it->second);
    if (!window) return false;
    // showNormal is kept for minimised windows, as it would also undo a maximised state.
    if (window->windowStates() & Qt::WindowMinimized) window->showNormal();
    else window->show();
    window->raise();
    window->requestActivate();
    Q_EMIT opened(identifier);
    return true;
}

}  // namespace sorane
