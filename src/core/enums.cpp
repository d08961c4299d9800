/*
 * Translates the enum cases to the raw names that settings store and to the Japanese labels that
 * screens show, and raw names back to cases. The way back searches with rawValue itself, so the
 * two directions cannot drift apart. Labels may change freely, but a changed raw name makes
 * choices already stored under the old one unreadable.
 */
#include "core/enums.h"

namespace sorane {

namespace {

// Compares raw with each case's name in turn: "zh-Hans" fails on ja and en and matches the third
// entry, while "zh-hans" matches none because the comparison is case-sensitive. A case left out of
// the array could be written but not read back.
template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<E, N>& all, const QString& raw) {
    for (E value : all)
        if (rawValue(value) == raw) return value;
    return std::nullopt;
}

}  // namespace

QString rawValue(TriggerKey key) {
    switch (key) {
    case TriggerKey::rightCommand: return QStringLiteral("rightCommand");
    case TriggerKey::rightOption: return QStringLiteral("rightOption");
    case TriggerKey::rightControl: return QStringLiteral("rightControl");
    case TriggerKey::rightShift: return QStringLiteral("rightShift");
    case TriggerKey::fn: return QStringLiteral("fn");
    }
    // Reached only by a value outside the enum. Leaving out a default lets the compiler warn when
    // a new case has no name.
    return {};
}

QString rawValue(PressMode mode) {
    return mode == PressMode::hold ? QStringLiteral("hold") : QStringLiteral("toggle");
}

// isJapanese tests these names for the prefix "ja", so a new language whose name begins that way
// would get Japanese filler removal too.
QString rawValue(InputLanguage language) {
    switch (language) {
    case InputLanguage::ja: return QStringLiteral("ja");
    case InputLanguage::en: return QStringLiteral("en");
    case InputLanguage::zhHans: return QStringLiteral("zh-Hans");
    case InputLanguage::ko: return QStringLiteral("ko");
    case InputLanguage::es: return QStringLiteral("es");
    }
    return {};
}

QString displayName(TriggerKey key) {
    switch (key) {
    case TriggerKey::rightCommand: return QStringLiteral("右の Super");
    case TriggerKey::rightOption: return QStringLiteral("右の Alt");
    case TriggerKey::rightControl: return QStringLiteral("右の Ctrl");
    case TriggerKey::rightShift: return QStringLiteral("右の ⇧ Shift");
    case TriggerKey::fn: return QStringLiteral("fn キー");
    }
    return {};
}

QString shortLabel(TriggerKey key) {
    switch (key) {
    case TriggerKey::rightCommand: return QStringLiteral("右Super");
    case TriggerKey::rightOption: return QStringLiteral("右Alt");
    case TriggerKey::rightControl: return QStringLiteral("右Ctrl");
    case TriggerKey::rightShift: return QStringLiteral("右⇧");
    case TriggerKey::fn: return QStringLiteral("fn");
    }
    return {};
}

QString displayName(PressMode mode) {
    return mode == PressMode::hold ? QStringLiteral("押している間だけ聞く")
                                   : QStringLiteral("1回押して始め、もう1回で止める");
}

QString displayName(InputLanguage language) {
    switch (language) {
    case InputLanguage::ja: return QStringLiteral("日本語");
    case InputLanguage::en: return QStringLiteral("英語");
    case InputLanguage::zhHans: return QStringLiteral("中国語(簡体字)");
    case InputLanguage::ko: return QStringLiteral("韓国語");
    case InputLanguage::es: return QStringLiteral("スペイン語");
    }
    return {};
}

std::optional<TriggerKey> triggerKeyFromRaw(const QString& raw) { return fromRaw(allTriggerKeys, raw); }
std::optional<PressMode> pressModeFromRaw(const QString& raw) { return fromRaw(allPressModes, raw); }
std::optional<InputLanguage> inputLanguageFromRaw(const QString& raw) { return fromRaw(allInputLanguages, raw); }

}  // namespace sorane
