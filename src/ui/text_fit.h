#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace sorane {

// The text as far as it fits in `lines` lines of `width` pixels, wrapped as a text item wraps
// it, the last line ending in "…" when the rest is cut. The whole text when it fits.
QString elideToLines(const QString& text, const QFont& font, qreal width, int lines);

// Text fitting for the views.
class TextFit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString elide(const QString& text, const QFont& font, qreal width, int lines) const {
        return elideToLines(text, font, width, lines);
    }
};

}  // namespace sorane
