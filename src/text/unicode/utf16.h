#pragma once

// UTF-16 ranges of a text, for the places that count in UTF-16 units (caret, field window).

#include <QString>

#include <utility>

namespace sorane::text {

// [startUtf16, endUtf16) widened outward so that it cuts no user-perceived character in two.
// Only the text around the two ends is examined, so a long text costs no more than a short one.
// Both ends are clamped to the text first; an end before the start counts as the start.
std::pair<qsizetype, qsizetype> composedCharacterRange(const QString& text, qsizetype startUtf16, qsizetype endUtf16);

}  // namespace sorane::text
