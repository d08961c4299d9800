#pragma once

#include <QString>

#include <array>
#include <optional>

namespace sorane {

enum class TriggerKey { rightCommand, rightOption, rightControl, rightShift, fn };
enum class PressMode { toggle, hold };
enum class InputLanguage { ja, en, zhHans, ko, es };

inline constexpr std::array allTriggerKeys{TriggerKey::rightCommand, TriggerKey::rightOption,
                                           TriggerKey::rightControl, TriggerKey::rightShift, TriggerKey::fn};
inline constexpr std::array allPressModes{PressMode::toggle, PressMode::hold};
inline constexpr std::array allInputLanguages{InputLanguage::ja, InputLanguage::en, InputLanguage::zhHans,
                                              InputLanguage::ko, InputLanguage::es};

QString rawValue(TriggerKey key);
QString rawValue(PressMode mode);
QString rawValue(InputLanguage language);
QString displayName(TriggerKey key);
QString displayName(PressMode mode);
QString displayName(InputLanguage language);
// The key's name on a key cap, where the screens have little room ("右Ctrl").
QString shortLabel(TriggerKey key);

// Exact raw values only; anything else is no case.
std::optional<TriggerKey> triggerKeyFromRaw(const QString& raw);
std::optional<PressMode> pressModeFromRaw(const QString& raw);
std::optional<InputLanguage> inputLanguageFromRaw(const QString& raw);

// Japanese filler removal applies to languages whose raw value begins with "ja".
inline bool isJapanese(InputLanguage language) { return rawValue(language).startsWith(QStringLiteral("ja")); }

}  // namespace sorane
