/*
 * Draws a capsule's blurred shadow pixel by pixel into a cached image, which later paints copy to
 * the item. A new size makes paint rebuild the cache, and the setters drop it so that the next
 * paint does the same.
 */
#include "ui/pill_shadow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sorane {

PillShadow::PillShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void PillShadow::setBlur(qreal blur) {
    if (blur == blur_) return;
    blur_ = blur;
    // A null image has an empty size, which cannot match the item's in paint, so the shadow is
    // computed again.
    image_ = {};
    Q_EMIT blurChanged();
    update();
}

void PillShadow::setShadowOpacity(qreal opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    image_ = {};
    Q_EMIT shadowOpacityChanged();
    update();
}

qreal PillShadow::alphaAt(qreal distance, qreal sigma, qreal opacity) {
    // A straight edge blurred by a Gaussian: half the opacity on the edge, fading over 3 sigma.
    return opacity * 0.5 * std::erfc(distance / (sigma * std::sqrt(2.0)));
}

void PillShadow::paint(QPainter* painter) {
    const QSize size(qCeil(width()), qCeil(height()));
    if (size.isEmpty()) return;
    if (image_.size() != size) {
        image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        // With blur 15, a 200 by 70 item gets radius 20, an axis from x 35 to 165 at y 35, and
        // sigma 5.
        const qreal radius = (height() - 2 * blur_) / 2;
        const qreal left = blur_ + radius, right = width() - blur_ - radius, middle = height() / 2;
        const qreal sigma = blur_ / 3;
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const qreal px = x + 0.5, py = y + 0.5;
                // The nearest point on the capsule's axis. In an item narrower than its height,
                // right falls below left; std::max keeps the clamp's bounds in order.
                const qreal cx = std::clamp(px, left, std::max(left, right));
                const qreal distance = std::hypot(px - cx, py - middle) - radius;
                line[x] = qPremultiply(qRgba(0, 0, 0, qRound(255 * alphaAt(distance, sigma, opacity_))));
            }
        }
    }
    painter->drawImage(0, 0, image_);
}

}  // namespace sorane
