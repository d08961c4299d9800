#include "vocabulary/text_cleaning.h"

#include "text/unicode/unicode.h"

#include <array>
#include <cstdint>

namespace sorane {

namespace {

bool isAsciiAlphanumeric(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// A trie over UTF-16 code units in one flat array; children are kept sorted for binary search.
class Trie {
public:
    struct Node {
        std::vector<std::pair<char16_t, std::int32_t>> children;
        std::int32_t output = -1;  // index into outputs
    };

    Trie() : nodes_(1) {}

    void insert(QStringView key, const QString& output) {
        std::int32_t node = 0;
        for (QChar c : key) {
            std::int32_t next = child(node, c.unicode());
            if (next < 0) {
                next = static_cast<std::int32_t>(nodes_.size());
                auto& children = nodes_[static_cast<std::size_t>(node)].children;
                auto at = std::lower_bound(children.begin(), children.end(), c.unicode(),
                                           [](const auto& p, char16_t u) { return p.first < u; });
                children.insert(at, {c.unicode(), next});
                nodes_.emplace_back();
            }
            node = next;
        }
        Node& last = nodes_[static_cast<std::size_t>(node)];
        if (last.output < 0) {
            last.output = static_cast<std::int32_t>(outputs_.size());
            outputs_.push_back(output);
        } else {
            outputs_[static_cast<std::size_t>(last.output)] = output;
        }
    }

    std::int32_t child(std::int32_t node, char16_t unit) const {
        const auto& children = nodes_[static_cast<std::size_t>(node)].children;
        auto at = std::lower_bound(children.begin(), children.end(), unit,
                                   [](const auto& p, char16_t u) { return p.first < u; });
        return at != children.end() && at->first == unit ? at->second : -1;
    }

    const Node& node(std::int32_t index) const { return nodes_[static_cast<std::size_t>(index)]; }
    const QString& output(std::int32_t index) const { return outputs_[static_cast<std::size_t>(index)]; }
    bool empty() const { return outputs_.empty(); }

private:
    std::vector<Node> nodes_;
    std::vector<QString> outputs_;
};

constexpr std::array<const char16_t*, 9> longFillers = {u"えーっと", u"えーと", u"えっと", u"あのー", u"あのう",
                                                        u"うーん",   u"うーむ", u"えー",   u"んー"};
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
    Trie trie;
    for (const VocabularyEntry& e : entries) {
        const QString key = text::trimmed(e.from);
        if (key.isEmpty() || text::canonicallyEqual(key, e.to)) continue;
        trie.insert(key, e.to);
    }
    if (trie.empty() || text.isEmpty()) return text;

    std::array<bool, 256> starts{};
    for (const auto& [unit, next] : trie.node(0).children) starts[unit & 0xFF] = true;

    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    QString out;
    bool replaced = false;
    qsizetype copied = 0;
    qsizetype position = 0;
    while (position < size) {
        const char16_t unit = units[position];
        if (!starts[unit & 0xFF] ||
            (position > 0 && isAsciiAlphanumeric(unit) && isAsciiAlphanumeric(units[position - 1]))) {
            ++position;
            continue;
        }
        std::int32_t node = 0;
        qsizetype bestEnd = -1;
        std::int32_t bestNode = -1;
        for (qsizetype i = position; i < size; ++i) {
            node = trie.child(node, units[i]);
            if (node < 0) break;
            if (trie.node(node).output < 0) continue;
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
        out.append(trie.output(trie.node(bestNode).output));
        copied = position = bestEnd;
    }
    if (!replaced) return text;
    out.append(QStringView(units + copied, size - copied));
    return text::withPairedSurrogates(out);
}

std::optional<qsizetype> fillerLengthAt(QStringView utf16, qsizetype position) {
    if (position < 0 || position >= utf16.size()) return std::nullopt;
    const char16_t unit = utf16[position].unicode();
    if (unit != u'あ' && unit != u'う' && unit != u'え' && unit != u'ん') return std::nullopt;
    if (position > 0) {
        const char16_t before = utf16[position - 1].unicode();
        if (before >= 0x3040 && before <= 0x30FF && fillerParticles.find(before) == std::u16string_view::npos)
            return std::nullopt;
    }
    for (const char16_t* word : longFillers)
        if (startsWithAt(utf16, position, word)) return static_cast<qsizetype>(std::u16string_view(word).size());
    for (const char16_t* word : shortFillers) {
        const auto length = static_cast<qsizetype>(std::u16string_view(word).size());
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
        if (const std::optional<qsizetype> length = fillerLengthAt(units, position)) {
            position += *length;
            while (position < units.size() && isFillerSeparator(units[position].unicode())) ++position;
            continue;
        }
        out.append(units[position]);
        ++position;
    }
    qsizetype lead = 0;
    while (lead < out.size() && isFillerSeparator(out[lead].unicode())) ++lead;
    return out.mid(lead);
}

QString cleanTranscript(const QString& text, InputLanguage language, const VocabularySettings& settings) {
    QString result = replaceHeardWords(text, settings.entries);
    if (settings.removeFillers && isJapanese(language)) result = stripFillers(result);
    return result;
}

}  // namespace sorane
