#include "ui/listening_overlay.h"

#include <QPointer>

namespace sorane {

ListeningOverlay::ListeningOverlay(OverlaySources sources, const PanelFactory& makePanel, QObject* parent)
    : QObject(parent), sources_(sources), panel_(makePanel(state_)) {}

ListeningOverlay::~ListeningOverlay() {
    cancelHideTask();
    stopMeter();
}

void ListeningOverlay::start() {
    if (started_) return;
    started_ = true;
    // A stored Boolean reads as its text, as a string default would, so it previews listening.
    if (const auto value = sources_.defaults.value(QStringLiteral("overlayPreview"))) {
        if (const auto* word = std::get_if<QString>(&*value)) preview_ = previewContent(*word);
        else if (std::holds_alternative<bool>(*value)) preview_ = OverlayContent::listening();
    }
    if (preview_) {
        show(*preview_);
        return;
    }
    connect(&sources_.controller, &VoiceInputController::phaseChanged, this, &ListeningOverlay::phaseChanged);
    // A failed start leaves the phase idle: it is told apart.
    connect(&sources_.controller, &VoiceInputController::startFailed, this, &ListeningOverlay::phaseChanged);
}

void ListeningOverlay::phaseChanged() {
    // Several changes before the main loop comes round make one sync of the latest state.
    if (syncQueued_) return;
    syncQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            syncQueued_ = false;
            sync();
        },
        Qt::QueuedConnection);
}

void ListeningOverlay::sync() {
    if (!sources_.settings.showOverlay()) {
        hide();
        return;
    }
    switch (sources_.controller.phase()) {
    case VoiceInputController::Phase::listening: show(OverlayContent::listening()); return;
    case VoiceInputController::Phase::finishing: show(OverlayContent::finishing(modelPending())); return;
    case VoiceInputController::Phase::idle: break;
    }
    const auto& ending = sources_.controller.lastEnding();
    // A text that reached the user says so even when the capture then ended by itself; the cause
    // stays in the tray. Without one, the cause is the news.
    const bool delivered = ending && ending->kind == VoiceInputController::Ending::Kind::inserted &&
                           ending->result != InsertResult::skipped;
    if (const QString& fault = sources_.controller.fault(); !fault.isEmpty() && !delivered) {
        show(OverlayContent::problem(problemMessage(fault)));
        replaceHideTask(problemDisplayTime, [](ListeningOverlay& overlay) { overlay.hide(); });
        return;
    }
    if (ending && ending->kind == VoiceInputController::Ending::Kind::inserted) {
        show(OverlayContent::done(ending->result, ending->result == InsertResult::skipped && modelPending()));
        replaceHideTask(displayTime(ending->result), [](ListeningOverlay& overlay) { overlay.hide(); });
        return;
    }
    hide();
}

bool ListeningOverlay::modelPending() const { return sources_.modelPending && sources_.modelPending(); }

void ListeningOverlay::show(const OverlayContent& content) {
    cancelHideTask();
    const bool wasListening = state_.content() && state_.content()->kind == OverlayContent::Kind::listening;
    if (content.kind == OverlayContent::Kind::listening && !wasListening) state_.history()->reset();
    state_.setText(overlayText(sources_.settings.key(), sources_.settings.mode(), content));
    // Text and icon change together, before a hidden panel comes forward: its first frame
    // never pairs the new text with the last dictation's icon.
    state_.setContent(content);
    // A visible panel stays where it is, on the screen where the dictation began.
    if (!panel_->isVisible()) {
        if (const auto frame = overlayPanelFrame(panel_->screens())) panel_->setFrame(*frame);
        panel_->orderFront();
    }
    if (content.kind == OverlayContent::Kind::listening) startMeter();
    else stopMeter();
}

void ListeningOverlay::hide() {
    stopMeter();
    if (!state_.content()) {
        // Already empty: a pending order-out stays; one is made if the panel was left showing.
        if (!hideTask_ && panel_->isVisible()) {
            replaceHideTask(orderOutDelay, [](ListeningOverlay& overlay) {
                if (!overlay.state_.content()) overlay.panel_->orderOut();
            });
        }
        return;
    }
    cancelHideTask();
    state_.setContent(std::nullopt);
    replaceHideTask(orderOutDelay, [](ListeningOverlay& overlay) {
        if (!overlay.state_.content()) overlay.panel_->orderOut();
    });
}

void ListeningOverlay::startMeter() {
    if (meter_) return;
    meter_ = std::make_shared<Meter>(Meter{sources_.clock.now()});
    scheduleTick(meter_);
}

void ListeningOverlay::tick() {
    double value = 0;
    if (preview_) {
        const TimePoint startedAt = meter_ ? meter_->startedAt : sources_.clock.now();
        value = previewValue(secondsBetween(startedAt, sources_.clock.now()));
    } else {
        value = meterValue(sources_.controller.audio().level());
    }
    state_.history()->push(value);
}

void ListeningOverlay::scheduleTick(const std::shared_ptr<Meter>& meter) {
    // Ticks keep to the meter's own grid, so waits that end late do not slow the rate; ticks
    // missed while the main thread was busy are skipped, not made up in a burst.
    const Duration elapsed = sources_.clock.now() - meter->startedAt;
    const auto next = (elapsed.count() < 0 ? 0 : elapsed / meterInterval) + 1;
    const Duration wait = meter->startedAt + next * meterInterval - sources_.clock.now();
    QPointer<ListeningOverlay> self(this);
    std::weak_ptr<Meter> weak = meter;
    sources_.clock.schedule(wait, [self, weak] {
        const auto meter = weak.lock();
        if (!self || !meter || self->meter_ != meter) return;
        self->tick();
        if (self->meter_ == meter) self->scheduleTick(meter);
    });
}

void ListeningOverlay::stopMeter() { meter_.reset(); }

void ListeningOverlay::cancelHideTask() {
    if (!hideTask_) return;
    hideTask_->cancel();
    hideTask_.reset();
}

void ListeningOverlay::replaceHideTask(Duration delay, std::function<void(ListeningOverlay&)> action) {
    cancelHideTask();
    CancelToken token;
    hideTask_ = token;
    QPointer<ListeningOverlay> self(this);
    sources_.clock.schedule(delay, [self, token, action = std::move(action)] {
        if (!self || token.isCancelled()) return;
        self->hideTask_.reset();
        action(*self);
    });
}

}  // namespace sorane
