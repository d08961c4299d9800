// What the recognizer hears, language by language, with openai/whisper-tiny: synthesized and
// recorded speech within loose error bounds (tiny is the smallest model; the bounds catch a
// broken path, a wrong language or a lost stretch, not the model's own mistakes), and audio
// without speech giving no text at all. Everything goes through the transcriber service and the
// engine as a dictation does: 1024-frame buffers, pauses found while the audio arrives.

#include "audio/speech_transcriber_service.h"
#include "audio/whisper_engine.h"
#include "fakes/speech_audio.h"
#include "fakes/speech_scoring.h"
#include "fakes/test_speech_model.h"
#include "text/japanese_tokenizer.h"
#include "text/unicode/unicode.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

namespace sorane {
namespace {

using namespace testing;

const QString speechFolder = QStringLiteral(SORANE_TEST_DATA_DIR "/speech/");
// Real human English, read aloud (Debian's pocketsphinx-testdata).
const QString recordedEnglishFolder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");

std::vector<float> samplesOf(const Speech& speech) {
    std::vector<float> out;
    out.reserve(speech.samples.size());
    for (const std::int16_t s : speech.samples) out.push_back(float(s) / 32768.0f);
    return out;
}

std::optional<std::vector<float>> clip(const QString& path) {
    const std::optional<Speech> speech = readWav(path);
    if (!speech || speech->rate != 16000) return std::nullopt;
    return samplesOf(*speech);
}

// A quiet lead-in and tail, as a dictation has around its words.
std::vector<float> padded(std::vector<float> samples, double before = 0.3, double after = 0.8) {
    std::vector<float> out(std::size_t(16000 * before), 0.0f);
    out.insert(out.end(), samples.begin(), samples.end());
    out.resize(out.size() + std::size_t(16000 * after), 0.0f);
    return out;
}

// 1/f noise (Voss–McCartney, 12 rows) at the RMS level given.
std::vector<float> pinkNoise(double seconds, double rms) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<float> rows(12), out(std::size_t(16000 * seconds));
    for (float& r : rows) r = uniform(random);
    double sum = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int row = i == 0 ? 0 : std::min(11, __builtin_ctzll(i));
        rows[std::size_t(row)] = uniform(random);
        float v = uniform(random);
        for (float r : rows) v += r;
        out[i] = v;
        sum += double(v) * v;
    }
    const double scale = rms / std::sqrt(sum / double(out.size()));
    for (float& v : out) v = float(v * scale);
    return out;
}

// Typing: short sharp clicks (a decaying burst of noise and a ring at a few kHz), 6–12 a second
// at random spacing, over a faint room hum.
std::vector<float> keyboardClicks(double seconds) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::uniform_int_distribution<int> gap(1300, 2700);
    std::vector<float> out = pinkNoise(seconds, 0.001);
    for (std::size_t at = 4000; at + 800 < out.size(); at += std::size_t(gap(random))) {
        const float peak = 0.3f + 0.3f * std::abs(uniform(random));
        const double ring = 2500 + 1500 * std::abs(uniform(random));
        for (std::size_t i = 0; i < 800; ++i) {
            const double t = double(i) / 16000;
            const double envelope = std::exp(-t / 0.004);
            out[at + i] += float(peak * envelope * (0.6 * uniform(random) + 0.4 * std::sin(2 * M_PI * ring * t)));
        }
    }
    return out;
}

class SpeechAccuracy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (GTEST_FLAG_GET(list_tests)) return;
        engine_ = testSpeechEngine(&why_);
        if (engine_) engine_->preload(QStringLiteral("ja"));
    }
    static void TearDownTestSuite() {
        engine_.reset();
    }
    void SetUp() override {
        if (!engine_) GTEST_SKIP() << why_.toStdString();
        engine_->setPromptWords({});
    }

    // What a dictation of these samples gives, as the controller would paste it; the problem
    // reported, if any, fails the test.
    static QString hear(const std::vector<float>& samples, InputLanguage language) {
        QStringList reports;
        SpeechTranscriberService service([&](const QString& text) { reports << text; }, engine_);
        auto stream = std::make_shared<AudioBufferStream>();
        for (std::size_t at = 0; at < samples.size(); at += 1024) {
            const std::size_t count = std::min<std::size_t>(1024, samples.size() - at);
            AudioBuffer buffer = AudioBuffer::make({16000, 1}, std::uint32_t(count));
            std::copy_n(samples.begin() + std::ptrdiff_t(at), count, buffer.samples.begin());
            stream->yield(buffer);
        }
        stream->finish();
        const QString text = service.transcribe(stream, language);
        EXPECT_TRUE(reports.isEmpty()) << reports.join(u'|').toStdString();
        return text;
    }

    static std::shared_ptr<WhisperEngine> engine_;
    static QString why_;
};

std::shared_ptr<WhisperEngine> SpeechAccuracy::engine_;
QString SpeechAccuracy::why_;

struct Heard {
    QString file;  // under tests/data/speech unless absolute
    QString said;
};

// One language's clips: each heard and printed, the errors summed over the clips and divided by
// the length of all that was said (characters for ja, zh and ko; words for en and es).
struct Language {
    InputLanguage language;
    std::vector<Heard> clips;
    double bound;
    double readingBound = 0;  // ja: the same over MeCab's readings
};

class SpeechAccuracyByLanguage : public SpeechAccuracy {
protected:
    void expectWithinBounds(const Language& l) {
        const bool byWords = l.language == InputLanguage::en || l.language == InputLanguage::es;
        const text::JapaneseTokenizer& tokenizer = text::JapaneseTokenizer::shared();
        if (l.language == InputLanguage::ja) {
            ASSERT_TRUE(tokenizer.available()) << "no MeCab dictionary (mecab-ipadic-utf8)";
        }
        double errors = 0, length = 0, readingErrors = 0, readingLength = 0;
        QStringList heardTexts;
        for (const Heard& c : l.clips) {
            const auto samples = clip(c.file.startsWith(u'/') ? c.file : speechFolder + c.file);
            ASSERT_TRUE(samples) << c.file.toStdString();
            const QString heard = hear(padded(*samples), l.language);
            std::printf("  %s: %s\n", qPrintable(QFileInfo(c.file).fileName()), qPrintable(heard));
            heardTexts << heard;
            const QString said = byWords ? wordsOf(c.said) : lettersOf(c.said);
            const double size = byWords ? double(said.split(u' ', Qt::SkipEmptyParts).size()) : double(said.size());
            errors += size * (byWords ? wordErrorRate(said, wordsOf(heard)) : characterErrorRate(c.said, heard));
            length += size;
            if (l.language == InputLanguage::ja) {
                const QString reading = readingOf(c.said, tokenizer);
                readingErrors += double(reading.size()) * readingErrorRate(c.said, heard, tokenizer);
                readingLength += double(reading.size());
            }
            if (l.language == InputLanguage::zhHans) {
                EXPECT_EQ(heard, text::simplifiedChinese(heard)) << "traditional characters in " << heard.toStdString();
            }
        }
        const std::string seen = "heard: " + heardTexts.join(QStringLiteral(" | ")).toStdString();
        RecordProperty("heard", seen);
        std::printf("  %s error %.3f%s\n", byWords ? "word" : "character", errors / length,
                    readingLength > 0 ? qPrintable(QStringLiteral(", reading error %1").arg(readingErrors / readingLength, 0, 'f', 3)) : "");
        EXPECT_LE(errors / length, l.bound) << (byWords ? "word" : "character") << " error; " << seen;
        if (readingLength > 0) {
            EXPECT_LE(readingErrors / readingLength, l.readingBound) << "reading error; " << seen;
        }
    }
};

// Japanese from Open JTalk (Mei, a natural voice) and from espeak-ng (a formant voice, which tiny
// hears far worse).
TEST_F(SpeechAccuracyByLanguage, JapaneseFromOpenJTalk) {
    expectWithinBounds({InputLanguage::ja,
                        {{"ja_jtalk_tenki.wav", "今日はいい天気ですね。"},
                         {"ja_jtalk_kaigi.wav", "明日の会議は午後三時から始まります。"},
                         {"ja_jtalk_eki.wav", "駅の前で友達と待ち合わせをしました。"}},
                        0.45, 0.3});
}

TEST_F(SpeechAccuracyByLanguage, JapaneseFromEspeak) {
    expectWithinBounds({InputLanguage::ja,
                        {{"ja_espeak_coffee.wav", "私は毎日コーヒーを飲みます。"},
                         {"ja_espeak_densha.wav", "電車が駅に着きました。"},
                         {"ja_espeak_arigatou.wav", "どうもありがとうございます。"}},
                        0.75, 0.4});
}

TEST_F(SpeechAccuracyByLanguage, EnglishFromFliteAndRecordedVoices) {
    Language english{InputLanguage::en,
                     {{"en_flite_fox.wav", "The quick brown fox jumps over the lazy dog."},
                      {"en_flite_window.wav", "Please open the window."}},
                     0.2};
    QFile transcription(recordedEnglishFolder + QStringLiteral("transcription"));
    if (transcription.open(QIODevice::ReadOnly)) {
        // "<s> words </s> (name)"
        for (const QByteArray& line : transcription.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            const qsizetype open = text.lastIndexOf(u'(');
            if (open < 0) continue;
            QString said = text.left(open);
            said.remove(QStringLiteral("<s>")).remove(QStringLiteral("</s>"));
            english.clips.push_back({recordedEnglishFolder + text.mid(open + 1).chopped(1) + QStringLiteral(".wav"), said.trimmed()});
        }
    } else {
        std::printf("  (no recorded English: pocketsphinx-testdata is not installed)\n");
    }
    expectWithinBounds(english);
}

// flite speaks a sentence made here, so the path from text to speech to text is whole.
TEST_F(SpeechAccuracyByLanguage, EnglishSentenceSynthesizedNow) {
    QTemporaryDir folder;
    const QString said = QStringLiteral("turn off the lights in the kitchen and i would like a cup of coffee");
    const std::optional<Speech> speech = synthesizeSpeech(said, folder.path());
    if (!speech) GTEST_SKIP() << "flite cannot synthesize speech";
    const QString heard = hear(padded(samplesOf(*speech)), InputLanguage::en);
    EXPECT_LE(wordErrorRate(said, wordsOf(heard)), 0.25) << "heard: " << heard.toStdString();
}

// Debian's cmn voice spells the pinyin of characters out in English, which no recognizer takes
// for Chinese: the pinyin voice speaks Mandarin syllables.
TEST_F(SpeechAccuracyByLanguage, ChineseFromEspeak) {
    expectWithinBounds({InputLanguage::zhHans,
                        {{"zh_pinyin_tianqi.wav", "今天天气很好。"},
                         {"zh_pinyin_cha.wav", "我喜欢喝茶。"},
                         {"zh_pinyin_gongyuan.wav", "我们去公园散步吧。"}},
                        0.8});
}

TEST_F(SpeechAccuracyByLanguage, KoreanFromEspeak) {
    expectWithinBounds({InputLanguage::ko,
                        {{"ko_espeak_annyeong.wav", "안녕하세요. 만나서 반갑습니다."}, {"ko_espeak_gamsa.wav", "정말 감사합니다."}},
                        0.7});
}

TEST_F(SpeechAccuracyByLanguage, SpanishFromEspeak) {
    expectWithinBounds({InputLanguage::es,
                        {{"es_espeak_hola.wav", "Hola, ¿cómo estás?"}, {"es_espeak_dias.wav", "Buenos días a todos."}},
                        0.5});
}

// Whisper writes text for silence and noise ("ご視聴ありがとうございました"); none may reach the
// field, in any language, and the dictionary's words in the prompt are never echoed back.
struct Sound {
    const char* name;
    std::vector<float> samples;
};

std::vector<Sound> soundsWithoutSpeech() {
    return {
        {"digital silence", std::vector<float>(16000 * 4, 0.0f)},
        {"a quiet room", pinkNoise(4, 0.002)},
        {"pink noise", pinkNoise(4, 0.05)},
        {"loud pink noise", pinkNoise(4, 0.2)},
        {"keyboard clicks", keyboardClicks(5)},
    };
}

const QStringList promptWords{QStringLiteral("空音"), QStringLiteral("Kubernetes"), QStringLiteral("音声入力")};

TEST_F(SpeechAccuracy, SilenceNoiseAndTypingGiveNoText) {
    const std::vector<Sound> sounds = soundsWithoutSpeech();
    for (const bool withPrompt : {false, true}) {
        engine_->setPromptWords(withPrompt ? promptWords : QStringList());
        for (const Sound& sound : sounds)
            for (const InputLanguage language : {InputLanguage::ja, InputLanguage::en, InputLanguage::zhHans}) {
                SCOPED_TRACE(std::string(sound.name) + " in " + rawValue(language).toStdString() +
                             (withPrompt ? " with the prompt" : ""));
                EXPECT_EQ(hear(sound.samples, language), QString());
            }
    }
}

}  // namespace
}  // namespace sorane
