#include "audio/speech_adaptation_store.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

using namespace sorane;

// The engine saves on the dictation's thread; the preferences are written on the main thread,
// and only while their owner lives.
TEST(PreferencesAdaptationStore, ReadsTheStoredValueAndWritesSavesOnTheContextsThread) {
    MemoryPreferences preferences({{QStringLiteral("speechAdaptation"), PreferenceValue{QByteArray("before")}}});
    auto context = std::make_unique<QObject>();
    const SpeechAdaptationStore store = preferencesAdaptationStore(preferences, context.get());
    EXPECT_EQ(store.load(), QByteArray("before"));

    std::thread worker([&] { store.save("after"); });
    worker.join();
    // The save has returned, yet its write waits for this thread to handle events, which
    // QTRY_COMPARE does while it polls.
    EXPECT_EQ(preferences.dataValue(speechAdaptationKey), QByteArray("before")) << "written on the main thread only";
    QTRY_COMPARE(preferences.dataValue(speechAdaptationKey), std::optional<QByteArray>("after"));

    std::thread late([&] { store.save("too late"); });
    late.join();
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(preferences.dataValue(speechAdaptationKey), QByteArray("after"));

    MemoryPreferences empty;
    EXPECT_EQ(preferencesAdaptationStore(empty, nullptr).load(), std::nullopt);
}

// Given a place to put it, the write waits there (for the paste of the dictation it came from)
// instead of being made as soon as it reaches the main thread.
TEST(PreferencesAdaptationStore, HandsTheWriteToWhoeverDecidesWhen) {
    MemoryPreferences preferences;
    QObject context;
    std::vector<std::function<void()>> waiting;
    std::thread::id handedOn;
    const SpeechAdaptationStore store =
        preferencesAdaptationStore(preferences, &context, [&](std::function<void()> write) {
            handedOn = std::this_thread::get_id();
            waiting.push_back(std::move(write));
        });
    std::thread worker([&] { store.save("mean"); });
    worker.join();
    QTRY_COMPARE(waiting.size(), std::size_t(1));
    EXPECT_EQ(handedOn, std::this_thread::get_id());
    EXPECT_FALSE(preferences.dataValue(speechAdaptationKey));
    waiting.front()();
    EXPECT_EQ(preferences.dataValue(speechAdaptationKey), QByteArray("mean"));
}
