/*
 * Drives the speech engine with a scripted model and a fake model store, so no real model is
 * loaded and nothing is downloaded. Audio goes into the recognition returned by `start`, the
 * engine cuts it into stretches of speech and passes them to the model, and the texts come out of
 * the shared results once `finalize` has been called. The scripted model derives its answer from
 * the length of the audio alone and logs each request, which lets a test tell from a text or a
 * token list how much was heard. Guesses made during speech are logged apart from the real passes.
 * Other tests cover the prompt, the error texts, installing and the stored form of the model
 * choice.
 */
#include "audio/blocking_wait.h"
#include "audio/whisper_engine.h"
#include "audio/whisper/model_error.h"
#include "core/dictation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <numbers>

namespace sorane {
namespace {

// A model that tells what it was asked: each segment's length, language, prompt and draft.
// The guesses at a stretch still being spoken (the passes without the fallback) are kept apart,
// with the tokens they answered.
class ScriptedModel final : public WhisperEngine::Model {
public:
    // What one request carried, together with the tokens it was answered with, so that a later
    // draft can be compared with an earlier answer.
    struct Call {
        std::size_t samples;
        QString language;
        std::vector<int> prompt;
        std::vector<int> draft;
        std::vector<int> tokens;
    };
    // The logs are shared because the engine takes ownership of the model: the fixture keeps
    // copies of these pointers and can read them without reaching the model itself.
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    std::shared_ptr<std::vector<Call>> guesses = std::make_shared<std::vector<Call>>();
    // Counts finished guesses for a test that waits while the worker is still running. The atomic
    // makes that polling possible; the list of guesses is read only after `finalize`.
    std::shared_ptr<std::atomic_int> guessesDone = std::make_shared<std::atomic_int>(0);
    // For 32000 samples, two seconds, this gives " part2 " and the 20 tokens 0 to 19. Whole
    // seconds are rounded down, so a stretch under one second becomes "part0". The spaces around
    // the text are there for the engine to trim.
    std::function<whisper::SegmentResult(std::size_t)> answer = [](std::size_t n) {
        whisper::SegmentResult result;
        result.text = QStringLiteral(" part%1 ").arg(n / 16000);
        // A token per tenth of a second heard.
        for (std::size_t i = 0; i < n / 1600; ++i) result.tokens.push_back(int(i));
        return result;
    };

    whisper::SegmentResult transcribe(std::span<const float> samples, const whisper::DecodeOptions& options) override {
        whisper::SegmentResult result = answer(samples.size());
        (options.fallback ? calls : guesses)
            ->push_back({samples.size(), options.language, options.prompt, options.draft, result.tokens});
        // Raised after the entry is in the list, so whoever sees the count can rely on the entry
        // being there.
        if (!options.fallback) ++*guessesDone;
        return result;
    }
    // One token per character.
    std::vector<int> encode(const QString& text) const override {
        // With one token per UTF-16 unit a test can turn a prompt back into text and reckon a
        // token limit in characters.
        std::vector<int> tokens;
        for (const QChar c : text) tokens.push_back(c.unicode());
        return tokens;
    }
};

// Whether a model is installed depends on `folder` alone: empty means no, and a successful
// download fills it with a path made from the repository's name, so the next question is answered
// with yes.
class FakeStore final : public SpeechModelStore {
public:
    std::optional<QString> folder;
    std::optional<QString> failure;
    int downloads = 0;
    std::optional<QString> installedFolder(const QString&) const override { return folder; }
    QCoro::Task<qint64> downloadSize(QString) override { co_return 967'000'000; }
    QCoro::Task<QString> download(QString repo, std::function<void(whisper::DownloadProgress)> progress,
                                  const std::atomic_bool* cancel) override {
        // Counted before anything can throw, so a failed download counts as well.
        ++downloads;
        if (progress) progress({312'000'000, 967'000'000});
        // Looked at after the progress report, so a cancel set from within that report still takes
        // effect.
        if (cancel && *cancel) throw whisper::ModelError(QStringLiteral("取得を中止しました"));
        if (failure) throw whisper::ModelError(*failure);
        folder = QStringLiteral("/cache/") + repo;
        co_return *folder;
    }
};

// A 180 Hz tone that sounds for 0.2 s of every 0.24 s. The gaps of 0.04 s are too short to split a
// stretch: two seconds of it reach the model as one segment.
std::vector<float> tone(double seconds) {
    std::vector<float> out(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / 16000;
        out[i] = float(std::fmod(t, 0.24) < 0.2 ? 0.1 * std::sin(2 * std::numbers::pi * 180 * t) : 0.0);
    }
    return out;
}

std::vector<float> quiet(double seconds) { return std::vector<float>(std::size_t(seconds * 16000), 0.0f); }

// A run has either texts or an error: after an error the results are not read.
struct Dictated {
    std::vector<QString> texts;
    std::optional<QString> error;
};

// Takes a whole dictation through the engine as fast as it accepts it, with one buffer for each
// piece. Errors from starting, processing and finalizing are all caught in the same place, so a
// test need not know at which step a model problem surfaces.
Dictated dictate(WhisperEngine& engine, const QString& locale, const std::vector<std::vector<float>>& pieces) {
    auto results = std::make_shared<RecognitionResults>();
    Dictated run;
    try {
        auto recognition = engine.start(locale, results);
        for (const auto& piece : pieces) {
            AudioBuffer buffer = AudioBuffer::make({16000, 1}, std::uint32_t(piece.size()));
            std::copy(piece.begin(), piece.end(), buffer.samples.begin());
            recognition->process(buffer);
        }
        // Has to come before the results are read, because the loop below stops only at their end.
        recognition->finalize();
    } catch (const RecognizerError& error) {
        run.error = error.text();
        return run;
    }
    while (auto result = results->next()) run.texts.push_back(result->text);
    return run;
}

// An engine wired to the fakes. The loader keeps a pointer to the fixture, so the fixture must not
// be copied or moved. The logs stay null until the engine first loads its model, and `script` and
// `loadError` have an effect only when set before that.
struct EngineFixture {
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    ScriptedModel* model = nullptr;
    std::shared_ptr<std::vector<ScriptedModel::Call>> calls, guesses;
    std::shared_ptr<std::atomic_int> guessesDone;
    int loads = 0;
    std::function<void(ScriptedModel&)> script;
    std::optional<QString> loadError;
    // Declared last, so that it is built after the store it takes and released before the fields
    // its loader writes to.
    std::shared_ptr<WhisperEngine> engine = std::make_shared<WhisperEngine>(store, [this](const QString&) {
        ++loads;
        if (loadError) throw whisper::ModelError(*loadError);
        auto made = std::make_unique<ScriptedModel>();
        // The pointers are copied before the model is moved into the engine's hands.
        calls = made->calls;
        guesses = made->guesses;
        guessesDone = made->guessesDone;
        if (script) script(*made);
        return std::unique_ptr<WhisperEngine::Model>(std::move(made));
    });
    // A model counts as installed from the outset; tests about a missing one clear the folder
    // first.
    EngineFixture() { store->folder = QStringLiteral("/cache/small"); }
};

TEST(WhisperEngine, ServesTheFiveLanguagesWithTheModelsCodes) {
    EngineFixture f;
    // Each entry holds the tag asked for, the locale the engine answers with and the model's own
    // code for it. A region is dropped, "en-US" to "en", while the script in "zh-Hans" stays in
    // the locale and goes only in the code "zh".
    for (const auto& [tag, locale, code] : std::vector<std::tuple<QString, QString, QString>>{
             {"ja", "ja", "ja"}, {"en", "en", "en"}, {"zh-Hans", "zh-Hans", "zh"}, {"ko", "ko", "ko"}, {"es", "es", "es"},
             {"en-US", "en", "en"}}) {
        EXPECT_EQ(f.engine->supportedLocale(tag), locale) << tag.toStdString();
        EXPECT_EQ(WhisperEngine::whisperLanguage(locale), code);
    }
    // An unknown language gives no locale at all, not a substitute.
    EXPECT_EQ(f.engine->supportedLocale(QStringLiteral("fr")), std::nullopt);
    EXPECT_EQ(f.engine->bestAudioFormat(QStringLiteral("ja"), {48000, 2}), (AudioFormat{16000, 1}));
}

// Each stretch of speech is transcribed on its own, in order, with the language forced and no
// earlier text fed back; silence before, between and after gives nothing.
TEST(WhisperEngine, StretchesOfSpeechBecomeResultsInOrder) {
    EngineFixture f;
    // The last 0.2 s of quiet is no pause, so the second stretch is closed by the end of the
    // dictation. Whatever silence is kept around a stretch must stay under a second in total, or
    // the rounded-down texts would be one higher.
    const Dictated run = dictate(*f.engine, QStringLiteral("zh-Hans"),
                            {quiet(0.5), tone(1.0), quiet(1.0), tone(2.0), quiet(0.2)});
    ASSERT_FALSE(run.error);
    EXPECT_EQ(run.texts, (std::vector<QString>{QStringLiteral("part1"), QStringLiteral("part2")}));
    // Real passes only; guesses are in the other list and may or may not have happened here.
    ASSERT_EQ(f.calls->size(), 2u);
    for (const auto& call : *f.calls) EXPECT_EQ(call.language, QStringLiteral("zh"));
    EXPECT_EQ((*f.calls)[0].prompt, (*f.calls)[1].prompt) << "the first text is not fed to the second";
    // Both stretches are served by a single load.
    EXPECT_EQ(f.loads, 1);
}

// While the user speaks, the worker guesses at the stretch so far; the guess is never shown,
// and the stretch's own pass gets the last one as its draft. A stretch that is complete
// starts afresh: its draft never reaches the next one.
TEST(WhisperEngine, GuessesWhileSpeakingBecomeTheDraftOfTheirStretchOnly) {
    EngineFixture f;
    auto results = std::make_shared<RecognitionResults>();
    auto recognition = f.engine->start(QStringLiteral("ja"), results);
    const auto feed = [&](const std::vector<float>& audio) {
        // Hands the audio over in buffers of 160 samples, 10 ms each, as a running microphone
        // would: 1.5 s becomes 150 calls.
        for (std::size_t at = 0; at < audio.size(); at += 160) {
            AudioBuffer buffer = AudioBuffer::make({16000, 1}, 160);
            std::copy_n(audio.begin() + std::ptrdiff_t(at), std::min<std::size_t>(160, audio.size() - at), buffer.samples.begin());
            recognition->process(buffer);
        }
    };
    const auto guessed = [&](int count) {
        // The guess is made on the engine's worker at its own time, so this waits in steps of 10
        // ms, for about ten seconds at most.
        for (int i = 0; i < 1000 && *f.guessesDone < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return *f.guessesDone >= count;
    };
    feed(tone(1.5));
    // Waiting before more audio is fed makes sure a guess falls within the first stretch;
    // otherwise all of the audio could be in before the worker had made one.
    ASSERT_TRUE(guessed(1)) << "no guess after 1.5 s of speech";
    feed(tone(1.0));
    feed(quiet(1.0));  // the pause ends the first stretch
    feed(tone(0.6));   // too short for a guess
    recognition->finalize();

    // Two real passes, one for each stretch; the lines below index both.
    ASSERT_EQ(f.calls->size(), 2u);
    std::vector<ScriptedModel::Call> first;
    for (const auto& guess : *f.guesses)
        if (guess.samples <= (*f.calls)[0].samples) first.push_back(guess);
    ASSERT_EQ(first.size(), f.guesses->size()) << "every guess was at the first stretch";
    // The first guess had at least a second of audio to go on, and no draft since nothing came
    // before it.
    EXPECT_GE(first.front().samples, std::size_t(16000));
    EXPECT_TRUE(first.front().draft.empty());
    // Tokens stand for tenths of a second heard, so equal lists mean that the draft is the answer
    // to the last guess and not to an earlier, shorter one.
    EXPECT_EQ((*f.calls)[0].draft, first.back().tokens) << "the stretch's pass checks the last guess";
    EXPECT_TRUE((*f.calls)[1].draft.empty()) << "a draft belongs to its stretch";
    std::vector<QString> texts;
    while (auto result = results->next()) texts.push_back(result->text);
    // The first stretch is 1.5 s and 1.0 s of tone, 2.5 s in all, which rounds down to "part2";
    // the second, at 0.6 s, gives "part0".
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("part2"), QStringLiteral("part0")})) << "guesses are never shown";
}

// A stretch whose tail is all there gets its real pass before the stop: the stop then has
// nothing left to do, unless the user spoke on, when the longer stretch is transcribed and only
// its text counts.
TEST(WhisperEngine, ASettledStretchIsTranscribedBeforeTheStop) {
    for (const bool speaksOn : {false, true}) {
        SCOPED_TRACE(speaksOn ? "the user speaks on" : "the user stops");
        EngineFixture f;
        auto results = std::make_shared<RecognitionResults>();
        auto recognition = f.engine->start(QStringLiteral("ja"), results);
        const auto feed = [&](const std::vector<float>& audio) {
            for (std::size_t at = 0; at < audio.size(); at += 160) {
                AudioBuffer buffer = AudioBuffer::make({16000, 1}, 160);
                std::copy_n(audio.begin() + std::ptrdiff_t(at), std::min<std::size_t>(160, audio.size() - at), buffer.samples.begin());
                recognition->process(buffer);
            }
        };
        // Waits for a real pass, not for a guess, while the dictation is still open.
        const auto transcribed = [&](std::size_t count) {
            for (int i = 0; i < 1000 && f.calls->size() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return f.calls->size() >= count;
        };
        feed(tone(2.0));
        feed(quiet(0.4));  // the tail is there; not yet a pause
        ASSERT_TRUE(transcribed(1)) << "no pass before the stop";
        // Noted before more is fed, as the measure for how much longer the second pass has to be.
        const std::size_t settled = (*f.calls)[0].samples;
        if (speaksOn) feed(tone(1.5));
        recognition->finalize();

        std::vector<QString> texts;
        while (auto result = results->next()) texts.push_back(result->text);
        if (!speaksOn) {
            // A single pass means that `finalize` handed out the text already made instead of
            // transcribing again.
            EXPECT_EQ(f.calls->size(), 1u) << "the stop transcribed the stretch again";
            EXPECT_EQ(texts, std::vector<QString>{QStringLiteral("part2")});
        } else {
            ASSERT_EQ(f.calls->size(), 2u);
            // The second pass takes the stretch from its beginning, not just what was added: it is
            // over a second longer than the first.
            EXPECT_GT((*f.calls)[1].samples, settled + 16000);
            // The pass ahead's text, or a guess made after it, is the longer one's draft.
            EXPECT_GE((*f.calls)[1].draft.size(), (*f.calls)[0].tokens.size());
            // 2.0 s of tone, 0.4 s of quiet and 1.5 s of tone are 3.9 s, hence "part3". The
            // "part2" of the earlier pass must not appear beside it.
            EXPECT_EQ(texts, std::vector<QString>{QStringLiteral("part3")}) << "only the whole stretch's text";
        }
    }
}

TEST(WhisperEngine, SilenceAndDroppedSegmentsGiveNoText) {
    EngineFixture f;
    EXPECT_TRUE(dictate(*f.engine, QStringLiteral("ja"), {quiet(3)}).texts.empty());
    EXPECT_TRUE(f.calls->empty()) << "silence never reaches the model";
    f.engine->preload(QStringLiteral("ja"));
    // The model's own no-speech rule and empty texts drop a segment too.
    EngineFixture g;
    g.script = [](ScriptedModel& m) {
        m.answer = [](std::size_t) {
            whisper::SegmentResult r;
            r.noSpeech = true;
            return r;
        };
    };
    EXPECT_TRUE(dictate(*g.engine, QStringLiteral("ja"), {tone(1.0)}).texts.empty());
    // The stretch did reach the model and was dropped because of its answer, unlike the silence
    // above, which was never sent.
    EXPECT_EQ(g.calls->size(), 1u);
}

TEST(WhisperEngine, PromptHoldsTheNewestWordsThatFit) {
    // The same rule as in the scripted model, one token per character, so the limit given below
    // counts characters.
    const auto encode = [](const QString& text) {
        std::vector<int> tokens;
        for (const QChar c : text) tokens.push_back(c.unicode());
        return tokens;
    };
    const auto text = [](const std::vector<int>& tokens) {
        QString out;
        for (int t : tokens) out += QChar(t);
        return out;
    };
    // The list has a repeated word and a blank one; neither may show up in the prompt.
    const QStringList words = {QStringLiteral("Sorane"), QStringLiteral("Kubernetes"), QStringLiteral("Sorane"),
                               QStringLiteral(" "), QStringLiteral("gRPC")};
    // English starts with a space and separates with a comma and a space. Without a limit all 25
    // characters go in. With a limit of 16, " Sorane" takes 7, ", Kubernetes" would add 12 and
    // make 19, so it is skipped, and ", gRPC" adds 6 for a total of 13.
    EXPECT_EQ(text(WhisperEngine::promptTokens(encode, words, QStringLiteral("en"))), QStringLiteral(" Sorane, Kubernetes, gRPC"));
    // A word that does not fit is left out; the later, shorter ones still go in.
    EXPECT_EQ(text(WhisperEngine::promptTokens(encode, words, QStringLiteral("en"), 16)), QStringLiteral(" Sorane, gRPC"));
    // Japanese has its own separator and no leading space.
    EXPECT_EQ(text(WhisperEngine::promptTokens(encode, {QStringLiteral("空音"), QStringLiteral("辞書")}, QStringLiteral("ja"))),
              QStringLiteral("空音、辞書"));
    // For simplified Chinese a fixed sentence goes ahead of the words.
    EXPECT_EQ(text(WhisperEngine::promptTokens(encode, {QStringLiteral("空音")}, QStringLiteral("zh-Hans"))),
              QStringLiteral("以下是普通话的句子。空音"));
    EXPECT_TRUE(WhisperEngine::promptTokens(encode, {}, QStringLiteral("ko")).empty());

    // The same through the engine: the words set on it arrive in the options of the model's pass.
    EngineFixture f;
    f.engine->setPromptWords({QStringLiteral("Sorane")});
    dictate(*f.engine, QStringLiteral("en"), {tone(1.0)});
    ASSERT_EQ(f.calls->size(), 1u);
    EXPECT_EQ(text((*f.calls)[0].prompt), QStringLiteral(" Sorane"));
}

// What the user can act on: the reason in words, never a crash.
TEST(WhisperEngine, ModelProblemsArriveAsTheirText) {
    // `arrange` runs before the dictation because the fixture's loader reads these settings at the
    // moment it loads the model.
    struct Case {
        const char* name;
        std::function<void(EngineFixture&)> arrange;
        QString error;
    };
    const QString damaged = QStringLiteral("音声モデルのファイルが壊れています");
    for (const Case& c : std::vector<Case>{
             {"damaged file", [&](EngineFixture& f) { f.loadError = damaged; }, damaged},
             {"too little memory", [](EngineFixture& f) {
                  // Here the load succeeds and memory runs out only during the pass; the standard
                  // exception has to arrive as a readable text all the same.
                  f.script = [](ScriptedModel& m) { m.answer = [](std::size_t) -> whisper::SegmentResult { throw std::bad_alloc(); }; };
              }, WhisperEngine::notEnoughMemoryText()},
             {"no model yet", [](EngineFixture& f) { f.store->folder.reset(); }, QStringLiteral("音声モデルがまだ取得されていません")},
         }) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        c.arrange(f);
        const Dictated run = dictate(*f.engine, QStringLiteral("ja"), {tone(1.0)});
        EXPECT_EQ(run.error.value_or(QString()), c.error);
    }
}

TEST(WhisperEngine, InstallDownloadsTheChosenModelAndPassesItsProgressAndReasons) {
    EngineFixture f;
    f.store->folder.reset();
    EXPECT_FALSE(f.engine->isInstalled(QStringLiteral("ja")));
    ModelInstallProgress progress;
    std::vector<std::pair<qint64, qint64>> seen;
    progress.report = [&](qint64 done, qint64 total) { seen.emplace_back(done, total); };
    blockingWait(f.engine->install(QStringLiteral("ja"), &progress));
    // The store's single report arrives with its numbers unchanged, bytes done first and the total
    // second.
    EXPECT_EQ(seen, (std::vector<std::pair<qint64, qint64>>{{312'000'000, 967'000'000}}));
    EXPECT_TRUE(f.engine->isInstalled(QStringLiteral("ja")));
    blockingWait(f.engine->install(QStringLiteral("ja"), nullptr));
    EXPECT_EQ(f.store->downloads, 1) << "nothing to download the second time";

    // Without clearing the folder the model would count as installed and the scripted failure
    // would never be reached.
    f.store->folder.reset();
    f.store->failure = QStringLiteral("ネットワークにつながりません");
    try {
        blockingWait(f.engine->install(QStringLiteral("ja"), nullptr));
        ADD_FAILURE() << "no error";
    } catch (const VoiceInputError& error) {
        // The store's error changes its type on the way out but keeps its text.
        EXPECT_EQ(error.description(), QStringLiteral("ネットワークにつながりません"));
    }

    // A folder of the user's own is never downloaded; a folder without a model says so.
    QTemporaryDir own;
    f.engine->setChoice(SpeechModelChoice::ownFolder(own.path()));
    // The folder exists but is empty, which is not enough to count as a model.
    EXPECT_FALSE(f.engine->isInstalled(QStringLiteral("ja")));
    try {
        blockingWait(f.engine->install(QStringLiteral("ja"), nullptr));
        ADD_FAILURE() << "no error";
    } catch (const VoiceInputError& error) {
        EXPECT_EQ(error.description(), WhisperEngine::noModelFolderText(own.path()));
    }
    // Two empty files are enough: the question whether a model is installed goes by their presence
    // and does not read them.
    for (const char* name : {"config.json", "model.safetensors"}) {
        QFile file(QDir(own.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(f.engine->isInstalled(QStringLiteral("ja")));
    // One successful and one failed download from the first half; the user's own folder added
    // none.
    EXPECT_EQ(f.store->downloads, 2);
}

TEST(SpeechModelChoice, StoredForms) {
    // Nothing stored means the default model.
    EXPECT_EQ(SpeechModelChoice::fromStored(QString()), SpeechModelChoice::hub(QStringLiteral("openai/whisper-small")));
    EXPECT_EQ(SpeechModelChoice::fromStored(QStringLiteral("openai/whisper-tiny")),
              SpeechModelChoice::hub(QStringLiteral("openai/whisper-tiny")));
    // An absolute path is a folder of the user's own, and its trailing slash is dropped so that
    // both spellings compare equal.
    EXPECT_EQ(SpeechModelChoice::fromStored(QStringLiteral("/models/mine/")), SpeechModelChoice::ownFolder(QStringLiteral("/models/mine")));
    // A text that is neither an absolute path nor an owner and a name falls back to the default:
    // this one and the next each have three parts.
    EXPECT_EQ(SpeechModelChoice::fromStored(QStringLiteral("../x/y")).repo, QStringLiteral("openai/whisper-small"));
    EXPECT_EQ(SpeechModelChoice::fromStored(QStringLiteral("a/b/c")).repo, QStringLiteral("openai/whisper-small"));
}

}  // namespace
}  // namespace sorane
