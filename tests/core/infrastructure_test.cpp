/*
 * Tests the clock, the stream between threads, and the log. Coroutines sleep on a virtual clock
 * that the test advances by hand, and on waking append to a vector the test owns, so order and
 * timing can be checked without real delays. One test runs the same coroutine on the system clock.
 * The stream tests use a producer thread and short timed waits, and the log tests compare
 * formatted text and captured levels.
 */
#include "core/buffer_stream.h"
#include "core/clock.h"
#include "core/log.h"
#include "fakes/virtual_clock.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <thread>

namespace sorane {
namespace {

using namespace std::chrono_literals;
using testing::VirtualClock;

// Records true when the time ran out and false when the token was cancelled. The clock and the
// vector are held by reference across the wait, so they have to outlive the task.
QCoro::Task<> sleeper(Clock& clock, Duration d, CancelToken token, std::vector<std::pair<int, bool>>& out, int id) {
    const bool elapsed = co_await clock.sleep(d, token);
    out.emplace_back(id, elapsed);
}

TEST(VirtualClock, WakesWaitsInDeadlineOrderOnlyWhenAdvanced) {
    VirtualClock clock;
    const TimePoint start = clock.now();
    std::vector<std::pair<int, bool>> woke;
    CancelToken none;
    // QCoro tasks start at once, so all three waits are registered before the clock first moves.
    auto a = sleeper(clock, 60s, none, woke, 1);
    auto b = sleeper(clock, 500ms, none, woke, 2);
    auto c = sleeper(clock, 60s, none, woke, 3);
    EXPECT_TRUE(woke.empty());
    clock.advance(499ms);
    EXPECT_TRUE(woke.empty());
    clock.advance(1ms);
    EXPECT_EQ(woke, (std::vector<std::pair<int, bool>>{{2, true}}));
    clock.advance(1h);
    // Waits 1 and 3 share the 60 s deadline and wake in the order they were registered.
    EXPECT_EQ(woke, (std::vector<std::pair<int, bool>>{{2, true}, {1, true}, {3, true}}));
    EXPECT_EQ(clock.now(), start + 1h + 500ms);
}

QCoro::Task<> loop(Clock& clock, std::vector<TimePoint>& ticks, int count) {
    for (int i = 0; i < count; ++i) {
        co_await clock.sleep(60s);
        ticks.push_back(clock.now());
    }
}

TEST(VirtualClock, ALoopOfWaitsSeesEachDeadline) {
    VirtualClock clock;
    const TimePoint start = clock.now();
    std::vector<TimePoint> ticks;
    auto task = loop(clock, ticks, 5);
    // One advance has to stop at 60, 120, 180, 240 and 300 s. Jumping straight to 300 s would make
    // that the first tick and put the next deadline at 360 s.
    clock.advance(300s);
    ASSERT_EQ(ticks.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ticks[i], start + 60s * (i + 1));
}

TEST(Clock, CancelEndsAWaitEarlyAndOnce) {
    VirtualClock clock;
    std::vector<std::pair<int, bool>> woke;
    CancelToken token;
    auto task = sleeper(clock, 60s, token, woke, 1);
    // Cancelling resumes the coroutine before cancel() returns; the check below follows without
    // any advance.
    token.cancel();
    EXPECT_EQ(woke, (std::vector<std::pair<int, bool>>{{1, false}}));
    clock.advance(120s);  // the stale timer does nothing
    EXPECT_EQ(woke.size(), 1u);
    // An already-cancelled token does not wait at all.
    auto again = sleeper(clock, 60s, token, woke, 2);
    EXPECT_EQ(woke.back(), (std::pair<int, bool>{2, false}));
}

TEST(Clock, SystemClockWaitsOnTheEventLoop) {
    std::vector<std::pair<int, bool>> woke;
    // waitFor runs an event loop until the task is done, which gives the timer a chance to fire.
    QCoro::waitFor(sleeper(SystemClock::shared(), 1ms, CancelToken{}, woke, 7));
    EXPECT_EQ(woke, (std::vector<std::pair<int, bool>>{{7, true}}));
}

TEST(BufferStream, ConsumerSeesEveryValueThenTheEnd) {
    BufferStream<int> stream;
    std::thread producer([&] {
        for (int i = 0; i < 1000; ++i) stream.yield(i);
        stream.finish();
        stream.yield(-1);  // after the end: dropped
    });
    int expected = 0;
    while (auto v = stream.next()) EXPECT_EQ(*v, expected++);
    // Joining first means the late yield(-1) has already happened, so the final next() would see
    // it had it been queued.
    producer.join();
    EXPECT_EQ(expected, 1000);
    EXPECT_FALSE(stream.next());
}

TEST(BufferStream, TimedWaitTellsTimeoutFromEnd) {
    BufferStream<int> stream;
    std::optional<int> value;
    // An open but empty stream times out; only a finished and drained one reports the end.
    EXPECT_EQ(stream.next(1ms, value), BufferStream<int>::Wait::timedOut);
    stream.yield(3);
    EXPECT_EQ(stream.next(1ms, value), BufferStream<int>::Wait::value);
    EXPECT_EQ(value, 3);
    stream.finish();
    EXPECT_EQ(stream.next(1ms, value), BufferStream<int>::Wait::ended);
}

TEST(LogFormat, FillsTheDirectives) {
    struct Case {
        const char* fmt;
        std::vector<log::Arg> args;
        QString expected;
    };
    // Arguments are used up in order. A directive without one becomes empty text, and a lone % at
    // the end stays.
    const std::vector<Case> cases = {
        {"聞き始めた 言語=%{public}s", {QStringLiteral("ja")}, QStringLiteral("聞き始めた 言語=ja")},
        {"止めた %ld文字 結果=%{public}s", {12L, QStringLiteral("pasted")}, QStringLiteral("止めた 12文字 結果=pasted")},
        {"起動 アクセシビリティ=%{bool}d 一時的な場所=%{bool}d", {true, false},
         QStringLiteral("起動 アクセシビリティ=true 一時的な場所=false")},
        {"100%", {}, QStringLiteral("100%")},
        {"missing %ld", {}, QStringLiteral("missing ")},
    };
    for (const Case& c : cases) EXPECT_EQ(log::format(c.fmt, c.args), c.expected) << c.fmt;
}

TEST(Log, CaptureKeepsLevels) {
    log::Capture capture;
    log::info("取り消した");
    log::error("聞き始められない: %{public}s", {QStringLiteral("x")});
    ASSERT_EQ(capture.lines().size(), 2u);
    // info() is recorded under the level named Default.
    EXPECT_EQ(capture.lines()[0].level, log::Level::Default);
    EXPECT_EQ(capture.lines()[1].level, log::Level::Error);
}

}  // namespace
}  // namespace sorane
