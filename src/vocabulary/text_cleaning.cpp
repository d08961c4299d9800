/*
 * Cleans a transcript in two passes: dictionary words are replaced first, then Japanese fillers
 * are cut from the result. The replacement builds a trie of the trimmed keys for each call and
 * scans the text once, taking the longest key that fits at each position. The filler pass copies
 * the text unit by unit and asks fillerLengthAt at each position whether to skip ahead. Both work
 * on UTF-16 code units, and neither changes its input.
 */
#include "vocabulary/text_cleaning.h"

#include "text/unicode/unicode.h"

#include <array>
#include <cstdint>

namespace sorane {

namespace {

bool isAsciiAlphanumeric(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// A trie over UTF-16 code units. The edges live in one open-addressing table keyed by
// (node, unit), so building it per call costs no allocation per node.
class Trie {
public:
    // maximumUnits is the total length of the keys to be inserted. Each key unit adds at most one
    // edge, so the table stays at least half free and a probe meets a free slot. For 20 units the
    // capacity must reach 42, which gives 64 slots, 6 bits and a shift of 58.
    explicit Trie(std::size_t maximumUnits) {
        std::size_t capacity = 16;
        int bits = 4;
        while (capacity < 2 * maximumUnits + 2) capacity *= 2, ++bits;
        // One table per thread, reused: a fresh allocation per call would cost page faults.
        thread_local std::vector<Edge> table;
        // Clears the edges left by the previous call. The table is shared by the whole thread, so
        // constructing a second Trie on it would invalidate one still in use.
        table.assign(capacity, Edge{});
        edges_ = table.data();
        mask_ = capacity - 1;
        shift_ = 64 - bits;
        // Node 0 is the root; a node's number is its index in outputs_.
        outputs_.push_back(-1);
    }

    void insert(QStringView key, std::int32_t entry, std::array<bool, 256>& starts) {
        std::int32_t node = 0;
        for (QChar c : key) {
            // Only the low byte is noted, as a quick filter for the scan. It can let a wrong unit
            // through (U+3042 and U+0042 share 0x42), which the trie lookup then rejects, but it
            // never hides a real start.
            if (node == 0) starts[c.unicode() & 0xFF] = true;
            Edge& e = edges_[slot(node, c.unicode())];
            // A negative child marks a free slot, so this edge is new and gets the next node
            // number.
            if (e.child < 0) {
                e.parent = node;
                e.unit = c.unicode();
                e.child = static_cast<std::int32_t>(outputs_.size());
                outputs_.push_back(-1);
            }
            node = e.child;
        }
        outputs_[static_cast<std::size_t>(node)] = entry;  // a later entry with the same key wins
        hasKeys_ = true;
    }

    // The next node, or -1 when there is no such edge, because slot then returns a free slot.
    std::int32_t child(std::int32_t node, char16_t unit) const {
        return edges_[slot(node, unit)].child;
    }
    std::int32_t output(std::int32_t node) const { return outputs_[static_cast<std::size_t>(node)]; }
    bool empty() const { return !hasKeys_; }

private:
    struct Edge {
        std::int32_t parent = -1;
        std::int32_t child = -1;
        char16_t unit = 0;
    };

    // The edge's slot, or the free slot where it would go.
    std::size_t slot(std::int32_t node, char16_t unit) const {
        // The unit fills the low 16 bits and the node the bits above, so two different edges never
        // share a key.
        const std::uint64_t key = (static_cast<std::uint64_t>(node) << 16) | unit;
        // Fibonacci hashing: the product's top bits.
        std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
        while (true) {
            const Edge& e = edges_[i];
            if (e.child < 0 || (e.parent == node && e.unit == unit)) return i;
            i = (i + 1) & mask_;
        }
    }

    Edge* edges_ = nullptr;
    std::size_t mask_ = 0;
    int shift_ = 60;
    std::vector<std::int32_t> outputs_;  // per node: the entry whose output it holds, or -1
    bool hasKeys_ = false;
};

// The first match is taken, so a longer filler has to stand before its own prefix: with えー ahead
// of えーと, a stray と would stay in the text.
constexpr std::array<const char16_t*, 9> longFillers = {u"えーっと", u"えーと", u"えっと", u"あのー", u"あのう",
                                                        u"うーん",   u"うーむ", u"えー",   u"んー"};
// These are also parts of ordinary words, so they count only before one of shortFillerFollowers:
// あの、 is a filler, あの人 is not.
constexpr std::array<const char16_t*, 3> shortFillers = {u"あの", u"えと", u"え"};
constexpr std::u16string_view fillerParticles = u"はがをにでもと";
constexpr std::u16string_view shortFillerFollowers = u"、。?？, 　";
constexpr std::u16string_view fillerSeparators = u"、, 　";

bool startsWithAt(QStringView text, qsizetype position, std::u16string_view word) {
    const auto size = static_cast<qsizetype>(word.size());
    if (position + size > text.size()) return false;
    for (qsizetype i = 0; i < size; ++i)
        if (text[position + i].unicode() != word[static_cast<std::size_t>(i)]) return false;
    return true;
}

bool isFillerSeparator(char16_t c) { return fillerSeparators.find(c) != std::u16string_view::npos; }

}  // namespace

QString replaceHeardWords(const QString& text, const std::vector<VocabularyEntry>& entries) {
    if (text.isEmpty() || entries.empty()) return text;
    std::vector<QString> keys;
    keys.reserve(entries.size());
    std::size_t keyUnits = 0;
    for (const VocabularyEntry& e : entries) {
        keys.push_back(text::trimmed(e.from));
        keyUnits += static_cast<std::size_t>(keys.back().size());
    }
    Trie trie(keyUnits);
    std::array<bool, 256> starts{};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Canonical equality: a key that only differs from its output in normalization form is a
        // no-op, and taking part would hide a shorter key under it.
        if (keys[i].isEmpty() || text::canonicallyEqual(keys[i], entries[i].to)) continue;
        trie.insert(keys[i], static_cast<std::int32_t>(i), starts);
    }
    if (trie.empty()) return text;

    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    QString out;
    bool replaced = false;
    qsizetype copied = 0;
    qsizetype position = 0;
    while (position < size) {
        const char16_t unit = units[position];
        // Besides the first-unit filter, a match may not begin inside an ASCII word: the key "cat"
        // is not tried at the c of "concat".
        if (!starts[unit & 0xFF] ||
            (position > 0 && isAsciiAlphanumeric(unit) && isAsciiAlphanumeric(units[position - 1]))) {
            ++position;
            continue;
        }
        std::int32_t node = 0;
        qsizetype bestEnd = -1;
        std::int32_t bestNode = -1;
        // The walk goes on past a match in search of a longer one and remembers the last end that
        // does not split a word. With the keys "AI" and "AI model", the text "AI models" falls
        // back to "AI", since an s follows the longer key.
        for (qsizetype i = position; i < size; ++i) {
            node = trie.child(node, units[i]);
            if (node < 0) break;
            if (trie.output(node) < 0) continue;
            const bool splitsWord =
                isAsciiAlphanumeric(units[i]) && i + 1 < size && isAsciiAlphanumeric(units[i + 1]);
            if (!splitsWord) {
                bestEnd = i + 1;
                bestNode = node;
            }
        }
        if (bestEnd < 0) {
            ++position;
            continue;
        }
        if (!replaced) out.reserve(size);
        replaced = true;
        out.append(QStringView(units + copied, position - copied));
        out.append(entries[static_cast<std::size_t>(trie.output(bestNode))].to);
        // The scan resumes behind the match in the original text, so a replacement is not itself
        // searched for keys.
        copied = position = bestEnd;
    }
    if (!replaced) return text;
    out.append(QStringView(units + copied, size - copied));
    return text::withPairedSurrogates(out);
}

std::optional<qsizetype> fillerLengthAt(QStringView utf16, qsizetype position) {
    if (position < 0 || position >= utf16.size()) return std::nullopt;
    const char16_t unit = utf16[position].unicode();
    // Every filler in both lists begins with one of these four; a new filler with another first
    // character needs it added here.
    if (unit != u'あ' && unit != u'う' && unit != u'え' && unit != u'ん') return std::nullopt;
    if (position > 0) {
        const char16_t before = utf16[position - 1].unicode();
        // A kana just before means the position is probably inside a word, as in ねえ, so it is
        // rejected unless that kana is a particle. Kanji, punctuation and Latin letters before it
        // do not prevent a match.
        if (before >= 0x3040 && before <= 0x30FF && fillerParticles.find(before) == std::u16string_view::npos)
            return std::nullopt;
    }
    for (const char16_t* word : longFillers)
        if (startsWithAt(utf16, position, word)) return static_cast<qsizetype>(std::u16string_view(word).size());
    for (const char16_t* word : shortFillers) {
        const auto length = static_cast<qsizetype>(std::u16string_view(word).size());
        // A short filler at the very end of the text has no follower and is kept.
        if (!startsWithAt(utf16, position, word) || position + length >= utf16.size()) continue;
        if (shortFillerFollowers.find(utf16[position + length].unicode()) != std::u16string_view::npos) return length;
    }
    return std::nullopt;
}

QString stripFillers(const QString& text) {
    const QStringView units(text);
    QString out;
    out.reserve(text.size());
    qsizetype position = 0;
    while (position < units.size()) {
        // Looks at the original text, so the character before the position counts even if it has
        // just been removed.
        if (const std::optional<qsizetype> length = fillerLengthAt(units, position)) {
            // The separators behind a filler go with it: えーと、今日は becomes 今日は. A full stop or
            // question mark is no separator and stays.
            position += *length;
            while (position < units.size() && isFillerSeparator(units[position].unicode())) ++position;
            continue;
        }
        out.append(units[position]);
        ++position;
    }
    // Leading separators are dropped even when no filler was found, so 、今日は also becomes 今日は.
    qsizetype lead = 0;
    while (lead < out.size() && isFillerSeparator(out[lead].unicode())) ++lead;
    return out.mid(lead);
}

QString cleanTranscript(const QString& text, InputLanguage language, const VocabularySettings& settings) {
    // Replacement comes first, so a key that contains a filler still finds its text whole; the
    // filler pass then sees the replaced words too.
    QString result = replaceHeardWords(text, settings.entries);
    if (settings.removeFillers && isJapanese(language)) result = stripFillers(result);
    return result;
}

}  // namespace sorane
