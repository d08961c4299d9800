/*
 * Turns speech into text with pocketsphinx, from finding a model on disk to delivering results. A
 * locale is looked up among the user's packages first and the system's folders second; its decoder
 * is loaded once, cached, and lent to one recognition at a time through a mutex. A recognition
 * starts from the cepstral mean kept for its locale and acoustic model, and hands its own estimate
 * back when destroyed. Installing a package drops the cached decoder, so the next start loads the
 * new model.
 */
#include "audio/pocketsphinx_recognizer.h"

#include "audio/model_installer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <cmath>

namespace sorane {

namespace {

const QString manifestName = QStringLiteral("model.json");

// A name from a manifest must stay inside its package.
std::optional<QString> insidePath(const QString& folder, const QString& name) {
    // Returns the path below the folder, or nullopt for an empty or absolute name or one with a
    // ".." part. "lm/a.bin" in /m/ja gives /m/ja/lm/a.bin.
    if (name.isEmpty() || QDir::isAbsolutePath(name)) return std::nullopt;
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part == QStringLiteral("..")) return std::nullopt;
    return QDir(folder).filePath(name);
}

// Two-letter parts after the first go to upper case and the first to lower case: "en-us" becomes
// "en-US". Parts of other lengths keep their spelling. split returns at least one part, so
// parts[0] exists.
QString localeFromFolderName(const QString& name) {
    QStringList parts = name.split(QLatin1Char('-'));
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (parts[i].size() == 2) parts[i] = parts[i].toUpper();
    parts[0] = parts[0].toLower();
    return parts.join(QLatin1Char('-'));
}

// A tag matches its own locale and more specific ones: "en" matches "en-US", but the tag "en-US"
// does not match the locale "en". The hyphen keeps "en" from matching "eng".
bool isEquivalent(const QString& locale, const QString& languageTag) {
    const QString l = locale.toLower();
    const QString t = languageTag.toLower();
    return l == t || l.startsWith(t + QLatin1Char('-'));
}

}  // namespace

std::optional<PocketSphinxModel> PocketSphinxModel::fromPackage(const QString& folder) {
    QFile file(QDir(folder).filePath(manifestName));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    PocketSphinxModel model;
    model.folder = folder;
    // Three outcomes: an absent or empty key gives an empty string, a usable name gives its full
    // path, and a name that leaves the package gives nullopt, which rejects the whole model.
    const auto field = [&](const char* key) {
        const QString value = manifest.value(QLatin1String(key)).toString();
        return value.isEmpty() ? std::optional<QString>(QString()) : insidePath(folder, value);
    };
    const auto acoustic = field("acousticModel");
    const auto dictionary = field("dictionary");
    const auto languageModel = field("languageModel");
    const auto grammar = field("grammar");
    if (!acoustic || !dictionary || !languageModel || !grammar) return std::nullopt;
    model.acousticModel = *acoustic;
    model.dictionary = *dictionary;
    model.languageModel = *languageModel;
    model.grammar = *grammar;
    model.sampleRate = manifest.value(QStringLiteral("sampleRate")).toDouble(16000);
    if (!(model.sampleRate >= 8000 && model.sampleRate <= 48000)) return std::nullopt;
    // Exactly one of language model and grammar.
    if (model.languageModel.isEmpty() == model.grammar.isEmpty()) return std::nullopt;
    // field lets an absent name through as an empty path; it fails here, which makes the acoustic
    // model and the dictionary mandatory.
    if (!QFileInfo(model.acousticModel).isDir() || !QFileInfo(model.dictionary).isFile()) return std::nullopt;
    if (!QFileInfo(model.languageModel.isEmpty() ? model.grammar : model.languageModel).isFile()) return std::nullopt;
    return model;
}

// The folder's own name determines the file names: for .../en-us these are en-us/,
// cmudict-en-us.dict and en-us.lm.bin inside it.
std::optional<PocketSphinxModel> PocketSphinxModel::fromSystemFolder(const QString& folder) {
    const QString name = QFileInfo(folder).fileName();
    const QDir dir(folder);
    PocketSphinxModel model{folder, dir.filePath(name), dir.filePath(QStringLiteral("cmudict-") + name + QStringLiteral(".dict")),
                            dir.filePath(name + QStringLiteral(".lm.bin")), {}, 16000};
    if (!QFileInfo(model.acousticModel).isDir() || !QFileInfo(model.dictionary).isFile() ||
        !QFileInfo(model.languageModel).isFile())
        return std::nullopt;
    return model;
}

// The kept cepstral means by locale, each with the acoustic model it belongs to, as the store
// holds them: {"pocketsphinx": {"en-US": {"acousticModel": "...", "cepstralMean": [...]}}}.
// Shared with the dictations, which read and update it on their own threads.
class PocketSphinxRecognizer::Adaptation {
public:
    // The store is read once, here; from then on the map is the working copy. Either store
    // function may be unset, and then nothing is loaded or saved.
    explicit Adaptation(SpeechAdaptationStore store) : store_(std::move(store)) {
        if (store_.load)
            if (const std::optional<QByteArray> stored = store_.load()) entries_ = decoded(*stored);
    }

    std::optional<std::vector<float>> mean(const QString& locale, const QString& acousticModel) const {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(locale);
        // A mean describes the features of one acoustic model, so one kept for another model path
        // is not used.
        if (it == entries_.end() || it->second.acousticModel != acousticModel) return std::nullopt;
        return it->second.mean;
    }

    // Leaves the acoustic model out of the comparison and reports whatever is held for the locale.
    std::optional<std::vector<float>> mean(const QString& locale) const {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(locale);
        if (it == entries_.end()) return std::nullopt;
        return it->second.mean;
    }

    void keep(const QString& locale, const QString& acousticModel, std::vector<float> mean) {
        // Kept as it is stored, so a run after a restart starts from exactly the same values.
        for (float& value : mean) value = static_cast<float>(rounded(value));
        QByteArray encoded;
        {
            std::lock_guard lock(mutex_);
            Entry& entry = entries_[locale];
            // After rounding, an estimate that has not moved is equal to the kept one, and the
            // store is spared a write.
            if (entry.acousticModel == acousticModel && entry.mean == mean) return;
            entry = {acousticModel, std::move(mean)};
            encoded = encode();
        }
        // The snapshot was encoded under the lock, but saving happens outside it, so a slow store
        // does not hold up dictations that read their mean.
        if (store_.save) store_.save(encoded);
    }

private:
    struct Entry {
        QString acousticModel;
        std::vector<float> mean;
    };

    // Cepstral coefficients are small numbers; three decimals are far finer than they move.
    static double rounded(float value) { return std::round(double(value) * 1000) / 1000; }

    // The caller must hold mutex_, since this walks entries_ without locking.
    QByteArray encode() const {
        QJsonObject locales;
        for (const auto& [locale, entry] : entries_) {
            QJsonArray mean;
            // Rounded again because a float widened to double regains stray digits: 12.346 would
            // otherwise be written as about 12.3459997.
            for (float value : entry.mean) mean.append(rounded(value));
            locales.insert(locale, QJsonObject{{QStringLiteral("acousticModel"), entry.acousticModel},
                                               {QStringLiteral("cepstralMean"), mean}});
        }
        return QJsonDocument(QJsonObject{{QStringLiteral("pocketsphinx"), locales}}).toJson(QJsonDocument::Compact);
    }

    // Whatever the store holds is checked: an entry that is not a short list of plain numbers
    // is left out, and the next dictation in its locale replaces it.
    static std::map<QString, Entry> decoded(const QByteArray& bytes) {
        constexpr qsizetype maxBytes = 64 * 1024;
        constexpr qsizetype maxCoefficients = 64;
        constexpr double maxMagnitude = 1e4;
        std::map<QString, Entry> entries;
        // Tested before parsing, so oversized contents cost no parsing and count as nothing
        // stored.
        if (bytes.size() > maxBytes) return entries;
        const QJsonObject locales =
            QJsonDocument::fromJson(bytes).object().value(QStringLiteral("pocketsphinx")).toObject();
        for (auto it = locales.begin(); it != locales.end(); ++it) {
            const QJsonObject fields = it.value().toObject();
            const QString acousticModel = fields.value(QStringLiteral("acousticModel")).toString();
            const QJsonArray values = fields.value(QStringLiteral("cepstralMean")).toArray();
            if (acousticModel.isEmpty() || values.isEmpty() || values.size() > maxCoefficients) continue;
            std::vector<float> mean;
            for (const QJsonValue& value : values) {
                const double number = value.toDouble(std::nan(""));
                // Stopping early leaves the list short, which the size comparison after the loop
                // notices: if the fifth of 13 values is bad, 4 are collected and the entry is
                // dropped.
                if (!value.isDouble() || !std::isfinite(number) || std::abs(number) > maxMagnitude) break;
                mean.push_back(static_cast<float>(number));
            }
            if (mean.size() == std::size_t(values.size())) entries[it.key()] = {acousticModel, std::move(mean)};
        }
        return entries;
    }

    SpeechAdaptationStore store_;
    mutable std::mutex mutex_;
    std::map<QString, Entry> entries_;
};

// A loaded model with its pocketsphinx handles. The cache and a running recognition share it
// through shared_ptr, so it lives until the last of them lets go.
struct PocketSphinxRecognizer::Decoder {
    PocketSphinxModel model;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    std::mutex busy;  // held by the dictation using the decoder

    // Either pointer may still be null when loading failed halfway. ps_init takes a reference of
    // its own on the settings, so ours is released separately.
    ~Decoder() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
    }
};

namespace {

// One dictation on a loaded decoder. It cuts the audio into utterances at the pauses the
// decoder's voice detection finds, so each pause delivers a final result and the end of the
// input only has to finish the last stretch.
class PocketSphinxRecognition final : public Recognition {
public:
    // Waits on the decoder's mutex until an earlier recognition on the same decoder is destroyed,
    // so that one must be gone before its thread starts another in this locale.
    PocketSphinxRecognition(std::shared_ptr<PocketSphinxRecognizer::Decoder> decoder,
                            std::shared_ptr<RecognitionResults> results,
                            std::shared_ptr<PocketSphinxRecognizer::Adaptation> adaptation, QString locale)
        : decoder_(std::move(decoder)), lock_(decoder_->busy), results_(std::move(results)),
          adaptation_(std::move(adaptation)), locale_(std::move(locale)) {
        // A new stream forgets the previous dictation's noise level and front-end state, so the
        // cepstral mean set here is all that one dictation hands to the next.
        if (ps_start_stream(decoder_->ps) < 0) throw RecognizerError(QStringLiteral("pocketsphinx: cannot start a stream"));
        // Set after the stream starts, which resets the state, and before the first utterance, so
        // that its very first frames are normalized with the kept mean.
        if (const auto mean = adaptation_->mean(locale_, decoder_->model.acousticModel)) setCepstralMean(*mean);
        if (ps_start_utt(decoder_->ps) < 0) throw RecognizerError(QStringLiteral("pocketsphinx: cannot start an utterance"));
        open_ = true;
    }

    // An utterance still open here was not finalized; it is ended and its text is not delivered.
    // The estimate is read while lock_ is still held, because members are destroyed after this
    // body.
    ~PocketSphinxRecognition() override {
        if (open_) ps_end_utt(decoder_->ps);
        try {
            if (auto mean = cepstralMean()) adaptation_->keep(locale_, decoder_->model.acousticModel, std::move(*mean));
        } catch (const std::exception&) {
            // Keeping the estimate is worth less than ending the dictation cleanly.
        }
        results_->finish();
    }

    void process(const AudioBuffer& buffer) override {
        if (!open_) throw RecognizerError(QStringLiteral("pocketsphinx: the input has already ended"));
        if (buffer.format.channels < 1) return;
        samples_.resize(buffer.frames);
        // Only channel 0 is decoded, and nothing is resampled here: the caller must supply the
        // rate that bestAudioFormat gave.
        const float* in = buffer.channel(0);
        for (std::uint32_t i = 0; i < buffer.frames; ++i) {
            // Clamping keeps loud input inside the 16-bit range: 1.0 gives 32767, -1.0 gives
            // -32767, and 1.7 is treated as 1.0.
            const float v = std::clamp(in[i], -1.0f, 1.0f) * 32767.0f;
            samples_[i] = static_cast<int16>(std::lrint(v));
        }
        // The two FALSE arguments say that the search runs now, not later, and that this is not
        // the entire utterance, as more audio may follow.
        if (ps_process_raw(decoder_->ps, samples_.data(), samples_.size(), FALSE, FALSE) < 0)
            throw RecognizerError(QStringLiteral("pocketsphinx: cannot decode the audio"));
        const bool inSpeech = ps_get_in_speech(decoder_->ps) != 0;
        if (inSpeech) heardSpeech_ = true;
        // Silence before the first words must not end an utterance. For the buffers silence,
        // speech, speech, silence, the utterance ends once, at the fourth; further silent buffers
        // change nothing until speech returns.
        if (!inSpeech && heardSpeech_) {
            endUtterance();
            if (ps_start_utt(decoder_->ps) < 0) throw RecognizerError(QStringLiteral("pocketsphinx: cannot start an utterance"));
            open_ = true;
            heardSpeech_ = false;
        }
    }

    // Ends the open stretch, which may yield one last result, before the results are finished.
    // process refuses buffers after this.
    void finalize() override {
        if (open_) endUtterance();
        results_->finish();
    }

private:
    // Null when the decoder has no cepstral mean normalization; reading and setting the mean then
    // do nothing.
    cmn_t* cepstralNormalization() const {
        feat_t* features = ps_get_feat(decoder_->ps);
        if (!features || features->cmn == CMN_NONE || !features->cmn_struct) return nullptr;
        return features->cmn_struct;
    }

    // The decoder's running estimate, including the frames since it last moved its mean.
    std::optional<std::vector<float>> cepstralMean() const {
        const cmn_t* cmn = cepstralNormalization();
        if (!cmn || cmn->veclen <= 0) return std::nullopt;
        std::vector<float> mean(std::size_t(cmn->veclen));
        // With frames counted, the mean is sum / nframe, for example 120 / 10 = 12; with none, the
        // stored mean is used, which also avoids dividing by zero.
        for (int i = 0; i < cmn->veclen; ++i)
            mean[std::size_t(i)] =
                MFCC2FLOAT(cmn->nframe > 0 ? cmn->sum[i] / cmn->nframe : cmn->cmn_mean[i]);
        return mean;
    }

    void setCepstralMean(const std::vector<float>& mean) {
        cmn_t* cmn = cepstralNormalization();
        // cmn_live_set reads veclen values from the array, so a mean of another length is ignored.
        if (!cmn || std::size_t(cmn->veclen) != mean.size()) return;
        std::vector<mfcc_t> values(mean.size());
        for (std::size_t i = 0; i < mean.size(); ++i) values[i] = FLOAT2MFCC(mean[i]);
        cmn_live_set(cmn, values.data());
    }

    void endUtterance() {
        // Cleared before the call, so that when ending fails and throws, the destructor does not
        // end the same utterance again.
        open_ = false;
        if (ps_end_utt(decoder_->ps) < 0) throw RecognizerError(QStringLiteral("pocketsphinx: cannot finish the utterance"));
        int32 score = 0;
        const char* hypothesis = ps_get_hyp(decoder_->ps, &score);
        // A pause without recognized words gives no hypothesis, and nothing is yielded for it.
        if (hypothesis) results_->yield(RecognizedText{QString::fromUtf8(hypothesis), true});
    }

    std::shared_ptr<PocketSphinxRecognizer::Decoder> decoder_;
    // Must stay declared after decoder_: it is then initialized after it and destroyed before it,
    // so the mutex is unlocked while the decoder still exists.
    std::unique_lock<std::mutex> lock_;
    std::shared_ptr<RecognitionResults> results_;
    std::shared_ptr<PocketSphinxRecognizer::Adaptation> adaptation_;
    QString locale_;
    std::vector<int16> samples_;
    bool open_ = false;
    bool heardSpeech_ = false;
};

}  // namespace

PocketSphinxRecognizer::PocketSphinxRecognizer(SpeechModelLocations locations, SpeechAdaptationStore adaptation)
    : locations_(std::move(locations)), adaptation_(std::make_shared<Adaptation>(std::move(adaptation))) {}
PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

// User folders are listed under their own names, system folders under the converted form. A user
// package hides a system model of the same locale. Without QDir::Hidden, the installer's dot-named
// work folders are passed over.
QStringList PocketSphinxRecognizer::installedLocales() const {
    QStringList locales;
    const QDir user(locations_.userModelsDir);
    for (const QString& name : user.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (PocketSphinxModel::fromPackage(user.filePath(name))) locales << name;
    const QDir system(locations_.systemModelsDir);
    for (const QString& name : system.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString locale = localeFromFolderName(name);
        if (!locales.contains(locale) && PocketSphinxModel::fromSystemFolder(system.filePath(name))) locales << locale;
    }
    return locales;
}

std::optional<QString> PocketSphinxRecognizer::supportedLocale(const QString& languageTag) const {
    // An installed match wins over one that would have to be downloaded. Within each list the
    // first match is taken, so "en" with user packages en-GB and en-US gives en-GB.
    for (const QString& locale : installedLocales())
        if (isEquivalent(locale, languageTag)) return locale;
    for (const QString& locale : ModelCatalog::load(locations_.catalogPath).locales())
        if (isEquivalent(locale, languageTag)) return locale;
    return std::nullopt;
}

std::optional<PocketSphinxModel> PocketSphinxRecognizer::model(const QString& locale) const {
    // The locale becomes part of a path, so names such as "..", ".x" or "a/b" are turned down
    // before the disk is touched.
    if (!locale.isEmpty() && !locale.contains(QLatin1Char('/')) && !locale.startsWith(QLatin1Char('.'))) {
        if (auto package = PocketSphinxModel::fromPackage(QDir(locations_.userModelsDir).filePath(locale))) return package;
        const QDir system(locations_.systemModelsDir);
        // The folder may be spelled differently from the locale, so names are compared after
        // conversion: en-us serves "en-US".
        for (const QString& name : system.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (localeFromFolderName(name) == locale)
                if (auto found = PocketSphinxModel::fromSystemFolder(system.filePath(name))) return found;
    }
    return std::nullopt;
}

bool PocketSphinxRecognizer::isInstalled(const QString& locale) const { return model(locale).has_value(); }

QCoro::Task<> PocketSphinxRecognizer::install(QString locale, ModelInstallProgress* progress) {
    if (isInstalled(locale)) co_return;
    const auto package = ModelCatalog::load(locations_.catalogPath).package(locale);
    // A locale that is absent from the catalog ends quietly, just as one already installed does;
    // progress is not touched in either case.
    if (!package) co_return;
    // The installer judges the folder with the same fromPackage test that model uses, so what it
    // accepts can be found afterwards.
    co_await installModelPackage(*package, locations_.userModelsDir,
                                 [](const QString& folder) { return PocketSphinxModel::fromPackage(folder).has_value(); },
                                 progress);
    // A decoder loaded from an earlier copy of this locale's model is stale now.
    std::lock_guard lock(mutex_);
    // A dictation still running keeps the old decoder alive through its shared_ptr; the next start
    // loads the new files.
    decoders_.erase(locale);
}

// The answer is mono at the model's own rate, whatever the input's format. The finite test is
// needed because infinity passes the comparison with 0.
std::optional<AudioFormat> PocketSphinxRecognizer::bestAudioFormat(const QString& locale, const AudioFormat& input) const {
    if (!(input.sampleRate > 0) || !std::isfinite(input.sampleRate) || input.channels < 1) return std::nullopt;
    const auto found = model(locale);
    if (!found) return std::nullopt;
    return AudioFormat{found->sampleRate, 1};
}

std::shared_ptr<PocketSphinxRecognizer::Decoder> PocketSphinxRecognizer::decoder(const QString& locale) {
    // Held during the whole load, so two threads that ask for the same locale load the model once;
    // the second waits and takes the cached decoder.
    std::lock_guard lock(mutex_);
    if (const auto it = decoders_.find(locale); it != decoders_.end()) return it->second;
    const auto found = model(locale);
    if (!found) throw RecognizerError(QStringLiteral("pocketsphinx: no model for ") + locale);

    auto decoder = std::make_shared<Decoder>();
    decoder->model = *found;
    // These byte arrays must outlive the cmd_ln_init call, which receives bare pointers into them.
    const QByteArray hmm = QFile::encodeName(found->acousticModel);
    const QByteArray dict = QFile::encodeName(found->dictionary);
    const QByteArray lm = QFile::encodeName(found->languageModel);
    const QByteArray jsgf = QFile::encodeName(found->grammar);
    const QByteArray rate = QByteArray::number(found->sampleRate);
    // The arguments are name and value pairs closed by nullptr. Exactly one of -lm and -jsgf is
    // passed, matching the model's language model or grammar. The flat second search pass is
    // switched off and the library's log discarded.
    decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                                  found->grammar.isEmpty() ? "-lm" : "-jsgf",
                                  found->grammar.isEmpty() ? lm.constData() : jsgf.constData(), "-samprate",
                                  rate.constData(), "-fwdflat", "no", "-logfn", "/dev/null", nullptr);
    if (!decoder->config) throw RecognizerError(QStringLiteral("pocketsphinx: bad model settings in ") + found->folder);
    decoder->ps = ps_init(decoder->config);
    if (!decoder->ps) throw RecognizerError(QStringLiteral("pocketsphinx: cannot load the model in ") + found->folder);
    // Cached only once both handles exist. A failed load throws earlier, the half-built decoder
    // frees itself, and the next call tries again.
    decoders_[locale] = decoder;
    return decoder;
}

// Fills the cache ahead of time, so a later start need not wait for loading; it throws
// RecognizerError when the model is absent or does not load.
void PocketSphinxRecognizer::preload(const QString& locale) { decoder(locale); }

std::unique_ptr<Recognition> PocketSphinxRecognizer::start(const QString& locale,
                                                           std::shared_ptr<RecognitionResults> results) {
    return std::make_unique<PocketSphinxRecognition>(decoder(locale), std::move(results), adaptation_, locale);
}

std::optional<std::vector<float>> PocketSphinxRecognizer::cepstralMean(const QString& locale) const {
    return adaptation_->mean(locale);
}

}  // namespace sorane
