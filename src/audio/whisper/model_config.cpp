/*
 * Reads the sizes and special token ids of a model from its two JSON files and refuses values the
 * rest could not work with. Both readers parse the text into an object first, then check one field
 * at a time, and the first bad field ends the reading with a ModelError. The token ids are checked
 * against a Tokenizer, which therefore has to be loaded beforehand.
 */
#include "audio/whisper/model_config.h"

#include "audio/whisper/model_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace sorane::whisper {

namespace {

QJsonObject parseObject(const QByteArray& json, const QString& file) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON is not enough: an array at the top level is refused too, since the callers look
    // fields up by name.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ModelError(QStringLiteral("モデルの %1 が読めません").arg(file));
    return document.object();
}

// An integer field within [low, high]; the bounds keep a damaged file from asking for memory
// no machine has (large-v3, the largest model, is 1280 wide with 32 layers).
int sizeField(const QJsonObject& object, const char* key, int low, int high) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing field or one of another type becomes -1 here and is refused by isDouble(). The
    // floor test refuses fractions such as 80.5, and the range test comes before the cast, so the
    // value fits an int.
    const double v = value.toDouble(-1);
    if (!value.isDouble() || v != std::floor(v) || v < low || v > high)
        throw ModelError(QStringLiteral("モデルの config.json の %1 がおかしな値です").arg(QLatin1String(key)));
    return int(v);
}

}  // namespace

ModelConfig ModelConfig::fromJson(const QByteArray& json) {
    const QJsonObject object = parseObject(json, QStringLiteral("config.json"));
    ModelConfig config;
    // Each size has to be in the file. The defaults in the struct, such as 80 mel bins, do not
    // fill in for a missing field.
    config.melBins = sizeField(object, "num_mel_bins", 1, 512);
    config.vocabSize = sizeField(object, "vocab_size", 1, 1 << 20);
    config.width = sizeField(object, "d_model", 1, 8192);
    config.encoderLayers = sizeField(object, "encoder_layers", 1, 128);
    config.encoderHeads = sizeField(object, "encoder_attention_heads", 1, 256);
    config.encoderFfnWidth = sizeField(object, "encoder_ffn_dim", 1, 65536);
    config.decoderLayers = sizeField(object, "decoder_layers", 1, 128);
    config.decoderHeads = sizeField(object, "decoder_attention_heads", 1, 256);
    config.decoderFfnWidth = sizeField(object, "decoder_ffn_dim", 1, 65536);
    config.audioContext = sizeField(object, "max_source_positions", 1, 1500);
    config.textContext = sizeField(object, "max_target_positions", 8, 4096);
    // Attention splits the width evenly among the heads. 1280 with 20 heads gives 64 each, while
    // 1280 with 12 leaves a remainder of 8 and is refused.
    if (config.width % config.encoderHeads || config.width % config.decoderHeads)
        throw ModelError(QStringLiteral("モデルの config.json の頭数が幅を割り切りません"));
    return config;
}

SpecialTokens SpecialTokens::fromJson(const QByteArray& generationConfig, const Tokenizer& tokenizer) {
    const QJsonObject object = parseObject(generationConfig, QStringLiteral("generation_config.json"));
    auto bad = [](const QString& key) {
        return ModelError(QStringLiteral("モデルの generation_config.json の %1 がおかしな値です").arg(key));
    };
    // An accepted id is a valid index into the tokenizer's table. The bound is the highest known
    // id plus one, so an id in a gap of the vocabulary still passes.
    auto id = [&](const QJsonValue& value, const QString& key) {
        const double v = value.toDouble(-1);
        if (!value.isDouble() || v != std::floor(v) || v < 0 || v >= tokenizer.size()) throw bad(key);
        return int(v);
    };
    auto field = [&](const char* key) { return id(object.value(QLatin1String(key)), QLatin1String(key)); };
    // A missing list means an empty one, but null or any other type that is not an array is an
    // error.
    auto list = [&](const char* key) {
        std::vector<int> ids;
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isArray()) throw bad(QLatin1String(key));
        for (const QJsonValue& v : value.toArray()) ids.push_back(id(v, QLatin1String(key)));
        return ids;
    };

    SpecialTokens special;
    special.endOfText = field("eos_token_id");
    special.startOfTranscript = field("decoder_start_token_id");
    special.startOfPrevious = field("prev_sot_token_id");
    special.noTimestamps = field("no_timestamps_token_id");
    // If task_to_id is missing or no object, toObject() gives an empty object, the lookup gives an
    // undefined value, and id() throws.
    special.transcribe = id(object.value(QLatin1String("task_to_id")).toObject().value(QLatin1String("transcribe")),
                            QStringLiteral("task_to_id"));
    const QJsonObject languages = object.value(QLatin1String("lang_to_id")).toObject();
    for (auto it = languages.begin(); it != languages.end(); ++it) {
        QString code = it.key();  // "<|ja|>"
        // "<|ja|>" has 6 characters, so mid(2, 2) leaves "ja". A key without the marks is kept as
        // it is.
        if (code.startsWith(QLatin1String("<|")) && code.endsWith(QLatin1String("|>"))) code = code.mid(2, code.size() - 4);
        special.languages[code] = id(it.value(), QStringLiteral("lang_to_id"));
    }
    // Catches a missing lang_to_id as well, because that also ends as an empty map.
    if (special.languages.empty()) throw bad(QStringLiteral("lang_to_id"));
    special.suppress = list("suppress_tokens");
    special.beginSuppress = list("begin_suppress_tokens");
    // Older vocabularies call it <|nocaptions|>.
    const auto noSpeech = tokenizer.tokenId("<|nospeech|>");
    const auto noCaptions = tokenizer.tokenId("<|nocaptions|>");
    if (!noSpeech && !noCaptions)
        throw ModelError(QStringLiteral("モデルの語彙に <|nospeech|> がありません"));
    special.noSpeech = noSpeech ? *noSpeech : *noCaptions;
    return special;
}

}  // namespace sorane::whisper
