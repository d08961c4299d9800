/*
 * Loads the user's choices from the preference store once, at construction, and afterwards answers
 * reads from memory. The setters write to the store first and then go through assign, which
 * changes the field and signals only on a real change. For the choices made on the settings page,
 * a failed write stops the setter before assign, and stored keeps saveFailed in step.
 */
#include "core/settings.h"

namespace sorane {

namespace {

const QString kKey = QStringLiteral("key");
const QString kKeyMovedToFn = QStringLiteral("keyMovedToFn");
const QString kMode = QStringLiteral("mode");
const QString kLanguage = QStringLiteral("language");
const QString kSounds = QStringLiteral("sounds");
const QString kOverlay = QStringLiteral("overlay");
const QString kLastDictation = QStringLiteral("lastDictation");
const QString kGuideSeen = QStringLiteral("guideSeen");
const QString kAccessibilityPrompted = QStringLiteral("accessibilityPrompted");

// The field is changed before the signal, so a slot that reads the getter sees the new value. The
// store write has already happened in the setter, which is why an equal value can return early
// here.
template <typename T, typename Signal>
void assign(QObject* self, T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(static_cast<VoiceInputSettings*>(self)->*signal)();
}

}  // namespace

VoiceInputSettings::VoiceInputSettings(Preferences& defaults, std::function<bool()> keepsLastText, QObject* parent)
    : QObject(parent), defaults_(defaults), keepsLastText_(std::move(keepsLastText)) {
    if (!keepsLastText_) keepsLastText_ = [] { return true; };

    // A stored "rightCommand" from before the flag moves to fn exactly once.
    if (auto raw = defaults_.stringValue(kKey)) {
        if (auto key = triggerKeyFromRaw(*raw)) {
            if (*key != TriggerKey::rightCommand) key_ = *key;
            else if (defaults_.boolValue(kKeyMovedToFn).value_or(false)) key_ = TriggerKey::rightCommand;
            else {
                key_ = TriggerKey::fn;
                defaults_.setString(kKey, rawValue(TriggerKey::fn));
            }
        }
    }
    // Set on every construction, also when no key was stored, so a rightCommand the user picks
    // later is kept at the next start.
    defaults_.setBool(kKeyMovedToFn, true);

    // A missing or unknown value falls back to toggle; only the exact text "hold" selects hold.
    mode_ = defaults_.stringValue(kMode) == QStringLiteral("hold") ? PressMode::hold : PressMode::toggle;
    if (auto raw = defaults_.stringValue(kLanguage))
        language_ = inputLanguageFromRaw(*raw).value_or(InputLanguage::ja);
    sounds_ = defaults_.boolValue(kSounds).value_or(true);
    showOverlay_ = defaults_.boolValue(kOverlay).value_or(true);
    // When the text may not be kept, a copy left by an earlier run is deleted at startup.
    if (keepsLastText_()) lastText_ = defaults_.stringValue(kLastDictation);
    else defaults_.remove(kLastDictation);
    guideSeen_ = defaults_.boolValue(kGuideSeen).value_or(false);
    accessibilityPrompted_ = defaults_.boolValue(kAccessibilityPrompted).value_or(false);
}

// The flag flips only when the outcome contradicts it. With saveFailed_ false, a write that
// returns false sets it and signals; a second failure changes nothing; the next success clears it
// and signals again.
bool VoiceInputSettings::stored(bool written) {
    if (written == saveFailed_) {
        saveFailed_ = !written;
        Q_EMIT saveFailedChanged();
    }
    return written;
}

void VoiceInputSettings::setKey(TriggerKey value) {
    if (!stored(defaults_.setString(kKey, rawValue(value)))) return;
    assign(this, key_, value, &VoiceInputSettings::keyChanged);
}

void VoiceInputSettings::setMode(PressMode value) {
    if (!stored(defaults_.setString(kMode, rawValue(value)))) return;
    assign(this, mode_, value, &VoiceInputSettings::modeChanged);
}

void VoiceInputSettings::setLanguage(InputLanguage value) {
    if (!stored(defaults_.setString(kLanguage, rawValue(value)))) return;
    assign(this, language_, value, &VoiceInputSettings::languageChanged);
}

void VoiceInputSettings::setSounds(bool value) {
    if (!stored(defaults_.setBool(kSounds, value))) return;
    assign(this, sounds_, value, &VoiceInputSettings::soundsChanged);
}

void VoiceInputSettings::setShowOverlay(bool value) {
    if (!stored(defaults_.setBool(kOverlay, value))) return;
    assign(this, showOverlay_, value, &VoiceInputSettings::showOverlayChanged);
}

// The switch is asked on each call and governs the disk alone: with keeping off, the stored copy
// is removed but the text stays in memory for this run.
void VoiceInputSettings::setLastText(std::optional<QString> value) {
    if (!keepsLastText_() || !value) defaults_.remove(kLastDictation);
    else defaults_.setString(kLastDictation, *value);
    assign(this, lastText_, std::move(value), &VoiceInputSettings::lastTextChanged);
}

// The write's result is not passed to stored, so this flag and the one below leave saveFailed
// untouched.
void VoiceInputSettings::setGuideSeen(bool value) {
    defaults_.setBool(kGuideSeen, value);
    assign(this, guideSeen_, value, &VoiceInputSettings::guideSeenChanged);
}

void VoiceInputSettings::setAccessibilityPrompted(bool value) {
    defaults_.setBool(kAccessibilityPrompted, value);
    assign(this, accessibilityPrompted_, value, &VoiceInputSettings::accessibilityPromptedChanged);
}

}  // namespace sorane
