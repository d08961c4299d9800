/*
 * Hosts the pill's QML view in a transparent window and places, shows and hides it for
 * ListeningOverlay. Each orderFront asks the window traits whether a compositor runs. If not, the
 * window is cut to the pill, and the cut follows both the view's pillRect and the state's content.
 * The state is held by reference and must outlive the panel.
 */
#include "ui/quick_overlay_panel.h"

#include "core/log.h"
#include "ui/qml_types.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

namespace sorane {

// Joins a middle rectangle with a circle at each end, the shorter side being the diameter. A 100
// by 40 rectangle gives a middle 60 wide, inset by 20 at both ends, and two circles of 40.
QRegion capsuleRegion(const QRect& rect) {
    if (rect.isEmpty()) return {};
    const int d = std::min(rect.width(), rect.height());
    QRegion region(rect.adjusted(d / 2, 0, -(d / 2), 0));
    if (rect.width() >= rect.height()) {
        region += QRegion(QRect(rect.left(), rect.top(), d, d), QRegion::Ellipse);
        // QRect::right() is left + width - 1, hence the + 1 to end the circle on the last column.
        region += QRegion(QRect(rect.right() - d + 1, rect.top(), d, d), QRegion::Ellipse);
    } else {
        region = QRegion(rect.adjusted(0, d / 2, 0, -(d / 2)));
        region += QRegion(QRect(rect.left(), rect.top(), d, d), QRegion::Ellipse);
        region += QRegion(QRect(rect.left(), rect.bottom() - d + 1, d, d), QRegion::Ellipse);
    }
    return region;
}

QuickOverlayPanel::QuickOverlayPanel(OverlayState& state, std::unique_ptr<OverlayWindowTraits> traits, QObject* parent)
    : QObject(parent), state_(state), traits_(std::move(traits)), view_(std::make_unique<QQuickView>()) {
    registerQmlModule();
    // Unmanaged by the window manager: window managers stack a focused full-screen window
    // above every managed one, and the pill has to stay above that too.
    view_->setFlags(Qt::Tool | Qt::BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                    Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
    // Mapped with a zero user time, so that no window manager activates it.
    view_->setProperty("_q_showWithoutActivating", true);
    view_->setTitle(QStringLiteral("Sorane"));
    // The alpha channel has to be requested before the native window exists, or the transparent
    // background cannot show through.
    QSurfaceFormat format = view_->format();
    format.setAlphaBufferSize(8);
    view_->setFormat(format);
    view_->setColor(Qt::transparent);
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->resize(overlayPanelSize);
    // Initial properties must be set before setSource, which creates the root object with them.
    view_->setInitialProperties({{QStringLiteral("overlayState"), QVariant::fromValue(&state_)}});
    view_->setSource(QUrl(QString::fromLatin1(qmlModulePath) + QStringLiteral("OverlayView.qml")));
    if (view_->status() != QQuickView::Ready || !view_->rootObject()) {
        QStringList errors;
        for (const QQmlError& e : view_->errors()) errors << e.toString();
        log::error("オーバーレイを作れない: %{public}s", {errors.join(QStringLiteral("; "))});
        // Without a root object there is nothing to follow; the methods that use the root check it
        // for null.
        return;
    }
    // pillRect is declared in QML, so its notify signal is found by name at run time, and
    // updateShape has to remain a slot.
    QQmlProperty(view_->rootObject(), QStringLiteral("pillRect")).connectNotifySignal(this, SLOT(updateShape()));
    connect(&state_, &OverlayState::contentChanged, this, &QuickOverlayPanel::updateShape);
}

QuickOverlayPanel::~QuickOverlayPanel() = default;

bool QuickOverlayPanel::isVisible() const { return view_->isVisible(); }

ScreenLayout QuickOverlayPanel::screens() const {
    ScreenLayout layout;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        layout.screens.push_back({screens[i]->geometry(), screens[i]->availableGeometry()});
        if (screens[i] == QGuiApplication::primaryScreen()) layout.primary = static_cast<std::size_t>(i);
    }
    layout.pointer = QCursor::pos();
    return layout;
}

void QuickOverlayPanel::setFrame(const QRect& frame) { view_->setGeometry(frame); }

void QuickOverlayPanel::orderFront() {
    compositing_ = traits_->isCompositing(*view_);
    if (QQuickItem* root = view_->rootObject()) root->setProperty("composited", compositing_);
    traits_->prepare(*view_);
    // A cut left from an earlier showing without a compositor would still clip the window.
    if (compositing_ && shaped_) {
        traits_->clearVisibleShape(*view_);
        shaped_ = false;
    }
    // Cuts before the window appears. ListeningOverlay sets the content after this call, so an
    // empty state first gives an empty region, and contentChanged then brings the pill's shape.
    updateShape();
    view_->show();
    view_->raise();
}

void QuickOverlayPanel::orderOut() { view_->hide(); }

QRectF QuickOverlayPanel::pillRect() const {
    QQuickItem* root = view_->rootObject();
    return root ? root->property("pillRect").toRectF() : QRectF();
}

// Does nothing while compositing_ holds, which is also its value before the first orderFront.
// toAlignedRect rounds outwards, so fractional edges of the pill stay inside the cut.
void QuickOverlayPanel::updateShape() {
    if (compositing_) return;
    traits_->setVisibleShape(*view_, state_.shown() ? capsuleRegion(pillRect().toAlignedRect()) : QRegion());
    shaped_ = true;
}

}  // namespace sorane
