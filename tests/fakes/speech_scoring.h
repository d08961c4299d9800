#pragma once

// How far what was heard is from what was said: character error over the letters alone, and for
// Japanese the same over the readings MeCab gives, so that 今日 for きょう or 三時 for 3時 is
// no error while a wrong word still is.

#include "text/japanese_tokenizer.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace sorane::testing {

// The text without punctuation, symbols and blanks, width and case folded (NFKC).
inline QString lettersOf(const QString& text) {
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_KC).toLower()) {
        if (c.isPunct() || c.isSymbol() || c.isSpace()) continue;
        out += c;
    }
    return out;
}

// The words of a text, punctuation and symbols as blanks, width and case folded (NFKC).
inline QString wordsOf(const QString& text) {
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_KC).toLower())
        out += c.isPunct() || c.isSymbol() ? QChar(u' ') : c;
    return out.simplified();
}

// Edit distance (substitutions, insertions, deletions) over the reference's length.
inline double editRate(const QString& reference, const QString& heard) {
    std::vector<qsizetype> row(std::size_t(heard.size()) + 1);
    for (qsizetype j = 0; j <= heard.size(); ++j) row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const qsizetype above = row[std::size_t(j)];
            row[std::size_t(j)] =
                std::min({above + 1, row[std::size_t(j - 1)] + 1, diagonal + (reference[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return reference.isEmpty() ? (heard.isEmpty() ? 0.0 : 1.0) : double(row.back()) / double(reference.size());
}

inline double characterErrorRate(const QString& reference, const QString& heard) {
    return editRate(lettersOf(reference), lettersOf(heard));
}

// Katakana readings of a Japanese text: MeCab's for the words it knows, the letters themselves
// (hiragana as katakana) for the rest.
inline QString readingOf(const QString& text, const text::JapaneseTokenizer& tokenizer) {
    QString out;
    for (const text::WordToken& token : tokenizer.tokenize(text)) {
        if (token.punctuation) continue;
        const QString letters = token.reading.isEmpty() ? lettersOf(token.surface) : token.reading;
        for (QChar c : letters) {
            if (c.unicode() >= 0x3041 && c.unicode() <= 0x3096) c = QChar(char16_t(c.unicode() + 0x60));
            out += c;
        }
    }
    return lettersOf(out);
}

inline double readingErrorRate(const QString& reference, const QString& heard, const text::JapaneseTokenizer& tokenizer) {
    return editRate(readingOf(reference, tokenizer), readingOf(heard, tokenizer));
}

}  // namespace sorane::testing
