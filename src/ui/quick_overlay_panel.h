#pragma once

#include "platform/overlay_window.h"
#include "ui/overlay_panel.h"
#include "ui/overlay_state.h"

#include <QObject>
#include <QRectF>
#include <QRegion>

#include <memory>

class QQuickView;

namespace sorane {

// A capsule of the rectangle's height as a region, for cutting a window to the pill.
QRegion capsuleRegion(const QRect& rect);

// The overlay's panel: a frameless, never-focused, click-through Qt Quick window showing
// OverlayView over the overlay's state. Without a compositing manager the window is cut to
// the pill, since its transparent pixels would show black.
class QuickOverlayPanel final : public QObject, public OverlayPanel {
    Q_OBJECT

public:
    QuickOverlayPanel(OverlayState& state, std::unique_ptr<OverlayWindowTraits> traits, QObject* parent = nullptr);
    ~QuickOverlayPanel() override;

    bool isVisible() const override;
    ScreenLayout screens() const override;
    void setFrame(const QRect& frame) override;
    void orderFront() override;
    void orderOut() override;

    QQuickView& view() { return *view_; }
    // The pill in window coordinates, as the view lays it out.
    QRectF pillRect() const;
    // As found when the panel was last shown.
    bool compositing() const { return compositing_; }

private Q_SLOTS:
    void updateShape();

private:

    OverlayState& state_;
    std::unique_ptr<OverlayWindowTraits> traits_;
    std::unique_ptr<QQuickView> view_;
    bool compositing_ = true;
    bool shaped_ = false;
};

}  // namespace sorane
