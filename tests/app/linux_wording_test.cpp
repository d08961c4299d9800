#include "audio/speech_transcriber_service.h"
#include "core/enums.h"

#include <gtest/gtest.h>

namespace sorane {
namespace {

// Every landed text that names a macOS thing, in its Linux wording.
TEST(LinuxWording, TextsNameWhatALinuxUserHas) {
    const std::vector<std::pair<QString, QString>> texts = {
        {displayName(TriggerKey::rightCommand), QStringLiteral("右の Super")},
        {displayName(TriggerKey::rightOption), QStringLiteral("右の Alt")},
        {displayName(TriggerKey::rightControl), QStringLiteral("右の Ctrl")},
        {displayName(TriggerKey::rightShift), QStringLiteral("右の ⇧ Shift")},
        {displayName(TriggerKey::fn), QStringLiteral("fn キー")},
        {shortLabel(TriggerKey::rightCommand), QStringLiteral("右Super")},
        {shortLabel(TriggerKey::rightOption), QStringLiteral("右Alt")},
        {shortLabel(TriggerKey::rightControl), QStringLiteral("右Ctrl")},
        {shortLabel(TriggerKey::rightShift), QStringLiteral("右⇧")},
        {shortLabel(TriggerKey::fn), QStringLiteral("fn")},
        {SpeechTranscriberService::unavailableText(InputLanguage::ko), QStringLiteral("このパソコンでは韓国語の文字起こしが使えません")},
    };
    for (const auto& [text, expected] : texts) EXPECT_EQ(text, expected);
    const QStringList macNouns{QStringLiteral("Mac"), QStringLiteral("⌘"), QStringLiteral("⌥"), QStringLiteral("⌃"),
                               QStringLiteral("🌐"), QStringLiteral("Command"), QStringLiteral("Option"),
                               QStringLiteral("Finder"), QStringLiteral("メニューバー")};
    for (const auto& [text, expected] : texts)
        for (const QString& noun : macNouns) EXPECT_FALSE(text.contains(noun)) << text.toStdString();
}

}  // namespace
}  // namespace sorane
