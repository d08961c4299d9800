// Against the real hub (or the cache this machine reaches it through), with the process's HF_*
// variables, as a user's download would go. Skips when the hub cannot be reached.

#include "audio/whisper/hub.h"
#include "audio/whisper/model_choices.h"
#include "hub_runs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sorane::whisper;
using namespace sorane::testing;

namespace {

const QString tiny = QStringLiteral("openai/whisper-tiny");

// Matches the hub's two error messages by their exact text, so rewording either one there turns a
// skip into a failure of the tests below.
bool unreachable(const QString& error) {
    return error == QStringLiteral("ネットワークにつながりません") || error == QStringLiteral("配布元から応答がありません");
}

// Reads the file through the hash in pieces, not whole. A file that cannot be opened yields the
// hash of no bytes, which then fails the comparison with the blob's name.
QByteArray sha256Of(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly)) hash.addData(&file);
    return hash.result().toHex();
}

// A macro, not a function, because GTEST_SKIP and ASSERT_EQ return from the function they stand in
// and have to leave the test itself. The offline check comes first so that no size is asked for
// then. An error other than the two unreachable ones fails the test.
#define SKIP_WITHOUT_HUB(hub)                                                                       \
    do {                                                                                            \
        if ((hub).environment().offline) GTEST_SKIP() << "HF_HUB_OFFLINE is set";                   \
        const auto [size, error] = downloadSize((hub), tiny);                                       \
        if (unreachable(error)) GTEST_SKIP() << "the hub cannot be reached: " << error.toStdString(); \
        ASSERT_EQ(error, QString());                                                                \
    } while (false)

TEST(WhisperHubNetwork, TinyLandsInTheStandardCacheInTheHubsLayout) {
    ModelHub hub(HubEnvironment::fromProcess());
    SKIP_WITHOUT_HUB(hub);
    const Outcome outcome = download(hub, tiny);
    ASSERT_TRUE(outcome.folder) << outcome.error.toStdString();
    EXPECT_EQ(hub.installedFolder(tiny), outcome.folder);
    EXPECT_EQ(QFileInfo(*outcome.folder).dir().dirName(), QStringLiteral("snapshots"));
    EXPECT_EQ(ModelHub::folderProblem(*outcome.folder), QString());

    // The weights' blob is named by its SHA-256, and holds exactly those bytes.
    const QFileInfo link(*outcome.folder + QStringLiteral("/model.safetensors"));
    // The checks below follow this link to its blob, so a plain copy of the weights in the
    // snapshot fails here.
    ASSERT_TRUE(link.isSymLink());
    const QFileInfo blob(link.canonicalFilePath());
    EXPECT_EQ(blob.dir().dirName(), QStringLiteral("blobs"));
    EXPECT_EQ(QString::fromLatin1(sha256Of(blob.filePath())), blob.fileName());
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.back().doneBytes, outcome.progress.back().totalBytes);
}

TEST(WhisperHubNetwork, AnInterruptedDownloadResumesFromTheRealHub) {
    ModelHub standard(HubEnvironment::fromProcess());
    SKIP_WITHOUT_HUB(standard);
    const Outcome installed = download(standard, tiny);
    ASSERT_TRUE(installed.folder) << installed.error.toStdString();
    // Resolving the link gives the blob itself, whose file name is the expected hash used below.
    const QFileInfo weights(QFileInfo(*installed.folder + QStringLiteral("/model.safetensors")).canonicalFilePath());

    // A cache of its own whose weights stopped a megabyte before their end.
    QTemporaryDir cache;
    HubEnvironment environment = HubEnvironment::fromProcess();
    environment.cacheFolder = cache.path();
    ModelHub hub(environment);
    const QString blobs = hub.repoFolder(tiny) + QStringLiteral("/blobs");
    ASSERT_TRUE(QDir().mkpath(blobs));
    QFile source(weights.filePath());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QFile partial(blobs + QLatin1Char('/') + weights.fileName() + QStringLiteral(".incomplete"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    // Needs weights larger than 1,000,000 bytes. With 10,000,000, kept is 9,000,000 and the loop
    // copies pieces of 4,194,304, 4,194,304 and 611,392 bytes.
    const qint64 kept = weights.size() - 1000000;
    for (qint64 left = kept; left > 0;) {
        const QByteArray piece = source.read(std::min<qint64>(left, 1 << 22));
        // An empty read would leave the remaining count unchanged and the loop would never end.
        ASSERT_FALSE(piece.isEmpty());
        partial.write(piece);
        left -= piece.size();
    }
    // Closing flushes the buffered tail, so the download finds all the kept bytes on disk.
    partial.close();

    const Outcome resumed = download(hub, tiny);
    ASSERT_TRUE(resumed.folder) << resumed.error.toStdString();
    ASSERT_FALSE(resumed.progress.empty());
    // A download that started over would show in a first report below the bytes already kept.
    EXPECT_GE(resumed.progress.front().doneBytes, kept);
    const QString blob = blobs + QLatin1Char('/') + weights.fileName();
    EXPECT_EQ(QFileInfo(blob).size(), weights.size());
    // The hash covers the copied and the fetched bytes together, so a join at the wrong offset is
    // caught even when the size is right.
    EXPECT_EQ(QString::fromLatin1(sha256Of(blob)), weights.fileName());
}

TEST(WhisperHubNetwork, TheOfferedModelsHaveTheSizesTheHubAnnounces) {
    ModelHub hub(HubEnvironment::fromProcess());
    SKIP_WITHOUT_HUB(hub);
    for (const ModelChoice& choice : modelChoices()) {
        if (choice.isOwnFolder()) continue;
        SCOPED_TRACE(choice.repo.toStdString());
        const auto [size, error] = downloadSize(hub, choice.repo);
        // Compares only the start of the message. Neither text in unreachable() begins this way,
        // so losing the hub midway still fails the assertion below.
        if (error.startsWith(QStringLiteral("配布元に"))) {
            // Not served in this session (the hub's cache may lack the larger models).
            RecordProperty(choice.repo.toStdString(), error.toStdString());
            continue;
        }
        ASSERT_EQ(error, QString());
        // The tolerance is one percent of the listed size: 1,000,000,000 bytes may differ by
        // 10,000,000 either way.
        EXPECT_NEAR(static_cast<double>(size), static_cast<double>(choice.downloadBytes), 0.01 * choice.downloadBytes);
    }
}

}  // namespace
