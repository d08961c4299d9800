#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QtQml/qqml.h>

#include <QList>
#include <QVariantList>

namespace sorane {

// Relative luminance of an opaque sRGB colour, 0 (black) to 1 (white).
double relativeLuminance(const QColor& colour);
// How far apart two colours read, 1 to 21; body text needs 4.5, large text 3.
double contrastRatio(const QColor& a, const QColor& b);

inline constexpr double textContrast = 4.5;
inline constexpr double largeTextContrast = 3.0;

// The preferred colour when it reads on every background; otherwise the least change of it,
// mixed towards `towards`, that does (with a little room, so that a pixel's rounding keeps it).
// With `towards` not reading either, that colour.
QColor readableOn(const QColor& preferred, const QList<QColor>& backgrounds, const QColor& towards,
                  double ratio = textContrast);

// Palette colours a desktop theme may leave at Qt's light defaults (the links' pure blue, the
// placeholders' dark grey) even when the rest of it is dark: they come back readable on the
// palette's own backgrounds.
QColor readableLink(const QPalette& palette, QPalette::ColorGroup group);
QColor readablePlaceholder(const QPalette& palette, QPalette::ColorGroup group);

// The application palette's link and placeholder colours made readable, for the windows'
// palettes; they follow the desktop's palette as it changes.
class DesktopColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor activeLink READ activeLink NOTIFY changed)
    Q_PROPERTY(QColor inactiveLink READ inactiveLink NOTIFY changed)
    Q_PROPERTY(QColor activePlaceholder READ activePlaceholder NOTIFY changed)
    Q_PROPERTY(QColor inactivePlaceholder READ inactivePlaceholder NOTIFY changed)

public:
    explicit DesktopColors(QObject* parent = nullptr);

    QColor activeLink() const { return activeLink_; }
    QColor inactiveLink() const { return inactiveLink_; }
    QColor activePlaceholder() const { return activePlaceholder_; }
    QColor inactivePlaceholder() const { return inactivePlaceholder_; }

    // The colour, or the least change of it towards black or white (away from the first
    // background) that reads on every background given.
    Q_INVOKABLE QColor readable(const QColor& colour, const QVariantList& backgrounds) const;

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QColor activeLink_, inactiveLink_, activePlaceholder_, inactivePlaceholder_;
};

}  // namespace sorane
