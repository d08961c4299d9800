/*
 * Runs the real PocketSphinx engine on synthesized speech and checks the text it returns, its
 * behaviour with overlapping dictations, and the state it carries from one dictation to the next.
 * Phrases are turned into capture-format buffers with silence around them, sent through
 * SpeechTranscriberService as a finished or live stream, and compared with what was spoken. Most
 * engines here use a small grammar model, whose output can be compared exactly; the full language
 * model is held to an error rate instead. The fixture skips its tests when the model or the speech
 * synthesizer is missing.
 */
#include "audio/pocketsphinx_recognizer.h"
#include "audio/speech_transcriber_service.h"
#include "speech_fixtures.h"
#include "fakes/grammar_model.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <thread>

using namespace sorane;
namespace fixtures = sorane::testing;

namespace {

const QString systemModels = QStringLiteral("/usr/share/pocketsphinx/model");
constexpr AudioFormat captureFormat{48000, 2};

// One engine per process: loading a model is the slow part, and the application keeps it too.
std::shared_ptr<PocketSphinxRecognizer> englishEngine() {
    // An empty folder for downloaded models and a catalog that does not exist leave the system
    // models as the only source. Declared before the engine, the folder is also removed after it.
    static QTemporaryDir empty;
    static auto engine = std::make_shared<PocketSphinxRecognizer>(
        SpeechModelLocations{empty.filePath(QStringLiteral("catalog.json")), empty.path(), systemModels});
    return engine;
}

// The speech as the microphone would deliver it, with quiet before and after.
std::vector<AudioBuffer> spoken(const QStringList& phrases, const QString& dir) {
    // An empty result means that a phrase could not be synthesized; callers check for it before
    // they dictate.
    std::vector<AudioBuffer> buffers;
    const auto add = [&](const AudioBuffer& audio) {
        for (auto& buffer : fixtures::asCapture(audio, captureFormat)) buffers.push_back(std::move(buffer));
    };
    add(fixtures::silence({16000, 1}, 0.3));
    for (const QString& phrase : phrases) {
        const auto audio = fixtures::synthesize(phrase, dir);
        if (!audio) return {};
        add(*audio);
        // This pause separates the phrases, so that each can become a result of its own.
        add(fixtures::silence({16000, 1}, 0.8));
    }
    return buffers;
}

class PocketSphinx : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PocketSphinxModel::fromSystemFolder(systemModels + QStringLiteral("/en-us")))
            GTEST_SKIP() << "the en-us model of pocketsphinx-en-us is not installed";
        // A trial run of the synthesizer, so that a machine without it skips the tests instead of
        // failing them.
        if (!fixtures::synthesize(QStringLiteral("test"), dir_.path())) GTEST_SKIP() << "flite cannot synthesize speech";
    }

    QString transcribe(const std::shared_ptr<RecognizerEngine>& engine, const QStringList& phrases,
                       QStringList* reports = nullptr) {
        SpeechTranscriberService service([reports](const QString& text) {
            if (reports) *reports << text;
        }, engine);
        const auto buffers = spoken(phrases, dir_.path());
        // Not fatal: with no audio the dictation still runs, and the caller's comparison fails as
        // well.
        EXPECT_FALSE(buffers.empty());
        return service.transcribe(fixtures::endedStream(buffers), InputLanguage::en);
    }

    QTemporaryDir dir_;
};

// A package for a fixed phrase set, in a models folder of its own.
std::shared_ptr<PocketSphinxRecognizer> grammarEngine(const QString& root) {
    // The package sits directly in the models folder under its locale name, where an installed one
    // would be.
    fixtures::writeGrammarModel(root + QStringLiteral("/en-US"));
    return std::make_shared<PocketSphinxRecognizer>(
        SpeechModelLocations{root + QStringLiteral("/catalog.json"), root, systemModels});
}

}  // namespace

TEST_F(PocketSphinx, AGrammarGivesTheExactPhrasesInOrderAcrossPauses) {
    const auto engine = grammarEngine(dir_.path() + QStringLiteral("/models"));
    ASSERT_EQ(engine->supportedLocale(QStringLiteral("en")), QStringLiteral("en-US"));
    ASSERT_TRUE(engine->model(QStringLiteral("en-US")));
    // The system folder offers an English model too. A grammar that is not empty shows that the
    // package in the models folder was preferred.
    EXPECT_FALSE(engine->model(QStringLiteral("en-US"))->grammar.isEmpty());

    QStringList reports;
    EXPECT_EQ(transcribe(engine, {QStringLiteral("open the window")}, &reports), QStringLiteral("open the window"));
    // The same loaded decoder, a fresh utterance: no words of the first dictation carry over, and
    // the pause between the phrases gives two results joined with a space.
    EXPECT_EQ(transcribe(engine, {QStringLiteral("close the door please"), QStringLiteral("delete the file")}, &reports),
              QStringLiteral("close the door please delete the file"));
    EXPECT_TRUE(reports.isEmpty()) << reports.join(QLatin1Char('\n')).toStdString();
}

// The one loaded decoder serves one dictation at a time; a second, overlapping one waits its turn
// rather than mixing its audio into the first.
TEST_F(PocketSphinx, OverlappingDictationsShareTheDecoderInTurn) {
    const auto engine = grammarEngine(dir_.path() + QStringLiteral("/models"));
    const auto first = spoken({QStringLiteral("open the window")}, dir_.path());
    const auto second = spoken({QStringLiteral("close the door")}, dir_.path());
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    SpeechTranscriberService service({}, engine);
    // The first dictation reads from a stream that is still open, while the second has all its
    // audio from the start, so the two are under way together.
    auto live = std::make_shared<AudioBufferStream>();
    QString firstText;
    QString secondText;
    // Each thread writes only its own string, and both are read after the joins, so the strings
    // need no lock. Either thread may get the decoder first; the expected texts do not depend on
    // the order.
    std::thread one([&] { firstText = service.transcribe(live, InputLanguage::en); });
    std::thread two([&] { secondText = service.transcribe(fixtures::endedStream(second), InputLanguage::en); });
    for (const auto& buffer : first) live->yield(buffer);
    live->finish();
    one.join();
    two.join();
    EXPECT_EQ(firstText.toStdString(), "open the window");
    EXPECT_EQ(secondText.toStdString(), "close the door");
}

TEST_F(PocketSphinx, TheFullLanguageModelStaysUnderAWordErrorBound) {
    const QStringList phrases{
        QStringLiteral("the weather is nice today"),       QStringLiteral("please send me the report"),
        QStringLiteral("i would like a cup of coffee"),    QStringLiteral("turn off the lights in the kitchen"),
        QStringLiteral("we will meet again tomorrow morning"),
    };
    const auto engine = englishEngine();
    ASSERT_EQ(engine->supportedLocale(QStringLiteral("en")), QStringLiteral("en-US"));
    QStringList reports;
    const QString text = transcribe(engine, phrases, &reports);
    const double errors = fixtures::wordErrorRate(phrases.join(QLatin1Char(' ')), text);
    RecordProperty("heard", text.toStdString());
    RecordProperty("wordErrorRate", std::to_string(errors));
    // The phrases have 30 words together, so a rate of 0.2 allows six wrong, missing or extra
    // words.
    EXPECT_LE(errors, 0.2) << "heard: " << text.toStdString();
    EXPECT_TRUE(reports.isEmpty());
}

// A store in memory: what the engine saved last, and how often it saved.
struct MemoryAdaptation {
    // Empty until something is saved, which the engine sees as a store with nothing in it.
    std::optional<QByteArray> value;
    int saves = 0;
    SpeechAdaptationStore store() {
        // Both functions point back to this object, so it must stay in place and outlive the
        // engine that uses them. The tests declare it before the engine for that reason.
        return {[this] { return value; }, [this](const QByteArray& saved) {
                    value = saved;
                    ++saves;
                }};
    }
};

// The estimate of the input's spectrum is the engine's state across dictations. Kept in the
// store, it makes the first dictation after a restart run exactly as it would have run in the
// same process: the same text and the same estimate afterwards.
TEST_F(PocketSphinx, TheFirstDictationAfterARestartStartsWhereTheLastOneEnded) {
    const QString models = dir_.path() + QStringLiteral("/models");
    fixtures::writeGrammarModel(models + QStringLiteral("/en-US"));
    const SpeechModelLocations locations{models + QStringLiteral("/catalog.json"), models, systemModels};
    const auto first = spoken({QStringLiteral("open the window please")}, dir_.path());
    const auto second = spoken({QStringLiteral("close the door"), QStringLiteral("delete the file")}, dir_.path());
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // A new service for each dictation, so whatever carries over is held by the engine or its
    // store.
    const auto dictate = [](const std::shared_ptr<RecognizerEngine>& engine, const std::vector<AudioBuffer>& audio) {
        return SpeechTranscriberService({}, engine).transcribe(fixtures::endedStream(audio), InputLanguage::en);
    };
    const QString locale = QStringLiteral("en-US");

    MemoryAdaptation kept;
    auto before = std::make_shared<PocketSphinxRecognizer>(locations, kept.store());
    // Nothing is known before the first dictation: the store is empty and no audio has been heard.
    EXPECT_FALSE(before->cepstralMean(locale));
    dictate(before, first);
    // The estimate left by the first dictation is the one the second starts from.
    const auto startOfSecond = before->cepstralMean(locale);
    ASSERT_TRUE(startOfSecond);
    ASSERT_EQ(kept.saves, 1);
    // Copied now, because the second dictation overwrites the stored value.
    const QByteArray afterFirst = *kept.value;
    const QString heard = dictate(before, second);
    const auto settled = before->cepstralMean(locale);
    EXPECT_EQ(heard, QStringLiteral("close the door delete the file"));

    // Holds what a process ended after the first dictation would have left behind.
    MemoryAdaptation restored{afterFirst};
    auto restarted = std::make_shared<PocketSphinxRecognizer>(locations, restored.store());
    // Read from the store before any audio, and equal to what the first engine had at the same
    // point.
    EXPECT_EQ(restarted->cepstralMean(locale), startOfSecond);
    EXPECT_EQ(dictate(restarted, second), heard);
    EXPECT_EQ(restarted->cepstralMean(locale), settled);
    // The saved bytes match as well, so a further restart would again begin from the same state.
    EXPECT_EQ(restored.value, kept.value);

    // Without the store the same dictation starts from the model's defaults, and ends elsewhere.
    auto fresh = std::make_shared<PocketSphinxRecognizer>(locations);
    dictate(fresh, second);
    // Proves that the starting estimate matters for this audio; otherwise the equalities above
    // would hold even if the store were ignored.
    EXPECT_NE(fresh->cepstralMean(locale), settled);

    // A stored value that is damaged, or that belongs to another model, is not used.
    const QString acoustic = models + QStringLiteral("/en-US/acoustic");
    // The mean is passed as JSON text rather than as numbers, so a case can hold a wrong element
    // such as the string "9".
    const auto entry = [&](const QString& model, const QByteArray& mean) {
        return QByteArray(R"({"pocketsphinx": {"en-US": {"acousticModel": ")") + model.toUtf8() + R"(", "cepstralMean": )" +
               mean + "}}}";
    };
    // Thirteen coefficients, the number this model takes; the short list below has three.
    const QByteArray thirteen = "[50, 1, 10, 20, 0, -2, 0, 1, -3, 4, 2, 8, 9]";
    // Apart from the broken JSON, each value differs from the good entry in one respect: the model
    // path, the length, or the last coefficient. 1e300 is a valid JSON number, so it parses and
    // must be refused for its size.
    const std::vector<std::pair<const char*, QByteArray>> unusable{
        {"not JSON", "{\"pocketsphinx\": "},
        {"another model", entry(models + QStringLiteral("/elsewhere"), thirteen)},
        {"too few coefficients", entry(acoustic, "[50, 1, 10]")},
        {"a coefficient that is no number", entry(acoustic, "[50, 1, 10, 20, 0, -2, 0, 1, -3, 4, 2, 8, \"9\"]")},
        {"a coefficient far out of range", entry(acoustic, "[50, 1, 10, 20, 0, -2, 0, 1, -3, 4, 2, 8, 1e300]")},
    };
    for (const auto& [name, value] : unusable) {
        MemoryAdaptation damaged{value};
        auto engine = std::make_shared<PocketSphinxRecognizer>(locations, damaged.store());
        dictate(engine, second);
        // The engine without a store is the yardstick: it dictated the same audio once from the
        // defaults, so a refused value must end at the same estimate. It must not dictate again
        // before these comparisons.
        EXPECT_EQ(engine->cepstralMean(locale), fresh->cepstralMean(locale)) << name;
    }
    // The same entry with the right model is used.
    MemoryAdaptation good{entry(acoustic, thirteen)};
    auto engine = std::make_shared<PocketSphinxRecognizer>(locations, good.store());
    dictate(engine, second);
    // Shows that the values above were refused for their own defects, and not because this form of
    // entry is never read.
    EXPECT_NE(engine->cepstralMean(locale), fresh->cepstralMean(locale));
}

TEST_F(PocketSphinx, InputTheEngineCannotTakeIsReported) {
    QStringList reports;
    SpeechTranscriberService service([&](const QString& text) { reports << text; }, englishEngine());
    // A sample rate of 0 makes the format unusable, although the buffer does hold 1024 samples.
    const AudioBuffer broken{{0, 1}, 1024, std::vector<float>(1024)};
    EXPECT_EQ(service.transcribe(fixtures::endedStream({broken, broken}), InputLanguage::en), QString());
    // Two such buffers are sent but one report is expected, so the user is not told once per
    // buffer.
    EXPECT_EQ(reports, QStringList{QStringLiteral("文字起こし: 文字起こしに合う音の形式がありません")});
}

TEST(PocketSphinxModels, ManifestsThatPointOutsideTheirPackageAreNoModels) {
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("es-ES"));
    QDir().mkpath(package + QStringLiteral("/acoustic"));
    // Opening for writing creates the file, and the temporary object closes it at once. The files
    // stay empty, so the usable case shows that their contents are not examined here.
    QFile(package + QStringLiteral("/words.dict")).open(QIODevice::WriteOnly);
    QFile(package + QStringLiteral("/words.lm")).open(QIODevice::WriteOnly);
    // The "../es-ES/acoustic" path leads back to the existing folder and is still refused, so the
    // form of the path decides and not only where it ends. /etc/passwd normally exists, so a
    // missing file is not what rules it out. Exactly one of languageModel and grammar must be
    // given: neither and both are refused.
    const std::vector<std::pair<QByteArray, bool>> cases{
        {R"({"acousticModel": "acoustic", "dictionary": "words.dict", "languageModel": "words.lm"})", true},
        {R"({"acousticModel": "../es-ES/acoustic", "dictionary": "words.dict", "languageModel": "words.lm"})", false},
        {R"({"acousticModel": "acoustic", "dictionary": "/etc/passwd", "languageModel": "words.lm"})", false},
        {R"({"acousticModel": "acoustic", "dictionary": "words.dict"})", false},
        {R"({"acousticModel": "acoustic", "dictionary": "words.dict", "languageModel": "words.lm", "grammar": "words.lm"})",
         false},
        {R"({"acousticModel": "missing", "dictionary": "words.dict", "languageModel": "words.lm"})", false},
        {"not json", false},
    };
    for (const auto& [manifest, usable] : cases) {
        QFile file(package + QStringLiteral("/model.json"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(manifest);
        file.close();
        // The package folder stays the same for all cases and only the manifest changes, so the
        // manifest alone decides the result.
        EXPECT_EQ(PocketSphinxModel::fromPackage(package).has_value(), usable) << manifest.toStdString();
    }
}
