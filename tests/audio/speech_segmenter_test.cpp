#include "audio/speech_segmenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace sorane {
namespace {

constexpr int rate = 16000;

// A signal built piece by piece on a faint hiss, so every stretch of it is unique and a cut-out
// segment can be found again in it.
class Signal {
public:
    explicit Signal(double hissDb = -75) : hiss_(std::pow(10.0, hissDb / 20) * std::sqrt(3.0)) {}

    Signal& silence(double seconds) { return add(seconds, [](double) { return 0.0; }); }
    // Syllables of a voiced tone: 200 ms loud, 40 ms dip, at the given level.
    Signal& speech(double seconds, double levelDb = -20) {
        const double amplitude = std::pow(10.0, levelDb / 20) * std::numbers::sqrt2;
        const double start = double(samples_.size()) / rate;
        return add(seconds, [=](double t) {
            const double inSyllable = std::fmod(t - start, 0.24);
            const double envelope = inSyllable < 0.2 ? 1.0 : 0.03;
            return envelope * amplitude * std::sin(2 * std::numbers::pi * 180 * t) * (0.8 + 0.2 * std::sin(2 * std::numbers::pi * 3 * t));
        });
    }
    // Pink noise (Voss-McCartney) at about the given level.
    Signal& pinkNoise(double seconds, double levelDb) {
        const double amplitude = std::pow(10.0, levelDb / 20);
        return add(seconds, [this, amplitude](double) {
            ++counter_;
            double sum = 0;
            for (int row = 0; row < 12; ++row) {
                if ((counter_ & ((1u << row) - 1)) == 0) rows_[row] = uniform_(random_);
                sum += rows_[row];
            }
            return amplitude * sum / std::sqrt(12.0 / 3.0);
        });
    }
    // Key clicks: a 4 ms decaying burst every period seconds.
    Signal& clicks(double seconds, double period = 0.15) {
        const double start = double(samples_.size()) / rate;
        return add(seconds, [this, start, period](double t) {
            const double since = std::fmod(t - start, period);
            return since < 0.004 ? 0.5 * std::exp(-since / 0.001) * uniform_(random_) : 0.0;
        });
    }

    const std::vector<float>& samples() const { return samples_; }

    // Where segment starts in the signal, in seconds; -1 when it is not a piece of it.
    double find(const std::vector<float>& segment) const {
        if (segment.size() < 64) return -1;
        for (std::size_t at = 0; at + segment.size() <= samples_.size(); ++at)
            if (std::equal(segment.begin(), segment.begin() + 64, samples_.begin() + std::ptrdiff_t(at)))
                return double(at) / rate;
        return -1;
    }

private:
    Signal& add(double seconds, const std::function<double(double)>& value) {
        const auto count = std::size_t(seconds * rate);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = double(samples_.size()) / rate;
            samples_.push_back(float(value(t) + hiss_ * uniform_(random_)));
        }
        return *this;
    }

    double hiss_;
    std::vector<float> samples_;
    std::mt19937 random_{7};
    std::uniform_real_distribution<double> uniform_{-1.0, 1.0};
    unsigned counter_ = 0;
    double rows_[12] = {};
};

struct Span {
    double start;  // seconds into the signal
    double seconds;
};

struct Case {
    std::string name;
    std::function<Signal()> signal;
    std::vector<Span> whileSpeaking;  // segments handed over before the end
    std::vector<Span> atEnd;          // what finish gives (at most one)
};

// Every segment keeps ~150 ms before the speech and ~300 ms after it.
const std::vector<Case> cases = {
    {"digital silence", [] { return Signal(-200).silence(3); }, {}, {}},
    {"a faint hiss", [] { return Signal().silence(4); }, {}, {}},
    {"loud steady pink noise", [] { return Signal().pinkNoise(5, -25); }, {}, {}},
    {"key clicks", [] { return Signal().silence(0.5).clicks(3); }, {}, {}},
    {"one phrase and a pause", [] { return Signal().silence(0.5).speech(1.0).silence(1.0); },
     {{0.35, 1.45}}, {}},
    {"a phrase to the very end", [] { return Signal().silence(0.5).speech(1.2); }, {}, {{0.35, 1.35}}},
    {"two phrases a long pause apart", [] { return Signal().silence(0.3).speech(1.0).silence(0.8).speech(0.7).silence(0.2); },
     {{0.15, 1.45}}, {{1.95, 1.05}}},
    {"a short pause does not cut", [] { return Signal().silence(0.3).speech(1.0).silence(0.3).speech(0.7).silence(0.6); },
     {{0.15, 2.45}}, {}},
    {"speech over pink noise", [] { return Signal().pinkNoise(1.5, -40).speech(1.0, -12).pinkNoise(1.5, -40); },
     {{1.35, 1.45}}, {}},
};

class Segmenting : public ::testing::TestWithParam<Case> {};

TEST_P(Segmenting, CutsWhereThePausesAre) {
    const Case& c = GetParam();
    const Signal signal = c.signal();
    SpeechSegmenter segmenter;
    std::vector<std::vector<float>> speaking;
    // Capture buffers do not line up with the 10 ms frames.
    const std::vector<float>& all = signal.samples();
    for (std::size_t at = 0; at < all.size(); at += 1023) {
        const std::size_t n = std::min<std::size_t>(1023, all.size() - at);
        for (auto& segment : segmenter.push(std::span<const float>(all).subspan(at, n))) speaking.push_back(std::move(segment));
    }
    const std::optional<std::vector<float>> last = segmenter.finish();

    const auto expectSpans = [&](const std::vector<std::vector<float>>& got, const std::vector<Span>& want, const char* when) {
        ASSERT_EQ(got.size(), want.size()) << when;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(signal.find(got[i]), want[i].start, 0.03) << when << " segment " << i;
            EXPECT_NEAR(double(got[i].size()) / rate, want[i].seconds, 0.05) << when << " segment " << i;
        }
    };
    expectSpans(speaking, c.whileSpeaking, "while speaking");
    std::vector<std::vector<float>> end;
    if (last) end.push_back(*last);
    expectSpans(end, c.atEnd, "at the end");
}

INSTANTIATE_TEST_SUITE_P(Signals, Segmenting, ::testing::ValuesIn(cases),
                         [](const auto& info) {
                             std::string name;
                             for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// A long monologue is cut into pieces the model can hear, at its quietest points, and the
// pieces join up without a gap or an overlap.
TEST(SpeechSegmenter, LongSpeechIsCutAtQuietPointsIntoPiecesThatJoin) {
    Signal signal;
    signal.silence(0.5);
    // Phrases with a breath between them, too short to count as a pause.
    for (int phrase = 0; phrase < 28; ++phrase) signal.speech(2.3).silence(0.2);
    SpeechSegmenter segmenter;
    std::vector<std::vector<float>> pieces = segmenter.push(signal.samples());
    if (auto last = segmenter.finish()) pieces.push_back(*last);
    ASSERT_GE(pieces.size(), 3u);
    double expectedStart = 0.35;
    for (const auto& piece : pieces) {
        EXPECT_LE(double(piece.size()) / rate, 28.0 + 0.01);
        EXPECT_NEAR(signal.find(piece), expectedStart, 0.011);
        expectedStart = signal.find(piece) + double(piece.size()) / rate;
        // Each cut falls into a dip between syllables, not into a syllable.
        if (&piece != &pieces.front()) {
            EXPECT_LT(SpeechSegmenter::frameEnergyDb(std::span<const float>(piece.data(), 160)), -40);
        }
    }
    EXPECT_NEAR(expectedStart, 70.5, 0.02) << "the pieces cover all of the speech";
}

// The segmenter starts afresh after finish, and a dictation too short for a frame gives nothing.
TEST(SpeechSegmenter, TinyInputAndReuse) {
    SpeechSegmenter segmenter;
    const std::vector<float> few(100, 0.5f);
    EXPECT_TRUE(segmenter.push(few).empty());
    EXPECT_FALSE(segmenter.finish());

    Signal signal;
    signal.silence(0.5).speech(1.0);
    EXPECT_TRUE(segmenter.push(signal.samples()).empty());
    const auto last = segmenter.finish();
    ASSERT_TRUE(last);
    EXPECT_NEAR(signal.find(*last), 0.35, 0.03);
    EXPECT_FALSE(segmenter.finish());
}

// Once the tail after the last voiced frame is all there, the open stretch is settled: what the
// end of the input or the pause then hands out is the same audio, to the sample. Speech after
// it unsettles it until its own tail is there.
TEST(SpeechSegmenter, ASettledStretchIsWhatTheEndOrThePauseHandsOut) {
    struct Case {
        const char* name;
        double quietAfter;  // seconds of quiet after the phrase when asked
        bool settled;
    };
    const std::vector<Case> cases = {
        {"the tail not yet there", 0.2, false},
        {"the tail there", 0.35, true},
        {"almost a pause", 0.49, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signal signal;
        signal.silence(0.5).speech(1.2).silence(c.quietAfter);
        SpeechSegmenter segmenter;
        for (std::size_t at = 0; at < signal.samples().size(); at += 1023)
            EXPECT_TRUE(segmenter.push(std::span<const float>(signal.samples()).subspan(at, std::min<std::size_t>(1023, signal.samples().size() - at))).empty());
        const std::optional<std::vector<float>> settled = segmenter.settledStretch();
        EXPECT_EQ(settled.has_value(), c.settled);
        EXPECT_EQ(segmenter.settledEnd().has_value(), c.settled);
        if (!settled) continue;

        // Handed out by the end of the input, and by a pause.
        SpeechSegmenter paused = segmenter;
        const std::optional<std::vector<float>> atEnd = segmenter.finish();
        ASSERT_TRUE(atEnd);
        EXPECT_EQ(*atEnd, *settled);
        const std::vector<float> quiet = Signal().silence(0.3).samples();
        const auto cut = paused.push(quiet);
        ASSERT_EQ(cut.size(), 1u);
        EXPECT_EQ(cut.front(), *settled);
    }

    // Speech after a settled stretch: unsettled, then settled again and longer.
    Signal signal;
    signal.silence(0.5).speech(1.0).silence(0.4);
    SpeechSegmenter segmenter;
    segmenter.push(signal.samples());
    const auto first = segmenter.settledStretch();
    ASSERT_TRUE(first);
    segmenter.push(Signal().speech(0.5).samples());
    EXPECT_FALSE(segmenter.settledStretch());
    segmenter.push(Signal().silence(0.4).samples());
    const auto second = segmenter.settledStretch();
    ASSERT_TRUE(second);
    EXPECT_GT(second->size(), first->size());
    EXPECT_TRUE(std::equal(first->begin(), first->end(), second->begin())) << "the same start";
}

TEST(SpeechSegmenter, FrameEnergy) {
    const std::vector<float> full(160, 1.0f);
    EXPECT_NEAR(SpeechSegmenter::frameEnergyDb(full), 0, 1e-9);
    const std::vector<float> zeros(160, 0.0f);
    EXPECT_EQ(SpeechSegmenter::frameEnergyDb(zeros), -100);
    const std::vector<float> broken(160, std::nanf(""));
    EXPECT_EQ(SpeechSegmenter::frameEnergyDb(broken), -100);
}

}  // namespace
}  // namespace sorane
