#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorane::testing {

struct TensorData {
    std::vector<std::int64_t> shape;
    std::vector<float> values;
};
using TensorMap = std::map<std::string, TensorData>;

// A safetensors file of F32 tensors.
QByteArray safetensorsBytes(const TensorMap& tensors);
// A safetensors file whose header is exactly this text, followed by dataBytes zero bytes.
QByteArray safetensorsWithHeader(const QByteArray& header, std::size_t dataBytes);

// A whole model folder with random weights, 8 wide with one layer each side, and a vocabulary
// of 64 tokens (text tokens 0–49, <|endoftext|> 50 … <|notimestamps|> 59). Small enough to
// write per test, shaped like the real thing so that its faults are the real thing's.
struct TinyModel {
    QByteArray config;
    QByteArray generationConfig;
    TensorMap tensors;
    static TinyModel make();
    // Writes the folder (config.json, generation_config.json, tokenizer files, model.safetensors).
    void write(const QString& folder) const;
};

}  // namespace sorane::testing
