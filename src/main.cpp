#include "core/log.h"
#include "core/settings.h"
#include "core/voice_input_controller.h"
#include "history/history_file.h"
#include "platform/linux/preferences_file.h"

#include <QApplication>

#include <cstdio>

namespace {

// Until the desktop parts land, a microphone, recognizer and output that do nothing.
class NoAudio final : public sorane::AudioSource {
public:
    sorane::AudioStreamPtr start() override { throw sorane::VoiceInputError(QStringLiteral("マイクが見つかりません")); }
    void stop() override {}
    float level() const override { return 0; }
    std::optional<sorane::TimePoint> lastVoice() const override { return std::nullopt; }
};

class NoSpeech final : public sorane::SpeechToText {
public:
    QString transcribe(sorane::AudioStreamPtr stream, sorane::InputLanguage) override {
        while (stream->next()) {}
        return {};
    }
};

class NoSink final : public sorane::TextSink {
public:
    QCoro::Task<sorane::InsertResult> insert(QString) override { co_return sorane::InsertResult::skipped; }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Sorane: デスクトップの画面が見つかりません(DISPLAY が設定されていません)\n");
        return 1;
    }
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Sorane"));
    app.setOrganizationDomain(QStringLiteral("pelgo.com"));

    sorane::FilePreferences defaults(sorane::FilePreferences::standardPath(), sorane::argumentDomain(app.arguments()));
    sorane::FilePreferences shared(sorane::FilePreferences::sharedPath(), {}, sorane::FilePreferences::Access::readOnly);
    sorane::VoiceInputSettings settings(defaults, [&shared] { return sorane::history::isEnabled(shared); });
    sorane::VoiceInputController controller(settings, std::make_shared<NoAudio>(), std::make_shared<NoSpeech>(),
                                            std::make_shared<NoSink>(), {});
    sorane::log::info("起動 キー=%{public}s 押し方=%{public}s", {sorane::rawValue(settings.key()), sorane::rawValue(settings.mode())});
    return 0;
}
