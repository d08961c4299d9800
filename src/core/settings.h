#pragma once

#include "core/enums.h"
#include "platform/preferences.h"

#include <QObject>

#include <functional>
#include <optional>

namespace sorane {

// Whether the last dictated text may be kept on disk: the group's keepDictationHistory,
// true when the store is unavailable, the key missing or not a Boolean.
bool keepsDictationHistory(const Preferences& shared);

// The user's persisted dictation choices. Every assignment is written to the store at once
// (even an equal one); observers hear only of changes.
class VoiceInputSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sounds READ sounds WRITE setSounds NOTIFY soundsChanged)
    Q_PROPERTY(bool showOverlay READ showOverlay WRITE setShowOverlay NOTIFY showOverlayChanged)
    Q_PROPERTY(bool guideSeen READ guideSeen WRITE setGuideSeen NOTIFY guideSeenChanged)
    Q_PROPERTY(bool accessibilityPrompted READ accessibilityPrompted WRITE setAccessibilityPrompted NOTIFY
                   accessibilityPromptedChanged)

public:
    VoiceInputSettings(Preferences& defaults, std::function<bool()> keepsLastText, QObject* parent = nullptr);

    TriggerKey key() const { return key_; }
    PressMode mode() const { return mode_; }
    InputLanguage language() const { return language_; }
    bool sounds() const { return sounds_; }
    bool showOverlay() const { return showOverlay_; }
    const std::optional<QString>& lastText() const { return lastText_; }
    bool guideSeen() const { return guideSeen_; }
    bool accessibilityPrompted() const { return accessibilityPrompted_; }

    void setKey(TriggerKey value);
    void setMode(PressMode value);
    void setLanguage(InputLanguage value);
    void setSounds(bool value);
    void setShowOverlay(bool value);
    void setLastText(std::optional<QString> value);
    void setGuideSeen(bool value);
    void setAccessibilityPrompted(bool value);

    const std::function<bool()>& keepsLastText() const { return keepsLastText_; }

Q_SIGNALS:
    void keyChanged();
    void modeChanged();
    void languageChanged();
    void soundsChanged();
    void showOverlayChanged();
    void lastTextChanged();
    void guideSeenChanged();
    void accessibilityPromptedChanged();

private:
    Preferences& defaults_;
    std::function<bool()> keepsLastText_;
    TriggerKey key_ = TriggerKey::fn;
    PressMode mode_ = PressMode::toggle;
    InputLanguage language_ = InputLanguage::ja;
    bool sounds_ = true;
    bool showOverlay_ = true;
    std::optional<QString> lastText_;
    bool guideSeen_ = false;
    bool accessibilityPrompted_ = false;
};

}  // namespace sorane
