#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace sorane::text {
class JapaneseTokenizer;
}

namespace sorane {

// A learned pair: the word as inserted, and the word the user wrote instead.
struct CorrectionPair {
    QString from;
    QString to;
    bool operator==(const CorrectionPair& other) const;  // canonical equivalence
};

// A changed region: half-open ranges of grapheme-cluster offsets in the inserted (o) and edited (e) text.
struct Chunk {
    std::pair<qsizetype, qsizetype> o;
    std::pair<qsizetype, qsizetype> e;
    bool operator==(const Chunk&) const = default;
};

namespace CorrectionLearner {

inline constexpr double minimumCommonShare = 0.6;
inline constexpr qsizetype shortestHeardWord = 2;
inline constexpr qsizetype longestHeardWord = 20;
inline constexpr std::size_t pairsPerEdit = 3;
inline constexpr double similarityLimit = 0.4;

// Up to three replaced words, in text order. Uses the shared tokenizer unless given one.
std::vector<CorrectionPair> pairs(const QString& inserted, const QString& edited);
std::vector<CorrectionPair> pairs(const QString& inserted, const QString& edited,
                                  const text::JapaneseTokenizer& tokenizer);

// Word ranges in grapheme-cluster offsets; symbols and spaces belong to none.
std::vector<std::pair<qsizetype, qsizetype>> wordTokens(const QString& text);
std::vector<std::pair<qsizetype, qsizetype>> wordTokens(const QString& text,
                                                        const text::JapaneseTokenizer& tokenizer);

bool isPlausibleCorrection(const QString& from, const QString& to);
bool isPlausibleCorrection(const QString& from, const QString& to, const text::JapaneseTokenizer& tokenizer);

// Latin letters of the text's readings, folded (case, marks, width), without white space.
QString readingKey(const QString& text);
QString readingKey(const QString& text, const text::JapaneseTokenizer& tokenizer);

// Levenshtein distance over grapheme clusters compared by canonical equivalence.
qsizetype editDistance(const QString& a, const QString& b);

}  // namespace CorrectionLearner

}  // namespace sorane
