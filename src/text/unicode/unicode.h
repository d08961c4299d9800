#pragma once

// The text conventions every subsystem shares. QString carries the text (UTF-16);
// ICU does the Unicode work.

#include <QString>

#include <vector>

namespace sorane::text {

// Unicode White_Space, which includes U+3000 and the line breaks.
bool isWhiteSpace(char32_t codePoint);

// Without leading and trailing white space and line breaks.
QString trimmed(const QString& text);

// Equality under canonical equivalence (が and か + U+3099 are equal).
bool canonicallyEqual(const QString& a, const QString& b);
QString nfd(const QString& text);
QString nfc(const QString& text);

// Extended grapheme clusters: user-perceived characters.
std::vector<QString> graphemes(const QString& text);
qsizetype graphemeCount(const QString& text);
// UTF-16 offset of the start of every cluster, then text.size().
std::vector<qsizetype> graphemeBoundaries(const QString& text);

// Lower-cased with ICU's full case mapping, for case-insensitive search.
QString foldCase(const QString& text);

// Traditional Chinese characters as their simplified forms (ICU's Hant-Hans); anything else
// as it is.
QString simplifiedChinese(const QString& text);

// UTF-16 views: the text with every unpaired surrogate replaced by U+FFFD, as decoding
// code units that were cut or spliced by position requires.
QString withPairedSurrogates(QStringView utf16);

// Unicode scalar values of the text (an unpaired surrogate counts as itself).
std::vector<char32_t> scalars(QStringView utf16);

}  // namespace sorane::text
