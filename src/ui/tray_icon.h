#pragma once

#include "ui/tray_menu.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace sorane {

class AppModel;

// What the tray menu reads of the model now.
TrayMenuState trayMenuState(AppModel& model);

// The tray icon with its menu. The menu holds the rows of trayMenuRows for the model's current
// state and follows every property it reads; the icon follows the dictation's phase.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    struct Actions {
        // Opens (or brings forward) the window with the given identifier.
        std::function<void(const QString&)> openWindow;
        // Opens the separate settings window.
        std::function<void()> openSettings;
        // Ends the application.
        std::function<void()> quit;
    };

    TrayIcon(AppModel& model, Actions actions, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Shows the icon. The first call also starts the icon's start-up task: it hands the model
    // the window-opening action, opens the settings window for "-openSettings" and asks the
    // model for the window after launch.
    void show();

    // Runs a row's action as choosing it in the menu does (text rows and the separator do nothing).
    // 終了 chosen with a key the accessibility bridge handed on ends once the bridge has handed
    // on that key's release too, or after keyReleaseWait.
    void choose(TrayRow row);

    // Qt's accessibility bridge gives the registry 100 ms for each key before it hands the key on;
    // a release that goes to another application never comes back at all.
    static constexpr std::chrono::milliseconds keyReleaseWait{500};

    QMenu& menu() { return menu_; }
    QSystemTrayIcon& systemTrayIcon() { return icon_; }
    const std::vector<TrayMenuRow>& rows() const { return rows_; }
    TrayIconKind iconKind() const { return iconKind_; }
    // The colour the symbolic icons are drawn in for this tray, if the tray leaves it to us.
    const std::optional<QColor>& iconColour() const { return iconColour_; }

Q_SIGNALS:
    // After the menu or the icon changed.
    void updated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    QCoro::Task<> startUp();
    QIcon iconFor(TrayIconKind kind) const;
    void quit();

    AppModel& model_;
    Actions actions_;
    QMenu menu_;
    QSystemTrayIcon icon_;
    std::map<TrayRow, QAction*> rowActions_;
    std::vector<TrayMenuRow> rows_;
    TrayIconKind iconKind_ = TrayIconKind::mic;
    bool started_ = false;
    std::optional<QColor> iconColour_;
    // The key whose press is choosing a row now, when it came handed on (not from the window
    // system): the accessibility bridge holds key events for the registry and hands them on later.
    std::optional<int> choosingKey_;
    // 終了 waits for this key's release.
    std::optional<int> quitOnRelease_;
    bool quitting_ = false;
};

}  // namespace sorane
