/*
 * Checks how a speech model gets from a catalog entry into the models folder, and which catalog
 * entries are accepted at all. The install test builds good and bad tar archives, serves them from
 * a small HTTP server in the same process, and writes a one-entry catalog for each case. It then
 * runs the check, install and check sequence against a real PocketSphinxRecognizer and compares
 * the states, the progress and what is left on disk. A successful case must also transcribe speech
 * with the new model; a failed one must leave the models folder empty.
 */
#include "audio/blocking_wait.h"
#include "audio/model_installer.h"
#include "audio/pocketsphinx_recognizer.h"
#include "audio/speech_transcriber_service.h"
#include "platform/preferences.h"
#include "speech_fixtures.h"

#include "fakes/grammar_model.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using namespace sorane;
namespace fixtures = sorane::testing;

namespace {

const QString systemModels = QStringLiteral("/usr/share/pocketsphinx/model");

// Serves fixed bodies on 127.0.0.1; a truncated body announces its full length and stops halfway.
class LocalHttpServer {
public:
    // With truncated set, the Content-Length still comes from the whole of bytes, so the client
    // can tell that the transfer ended early.
    struct Body {
        QByteArray bytes;
        bool truncated = false;
    };
    // Keyed by the path without its leading slash, as in "model.tar"; any other path is answered
    // with 404.
    std::map<QString, Body> bodies;

    LocalHttpServer() {
        // Port 0 lets the system pick a free port, so address() is only meaningful after this call
        // has succeeded.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // One signal can stand for several waiting connections, hence the loop until none is
            // left.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Deletion is deferred because the socket is still emitting its own signal at this
                // point.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }
    bool isListening() const { return server_.isListening(); }
    QString address(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(path);
    }

private:
    void answer(QTcpSocket* socket) {
        // A request may arrive in several pieces, so they are gathered per socket until the blank
        // line that ends the headers.
        QByteArray& request = pending_[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) return;
        // "GET /model.tar HTTP/1.1" splits into three parts; the second, without its slash, is
        // "model.tar". The path is taken out before the erase below, which destroys the string
        // that request refers to.
        const QString path = QString::fromLatin1(request.split(' ').value(1)).mid(1);
        pending_.erase(socket);
        const auto it = bodies.find(path);
        if (it == bodies.end()) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else {
            const QByteArray& bytes = it->second.bytes;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/x-tar\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(bytes.size()) + "\r\n\r\n");
            socket->write(it->second.truncated ? bytes.left(bytes.size() / 2) : bytes);
        }
        // The socket closes only after the queued bytes are written, so a full body arrives whole
        // and a truncated one ends exactly at its half.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> pending_;
};

// Runs tar inside the given folder, so member names are relative to it. A tar that cannot be
// started, or that runs longer than 60 seconds, counts as a failure.
bool runTar(const QStringList& arguments, const QString& in) {
    QProcess tar;
    tar.setWorkingDirectory(in);
    tar.start(QStringLiteral("tar"), arguments);
    return tar.waitForFinished(60000) && tar.exitCode() == 0;
}

// A fixed-phrase English model packaged as if it were another language's.
QByteArray modelArchive(const QString& work) {
    // The last folder is named "model" because the archive is made from its parent: the members
    // are then stored as "model/...".
    const QString stage = work + QStringLiteral("/stage/model");
    if (!sorane::testing::writeGrammarModel(stage, "public <command> = (open | close) the (window | door);\n")) return {};
    const QString archive = work + QStringLiteral("/model.tar");
    // With --dereference, links in the staged model are stored as the files they point to. That
    // matters because a symbolic link member makes an installation fail, as the link case below
    // shows.
    if (!runTar({QStringLiteral("--create"), QStringLiteral("--dereference"), QStringLiteral("--file"), archive,
                 QStringLiteral("model")},
                work + QStringLiteral("/stage")))
        return {};
    QFile file(archive);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// An archive with one member of the given kind next to a valid-looking manifest.
QByteArray unsafeArchive(const QString& work, const QString& kind) {
    const QString stage = work + QStringLiteral("/unsafe-") + kind;
    QDir().mkpath(stage);
    QFile manifest(stage + QStringLiteral("/model.json"));
    manifest.open(QIODevice::WriteOnly);
    manifest.write("{}");
    manifest.close();
    const QString archive = stage + QStringLiteral(".tar");
    QStringList arguments{QStringLiteral("--create"), QStringLiteral("--file"), archive};
    if (kind == QStringLiteral("parent")) {
        // The transform puts "../" in front of the name, giving "../model.json". Without
        // --absolute-names tar would strip that prefix again and the archive would be harmless.
        arguments << QStringLiteral("--absolute-names") << QStringLiteral("--transform") << QStringLiteral("s,^,../,")
                  << QStringLiteral("model.json");
    } else {
        // No --dereference here, so the member stays a symbolic link instead of becoming a copy of
        // the file.
        QFile::link(QStringLiteral("/etc/hostname"), stage + QStringLiteral("/link"));
        arguments << QStringLiteral("model.json") << QStringLiteral("link");
    }
    if (!runTar(arguments, stage)) return {};
    QFile file(archive);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Gives 64 lower-case hex digits, the form in which the catalog states a checksum.
QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

// The application model's preparation of the model, as the screens see it.
QCoro::Task<> checkModel(InputLanguage language, std::shared_ptr<RecognizerEngine> engine,
                         ModelInstallProgress* progress, std::vector<ModelState>& states) {
    // Each step appends to states, so the whole sequence can be compared afterwards. The vector
    // and the progress object are borrowed, and the caller must keep them alive until the task has
    // finished.
    states.push_back(ModelState::checking());
    if (co_await SpeechTranscriberService::isModelInstalled(language, engine)) {
        states.push_back(ModelState::installed());
        co_return;
    }
    states.push_back(ModelState::installing());
    std::optional<QString> failure;
    try {
        co_await SpeechTranscriberService::installModel(language, progress, engine);
    } catch (const VoiceInputError& error) {
        failure = error.description();
    }
    if (failure) {
        states.push_back(ModelState::failed(*failure));
        co_return;
    }
    // Asked again instead of trusting that installModel returned normally: an installation that
    // reports no error but leaves no usable model ends as missing.
    const bool installed = co_await SpeechTranscriberService::isModelInstalled(language, engine);
    states.push_back(installed ? ModelState::installed() : ModelState::missing());
}

QStringList entries(const QString& dir) {
    // Hidden entries are listed as well, so a leftover with a dotted name is noticed. A folder
    // that does not exist gives an empty list.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

}  // namespace

TEST(ModelInstall, FromACatalogLeavingAModelOrNothing) {
    // The archive is built around the installed English model, so without it there is nothing to
    // package.
    if (!PocketSphinxModel::fromSystemFolder(systemModels + QStringLiteral("/en-us")))
        GTEST_SKIP() << "the en-us model of pocketsphinx-en-us is not installed";
    LocalHttpServer server;
    if (!server.isListening()) GTEST_SKIP() << "cannot listen on 127.0.0.1";
    QTemporaryDir work;
    const QByteArray archive = modelArchive(work.path());
    ASSERT_FALSE(archive.isEmpty());
    const QByteArray parent = unsafeArchive(work.path(), QStringLiteral("parent"));
    const QByteArray link = unsafeArchive(work.path(), QStringLiteral("link"));
    ASSERT_FALSE(parent.isEmpty());
    ASSERT_FALSE(link.isEmpty());
    server.bodies[QStringLiteral("model.tar")] = {archive};
    // The same archive under a second name, announced in full but sent only to its half.
    server.bodies[QStringLiteral("cut.tar")] = {archive, true};
    server.bodies[QStringLiteral("parent.tar")] = {parent};
    server.bodies[QStringLiteral("link.tar")] = {link};
    // Lies in the same folder as catalog.json, which is what the relative address "local.tar" is
    // resolved against.
    QFile local(work.filePath(QStringLiteral("local.tar")));
    local.open(QIODevice::WriteOnly);
    local.write(archive);
    local.close();

    // A port nobody listens on.
    QTcpServer closed;
    // Listening for a moment yields a port number that was free; once closed, a connection to it
    // is refused.
    closed.listen(QHostAddress::LocalHost, 0);
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/model.tar").arg(closed.serverPort());
    closed.close();

    struct Case {
        const char* name;
        QString url;
        QByteArray bytes;      // what the catalog's size and checksum describe
        QByteArray checksum;   // when it differs from the bytes'
        InputLanguage language;
        std::optional<QString> failure;  // none: installed and usable
        bool prefix = false;             // the failure text only starts so
    };
    const QString invalidPackage = QStringLiteral("モデルのファイルの中身が正しくありません");
    // Each failing case breaks one thing and keeps the rest consistent. With the wrong checksum
    // the size still matches. With more bytes than stated, the catalog describes the first 1000
    // bytes correctly, size and checksum alike, while the server sends the whole archive, so the
    // size message must appear. The two archives with a bad member match their catalog entries, so
    // only their contents can be refused.
    const std::vector<Case> cases{
        {"over http", server.address(QStringLiteral("model.tar")), archive, {}, InputLanguage::es, std::nullopt},
        {"from a file address relative to the catalog", QStringLiteral("local.tar"), archive, {}, InputLanguage::es,
         std::nullopt},
        {"wrong checksum", server.address(QStringLiteral("model.tar")), archive, QByteArray(64, 'a'), InputLanguage::es,
         QStringLiteral("モデルの検査値が目録と違います")},
        {"more bytes than the catalog says", server.address(QStringLiteral("model.tar")), archive.left(1000), {},
         InputLanguage::es, QStringLiteral("モデルの大きさが目録と違います")},
        {"truncated download", server.address(QStringLiteral("cut.tar")), archive, {}, InputLanguage::es,
         QStringLiteral("モデルをダウンロードできません: "), true},
        {"unreachable address", unreachable, archive, {}, InputLanguage::es, QStringLiteral("モデルをダウンロードできません: "),
         true},
        {"member outside the folder", server.address(QStringLiteral("parent.tar")), parent, {}, InputLanguage::es,
         invalidPackage},
        {"symbolic link member", server.address(QStringLiteral("link.tar")), link, {}, InputLanguage::es, invalidPackage},
        {"language without a catalog entry", server.address(QStringLiteral("model.tar")), archive, {}, InputLanguage::ja,
         QStringLiteral("このパソコンでは日本語の文字起こしが使えません")},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no model from an earlier case is found. The catalog is
        // kept in work instead, which leaves dir free to be searched for leftovers.
        QTemporaryDir dir;
        const QString models = dir.filePath(QStringLiteral("models"));
        const QString catalogPath = work.filePath(QStringLiteral("catalog.json"));
        // The checksum is computed from the bytes unless the case brings its own.
        QJsonObject entry{{QStringLiteral("url"), c.url},
                          {QStringLiteral("size"), static_cast<double>(c.bytes.size())},
                          {QStringLiteral("sha256"), QString::fromLatin1(c.checksum.isEmpty() ? sha256(c.bytes) : c.checksum)}};
        QFile catalog(catalogPath);
        catalog.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The catalog lists es-ES alone, whatever language the case asks for, and that is why the
        // Japanese case finds no entry.
        catalog.write(QJsonDocument(QJsonObject{{QStringLiteral("models"), QJsonObject{{QStringLiteral("es-ES"), entry}}}})
                          .toJson());
        catalog.close();
        // The system folder named here is never created, so a usable model can only come from the
        // installation.
        auto engine = std::make_shared<PocketSphinxRecognizer>(
            SpeechModelLocations{catalogPath, models, dir.filePath(QStringLiteral("no-system-models"))});

        ModelInstallProgress progress;
        std::vector<double> fractions;
        QObject::connect(&progress, &ModelInstallProgress::fractionChanged, [&] { fractions.push_back(progress.fraction()); });
        std::vector<ModelState> states;
        // The server lives on this thread and answers only while the thread handles events, so the
        // wait has to keep them running.
        blockingWait(checkModel(c.language, engine, &progress, states));
        // Holds after a failure as well: progress must not stay active once the task is over.
        EXPECT_FALSE(progress.active());

        if (!c.failure) {
            EXPECT_EQ(states, (std::vector{ModelState::checking(), ModelState::installing(), ModelState::installed()}));
            EXPECT_EQ(entries(models), QStringList{QStringLiteral("es-ES")});
            ASSERT_FALSE(fractions.empty());
            EXPECT_EQ(fractions.back(), 1.0);
            // Equal neighbours are allowed, but the reported fraction must never go back.
            EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
            QStringList reports;
            SpeechTranscriberService service([&](const QString& text) { reports << text; }, engine);
            const auto speech = fixtures::synthesize(QStringLiteral("close the door"), work.path());
            if (!speech) continue;  // flite missing: installation itself is checked
            auto buffers = fixtures::asCapture(fixtures::silence({16000, 1}, 0.3), {48000, 1});
            for (auto& buffer : fixtures::asCapture(*speech, {48000, 1})) buffers.push_back(std::move(buffer));
            // The package is filed under es-ES but knows English phrases. Hearing "close the door"
            // through the Spanish setting therefore shows that the installed package did the work.
            EXPECT_EQ(service.transcribe(fixtures::endedStream(buffers), InputLanguage::es), QStringLiteral("close the door"));
            EXPECT_TRUE(reports.isEmpty());
            // Installed already: the next preparation only checks.
            states.clear();
            // No progress object is needed, since the installed model ends the task before
            // installModel is reached.
            blockingWait(checkModel(c.language, engine, nullptr, states));
            EXPECT_EQ(states, (std::vector{ModelState::checking(), ModelState::installed()}));
            continue;
        }
        RecordProperty(c.name, states.empty() ? std::string() : modelStateText(states.back()).toStdString());
        // Fatal, because the lines below index the three states; a failure here also ends the
        // remaining cases.
        ASSERT_EQ(states.size(), 3u);
        EXPECT_EQ(states[0], ModelState::checking());
        EXPECT_EQ(states[1], ModelState::installing());
        ASSERT_EQ(states[2].kind(), ModelState::Case::failed);
        // The download messages go on after the colon with a detail that is not compared.
        if (c.prefix)
            EXPECT_TRUE(states[2].message().startsWith(*c.failure)) << states[2].message().toStdString();
        else
            EXPECT_EQ(states[2].message(), *c.failure);
        // No half-installed model, no leftovers, nothing written beside the models folder.
        EXPECT_TRUE(entries(models).isEmpty()) << entries(models).join(QLatin1Char(' ')).toStdString();
        // Also passes when nothing was created at all; only a models folder, already found empty
        // above, may exist.
        for (const QString& name : entries(dir.path())) EXPECT_EQ(name, QStringLiteral("models"));
        EXPECT_FALSE(engine->isInstalled(QStringLiteral("es-ES")));
    }
}

TEST(ModelCatalog, KeepsOnlyWellFormedEntries) {
    const QByteArray hash(64, 'b');
    // The raw strings stop and start again around each hash: one ends just after the opening quote
    // of the value, and the next begins with the closing quote.
    const QByteArray json = R"({"models": {
        "es-ES": {"url": "https://example.invalid/es.tar.gz", "size": 10, "sha256": ")" + hash + R"("},
        "ko-KR": {"url": "ko.tar", "size": 10, "sha256": ")" + hash + R"("},
        "../x": {"url": "x.tar", "size": 10, "sha256": ")" + hash + R"("},
        "ja-JP": {"url": "ja.tar", "size": 0, "sha256": ")" + hash + R"("},
        "zh-Hans": {"url": "zh.tar", "size": 10, "sha256": "short"},
        "it-IT": {"url": "it.tar", "size": 1e300, "sha256": ")" + hash + R"("},
        "fr-FR": {"url": "fr.tar", "size": 10.5, "sha256": ")" + hash + R"("}
    }})";
    // The second argument is the catalog's own address, the base for relative ones: "ko.tar"
    // becomes /opt/sorane/ko.tar.
    const ModelCatalog catalog = ModelCatalog::fromJson(json, QUrl::fromLocalFile(QStringLiteral("/opt/sorane/catalog.json")));
    // Five of the seven entries are dropped: a name that is a path, a size of 0, a checksum of the
    // wrong length, a size of 1e300 and a size that is not whole. One bad entry does not spoil its
    // neighbours.
    EXPECT_EQ(catalog.locales(), (QStringList{QStringLiteral("es-ES"), QStringLiteral("ko-KR")}));
    EXPECT_EQ(catalog.package(QStringLiteral("ko-KR"))->address, QUrl::fromLocalFile(QStringLiteral("/opt/sorane/ko.tar")));
    EXPECT_EQ(catalog.package(QStringLiteral("es-ES"))->sizeBytes, 10);
    // Text that cannot be parsed and a file that does not exist both give an empty catalog, not an
    // error.
    EXPECT_TRUE(ModelCatalog::fromJson("not json").locales().isEmpty());
    EXPECT_TRUE(ModelCatalog::load(QStringLiteral("/nonexistent/catalog.json")).locales().isEmpty());
}

TEST(ModelCatalog, TheShippedCatalogLoadsAndAPreferenceNamesAnother) {
    const SpeechModelLocations defaults = SpeechModelLocations::defaults();
    EXPECT_TRUE(QFile::exists(defaults.catalogPath)) << defaults.catalogPath.toStdString();
    EXPECT_TRUE(defaults.userModelsDir.endsWith(QStringLiteral("/com.pelgo.brightfern.vuderoro/models")));
    MemoryPreferences preferences;
    preferences.setString(QStringLiteral("modelCatalog"), QStringLiteral("file:///srv/models/catalog.json"));
    EXPECT_EQ(SpeechModelLocations::defaults(&preferences).catalogPath, QStringLiteral("/srv/models/catalog.json"));
}
