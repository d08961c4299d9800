/*
 * Serves the fixed list of models that the settings offer and finds entries in it by id or
 * repository. The lookups share one static table, so the references, pointers and span handed out
 * stay valid while the program runs. A separate helper turns byte counts into the text shown for a
 * download.
 */
#include "audio/whisper/model_choices.h"

#include <array>

namespace sorane::whisper {

namespace {

// Sizes as the hub announced them for the files that ModelHub fetches.
const std::array<ModelChoice, 5>& table() {
    static const std::array<ModelChoice, 5> choices{{
        {QStringLiteral("standard"), QStringLiteral("標準"), QStringLiteral("openai/whisper-small"), 970900264},
        {QStringLiteral("fast"), QStringLiteral("速さ優先"), QStringLiteral("openai/whisper-base"), 294309075},
        {QStringLiteral("accurate"), QStringLiteral("精度優先"), QStringLiteral("openai/whisper-large-v3-turbo"),
         1622160156},
        {QStringLiteral("large"), QStringLiteral("大きいモデル"), QStringLiteral("openai/whisper-medium"), 3059449399},
        {QStringLiteral("folder"), QStringLiteral("自分のフォルダ (オフライン)"), QString(), 0},
    }};
    return choices;
}

}  // namespace

std::span<const ModelChoice> modelChoices() { return table(); }

const ModelChoice& defaultModelChoice() { return table().front(); }

const ModelChoice* findModelChoice(QStringView id) {
    for (const ModelChoice& choice : table())
        if (choice.id == id) return &choice;
    return nullptr;
}

const ModelChoice* findModelChoiceByRepo(QStringView repo) {
    // The user's own folder is stored with an empty repo, so an empty search would otherwise find
    // that entry.
    if (repo.isEmpty()) return nullptr;
    for (const ModelChoice& choice : table())
        if (choice.repo == repo) return &choice;
    return nullptr;
}

QString downloadSizeText(qint64 bytes) {
    // 1622160156 bytes give "1.62 GB"; 294309075 bytes stay below the limit and give "295 MB".
    if (bytes >= 1000LL * 1000 * 1000)
        return QString::number(static_cast<double>(bytes) / 1e9, 'f', 2) + QStringLiteral(" GB");
    // Rounded up, so a small file never shows as nothing.
    return QString::number((bytes + 999999) / 1000000) + QStringLiteral(" MB");
}

}  // namespace sorane::whisper
