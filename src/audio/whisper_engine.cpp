#include "audio/whisper_engine.h"

#include <sys/resource.h>
#include <unistd.h>

#include "audio/whisper/features.h"
#include "audio/whisper/model_error.h"
#include "core/dictation.h"
#include "text/unicode/unicode.h"

#include <QFileInfo>
#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <new>
#include <optional>
#include <thread>
#include <utility>

namespace sorane {

struct WhisperEngine::Loaded {
    QString folder;
    std::unique_ptr<Model> model;
    std::mutex transcribing;  // the model takes one segment at a time
};

namespace {

const QStringList locales = {QStringLiteral("ja"), QStringLiteral("en"), QStringLiteral("zh-Hans"), QStringLiteral("ko"),
                             QStringLiteral("es")};

QString noModelYetText() { return QStringLiteral("音声モデルがまだ取得されていません"); }

// A failure of the model in the user's words; anything else in its own.
QString failureText(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error)) return WhisperEngine::notEnoughMemoryText();
    if (const auto* model = dynamic_cast<const whisper::ModelError*>(&error)) return model->text();
    return QString::fromLocal8Bit(error.what());
}

// One dictation: stretches of speech go to a worker as the pauses come, each transcribed on its
// own with no earlier text as context (that invites loops), and the texts go out in order.
// While the worker has nothing else to do it transcribes the stretch still being spoken, as far
// as it has come: that text is only a guess, never shown, but the stretch's real pass checks it
// as a draft in one step instead of finding each token on its own, which is most of the wait
// at the end of a dictation. Once the stretch's tail after its last voiced frame is all there,
// the stretch is what the stop or the pause would hand out, to the sample: its real pass starts
// then, and counts if the user says nothing more (the user lets go of the key a moment after
// the last word).
class WhisperRecognition final : public Recognition {
public:
    // The guesses: from a second of speech on, again after every half second more.
    static constexpr std::size_t firstGuessSamples = whisper::sampleRate;
    static constexpr std::size_t guessStepSamples = whisper::sampleRate / 2;
    // A guess only has to be close: over a 10-s window it is a third faster than over the
    // dictation's 15 s, and the floor study found its texts a word apart at most.
    static constexpr int guessWindowFrames = 1000;

    WhisperRecognition(std::shared_ptr<WhisperEngine::Loaded> model, whisper::DecodeOptions options,
                       std::shared_ptr<RecognitionResults> results)
        : model_(std::move(model)), options_(std::move(options)), results_(std::move(results)) {
        options_.cancel = &cancel_;
        worker_ = std::thread([this] { run(); });
    }

    ~WhisperRecognition() override {
        cancel_ = true;
        guessCancel_ = true;
        aheadCancel_ = true;
        close();
    }

    void process(const AudioBuffer& buffer) override {
        if (buffer.format.channels < 1 || buffer.frames == 0) return;
        for (std::vector<float>& segment : segmenter_.push(std::span<const float>(buffer.channel(0), buffer.frames))) {
            enqueue(std::move(segment));
            guessedSamples_ = 0;
        }
        const std::optional<std::int64_t> settled = segmenter_.settledEnd();
        if (settled != settledEnd_) {
            settledEnd_ = settled;
            {
                std::lock_guard lock(mutex_);
                ahead_ = settled ? segmenter_.settledStretch() : std::nullopt;
                // The pass ahead is worth more than a guess at the same audio.
                if (ahead_) {
                    guess_.reset();
                    guessCancel_ = true;
                }
                dropStaleAhead();
            }
            if (settled) ready_.notify_one();
        }
        if (settled) return;
        const std::size_t open = segmenter_.openSamples();
        if (open < std::max(firstGuessSamples, guessedSamples_ + guessStepSamples)) return;
        {
            std::lock_guard lock(mutex_);
            if (busy_ || !queue_.empty() || guess_) return;
            guess_ = segmenter_.openStretch();
        }
        guessedSamples_ = open;
        ready_.notify_one();
    }

    void finalize() override {
        if (std::optional<std::vector<float>> last = segmenter_.finish()) enqueue(std::move(*last));
        close();
        if (failure_) throw RecognizerError(*failure_);
        results_->finish();
    }

private:
    // A stretch complete: a guess at it that still runs ends, one not yet begun is dropped.
    void enqueue(std::vector<float> segment) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(segment));
            guess_.reset();
            guessCancel_ = true;
            // The queued stretch is the pass ahead's own, or the user spoke on after it.
            ahead_.reset();
            dropStaleAhead();
        }
        ready_.notify_one();
    }

    // A pass ahead over audio that no queued or wanted stretch has any more ends (mutex_ held).
    void dropStaleAhead() {
        if (running_.empty()) return;
        const bool wanted = (ahead_ && *ahead_ == running_) || std::find(queue_.begin(), queue_.end(), running_) != queue_.end();
        if (!wanted) aheadCancel_ = true;
    }

    // No more segments: the worker ends once it has done the queued ones.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            guess_.reset();
            guessCancel_ = true;
            ahead_.reset();
            dropStaleAhead();
        }
        ready_.notify_one();
        if (worker_.joinable()) worker_.join();
    }

    void run() {
        // Below the audio and the screens: a dictation's own capture must never starve.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
        for (;;) {
            std::vector<float> segment;
            enum class Pass { stretch, ahead, guess } pass = Pass::stretch;
            std::optional<whisper::SegmentResult> done;
            {
                std::unique_lock lock(mutex_);
                busy_ = false;
                running_.clear();
                ready_.wait(lock, [&] { return closed_ || !queue_.empty() || ahead_ || guess_; });
                if (cancel_) return;
                if (!queue_.empty()) {
                    segment = std::move(queue_.front());
                    queue_.pop_front();
                    if (aheadDone_ && aheadDone_->first == segment) done = std::move(aheadDone_->second);
                    aheadDone_.reset();
                } else if (ahead_) {
                    segment = std::move(*std::exchange(ahead_, std::nullopt));
                    running_ = segment;
                    pass = Pass::ahead;
                    aheadCancel_ = false;
                } else if (guess_) {
                    segment = std::move(*std::exchange(guess_, std::nullopt));
                    pass = Pass::guess;
                    guessCancel_ = false;
                } else {
                    return;
                }
                busy_ = true;
            }
            if (failure_) continue;
            whisper::DecodeOptions options = options_;
            // A pass ahead may come to nothing: the draft stays for the stretch's own pass.
            options.draft = pass == Pass::ahead ? draft_ : std::move(draft_);
            if (pass != Pass::ahead) draft_.clear();
            if (pass == Pass::guess) {
                options.fallback = false;
                options.minWindowFrames = std::min(options.minWindowFrames, guessWindowFrames);
                options.cancel = &guessCancel_;
            } else if (pass == Pass::ahead) {
                options.cancel = &aheadCancel_;
            }
            try {
                std::optional<std::lock_guard<std::mutex>> lock;
                if (!done) lock.emplace(model_->transcribing);
                whisper::SegmentResult result = done ? std::move(*done) : model_->model->transcribe(segment, options);
                if (pass == Pass::guess) {
                    // A guess cut short still holds the start of the text; the longer draft wins.
                    const bool keep = !result.noSpeech && (!result.cancelled || result.tokens.size() >= options.draft.size());
                    draft_ = keep ? std::move(result.tokens) : std::move(options.draft);
                    continue;
                }
                if (pass == Pass::ahead) {
                    if (result.cancelled) continue;
                    // If the user speaks on, the longer stretch's pass checks this text as its draft.
                    if (!result.noSpeech) draft_ = result.tokens;
                    std::lock_guard state(mutex_);
                    aheadDone_.emplace(std::move(segment), std::move(result));
                    continue;
                }
                QString text = result.text.trimmed();
                // The model writes Chinese in either script; the language asks for simplified.
                if (options_.language == QLatin1String("zh")) text = text::simplifiedChinese(text);
                if (!result.noSpeech && !text.isEmpty()) results_->yield(RecognizedText{text, true});
            } catch (const std::exception& error) {
                // A guess or a pass ahead that fails says nothing: the stretch's own pass meets the same fault.
                if (pass == Pass::stretch) failure_ = failureText(error);
            }
        }
    }

    std::shared_ptr<WhisperEngine::Loaded> model_;
    whisper::DecodeOptions options_;
    std::shared_ptr<RecognitionResults> results_;
    SpeechSegmenter segmenter_;
    std::size_t guessedSamples_ = 0;  // the open stretch's length at the last guess
    std::optional<std::int64_t> settledEnd_;  // the open stretch's, when its pass ahead was asked for
    std::atomic_bool cancel_{false};
    std::atomic_bool guessCancel_{false};
    std::atomic_bool aheadCancel_{false};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::vector<float>> queue_;
    std::optional<std::vector<float>> guess_;  // the open stretch, for the worker to guess at
    std::optional<std::vector<float>> ahead_;  // the settled open stretch, for its pass ahead
    std::vector<float> running_;               // the audio of the pass ahead under way (empty: none)
    // The pass ahead's result, for the queued stretch with the same audio.
    std::optional<std::pair<std::vector<float>, whisper::SegmentResult>> aheadDone_;
    bool busy_ = false;
    bool closed_ = false;
    std::vector<int> draft_;          // the worker's: the last guess at the open stretch
    std::optional<QString> failure_;  // written by the worker, read after it has ended
    std::thread worker_;
};

}  // namespace

WhisperEngine::WhisperEngine(std::shared_ptr<SpeechModelStore> store, ModelLoader loader, SpeechModelChoice choice)
    : store_(std::move(store)), loader_(std::move(loader)), choice_(std::move(choice)) {}

WhisperEngine::~WhisperEngine() = default;

void WhisperEngine::setChoice(SpeechModelChoice choice) {
    std::lock_guard lock(mutex_);
    choice_ = std::move(choice);
}

SpeechModelChoice WhisperEngine::choice() const {
    std::lock_guard lock(mutex_);
    return choice_;
}

void WhisperEngine::setPromptWords(QStringList words) {
    std::lock_guard lock(mutex_);
    promptWords_ = std::move(words);
}

QString WhisperEngine::whisperLanguage(const QString& locale) {
    return locale.section(QLatin1Char('-'), 0, 0).toLower();
}

QString WhisperEngine::noModelFolderText(const QString& folder) {
    return QStringLiteral("フォルダ「") + folder + QStringLiteral("」に音声モデルがありません");
}

QString WhisperEngine::notEnoughMemoryText() {
    return QStringLiteral("音声モデルを読み込むメモリが足りません。設定で小さいモデル(速さ優先)を選んでください");
}

std::optional<QString> WhisperEngine::supportedLocale(const QString& languageTag) const {
    for (const QString& locale : locales)
        if (languageTag.compare(locale, Qt::CaseInsensitive) == 0) return locale;
    const QString language = whisperLanguage(languageTag);
    for (const QString& locale : locales)
        if (whisperLanguage(locale) == language) return locale;
    return std::nullopt;
}

std::optional<QString> WhisperEngine::modelFolder() const {
    const SpeechModelChoice chosen = choice();
    if (chosen.isOwnFolder()) {
        // The loader checks the rest and says what is wrong.
        const QDir folder(chosen.folder);
        if (QFileInfo(folder.filePath(QStringLiteral("config.json"))).isFile() &&
            QFileInfo(folder.filePath(QStringLiteral("model.safetensors"))).isFile())
            return chosen.folder;
        return std::nullopt;
    }
    if (!store_) return std::nullopt;
    return store_->installedFolder(chosen.repo);
}

bool WhisperEngine::isInstalled(const QString& locale) const {
    return supportedLocale(locale).has_value() && modelFolder().has_value();
}

QCoro::Task<> WhisperEngine::install(QString locale, ModelInstallProgress* progress) {
    (void)locale;
    const SpeechModelChoice chosen = choice();
    if (modelFolder()) co_return;
    if (chosen.isOwnFolder()) throw VoiceInputError(noModelFolderText(chosen.folder));
    if (!store_) throw VoiceInputError(noModelYetText());
    std::shared_ptr<SpeechModelStore> store = store_;
    // One download at a time: a second waits for the first and then finds the model in place.
    while (downloading_.exchange(true)) co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    struct Done {
        std::atomic_bool& flag;
        ~Done() { flag = false; }
    } done{downloading_};
    if (modelFolder()) co_return;
    std::function<void(whisper::DownloadProgress)> report;
    if (progress && progress->report)
        report = [progress](whisper::DownloadProgress done) { progress->report(done.doneBytes, done.totalBytes); };
    try {
        co_await store->download(chosen.repo, std::move(report), progress ? &progress->cancelled : nullptr);
    } catch (const std::exception& error) {
        throw VoiceInputError(failureText(error));
    }
}

std::optional<AudioFormat> WhisperEngine::bestAudioFormat(const QString&, const AudioFormat&) const {
    return AudioFormat{whisper::sampleRate, 1};
}

std::shared_ptr<WhisperEngine::Loaded> WhisperEngine::loaded(const QString& locale) {
    if (!supportedLocale(locale) || !loader_) throw RecognizerError(noModelYetText());
    const std::optional<QString> folder = modelFolder();
    if (!folder) {
        const SpeechModelChoice chosen = choice();
        throw RecognizerError(chosen.isOwnFolder() ? noModelFolderText(chosen.folder) : noModelYetText());
    }
    const auto current = [&]() -> std::shared_ptr<Loaded> {
        std::lock_guard lock(mutex_);
        return loaded_ && loaded_->folder == *folder ? loaded_ : nullptr;
    };
    if (auto model = current()) return model;
    std::lock_guard loading(loadMutex_);
    if (auto model = current()) return model;
    {
        // Two models rarely fit in memory at once: the old one goes first.
        std::lock_guard lock(mutex_);
        loaded_.reset();
    }
    auto model = std::make_shared<Loaded>();
    model->folder = *folder;
    try {
        model->model = loader_(*folder);
    } catch (const std::exception& error) {
        throw RecognizerError(failureText(error));
    }
    if (!model->model) throw RecognizerError(noModelYetText());
    std::lock_guard lock(mutex_);
    loaded_ = model;
    return model;
}

void WhisperEngine::preload(const QString& locale) { (void)loaded(locale); }

std::unique_ptr<Recognition> WhisperEngine::start(const QString& locale, std::shared_ptr<RecognitionResults> results) {
    const std::shared_ptr<Loaded> model = loaded(locale);
    QStringList words;
    {
        std::lock_guard lock(mutex_);
        words = promptWords_;
    }
    whisper::DecodeOptions options;
    const QString canonical = supportedLocale(locale).value_or(locale);
    options.language = whisperLanguage(canonical);
    try {
        options.prompt = promptTokens([&model](const QString& text) { return model->model->encode(text); }, words, canonical);
    } catch (const std::exception& error) {
        throw RecognizerError(failureText(error));
    }
    return std::make_unique<WhisperRecognition>(model, std::move(options), std::move(results));
}

std::vector<int> WhisperEngine::promptTokens(const std::function<std::vector<int>(const QString&)>& encode,
                                             const QStringList& words, const QString& locale, int maxTokens) {
    std::vector<int> tokens;
    const QString language = whisperLanguage(locale);
    // Without it the model mixes traditional characters into Mandarin.
    if (locale == QLatin1String("zh-Hans")) tokens = encode(QStringLiteral("以下是普通话的句子。"));
    const bool spaced = language != QLatin1String("ja") && language != QLatin1String("zh");
    const QString separator = language == QLatin1String("ja")   ? QStringLiteral("、")
                              : language == QLatin1String("zh") ? QStringLiteral("，")
                                                                : QStringLiteral(", ");
    QSet<QString> seen;
    bool first = true;
    for (const QString& raw : words) {
        const QString word = raw.simplified();
        if (word.isEmpty() || seen.contains(word)) continue;
        seen.insert(word);
        // The model saw running text with a space before each word.
        const QString piece = first ? (spaced ? QStringLiteral(" ") + word : word) : separator + word;
        const std::vector<int> pieceTokens = encode(piece);
        if (tokens.size() + pieceTokens.size() > std::size_t(std::max(0, maxTokens))) continue;
        tokens.insert(tokens.end(), pieceTokens.begin(), pieceTokens.end());
        first = false;
    }
    return tokens;
}

}  // namespace sorane
