#include "text/text_inserter.h"

#include "text/unicode/unicode.h"

#include <QSet>

namespace sorane {
namespace {

std::chrono::milliseconds remaining(TimePoint now, TimePoint deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
}

}  // namespace

TextInserter::TextInserter(Pasteboard& pasteboard, std::function<bool()> isTrusted, PasteKeystroke& keystroke,
                           Duration restoreDelay, Clock& clock, Pasteboard* primarySelection,
                           InputMethod* inputMethod, NativeClipboard* nativeClipboard)
    : pasteboard_(pasteboard),
      isTrusted_(std::move(isTrusted)),
      keystroke_(keystroke),
      restoreDelay_(restoreDelay),
      clock_(clock),
      primary_(primarySelection),
      inputMethod_(inputMethod),
      nativeClipboard_(nativeClipboard) {}

std::vector<PasteboardContent> TextInserter::save(Pasteboard& pasteboard, TimePoint deadline,
                                                 TimePoint imageDeadline) {
    std::vector<PasteboardContent> saved;
    const auto left = remaining(clock_.now(), deadline);
    if (left.count() <= 0) return saved;
    for (const auto& item : pasteboard.pasteboardItems(left)) {
        const QStringList types = item->types();
        // Forms made from another offered type keep no bytes of their own; that type is read last,
        // since an image costs the owner far more than its texts do.
        QSet<QString> sources;
        std::vector<bool> derived(std::size_t(types.size()), false);
        for (qsizetype i = 0; i < types.size(); ++i) {
            const QString source = item->convertedFrom(types[i]);
            if (source.isEmpty() || source == types[i] || !types.contains(source)) continue;
            derived[std::size_t(i)] = true;
            sources.insert(source);
        }
        std::vector<std::optional<QByteArray>> data(std::size_t(types.size()));
        for (bool sourcesPass : {false, true}) {
            for (qsizetype i = 0; i < types.size(); ++i) {
                if (derived[std::size_t(i)] || sources.contains(types[i]) != sourcesPass) continue;
                const auto timeout = remaining(clock_.now(), sourcesPass ? imageDeadline : deadline);
                if (timeout.count() <= 0) break;
                data[std::size_t(i)] = item->data(types[i], timeout);
            }
        }
        PasteboardContent entry;
        for (qsizetype i = 0; i < types.size(); ++i) {
            if (derived[std::size_t(i)]) {
                if (data[std::size_t(types.indexOf(item->convertedFrom(types[i])))])
                    entry.emplace_back(types[i], QByteArray());
            } else if (auto& bytes = data[std::size_t(i)]) {
                entry.emplace_back(types[i], std::move(*bytes));
            }
        }
        saved.push_back(std::move(entry));
    }
    return saved;
}

bool TextInserter::holdsText(Pasteboard& pasteboard, const QByteArray& text) {
    for (const auto& item : pasteboard.pasteboardItems(takeoverReadLimit))
        if (const auto bytes = item->text(takeoverReadLimit)) return *bytes == text;
    return false;
}

void TextInserter::restore(Pasteboard& pasteboard, const std::vector<PasteboardContent>& saved, long written,
                           bool takenOver) {
    // Something newer than our text: keep it, unless it is a clipboard manager holding our text.
    if (pasteboard.changeCount() != written && !takenOver) return;
    pasteboard.clearContents();
    if (!saved.empty()) pasteboard.restoreObjects(saved);
}

QCoro::Task<InsertResult> TextInserter::insert(QString text) {
    if (text::trimmed(text).isEmpty()) co_return InsertResult::skipped;

    const bool nativeFocus = nativeClipboard_ && nativeClipboard_->holdsFocus();
    // The focused window's paste, when lines are to go in; the paste reuses it where no answer
    // was waited for in between (the user may have moved on while the input method thought).
    std::optional<PasteMethod> focusedMethod;
    CommitAnswer answer = CommitAnswer::unavailable;
    if (inputMethod_) {
        // A terminal runs the line at a committed line break; its paste is guarded (bracketed
        // paste, its question). Input methods tell most terminals, the window's class the rest.
        const bool lines = text.contains(u'\n') || text.contains(u'\r');
        if (lines && !nativeFocus) focusedMethod = keystroke_.methodForFocusedWindow();
        if (focusedMethod && focusedMethod->terminal) {
            answer = CommitAnswer::terminal;
        } else {
            focusedMethod.reset();
            answer = co_await inputMethod_->commit(text);
        }
        if (answer == CommitAnswer::delivered) co_return InsertResult::committed;
    }
    // Neither the pasteboard nor the keystroke reaches the focused window: its own clipboard is
    // the only honest place for the text, and there may be none.
    if (nativeFocus)
        co_return co_await nativeClipboard_->copy(text) ? InsertResult::copiedOnly : InsertResult::unreachable;
    // A paste keystroke would land in the user's unconfirmed entry, or paste a second copy of a
    // text the input method may still deliver: the text waits on the clipboard instead.
    if (answer == CommitAnswer::composing || answer == CommitAnswer::unverified) {
        pasteboard_.clearContents();
        pasteboard_.writeObjects({{{Pasteboard::plainTextType, text.toUtf8()}}});
        co_return InsertResult::copiedOnly;
    }

    if (!isTrusted_()) {
        pasteboard_.clearContents();
        pasteboard_.writeObjects({{{Pasteboard::plainTextType, text.toUtf8()}}});
        co_return InsertResult::copiedOnly;
    }

    const PasteMethod method = focusedMethod ? *focusedMethod : keystroke_.methodForFocusedWindow();
    Pasteboard* primary = method.fromPrimarySelection ? primary_ : nullptr;
    const TimePoint start = clock_.now();
    const std::vector<PasteboardContent> saved = save(pasteboard_, start + saveLimit_, start + imageSaveLimit_);
    // Its own limits: a large image on the clipboard must not cost the primary selection its text.
    const TimePoint primaryStart = clock_.now();
    const std::vector<PasteboardContent> savedPrimary =
        primary ? save(*primary, primaryStart + saveLimit_, primaryStart + imageSaveLimit_) : decltype(saved){};

    const QByteArray utf8 = text.toUtf8();
    const std::vector<PasteboardContent> dictated = {{
        {Pasteboard::plainTextType, utf8},
        {transientType, QByteArray()},
        {autoGeneratedType, QByteArray()},
    }};
    pasteboard_.expectReader(method.window);
    pasteboard_.clearContents();
    pasteboard_.writeObjects(dictated);
    const long written = pasteboard_.changeCount();
    const long reads = pasteboard_.readCount();
    long writtenPrimary = 0, readsPrimary = 0;
    if (primary) {
        primary->expectReader(method.window);
        primary->clearContents();
        primary->writeObjects(dictated);
        writtenPrimary = primary->changeCount();
        readsPrimary = primary->readCount();
    }

    Pasteboard& source = primary ? *primary : pasteboard_;
    const long sourceWritten = primary ? writtenPrimary : written;
    auto totalReads = [&] { return pasteboard_.readCount() + (primary ? primary->readCount() : 0); };
    auto fetched = [&] {
        return pasteboard_.readCount() != reads || (primary && primary->readCount() != readsPrimary);
    };
    // A clipboard manager that takes every new clipboard over offers our own text again: that
    // is no copy of the user's, and the user's clipboard still comes back.
    long checkedChange = sourceWritten;
    bool takenOver = false, replacedByUser = false;
    auto replaced = [&] {
        if (source.changeCount() != checkedChange) {
            checkedChange = source.changeCount();
            takenOver = holdsText(source, utf8);
            replacedByUser = !takenOver;
        }
        return replacedByUser;
    };

    // The target reads the text when it gets to the keystroke, which a busy one does late, and
    // some read twice (a check, then the paste): the clipboard comes back only once the target's
    // reads have gone quiet, or the target pastes the user's old clipboard.
    long seenReads = totalReads();
    std::optional<TimePoint> lastRead;
    CancelToken* waking = nullptr;
    auto observe = [&] {
        if (totalReads() != seenReads) {
            seenReads = totalReads();
            lastRead = clock_.now();
        }
        if (waking) waking->cancel();
    };
    pasteboard_.setObserver(observe);
    if (primary) primary->setObserver(observe);
    keystroke_.send(method);
    const TimePoint sent = clock_.now();

    CancelToken token = cancel_;
    co_await clock_.sleep(restoreDelay_, token);
    while (!token.isCancelled() && !replaced()) {
        const TimePoint now = clock_.now();
        const TimePoint until = fetched() ? std::max(lastRead.value_or(now) + readSettle, sent + restoreDelay_)
                                          : sent + fetchLimit;
        if (until <= now || now >= sent + fetchLimit + readSettle) break;
        CancelToken wake;
        const int forward = token.onCancel([wake]() mutable { wake.cancel(); });
        waking = &wake;
        co_await clock_.sleep(until - now, wake);
        waking = nullptr;
        token.removeOnCancel(forward);
    }
    pasteboard_.setObserver({});
    if (primary) primary->setObserver({});

    // Not taken: the text stays where the user can paste it, and nothing says it landed.
    if (!fetched()) co_return InsertResult::copiedOnly;
    // The target took it and then asked the user something in a window of its own (a terminal's
    // question before a multi-line paste): it reads again once the user answers, so the text stays.
    if (method.window != 0) {
        const unsigned long focused = keystroke_.methodForFocusedWindow().window;
        if (focused != 0 && focused != method.window) co_return InsertResult::copiedOnly;
    }
    restore(pasteboard_, saved, written, !primary && takenOver);
    if (primary) restore(*primary, savedPrimary, writtenPrimary, takenOver);
    co_return InsertResult::pasted;
}

}  // namespace sorane
