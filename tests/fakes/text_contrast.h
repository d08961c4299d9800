#pragma once

// How readable every text of a window is, measured on its screenshot as an eye sees it: for each
// shown text item, the colour most of its rectangle has (its background) against the pixel that
// stands out most from it (the ink of its glyphs), as a contrast ratio.

#include "ui/readable_colors.h"

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorane::testing {

struct TextContrast {
    QString text;
    QString objectName;
    QRect rect;
    QColor ink;
    QColor background;
    double ratio = 0;
    double needed = 0;
};

inline std::string describe(const TextContrast& t) {
    return QStringLiteral("「%1」 (%2) at %3,%4: %5 on %6 is %7:1, needs %8:1")
        .arg(t.text.left(30), t.objectName)
        .arg(t.rect.x())
        .arg(t.rect.y())
        .arg(t.ink.name(), t.background.name())
        .arg(t.ratio, 0, 'f', 2)
        .arg(t.needed, 0, 'f', 1)
        .toStdString();
}

namespace contrast_detail {

inline bool isText(const QQuickItem* item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// Large text (at least 24 px, or 18.7 px bold) needs 3:1, all other text 4.5:1.
inline double neededFor(const QQuickItem* item) {
    const QFont font = item->property("font").value<QFont>();
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    const bool bold = font.weight() >= QFont::DemiBold;
    return pixels >= 24 || (bold && pixels >= 18.66) ? largeTextContrast : textContrast;
}

inline void measure(QQuickItem* item, QRectF clip, const QImage& image, std::vector<TextContrast>& out) {
    if (!item || !item->isVisible() || item->opacity() <= 0) return;
    if (item->property("pooled").toBool()) return;  // a delegate kept aside for reuse
    const QRectF own = item->mapRectToScene(item->clipRect());
    if (item->clip()) clip = clip.intersected(own);
    if (clip.isEmpty()) return;
    // Disabled controls need no contrast; their text is meant to recede.
    if (isText(item) && item->isEnabled() && !item->property("text").toString().trimmed().isEmpty()) {
        const QRect rect = item->mapRectToScene(item->boundingRect()).intersected(clip).toAlignedRect().intersected(image.rect());
        if (rect.width() >= 4 && rect.height() >= 6) {
            std::unordered_map<QRgb, int> counts;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
            const QRgb common = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                    return a.second < b.second;
                                })->first;
            TextContrast t;
            t.text = item->property("text").toString();
            t.objectName = item->objectName().isEmpty() && item->parentItem() ? item->parentItem()->objectName() : item->objectName();
            t.rect = rect;
            t.background = QColor(common);
            t.ink = t.background;
            t.ratio = 1;
            for (const auto& [colour, n] : counts) {
                const double ratio = contrastRatio(QColor(colour), t.background);
                if (ratio > t.ratio) {
                    t.ratio = ratio;
                    t.ink = QColor(colour);
                }
            }
            t.needed = neededFor(item);
            out.push_back(t);
        }
    }
    for (QQuickItem* child : item->childItems()) measure(child, clip, image, out);
}

}  // namespace contrast_detail

// Every text drawn in the window (popups and dialogs included), with its contrast.
inline std::vector<TextContrast> measureTexts(QQuickWindow* window, const QImage& image) {
    std::vector<TextContrast> out;
    QQuickItem* root = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
    const QRectF whole(0, 0, image.width() / image.devicePixelRatio(), image.height() / image.devicePixelRatio());
    contrast_detail::measure(root, whole, image, out);
    return out;
}

// The texts that do not reach their ratio.
inline std::vector<TextContrast> unreadableTexts(QQuickWindow* window, const QImage& image) {
    std::vector<TextContrast> all = measureTexts(window, image), out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [](const TextContrast& t) { return t.ratio < t.needed; });
    return out;
}

}  // namespace sorane::testing

namespace sorane::testing {

// A dark palette as desktop themes set it: the main roles only, so that the links stay Qt's
// pure blue and the placeholders its dark grey, as they come from the light defaults.
inline QPalette desktopDarkPalette() {
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, QRgb rgb) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) p.setColor(group, role, QColor(rgb));
    };
    set(QPalette::Window, 0x34383b);
    set(QPalette::WindowText, 0xeff0f1);
    set(QPalette::Base, 0x232629);
    set(QPalette::AlternateBase, 0x31363b);
    set(QPalette::Text, 0xeff0f1);
    set(QPalette::Button, 0x3b4045);
    set(QPalette::ButtonText, 0xeff0f1);
    set(QPalette::Highlight, 0x2a64b8);
    set(QPalette::HighlightedText, 0xffffff);
    set(QPalette::ToolTipBase, 0x31363b);
    set(QPalette::ToolTipText, 0xeff0f1);
    set(QPalette::Light, 0x4a5056);
    set(QPalette::Midlight, 0x40464c);
    set(QPalette::Mid, 0x2b2f33);
    set(QPalette::Dark, 0x1e2124);
    set(QPalette::Shadow, 0x101214);
    return p;
}

}  // namespace sorane::testing
