/*
 * Turns plain settings values into the Japanese texts, list positions and conditions of the
 * settings page. The functions keep no state, so the same input gives the same row. The speech
 * model functions belong together: the names list and the index function must agree on the order,
 * which is the offered models first and the user's own folder last.
 */
#include "ui/settings_content.h"

#include "audio/speech_model_choice.h"

#include <algorithm>

namespace sorane {

QString fnUsageNowText(FnUsage usage) { return QStringLiteral("いまは「") + displayName(usage) + QStringLiteral("」"); }

// No row at all outside Wayland. Otherwise the input method add-on decides between two status
// texts, and ok stays false without it.
std::optional<WaylandRow> waylandRow(const DesktopSession& session) {
    if (!session.wayland) return std::nullopt;
    WaylandRow row;
    if (session.inputMethodKeys) {
        row.status = QStringLiteral("入力メソッドのアドオンが動いています");
        row.ok = true;
        row.note = QStringLiteral("キーと文字は、fcitx5 を通してどの窓の入力欄にも届きます。");
    } else {
        row.status = QStringLiteral("キーは X11 で動くアプリの窓でしか届きません");
        row.note = QStringLiteral("fcitx5 の設定の「アドオン」で「Sorane」をオンにすると、キーと文字がどの窓の入力欄にも"
                                  "届きます。または、デスクトップのキーボードの設定で、ショートカットのコマンドに"
                                  "「sorane -toggle」を割り当てます。");
    }
    // Appended to whichever note was chosen above, so a shortcut is mentioned with or without the
    // add-on.
    if (session.shortcut)
        row.note += QStringLiteral("ショートカット「") + *session.shortcut +
                    QStringLiteral("」でも、音声入力を始めたり終えたりできます。");
    return row;
}

bool modelFetchOffered(ModelState::Case state) {
    return state != ModelState::Case::installed && state != ModelState::Case::installing;
}

namespace {

// Only the part of the repository after its last slash is shown, so "owner/whisper-small" becomes
// "whisper-small". A size of 0 or less means unknown and is left out along with its comma.
QString optionName(const SpeechModelOption& option, qint64 bytes) {
    QString detail = option.repo.section(QLatin1Char('/'), -1);
    if (bytes > 0) detail += QStringLiteral(", ") + megabytesText(bytes);
    return option.title + QStringLiteral(" (") + detail + QStringLiteral(")");
}

QString ownFolderName(const QString& folder) {
    return folder.isEmpty() ? QStringLiteral("自分のフォルダ") : QStringLiteral("自分のフォルダ (") + folder + QStringLiteral(")");
}

}  // namespace

QStringList speechModelChoiceNames(const std::map<QString, qint64>& sizes, const QString& ownFolder) {
    QStringList names;
    for (const SpeechModelOption& option : speechModelOptions()) {
        const auto size = sizes.find(option.repo);
        // A repository missing from the map passes 0, which optionName shows as no size.
        names << optionName(option, size != sizes.end() ? size->second : 0);
    }
    names << ownFolderName(ownFolder);
    return names;
}

QString speechModelName(const QString& stored) {
    const SpeechModelChoice choice = SpeechModelChoice::fromStored(stored);
    if (choice.isOwnFolder()) return ownFolderName(choice.folder);
    for (const SpeechModelOption& option : speechModelOptions())
        if (option.repo == choice.repo) return optionName(option, option.downloadBytes);
    // A stored repository that is not among the options is still named, by its full identifier.
    return choice.repo;
}

int speechModelChoiceIndex(const QString& stored) {
    const SpeechModelChoice choice = SpeechModelChoice::fromStored(stored);
    const auto& options = speechModelOptions();
    // The folder entry follows the options in speechModelChoiceNames, so its index equals their
    // count: with three options it is 3.
    if (choice.isOwnFolder()) return static_cast<int>(options.size());
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].repo == choice.repo) return static_cast<int>(i);
    // A repository that is not offered matches no name, so callers must expect -1.
    return -1;
}

QString entryCountText(qsizetype count) { return QString::number(count) + QStringLiteral(" 件"); }

std::optional<QString> candidateNotice(std::optional<qsizetype> candidates) {
    if (!candidates || *candidates <= 0) return std::nullopt;
    return QStringLiteral("確認待ちの言葉が ") + QString::number(*candidates) +
           QStringLiteral(" 件あります。「辞書を開く」から、辞書に追加するかを決めます。");
}

bool microphoneAwaitingAnswer(MicAuthorization status) { return status == MicAuthorization::notDetermined; }

bool microphoneGranted(MicAuthorization status) { return status == MicAuthorization::authorized; }

int settingsFrameMaxHeight(std::optional<int> availableHeight) {
    // 740 is also what a screen with 800 available would get.
    if (!availableHeight) return 740;
    // Leaves 60 px of the screen free but never goes below 420: 1040 gives 980, while 460 gives
    // 420 and not 400.
    return std::max(*availableHeight - 60, 420);
}

}  // namespace sorane
