#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sorane::whisper {

// The model's byte-level BPE vocabulary with its special tokens.
class Tokenizer {
public:
    // Reads vocab.json and merges.txt (or tokenizer.json alone), and the special tokens from
    // added_tokens.json or tokenizer.json, in a model folder. Throws ModelError.
    static Tokenizer load(const QString& folder);

    std::optional<int> tokenId(std::string_view token) const;  // "<|ja|>", "<|endoftext|>"
    // A special token or a timestamp ("<|0.00|>"): no part of the text.
    bool isSpecial(int id) const;
    int size() const;  // one past the largest id

    // Text tokens for a prompt (no special tokens).
    std::vector<int> encode(const QString& text) const;
    // The raw bytes of one text token; empty for a special token or an unknown id.
    QByteArray bytes(int id) const;
    // The text of the ids, special tokens left out; an incomplete UTF-8 sequence at the end is
    // left out too (it would be completed by a later token).
    QString decode(std::span<const int> ids) const;

private:
    struct Data;
    std::shared_ptr<const Data> data_;
};

}  // namespace sorane::whisper
