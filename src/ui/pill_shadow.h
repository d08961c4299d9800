#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace sorane {

// The soft shadow of a capsule as tall as the item less twice `blur`: black at `opacity`,
// blurred like a Gaussian of sigma blur / 3. Painted once per size; the capsule itself lies
// `blur` px inside the item's edges.
class PillShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY blurChanged)
    Q_PROPERTY(qreal shadowOpacity READ shadowOpacity WRITE setShadowOpacity NOTIFY shadowOpacityChanged)

public:
    explicit PillShadow(QQuickItem* parent = nullptr);

    qreal blur() const { return blur_; }
    void setBlur(qreal blur);
    qreal shadowOpacity() const { return opacity_; }
    void setShadowOpacity(qreal opacity);
    void paint(QPainter* painter) override;

    // The shadow's alpha (0…1) at a point d px outside the capsule's edge (negative inside).
    static qreal alphaAt(qreal distance, qreal sigma, qreal opacity);

Q_SIGNALS:
    void blurChanged();
    void shadowOpacityChanged();

private:
    qreal blur_ = 15;
    qreal opacity_ = 0.25;
    QImage image_;
};

}  // namespace sorane
