#pragma once

// A speech model package for a fixed set of phrases, on the distribution's English acoustic
// model and dictionary: recognition tests get exact transcripts from it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace sorane::testing {

inline const QString systemSpeechModels = QStringLiteral("/usr/share/pocketsphinx/model");

inline constexpr char commandRules[] =
    "public <command> = (open | close | delete) the (window | file | door) [please];\n";

// Writes the package into folder; false when a file cannot be written.
inline bool writeGrammarModel(const QString& folder, const char* rules = commandRules) {
    QDir().mkpath(folder);
    QFile::link(systemSpeechModels + QStringLiteral("/en-us/en-us"), folder + QStringLiteral("/acoustic"));
    QFile::link(systemSpeechModels + QStringLiteral("/en-us/cmudict-en-us.dict"), folder + QStringLiteral("/words.dict"));
    QFile grammar(folder + QStringLiteral("/commands.gram"));
    if (!grammar.open(QIODevice::WriteOnly)) return false;
    grammar.write(QByteArray("#JSGF V1.0;\ngrammar commands;\n") + rules);
    grammar.close();
    QFile manifest(folder + QStringLiteral("/model.json"));
    if (!manifest.open(QIODevice::WriteOnly)) return false;
    manifest.write(R"({"acousticModel": "acoustic", "dictionary": "words.dict", "grammar": "commands.gram"})");
    return true;
}

}  // namespace sorane::testing
