/*
 * Splits text into words with their dictionary readings by running MeCab and mapping its byte
 * offsets back to UTF-16. The constructor takes the first candidate folder that MeCab can open; if
 * none works, tagger_ stays null and tokenize() returns nothing. A single tagger serves all
 * callers of an instance, so tokenize() holds mutex_ while it parses and reads the result.
 */
#include "text/japanese_tokenizer.h"

#include "core/log.h"
#include "text/unicode/unicode.h"

#include <mecab.h>

#include <QFileInfo>

#include <unicode/uchar.h>

#include <algorithm>

namespace sorane::text {

namespace {

// The empty check matters because an empty folder would otherwise look for /sys.dic in the root
// directory.
bool isDictionary(const QString& dir) {
    return !dir.isEmpty() && QFileInfo::exists(dir + QStringLiteral("/sys.dic")) &&
           QFileInfo::exists(dir + QStringLiteral("/dicrc"));
}

// ASCII punctuation comes out of the IPA dictionary as unknown nouns, not as symbols.
bool isPunctuation(const QString& surface) {
    // The empty test is needed because all_of is true for an empty range. Only the Unicode P
    // categories count, so "!" passes and "+", a math symbol, does not.
    const std::vector<char32_t> c = scalars(surface);
    return !c.empty() && std::all_of(c.begin(), c.end(), [](char32_t s) {
        return (U_GET_GC_MASK(static_cast<UChar32>(s)) & U_GC_P_MASK) != 0;
    });
}

}  // namespace

QStringList JapaneseTokenizer::defaultDictionaryCandidates() {
    QStringList dirs;
    const QString fromEnvironment = qEnvironmentVariable("SORANE_MECAB_DICDIR");
    if (!fromEnvironment.isEmpty()) dirs << fromEnvironment;
    dirs << QStringLiteral("/var/lib/mecab/dic/ipadic-utf8")
         << QStringLiteral("/usr/lib/x86_64-linux-gnu/mecab/dic/mecab-ipadic-utf8")
         << QStringLiteral("/usr/lib/aarch64-linux-gnu/mecab/dic/mecab-ipadic-utf8")
         << QStringLiteral("/usr/lib/mecab/dic/ipadic-utf8") << QStringLiteral("/usr/lib64/mecab/dic/ipadic-utf8")
         << QStringLiteral("/usr/local/lib/mecab/dic/ipadic-utf8") << QStringLiteral("/var/lib/mecab/dic/debian");
    return dirs;
}

JapaneseTokenizer::JapaneseTokenizer(const QStringList& dictionaryCandidates) {
    for (const QString& dir : dictionaryCandidates) {
        if (!isDictionary(dir)) continue;
        // An empty resource file: the dictionary folder alone configures the tagger.
        const QByteArray arguments = "-r /dev/null -d " + QFile::encodeName(dir);
        // A folder that has the files but fails to open is logged, and the next candidate is
        // tried.
        tagger_.reset(MeCab::createTagger(arguments.constData()));
        if (tagger_) {
            dictionary_ = dir;
            return;
        }
        log::error("MeCab の辞書を開けない: %{public}s", {QString::fromUtf8(MeCab::getTaggerError())});
    }
    log::error("MeCab の辞書が見つからない。修正から候補を作らない: %{public}s",
               {dictionaryCandidates.join(QStringLiteral(", "))});
}

// Defined here because the unique_ptr needs the complete MeCab::Tagger type, which the header only
// declares.
JapaneseTokenizer::~JapaneseTokenizer() = default;

JapaneseTokenizer& JapaneseTokenizer::shared() {
    // Built on the first call, which therefore pays for loading the dictionary; C++ makes this
    // initialization thread-safe.
    static JapaneseTokenizer tokenizer;
    return tokenizer;
}

std::vector<WordToken> JapaneseTokenizer::tokenize(const QString& input) const {
    std::vector<WordToken> tokens;
    if (!tagger_ || input.isEmpty()) return tokens;
    // Valid UTF-16, so that every scalar has one UTF-8 form and byte offsets map back.
    const QString text = withPairedSurrogates(input);
    const QByteArray utf8 = text.toUtf8();
    // Maps each UTF-8 byte to the UTF-16 offset of its character, with one extra entry for the
    // end. "aあ" gives 0,1,1,1,2, so a token on bytes 1 to 4 becomes units 1 to 2.
    std::vector<qsizetype> utf16At(static_cast<std::size_t>(utf8.size()) + 1, text.size());
    {
        qsizetype byte = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            qsizetype units = 1;
            if (text[i].isHighSurrogate() && i + 1 < text.size()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                units = 2;
            }
            const int length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            for (int k = 0; k < length; ++k) utf16At[static_cast<std::size_t>(byte + k)] = i;
            byte += length;
            i += units - 1;
        }
    }
    // Held through the loop, not just the parse: the nodes belong to the tagger, and its next
    // parse overwrites them.
    std::lock_guard lock(mutex_);
    const MeCab::Node* node = tagger_->parseToNode(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    for (; node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE || node->length == 0) continue;
        // The surface points into the utf8 buffer, so the difference is a byte offset and utf8
        // must live until the loop ends.
        const qsizetype startByte = node->surface - utf8.constData();
        const qsizetype endByte = startByte + node->length;
        if (startByte < 0 || endByte > utf8.size()) continue;
        WordToken token;
        token.startUtf16 = utf16At[static_cast<std::size_t>(startByte)];
        token.endUtf16 = utf16At[static_cast<std::size_t>(endByte)];
        token.surface = text.mid(token.startUtf16, token.endUtf16 - token.startUtf16);
        const QStringList feature = QString::fromUtf8(node->feature).split(u',');
        token.punctuation = (!feature.isEmpty() && feature[0] == QStringLiteral("記号")) || isPunctuation(token.surface);
        // In the IPA layout field 0 is the part of speech and field 7 the reading. Unknown words
        // have fewer fields, so the size is checked first.
        if (feature.size() > 7 && feature[7] != QStringLiteral("*")) token.reading = feature[7];
        tokens.push_back(std::move(token));
    }
    return tokens;
}

}  // namespace sorane::text
