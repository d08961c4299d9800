#pragma once

#include "core/enums.h"
#include "vocabulary/vocabulary.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace sorane {

// Dictionary replacement, then Japanese filler removal when it is on and the language is Japanese.
QString cleanTranscript(const QString& text, InputLanguage language, const VocabularySettings& settings);

// One left-to-right pass over UTF-16 code units, longest match first; Latin keys match only on
// ASCII-alphanumeric boundaries. Case-sensitive, no normalization.
QString replaceHeardWords(const QString& text, const std::vector<VocabularyEntry>& entries);

QString stripFillers(const QString& text);

// The length in code units of the filler that starts at position, if one does.
std::optional<qsizetype> fillerLengthAt(QStringView utf16, qsizetype position);

}  // namespace sorane
