#include "text/unicode/utf16.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace sorane::text {

namespace {

icu::BreakIterator* clusterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(it);
    }();
    return iterator.get();
}

}  // namespace

std::pair<qsizetype, qsizetype> composedCharacterRange(const QString& text, qsizetype startUtf16, qsizetype endUtf16) {
    const qsizetype size = text.size();
    qsizetype start = std::clamp<qsizetype>(startUtf16, 0, size);
    qsizetype end = std::clamp<qsizetype>(endUtf16, start, size);
    icu::BreakIterator* it = clusterIterator();
    if (!it || size == 0) return {start, end};
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the QString's buffer in place: nothing is copied.
    UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), size, &status);
    if (U_FAILURE(status)) return {start, end};
    it->setText(ut, status);
    if (U_SUCCESS(status)) {
        // A failed isBoundary leaves the iterator on the next boundary; the one before it is ours.
        // (preceding() would first move an offset inside a surrogate pair back to the pair's start.)
        if (!it->isBoundary(static_cast<int32_t>(start))) start = std::max<int32_t>(0, it->previous());
        if (!it->isBoundary(static_cast<int32_t>(end))) {
            const int32_t next = it->current();
            end = next == icu::BreakIterator::DONE ? size : next;
        }
    }
    // Leave the iterator pointing at nothing we own.
    static const UChar nothing[1] = {0};
    UErrorCode ignored = U_ZERO_ERROR;
    UText* empty = utext_openUChars(nullptr, nothing, 0, &ignored);
    it->setText(empty, ignored);
    utext_close(empty);
    utext_close(ut);
    return {start, end};
}

}  // namespace sorane::text
