#pragma once

// A model's snapshot in the standard hub cache, where the tests and benchmarks keep what they
// downloaded. Header-only so that the benchmarks can use it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <optional>

namespace sorane::testing {

// The snapshot folder of repo in the standard hub cache, if it is there with its tokenizer.
inline std::optional<QString> hubSnapshot(const QString& repo) {
    QString cache = qEnvironmentVariable("HF_HUB_CACHE");
    if (cache.isEmpty() && qEnvironmentVariableIsSet("HF_HOME"))
        cache = qEnvironmentVariable("HF_HOME") + QStringLiteral("/hub");
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache/huggingface/hub");
    const QDir model(cache + QStringLiteral("/models--") + QString(repo).replace(u'/', QStringLiteral("--")));
    const QString revision = QString::fromUtf8([&] {
        QFile file(model.filePath(QStringLiteral("refs/main")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }()).trimmed();
    QStringList candidates = QDir(model.filePath(QStringLiteral("snapshots"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (!revision.isEmpty())
        candidates.prepend(revision);
    for (const QString& snapshot : candidates) {
        const QDir folder(model.filePath(QStringLiteral("snapshots/") + snapshot));
        if (folder.exists(QStringLiteral("tokenizer.json")) && folder.exists(QStringLiteral("vocab.json")))
            return folder.absolutePath();
    }
    return std::nullopt;
}

}  // namespace sorane::testing
