/*
 * Stands in for a speech engine so that a test decides its answers and counts its calls. The test
 * sets the plain fields before handing the engine out; start() then gives a Run that records each
 * buffer and, at finalize, plays the scripted results into the caller's stream. The three error
 * fields make the matching step throw a RecognizerError. A Run holds a reference to the fake, so
 * the fake must outlive it.
 */
#pragma once

#include "audio/recognizer.h"
#include "core/dictation.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace sorane::testing {

// A scripted engine: which locales it has, what installing does, and the results it gives.
class FakeRecognizer final : public RecognizerEngine {
public:
    bool available = true;
    QStringList locales{QStringLiteral("en-US"), QStringLiteral("ja-JP")};
    bool installed = true;
    std::function<void()> onInstall;  // may throw; marks the model installed when it returns
    std::optional<AudioFormat> format = AudioFormat{16000, 1};
    std::optional<QString> startError;
    std::optional<QString> processError;
    std::optional<QString> finalizeError;
    std::vector<RecognizedText> results;  // delivered at finalize
    bool finishResults = true;           // false: the results never end

    std::atomic<int> installs{0};
    std::atomic<int> starts{0};
    std::atomic<int> preloads{0};
    // Guards processed, which a Run appends to; a test that reads it while audio is still being
    // fed must hold this too.
    std::mutex mutex;
    std::vector<AudioBuffer> processed;

    bool isAvailable() const override { return available; }
    std::optional<QString> supportedLocale(const QString& tag) const override {
        // The first match wins: "en" and "en-US" both give "en-US", while "en-GB" gives nothing,
        // since only the whole tag is compared with the language part.
        for (const QString& locale : locales)
            if (locale.section(QLatin1Char('-'), 0, 0) == tag || locale == tag) return locale;
        return std::nullopt;
    }
    bool isInstalled(const QString&) const override { return installed; }
    QCoro::Task<> install(QString, ModelInstallProgress*) override {
        // Counted before the script runs, so a failed attempt counts too. When onInstall throws,
        // installed keeps its old value and the exception reaches whoever awaits the task.
        ++installs;
        if (onInstall) onInstall();
        installed = true;
        co_return;
    }
    std::optional<AudioFormat> bestAudioFormat(const QString&, const AudioFormat&) const override { return format; }
    void preload(const QString&) override { ++preloads; }

    std::unique_ptr<Recognition> start(const QString&, std::shared_ptr<RecognitionResults> stream) override {
        ++starts;
        if (startError) throw RecognizerError(*startError);
        return std::make_unique<Run>(*this, std::move(stream));
    }

private:
    class Run final : public Recognition {
    public:
        Run(FakeRecognizer& owner, std::shared_ptr<RecognitionResults> stream) : owner_(owner), stream_(std::move(stream)) {}
        void process(const AudioBuffer& buffer) override {
            if (owner_.processError) throw RecognizerError(*owner_.processError);
            std::lock_guard lock(owner_.mutex);
            owner_.processed.push_back(buffer);
        }
        void finalize() override {
            // Thrown before the first yield, so the stream then gets neither results nor an end.
            if (owner_.finalizeError) throw RecognizerError(*owner_.finalizeError);
            for (const auto& result : owner_.results) stream_->yield(result);
            if (owner_.finishResults) stream_->finish();
        }

    private:
        FakeRecognizer& owner_;
        std::shared_ptr<RecognitionResults> stream_;
    };
};

}  // namespace sorane::testing
