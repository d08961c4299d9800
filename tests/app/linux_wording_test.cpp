/*
 * Compares Japanese interface texts with their exact expected wording, then searches the same
 * texts for words that belong to another desktop. Each test builds a list of pairs, the text the
 * program gives and the text wanted, and runs both passes over it. The second pass looks only at
 * the program's text, so it still fails when a foreign word has been written into the expected
 * wording as well.
 */
#include "audio/speech_transcriber_service.h"
#include "core/enums.h"
#include "ui/guide_content.h"

#include <gtest/gtest.h>

namespace sorane {
namespace {

// Every landed text that names a thing of another desktop, in its Linux wording.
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
    // ⇧ is missing from this list because the expected Shift texts above contain it; adding it
    // would make the test fail.
    const QStringList foreignNouns{QStringLiteral("Mac"), QStringLiteral("⌘"), QStringLiteral("⌥"), QStringLiteral("⌃"),
                               QStringLiteral("🌐"), QStringLiteral("Command"), QStringLiteral("Option"),
                               QStringLiteral("Finder"), QStringLiteral("メニューバー")};
    for (const auto& [text, expected] : texts)
        for (const QString& noun : foreignNouns) EXPECT_FALSE(text.contains(noun)) << text.toStdString();
}

// The guide's computed texts that would name a thing of another desktop (its page texts are checked on the pages).
TEST(LinuxWording, GuideTextsNameWhatALinuxUserHas) {
    SetupFacts translocated;
    translocated.translocated = true;
    // Kept in a variable because two of its rows, 0 and 2, are checked below. Rows are read by
    // position, so a new order in the checklist means new indexes here.
    const std::vector<CheckRow> rows = setupChecklist(translocated);
    SetupFacts installed;
    // Restricted and denied access must both lead to the same microphone hint.
    SetupFacts noMicrophone, refused;
    noMicrophone.microphone = MicAuthorization::restricted;
    refused.microphone = MicAuthorization::denied;
    // A row without a hint becomes an empty string through value_or, so it shows up as a failed
    // comparison rather than a read of an empty optional.
    const std::vector<std::pair<QString, QString>> texts = {
        {rows[2].hint.value_or(QString()), QStringLiteral("先に1の「アプリケーションフォルダに移す」を済ませてください。")},
        {setupChecklist(noMicrophone)[0].hint.value_or(QString()), QStringLiteral("マイクをつなぎ、サウンドの設定で入力の装置に選びます。")},
        {setupChecklist(refused)[0].hint.value_or(QString()), QStringLiteral("マイクをつなぎ、サウンドの設定で入力の装置に選びます。")},
        {rows[0].detail, QStringLiteral("いまはアプリケーションフォルダの外(ダウンロードフォルダや一時フォルダ、取り外せるドライブ)から"
                                        "開いているため、一時的な場所でアプリが動いています。このままでは、アクセシビリティを許可しても"
                                        "有効になりません。")},
        {setupChecklist(installed)[1].hint.value_or(QString()), QStringLiteral("デスクトップのアクセシビリティ(支援技術)をオンにします。")},
        {fnUsageEffect(FnUsage::dictation), QStringLiteral("パソコンの音声入力")},
        {liveKeyCapText(TriggerKey::fn).label + liveKeyCapText(TriggerKey::fn).sub, QStringLiteral("fn")},
        {guideHeader(GuideTopic::settings, TriggerKey::fn).lead,
         QStringLiteral("ホームの窓の「設定」と「辞書」で変えられます。ホームの窓は、Sorane のアイコンを押すか、トレイの Sorane の印 →「ホーム…」で開きます。")},
    };
    for (const auto& [text, expected] : texts) EXPECT_EQ(text, expected);
    // The search is case-sensitive: "Mac" does not match inside "macOS", so both are listed.
    for (const auto& [text, expected] : texts)
        for (const char* noun : {"Mac", "⌘", "🌐", "Finder", "メニューバー", "macOS", "ディスクイメージ", "システム設定の一覧"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(noun))) << text.toStdString();
}

}  // namespace
}  // namespace sorane
