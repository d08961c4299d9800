/*
 * Rebuilds the application font's family list with the Japanese and emoji fallbacks at its end.
 */
#include "ui/app_fonts.h"

#include <QFont>
#include <QGuiApplication>
#include <QStringList>

namespace sorane {

void preferJapaneseFonts() {
    QFont font = QGuiApplication::font();
    QStringList families = font.families();
    // An empty list gets the font's single family first, or a fallback would become the main font.
    if (families.isEmpty()) families << font.family();
    for (const QString& fallback : {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Color Emoji")})
        if (!families.contains(fallback)) families << fallback;
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

}  // namespace sorane
