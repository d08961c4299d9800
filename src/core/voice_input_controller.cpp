/*
 * Runs one dictation at a time through the phases idle, listening and finishing. start opens the
 * capture and gives its stream to a worker that transcribes while the user speaks; stop ends the
 * capture, awaits the worker's text, cleans it and hands it to the sink. Taps, the silence rule
 * and a capture that ends by itself all lead to the same stop, and each checks the phase first.
 * Writes passed to afterDictation wait until the phase is idle again.
 */
#include "core/voice_input_controller.h"

#include "core/log.h"
#include "text/unicode/unicode.h"

#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace sorane {

QString caseName(InsertResult result) {
    switch (result) {
    case InsertResult::pasted: return QStringLiteral("pasted");
    case InsertResult::copiedOnly: return QStringLiteral("copiedOnly");
    case InsertResult::skipped: return QStringLiteral("skipped");
    case InsertResult::committed: return QStringLiteral("committed");
    case InsertResult::unreachable: return QStringLiteral("unreachable");
    }
    // Reached only by a value outside the enum; without a default case, a compiler can warn when a
    // new result has no name here.
    return {};
}

VoiceInputController::VoiceInputController(VoiceInputSettings& settings, std::shared_ptr<AudioSource> audio,
                                           std::shared_ptr<SpeechToText> speech, std::shared_ptr<TextSink> sink,
                                           Wiring wiring, QObject* parent)
    : QObject(parent),
      settings_(settings),
      audio_(std::move(audio)),
      speech_(std::move(speech)),
      sink_(std::move(sink)),
      wiring_(std::move(wiring)) {
    // Empty hooks get a default here, so the rest of the class calls them without checking.
    if (!wiring_.now) wiring_.now = [] { return SystemClock::shared().now(); };
    if (!wiring_.cue) wiring_.cue = [](Cue) {};
    if (!wiring_.clean) wiring_.clean = [](const QString& t) { return t; };
    if (!wiring_.onListeningStart) wiring_.onListeningStart = [] {};
    if (!wiring_.onInserted) wiring_.onInserted = [](const QString&, InsertResult) {};
    if (!wiring_.record) wiring_.record = [](const QString&) {};
    // Runs on the audio thread: the capture's number is read there, the rest hops here.
    audio_->setEndedHandler([this, capture = capture_](const QString& reason) {
        // Reading the number now ties the report to its capture: if capture 3 ends and capture 4
        // starts before the queued call runs, captureEnded compares 3 with 4 and drops it.
        const quint64 number = capture->load();
        QMetaObject::invokeMethod(this, [this, number, reason] { captureEnded(number, reason); }, Qt::QueuedConnection);
    });
}

VoiceInputController::~VoiceInputController() {
    // A running transcription ends with its stream; after the stop no end is reported.
    audio_->stop();
    audio_->setEndedHandler({});
    // Needs the stop above, because a transcription blocks until its stream has ended.
    workers_.waitForDone();
    runHeldWrites();
}

void VoiceInputController::setPhase(Phase value) {
    if (phase_ == value) return;
    phase_ = value;
    Q_EMIT phaseChanged();
}

void VoiceInputController::setLastResult(InsertResult value) {
    if (lastResult_ == value) return;
    lastResult_ = value;
    Q_EMIT lastResultChanged();
}

void VoiceInputController::setLastEnding(Ending value) {
    if (lastEnding_ == value) return;
    lastEnding_ = value;
    Q_EMIT lastEndingChanged();
}

void VoiceInputController::setLastError(const QString& text) {
    if (lastError_ == text) return;
    lastError_ = text;
    Q_EMIT lastErrorChanged();
}

// lastError_ takes the newest text, while fault_ keeps the first one and only during a dictation.
void VoiceInputController::reportProblem(const QString& text) {
    setLastError(text);
    // The first cause is the one shown: a transcription that fails on a capture cut short says less.
    if (phase_ != Phase::idle && fault_.isEmpty()) fault_ = text;
}

void VoiceInputController::afterDictation(std::function<void()> write) {
    if (phase_ == Phase::idle) {
        write();
        return;
    }
    heldWrites_.push_back(std::move(write));
}

// The end of a dictation that was started: what waited for it is written, and a dictation the
// capture ended starts the grace for taps from here, where the overlay begins to say why.
void VoiceInputController::becomeIdle() {
    if (endingByItself_) endedByItselfAt_ = wiring_.now();
    endingByItself_ = false;
    // The phase turns idle before the writes run, so a write that calls afterDictation again is
    // carried out directly instead of being queued.
    setPhase(Phase::idle);
    runHeldWrites();
}

void VoiceInputController::runHeldWrites() {
    // The list is taken out first, so the loop stays valid if a write adds to heldWrites_.
    std::vector<std::function<void()>> writes = std::move(heldWrites_);
    heldWrites_.clear();
    for (const auto& write : writes) write();
}

// lastError_ gets the cause with a prefix, fault_ the bare cause; both are set before startFailed
// so that its listeners can read them.
void VoiceInputController::failStart(const QString& cause) {
    setLastError(QStringLiteral("聞き始められません: ") + cause);
    setPhase(Phase::idle);
    log::error("聞き始められない: %{public}s", {cause});
    fault_ = cause;
    Q_EMIT startFailed();
}

void VoiceInputController::start() {
    AudioStreamPtr stream;
    // Counted before the capture starts, so an end reported from within start already carries the
    // new number and a late report from the previous capture no longer matches.
    capture_->fetch_add(1);
    try {
        stream = audio_->start();
    } catch (const VoiceInputError& error) {
        failStart(error.description());
        return;
    } catch (const std::exception& error) {
        failStart(QString::fromUtf8(error.what()));
        return;
    }
    fault_.clear();
    endedByItselfAt_.reset();
    setLastError(QString());
    startedAt_ = wiring_.now();
    setPhase(Phase::listening);
    wiring_.cue(Cue::start);
    wiring_.onListeningStart();
    log::info("聞き始めた 言語=%{public}s", {rawValue(settings_.language())});
    const InputLanguage language = settings_.language();
    // The worker holds its own copies of the recognizer pointer, stream and language, so changing
    // the language setting during a dictation affects only the next one.
    transcription_ = QtConcurrent::run(&workers_, [speech = speech_, stream, language] {
        // A recognizer is not to throw; if one does, the dictation still ends instead of
        // leaving the controller finishing for good.
        try {
            return speech->transcribe(stream, language);
        } catch (const std::exception& error) {
            log::error("文字起こしの失敗: %{public}s", {QString::fromUtf8(error.what())});
        } catch (...) {
            log::error("文字起こしの失敗: %{public}s", {QStringLiteral("unknown")});
        }
        // Drains the stream after a failure until it ends, so buffers do not pile up while the
        // user is still speaking.
        while (stream->next()) {}
        return QString();
    });
}

QCoro::Task<> VoiceInputController::stop(bool insert) {
    // Set before the first co_await, so a tap that arrives while the text is being awaited finds
    // finishing and is ignored.
    setPhase(Phase::finishing);
    audio_->stop();
    wiring_.cue(insert ? Cue::stop : Cue::cancel);
    std::optional<QFuture<QString>> task = std::move(transcription_);
    // A moved-from optional still counts as holding a value, hence the explicit reset.
    transcription_.reset();
    startedAt_.reset();
    // Cancelling does not wait for the worker: its future is dropped along with the text, and the
    // controller is idle at once.
    if (!insert) {
        log::info("取り消した");
        fault_.clear();
        setLastEnding(Ending::canceled());
        becomeIdle();
        co_return;
    }
    QString raw;
    if (task) raw = co_await *task;
    // Trimmed again after cleaning, since removing a word can expose a space: "um hello" without
    // "um" is " hello".
    const QString finalText = text::trimmed(wiring_.clean(text::trimmed(raw)));
    // Empty text goes to neither the sink nor the settings, so the previous last text stays
    // available to reinsertLast.
    if (finalText.isEmpty()) {
        setLastResult(InsertResult::skipped);
        wiring_.onInserted(finalText, InsertResult::skipped);
        log::info("止めた %ld文字 結果=%{public}s", {0L, caseName(InsertResult::skipped)});
        setLastEnding(Ending::inserted(InsertResult::skipped));
        becomeIdle();
        co_return;
    }
    // The last text and the history go to disk: after the paste, which must not wait for them.
    const InsertResult result = co_await sink_->insert(finalText);
    settings_.setLastText(finalText);
    wiring_.record(finalText);
    setLastResult(result);
    wiring_.onInserted(finalText, result);
    log::info("止めた %ld文字 結果=%{public}s", {static_cast<long>(text::graphemeCount(finalText)), caseName(result)});
    // The ending is set before the phase turns idle, so listeners of phaseChanged read this
    // dictation's outcome.
    setLastEnding(Ending::inserted(result));
    becomeIdle();
}

// A capture that ends by itself ends its dictation at once with what was heard, instead of
// leaving it listening until the next tap or the silence rule.
void VoiceInputController::captureEnded(quint64 capture, const QString& reason) {
    // Drops a report from an earlier capture, and one that was queued before the user's own stop
    // took effect.
    if (capture != capture_->load() || phase_ != Phase::listening) return;
    log::error("マイクが止まった: %{public}s", {reason});
    setLastError(captureEndedText);
    fault_ = captureEndedText;
    // Must be set before stop, whose becomeIdle reads it to start the grace for taps.
    endingByItself_ = true;
    QCoro::Task<> ending = stop(true);
    (void)ending;
}

QCoro::Task<> VoiceInputController::handle(TapAction action) {
    switch (phase_) {
    case Phase::idle:
        // The grace covers taps alone, such as one meant to stop the dictation that has just
        // ended; holdStart still begins a new one.
        if (action == TapAction::tap && endedByItselfAt_ &&
            secondsBetween(*endedByItselfAt_, wiring_.now()) < tapGraceSeconds) {
            log::info("止まった直後のタップなので聞き始めない");
            break;
        }
        if (action == TapAction::tap || action == TapAction::holdStart) start();
        break;
    case Phase::listening:
        if (action == TapAction::tap || action == TapAction::holdEnd) co_await stop(true);
        else if (action == TapAction::holdCancel) co_await stop(false);
        break;
    case Phase::finishing:
        break;
    }
}

QCoro::Task<> VoiceInputController::stopIfSilent() {
    if (phase_ != Phase::listening || !startedAt_) co_return;
    // The start counts as activity. Started at 10 s with the last voice at 14 s, a check at 20 s
    // sees 6 s of silence; with no voice it sees 10 s.
    TimePoint lastActivity = *startedAt_;
    if (auto voice = audio_->lastVoice(); voice && *voice > lastActivity) lastActivity = *voice;
    if (secondsBetween(lastActivity, wiring_.now()) >= silenceLimitSeconds) co_await stop(true);
}

// Inserts the remembered text again without saving or recording it a second time; lastEnding_ also
// stays as it was.
QCoro::Task<> VoiceInputController::reinsertLast() {
    if (phase_ != Phase::idle) co_return;
    const std::optional<QString> text = settings_.lastText();
    if (!text || text->isEmpty()) co_return;
    const InsertResult result = co_await sink_->insert(*text);
    setLastResult(result);
    wiring_.onInserted(*text, result);
    log::info("入れ直した %ld文字 結果=%{public}s", {static_cast<long>(text::graphemeCount(*text)), caseName(result)});
}

}  // namespace sorane
