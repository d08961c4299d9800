#pragma once

#include <QObject>
#include <QQuickItem>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <map>
#include <memory>

class QQmlEngine;

namespace sorane {

// Hides the item and everything under it (its popups too), each by its own flag, before the
// tree is destroyed.
void hideForTeardown(QQuickItem* item);

// Lets QML hide an item's whole tree before the item goes: a page a Loader lets go, say.
class ItemTeardown : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE void hide(QQuickItem* item) { hideForTeardown(item); }
};

// The application's windows by identifier ("home", "guide", "settings"): one window per
// identifier, built from its QML type of the module "Sorane" when it is first opened and kept
// (hidden) when the user closes it, so that opening it again shows the same window.
class AppWindows : public QObject {
    Q_OBJECT

public:
    explicit AppWindows(QQmlEngine& engine, QObject* parent = nullptr);
    ~AppWindows() override;

    // qmlType is a window type of the module (an ApplicationWindow file); properties are set
    // when the window is built, before its bindings first run.
    void add(const QString& identifier, const QString& qmlType, QVariantMap properties = {});

    // Shows the window, building it first if needed, brings it forward and asks for the focus.
    // False, logged, when the identifier is unknown or the window cannot be built.
    bool open(const QString& identifier);

    // The window once built, whether shown or not.
    QQuickWindow* window(const QString& identifier) const;

    // What the user is told when a window cannot be built.
    static constexpr char16_t cannotBuildText[] = u"窓を作れません";

Q_SIGNALS:
    void opened(const QString& identifier);
    // The window could not be built (logged with the reason): nothing was shown.
    void buildFailed(const QString& identifier, const QString& why);

private:
    struct Entry {
        QString qmlType;
        QVariantMap properties;
        std::unique_ptr<QQuickWindow> window;
    };
    QQuickWindow* build(const QString& identifier, Entry& entry);
    void fail(const QString& identifier, const QString& why);

    QQmlEngine& engine_;
    std::map<QString, Entry> entries_;
};

}  // namespace sorane
