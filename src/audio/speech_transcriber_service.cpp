/*
 * Turns one dictation's audio stream into text through a recognizer engine, blocking the calling
 * thread until the stream has ended. The first buffer decides the input format; then the calling
 * thread converts and feeds buffers while a ResultsCollector thread drains the shared
 * RecognitionResults. The order is feed, flush the converter, finalize the recognition, then wait
 * for the collector under the watchdog. Static helpers cover model installation, message texts and
 * handing reports to a QObject's thread.
 */
#include "audio/speech_transcriber_service.h"

#include "audio/audio_converter.h"
#include "audio/blocking_wait.h"
#include "text/unicode/unicode.h"

#include <QMetaObject>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sorane {

namespace {

// Gathers the final results on a thread of its own while the audio is fed, so nothing the
// engine delivers waits for the end of the input.
class ResultsCollector {
public:
    ResultsCollector(std::shared_ptr<RecognitionResults> results, QString separator)
        : results_(std::move(results)), separator_(std::move(separator)), thread_([this] { run(); }) {}

    // Also the way out when feeding throws before await(): destroying a thread that is still
    // joinable would end the program through std::terminate.
    ~ResultsCollector() {
        cancel();
        if (thread_.joinable()) thread_.join();
    }

    ResultsCollector(const ResultsCollector&) = delete;
    ResultsCollector& operator=(const ResultsCollector&) = delete;

    // The joined text, or none when the collector failed or was cancelled. Past the
    // watchdog's time the collector is cancelled.
    std::optional<QString> await(std::chrono::nanoseconds watchdog) {
        {
            // The lock must be gone before join(): run() takes the same mutex for its last step,
            // so joining while holding it would never return.
            std::unique_lock lock(mutex_);
            if (!finished_.wait_for(lock, watchdog, [&] { return done_; })) {
                lock.unlock();
                cancel();
            }
        }
        thread_.join();
        if (failed_) return std::nullopt;
        return value_;
    }

private:
    // The flag goes up before finish(), so a loop that finish() wakes finds it set, and run()
    // marks the text as failed instead of passing on a partial one.
    void cancel() {
        cancelled_ = true;
        results_->finish();
    }

    void run() {
        QStringList parts;
        while (auto result = results_->next()) {
            if (cancelled_) break;
            // Interim results are passed over, and blank final ones below, so that "a", " " and
            // "b" join to "a b" with a single separator.
            if (!result->isFinal) continue;
            const QString text = text::trimmed(result->text);
            if (!text.isEmpty()) parts << text;
        }
        // Changed under the mutex, so await() cannot miss it between testing done_ and going to
        // sleep.
        std::lock_guard lock(mutex_);
        failed_ = cancelled_.load();
        if (!failed_) value_ = parts.join(separator_);
        done_ = true;
        finished_.notify_all();
    }

    std::shared_ptr<RecognitionResults> results_;
    QString separator_;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    bool failed_ = false;
    QString value_;
    std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace

SpeechTranscriberService::SpeechTranscriberService(Report report, std::shared_ptr<RecognizerEngine> engine,
                                                   std::chrono::nanoseconds watchdog, AwaitModel awaitModel)
    : report_(std::move(report)), engine_(std::move(engine)), watchdog_(watchdog), awaitModel_(std::move(awaitModel)) {}

// Spanish parts "hola" and "mundo" become "hola mundo", while Japanese and Chinese parts are run
// together.
QString SpeechTranscriberService::separator(InputLanguage language) {
    switch (language) {
    case InputLanguage::en:
    case InputLanguage::ko:
    case InputLanguage::es: return QStringLiteral(" ");
    case InputLanguage::ja:
    case InputLanguage::zhHans: return {};
    }
    return {};
}

QString SpeechTranscriberService::unavailableText(InputLanguage language) {
    return QStringLiteral("このパソコンでは") + displayName(language) + QStringLiteral("の文字起こしが使えません");
}

QString SpeechTranscriberService::noAudioFormatText() { return QStringLiteral("文字起こしに合う音の形式がありません"); }

QString SpeechTranscriberService::transcribe(AudioStreamPtr stream, InputLanguage language) {
    // Taken before the engine is touched: an empty stream ends here without a report, and the
    // format of this buffer is needed below.
    std::optional<AudioBuffer> first = stream->next();
    if (!first) return {};

    // Reports once, then swallows the rest of the dictation's audio until the stream ends.
    const auto failWith = [&](const QString& problem) {
        if (report_) report_(QStringLiteral("文字起こし: ") + problem);
        while (stream->next()) {
        }
        return QString();
    };

    try {
        if (!engine_ || !engine_->isAvailable()) return failWith(unavailableText(language));
        const std::optional<QString> locale = engine_->supportedLocale(rawValue(language));
        if (!locale) return failWith(unavailableText(language));
        // A first dictation in a new language waits here for the download; the buffers queue up.
        if (!engine_->isInstalled(*locale)) {
            // With awaitModel_ its nonempty answer is the failure; without it the engine installs
            // here, and only an exception would stop the dictation.
            if (!awaitModel_) blockingWait(engine_->install(*locale, nullptr));
            else if (const QString problem = awaitModel_(language); !problem.isEmpty()) return failWith(problem);
        }
        const std::optional<AudioFormat> format = engine_->bestAudioFormat(*locale, first->format);
        if (!format) return failWith(noAudioFormatText());

        auto results = std::make_shared<RecognitionResults>();
        const std::unique_ptr<Recognition> recognition = engine_->start(*locale, results);
        // Declared after recognition and so destroyed before it: if feeding throws, the collector
        // is cancelled and joined while the recognition still exists, and both are gone when a
        // handler reports.
        ResultsCollector collector(results, separator(language));

        AudioConverter converter(*format);
        if (auto converted = converter.convert(*first)) recognition->process(*converted);
        first.reset();
        while (std::optional<AudioBuffer> buffer = stream->next())
            if (auto converted = converter.convert(*buffer)) recognition->process(*converted);
        // Samples the converter still holds back have to be fed before finalize() ends the input.
        if (auto tail = converter.flush()) recognition->process(*tail);
        recognition->finalize();

        // The watchdog counts from here, not from the start of the dictation, so a long recording
        // does not use up its time.
        return collector.await(watchdog_).value_or(QString());
    } catch (const VoiceInputError& error) {
        return failWith(error.description());
    } catch (const RecognizerError& error) {
        return failWith(error.text());
    } catch (const std::exception& error) {
        return failWith(QString::fromLocal8Bit(error.what()));
    }
}

QCoro::Task<bool> SpeechTranscriberService::isModelInstalled(InputLanguage language,
                                                             std::shared_ptr<RecognizerEngine> engine) {
    if (!engine) co_return false;
    const auto locale = engine->supportedLocale(rawValue(language));
    co_return locale && engine->isInstalled(*locale);
}

QCoro::Task<> SpeechTranscriberService::installModel(InputLanguage language, ModelInstallProgress* progress,
                                                     std::shared_ptr<RecognizerEngine> engine) {
    const auto locale = engine ? engine->supportedLocale(rawValue(language)) : std::nullopt;
    if (!locale) throw VoiceInputError(unavailableText(language));
    // The engine is a by-value parameter, so the coroutine frame keeps it alive while the install
    // is suspended.
    co_await engine->install(*locale, progress);
}

SpeechTranscriberService::Report SpeechTranscriberService::reportOn(QObject* context,
                                                                    std::function<void(const QString&)> onMain) {
    QPointer<QObject> target(context);
    return [target, onMain = std::move(onMain)](const QString& text) {
        // Null once the context is destroyed. Otherwise onMain runs at once when this is already
        // the receiver's thread and is queued from another one, with its own copies of onMain and
        // the text.
        QObject* receiver = target.data();
        if (!receiver) return;
        // Queued events for a receiver that is gone are dropped, so onMain never outlives it.
        QMetaObject::invokeMethod(receiver, [onMain, text] { onMain(text); }, Qt::AutoConnection);
    };
}

}  // namespace sorane
