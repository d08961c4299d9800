#pragma once

#include "core/dictation.h"
#include "core/settings.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sorane {

// Runs one dictation from listening to inserted text. All operations run on the main thread;
// only the transcription runs on a worker thread.
class VoiceInputController : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString lastError READ lastError WRITE setLastError NOTIFY lastErrorChanged)

public:
    enum class Phase { idle, listening, finishing };
    Q_ENUM(Phase)

    struct Ending {
        enum class Kind { inserted, canceled } kind;
        InsertResult result = InsertResult::skipped;  // meaningful for inserted
        static Ending inserted(InsertResult r) { return {Kind::inserted, r}; }
        static Ending canceled() { return {Kind::canceled, InsertResult::skipped}; }
        bool operator==(const Ending& o) const { return kind == o.kind && (kind == Kind::canceled || result == o.result); }
    };

    struct Wiring {
        std::function<TimePoint()> now;
        std::function<void(Cue)> cue;
        std::function<QString(const QString&)> clean;
        std::function<void()> onListeningStart;
        std::function<void(const QString&, InsertResult)> onInserted;
        std::function<void(const QString&)> record;
    };

    VoiceInputController(VoiceInputSettings& settings, std::shared_ptr<AudioSource> audio,
                         std::shared_ptr<SpeechToText> speech, std::shared_ptr<TextSink> sink, Wiring wiring,
                         QObject* parent = nullptr);
    ~VoiceInputController() override;

    Phase phase() const { return phase_; }
    const std::optional<InsertResult>& lastResult() const { return lastResult_; }
    const std::optional<Ending>& lastEnding() const { return lastEnding_; }
    const QString& lastError() const { return lastError_; }
    // The application model writes other problem texts here too.
    void setLastError(const QString& text);
    // Why the latest dictation could not start or was cut short (the microphone's text, the
    // capture's end, the transcription's report); empty when it started and ran normally or
    // was cancelled.
    const QString& fault() const { return fault_; }
    // A problem of the running transcription: kept in lastError, and the dictation's fault
    // while one is under way.
    void reportProblem(const QString& text);

    // Runs write once no dictation is under way: at once when idle, else after the dictation's
    // text has been handled or it was cancelled, so that no disk write holds up a paste.
    void afterDictation(std::function<void()> write);

    AudioSource& audio() const { return *audio_; }
    VoiceInputSettings& settings() const { return settings_; }

    void start();
    QCoro::Task<> stop(bool insert);
    QCoro::Task<> handle(TapAction action);
    QCoro::Task<> stopIfSilent();
    QCoro::Task<> reinsertLast();

    static constexpr double silenceLimitSeconds = 180;
    // A tap this soon after a dictation the capture ended by itself was handled was meant to
    // stop that one, not to start another; as long as the overlay shows why it ended.
    static constexpr double tapGraceSeconds = 2.5;
    // lastError when the capture ended by itself and the dictation was ended for it.
    static inline const QString captureEndedText = QStringLiteral("マイクからの音が途切れました");

Q_SIGNALS:
    void phaseChanged();
    void lastResultChanged();
    void lastEndingChanged();
    void lastErrorChanged();
    // Every failed start, also one with the same text as the last.
    void startFailed();

private:
    void setPhase(Phase value);
    void setLastResult(InsertResult value);
    void setLastEnding(Ending value);
    void captureEnded(quint64 capture, const QString& reason);
    void failStart(const QString& cause);
    void becomeIdle();
    void runHeldWrites();

    VoiceInputSettings& settings_;
    std::shared_ptr<AudioSource> audio_;
    std::shared_ptr<SpeechToText> speech_;
    std::shared_ptr<TextSink> sink_;
    Wiring wiring_;

    Phase phase_ = Phase::idle;
    std::optional<InsertResult> lastResult_;
    std::optional<Ending> lastEnding_;
    QString lastError_;
    std::optional<QFuture<QString>> transcription_;
    std::optional<TimePoint> startedAt_;
    QString fault_;
    bool endingByItself_ = false;
    std::optional<TimePoint> endedByItselfAt_;
    std::vector<std::function<void()>> heldWrites_;
    QThreadPool workers_;
    // Numbers the captures, so that the end of an earlier one cannot stop a later dictation.
    std::shared_ptr<std::atomic<quint64>> capture_ = std::make_shared<std::atomic<quint64>>(0);
};

}  // namespace sorane
