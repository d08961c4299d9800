#pragma once

#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace sorane {

// The waveform's bars painted as one item: white capsules 3 px wide and 3 to 22 px high, one per
// level, 2.5 px apart. One painted item instead of a rectangle per bar keeps the meter's redraws
// cheap, since the bars change 24 times a second while the user speaks.
class WaveformBars : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<qreal> values READ values WRITE setValues NOTIFY valuesChanged)

public:
    static constexpr qreal barWidth = 3;
    static constexpr qreal spacing = 2.5;
    static constexpr qreal minimumHeight = 3;
    static constexpr qreal maximumHeight = 22;

    explicit WaveformBars(QQuickItem* parent = nullptr);

    const QList<qreal>& values() const { return values_; }
    void setValues(const QList<qreal>& values);
    void paint(QPainter* painter) override;

    // The bar for level v (clamped to 0…1) at index i, in item coordinates.
    QRectF barRect(int index, qreal value) const;

Q_SIGNALS:
    void valuesChanged();

private:
    QList<qreal> values_;
};

}  // namespace sorane
