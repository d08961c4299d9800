/*
 * Tests the model hub against a local server and a temporary cache folder, down to the names,
 * links and modes of the files it leaves. Each WhisperHub test starts with one complete repository
 * on the server and no cache; it then sets a fault on the server or changes the cache by hand,
 * runs a download through hub_runs.h, and checks both the outcome and the requests the server saw.
 * The last two tests need no server: one maps environment variables to settings, the other checks
 * the list of models on offer.
 */
#include "audio/whisper/hub.h"
#include "audio/whisper/model_choices.h"
#include "audio/whisper/model_error.h"
#include "hub_runs.h"
#include "fakes/local_hub.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <map>

using namespace sorane::whisper;
using sorane::testing::LocalHub;
using namespace sorane::testing;

namespace {

// The cache folder's name is the repository's with "models--" in front and "--" for the slash, so
// repoName and storageName have to change together.
const QString repoName = QStringLiteral("openai/whisper-test");
const QString commit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString storageName = QStringLiteral("models--openai--whisper-test");

// A safetensors file whose header names exactly its bytes: one F32 tensor of `floats` values.
QByteArray safetensors(int floats) {
    // The shape and the offsets both follow from floats, at 4 bytes each: 786432 floats give
    // data_offsets [0, 3145728].
    QByteArray header = R"({"w":{"dtype":"F32","shape":[)" + QByteArray::number(floats) + R"(],"data_offsets":[0,)" +
                        QByteArray::number(floats * 4) + "]}}";
    while (header.size() % 8 != 0) header += ' ';
    QByteArray bytes(8, '\0');
    // Written byte by byte, lowest first, so the prefix is little-endian on any host.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((static_cast<quint64>(header.size()) >> (8 * i)) & 0xff);
    bytes += header;
    QByteArray data(floats * 4, '\0');
    // A fixed start makes the bytes the same on each call, so the blob name stays the same too.
    // The bytes vary along the file, so a part resumed at the wrong offset would change the hash.
    // The top byte is taken because the low bits of such a generator repeat quickly.
    quint32 state = 12345;
    for (char& byte : data) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes + data;
}

// A model repository as the hub holds it, without normalizer.json (an optional file).
LocalHub::Repo modelRepo() {
    // The small files hold just enough text to be told apart. Tests remove or damage single ones,
    // so both the required files and the optional ones have to be here.
    LocalHub::Repo repo;
    repo.commit = commit;
    repo.files[QStringLiteral("config.json")] = {R"({"d_model": 384, "num_mel_bins": 80})"};
    repo.files[QStringLiteral("generation_config.json")] = {R"({"lang_to_id": {"<|ja|>": 50266}})"};
    repo.files[QStringLiteral("vocab.json")] = {R"({"!": 0, "a": 1})"};
    repo.files[QStringLiteral("merges.txt")] = {"#version: 0.2\na b\n"};
    repo.files[QStringLiteral("tokenizer.json")] = {R"({"added_tokens": []})"};
    repo.files[QStringLiteral("added_tokens.json")] = {R"({"<|endoftext|>": 50257})"};
    repo.files[QStringLiteral("special_tokens_map.json")] = {R"({})"};
    // About 3 MB, and the only file marked large, which gives it a SHA-256 blob name and makes it
    // the one file fetched from the CDN.
    repo.files[QStringLiteral("model.safetensors")] = {safetensors(3 * 256 * 1024), true};
    return repo;
}

qint64 repoBytes(const LocalHub::Repo& repo) {
    qint64 total = 0;
    for (const auto& [name, file] : repo.files) total += file.bytes.size();
    return total;
}

QString blobName(const LocalHub::File& file) {
    // The hub names a blob by its content: SHA-256 for large files, the git blob id for the
    // others.
    return QString::fromLatin1(file.large ? LocalHub::sha256(file.bytes) : LocalHub::gitBlobId(file.bytes));
}

HubEnvironment environmentFor(const LocalHub& hub, const QString& cache) {
    HubEnvironment environment;
    environment.endpoint = hub.endpoint();
    environment.cacheFolder = cache;
    return environment;
}

// Every entry below root as "path" or "path -> link target", sorted.
QStringList tree(const QString& root) {
    QStringList entries;
    // Hidden is needed for .locks and .no_exist, and System for links whose target is missing,
    // which Qt would otherwise leave out.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Plain folders are not listed, only descended into, so an empty folder does not show up
        // in the result.
        if (info.isDir() && !info.isSymLink()) continue;
        QString entry = QDir(root).relativeFilePath(path);
        if (info.isSymLink()) {
            char target[4096];
            // readlink gives the target as it is stored, so a relative link can be told from an
            // absolute one. It writes no terminating zero, hence the length, and its -1 on failure
            // becomes an empty target.
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            entry += QStringLiteral(" -> ") + QString::fromLocal8Bit(target, static_cast<int>(std::max<ssize_t>(length, 0)));
        }
        entries << entry;
    }
    entries.sort();
    return entries;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A file that can't be opened reads as empty, so a comparison with real content fails.
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

mode_t modeOf(const QString& path) {
    // stat follows links, and zeroing the struct first makes a missing path come out as mode 0.
    // The mask drops the file type and keeps the permission bits.
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

// The layout the hub's own client leaves for repo at commit, made by hand.
void writeCache(const QString& cache, const LocalHub::Repo& repo, bool symlinks = true) {
    const QString storage = cache + QLatin1Char('/') + storageName;
    QDir().mkpath(storage + QStringLiteral("/blobs"));
    QDir().mkpath(storage + QStringLiteral("/refs"));
    const QString snapshot = storage + QStringLiteral("/snapshots/") + repo.commit;
    QDir().mkpath(snapshot);
    for (const auto& [name, file] : repo.files) {
        const QString blob = storage + QStringLiteral("/blobs/") + blobName(file);
        // With symlinks the bytes go into blobs and the snapshot gets a link; without them the
        // bytes go straight into the snapshot and blobs stays empty.
        QFile out(symlinks ? blob : snapshot + QLatin1Char('/') + name);
        out.open(QIODevice::WriteOnly);
        out.write(file.bytes);
        out.close();
        // The target is relative to the link's own folder: two levels up from snapshots/<commit>
        // is the storage folder. The cache can therefore be moved as a whole.
        if (symlinks) QFile::link(QStringLiteral("../../blobs/") + blobName(file), snapshot + QLatin1Char('/') + name);
    }
    QFile ref(storage + QStringLiteral("/refs/main"));
    ref.open(QIODevice::WriteOnly);
    ref.write(repo.commit.toLatin1());
}

// Each test gets its own server and temporary folder, so nothing carries over. The cache folder
// itself is not created here, which lets a download start from nothing.
class WhisperHub : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(work.isValid());
        server.repos[repoName] = modelRepo();
        // The umask belongs to the whole process, so it is set to a known value for the checks on
        // modes and put back in TearDown.
        previousUmask = ::umask(022);
    }
    void TearDown() override { ::umask(previousUmask); }

    QString cache() const { return work.filePath(QStringLiteral("hub")); }
    QString storage() const { return cache() + QLatin1Char('/') + storageName; }
    // A reference into the server's own map, so a change to the repository shows up here and in
    // modelBlob.
    const LocalHub::File& model() { return server.repos[repoName].files[QStringLiteral("model.safetensors")]; }
    QString modelBlob() { return storage() + QStringLiteral("/blobs/") + blobName(model()); }

    LocalHub server;
    QTemporaryDir work;
    // TearDown also runs when SetUp stops at one of its asserts, and then sets this value.
    mode_t previousUmask = 022;
};

TEST_F(WhisperHub, AFreshDownloadLaysOutTheHubCacheAndIsUsedFromThenOn) {
    // With 022 a blob must end up as 0644 and a folder as 0755; with 0 they keep 0664 and 0775.
    // Two values show that the modes follow the umask and are not fixed.
    for (const mode_t umask : {mode_t(022), mode_t(0)}) {
        SCOPED_TRACE(umask);
        ::umask(umask);
        QDir(cache()).removeRecursively();
        server.requests.clear();
        HubEnvironment environment = environmentFor(server, cache());
        environment.token = "secret";
        ModelHub hub(environment);
        // Asked before the download, so that the folder found afterwards must come from it.
        EXPECT_EQ(hub.installedFolder(repoName), std::nullopt);

        const Outcome outcome = download(hub, repoName);
        ASSERT_TRUE(outcome.folder) << outcome.error.toStdString();
        const QString snapshot = storage() + QStringLiteral("/snapshots/") + commit;
        EXPECT_EQ(*outcome.folder, snapshot);
        EXPECT_EQ(hub.installedFolder(repoName), snapshot);
        EXPECT_EQ(hub.installedFolder(repoName, commit), snapshot);

        // normalizer.json is optional and not in the repository, so the cache records its absence
        // with a marker under .no_exist instead of a blob and a link.
        QStringList expected{QStringLiteral("CACHEDIR.TAG"), storageName + QStringLiteral("/refs/main"),
                             storageName + QStringLiteral("/.no_exist/") + commit + QStringLiteral("/normalizer.json")};
        for (const auto& [name, file] : server.repos[repoName].files) {
            // Each file leaves three entries: the blob, a lock file of the same name under .locks,
            // and the snapshot's relative link to the blob.
            expected << storageName + QStringLiteral("/blobs/") + blobName(file)
                     << QStringLiteral(".locks/") + storageName + QLatin1Char('/') + blobName(file) + QStringLiteral(".lock")
                     << storageName + QStringLiteral("/snapshots/") + commit + QLatin1Char('/') + name +
                            QStringLiteral(" -> ../../blobs/") + blobName(file);
            EXPECT_EQ(readAll(snapshot + QLatin1Char('/') + name), file.bytes) << name.toStdString();
            const mode_t mode = modeOf(storage() + QStringLiteral("/blobs/") + blobName(file));
            EXPECT_EQ(mode, 0664 & ~umask) << name.toStdString();
        }
        expected.sort();
        // The whole tree is compared, so leftovers such as an .incomplete file fail the test as
        // much as missing entries do.
        EXPECT_EQ(tree(cache()), expected);
        EXPECT_EQ(readAll(storage() + QStringLiteral("/refs/main")), commit.toLatin1());  // no newline
        for (const QString& folder : {cache(), storage(), storage() + QStringLiteral("/blobs"), snapshot})
            EXPECT_EQ(modeOf(folder) & 0777, 0775 & ~umask) << folder.toStdString();

        // Every byte counted once, in order, ending at the total.
        ASSERT_FALSE(outcome.progress.empty());
        EXPECT_EQ(outcome.progress.back().totalBytes, repoBytes(server.repos[repoName]));
        EXPECT_EQ(outcome.progress.back().doneBytes, outcome.progress.back().totalBytes);
        // Sorted with <, so two reports may be equal but none may go back.
        EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end(),
                                   [](const auto& a, const auto& b) { return a.doneBytes < b.doneBytes; }));

        // The token goes to the hub, never to the CDN.
        for (const LocalHub::Request& request : server.requests)
            EXPECT_EQ(request.authorization, request.cdn ? QByteArray() : QByteArray("Bearer secret"))
                << request.path.toStdString();
        // Only model.safetensors is large, so exactly one file comes from the CDN.
        EXPECT_EQ(server.getCount(true), 1);

        // Installed: asking again only looks, and downloads nothing.
        server.requests.clear();
        const Outcome again = download(hub, repoName);
        EXPECT_EQ(again.folder, snapshot);
        EXPECT_EQ(server.getCount(false) + server.getCount(true), 0);
    }
}

TEST_F(WhisperHub, ACacheAnotherToolMadeIsUsedAsItIs) {
    struct Case {
        const char* name;
        // Changes a complete cache in place, given the repository's storage folder.
        std::function<void(const QString& storage)> change;
        bool installed;
    };
    // Returns a function that deletes one file from the snapshot. The name is captured by value
    // because the function runs later, from the list of cases.
    const auto remove = [](const QString& file) {
        return [file](const QString& storage) {
            QFile::remove(storage + QStringLiteral("/snapshots/") + commit + QLatin1Char('/') + file);
        };
    };
    // Special tokens may come from added_tokens.json or tokenizer.json: either one may be missing,
    // but not both. The other false cases break one thing each: a required file, the blobs, the
    // model's length or refs/main.
    const std::vector<Case> cases{
        {"as the hub's client leaves it", [](const QString&) {}, true},
        {"without the optional files", [&](const QString& storage) {
             for (const char* file : {"tokenizer.json", "special_tokens_map.json"}) remove(QString::fromLatin1(file))(storage);
         }, true},
        {"with the special tokens in tokenizer.json only", remove(QStringLiteral("added_tokens.json")), true},
        {"with no special tokens at all", [&](const QString& storage) {
             remove(QStringLiteral("added_tokens.json"))(storage);
             remove(QStringLiteral("tokenizer.json"))(storage);
         }, false},
        {"without a required file", remove(QStringLiteral("merges.txt")), false},
        {"with a link to a missing blob", [](const QString& storage) {
             QDir(storage + QStringLiteral("/blobs")).removeRecursively();
         }, false},
        {"with a truncated model.safetensors", [&](const QString& storage) {
             QFile blob(storage + QStringLiteral("/blobs/") + blobName(model()));
             // One byte less is enough, as the header still announces the full length.
             blob.resize(blob.size() - 1);
         }, false},
        {"with refs/main naming a commit that is not there", [](const QString& storage) {
             QFile ref(storage + QStringLiteral("/refs/main"));
             ref.open(QIODevice::WriteOnly | QIODevice::Truncate);
             ref.write("fedcba9876543210fedcba9876543210fedcba98");
         }, false},
        {"without refs/main", [](const QString& storage) { QFile::remove(storage + QStringLiteral("/refs/main")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(cache()).removeRecursively();
        // The cache is built anew for each case, since the change before it may have left it
        // damaged.
        writeCache(cache(), server.repos[repoName]);
        c.change(storage());
        const QString snapshot = storage() + QStringLiteral("/snapshots/") + commit;
        HubEnvironment environment = environmentFor(server, cache());
        // Offline, so the answer can only come from what is on disk.
        environment.offline = true;
        ModelHub offline(environment);
        EXPECT_EQ(offline.installedFolder(repoName), c.installed ? std::optional(snapshot) : std::nullopt);
        if (!c.installed) continue;
        server.requests.clear();
        EXPECT_EQ(download(offline, repoName).folder, snapshot);
        // A complete model is returned without a single request, not even for metadata.
        EXPECT_TRUE(server.requests.empty());
    }

    // Files copied into the snapshot instead of linked serve too, and a download leaves them alone.
    QDir(cache()).removeRecursively();
    writeCache(cache(), server.repos[repoName], false);
    ModelHub online(environmentFor(server, cache()));
    const QString snapshot = storage() + QStringLiteral("/snapshots/") + commit;
    EXPECT_EQ(online.installedFolder(repoName), snapshot);
    // An empty text means that nothing is wrong with the folder.
    EXPECT_EQ(ModelHub::folderProblem(snapshot), QString());
}

TEST_F(WhisperHub, AnInterruptedDownloadResumesWhereItStopped) {
    // The request is the same in both rounds; only the server's answer differs, and the file has
    // to come out right either way.
    for (const bool serverResumes : {true, false}) {
        SCOPED_TRACE(serverResumes ? "the server sends the rest" : "the server sends the whole file again");
        QDir(cache()).removeRecursively();
        server.ignoreRanges = !serverResumes;
        ModelHub hub(environmentFor(server, cache()));
        const qint64 size = model().bytes.size();
        // A third of the model is about 1 MB, more than any of the small files, so the cut falls
        // in the model file.
        server.cutAfterBytes = size / 3;
        const Outcome first = download(hub, repoName);
        EXPECT_EQ(first.folder, std::nullopt);
        EXPECT_EQ(first.error, QStringLiteral("取得が途中で切れました。もう一度取得すると続きから再開します"));
        EXPECT_EQ(hub.installedFolder(repoName), std::nullopt);
        // Bytes stay under the .incomplete name until the file is whole, and refs/main is still
        // missing, so a part can't pass for an installed model.
        EXPECT_FALSE(QFileInfo::exists(modelBlob()));
        EXPECT_FALSE(QFileInfo::exists(storage() + QStringLiteral("/refs/main")));
        const qint64 kept = QFileInfo(modelBlob() + QStringLiteral(".incomplete")).size();
        EXPECT_GT(kept, 0);
        // The server sent a third at most, and some of that may be lost when the connection
        // breaks.
        EXPECT_LE(kept, size / 3);

        server.requests.clear();
        const Outcome second = download(hub, repoName);
        ASSERT_TRUE(second.folder) << second.error.toStdString();
        EXPECT_EQ(readAll(modelBlob()), model().bytes);
        EXPECT_FALSE(QFileInfo::exists(modelBlob() + QStringLiteral(".incomplete")));
        std::vector<QByteArray> ranges;
        for (const LocalHub::Request& request : server.requests)
            if (request.cdn) ranges.push_back(request.range);
        // Exactly one CDN request, starting at the first missing byte. The client asks this way in
        // both rounds, as it can't know beforehand that a server ignores ranges.
        EXPECT_EQ(ranges, std::vector<QByteArray>{"bytes=" + QByteArray::number(kept) + '-'});
        // The progress starts from the kept bytes and ends at the file's size.
        ASSERT_FALSE(second.progress.empty());
        EXPECT_EQ(second.progress.front().doneBytes, kept);
        // The total is the model's size alone: the small files arrived in the first run and are
        // not counted again.
        EXPECT_EQ(second.progress.front().totalBytes, size);
        EXPECT_EQ(second.progress.back().doneBytes, size);
    }
}

TEST_F(WhisperHub, ADamagedDownloadIsNeverInstalled) {
    ModelHub hub(environmentFor(server, cache()));
    server.damaged.insert(QStringLiteral("model.safetensors"));
    // The length is right and only the content is wrong, so it takes the hash to notice.
    const Outcome damaged = download(hub, repoName);
    EXPECT_EQ(damaged.error, QStringLiteral("取得したファイルが壊れていました: model.safetensors。もう一度取得してください"));
    EXPECT_EQ(hub.installedFolder(repoName), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(modelBlob()));
    // The partial file has to go as well, or the next download would resume from damaged bytes.
    EXPECT_FALSE(QFileInfo::exists(modelBlob() + QStringLiteral(".incomplete")));
    EXPECT_FALSE(QFileInfo::exists(storage() + QStringLiteral("/snapshots/") + commit + QStringLiteral("/model.safetensors")));
    EXPECT_FALSE(QFileInfo::exists(storage() + QStringLiteral("/refs/main")));

    // Damaged bytes kept from an earlier attempt are caught too, and the next try starts over.
    server.damaged.clear();
    // This attempt leaves about half the file, with damaged bytes in it. The next one adds good
    // bytes to them, fails on the hash and drops the file, so the third starts from zero and
    // succeeds.
    server.cutAfterBytes = model().bytes.size() / 2;
    server.damaged.insert(QStringLiteral("model.safetensors"));
    download(hub, repoName);
    server.damaged.clear();
    EXPECT_TRUE(download(hub, repoName).error.startsWith(QStringLiteral("取得したファイルが壊れていました")));
    const Outcome fresh = download(hub, repoName);
    ASSERT_TRUE(fresh.folder) << fresh.error.toStdString();
    EXPECT_EQ(readAll(modelBlob()), model().bytes);
}

TEST_F(WhisperHub, RefusalsAndMissingNetworkSayWhy) {
    // A port nobody listens on.
    QTcpServer closed;
    // Port 0 makes the system pick a free port. Once the socket is closed the number remains as an
    // address that refuses connections at once, with no timeout to wait for.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();

    // Three more repositories, each with one fault: a 403, a 500 and a missing required file. The
    // regular one stays as it is for the cases about the network.
    LocalHub::Repo gated = modelRepo();
    gated.status = 403;
    server.repos[QStringLiteral("openai/whisper-gated")] = gated;
    LocalHub::Repo failing = modelRepo();
    failing.status = 500;
    server.repos[QStringLiteral("openai/whisper-failing")] = failing;
    LocalHub::Repo incomplete = modelRepo();
    incomplete.files.erase(QStringLiteral("generation_config.json"));
    server.repos[QStringLiteral("openai/whisper-incomplete")] = incomplete;

    struct Case {
        const char* name;
        QString repo;
        QString endpoint;  // the local hub's when empty
        bool offline;
        QString error;
    };
    const std::vector<Case> cases{
        {"unknown repository", QStringLiteral("openai/whisper-none"), {}, false,
         QStringLiteral("配布元に断られました: openai/whisper-none が見つからないか、ログインが必要です。HF_TOKEN を確かめてください")},
        {"gated repository", QStringLiteral("openai/whisper-gated"), {}, false,
         QStringLiteral("配布元に断られました: openai/whisper-gated を使う許可がありません。配布元のページで利用の条件を確かめてください")},
        {"required file missing", QStringLiteral("openai/whisper-incomplete"), {}, false,
         QStringLiteral("配布元に見つかりません: openai/whisper-incomplete の generation_config.json")},
        {"server error", QStringLiteral("openai/whisper-failing"), {}, false, QStringLiteral("配布元でエラーが起きました: HTTP 500")},
        {"no network", repoName, unreachable, false, QStringLiteral("ネットワークにつながりません")},
        {"offline with nothing in the cache", repoName, {}, true, QStringLiteral("HF_HUB_OFFLINE でオフラインに設定されています")},
        {"a name that is no repository", QStringLiteral("../etc"), {}, false, QStringLiteral("モデルの名前が正しくありません: ../etc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing may be in the cache, or the offline case would find a model there and succeed.
        QDir(cache()).removeRecursively();
        server.requests.clear();
        HubEnvironment environment = environmentFor(server, cache());
        if (!c.endpoint.isEmpty()) environment.endpoint = c.endpoint;
        environment.offline = c.offline;
        ModelHub hub(environment);
        const Outcome outcome = download(hub, c.repo);
        EXPECT_EQ(outcome.folder, std::nullopt);
        EXPECT_EQ(outcome.error, c.error);
        // No file content is fetched in any case: the refusal comes while the hub is still asking
        // about the files. Such questions may reach the server, so only the offline case requires
        // that there were no requests at all.
        EXPECT_EQ(server.getCount(false) + server.getCount(true), 0);
        if (c.offline) {
            EXPECT_TRUE(server.requests.empty());
        }
        EXPECT_FALSE(QFileInfo::exists(storage() + QStringLiteral("/blobs")));
    }
}

TEST_F(WhisperHub, NotEnoughSpaceIsToldBeforeAnyDownload) {
    ModelHub hub(environmentFor(server, cache()));
    QString askedFolder;
    // Stands in for the disk, with 1,000,000 bytes free, and notes which folder was asked about.
    hub.setFreeSpaceQuery([&](const QString& folder) {
        askedFolder = folder;
        return qint64(1000000);
    });
    const Outcome outcome = download(hub, repoName);
    // The files come to a little over 3.1 MB, which the message gives as 4 MB.
    EXPECT_EQ(outcome.error, QStringLiteral("空き容量が足りません: あと 4 MB 必要ですが、空きは 1 MB です"));
    // The blobs folder is asked about because that is where the bytes will go, and it may be on
    // another disk than the home folder.
    EXPECT_EQ(askedFolder, storage() + QStringLiteral("/blobs"));
    EXPECT_EQ(server.getCount(false) + server.getCount(true), 0);
    EXPECT_EQ(hub.installedFolder(repoName), std::nullopt);

    // What is already there does not count again.
    server.cutAfterBytes = model().bytes.size() - 500000;
    ModelHub roomy(environmentFor(server, cache()));
    download(roomy, repoName);
    EXPECT_EQ(download(hub, repoName).folder, storage() + QStringLiteral("/snapshots/") + commit);
}

TEST_F(WhisperHub, ACancelStopsTheDownloadAndKeepsWhatArrived) {
    ModelHub hub(environmentFor(server, cache()));
    // The server stops sending halfway, so the download can't complete before the cancel is
    // noticed.
    server.stallAfterBytes = model().bytes.size() / 2;
    std::atomic_bool cancel = false;
    const Outcome cancelled = download(hub, repoName, &cancel, [&](const DownloadProgress& progress) {
        // Set from within a progress report at a quarter of the model, well before the stall, so
        // some bytes are certain to have arrived.
        if (progress.doneBytes >= model().bytes.size() / 4) cancel = true;
    });
    EXPECT_EQ(cancelled.error, QStringLiteral("取得を取りやめました"));
    EXPECT_EQ(hub.installedFolder(repoName), std::nullopt);
    EXPECT_GT(QFileInfo(modelBlob() + QStringLiteral(".incomplete")).size(), 0);

    // Cancelled before it starts: nothing is asked.
    server.requests.clear();
    // The flag is still set from the first run.
    EXPECT_EQ(download(hub, repoName, &cancel).error, QStringLiteral("取得を取りやめました"));
    EXPECT_TRUE(server.requests.empty());

    // The caller has to clear the flag itself; with the same hub the download then runs to its
    // end.
    cancel = false;
    EXPECT_TRUE(download(hub, repoName, &cancel).folder);
}

TEST_F(WhisperHub, TheDownloadSizeSumsTheHubsAnnouncedSizes) {
    ModelHub hub(environmentFor(server, cache()));
    const auto [bytes, error] = downloadSize(hub, repoName);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(bytes, repoBytes(server.repos[repoName]));
    // The sizes are learned without fetching any file.
    EXPECT_EQ(server.getCount(false) + server.getCount(true), 0);
}

TEST(HubEnvironment, FollowsTheHubVariables) {
    QTemporaryDir home;
    // Only the cases that set HF_HOME to this folder find the token file. The others look below
    // HOME, where there is none, and so expect an empty token.
    QDir().mkpath(home.filePath(QStringLiteral("hf")));
    QFile tokenFile(home.filePath(QStringLiteral("hf/token")));
    tokenFile.open(QIODevice::WriteOnly);
    // The line break at the end must not become part of the token.
    tokenFile.write("hf_fromfile\n");
    tokenFile.close();

    struct Case {
        const char* name;
        std::map<QString, QString> variables;
        HubEnvironment expected;
    };
    const QString h = home.path();
    // The default arguments are the timeouts expected when no variable sets them: 10 seconds for
    // metadata and 10000 ms for downloads.
    const auto env = [&](QString endpoint, QString cache, bool offline, QByteArray token, int metadataSeconds = 10,
                         qint64 downloadMs = 10000) {
        HubEnvironment e;
        e.endpoint = endpoint;
        e.cacheFolder = cache;
        e.offline = offline;
        e.token = token;
        e.metadataTimeout = std::chrono::seconds(metadataSeconds);
        e.downloadTimeout = std::chrono::milliseconds(downloadMs);
        return e;
    };
    const QString hub = QStringLiteral("https://huggingface.co");
    // The variables give seconds: 1500000000 s would be 1.5e12 ms, beyond an int, so the download
    // timeout stops at INT_MAX. The endpoint loses its trailing slash, and "~" stands for the HOME
    // given in the case.
    const std::vector<Case> cases{
        {"nothing set", {{"HOME", h}}, env(hub, h + "/.cache/huggingface/hub", false, {})},
        {"XDG cache", {{"HOME", h}, {"XDG_CACHE_HOME", h + "/xdg"}}, env(hub, h + "/xdg/huggingface/hub", false, {})},
        {"HF_HOME with its token file",
         {{"HOME", h}, {"HF_HOME", h + "/hf"}, {"XDG_CACHE_HOME", h + "/xdg"}},
         env(hub, h + "/hf/hub", false, "hf_fromfile")},
        {"HF_HUB_CACHE wins, HF_TOKEN over the file",
         {{"HOME", h}, {"HF_HOME", h + "/hf"}, {"HF_HUB_CACHE", h + "/elsewhere"}, {"HF_TOKEN", "hf_env"}},
         env(hub, h + "/elsewhere", false, "hf_env")},
        {"the older token name", {{"HOME", h}, {"HUGGING_FACE_HUB_TOKEN", "hf_old"}}, env(hub, h + "/.cache/huggingface/hub", false, "hf_old")},
        {"endpoint, offline, timeouts",
         {{"HOME", h}, {"HF_ENDPOINT", "http://127.0.0.1:8080/"}, {"HF_HUB_OFFLINE", "yes"},
          {"HF_HUB_ETAG_TIMEOUT", "30"}, {"HF_HUB_DOWNLOAD_TIMEOUT", "1500000000"}},
         env("http://127.0.0.1:8080", h + "/.cache/huggingface/hub", true, {}, 30, INT_MAX)},
        {"offline spelled otherwise", {{"HOME", h}, {"HF_HUB_OFFLINE", "ON"}}, env(hub, h + "/.cache/huggingface/hub", true, {})},
        {"not offline", {{"HOME", h}, {"HF_HUB_OFFLINE", "0"}}, env(hub, h + "/.cache/huggingface/hub", false, {})},
        {"a home-relative cache", {{"HOME", h}, {"HF_HUB_CACHE", "~/models"}}, env(hub, h + "/models", false, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts empty, so variables set on the machine running the tests have no influence.
        QProcessEnvironment variables;
        for (const auto& [name, value] : c.variables) variables.insert(name, value);
        const HubEnvironment actual = HubEnvironment::fromEnvironment(variables);
        // Compared field by field, so a failure shows which setting is wrong.
        EXPECT_EQ(actual.endpoint, c.expected.endpoint);
        EXPECT_EQ(actual.cacheFolder, c.expected.cacheFolder);
        EXPECT_EQ(actual.offline, c.expected.offline);
        EXPECT_EQ(actual.token, c.expected.token);
        EXPECT_EQ(actual.metadataTimeout, c.expected.metadataTimeout);
        EXPECT_EQ(actual.downloadTimeout, c.expected.downloadTimeout);
    }
}

TEST(ModelChoices, OfferSmallFirstThenBaseThenLargerOnesAndAFolder) {
    const auto choices = modelChoices();
    ASSERT_EQ(choices.size(), 5u);
    // Compares addresses, here and in the lookups below, so modelChoices has to give a view of one
    // lasting table and not a copy.
    EXPECT_EQ(&defaultModelChoice(), &choices[0]);
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("標準"), QStringLiteral("openai/whisper-small")},
        {QStringLiteral("速さ優先"), QStringLiteral("openai/whisper-base")},
        {QStringLiteral("精度優先"), QStringLiteral("openai/whisper-large-v3-turbo")},
        {QStringLiteral("大きいモデル"), QStringLiteral("openai/whisper-medium")},
        {QStringLiteral("自分のフォルダ (オフライン)"), QString()},
    };
    for (std::size_t i = 0; i < choices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(choices[i].label, expected[i].first);
        EXPECT_EQ(choices[i].repo, expected[i].second);
        EXPECT_EQ(choices[i].isOwnFolder(), expected[i].second.isEmpty());
        // The own folder is the one choice without a repository and without a download size.
        EXPECT_EQ(choices[i].downloadBytes > 0, !choices[i].isOwnFolder());
        EXPECT_EQ(findModelChoice(choices[i].id), &choices[i]);
        if (!choices[i].isOwnFolder()) {
            EXPECT_EQ(findModelChoiceByRepo(choices[i].repo), &choices[i]);
        }
    }
    EXPECT_EQ(findModelChoice(u"retired"), nullptr);
    // The own folder's repo is empty too, yet an empty name must not find it.
    EXPECT_EQ(findModelChoiceByRepo(u""), nullptr);

    // Decimal units: whole megabytes below a gigabyte, two decimals above, so 1622160156 becomes
    // 1.62 GB. A single byte already shows as 1 MB, so that only nothing reads as 0 MB.
    const std::vector<std::pair<qint64, QString>> sizes{
        {0, QStringLiteral("0 MB")},           {1, QStringLiteral("1 MB")},
        {966995080, QStringLiteral("967 MB")}, {1622160156, QStringLiteral("1.62 GB")},
        {3059449399, QStringLiteral("3.06 GB")},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(downloadSizeText(bytes), text) << bytes;
}

}  // namespace
