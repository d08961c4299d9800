/*
 * Wraps ICU's normalization, segmentation, folding and transliteration for QString, along with
 * white space trimming and surrogate handling done directly on the UTF-16 units. Calls into ICU
 * view the QString's buffer through toIcu(), and results come back as a copy through fromIcu().
 * Objects that are costly to create and hold running state live once per thread. When ICU cannot
 * supply one, the function falls back to the unchanged text, or to boundaries at each UTF-16 unit.
 */
#include "text/unicode/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace sorane::text {

namespace {

// The false flag selects ICU's read-only alias: the result points into the QString's own buffer,
// so that text must stay alive and unmodified for as long as the result is used. ICU copies the
// units before its first write, which leaves the QString untouched.
icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString normalize(const QString& text, bool decompose) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer =
        decompose ? icu::Normalizer2::getNFDInstance(status) : icu::Normalizer2::getNFCInstance(status);
    // The normalizer belongs to ICU and is not deleted here. On failure the caller gets its input
    // back, so nfd() and nfc() report no error.
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out = normalizer->normalize(toIcu(text), status);
    return U_FAILURE(status) ? text : fromIcu(out);
}

// One character break iterator per thread: creating one loads the rules.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A failed creation stores null for the rest of the thread's life; it is not tried again,
        // so callers must test the pointer.
        return U_FAILURE(status) ? nullptr : std::move(it);
    }();
    return iterator.get();
}

}  // namespace

bool isWhiteSpace(char32_t codePoint) {
    // ASCII is settled without ICU: the space, and 0x09 to 0x0D, which are tab, line feed,
    // vertical tab, form feed and carriage return.
    if (codePoint < 0x80) return codePoint == 0x20 || (codePoint >= 0x09 && codePoint <= 0x0D);
    // U+3000 is the last White_Space character; kana and kanji need no property lookup.
    if (codePoint > 0x3000) return false;
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_WHITE_SPACE);
}

// Moves inward from both ends by whole code points and takes one slice at the end. For U+3000,
// "a", space, begin stops at 1 and end at 2, so mid(1, 1) gives "a". In a text of white space
// alone begin reaches size, the second loop does not run and the result is empty.
QString trimmed(const QString& text) {
    const char16_t* data = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    qsizetype begin = 0;
    while (begin < size) {
        char32_t c = data[begin];
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && begin + 1 < size && QChar::isLowSurrogate(data[begin + 1])) {
            c = QChar::surrogateToUcs4(data[begin], data[begin + 1]);
            len = 2;
        }
        // An unpaired surrogate is tested by its own value, which lies above U+3000, so it counts
        // as text and stops the trimming.
        if (!isWhiteSpace(c)) break;
        begin += len;
    }
    qsizetype end = size;
    while (end > begin) {
        char32_t c = data[end - 1];
        qsizetype len = 1;
        // The bound is begin, not 0, so a pair is never assembled from a unit the first loop has
        // already dropped.
        if (QChar::isLowSurrogate(c) && end - 2 >= begin && QChar::isHighSurrogate(data[end - 2])) {
            c = QChar::surrogateToUcs4(data[end - 2], data[end - 1]);
            len = 2;
        }
        if (!isWhiteSpace(c)) break;
        end -= len;
    }
    return text.mid(begin, end - begin);
}

QString nfd(const QString& text) { return normalize(text, true); }
QString nfc(const QString& text) { return normalize(text, false); }

bool canonicallyEqual(const QString& a, const QString& b) {
    if (a == b) return true;
    // Two different texts that are both already decomposed cannot be equivalent.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    // The status is tested first because the normalizer may be used only if it was obtained. が
    // against か + U+3099 gets past this shortcut, since the first is not decomposed, and is
    // settled by comparing the NFD forms.
    if (U_SUCCESS(status) && normalizer->isNormalized(toIcu(a), status) && normalizer->isNormalized(toIcu(b), status) &&
        U_SUCCESS(status))
        return false;
    return nfd(a) == nfd(b);
}

// The result begins with 0 and ends with text.size(), in rising order; an empty text gives just
// {0}. graphemes() and graphemeCount() rely on this.
std::vector<qsizetype> graphemeBoundaries(const QString& text) {
    std::vector<qsizetype> out;
    out.reserve(static_cast<std::size_t>(text.size()) + 1);
    icu::BreakIterator* it = characterIterator();
    if (!it) {
        for (qsizetype i = 0; i <= text.size(); ++i) out.push_back(i);
        return out;
    }
    icu::UnicodeString ustr = toIcu(text);
    // The iterator refers to ustr without owning it, so ustr must live until the iterator is given
    // other text below.
    it->setText(ustr);
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) out.push_back(p);
    if (out.empty() || out.back() != text.size()) out.push_back(text.size());
    // Leave the iterator pointing at nothing we own.
    static const icu::UnicodeString empty;
    it->setText(empty);
    return out;
}

std::vector<QString> graphemes(const QString& text) {
    const std::vector<qsizetype> bounds = graphemeBoundaries(text);
    std::vector<QString> out;
    if (bounds.size() > 1) out.reserve(bounds.size() - 1);
    // Each neighbouring pair of boundaries is one cluster. Writing i + 1 < size() avoids
    // subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) out.push_back(text.mid(bounds[i], bounds[i + 1] - bounds[i]));
    return out;
}

qsizetype graphemeCount(const QString& text) {
    if (text.isEmpty()) return 0;
    // There is one more boundary than there are clusters: か + U+3099 has boundaries {0, 2} and so
    // counts as 1.
    return static_cast<qsizetype>(graphemeBoundaries(text).size()) - 1;
}

QString foldCase(const QString& text) {
    icu::UnicodeString u = toIcu(text);
    u.foldCase();
    return fromIcu(u);
}

QString simplifiedChinese(const QString& text) {
    // One transliterator per thread: an ICU transliterator is not safe to share while it runs.
    thread_local const std::unique_ptr<icu::Transliterator> toSimplified = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance(icu::UnicodeString("Hant-Hans"), UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!toSimplified) return text;
    icu::UnicodeString u = toIcu(text);
    toSimplified->transliterate(u);
    return fromIcu(u);
}

QString withPairedSurrogates(QStringView utf16) {
    QString out(utf16.size(), Qt::Uninitialized);
    const qsizetype size = utf16.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = utf16[i];
        // Output and input have the same length, so UTF-16 offsets stay valid. D83D DE00 D83D
        // keeps its first two units and ends in FFFD. Both halves are written before the extra
        // step, as the string starts uninitialized.
        if (c.isHighSurrogate() && i + 1 < size && utf16[i + 1].isLowSurrogate()) {
            out[i] = c;
            out[i + 1] = utf16[i + 1];
            ++i;
        } else if (c.isSurrogate()) {
            out[i] = QChar(0xFFFD);
        } else {
            out[i] = c;
        }
    }
    return out;
}

std::vector<char32_t> scalars(QStringView utf16) {
    std::vector<char32_t> out;
    out.reserve(static_cast<std::size_t>(utf16.size()));
    const qsizetype size = utf16.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = utf16[i];
        if (c.isHighSurrogate() && i + 1 < size && utf16[i + 1].isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, utf16[i + 1]));
            ++i;
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

}  // namespace sorane::text
