/*
 * Exercises a preferences store that keeps typed values in a JSON file, along with the
 * command-line parsing and JSON coding behind it. Most tests change the store through one
 * FilePreferences and then open a second one on the same path, or read the raw bytes, so the
 * verdict rests on the disk and not on what an instance remembers. Damaged, foreign and unwritable
 * files are set up by hand or through the disk and write-step fakes. Where a log message is
 * expected, the log capture is created before the step that should cause it. Umask and environment
 * variables belong to the whole process, so tests that change them put them back.
 */
#include "core/log.h"
#include "fakes/full_disk.h"
#include "platform/linux/preferences_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace sorane {
namespace {

// Gives a test its own temporary directory, so files from one test can't reach another. The conf
// folder is missing at first, which lets tests see whether the store creates it.
class FilePreferencesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("conf/preferences.json")); }
    // Puts exact bytes where the store will look, replacing what was there. The file is closed on
    // return, so a store opened afterwards reads the full content. A failed ASSERT here leaves
    // this helper but not the calling test.
    void writeRaw(const QByteArray& bytes) {
        QDir().mkpath(dir.filePath(QStringLiteral("conf")));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(FilePreferencesTest, KindsAreKeptApartAcrossReopen) {
    {
        FilePreferences prefs(path());
        prefs.setBool(QStringLiteral("sounds"), false);
        prefs.setString(QStringLiteral("key"), QStringLiteral("rightShift"));
        // The explicit length is needed because the first byte is zero: taken as a C string this
        // would be empty. The four bytes are 00 ff 7b 7d, neither plain text nor valid UTF-8.
        prefs.setData(QStringLiteral("vocabulary"), QByteArray("\x00\xff{}", 4));
        prefs.setString(QStringLiteral("trueAsText"), QStringLiteral("true"));
        // Visible at once, before any reopen.
        EXPECT_EQ(prefs.boolValue(QStringLiteral("sounds")), false);
    }
    // A new instance has to get its answers from the file, so the checks below cover what was
    // saved, including the kind: text spelling "true" must not come back as a bool.
    FilePreferences prefs(path());
    EXPECT_EQ(prefs.boolValue(QStringLiteral("sounds")), false);
    EXPECT_EQ(prefs.stringValue(QStringLiteral("sounds")), std::nullopt);
    EXPECT_EQ(prefs.stringValue(QStringLiteral("key")), QStringLiteral("rightShift"));
    EXPECT_EQ(prefs.dataValue(QStringLiteral("vocabulary")), QByteArray("\x00\xff{}", 4));
    EXPECT_EQ(prefs.stringValue(QStringLiteral("vocabulary")), std::nullopt);
    EXPECT_EQ(prefs.stringValue(QStringLiteral("trueAsText")), QStringLiteral("true"));
    EXPECT_EQ(prefs.boolValue(QStringLiteral("trueAsText")), std::nullopt);
    EXPECT_FALSE(prefs.value(QStringLiteral("missing")));
    prefs.remove(QStringLiteral("key"));
    EXPECT_FALSE(FilePreferences(path()).value(QStringLiteral("key")));
}

TEST_F(FilePreferencesTest, FileAndFolderArePrivate) {
    // With ordinary creation modes these masks would give files 0644, 0664 and 0666, and folders
    // 0755, 0775 and 0777. Expecting 0600 and 0700 under all three shows that the modes don't come
    // from the umask.
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(000)}) {
        SCOPED_TRACE(mask);
        // The folder from the previous pass has to go, or the store would find it in place and its
        // creation mode would be tested once only.
        QDir(dir.filePath(QStringLiteral("conf"))).removeRecursively();
        const mode_t umaskBefore = ::umask(mask);
        // The result is kept and asserted after the umask is restored, since a failing ASSERT
        // returns at once and would leave the changed mask to later tests.
        const bool saved = FilePreferences(path()).setBool(QStringLiteral("sounds"), true);
        ::umask(umaskBefore);
        ASSERT_TRUE(saved);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("conf"))).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST_F(FilePreferencesTest, ArgumentDomainWinsAndIsNeverWritten) {
    {
        FilePreferences prefs(path());
        prefs.setString(QStringLiteral("overlayPreview"), QStringLiteral("stored"));
    }
    // Two pairs and a trailing word without a value. "NO" has to arrive as the bool false, as the
    // check on sounds below shows.
    const QStringList args{QStringLiteral("sorane"), QStringLiteral("-overlayPreview"), QStringLiteral("listening"),
                           QStringLiteral("-sounds"), QStringLiteral("NO"), QStringLiteral("--verbose")};
    FilePreferences prefs(path(), argumentDomain(args));
    EXPECT_EQ(prefs.stringValue(QStringLiteral("overlayPreview")), QStringLiteral("listening"));
    EXPECT_EQ(prefs.boolValue(QStringLiteral("sounds")), false);
    // Writing an unrelated key makes the store save while the arguments are in force. That is when
    // "listening" could replace "stored" on disk, or sounds could slip into the file.
    prefs.setString(QStringLiteral("other"), QStringLiteral("x"));
    EXPECT_EQ(FilePreferences(path()).stringValue(QStringLiteral("overlayPreview")), QStringLiteral("stored"));
    EXPECT_FALSE(FilePreferences(path()).value(QStringLiteral("sounds")));
}

TEST_F(FilePreferencesTest, DamagedFileIsKeptAsideBeforeTheFirstWrite) {
    // Cut off in the middle of "true", as an interrupted write might leave it. The whole file
    // fails to parse, so even the complete key member reads as missing.
    writeRaw("{\"key\": \"rightShift\", \"sounds\": tru");
    log::Capture capture;
    FilePreferences prefs(path());
    EXPECT_FALSE(prefs.value(QStringLiteral("key")));
    EXPECT_TRUE(prefs.keptAsidePath().isEmpty());  // nothing moves until a write would replace it
    prefs.setBool(QStringLiteral("sounds"), true);
    // The second write finds a sound file, so nothing more is set aside: the copy still holds the
    // damaged bytes and its path is logged once.
    prefs.setBool(QStringLiteral("overlay"), true);
    ASSERT_FALSE(prefs.keptAsidePath().isEmpty());
    QFile aside(prefs.keptAsidePath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"key\": \"rightShift\", \"sounds\": tru"));
    int logged = 0;
    // Each bool adds 0 or 1, so the sum is the number of log lines that name the kept file.
    for (const auto& line : capture.lines()) logged += line.message.contains(prefs.keptAsidePath());
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(FilePreferences(path()).boolValue(QStringLiteral("overlay")), true);
}

TEST_F(FilePreferencesTest, ReadersNeverSeeAHalfWrittenFile) {
    FilePreferences writer(path());
    // The character takes three bytes in UTF-8, so the value is about 600,000 bytes, long enough
    // for the reader to have a real chance of catching a partial write.
    const QString big(200000, u'字');
    // Saved before the reader starts, so there is a complete file to open from its first pass.
    writer.setString(QStringLiteral("a"), big);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            QFile f(path());
            // A failed open is not counted as bad. The test judges the content of files that did
            // open.
            if (!f.open(QIODevice::ReadOnly)) continue;
            QJsonParseError error{};
            QJsonDocument::fromJson(f.readAll(), &error);
            if (error.error != QJsonParseError::NoError) ++bad;
        }
    });
    for (int i = 0; i < 40; ++i) writer.setString(QStringLiteral("a"), big + QString::number(i));
    // Has to come before the join, because the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(FilePreferencesTest, ReadOnlyStoreFollowsOtherWritersAndWritesNothing) {
    FilePreferences shared(path(), {}, FilePreferences::Access::readOnly);
    EXPECT_FALSE(shared.value(QStringLiteral("keepDictationHistory")));
    {
        FilePreferences other(path());
        other.setBool(QStringLiteral("keepDictationHistory"), false);
    }
    // The same instance, opened before the file existed, now gives the other writer's value, so a
    // read-only store can't rely on what it found at construction.
    EXPECT_EQ(shared.boolValue(QStringLiteral("keepDictationHistory")), false);
    shared.setBool(QStringLiteral("keepDictationHistory"), true);
    EXPECT_EQ(FilePreferences(path()).boolValue(QStringLiteral("keepDictationHistory")), false);
}

TEST_F(FilePreferencesTest, UnreadableSharedStoreCountsAsMissing) {
    writeRaw("not json");
    FilePreferences shared(path(), {}, FilePreferences::Access::readOnly);
    EXPECT_FALSE(shared.value(QStringLiteral("keepDictationHistory")));
}

// Returns an empty array when the file can't be opened, so a missing file and an empty one look
// alike to the caller.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(FilePreferencesTest, AChangeThatCannotBeWrittenIsNotMade) {
    FilePreferences prefs(path());
    ASSERT_TRUE(prefs.setString(QStringLiteral("key"), QStringLiteral("rightShift")));
    const QByteArray before = readAll(path());
    for (const testing::WriteFailure& failure : testing::writeFailures()) {
        // Lives for one pass of the loop, so the write after the loop runs without any injected
        // failure.
        testing::ScopedFileWriteSteps steps(failure.steps);
        log::Capture capture;
        EXPECT_FALSE(prefs.setString(QStringLiteral("key"), QString(3000, u'x'))) << failure.name;
        EXPECT_FALSE(prefs.remove(QStringLiteral("key"))) << failure.name;
        EXPECT_TRUE(capture.contains(QStringLiteral("設定を書けなかった: ") + path())) << failure.name;
        EXPECT_EQ(readAll(path()), before) << failure.name;
        // The store answers what the file holds.
        EXPECT_EQ(prefs.stringValue(QStringLiteral("key")), QStringLiteral("rightShift")) << failure.name;
    }
    // This save writes the store's present state. If a failed set or remove had stayed in memory,
    // it would reach the disk now and key would no longer be "rightShift".
    EXPECT_TRUE(prefs.setBool(QStringLiteral("sounds"), false));
    EXPECT_EQ(FilePreferences(path()).stringValue(QStringLiteral("key")), QStringLiteral("rightShift"));
}

TEST(FilePreferencesOnAFullDisk, KeepsTheOldFile) {
    testing::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const QString path = disk.filePath(QStringLiteral("preferences.json"));
    FilePreferences prefs(path);
    ASSERT_TRUE(prefs.setData(QStringLiteral("vocabulary"), QByteArray(15000, 'v')));
    const QByteArray before = readAll(path);
    // Data is stored as base64, so 16000 bytes become 21336 characters. With 8192 bytes free a new
    // file can be started but not finished; with 0 there is no room even to start.
    for (const qint64 free : {qint64{8192}, qint64{0}}) {
        ASSERT_TRUE(disk.leaveFree(free));
        log::Capture capture;
        EXPECT_FALSE(prefs.setData(QStringLiteral("vocabulary"), QByteArray(16000, 'w'))) << free;
        EXPECT_TRUE(capture.contains(QStringLiteral("設定を書けなかった"))) << free;
        EXPECT_EQ(readAll(path), before) << free;
    }
    EXPECT_EQ(FilePreferences(path).dataValue(QStringLiteral("vocabulary")), QByteArray(15000, 'v'));
}

TEST_F(FilePreferencesTest, ValuesOfOtherKindsAreWrittenBackAsTheyWere) {
    writeRaw(R"({"count": 3.5, "big": 12345678901, "list": [1, "x", {"y": null}], "nothing": null,)"
             R"( "object": {"k": 1}, "notData": {"data": 3}, "key": "rightShift"})");
    FilePreferences prefs(path());
    EXPECT_FALSE(prefs.value(QStringLiteral("count")));
    // Binary data is stored as an object whose "data" member is base64 text. A number in that
    // place makes it a foreign object, which reads as missing but is still kept.
    EXPECT_FALSE(prefs.value(QStringLiteral("notData")));
    ASSERT_TRUE(prefs.setBool(QStringLiteral("sounds"), false));
    // Both sides are compared as parsed objects, so member order and spacing don't matter here,
    // just names and values.
    QJsonObject expected = QJsonDocument::fromJson(R"({"count": 3.5, "big": 12345678901, "list": [1, "x", {"y": null}],)"
                                                   R"( "nothing": null, "object": {"k": 1}, "notData": {"data": 3},)"
                                                   R"( "key": "rightShift", "sounds": false})")
                               .object();
    EXPECT_EQ(QJsonDocument::fromJson(readAll(path())).object(), expected);

    // Our own writes and removals replace them like any other value.
    ASSERT_TRUE(prefs.setString(QStringLiteral("count"), QStringLiteral("three")));
    ASSERT_TRUE(prefs.remove(QStringLiteral("list")));
    expected[QStringLiteral("count")] = QStringLiteral("three");
    expected.remove(QStringLiteral("list"));
    EXPECT_EQ(QJsonDocument::fromJson(readAll(path())).object(), expected);
    EXPECT_EQ(FilePreferences(path()).stringValue(QStringLiteral("count")), QStringLiteral("three"));
}

// What another writer put there, or what this store cannot read, goes back byte for byte; only
// that member reads as missing, and the rest of the file still reads.
TEST_F(FilePreferencesTest, MembersItCannotReadAreWrittenBackVerbatim) {
    const std::vector<std::pair<QByteArray, QByteArray>> members = {
        {"\"withExtra\"", R"({"data": "AAEC", "by": "other writer"})"},
        {"\"badBase64\"", R"({"data":"A!=="})"},
        {"\"minusZero\"", "-0.0"},
        {"\"beyond64Bits\"", "18446744073709551617123"},
        {"\"outOfRange\"", "1e400"},
        {"\"notUtf8\"", "\"\xff\xfe\""},
        {"\"\\u006Beyspelt\"", "\"rightShift\""},
        {"\"deep\"", QByteArray(3000, '[') + QByteArray(3000, ']')},
    };
    QByteArray file = "{ ";
    for (const auto& [name, text] : members) file += name + " : " + text + ",\n";
    file += R"("sounds": true})";
    writeRaw(file);

    FilePreferences prefs(path());
    // One unreadable member doesn't make the file damaged, so nothing is set aside.
    EXPECT_TRUE(prefs.keptAsidePath().isEmpty());
    EXPECT_EQ(prefs.boolValue(QStringLiteral("sounds")), true);
    // "AAEC" is base64 for the bytes 00 01 02. The additional "by" member doesn't stop the value
    // from being read.
    EXPECT_EQ(prefs.dataValue(QStringLiteral("withExtra")), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(prefs.stringValue(QStringLiteral("keyspelt")), QStringLiteral("rightShift"));
    for (const char* absent : {"badBase64", "minusZero", "beyond64Bits", "outOfRange", "notUtf8", "deep"})
        EXPECT_FALSE(prefs.value(QString::fromLatin1(absent))) << absent;

    ASSERT_TRUE(prefs.setBool(QStringLiteral("sounds"), false));
    const QByteArray written = readAll(path());
    // The input had spaces around the colon and the output has none: spacing between members is
    // the store's own, while name and value text are copied unchanged.
    for (const auto& [name, text] : members) EXPECT_TRUE(written.contains(name + ':' + text)) << name.constData();
    FilePreferences reopened(path());
    EXPECT_EQ(reopened.boolValue(QStringLiteral("sounds")), false);
    EXPECT_EQ(reopened.dataValue(QStringLiteral("withExtra")), QByteArray("\x00\x01\x02", 3));

    // Set by the store, a member is the store's own again.
    ASSERT_TRUE(prefs.setData(QStringLiteral("withExtra"), QByteArray("z")));
    // Setting the key drops the preserved raw text, and with it the extra "by" member.
    EXPECT_FALSE(readAll(path()).contains("other writer"));
    EXPECT_EQ(FilePreferences(path()).dataValue(QStringLiteral("withExtra")), QByteArray("z"));
}

TEST(PreferencesJson, TextsReadBackAsTheyWereSet) {
    // Hard cases for a JSON writer: an empty text, characters that need escapes, a zero character,
    // a pair outside the basic plane, lone surrogates that UTF-8 can't represent, and a leading
    // U+FEFF that a decoder might take for a byte order mark.
    const std::vector<QString> texts = {
        QString(), QStringLiteral("\"\\/\b\f\n\r\t"), QString(QChar(u'\0')) + QStringLiteral("\x01\x1f"),
        QStringLiteral("日本語 😀"), QString(QChar(0xD800)) + u'x' + QChar(0xDC00), QString(QChar(0xFEFF)) + u'a',
    };
    PreferencesDocument document;
    // The text is used in the name too, so names go through the same escaping. The index keeps
    // them distinct; the empty text gets the name "0".
    for (std::size_t i = 0; i < texts.size(); ++i) document.set(texts[i] + QString::number(i), texts[i]);
    const std::optional<PreferencesDocument> back = decodePreferences(encodePreferences(document));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->values, document.values);
    // Decoding is strict: trailing commas, leading zeros, raw control characters and content after
    // the first value are all refused. "[]" is valid JSON but not an object, so it is refused too.
    for (const char* bad : {"", "[]", "{", R"({"a":})", R"({"a":1,})", R"({"a":01})", R"({"a":"\x"})", R"({"a":tru})",
                            "{\"a\":\"\x01\"}", R"({"a":1} {})", R"({"a":[1,]})", R"({"a":{"b"}})", R"({"a":.5})"})
        EXPECT_FALSE(decodePreferences(QByteArray(bad))) << bad;
}

TEST_F(FilePreferencesTest, OnlyFoldersItMakesGetTheirMode) {
    // Under this mask a plainly created folder would be 0755, so the 0700 expected further down
    // has to be set on purpose.
    const mode_t umaskBefore = ::umask(022);
    // A folder the user set up keeps the mode the user gave it.
    QDir().mkpath(dir.filePath(QStringLiteral("conf")));
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("conf"))).constData(), 0750);
    EXPECT_TRUE(FilePreferences(path()).setBool(QStringLiteral("sounds"), true));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("conf"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    // ~/.config and the application's folder in it are made private, as the XDG rules ask.
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    // This home folder doesn't exist yet, so the store has to make the whole chain, and all three
    // folders are checked below.
    qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    // When set, this variable takes precedence over the .config folder in HOME and would lead the
    // path out of the test directory.
    qunsetenv("XDG_CONFIG_HOME");
    const QString standard = FilePreferences::standardPath();
    EXPECT_TRUE(FilePreferences(standard).setBool(QStringLiteral("sounds"), true));
    qputenv("HOME", savedHome);
    // A null value means the variable was not set before, and then it stays unset.
    if (!savedConfig.isNull()) qputenv("XDG_CONFIG_HOME", savedConfig);
    ::umask(umaskBefore);
    ASSERT_EQ(standard, dir.filePath(QStringLiteral("home/.config/com.pelgo.brightfern.vuderoro/preferences.json")));
    for (const char* folder : {"home", "home/.config", "home/.config/com.pelgo.brightfern.vuderoro"}) {
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QLatin1String(folder))).constData(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(FilePreferencesTest, StaleSaveFilesAreRemovedAtStart) {
    writeRaw("{}");
    const QString stale = dir.filePath(QStringLiteral("conf/.preferences.json.saving-AbCdEf"));
    {
        QFile f(stale);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"key\": \"rig");
        ASSERT_TRUE(f.flush());
        // The file must look a day old to count as stale. The flush comes first, because buffered
        // bytes written later would set the modification time back to now.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
    }
    // The shared store belongs to others too: it leaves their files alone.
    FilePreferences(path(), {}, FilePreferences::Access::readOnly).removeStaleSaveFiles();
    EXPECT_TRUE(QFile::exists(stale));
    log::Capture capture;
    FilePreferences(path()).removeStaleSaveFiles();
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(capture.contains(stale));
}

TEST_F(FilePreferencesTest, DamagedFilesKeptAsideInOneSecondAllSurvive) {
    for (const QByteArray& damaged : {QByteArray("{first"), QByteArray("{second")}) {
        writeRaw(damaged);
        FilePreferences prefs(path());
        ASSERT_TRUE(prefs.setBool(QStringLiteral("sounds"), true));
        EXPECT_EQ(readAll(prefs.keptAsidePath()), damaged);
    }
    // Two files must remain. If the second had been given the first one's name, there would be
    // one, and the bytes of "{first" would be lost.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("conf"))).entryList({QStringLiteral("preferences.json.damaged-*")}).size(), 2);
}

// The program name is skipped, "1" stays text, "true" becomes a bool, and "-c" is dropped because
// no value follows it, which leaves two entries. std::get throws if an entry has the wrong kind,
// so the kinds are checked as well.
TEST(ArgumentDomain, ReadsDashKeyValuePairs) {
    const auto values = argumentDomain({QStringLiteral("app"), QStringLiteral("-a"), QStringLiteral("1"),
                                        QStringLiteral("-b"), QStringLiteral("true"), QStringLiteral("-c")});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(std::get<QString>(values.at(QStringLiteral("a"))), QStringLiteral("1"));
    EXPECT_EQ(std::get<bool>(values.at(QStringLiteral("b"))), true);
}

}  // namespace
}  // namespace sorane
