#pragma once

#include "core/clock.h"
#include "core/settings.h"
#include "core/voice_input_controller.h"
#include "platform/preferences.h"
#include "ui/overlay_content.h"
#include "ui/overlay_panel.h"
#include "ui/overlay_state.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sorane {

class AppModel;

// What the overlay reads: the settings' showOverlay, key and mode; the controller's phase,
// lastEnding, fault and microphone level; the "overlayPreview" default; the clock of its timers.
struct OverlaySources {
    VoiceInputSettings& settings;
    VoiceInputController& controller;
    Preferences& defaults;
    Clock& clock;
    // True while the speech model is not ready (it is being downloaded); empty: always ready.
    std::function<bool()> modelPending = {};
};

// Shows the listening pill while the user dictates and the outcome for a moment after,
// following the controller's phase. Main thread only; lives as long as the model.
class ListeningOverlay : public QObject {
    Q_OBJECT

public:
    // Builds the panel over the overlay's state; called once, by the constructor.
    using PanelFactory = std::function<std::unique_ptr<OverlayPanel>(OverlayState&)>;

    static constexpr Duration meterInterval = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / 24));
    // How long an emptied pill's panel stays before it is hidden, so a quick new dictation
    // reuses it in place.
    static constexpr std::chrono::milliseconds orderOutDelay{250};

    ListeningOverlay(OverlaySources sources, const PanelFactory& makePanel, QObject* parent = nullptr);
    ~ListeningOverlay() override;

    // Enters preview mode when "overlayPreview" is set, else starts following the controller.
    // A second call does nothing.
    Q_INVOKABLE void start();
    // Maps the controller's state to what the pill shows.
    void sync();
    void show(const OverlayContent& content);
    void hide();
    // Starts sampling the level 24 times a second, unless that runs already.
    void startMeter();
    // One sample of the meter: the microphone level, or the synthetic wave in preview mode.
    void tick();

    OverlayState& state() { return state_; }
    OverlayPanel& panel() { return *panel_; }
    const std::optional<OverlayContent>& preview() const { return preview_; }
    bool meterRunning() const { return meter_ != nullptr; }
    // A delayed hide or order-out is waiting.
    bool hidePending() const { return hideTask_.has_value(); }

private:
    struct Meter {
        TimePoint startedAt;
    };

    void phaseChanged();
    bool modelPending() const;
    void scheduleTick(const std::shared_ptr<Meter>& meter);
    void stopMeter();
    void cancelHideTask();
    // Runs action after delay unless cancelled meanwhile or the overlay is gone.
    void replaceHideTask(Duration delay, std::function<void(ListeningOverlay&)> action);

    OverlaySources sources_;
    OverlayState state_;
    std::unique_ptr<OverlayPanel> panel_;
    std::shared_ptr<Meter> meter_;
    std::optional<CancelToken> hideTask_;
    std::optional<OverlayContent> preview_;
    bool started_ = false;
    bool syncQueued_ = false;
};

// The application's overlay for the model: its settings, controller, preferences and clock,
// with the desktop's floating panel. Returned started.
std::unique_ptr<QObject> makeListeningOverlay(AppModel& model);

// The same over the pieces themselves, for an application assembled by hand and for tests.
std::unique_ptr<ListeningOverlay> makeDesktopListeningOverlay(OverlaySources sources);

}  // namespace sorane
