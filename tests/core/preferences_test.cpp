#include "core/log.h"
#include "platform/linux/preferences_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace sorane {
namespace {

class FilePreferencesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("conf/preferences.json")); }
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
        prefs.setData(QStringLiteral("vocabulary"), QByteArray("\x00\xff{}", 4));
        prefs.setString(QStringLiteral("trueAsText"), QStringLiteral("true"));
        // Visible at once, before any reopen.
        EXPECT_EQ(prefs.boolValue(QStringLiteral("sounds")), false);
    }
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
    FilePreferences prefs(path());
    prefs.setBool(QStringLiteral("sounds"), true);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("conf"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FilePreferencesTest, ArgumentDomainWinsAndIsNeverWritten) {
    {
        FilePreferences prefs(path());
        prefs.setString(QStringLiteral("overlayPreview"), QStringLiteral("stored"));
    }
    const QStringList args{QStringLiteral("sorane"), QStringLiteral("-overlayPreview"), QStringLiteral("listening"),
                           QStringLiteral("-sounds"), QStringLiteral("NO"), QStringLiteral("--verbose")};
    FilePreferences prefs(path(), argumentDomain(args));
    EXPECT_EQ(prefs.stringValue(QStringLiteral("overlayPreview")), QStringLiteral("listening"));
    EXPECT_EQ(prefs.boolValue(QStringLiteral("sounds")), false);
    prefs.setString(QStringLiteral("other"), QStringLiteral("x"));
    EXPECT_EQ(FilePreferences(path()).stringValue(QStringLiteral("overlayPreview")), QStringLiteral("stored"));
    EXPECT_FALSE(FilePreferences(path()).value(QStringLiteral("sounds")));
}

TEST_F(FilePreferencesTest, DamagedFileIsKeptAsideBeforeTheFirstWrite) {
    writeRaw("{\"key\": \"rightShift\", \"sounds\": tru");
    log::Capture capture;
    FilePreferences prefs(path());
    EXPECT_FALSE(prefs.value(QStringLiteral("key")));
    EXPECT_TRUE(prefs.keptAsidePath().isEmpty());  // nothing moves until a write would replace it
    prefs.setBool(QStringLiteral("sounds"), true);
    prefs.setBool(QStringLiteral("overlay"), true);
    ASSERT_FALSE(prefs.keptAsidePath().isEmpty());
    QFile aside(prefs.keptAsidePath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"key\": \"rightShift\", \"sounds\": tru"));
    int logged = 0;
    for (const auto& line : capture.lines()) logged += line.message.contains(prefs.keptAsidePath());
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(FilePreferences(path()).boolValue(QStringLiteral("overlay")), true);
}

TEST_F(FilePreferencesTest, ReadersNeverSeeAHalfWrittenFile) {
    FilePreferences writer(path());
    const QString big(200000, u'字');
    writer.setString(QStringLiteral("a"), big);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            QFile f(path());
            if (!f.open(QIODevice::ReadOnly)) continue;
            QJsonParseError error{};
            QJsonDocument::fromJson(f.readAll(), &error);
            if (error.error != QJsonParseError::NoError) ++bad;
        }
    });
    for (int i = 0; i < 40; ++i) writer.setString(QStringLiteral("a"), big + QString::number(i));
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
    EXPECT_EQ(shared.boolValue(QStringLiteral("keepDictationHistory")), false);
    shared.setBool(QStringLiteral("keepDictationHistory"), true);
    EXPECT_EQ(FilePreferences(path()).boolValue(QStringLiteral("keepDictationHistory")), false);
}

TEST_F(FilePreferencesTest, UnreadableSharedStoreCountsAsMissing) {
    writeRaw("not json");
    FilePreferences shared(path(), {}, FilePreferences::Access::readOnly);
    EXPECT_FALSE(shared.value(QStringLiteral("keepDictationHistory")));
}

TEST(ArgumentDomain, ReadsDashKeyValuePairs) {
    const auto values = argumentDomain({QStringLiteral("app"), QStringLiteral("-a"), QStringLiteral("1"),
                                        QStringLiteral("-b"), QStringLiteral("true"), QStringLiteral("-c")});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(std::get<QString>(values.at(QStringLiteral("a"))), QStringLiteral("1"));
    EXPECT_EQ(std::get<bool>(values.at(QStringLiteral("b"))), true);
}

}  // namespace
}  // namespace sorane
