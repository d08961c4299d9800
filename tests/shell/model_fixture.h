#pragma once

// An application model over fakes, for the entry and tray tests and the tray helper program:
// a microphone the test feeds, a recognizer whose last step waits until the test lets it go
// (so a dictation can be held in finishing), and preferences in memory.

#include "app/app_model.h"
#include "audio/recognizer.h"
#include "fakes/fake_accessibility.h"
#include "fakes/fake_audio_engine.h"
#include "fakes/fake_desktop_services.h"
#include "fakes/fake_keyboard_events.h"
#include "fakes/fake_pasteboard.h"
#include "fakes/virtual_clock.h"
#include "platform/preferences.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace sorane::testing {

class GatedRecognizer final : public RecognizerEngine {
public:
    // What the next dictation answers.
    void setAnswer(QString text) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(text);
    }
    // Closed: finalize waits until the gate opens.
    void setGateOpen(bool open) {
        {
            std::lock_guard lock(mutex_);
            open_ = open;
        }
        changed_.notify_all();
    }
    ~GatedRecognizer() override { setGateOpen(true); }

    bool isAvailable() const override { return true; }
    std::optional<QString> supportedLocale(const QString& tag) const override { return tag + QStringLiteral("-XX"); }
    bool isInstalled(const QString&) const override { return true; }
    QCoro::Task<> install(QString, ModelInstallProgress*) override { co_return; }
    std::optional<AudioFormat> bestAudioFormat(const QString&, const AudioFormat& input) const override {
        return input;
    }
    std::unique_ptr<Recognition> start(const QString&, std::shared_ptr<RecognitionResults> results) override {
        return std::make_unique<Run>(*this, std::move(results));
    }

private:
    class Run final : public Recognition {
    public:
        Run(GatedRecognizer& owner, std::shared_ptr<RecognitionResults> results)
            : owner_(owner), results_(std::move(results)) {}
        void process(const AudioBuffer&) override {}
        void finalize() override {
            std::unique_lock lock(owner_.mutex_);
            owner_.changed_.wait(lock, [this] { return owner_.open_; });
            if (!owner_.answer_.isEmpty()) results_->yield(RecognizedText{owner_.answer_, true});
            results_->finish();
        }

    private:
        GatedRecognizer& owner_;
        std::shared_ptr<RecognitionResults> results_;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    QString answer_;
};

struct ModelFixture {
    MemoryPreferences defaults;
    // No history on disk from these tests.
    MemoryPreferences shared{{{QStringLiteral("keepDictationHistory"), PreferenceValue{false}}}};
    VirtualClock clock;
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeAudioDevices> audio = std::make_shared<FakeAudioDevices>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeKeyboardEventSource> keyboard = std::make_shared<FakeKeyboardEventSource>();
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    std::shared_ptr<GatedRecognizer> engine = std::make_shared<GatedRecognizer>();
    QStringList arguments{QStringLiteral("sorane")};
    QProcessEnvironment environment;
    QString sessionNotice;
    std::unique_ptr<AppModel> model;

    // The test harness's marker in the environment.
    void underTestHarness() { environment.insert(QStringLiteral("XCTestConfigurationFilePath"), QStringLiteral("/dev/null")); }

    AppModel& make() {
        AppServices services;
        services.defaults = &defaults;
        services.shared = &shared;
        services.clock = &clock;
        services.accessibility = accessibility;
        services.audioDevices = audio;
        services.keyboard = keyboard;
        services.loginItem = loginItem;
        services.pasteboard = pasteboard;
        services.engine = engine;
        services.arguments = arguments;
        services.environment = environment;
        services.sessionNotice = sessionNotice;
        model = std::make_unique<AppModel>(std::move(services));
        return *model;
    }

    // Everything the launch decision needs for the home window.
    void setUpDone() {
        defaults.setBool(QStringLiteral("guideSeen"), true);
        accessibility->trusted = true;
        audio->status = MicAuthorization::authorized;
    }

    // One buffer of the microphone, as its audio thread would deliver it.
    bool deliverBuffer() {
        if (!audio->current) return false;
        AudioBuffer buffer = AudioBuffer::make(audio->current->tapFormat(), 1024);
        std::fill(buffer.samples.begin(), buffer.samples.end(), 0.1f);
        return audio->current->deliver(buffer);
    }
};

}  // namespace sorane::testing
