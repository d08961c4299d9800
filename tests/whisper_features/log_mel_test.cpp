/*
 * Checks the log-mel features against stored reference values, then the limits of the input and
 * use from several threads. The reference tests read JSON tables through golden.h and compare flat
 * arrays laid out bin by bin, with all frames of one mel bin next to each other. The remaining
 * tests need no files, as they make their input with tone or use silence.
 */
#include "audio/whisper/features.h"
#include "audio/whisper/model_error.h"
#include "golden.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <numbers>

using namespace sorane::whisper;
using sorane::testing::readClip;
using sorane::testing::readFloats;
using sorane::testing::readJson;
using sorane::testing::testData;

namespace {

// The reference clips through every padding the engine uses: 30-s and shorter windows, no
// padding at all (the reflect padding sees speech), a length off the hop, a clip shorter than
// the reflect padding, 80 and 128 bins, and silence.
TEST(LogMelTest, MatchesTheReferenceFeatureExtractor) {
    const QJsonArray cases = readJson(testData(QStringLiteral("whisper/features.json")))[QStringLiteral("cases")].toArray();
    // A missing or unreadable table reads as an empty array, which would let the loop below pass
    // without testing anything.
    ASSERT_GE(cases.size(), 5);
    for (const QJsonValue& value : cases) {
        const QJsonObject c = value.toObject();
        SCOPED_TRACE(c[QStringLiteral("name")].toString().toStdString());
        const int clipSamples = c[QStringLiteral("clipSamples")].toInt();
        // A case that names no clip keeps these zeros and so tests silence.
        std::vector<float> samples(static_cast<std::size_t>(clipSamples));
        if (c[QStringLiteral("clip")].isString()) {
            samples = readClip(testData(c[QStringLiteral("clip")].toString()));
            // Without this check, resize would fill up a clip that is too short with zeros and the
            // comparison would be against other audio.
            ASSERT_GE(samples.size(), static_cast<std::size_t>(clipSamples));
            samples.resize(static_cast<std::size_t>(clipSamples));
        }
        const int paddedSamples = c[QStringLiteral("paddedSamples")].toInt();
        const int melBins = c[QStringLiteral("melBins")].toInt();
        const QJsonArray frames = c[QStringLiteral("frames")].toArray();
        const std::vector<float> expected = readFloats(testData(QStringLiteral("whisper/") + c[QStringLiteral("values")].toString()));
        // The stored values cover only the frames listed in the case, not the whole window.
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(melBins * frames.size()));

        const LogMel logMel(melBins);
        const std::vector<float> features = logMel.compute(samples, paddedSamples);
        // Whole hops only; a rest shorter than a hop gives no frame.
        const int totalFrames = paddedSamples / hopLength;
        ASSERT_EQ(features.size(), static_cast<std::size_t>(melBins) * totalFrames);
        double worst = 0;
        int worstBin = 0, worstFrame = 0;
        for (int m = 0; m < melBins; ++m) {
            for (qsizetype f = 0; f < frames.size(); ++f) {
                const int frame = frames[f].toInt();
                // The two arrays have different strides: the features hold all frames of a bin,
                // the expected values only the listed ones. With 3 listed frames, the second one
                // of bin 2 is at 2 * 3 + 1 = 7 in expected.
                const double difference = std::abs(features[static_cast<std::size_t>(m) * totalFrames + frame] -
                                                   expected[static_cast<std::size_t>(m * frames.size() + f)]);
                if (difference > worst) {
                    worst = difference;
                    worstBin = m;
                    worstFrame = frame;
                }
            }
        }
        // One check per case, on the largest difference, so a failure gives a single position
        // instead of thousands of lines.
        EXPECT_LE(worst, 1e-4) << "at mel bin " << worstBin << ", frame " << worstFrame;
    }
}

TEST(LogMelTest, FiltersMatchTheReference) {
    const QJsonObject banks = readJson(testData(QStringLiteral("whisper/mel_filters.json")));
    for (const int melBins : {80, 128}) {
        SCOPED_TRACE(melBins);
        const QJsonArray rows = banks[QString::number(melBins)].toArray();
        ASSERT_EQ(rows.size(), melBins);
        std::vector<float> expected(static_cast<std::size_t>(melBins) * frequencyBins, 0.0f);
        // A row is [mel bin, first frequency bin, weights...], so the weight at r[2] belongs to
        // the first bin, hence the k - 2. Bins outside the row stay zero.
        for (const QJsonValue& row : rows) {
            const QJsonArray r = row.toArray();
            const int m = r[0].toInt(), first = r[1].toInt();
            for (qsizetype k = 2; k < r.size(); ++k)
                expected[static_cast<std::size_t>(m) * frequencyBins + first + k - 2] = static_cast<float>(r[k].toDouble());
        }
        const std::vector<float> filters = melFilters(melBins);
        ASSERT_EQ(filters.size(), expected.size());
        for (std::size_t i = 0; i < filters.size(); ++i) {
            // One float step at most, zeros exactly where the reference has them.
            ASSERT_NEAR(filters[i], expected[i], std::abs(expected[i]) * 2e-7f)
                << "mel bin " << i / frequencyBins << ", frequency bin " << i % frequencyBins;
        }
    }
}

// A 523 Hz sine at amplitude 0.3, the same on each call.
std::vector<float> tone(int count) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 523.0 * i / sampleRate));
    return samples;
}

TEST(LogMelTest, ShortAndLongInput) {
    const LogMel logMel(80);
    // Less than one hop has no frame; none is no audio at all.
    EXPECT_TRUE(logMel.compute({}, 0).empty());
    EXPECT_TRUE(logMel.compute(tone(100), 100).empty());
    EXPECT_TRUE(logMel.compute(tone(100), -5).empty());
    // The padded length decides the frame count, not the number of samples: 159 samples padded to
    // 160 give one frame of 80 bins, and no samples padded to 1600 give ten.
    EXPECT_EQ(logMel.compute(tone(159), 160).size(), 80u);
    EXPECT_EQ(logMel.compute({}, 1600).size(), 80u * 10);

    // Samples beyond the window are not heard.
    const std::vector<float> clip = tone(16000);
    const std::vector<float> window(clip.begin(), clip.begin() + 8000);
    EXPECT_EQ(logMel.compute(clip, 8000), logMel.compute(window, 8000));

    // Silence sits at the floor everywhere: log10(1e-10) = -10, (-10 + 4) / 4.
    for (float v : logMel.compute({}, 3200))
        ASSERT_FLOAT_EQ(v, -1.5f);
}

// One const LogMel is shared by six threads and has to give the single-threaded result bit for
// bit. The tasks hold references to logMel and clip, so runs is declared after both: its futures
// are destroyed first and wait for their threads.
TEST(LogMelTest, ComputesOnManyThreadsAtOnce) {
    const LogMel logMel(128);
    const std::vector<float> clip = tone(5 * sampleRate);
    const std::vector<float> expected = logMel.compute(clip, 10 * sampleRate);
    std::vector<std::future<std::vector<float>>> runs;
    for (int i = 0; i < 6; ++i)
        runs.push_back(std::async(std::launch::async, [&] { return logMel.compute(clip, 10 * sampleRate); }));
    // Plans made while others compute.
    std::vector<std::unique_ptr<LogMel>> more;
    for (int i = 0; i < 6; ++i)
        more.push_back(std::make_unique<LogMel>(80));
    for (auto& run : runs)
        EXPECT_EQ(run.get(), expected);
}

// The constructor itself has to throw, for zero and negative counts as well as for ones that are
// too large.
TEST(LogMelTest, RefusesBinCountsNoModelHas) {
    for (const int melBins : {0, -1, 257, 100000})
        EXPECT_THROW(LogMel{melBins}, ModelError) << melBins;
}

}  // namespace
