// A model folder that cannot be used gives ModelError, never a crash; a usable one decodes any
// audio within its bounds. On a small random model shaped like the real one.
#include "audio/whisper/decoding.h"
#include "audio/whisper/model_error.h"
#include "audio/whisper/whisper_model.h"
#include "whisper/whisper_fixtures.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace sorane::whisper {
namespace {

using testing::TinyModel;

// Returns a changed copy of a JSON object and leaves the input alone. An undefined value removes
// the key, which is how the table below expresses a missing field; other values replace the key or
// add it.
QByteArray withField(const QByteArray& json, const char* key, const QJsonValue& value) {
    QJsonObject object = QJsonDocument::fromJson(json).object();
    if (value.isUndefined())
        object.remove(QLatin1String(key));
    else
        object.insert(QLatin1String(key), value);
    return QJsonDocument(object).toJson();
}

// Each case starts from a fresh valid model, so its one change is the only reason the load can
// fail.
TEST(ModelFaults, EachFaultOfAFolderIsAModelError) {
    struct Case {
        const char* fault;
        // Runs on the model in memory before it is written. It has to be set in each case, if only
        // to an empty lambda, because calling an empty std::function throws.
        std::function<void(TinyModel&)> change;
        // Runs on the written folder, for damage that only exists on disk such as a truncated or
        // deleted file. Left empty it tests false and is skipped.
        std::function<void(const QString&)> afterWrite = {};
    };
    const Case cases[] = {
        {"missing tensor", [](TinyModel& m) { m.tensors.erase("model.decoder.layers.0.fc2.bias"); }},
        {"missing encoder tensor", [](TinyModel& m) { m.tensors.erase("model.encoder.layers.0.self_attn.k_proj.weight"); }},
        {"wrong-shaped tensor", [](TinyModel& m) {
             // Shape and values change together, 8 * 80 * 2 = 1280 floats, so the tensor agrees
             // with itself and only its mismatch with the model is left to find.
             auto& t = m.tensors["model.encoder.conv1.weight"];
             t.shape = {8, 80, 2};
             t.values.resize(8 * 80 * 2);
         }},
        {"embedding narrower than the vocabulary", [](TinyModel& m) {
             // Sixty rows still cover the special ids that ReadsSpecialTokensFromTheFolder
             // expects, the highest being 59, so the row count has to be checked against the
             // vocabulary itself.
             auto& t = m.tensors["model.decoder.embed_tokens.weight"];
             t.shape = {60, 8};
             t.values.resize(60 * 8);
         }},
        {"absurd width", [](TinyModel& m) { m.config = withField(m.config, "d_model", 1e9); }},
        {"no layers", [](TinyModel& m) { m.config = withField(m.config, "encoder_layers", 0); }},
        {"heads not dividing the width", [](TinyModel& m) { m.config = withField(m.config, "decoder_attention_heads", 3); }},
        {"fractional size", [](TinyModel& m) { m.config = withField(m.config, "encoder_ffn_dim", 15.5); }},
        {"size as text", [](TinyModel& m) { m.config = withField(m.config, "vocab_size", "64"); }},
        {"size missing", [](TinyModel& m) { m.config = withField(m.config, "num_mel_bins", QJsonValue::Undefined); }},
        {"more audio positions than a model has", [](TinyModel& m) { m.config = withField(m.config, "max_source_positions", 1e6); }},
        {"config not JSON", [](TinyModel& m) { m.config = "{\"d_model\": "; }},
        {"token id past the vocabulary", [](TinyModel& m) {
             m.generationConfig = withField(m.generationConfig, "eos_token_id", 70000);
         }},
        {"no languages", [](TinyModel& m) { m.generationConfig = withField(m.generationConfig, "lang_to_id", QJsonValue::Undefined); }},
        {"suppress list not a list", [](TinyModel& m) { m.generationConfig = withField(m.generationConfig, "suppress_tokens", 5); }},
        {"generation config not JSON", [](TinyModel& m) { m.generationConfig = "[}"; }},
        {"weights cut short", [](TinyModel&) {}, [](const QString& folder) {
             QFile file(folder + "/model.safetensors");
             ASSERT_TRUE(file.resize(file.size() / 2));
         }},
        {"weights missing", [](TinyModel&) {}, [](const QString& folder) { QFile::remove(folder + "/model.safetensors"); }},
        {"config missing", [](TinyModel&) {}, [](const QString& folder) { QFile::remove(folder + "/config.json"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        QTemporaryDir folder;
        TinyModel model = TinyModel::make();
        c.change(model);
        model.write(folder.path());
        if (c.afterWrite) c.afterWrite(folder.path());
        // Only ModelError is caught. Another exception type escapes to googletest and fails the
        // test, and a load that succeeds reaches ADD_FAILURE.
        try {
            WhisperModel::load(folder.path());
            ADD_FAILURE() << "loaded";
        } catch (const ModelError& error) {
            EXPECT_FALSE(error.text().isEmpty());
        }
    }
}

// Gives each test its own folder and a model loaded from it. The weights are random, so the tests
// check bounds, token ids and errors rather than what the text says.
class RandomModel : public ::testing::Test {
protected:
    void SetUp() override {
        TinyModel::make().write(folder_.path());
        model_ = WhisperModel::load(folder_.path());
    }
    // The fixed seed makes each call repeat the same sequence: noise(1) is the beginning of
    // noise(2), and a failure can be reproduced. At 16000 samples a second, noise(0.1) has 1600
    // samples and noise(0) none.
    static std::vector<float> noise(double seconds) {
        std::mt19937 random(3);
        std::normal_distribution<float> normal(0, 0.1f);
        std::vector<float> samples(std::size_t(seconds * 16000));
        for (float& s : samples) s = normal(random);
        return samples;
    }
    // Declared before model_ and so destroyed after it: the files stay on disk for as long as the
    // model exists.
    QTemporaryDir folder_;
    std::unique_ptr<WhisperModel> model_;
};

TEST_F(RandomModel, ReadsSpecialTokensFromTheFolder) {
    const SpecialTokens& special = model_->special();
    EXPECT_EQ(special.endOfText, 50);
    EXPECT_EQ(special.startOfTranscript, 51);
    EXPECT_EQ(special.startOfPrevious, 57);
    EXPECT_EQ(special.transcribe, 55);
    EXPECT_EQ(special.noSpeech, 58);
    EXPECT_EQ(special.noTimestamps, 59);
    EXPECT_EQ(special.languages, (std::map<QString, int>{{"en", 52}, {"ja", 53}}));
    EXPECT_EQ(special.suppress, (std::vector<int>{1, 2}));
    EXPECT_EQ(special.beginSuppress, (std::vector<int>{3, 50}));
}

TEST_F(RandomModel, StartSequenceKeepsThePromptsLastTokens) {
    const DecodingRules rules(model_->config(), model_->special(), model_->tokenizer());
    DecodeOptions options;
    options.language = "ja";
    int sot = -1;
    // Start of transcript, Japanese, transcribe, no timestamps. With no prompt there is no
    // start-of-previous token, so the transcript starts at index 0.
    EXPECT_EQ(startSequence(rules, options, &sot), (std::vector<int>{51, 53, 55, 59}));
    EXPECT_EQ(sot, 0);

    // The remainder keeps the prompt ids below 50, where the special ids checked above begin.
    for (int i = 0; i < 300; ++i) options.prompt.push_back(i % 50);
    const std::vector<int> start = startSequence(rules, options, &sot);
    // One start-of-previous token, 223 prompt tokens and the four of the plain sequence make 228.
    // Of 300 prompt tokens the first 77 are dropped, so start[1] is 27 and start[223] is 49, and
    // the transcript token follows at 1 + 223 = 224.
    ASSERT_EQ(start.size(), 1u + 223 + 4);
    EXPECT_EQ(start.front(), 57);
    EXPECT_EQ(start[1], 77 % 50);  // the prompt's last 223 tokens: from the 78th on
    EXPECT_EQ(start[223], 299 % 50);
    EXPECT_EQ(sot, 224);
    EXPECT_EQ(start[std::size_t(sot)], 51);

    options.language = "xx";
    EXPECT_THROW(startSequence(rules, options, &sot), ModelError);
}

// Random weights rarely end: the decoding stays within its bounds and never emits a special token.
TEST_F(RandomModel, DecodesAnyAudioWithinBounds) {
    struct Case {
        const char* audio;
        std::vector<float> samples;
        int minWindowFrames;
        int promptTokens;
    };
    const Case cases[] = {
        {"one second", noise(1), 1000, 0},
        {"one second, no floor", noise(1), 0, 0},
        {"30 s", noise(30), 1000, 0},
        {"80 s: only the first 30 are heard", noise(80), 1000, 0},
        {"with a long prompt", noise(1), 1000, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio);
        DecodeOptions options;
        options.language = "en";
        options.minWindowFrames = c.minWindowFrames;
        // The long prompt of 400 tokens exceeds the 223 that startSequence keeps, so this case
        // also goes through the trimming.
        for (int i = 0; i < c.promptTokens; ++i) options.prompt.push_back(i % 50);
        const SegmentResult result = model_->transcribe(c.samples, options);
        // Upper limits only, since random weights have no known right answer. The length limit
        // applies to the prompted case as well.
        EXPECT_LE(result.tokens.size(), 224u);
        EXPECT_LE(result.temperature, 1.0f);
        for (int token : result.tokens) EXPECT_FALSE(model_->tokenizer().isSpecial(token)) << token;
        EXPECT_GE(result.noSpeechProb, 0.0f);
        EXPECT_LE(result.noSpeechProb, 1.0f);
    }
}

TEST_F(RandomModel, TooShortOrSilentAudioIsNoSpeech) {
    DecodeOptions options;
    options.language = "ja";
    std::vector<float> quiet = noise(2);
    // Scaling brings the deviation from 0.1 down to 0.0001, and the clamp guarantees that no rare
    // peak passes 0.0009. The result is quiet but not zero, unlike the all-zero case.
    for (float& s : quiet) s = std::clamp(s * 0.001f, -0.0009f, 0.0009f);
    // No samples, a tenth of a second, exact silence and near silence. The random weights have
    // learned nothing about silence, so the empty result cannot be credited to their training.
    for (const auto& samples : {noise(0), noise(0.1), std::vector<float>(16000, 0.0f), quiet}) {
        const SegmentResult result = model_->transcribe(samples, options);
        EXPECT_TRUE(result.noSpeech);
        EXPECT_TRUE(result.text.isEmpty());
        EXPECT_TRUE(result.tokens.empty());
    }
}

TEST_F(RandomModel, CancelStopsBeforeTheNextToken) {
    // Raised before the call, so the very first look at the flag must stop the decoding. The
    // options hold only a pointer, and the flag has to outlive the call.
    std::atomic_bool cancel = true;
    DecodeOptions options;
    options.language = "en";
    options.cancel = &cancel;
    const SegmentResult result = model_->transcribe(noise(2), options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.tokens.empty());
}

TEST_F(RandomModel, UnknownLanguageIsAModelError) {
    DecodeOptions options;
    // The same error as from startSequence, here through the public call, with audible noise
    // because silence comes back as no speech.
    options.language = "xx";
    EXPECT_THROW(model_->transcribe(noise(1), options), ModelError);
}

// Forty copies of one phrase shrink to little more than one, while a short sentence has nothing to
// repeat. Empty text must give exactly 0 and not the result of dividing by a zero size.
TEST(CompressionRatio, HighForATextThatRepeatsItself) {
    QString loop;
    for (int i = 0; i < 40; ++i) loop += QStringLiteral("ご視聴ありがとうございました");
    EXPECT_GT(compressionRatio(loop), 2.4f);
    EXPECT_LT(compressionRatio(QStringLiteral("今日はいい天気ですね。")), 2.4f);
    EXPECT_EQ(compressionRatio(QString()), 0.0f);
}

}  // namespace
}  // namespace sorane::whisper
