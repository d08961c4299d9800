#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace MeCab {
class Tagger;
}

namespace sorane::text {

struct WordToken {
    qsizetype startUtf16 = 0;
    qsizetype endUtf16 = 0;
    QString surface;
    QString reading;  // katakana from the dictionary; empty when it has none
    bool punctuation = false;  // symbols and spaces, which belong to no word
};

// Japanese words and readings from MeCab with the IPA dictionary. Loading the dictionary is slow,
// so the application keeps one tagger (shared()) for the whole process.
class JapaneseTokenizer {
public:
    // Tries each folder in order; without a usable one the tokenizer is unavailable and says so
    // in the log once.
    explicit JapaneseTokenizer(const QStringList& dictionaryCandidates = defaultDictionaryCandidates());
    ~JapaneseTokenizer();
    JapaneseTokenizer(const JapaneseTokenizer&) = delete;
    JapaneseTokenizer& operator=(const JapaneseTokenizer&) = delete;

    static JapaneseTokenizer& shared();
    // $SORANE_MECAB_DICDIR first, then where Debian and the usual builds put the UTF-8 IPA dictionary.
    static QStringList defaultDictionaryCandidates();

    bool available() const { return tagger_ != nullptr; }
    const QString& dictionary() const { return dictionary_; }

    // Tokens in text order; nothing when the tokenizer is unavailable.
    std::vector<WordToken> tokenize(const QString& text) const;

private:
    std::unique_ptr<MeCab::Tagger> tagger_;
    QString dictionary_;
    mutable std::mutex mutex_;
};

}  // namespace sorane::text
