#include "audio/whisper/decoding.h"

#include "audio/whisper/decoder.h"
#include "audio/whisper/model_error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace sorane::whisper {

namespace {

// The published decoding rules: silence when the no-speech probability is high and the text
// unlikely; decode again, hotter, while the text repeats itself or is unlikely.
constexpr float noSpeechThreshold = 0.6f;
constexpr float logProbThreshold = -1.0f;
constexpr float compressionRatioThreshold = 2.4f;
constexpr float temperatureStep = 0.2f;
constexpr int temperatures = 6;  // 0, 0.2, … 1.0
constexpr unsigned samplingSeed = 0;

struct Pass {
    std::vector<int> tokens;
    float avgLogProb = 0;
    float noSpeechProb = 0;
    bool cancelled = false;
};

bool isSilence(const SegmentResult& result) {
    return result.noSpeechProb > noSpeechThreshold && result.avgLogProb < logProbThreshold;
}

float logSumExp(std::span<const float> logits) {
    const float top = *std::max_element(logits.begin(), logits.end());
    double sum = 0;
    for (float l : logits) sum += std::exp(double(l - top));
    return top + float(std::log(sum));
}

// The next token from filtered logits: the most likely at temperature 0, else a sample.
int pick(std::span<const float> logits, float temperature, std::mt19937& random) {
    if (temperature == 0) return int(std::max_element(logits.begin(), logits.end()) - logits.begin());
    const float top = *std::max_element(logits.begin(), logits.end());
    double total = 0;
    for (float l : logits) total += std::exp(double(l - top) / temperature);
    double target = std::uniform_real_distribution<double>(0, total)(random);
    for (std::size_t i = 0; i < logits.size(); ++i) {
        target -= std::exp(double(logits[i] - top) / temperature);
        if (target <= 0) return int(i);
    }
    return int(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

// Where the draft goes on after the text so far: just past the first place near `from` where it
// holds the text's last two tokens (the last one, for a text of one).
std::optional<std::size_t> draftResume(std::span<const int> draft, const std::vector<int>& text, std::size_t from) {
    constexpr std::size_t reach = 8;  // a word or two dropped or added by the later pass
    const std::size_t match = std::min<std::size_t>(2, text.size());
    if (match == 0) return std::nullopt;
    for (std::size_t at = std::max(from, match); at <= std::min(draft.size(), from + reach); ++at)
        if (std::equal(text.end() - std::ptrdiff_t(match), text.end(), draft.begin() + std::ptrdiff_t(at - match)))
            return at;
    return std::nullopt;
}

Pass decodeOnce(Decoder& decoder, const DecodingRules& rules, std::span<const int> start, int sotIndex,
                const DecodeOptions& options, float temperature, std::mt19937& random) {
    const int textContext = rules.config.textContext;
    const int maxTokens = std::min(textContext / 2, textContext - int(start.size()));
    constexpr float never = -std::numeric_limits<float>::infinity();
    Pass pass;
    pass.tokens.reserve(std::size_t(maxTokens));
    decoder.reset();
    decoder.forward(start);

    // The no-speech probability, from the unfiltered logits at <|startoftranscript|>.
    std::span<float> logits = decoder.logits(sotIndex);
    pass.noSpeechProb = std::exp(logits[std::size_t(rules.special.noSpeech)] - logSumExp(logits));

    // The tokens of the last forward and the row whose logits give the next token. After a
    // token the loop feeds it with the draft's guesses for the following ones; while the model
    // picks what was guessed, the next logits are already there.
    const std::span<const int> draft = temperature == 0 ? std::span<const int>(options.draft) : std::span<const int>();
    std::size_t draftAt = 0;  // the draft's guess for the next token
    std::vector<int> fed;
    int row = int(start.size()) - 1;
    double sumLogProb = 0;
    for (int step = 0; step < maxTokens; ++step) {
        if (options.cancel && options.cancel->load()) {
            pass.cancelled = true;
            break;
        }
        logits = decoder.logits(row);
        for (std::size_t i = 0; i < logits.size(); ++i)
            if (rules.suppressed[i] || (step == 0 && rules.suppressedAtBegin[i])) logits[i] = never;
        const int token = pick(logits, temperature, random);
        sumLogProb += logits[std::size_t(token)] - logSumExp(logits);
        if (token == rules.special.endOfText) break;
        pass.tokens.push_back(token);
        if (step + 1 == maxTokens) break;
        if (std::size_t(row + 1) < fed.size()) {
            if (fed[std::size_t(row + 1)] == token) {
                ++row;
                ++draftAt;
                continue;
            }
            // A wrong guess: the cache forgets it and the ones after it.
            decoder.truncate(decoder.position() - int(fed.size()) + row + 1);
        }
        const std::optional<std::size_t> resume = draftResume(draft, pass.tokens, draftAt);
        if (resume) draftAt = *resume;
        const std::size_t room = std::size_t(std::min(maxTokens - step - 1, textContext - decoder.position() - 1));
        // A bounded run of guesses: a draft that loops costs one short batch, not the context.
        constexpr std::size_t batch = 32;
        const std::size_t guesses = resume ? std::min({draft.size() - draftAt, room, batch}) : 0;
        fed.assign(1, token);
        fed.insert(fed.end(), draft.begin() + std::ptrdiff_t(draftAt), draft.begin() + std::ptrdiff_t(draftAt + guesses));
        decoder.forward(fed);
        row = 0;
    }
    // As published: the sum over the text tokens and <|endoftext|>, over their count.
    pass.avgLogProb = float(sumLogProb / double(pass.tokens.size() + 1));
    return pass;
}

}  // namespace

DecodingRules::DecodingRules(const ModelConfig& config, const SpecialTokens& special, const Tokenizer& tokenizer)
    : config(config), special(special), tokenizer(tokenizer) {
    const auto vocabulary = std::size_t(config.vocabSize);
    suppressed.assign(vocabulary, 0);
    suppressedAtBegin.assign(vocabulary, 0);
    for (int id : special.suppress)
        if (std::size_t(id) < vocabulary) suppressed[std::size_t(id)] = 1;
    for (int id : special.beginSuppress)
        if (std::size_t(id) < vocabulary) suppressedAtBegin[std::size_t(id)] = 1;
    for (int id = 0; id < config.vocabSize; ++id)
        if (id != special.endOfText && tokenizer.isSpecial(id)) suppressed[std::size_t(id)] = 1;
}

std::vector<int> startSequence(const DecodingRules& rules, const DecodeOptions& options, int* startOfTranscriptIndex) {
    const SpecialTokens& special = rules.special;
    const auto language = special.languages.find(options.language);
    if (language == special.languages.end())
        throw ModelError(QStringLiteral("モデルがこの言語(%1)を知りません").arg(options.language));
    std::vector<int> start;
    std::vector<int> prompt;
    for (int id : options.prompt)
        if (id >= 0 && id < rules.config.vocabSize && !rules.tokenizer.isSpecial(id)) prompt.push_back(id);
    const std::size_t keep = std::min(prompt.size(), std::size_t(rules.config.textContext / 2 - 1));
    if (keep > 0) {
        start.push_back(special.startOfPrevious);
        start.insert(start.end(), prompt.end() - std::ptrdiff_t(keep), prompt.end());
    }
    *startOfTranscriptIndex = int(start.size());
    start.insert(start.end(), {special.startOfTranscript, language->second, special.transcribe, special.noTimestamps});
    return start;
}

SegmentResult decodeSegment(Decoder& decoder, const DecodingRules& rules, const DecodeOptions& options) {
    int sotIndex = 0;
    const std::vector<int> start = startSequence(rules, options, &sotIndex);
    std::mt19937 random(samplingSeed);
    auto repeats = [](const SegmentResult& r) { return r.compressionRatio > compressionRatioThreshold; };
    // Of the passes, the one that does not repeat itself and is likeliest: a single hot sample
    // is often worse than the greedy text it replaces.
    auto better = [&](const SegmentResult& a, const SegmentResult& b) {
        if (repeats(a) != repeats(b)) return !repeats(a);
        return repeats(a) ? a.compressionRatio < b.compressionRatio : a.avgLogProb > b.avgLogProb;
    };
    SegmentResult best;
    for (int i = 0; i < temperatures; ++i) {
        const float temperature = float(i) * temperatureStep;
        Pass pass = decodeOnce(decoder, rules, start, sotIndex, options, temperature, random);
        SegmentResult result;
        result.cancelled = pass.cancelled;
        result.text = rules.tokenizer.decode(pass.tokens).trimmed();
        result.tokens = std::move(pass.tokens);
        result.avgLogProb = pass.avgLogProb;
        result.noSpeechProb = pass.noSpeechProb;
        result.compressionRatio = compressionRatio(result.text);
        result.temperature = temperature;
        if (result.cancelled) return result;
        if (i == 0 || better(result, best)) best = std::move(result);
        const bool poor = repeats(best) || best.avgLogProb < logProbThreshold;
        if (isSilence(best) || !poor || !options.fallback) break;
    }
    if (isSilence(best)) {
        best.noSpeech = true;
        best.text.clear();
        best.tokens.clear();
    }
    return best;
}

float compressionRatio(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return 0;
    // qCompress is a 4-byte length, then the zlib stream.
    return float(bytes.size()) / float(qCompress(bytes).size() - 4);
}

}  // namespace sorane::whisper
