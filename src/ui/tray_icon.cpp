/*
 * Keeps the system tray icon and its menu in step with the model and turns chosen rows into
 * commands. Every followed signal ends in update(), which takes a fresh snapshot, derives rows and
 * icon from it, and touches only what differs from the last drawing. Choices come back through
 * choose(): dictation commands run as main-thread tasks, window rows call the model directly.
 * Quitting has a path of its own, in which the event filter, a timer and quit() cooperate so that
 * a key's release is seen before the application ends.
 */
#include "ui/tray_icon.h"

#include "app/app_model.h"
#include "app/launch_arguments.h"
#include "core/main_task.h"
#include "ui/app_icons.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace sorane {

namespace {

using Phase = VoiceInputController::Phase;

// Controller commands run as main-thread tasks and look at the phase only when they run.
QCoro::Task<> talkOrFinish(VoiceInputController* controller) {
    // The one row both starts and finishes. If the phase has moved to finishing between the click
    // and the task, the request is dropped.
    switch (controller->phase()) {
    case Phase::idle: controller->start(); break;
    case Phase::listening: co_await controller->stop(true); break;
    case Phase::finishing: break;
    }
}

// Passes false to stop, where finishing passes true. A dictation that has already reached
// finishing is left to complete.
QCoro::Task<> cancelListening(VoiceInputController* controller) {
    if (controller->phase() == Phase::listening) co_await controller->stop(false);
}

QCoro::Task<> reinsertLast(VoiceInputController* controller) { co_await controller->reinsertLast(); }

// A menu label shows "&" as a mnemonic marker unless it is doubled.
QString menuLabel(const QString& text) {
    QString label = text;
    // "A&B" becomes "A&&B", which the menu draws as "A&B" again. Error texts and notices go
    // through here as well as fixed labels.
    label.replace(u'&', QStringLiteral("&&"));
    return label;
}

}  // namespace

TrayMenuState trayMenuState(AppModel& model) {
    TrayMenuState state;
    const VoiceInputController& controller = model.controller();
    const VoiceInputSettings& settings = model.settings();
    state.phase = controller.phase();
    state.key = settings.key();
    state.mode = settings.mode();
    state.lastResult = controller.lastResult();
    state.lastError = controller.lastError();
    state.accessibilityTrusted = model.accessibilityTrusted();
    state.permissionsReady = model.permissionsReady();
    state.hasLastText = settings.lastText() && !settings.lastText()->isEmpty();
    // No candidate list leaves the count empty and an empty list gives 0; trayMenuRows leaves the
    // row out in both cases.
    if (const auto& candidates = model.vocabulary().settings().candidates)
        state.candidateCount = static_cast<int>(candidates->size());
    state.sessionNotice = model.sessionNotice();
    return state;
}

TrayIcon::TrayIcon(AppModel& model, Actions actions, QObject* parent)
    : QObject(parent), model_(model), actions_(std::move(actions)) {
    menu_.setTitle(QStringLiteral("Sorane"));
    // Lets eventFilter see a key press before the menu acts on it, which is what fills
    // choosingKey_ in time for choose().
    menu_.installEventFilter(this);
    icon_.setContextMenu(&menu_);
    // The icon is no menu of its own for the shell, and XEmbed trays only open it on a right
    // click: a plain click (Trigger) shows the menu as well.
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_.isVisible()) menu_.popup(QCursor::pos());
    });

    VoiceInputController* controller = &model_.controller();
    VoiceInputSettings* settings = &model_.settings();
    // Signal arguments are dropped, since update() reads everything anew. Whatever trayMenuState
    // comes to read needs a signal followed here, or the menu goes stale.
    const auto follow = [this](auto* sender, auto signal) { connect(sender, signal, this, &TrayIcon::update); };
    follow(controller, &VoiceInputController::phaseChanged);
    follow(controller, &VoiceInputController::lastResultChanged);
    follow(controller, &VoiceInputController::lastErrorChanged);
    follow(settings, &VoiceInputSettings::keyChanged);
    follow(settings, &VoiceInputSettings::modeChanged);
    follow(settings, &VoiceInputSettings::lastTextChanged);
    follow(&model_.vocabulary(), &MacVocabulary::settingsChanged);
    follow(&model_, &AppModel::accessibilityTrustedChanged);
    follow(&model_, &AppModel::derivedChanged);
    follow(&model_, &AppModel::micStatusChanged);
    follow(&model_, &AppModel::fnUsageChanged);
    follow(&model_, &AppModel::sessionChanged);
    // Signals report only later changes, so the first menu and icon are built by hand.
    update();
}

TrayIcon::~TrayIcon() = default;

QIcon TrayIcon::iconFor(TrayIconKind kind) const { return iconColour_ ? trayIcon(kind, *iconColour_) : trayIcon(kind); }

void TrayIcon::show() {
    // An older tray shows the icon as drawn, on a panel of its own colour.
    if (!started_) {
        // The constructor has already set an icon without a colour, so once the colour is known
        // the current kind is drawn again before the icon is shown. The colour is settled on the
        // first call and kept.
        if (const auto& panel = model_.services().trayPanel) iconColour_ = trayIconColour(panel->look());
        if (iconColour_) icon_.setIcon(iconFor(iconKind_));
    }
    icon_.show();
    if (started_) return;
    // Set before the task is spawned, so a further show() cannot start a second one.
    started_ = true;
    spawnMainTask(this, [this] { return startUp(); });
}

QCoro::Task<> TrayIcon::startUp() {
    // Comes first, so the model can open windows by the time it is asked for the launch window
    // below.
    model_.setOpenWindowAction(actions_.openWindow);
    if (hasLaunchFlag(model_.arguments(), QLatin1String(launch::openSettings)) && actions_.openSettings)
        actions_.openSettings();
    model_.showLaunchWindow();
    // Nothing is awaited here; this statement is what makes the function a coroutine that can
    // return a Task.
    co_return;
}

void TrayIcon::choose(TrayRow row) {
    VoiceInputController* controller = &model_.controller();
    switch (row) {
    case TrayRow::status:
    case TrayRow::copiedOnly:
    case TrayRow::unreachable:
    case TrayRow::problem:
    case TrayRow::sessionNotice:
    case TrayRow::separator: return;
    case TrayRow::finishSetup: model_.openGuide(); return;
    // The lambda is no coroutine itself: it passes the pointer to talkOrFinish, whose frame keeps
    // its own copy. A coroutine lambda would depend on its capture outliving the lambda.
    case TrayRow::talk: spawnMainTask(controller, [controller] { return talkOrFinish(controller); }); return;
    case TrayRow::cancel: spawnMainTask(controller, [controller] { return cancelListening(controller); }); return;
    case TrayRow::reinsertLast: spawnMainTask(controller, [controller] { return reinsertLast(controller); }); return;
    case TrayRow::candidates: model_.openHome(HomeSection::dictionary); return;
    case TrayRow::home: model_.openHome(HomeSection::home); return;
    case TrayRow::dictionary: model_.openHome(HomeSection::dictionary); return;
    case TrayRow::guide: model_.openGuide(); return;
    case TrayRow::settings: model_.openHome(HomeSection::settings); return;
    case TrayRow::quit:
        // Ending now would leave the key's release with the bridge, which never frees what it
        // still holds at exit.
        if (choosingKey_) {
            quitOnRelease_ = choosingKey_;
            // Installed on the application because the release may be delivered to some object
            // other than the menu. Whichever comes first ends the wait: a release after 120 ms
            // quits then, and with none the timer quits after 500 ms.
            QCoreApplication::instance()->installEventFilter(this);
            model_.clock().schedule(keyReleaseWait, [tray = QPointer<TrayIcon>(this)] {
                if (tray) tray->quit();
            });
            return;
        }
        quit();
        return;
    }
}

void TrayIcon::quit() {
    // Both the release and the timer can arrive; only the first call gets false back from the
    // exchange and goes on.
    if (std::exchange(quitting_, true)) return;
    quitOnRelease_.reset();
    QCoreApplication::instance()->removeEventFilter(this);
    if (actions_.quit) actions_.quit();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // A held key repeats as presses and releases, and such a release would look like the real one
    // and quit too early.
    if (key->isAutoRepeat()) return false;
    if (event->type() == QEvent::KeyPress) {
        // Events from the window system are spontaneous, those sent by code are not. The check for
        // the menu matters while the filter also sits on the whole application.
        if (watched == &menu_ && !event->spontaneous()) {
            choosingKey_ = key->key();
            // Only while this press is delivered: the row it chooses runs before the timer.
            QTimer::singleShot(0, this, [this] { choosingKey_.reset(); });
        }
    } else if (quitOnRelease_ == key->key()) {
        quit();
    }
    // The filter only watches; returning true would keep the keys from the menu.
    return false;
}

void TrayIcon::update() {
    const TrayMenuState state = trayMenuState(model_);
    std::vector<TrayMenuRow> rows = trayMenuRows(state);
    const TrayIconKind kind = trayIconKind(state.phase, state.accessibilityTrusted);
    // trayMenuRows always yields at least the status row, so the map is empty only before the
    // first update.
    const bool firstTime = rowActions_.empty();
    const bool iconChanged = firstTime || kind != iconKind_;
    if (iconChanged) {
        iconKind_ = kind;
        icon_.setIcon(iconFor(kind));
        icon_.setToolTip(kind == TrayIconKind::waveform ? QStringLiteral("聞いています") : QStringLiteral("Sorane"));
    }
    // The icon can change alone: accessibilityTrusted picks the idle icon but affects no row.
    if (!firstTime && rows == rows_) {
        if (iconChanged) Q_EMIT updated();
        return;
    }

    // Compares identities, not texts. A candidate count going from 2 to 3 only rewrites a label,
    // while listening adds the cancel row and so refills the menu.
    const auto sameRows = [&] {
        if (rows.size() != rows_.size()) return false;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].row != rows_[i].row) return false;
        return true;
    }();
    for (const TrayMenuRow& row : rows) {
        // A reference into the map, so the new action is stored for reuse when its row returns.
        // One action per identity means trayMenuRows may list each identity only once.
        QAction*& action = rowActions_[row.row];
        if (!action) {
            action = new QAction(this);
            action->setSeparator(row.kind == TrayMenuRow::Kind::separator);
            if (row.kind == TrayMenuRow::Kind::button)
                connect(action, &QAction::triggered, this, [this, id = row.row] { choose(id); });
        }
        if (row.kind == TrayMenuRow::Kind::separator) continue;
        action->setText(menuLabel(row.text));
        action->setEnabled(row.enabled);
    }
    if (!sameRows || firstTime) {
        // Rows come and go: the menu takes the present ones afresh, in order.
        for (QAction* action : menu_.actions()) menu_.removeAction(action);
        // Taking an action out of the menu does not delete it; the tray is its parent, and the map
        // still points to it.
        for (const TrayMenuRow& row : rows) menu_.addAction(rowActions_[row.row]);
    }
    rows_ = std::move(rows);
    Q_EMIT updated();
}

}  // namespace sorane
