#include "ui/text_fit.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <vector>

namespace sorane {

namespace {

struct Span {
    int start = 0;
    int length = 0;
};

// Where a paragraph's lines start and end when wrapped to the width, as a text item wraps it.
std::vector<Span> wrapped(const QString& paragraph, const QFont& font, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<Span> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    if (spans.empty()) spans.push_back({});
    return spans;
}

}  // namespace

QString elideToLines(const QString& text, const QFont& font, qreal width, int lines) {
    if (lines <= 0 || width <= 0 || text.isEmpty()) return text;
    const QStringList paragraphs = QString(text).replace(QChar::LineSeparator, u'\n').split(u'\n');
    QStringList kept;
    int left = lines;
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs[p];
        const std::vector<Span> spans = wrapped(paragraph, font, width);
        const int count = static_cast<int>(spans.size());
        const bool last = p + 1 == paragraphs.size();
        if (count < left || (count == left && last)) {
            kept << paragraph;
            left -= count;
            continue;
        }
        // Cut here: the lines before the last one stay as they wrap, the last takes the rest.
        const Span& final = spans[static_cast<std::size_t>(left - 1)];
        const QFontMetricsF metrics(font);
        QString rest = paragraph.mid(final.start);
        // A pixel of room, so that the item's own wrapping keeps the line whole.
        QString tail = metrics.elidedText(rest, Qt::ElideRight, width - 1);
        // The paragraph's last line fits but more paragraphs follow: it ends in the ellipsis too.
        if (tail == rest) tail = metrics.elidedText(rest + u'…', Qt::ElideRight, width - 1);
        kept << paragraph.left(final.start) + tail;
        return kept.join(u'\n');
    }
    return text;
}

}  // namespace sorane
