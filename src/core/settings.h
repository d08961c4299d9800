#pragma once

#include "core/enums.h"
#include "platform/preferences.h"

#include <QObject>

#include <functional>
#include <optional>

namespace sorane {

// The user's persisted dictation choices. Every assignment is written to the store at once
// (even an equal one); observers hear only of changes. A choice the user makes on the settings
// page (key, mode, language, sounds, overlay) that cannot be written is not made: the value stays
// what the store holds, and saveFailed says so until the next such write succeeds.
class VoiceInputSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sounds READ sounds WRITE setSounds NOTIFY soundsChanged)
    Q_PROPERTY(bool showOverlay READ showOverlay WRITE setShowOverlay NOTIFY showOverlayChanged)
    Q_PROPERTY(bool guideSeen READ guideSeen WRITE setGuideSeen NOTIFY guideSeenChanged)
    Q_PROPERTY(bool accessibilityPrompted READ accessibilityPrompted WRITE setAccessibilityPrompted NOTIFY
                   accessibilityPromptedChanged)
    Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY saveFailedChanged)

public:
    // keepsLastText: whether the last dictated text may be kept on disk; the application passes
    // the history's switch (history::isEnabled). Empty: always.
    VoiceInputSettings(Preferences& defaults, std::function<bool()> keepsLastText, QObject* parent = nullptr);

    TriggerKey key() const { return key_; }
    PressMode mode() const { return mode_; }
    InputLanguage language() const { return language_; }
    bool sounds() const { return sounds_; }
    bool showOverlay() const { return showOverlay_; }
    const std::optional<QString>& lastText() const { return lastText_; }
    bool guideSeen() const { return guideSeen_; }
    bool accessibilityPrompted() const { return accessibilityPrompted_; }
    bool saveFailed() const { return saveFailed_; }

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
    void saveFailedChanged();

private:
    // Notes whether a choice's write worked; false: leave the choice as it was.
    bool stored(bool written);

    Preferences& defaults_;
    std::function<bool()> keepsLastText_;
    // fn almost never reaches an X server, so a new user's first tap is the right Ctrl key.
    TriggerKey key_ = TriggerKey::rightControl;
    PressMode mode_ = PressMode::toggle;
    InputLanguage language_ = InputLanguage::ja;
    bool sounds_ = true;
    bool showOverlay_ = true;
    std::optional<QString> lastText_;
    bool guideSeen_ = false;
    bool accessibilityPrompted_ = false;
    bool saveFailed_ = false;
};

}  // namespace sorane
