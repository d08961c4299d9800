// Our greedy decoding against the reference implementation's, on the committed clips with
// openai/whisper-tiny from the hub cache (tests/whisper/reference/make_golden_tokens.py).
#include "audio/whisper/encoder.h"
#include "audio/whisper/features.h"
#include "audio/whisper/model_config.h"
#include "audio/whisper/safetensors.h"
#include "audio/whisper/whisper_model.h"
#include "fakes/speech_audio.h"
#include "fakes/test_speech_model.h"
#include "whisper/whisper_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QSet>
#include <gtest/gtest.h>

#include <cmath>

namespace sorane::whisper {
namespace {



// What the reference made of one committed clip. The encoder triples stay raw JSON here and are
// unpacked only in EncoderOutputsNearTheReference; the other tests use the language, tokens and
// text.
struct GoldenClip {
    QString file;
    QString language;
    std::vector<int> tokens;
    QString text;
    QJsonArray encoder;  // [row, column, value]
};

// A file that does not open fails the running test through EXPECT_TRUE, but the function still
// returns: the empty bytes parse to an empty document, so the caller gets an empty list. Keys
// absent from a clip likewise become empty strings or arrays.
std::vector<GoldenClip> goldenClips() {
    QFile file(QStringLiteral(SORANE_TEST_DATA_DIR "/whisper/golden_whisper-tiny.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<GoldenClip> clips;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).object().value("clips").toArray()) {
        const QJsonObject clip = value.toObject();
        GoldenClip golden{clip.value("file").toString(), clip.value("language").toString(), {},
                          clip.value("text").toString(), clip.value("encoder").toArray()};
        for (const QJsonValue& token : clip.value("tokens").toArray()) golden.tokens.push_back(token.toInt());
        clips.push_back(golden);
    }
    return clips;
}

// Uses EXPECT rather than ASSERT because a function that returns a value cannot contain a fatal
// assertion. A clip that cannot be read therefore marks the test failed and comes back as no
// samples. Dividing by 32768 scales the samples for the model: -32768 becomes -1.0 and 16384
// becomes 0.5.
std::vector<float> clipSamples(const QString& name) {
    const auto speech = testing::readWav(QStringLiteral(SORANE_TEST_DATA_DIR "/speech/") + name);
    EXPECT_TRUE(speech && speech->rate == sampleRate) << name.toStdString();
    std::vector<float> samples;
    if (speech)
        for (auto s : speech->samples) samples.push_back(float(s) / 32768.0f);
    return samples;
}

class WhisperTiny : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        const QString folder = sorane::testing::testSpeechModelFolder(&why);
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the tests may
        // dereference folder_ without checking it.
        if (folder.isEmpty()) GTEST_SKIP() << why.toStdString();
        folder_ = folder;
    }
    std::optional<QString> folder_;
};

TEST_F(WhisperTiny, GreedyTokensEqualTheReference) {
    const auto model = WhisperModel::load(*folder_);
    const auto clips = goldenClips();
    // Without this floor an empty clip list would skip the loop and pass with nothing compared.
    ASSERT_GE(clips.size(), 10u);
    for (const GoldenClip& clip : clips) {
        SCOPED_TRACE(clip.file.toStdString());
        DecodeOptions options;
        options.language = clip.language;
        options.minWindowFrames = chunkFrames;  // the reference hears 30-s windows
        options.fallback = false;                // and decodes greedily only
        const SegmentResult result = model->transcribe(clipSamples(clip.file), options);
        // The token ids are the strict comparison; both texts are printed only to make a mismatch
        // readable.
        EXPECT_EQ(result.tokens, clip.tokens) << "ours: " << result.text.toStdString()
                                              << "\nreference: " << clip.text.toStdString();
        EXPECT_EQ(result.text, clip.text);
        EXPECT_FALSE(result.noSpeech);
        EXPECT_LT(result.noSpeechProb, 0.6f);
    }
}

// A draft only saves passes: right, partly right, shifted or wrong, the text is the one the model
// finds on its own.
TEST_F(WhisperTiny, ADraftNeverChangesTheText) {
    const auto model = WhisperModel::load(*folder_);
    QSet<QString> languages;
    for (const GoldenClip& clip : goldenClips()) {
        // A clip each of Japanese and English: both kinds of text, and each pass is slow under the sanitizers.
        if (languages.contains(clip.language) || (clip.language != "ja" && clip.language != "en")) continue;
        languages.insert(clip.language);
        SCOPED_TRACE(clip.file.toStdString());
        const std::vector<float> samples = clipSamples(clip.file);
        DecodeOptions options;
        options.language = clip.language;
        options.fallback = false;
        // The baseline comes from the same samples and options with no draft set, so a later
        // difference can only come from the draft.
        const std::vector<int> plain = model->transcribe(samples, options).tokens;
        // Four tokens or more put half at 2 or above, so the middle index exists and the
        // first-half draft is not empty, which the loop below would skip.
        ASSERT_GE(plain.size(), 4u);
        const auto half = std::ptrdiff_t(plain.size() / 2);
        std::vector<int> changed = plain, inserted = plain, dropped = plain, reversed(plain.rbegin(), plain.rend());
        changed[std::size_t(half)] = plain[0] == 220 ? 221 : 220;
        // Inserting or erasing in the middle shifts all that follows. With 10 tokens half is 5:
        // the longer draft has 11 and lines up with the baseline only through index 4, and the
        // shorter one has 9.
        inserted.insert(inserted.begin() + half, 220);
        dropped.erase(dropped.begin() + half);
        // Every kind of draft on English; on Japanese, whose characters take several tokens, the
        // two that end or break in the middle of a character.
        const bool english = clip.language == "en";
        // An empty vector marks a draft that is not tried for this language; the loop passes over
        // it, since an empty draft would only repeat the baseline.
        const std::vector<std::pair<const char*, std::vector<int>>> drafts = {
            {"first half", std::vector<int>(plain.begin(), plain.begin() + half)},
            {"one token changed", changed},
            {"whole", english ? plain : std::vector<int>()},
            {"one token more", english ? inserted : std::vector<int>()},
            {"one token less", english ? dropped : std::vector<int>()},
            {"reversed", english ? reversed : std::vector<int>()},
            {"longer than the text", english ? [&] { auto longer = plain; longer.insert(longer.end(), plain.begin(), plain.end()); return longer; }() : std::vector<int>()},
        };
        for (const auto& [name, draft] : drafts) {
            if (draft.empty()) continue;
            options.draft = draft;
            EXPECT_EQ(model->transcribe(samples, options).tokens, plain) << name;
        }
        options.draft.clear();
    }
}

// Runs features and encoder without the decoder, so a numeric drift shows here even where the
// greedy tokens still agree.
TEST_F(WhisperTiny, EncoderOutputsNearTheReference) {
    const QDir folder(*folder_);
    QFile configFile(folder.filePath("config.json"));
    ASSERT_TRUE(configFile.open(QIODevice::ReadOnly));
    const ModelConfig config = ModelConfig::fromJson(configFile.readAll());
    const SafeTensors weights = SafeTensors::open(folder.filePath("model.safetensors"));
    Encoder encoder(config, weights);
    const LogMel logMel(config.melBins);
    for (const GoldenClip& clip : goldenClips()) {
        SCOPED_TRACE(clip.file.toStdString());
        // The clip is computed to the full chunkSamples length because forward is then told to
        // read chunkFrames frames from the bare pointer, which carries no size of its own.
        const std::vector<float> mel = logMel.compute(clipSamples(clip.file), chunkSamples);
        const std::span<const float> out = encoder.forward(mel.data(), chunkFrames);
        // Fatal, because the indexing below relies on this size. The span owns nothing and is read
        // in full before the next forward call.
        ASSERT_EQ(out.size(), std::size_t(config.audioContext) * config.width);
        for (const QJsonValue& value : clip.encoder) {
            const QJsonArray at = value.toArray();
            const int row = at[0].toInt(), column = at[1].toInt();
            // The output is stored row by row, so with a width of 384, row 2 column 5 is element 2
            // * 384 + 5 = 773. The tolerance is absolute, not relative to the value.
            EXPECT_NEAR(out[std::size_t(row) * config.width + column], at[2].toDouble(), 2e-3)
                << "row " << row << " column " << column;
        }
    }
}

// Brings both texts to the same form before words are counted. Punctuation turns into a space
// rather than vanishing, so "Well-known, yes!" gives "well known yes" and not "wellknown yes";
// simplified() then trims the ends and collapses the runs of spaces.
QString words(const QString& text) {
    QString plain;
    for (QChar c : text.toLower()) plain += c.isPunct() ? QChar(u' ') : c;
    return plain.simplified();
}

// With the default window (the clip and padding, not 30 s) the words survive and nothing loops.
TEST_F(WhisperTiny, DefaultWindowKeepsTheWords) {
    const auto model = WhisperModel::load(*folder_);
    for (const GoldenClip& clip : goldenClips()) {
        // Word error rate needs words set apart by spaces, which English and Spanish text has and
        // Japanese or Chinese does not.
        if (clip.language != "en" && clip.language != "es") continue;
        SCOPED_TRACE(clip.file.toStdString());
        // Only the language is set: the window floor and the fallback keep their defaults, unlike
        // in GreedyTokensEqualTheReference.
        DecodeOptions options;
        options.language = clip.language;
        const SegmentResult result = model->transcribe(clipSamples(clip.file), options);
        EXPECT_LE(testing::wordErrorRate(words(clip.text), words(result.text)), 0.34)  // a word in three
            << "ours: " << result.text.toStdString() << "\nreference: " << clip.text.toStdString();
        // Text that loops compresses far better than speech does, so a high ratio betrays
        // repetition that the word comparison alone would not name.
        EXPECT_LT(result.compressionRatio, 2.4f);
    }
}

TEST_F(WhisperTiny, SilenceGivesNoText) {
    const auto model = WhisperModel::load(*folder_);
    for (const QString language : {"ja", "en", "zh", "ko", "es"}) {
        SCOPED_TRACE(language.toStdString());
        DecodeOptions options;
        options.language = language;
        // Three seconds of exact zeros. The language is given each time, so the empty text must
        // hold under each language token.
        const SegmentResult result = model->transcribe(std::vector<float>(3 * sampleRate, 0.0f), options);
        EXPECT_TRUE(result.text.isEmpty()) << result.text.toStdString() << " no speech " << result.noSpeechProb
                                           << " log prob " << result.avgLogProb << " at " << result.temperature;
    }
}

}  // namespace
}  // namespace sorane::whisper
