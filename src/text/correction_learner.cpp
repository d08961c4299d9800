/*
 * Learns word replacements from the difference between an inserted text and its edited version.
 * pairs aligns both texts by grapheme cluster, turns the gaps between common clusters into chunks,
 * widens these to whole words and merges those that overlap. Each candidate must then pass
 * isPlausibleCorrection, which compares romanized readings by edit distance. Positions are cluster
 * indexes throughout, so tokenizer offsets in UTF-16 are converted first. The only state kept
 * between calls here is a per-thread cache of transliterators.
 */
#include "text/correction_learner.h"

#include "text/japanese_tokenizer.h"
#include "text/unicode/difference.h"
#include "text/unicode/unicode.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <optional>

namespace sorane {

// Canonical comparison makes a precomposed character equal to the same one written with combining
// marks.
bool CorrectionPair::operator==(const CorrectionPair& other) const {
    return text::canonicallyEqual(from, other.from) && text::canonicallyEqual(to, other.to);
}

namespace CorrectionLearner {

namespace {

using Range = std::pair<qsizetype, qsizetype>;

icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Created once per thread: building a transliterator parses its rules.
const icu::Transliterator* transliterator(const char* id) {
    thread_local std::map<std::string, std::unique_ptr<icu::Transliterator>> cache;
    // A failed creation leaves the slot null, so the next call tries again. The cache keeps
    // ownership; callers must not delete the pointer or hand it to another thread.
    auto& slot = cache[id];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
        if (U_FAILURE(status)) slot.reset();
    }
    return slot.get();
}

QString transliterate(const char* id, const QString& text) {
    const icu::Transliterator* t = transliterator(id);
    // Without the transliterator the text passes through unchanged, so reading keys still exist
    // but are not romanized.
    if (!t) return text;
    icu::UnicodeString u = toIcu(text);
    t->transliterate(u);
    return fromIcu(u);
}

// Case-, diacritic- and width-insensitive folding, after romanizing.
QString fold(const QString& text) {
    // Width first: full-width Latin to ASCII, half-width kana to full-width, nothing else.
    QString widthFolded;
    widthFolded.reserve(text.size());
    for (QChar c : text) {
        // Compatibility normalization is limited to this block because it would also rewrite
        // unrelated characters, such as circled digits.
        if (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF) widthFolded += QString(c).normalized(QString::NormalizationForm_KC);
        else widthFolded += c;
    }
    // Decomposing first separates the marks: é becomes e plus U+0301, and the loop then drops the
    // mark.
    QString decomposed = text::nfd(widthFolded);
    QString unmarked;
    unmarked.reserve(decomposed.size());
    for (const char32_t c : text::scalars(decomposed)) {
        if (u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) continue;
        unmarked += QString::fromUcs4(&c, 1);
    }
    return text::foldCase(text::nfc(unmarked));
}

// Offsets of the cluster that holds each UTF-16 position, and of the one after it.
struct ClusterIndex {
    // The lookups are binary searches and rely on ascending boundaries. With boundaries 0, 2, 3,
    // clusterAt(1) is 0 and clusterAt(2) is 1, while clusterEnd(1) and clusterEnd(2) are both 1,
    // so a token ending inside a cluster takes in all of it.
    explicit ClusterIndex(const QString& text) : bounds(text::graphemeBoundaries(text)) {}
    qsizetype clusterAt(qsizetype utf16) const {  // the cluster containing utf16
        auto it = std::upper_bound(bounds.begin(), bounds.end(), utf16);
        return static_cast<qsizetype>(it - bounds.begin()) - 1;
    }
    qsizetype clusterEnd(qsizetype utf16) const {  // clusters starting before utf16
        auto it = std::lower_bound(bounds.begin(), bounds.end(), utf16);
        return static_cast<qsizetype>(it - bounds.begin());
    }
    std::vector<qsizetype> bounds;
};

std::optional<Range> tokenContaining(const std::vector<Range>& tokens, qsizetype p) {
    for (const Range& t : tokens)
        if (t.first <= p && p < t.second) return t;
    return std::nullopt;
}

// A position outside every token, such as punctuation, is its own start and causes no widening.
qsizetype wordStart(const std::vector<Range>& tokens, qsizetype p) {
    const std::optional<Range> t = tokenContaining(tokens, p);
    return t ? t->first : p;
}

// Returns a distance, not a position. The end is exclusive, so the last cluster inside is looked
// up: with a token {2, 5}, end 4 gives 1 and end 5 gives 0.
qsizetype widenRight(const std::vector<Range>& tokens, qsizetype end) {
    const std::optional<Range> t = tokenContaining(tokens, end - 1);
    return t ? t->second - end : 0;
}

QString joined(const std::vector<QString>& clusters, Range range) {
    QString out;
    for (qsizetype i = range.first; i < range.second; ++i) out += clusters[static_cast<std::size_t>(i)];
    return out;
}

// The block includes the long vowel mark, so words containing it still count as katakana.
bool isKatakana(char32_t c) { return c >= 0x30A0 && c <= 0x30FF; }
bool isAsciiLetterDigitOrSpace(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U' ';
}

}  // namespace

// Returns half-open cluster ranges. Punctuation is left out, so no range comes from a punctuation
// token.
std::vector<Range> wordTokens(const QString& text, const text::JapaneseTokenizer& tokenizer) {
    std::vector<Range> out;
    if (text.isEmpty()) return out;
    const ClusterIndex index(text);
    for (const text::WordToken& t : tokenizer.tokenize(text)) {
        if (t.punctuation) continue;
        const qsizetype start = index.clusterAt(t.startUtf16);
        const qsizetype end = index.clusterEnd(t.endUtf16);
        if (end > start) out.emplace_back(start, end);
    }
    return out;
}

std::vector<Range> wordTokens(const QString& text) { return wordTokens(text, text::JapaneseTokenizer::shared()); }

QString readingKey(const QString& text, const text::JapaneseTokenizer& tokenizer) {
    if (text.isEmpty()) return {};
    QString readings;
    // A token without a reading contributes its surface, so it still counts in the comparison.
    for (const text::WordToken& t : tokenizer.tokenize(text)) readings += t.reading.isEmpty() ? t.surface : t.reading;
    const QString latin = transliterate("Hiragana-Katakana; Katakana-Latin; Latin-ASCII", readings);
    QString key;
    for (const char32_t c : text::scalars(fold(latin)))
        if (!text::isWhiteSpace(c)) key += QString::fromUcs4(&c, 1);
    return key;
}

QString readingKey(const QString& text) { return readingKey(text, text::JapaneseTokenizer::shared()); }

// Levenshtein distance over grapheme clusters, keeping a single row of the table. For "ab" against
// "b" the row goes {0, 1}, {1, 1}, {2, 1}, and the answer is 1.
qsizetype editDistance(const QString& a, const QString& b) {
    std::vector<QString> x = text::graphemes(a), y = text::graphemes(b);
    if (x.empty()) return static_cast<qsizetype>(y.size());
    if (y.empty()) return static_cast<qsizetype>(x.size());
    // Lets plain string equality below treat canonically equal clusters as the same.
    for (QString& c : x) c = text::nfd(c);
    for (QString& c : y) c = text::nfd(c);
    std::vector<qsizetype> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) row[j] = static_cast<qsizetype>(j);
    for (std::size_t i = 1; i <= x.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = static_cast<qsizetype>(i);
        for (std::size_t j = 1; j <= y.size(); ++j) {
            // The old value must be saved before it is overwritten, as it is the diagonal for the
            // next column.
            const qsizetype above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

bool isPlausibleCorrection(const QString& from, const QString& to, const text::JapaneseTokenizer& tokenizer) {
    const std::vector<char32_t> f = text::scalars(from), t = text::scalars(to);
    // Katakana replaced by ASCII is accepted without comparing sounds, since a spelling like
    // "code" for コード can romanize quite differently.
    if (!f.empty() && !t.empty() && std::all_of(f.begin(), f.end(), isKatakana) &&
        std::all_of(t.begin(), t.end(), isAsciiLetterDigitOrSpace))
        return true;
    const QString a = readingKey(from, tokenizer), b = readingKey(to, tokenizer);
    // An empty key offers nothing to compare; returning here also keeps the divisor below above
    // zero.
    if (a.isEmpty() || b.isEmpty()) return false;
    const qsizetype longer = std::max(text::graphemeCount(a), text::graphemeCount(b));
    // The distance is relative to the longer key: "sora" against "sola" is 1 / 4 = 0.25.
    return static_cast<double>(editDistance(a, b)) / static_cast<double>(longer) <= similarityLimit;
}

bool isPlausibleCorrection(const QString& from, const QString& to) {
    return isPlausibleCorrection(from, to, text::JapaneseTokenizer::shared());
}

std::vector<CorrectionPair> pairs(const QString& inserted, const QString& edited,
                                  const text::JapaneseTokenizer& tokenizer) {
    // Without word boundaries and readings nothing can be judged.
    if (!tokenizer.available()) return {};
    const std::vector<QString> o = text::graphemes(inserted), e = text::graphemes(edited);
    if (o.empty() || e.empty()) return {};
    // Normalized copies serve only the comparison; results are joined from the original clusters.
    std::vector<QString> oKeys(o.size()), eKeys(e.size());
    std::transform(o.begin(), o.end(), oKeys.begin(), text::nfd);
    std::transform(e.begin(), e.end(), eKeys.begin(), text::nfd);
    if (oKeys == eKeys) return {};

    const text::Difference d = text::difference(oKeys, eKeys);
    const auto anchors = text::commonPairs(d);
    const auto n = static_cast<qsizetype>(o.size()), m = static_cast<qsizetype>(e.size());

    std::vector<Chunk> chunks;
    // Acts as a matched pair just before both texts, so a change at the very start forms a chunk
    // as well.
    qsizetype previousO = -1, previousE = -1;
    auto cut = [&](qsizetype a, qsizetype b) {
        // Anchors (0, 0) and (3, 2) leave clusters 1 and 2 of the first text facing cluster 1 of
        // the second: {1, 3} and {1, 2}.
        if (a > previousO + 1 || b > previousE + 1) chunks.push_back(Chunk{{previousO + 1, a}, {previousE + 1, b}});
        previousO = a;
        previousE = b;
    };
    for (const auto& [i, j] : anchors) cut(static_cast<qsizetype>(i), static_cast<qsizetype>(j));
    // Closes the last gap with an imaginary match past both ends.
    cut(n, m);

    // Several scattered changes with little in common suggest a rewrite, not corrections. A single
    // chunk is exempt, so replacing the entire text can still yield a pair. This runs before
    // insertions and deletions are dropped, so they count as chunks too.
    if (chunks.size() >= 2 &&
        static_cast<double>(anchors.size()) / static_cast<double>(std::max(n, m)) < minimumCommonShare)
        return {};
    // A pure insertion or deletion has nothing on one side to pair up.
    std::erase_if(chunks, [](const Chunk& c) { return c.o.first == c.o.second || c.e.first == c.e.second; });
    if (chunks.empty()) return {};

    const std::vector<Range> tokensO = wordTokens(inserted, tokenizer), tokensE = wordTokens(edited, tokenizer);
    std::vector<Chunk> merged;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const auto [g, u] = chunks[k].o;
        const auto [h, v] = chunks[k].e;
        // The limits stop widening at the neighbouring chunks, measured in the inserted text.
        const qsizetype leftLimit = g - (k == 0 ? 0 : chunks[k - 1].o.second);
        const qsizetype rightLimit = (k + 1 == chunks.size() ? n : chunks[k + 1].o.first) - u;
        // Both sides move by the same amount because the text beside a change is common to both.
        // If the word starts 1 cluster back in one text and 2 in the other, both move 2, limit
        // permitting.
        const qsizetype left = std::min(std::max(g - wordStart(tokensO, g), h - wordStart(tokensE, h)), leftLimit);
        const qsizetype right = std::min(std::max(widenRight(tokensO, u), widenRight(tokensE, v)), rightLimit);
        // Dropped insertions or deletions nearby can make the two texts' margins differ: stay inside both.
        Chunk widened{{g - left, u + right}, {std::max<qsizetype>(0, h - left), std::min(m, v + right)}};
        // Two changes within one word widen over each other and become one pair; ranges that only
        // touch stay separate. The earlier end cannot pass this chunk's start in the inserted
        // text, so it is simply replaced, while the edited side needs the maximum.
        if (!merged.empty() && widened.o.first < merged.back().o.second) {
            merged.back().o.second = widened.o.second;
            merged.back().e.second = std::max(merged.back().e.second, widened.e.second);
        } else {
            merged.push_back(widened);
        }
    }

    std::vector<CorrectionPair> out;
    for (const Chunk& c : merged) {
        const QString from = text::trimmed(joined(o, c.o));
        const QString to = text::trimmed(joined(e, c.e));
        const qsizetype length = text::graphemeCount(from);
        // The length bounds apply to the heard word only, in clusters after trimming. The reading
        // comparison comes last because it tokenizes both strings again.
        if (length < shortestHeardWord || length > longestHeardWord || to.isEmpty() ||
            text::canonicallyEqual(from, to) || !isPlausibleCorrection(from, to, tokenizer))
            continue;
        out.push_back(CorrectionPair{from, to});
        // Only accepted pairs count towards the cap, leftmost first.
        if (out.size() == pairsPerEdit) break;
    }
    return out;
}

std::vector<CorrectionPair> pairs(const QString& inserted, const QString& edited) {
    return pairs(inserted, edited, text::JapaneseTokenizer::shared());
}

}  // namespace CorrectionLearner

}  // namespace sorane
