/*
 * Draws a row of level bars: a changed list of values sets the implicit width and requests a
 * repaint, and painting turns each value into a rounded rectangle centred on the item's height.
 */
#include "ui/waveform_bars.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sorane {

WaveformBars::WaveformBars(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitHeight(24);
}

void WaveformBars::setValues(const QList<qreal>& values) {
    if (values == values_) return;
    const bool countChanged = values.size() != values_.size();
    values_ = values;
    if (countChanged) {
        const qsizetype n = values_.size();
        // Gaps lie only between bars: 4 values give 4 * 3 + 3 * 2.5 = 19.5.
        setImplicitWidth(n > 0 ? qreal(n) * barWidth + qreal(n - 1) * spacing : 0);
    }
    Q_EMIT valuesChanged();
    update();
}

QRectF WaveformBars::barRect(int index, qreal value) const {
    // std::clamp would pass NaN through, so a non-finite level is drawn at the minimum height.
    const qreal v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    const qreal h = minimumHeight + (maximumHeight - minimumHeight) * v;
    return {index * (barWidth + spacing), (height() - h) / 2, barWidth, h};
}

void WaveformBars::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    for (int i = 0; i < values_.size(); ++i) painter->drawRoundedRect(barRect(i, values_[i]), barWidth / 2, barWidth / 2);
}

}  // namespace sorane
