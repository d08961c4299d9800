/*
 * Builds a tiny model of Whisper's shape in memory and writes it out as a model folder.
 * TinyModel::make fills the two JSON configs and a map of random tensors; write adds the tokenizer
 * files and turns the map into model.safetensors through safetensorsBytes. The token ids are set
 * by hand in both methods, so the special ids in generationConfig have to agree with the order of
 * the specials in write. safetensorsWithHeader packs whatever header text it is given, without
 * checking it against the data.
 */
#include "whisper/whisper_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <random>

namespace sorane::testing {

QByteArray safetensorsBytes(const TensorMap& tensors) {
    QJsonObject header;
    QByteArray data;
    for (const auto& [name, tensor] : tensors) {
        QJsonArray shape;
        for (auto d : tensor.shape) shape.append(qint64(d));
        // Offsets count from the start of the data section and the end is exclusive: a first
        // tensor of 8 floats gets [0, 32] and the next one begins at 32. So begin is taken before
        // the append.
        const qint64 begin = data.size();
        data.append(reinterpret_cast<const char*>(tensor.values.data()), qsizetype(tensor.values.size() * 4));
        header.insert(QString::fromStdString(name),
                      QJsonObject{{"dtype", "F32"}, {"shape", shape}, {"data_offsets", QJsonArray{begin, qint64(data.size())}}});
    }
    // Trailing spaces keep the JSON valid and bring the data to a multiple of 8. They belong to
    // the header, so the length is taken after them.
    QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    while (json.size() % 8) json.append(' ');
    const std::uint64_t length = std::uint64_t(json.size());
    QByteArray file(8, '\0');
    std::memcpy(file.data(), &length, 8);
    return file + json + data;
}

QByteArray safetensorsWithHeader(const QByteArray& header, std::size_t dataBytes) {
    // The prefix states the header's true size, with no padding added, so only the header's own
    // text can disagree with the data.
    const std::uint64_t length = std::uint64_t(header.size());
    QByteArray file(8, '\0');
    std::memcpy(file.data(), &length, 8);
    return file + header + QByteArray(qsizetype(dataBytes), '\0');
}

TinyModel TinyModel::make() {
    // 64 ids are 50 letters, 10 specials and 4 fillers; a width of 8 over 2 heads gives 4 per
    // head.
    constexpr int d = 8, ffn = 16, mel = 80, vocabulary = 64, audio = 1500, text = 448;
    TinyModel model;
    model.config = QJsonDocument(QJsonObject{
        {"num_mel_bins", mel}, {"vocab_size", vocabulary}, {"d_model", d},
        {"encoder_layers", 1}, {"encoder_attention_heads", 2}, {"encoder_ffn_dim", ffn},
        {"decoder_layers", 1}, {"decoder_attention_heads", 2}, {"decoder_ffn_dim", ffn},
        {"max_source_positions", audio}, {"max_target_positions", text}}).toJson();
    model.generationConfig = QJsonDocument(QJsonObject{
        {"eos_token_id", 50}, {"decoder_start_token_id", 51}, {"prev_sot_token_id", 57}, {"no_timestamps_token_id", 59},
        {"lang_to_id", QJsonObject{{"<|en|>", 52}, {"<|ja|>", 53}}},
        {"task_to_id", QJsonObject{{"translate", 54}, {"transcribe", 55}}},
        {"suppress_tokens", QJsonArray{1, 2}}, {"begin_suppress_tokens", QJsonArray{3, 50}}}).toJson();

    // The fixed seed gives the same weights on each call. Values are drawn in the order of the add
    // calls, so a tensor added in between changes all later ones.
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0, 0.5f);
    auto add = [&](const std::string& name, std::vector<std::int64_t> shape) {
        std::size_t n = 1;
        for (auto s : shape) n *= std::size_t(s);
        TensorData tensor{std::move(shape), std::vector<float>(n)};
        for (float& v : tensor.values) v = normal(random);
        model.tensors[name] = std::move(tensor);
    };
    auto block = [&](const std::string& p, bool cross) {
        for (const std::string& attention : cross ? std::vector<std::string>{"self_attn", "encoder_attn"}
                                                 : std::vector<std::string>{"self_attn"}) {
            add(p + attention + "_layer_norm.weight", {d});
            add(p + attention + "_layer_norm.bias", {d});
            for (const char* projection : {"q_proj", "k_proj", "v_proj", "out_proj"}) {
                add(p + attention + "." + projection + ".weight", {d, d});
                // Whisper's key projection has no bias.
                if (std::string(projection) != "k_proj") add(p + attention + "." + projection + ".bias", {d});
            }
        }
        add(p + "final_layer_norm.weight", {d});
        add(p + "final_layer_norm.bias", {d});
        // Linear weights are stored as outputs by inputs.
        add(p + "fc1.weight", {ffn, d});
        add(p + "fc1.bias", {ffn});
        add(p + "fc2.weight", {d, ffn});
        add(p + "fc2.bias", {d});
    };
    add("model.encoder.conv1.weight", {d, mel, 3});
    add("model.encoder.conv1.bias", {d});
    add("model.encoder.conv2.weight", {d, d, 3});
    add("model.encoder.conv2.bias", {d});
    add("model.encoder.embed_positions.weight", {audio, d});
    block("model.encoder.layers.0.", false);
    add("model.encoder.layer_norm.weight", {d});
    add("model.encoder.layer_norm.bias", {d});
    add("model.decoder.embed_tokens.weight", {vocabulary, d});
    add("model.decoder.embed_positions.weight", {text, d});
    block("model.decoder.layers.0.", true);
    add("model.decoder.layer_norm.weight", {d});
    add("model.decoder.layer_norm.bias", {d});
    return model;
}

void TinyModel::write(const QString& folder) const {
    QDir().mkpath(folder);
    auto put = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder + u'/' + QLatin1String(name));
        // A short write is fatal too, so no test goes on with half a folder.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write %s", name);
    };
    QJsonObject vocab, added;
    // Ids 0–25 are a–z and 26–49 are A–X; Y and Z get ids from 64 on below.
    for (int id = 0; id < 50; ++id) vocab.insert(QString(QChar(id < 26 ? 'a' + id : 'A' + id - 26)), id);
    for (int id = 60; id < 64; ++id) vocab.insert(QStringLiteral("z%1").arg(id), id);
    // Every byte has a token in a byte-level vocabulary (GPT-2's byte-to-character map); those
    // the letters above do not cover sit past the model's own ids, where no logit reaches them.
    int next = 64, shifted = 0;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        // The counter moves only for bytes that are not printable: byte 0 becomes U+0100 and the
        // space, the 33rd of them, U+0120.
        const QString token(QChar(printable ? b : 256 + shifted++));
        if (!vocab.contains(token)) vocab.insert(token, next++);
    }
    const char* specials[] = {"<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|ja|>", "<|translate|>",
                              "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>", "<|notimestamps|>"};
    // The position in the array decides the id, from 50 for the first to 59 for the last.
    for (int i = 0; i < 10; ++i) added.insert(QLatin1String(specials[i]), 50 + i);
    vocab.insert(QStringLiteral("<|endoftext|>"), 50);
    put("config.json", config);
    put("generation_config.json", generationConfig);
    put("vocab.json", QJsonDocument(vocab).toJson());
    put("added_tokens.json", QJsonDocument(added).toJson());
    // With only the version line there are no merges, so ordinary text encodes byte by byte.
    put("merges.txt", "#version: 0.2\n");
    put("model.safetensors", safetensorsBytes(tensors));
}

}  // namespace sorane::testing
