#pragma once

#include "core/dictation.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace sorane::testing {

// A microphone that hands out a fresh stream, or fails to start with a given text.
class FakeAudioSource final : public AudioSource {
public:
    std::optional<QString> failure;
    std::optional<TimePoint> voice;
    float currentLevel = 0;
    int starts = 0;
    int stops = 0;
    AudioStreamPtr stream;

    AudioStreamPtr start() override {
        if (failure) throw VoiceInputError(*failure);
        ++starts;
        stream = std::make_shared<AudioBufferStream>();
        return stream;
    }
    void stop() override {
        ++stops;
        if (stream) stream->finish();
    }
    float level() const override { return currentLevel; }
    std::optional<TimePoint> lastVoice() const override { return voice; }
    void setEndedHandler(EndedHandler handler) override { ended = std::move(handler); }

    // The input vanishes while capturing: the stream ends and the handler hears why.
    void endByItself(const QString& reason) {
        if (stream) stream->finish();
        if (ended) ended(reason);
    }
    EndedHandler ended;
};

// A recognizer that drains the stream and answers a fixed text.
class FakeSpeech final : public SpeechToText {
public:
    explicit FakeSpeech(QString answer = {}) : answer_(std::move(answer)) {}
    void setAnswer(QString answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    std::atomic<int> calls{0};
    std::atomic<int> buffersSeen{0};

    QString transcribe(AudioStreamPtr stream, InputLanguage) override {
        ++calls;
        while (stream->next()) ++buffersSeen;
        std::lock_guard lock(mutex_);
        return answer_;
    }

private:
    std::mutex mutex_;
    QString answer_;
};

// A text output that records what it was given.
class FakeSink final : public TextSink {
public:
    InsertResult result = InsertResult::pasted;
    std::vector<QString> inserted;
    std::function<void()> onInsert;  // runs when insert is called, before it answers

    QCoro::Task<InsertResult> insert(QString text) override {
        inserted.push_back(text);
        if (onInsert) onInsert();
        co_return result;
    }
};

}  // namespace sorane::testing
