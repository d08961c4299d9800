/*
 * Picks colours that keep enough contrast with what lies behind them, using the WCAG luminance and
 * contrast formulas. readableOn does the choosing: it measures the preferred colour against its
 * worst background and, when that falls short, mixes in just enough of a second colour. The link
 * and placeholder functions feed it from a palette, and DesktopColors caches their results for
 * QML, recomputing them when the application palette changes.
 */
#include "ui/readable_colors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace sorane {

namespace {

// Undoes the sRGB transfer curve for one channel from 0 to 1, since luminance must be summed from
// linear light.
double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

QColor mixed(const QColor& from, const QColor& to, double t) {
    const auto at = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(static_cast<float>(at(from.redF(), to.redF())), static_cast<float>(at(from.greenF(), to.greenF())),
                            static_cast<float>(at(from.blueF(), to.blueF())));
}

// The lowest contrast decides, so a colour passes only if it reads on the hardest background. An
// empty list gives 21, the highest ratio there is (1.05 / 0.05), and so accepts the colour as it
// is.
double worstRatio(const QColor& colour, const QList<QColor>& backgrounds) {
    double worst = 21;
    for (const QColor& background : backgrounds) worst = std::min(worst, contrastRatio(colour, background));
    return worst;
}

// Placeholders and links drawn with some transparency would blend; the palettes hold them opaque.
QColor opaque(QColor colour) {
    colour.setAlpha(255);
    return colour;
}

}  // namespace

double relativeLuminance(const QColor& colour) {
    const QColor c = colour.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& preferred, const QList<QColor>& backgrounds, const QColor& towards, double wanted) {
    if (worstRatio(preferred, backgrounds) >= wanted) return preferred;
    // The mix aims above the wanted ratio, at 4.65 for 4.5, so that rounding to 8-bit channels
    // cannot push it back under. Pure blue on black, for example, has (0.0722 + 0.05) / 0.05 =
    // 2.44 and is mixed until it reaches 4.65.
    const double ratio = wanted + 0.15;
    if (worstRatio(towards, backgrounds) < ratio) return towards;
    // The ratio grows along the mix once it passes the backgrounds' luminance: bisect.
    double low = 0, high = 1;
    for (int i = 0; i < 20; ++i) {
        const double middle = (low + high) / 2;
        (worstRatio(mixed(preferred, towards, middle), backgrounds) >= ratio ? high : low) = middle;
    }
    // high starts at `towards`, which passed the test above, and moves only to mixes that pass, so
    // it is the end to return; low may still fall short.
    return mixed(preferred, towards, high);
}

QColor readableLink(const QPalette& palette, QPalette::ColorGroup group) {
    const QColor window = palette.color(group, QPalette::Window), base = palette.color(group, QPalette::Base);
    // Near luminance 0.18 white and black read about equally well: 1.05 / 0.23 = 4.57 against 0.23
    // / 0.05 = 4.6. Below it white is the better target, above it black.
    const bool dark = relativeLuminance(window) < 0.18;
    // Links sit on the window, on fields and on the pages' boxes (the window text at up to 8 %).
    const QColor box = mixed(window, palette.color(group, QPalette::WindowText), 0.08);
    return readableOn(opaque(palette.color(group, QPalette::Link)), {window, base, box}, dark ? QColor(Qt::white) : QColor(Qt::black));
}

QColor readablePlaceholder(const QPalette& palette, QPalette::ColorGroup group) {
    const QColor base = palette.color(group, QPalette::Base);
    QColor placeholder = palette.color(group, QPalette::PlaceholderText);
    // A placeholder with transparency is drawn over the field's background.
    if (placeholder.alpha() < 255) placeholder = mixed(base, opaque(placeholder), placeholder.alphaF());
    // Half-transparent black on a white field has become a mid grey of ratio 4.0 by now, so it is
    // darkened towards the field's text colour.
    return readableOn(placeholder, {base}, palette.color(group, QPalette::Text));
}

DesktopColors::DesktopColors(QObject* parent) : QObject(parent) {
    update();
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool DesktopColors::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object sees the events of other objects too, hence the check of
    // the receiver. The event is passed on, not consumed.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) update();
    return QObject::eventFilter(watched, event);
}

void DesktopColors::update() {
    const QPalette palette = QGuiApplication::palette();
    const QColor activeLink = readableLink(palette, QPalette::Active), inactiveLink = readableLink(palette, QPalette::Inactive);
    const QColor activePlaceholder = readablePlaceholder(palette, QPalette::Active),
                 inactivePlaceholder = readablePlaceholder(palette, QPalette::Inactive);
    // One signal serves all four colours, so they are compared together and stored before it is
    // emitted.
    if (activeLink == activeLink_ && inactiveLink == inactiveLink_ && activePlaceholder == activePlaceholder_ &&
        inactivePlaceholder == inactivePlaceholder_)
        return;
    activeLink_ = activeLink;
    inactiveLink_ = inactiveLink;
    activePlaceholder_ = activePlaceholder;
    inactivePlaceholder_ = inactivePlaceholder;
    Q_EMIT changed();
}

QColor DesktopColors::readable(const QColor& colour, const QVariantList& backgrounds) const {
    QList<QColor> surfaces;
    for (const QVariant& background : backgrounds) {
        const QColor c = background.value<QColor>();
        if (c.isValid()) surfaces << opaque(c);
    }
    // Entries that hold no valid colour were skipped; with none left there is nothing to measure
    // against, and the colour comes back untouched, its transparency included.
    if (surfaces.isEmpty()) return colour;
    const bool dark = relativeLuminance(surfaces.first()) < 0.18;
    return readableOn(opaque(colour), surfaces, dark ? QColor(Qt::white) : QColor(Qt::black));
}

}  // namespace sorane
