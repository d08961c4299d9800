// The whole road of a dictation as a user takes it: the real sorane executable with a fresh home
// on a private desktop (Xvfb, openbox, trayer, a session bus with accessibility on, PulseAudio
// with a microphone fed synthesized speech), a GTK text field with the focus, the right Ctrl key
// tapped through XTest. What is checked is what the user would see and hear: the text in the
// field, the clipboard put back, the history file, the overlay's texts and its window, and the
// cue sounds played by the sound server.

#include "audio/model_state.h"
#include "fakes/local_hub.h"
#include "fakes/speech_audio.h"
#include "fakes/speech_scoring.h"
#include "fakes/test_speech_model.h"
#include "fakes/user_desktop.h"
#include "platform/linux/xtest_keys.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QRect>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <memory>

namespace sorane {
namespace {

using namespace testing;

constexpr int rightControlKey = 105;
constexpr int escapeKey = 9;
constexpr int downKey = 116;
constexpr int returnKey = 36;

const QString overlayWindow = QStringLiteral("Sorane");
const QString listeningText = QStringLiteral("右Ctrl で入力");
const QString finishingText = QStringLiteral("文字にしています");
const QString pastedText = QStringLiteral("入力しました");
const QString previousClipboard = QStringLiteral("前にコピーした文 📋");

const QString grammarPhrase = QStringLiteral("open the window please");
const QString englishSentence = QStringLiteral("turn off the lights in the kitchen and i would like a cup of coffee");
constexpr double englishWordErrorBound = 0.25;
// Open JTalk's voice, heard by the tiny model through the microphone.
const QString japaneseSentence = QStringLiteral("駅の前で友達と待ち合わせをしました。");
constexpr double japaneseCharacterErrorBound = 0.4;
constexpr double japaneseReadingErrorBound = 0.3;

// The model a fresh install asks the hub for; the local hub serves the test model's files under
// its name.
const QString defaultModelRepo = QStringLiteral("openai/whisper-small");
const QString hubCommit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString modelStatePrefix = QStringLiteral("いまの状態: ");
const QString guideWindow = QStringLiteral("Sorane の使い方");

// Word errors (substitutions, insertions, deletions) per reference word, case and blanks aside.
double wordErrorRate(const QString& reference, const QString& heard) {
    const QStringList r = reference.toLower().split(u' ', Qt::SkipEmptyParts);
    const QStringList h = heard.toLower().split(u' ', Qt::SkipEmptyParts);
    std::vector<qsizetype> row(std::size_t(h.size()) + 1);
    for (qsizetype j = 0; j <= h.size(); ++j) row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= r.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= h.size(); ++j) {
            const qsizetype above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j - 1)] + 1, diagonal + (r[i - 1] == h[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return r.isEmpty() ? 0 : double(row.back()) / double(r.size());
}

// What a screen reader finds in the application (screen_reader.py): where an object with a
// name and a role shows on the screen, to point at it as the user would.
class ScreenReader {
public:
    bool start(const QProcessEnvironment& environment) {
        return process_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SORANE_ROAD_APPS "/screen_reader.py"),
                                                                   QStringLiteral("Sorane")},
                              environment) &&
               process_.waitForLine([](const QByteArray& l) { return l == "ready"; }, 0, 15000).has_value();
    }
    std::optional<QRect> find(const QString& name, QString role) {
        const auto answer =
            process_.ask("find " + name.toUtf8().toBase64() + ' ' + role.replace(u' ', u'_').toUtf8(), 30000);
        const QList<QByteArray> parts = answer ? answer->split(' ') : QList<QByteArray>();
        if (parts.size() != 5 || parts[0] != "at") return std::nullopt;
        return QRect(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
    }
    struct Focus {
        QString name, role;
        bool operator==(const Focus&) const = default;
    };
    std::optional<Focus> focused() {
        const auto answer = process_.ask("focused", 30000);
        const QList<QByteArray> parts = answer ? answer->split(' ') : QList<QByteArray>();
        if (parts.size() != 3 || parts[0] != "focused") return std::nullopt;
        return Focus{QString::fromUtf8(QByteArray::fromBase64(parts[1])), QString::fromUtf8(QByteArray::fromBase64(parts[2]))};
    }
    // The name of the first object on the screen whose name holds the text.
    std::optional<QString> nameContaining(const QString& text) {
        const auto answer = process_.ask("containing " + text.toUtf8().toBase64(), 30000);
        const QList<QByteArray> parts = answer ? answer->split(' ') : QList<QByteArray>();
        if (parts.size() != 2 || parts[0] != "named") return std::nullopt;
        return QString::fromUtf8(QByteArray::fromBase64(parts[1]));
    }
    std::optional<QRect> waitFor(const QString& name, const QString& role, int timeoutMs) {
        std::optional<QRect> found;
        waitUntil([&] { return (found = find(name, role)).has_value() || !process_.running(); }, timeoutMs);
        return found;
    }
    LineProcess& process() { return process_; }

private:
    LineProcess process_;
};

class WholeRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (GTEST_FLAG_GET(list_tests)) return;
        desktop_ = new UserDesktop;
        why_ = desktop_->start();
        if (!why_.isEmpty()) return;
        files_ = new QTemporaryDir;
        modelFolder_ = testSpeechModelFolder(&modelWhy_);
        grammarSpeech_ = synthesizeSpeech(grammarPhrase, files_->path());
        japaneseSpeech_ = readWav(QStringLiteral(SORANE_TEST_DATA_DIR "/speech/ja_jtalk_eki.wav"));
        englishSpeech_ = synthesizeSpeech(englishSentence, files_->path());
    }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
        delete files_;
        files_ = nullptr;
    }

    void SetUp() override {
        if (!why_.isEmpty()) GTEST_SKIP() << "no private desktop: " << why_.toStdString();
        if (!grammarSpeech_ || !englishSpeech_) GTEST_SKIP() << "flite cannot synthesize speech";
        if (modelFolder_.isEmpty()) GTEST_SKIP() << modelWhy_.toStdString();
        ASSERT_TRUE(keys_.isUsable()) << "no XTest on the private display";
        const QString why = playback_.start(desktop_->pulse().address());
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    }

    void TearDown() override {
        if (sorane_) {
            sorane_->stop();
            const QString errors = sorane_->errors();
            for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
                EXPECT_FALSE(errors.contains(QLatin1String(report))) << errors.toStdString();
        }
        field_.reset();
        reader_.reset();
        watch_.reset();
        sorane_.reset();
        playback_.stop();
    }

    // Starts sorane as a user who just installed it: a fresh home, the arguments given; with a
    // hub endpoint, models come from there into a hub cache of that home's own. Returns once its
    // icon sits in the tray and its first window has the focus, as the user sees it.
    void startSorane(const QStringList& arguments, const QString& hubEndpoint = {}) {
        home_ = desktop_->newHome();
        QProcessEnvironment environment = desktop_->environment(home_);
        if (!hubEndpoint.isEmpty()) {
            for (const char* gone : {"HF_HUB_CACHE", "HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE", "HF_TOKEN",
                                     "HUGGING_FACE_HUB_TOKEN", "HF_TOKEN_PATH"})
                environment.remove(QString::fromLatin1(gone));
            environment.insert(QStringLiteral("HF_ENDPOINT"), hubEndpoint);
            environment.insert(QStringLiteral("HF_HOME"), hubHome());
            // Under the sanitizers the application may be slow to read; the hub is not.
            environment.insert(QStringLiteral("HF_HUB_DOWNLOAD_TIMEOUT"), QStringLiteral("120"));
            environment.insert(QStringLiteral("HF_HUB_ETAG_TIMEOUT"), QStringLiteral("60"));
        }
        watch_ = std::make_unique<OverlayWatch>();
        ASSERT_TRUE(watch_->start(QStringLiteral(SORANE_ROAD_APPS "/overlay_watch.py"), environment, QStringLiteral("Sorane")))
            << "the accessibility watch did not start (python3-gi, gir1.2-atspi-2.0): "
            << watch_->process().errors().toStdString();
        sorane_ = std::make_unique<LineProcess>();
        ASSERT_TRUE(sorane_->start(QStringLiteral(SORANE_EXECUTABLE), arguments, environment));
        XView& x = desktop_->x();
        ASSERT_TRUE(waitUntil([&] { return x.hasTrayIcon("sorane") || !sorane_->running(); }, 30000) && sorane_->running())
            << "no tray icon: " << sorane_->errors().toStdString();
        ASSERT_TRUE(waitUntil([&] { return x.activeWindowIsOf("sorane"); }, 30000)) << "no window of sorane opened at launch";
    }

    // The user's editor, clicked into after sorane's window came up, with a text of theirs on
    // the clipboard.
    void startField() {
        field_ = std::make_unique<TextField>();
        ASSERT_TRUE(field_->start(QStringLiteral(SORANE_GTK_FIELD), desktop_->environment(home_)))
            << "the GTK field did not start (python3-gi, gir1.2-gtk-3.0): " << field_->process().errors().toStdString();
        const unsigned long window = field_->window();
        ASSERT_NE(window, 0u);
        desktop_->x().activate(window);
        ASSERT_TRUE(waitUntil([&] { return field_->focused(); }, 10000)) << "the field never got the focus";
        ASSERT_TRUE(field_->copy(previousClipboard));
        ASSERT_EQ(field_->clipboard(), previousClipboard);
    }

    // Taps the trigger key, waits for the overlay to say it listens, speaks, and once the
    // microphone has delivered the speech and the quiet after it, presses the key that ends
    // the dictation. When the ending key went up (CLOCK_MONOTONIC ns).
    std::int64_t dictate(const Speech& speech, int endingKey) {
        started_ = monotonicNow();
        keys_.tap(rightControlKey);
        keys_.sync();
        EXPECT_TRUE(watch_->waitForText(overlayWindow, listeningText, started_, 15000))
            << "the overlay did not show listening; seen: " << seenTexts();
        EXPECT_TRUE(waitUntil([&] { return overlayViewable(); }, 10000)) << "the overlay window is not on the screen";
        MicrophoneFeed& microphone = desktop_->microphone();
        const std::int64_t end = microphone.say(utterance(speech));
        EXPECT_TRUE(microphone.waitWritten(end, int(speech.seconds() * 1000) + 10000));
        // Noted before the tap: the application may answer it before sync() returns here.
        const std::int64_t stopped = monotonicNow();
        keys_.tap(endingKey);
        keys_.sync();
        return stopped;
    }

    // Opens the tray's menu with a right click on the icon, goes down its rows with the arrow key
    // until the screen reader names the one with that label, and chooses it with Return.
    void chooseFromTray(const QString& label) {
        ASSERT_NO_FATAL_FAILURE(startReader());
        XView& x = desktop_->x();
        const auto icon = x.trayIconOf("sorane");
        ASSERT_TRUE(icon) << "no tray icon";
        QStringList heard;
        int silent = 0;
        bool open = true;
        for (int step = 0; step < 24; ++step) {
            if (std::exchange(open, false)) x.click(icon->frame.center(), 3);
            const std::optional<ScreenReader::Focus> before = reader_->focused();
            keys_.tap(downKey);
            keys_.sync();
            std::optional<ScreenReader::Focus> now;
            waitUntil([&] { return (now = reader_->focused()) && now != before; }, 1000);
            if (!now || now == before) {
                // The menu is not up: the click came too early for the panel, click again.
                open = ++silent % 3 == 0;
                continue;
            }
            heard << now->name;
            if (now->role == QStringLiteral("menu item") && now->name == label) {
                keys_.tap(returnKey);
                keys_.sync();
                return;
            }
        }
        FAIL() << "the tray menu has no row " << label.toStdString() << "; heard: " << heard.join(u'|').toStdString()
               << "\n" << sorane_->errors().toStdString();
    }

    void startReader() {
        if (reader_) return;
        reader_ = std::make_unique<ScreenReader>();
        ASSERT_TRUE(reader_->start(desktop_->environment(home_)))
            << "the screen reader did not start (python3-gi, gir1.2-atspi-2.0): " << reader_->process().errors().toStdString();
    }

    QString hubHome() const { return home_ + QStringLiteral("/.cache/huggingface"); }

    // What the guide's model row says of the model, as a screen reader reads it out.
    QString modelRowState() {
        const std::optional<QString> detail = reader_->nameContaining(modelStatePrefix);
        return detail ? detail->section(modelStatePrefix, 1) : QString();
    }

    // Waits for the row to say that; every state read meanwhile goes to seen.
    bool waitForModelRow(const std::function<bool(const QString&)>& accept, int timeoutMs, QStringList& seen) {
        return waitUntil([&] {
            const QString state = modelRowState();
            if (seen.isEmpty() || seen.back() != state) seen << state;
            return accept(state) || !sorane_->running();
        }, timeoutMs) && sorane_->running();
    }

    // Presses the model row's button in the guide, as the user clicks it.
    void pressModelRowButton(const QString& title) {
        const auto button = reader_->waitFor(title, QStringLiteral("push button"), 15000);
        ASSERT_TRUE(button) << "no button " << title.toStdString() << " in the guide";
        desktop_->x().click(button->center(), 1);
    }

    // The page of that section is on the screen in the home window, by what only it shows (the
    // history's list, or its placeholder while there is no entry).
    ::testing::AssertionResult pageShows(const QString& section) {
        using Mark = std::pair<QString, QString>;
        static const std::map<QString, std::vector<Mark>> marks{
            {QStringLiteral("ホーム"), {{QStringLiteral("最近の音声入力"), QStringLiteral("label")}}},
            {QStringLiteral("辞書"), {{QStringLiteral("辞書"), QStringLiteral("list")}}},
            {QStringLiteral("履歴"),
             {{QStringLiteral("履歴"), QStringLiteral("list")}, {QStringLiteral("音声入力の履歴はまだありません"), QStringLiteral("label")}}},
            {QStringLiteral("設定"), {{QStringLiteral("使うキー"), QStringLiteral("combo box")}}},
        };
        const bool shown = waitUntil([&] {
            for (const auto& [name, role] : marks.at(section))
                if (reader_->find(name, role)) return true;
            return false;
        }, 15000);
        if (shown) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the home window does not show the page " << section.toStdString() << "\n"
                                             << sorane_->errors().toStdString();
    }

    // After the dictations, the user looks at everything: the guide and the home window from the
    // tray, each section of the home window from its sidebar, and the sections the tray opens.
    void visitEveryWindowAndSection() {
        ASSERT_NO_FATAL_FAILURE(chooseFromTray(QStringLiteral("使い方…")));
        ASSERT_TRUE(waitUntil([&] { return windowShows(QStringLiteral("Sorane の使い方")); }, 15000)) << "no guide window";
        ASSERT_NO_FATAL_FAILURE(chooseFromTray(QStringLiteral("ホーム…")));
        ASSERT_TRUE(pageShows(QStringLiteral("ホーム")));
        for (const char* section : {"辞書", "履歴", "設定", "辞書", "ホーム", "履歴"}) {
            const QString title = QString::fromUtf8(section);
            const auto row = reader_->waitFor(title, QStringLiteral("list item"), 15000);
            ASSERT_TRUE(row) << "no sidebar row " << section;
            desktop_->x().click(row->center(), 1);
            ASSERT_TRUE(pageShows(title));
        }
        ASSERT_NO_FATAL_FAILURE(chooseFromTray(QStringLiteral("設定…")));
        ASSERT_TRUE(pageShows(QStringLiteral("設定")));
        ASSERT_NO_FATAL_FAILURE(chooseFromTray(QStringLiteral("辞書…")));
        ASSERT_TRUE(pageShows(QStringLiteral("辞書")));
    }

    // 「終了」 in the tray's menu ends the process by itself, cleanly.
    void quitFromTray() {
        ASSERT_NO_FATAL_FAILURE(chooseFromTray(QStringLiteral("終了")));
        ASSERT_TRUE(sorane_->process().waitForFinished(60000)) << "still running after 終了";
        EXPECT_EQ(sorane_->process().exitStatus(), QProcess::NormalExit) << sorane_->errors().toStdString();
        EXPECT_EQ(sorane_->process().exitCode(), 0) << sorane_->errors().toStdString();
    }

    bool windowShows(const QString& title) {
        for (const auto& w : desktop_->x().windowsOf("sorane"))
            if (w.viewable && w.title == title) return true;
        return false;
    }

    bool overlayViewable() {
        const auto overlay = desktop_->x().notificationWindowOf("sorane");
        return overlay && overlay->viewable;
    }

    std::string seenTexts() const { return watch_->texts(overlayWindow).join(QStringLiteral(" → ")).toStdString(); }

    // What the user finds after a dictation that pasted text.
    void expectPasted(std::int64_t stopped, const std::function<void(const QString&)>& checkText) {
        ASSERT_TRUE(watch_->waitForText(overlayWindow, pastedText, stopped, 60000))
            << "no 入力しました; seen: " << seenTexts() << "\n" << sorane_->errors().toStdString();
        const QString text = field_->text();
        checkText(text);
        EXPECT_EQ(field_->pastes().size(), 1u);
        // The clipboard is the user's again.
        QString clipboard;
        EXPECT_TRUE(waitUntil([&] { return (clipboard = field_->clipboard()) == previousClipboard; }, 5000))
            << "clipboard: " << clipboard.toStdString();
        // One entry, holding what was pasted.
        const auto history = historyOf(home_);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].text, text);
        // listening → finishing → 入力しました, then the pill is gone from the screen.
        const QStringList shown = watch_->texts(overlayWindow, started_);
        const QStringList expected{listeningText, finishingText, pastedText};
        EXPECT_EQ(shown, expected) << seenTexts();
        EXPECT_TRUE(waitUntil([&] { return !overlayViewable(); }, 5000)) << "the overlay stayed on the screen";
        // Neither the overlay nor the cues took the field's focus.
        EXPECT_TRUE(field_->focused());
        expectCues(stopped);
    }

    // The start cue after the first tap and the stop cue after the ending key, both from us.
    void expectCues(std::int64_t stopped) {
        EXPECT_TRUE(waitUntil([&] { return !playback_.played(QStringLiteral("/start.oga"), started_).empty(); }, 10000))
            << "no start cue played; " << streamsSeen(stopped);
        EXPECT_TRUE(waitUntil([&] { return !playback_.played(QStringLiteral("/stop.oga"), stopped).empty(); }, 10000))
            << "no stop cue played; " << streamsSeen(stopped);
        for (const auto& stream : playback_.streams()) EXPECT_EQ(stream.application, QStringLiteral("Sorane"));
    }

    std::string streamsSeen(std::int64_t stopped) const {
        QStringList seen;
        for (const auto& stream : playback_.streams())
            seen << QStringLiteral("%1 at %2 ms after the first key, %3 ms after the ending key")
                        .arg(stream.file.isEmpty() ? QStringLiteral("(unnamed)") : stream.file)
                        .arg((stream.at - started_) / 1000000)
                        .arg((stream.at - stopped) / 1000000);
        return "streams played: " + seen.join(QStringLiteral("; ")).toStdString() + "\n" + sorane_->errors().toStdString();
    }

    static UserDesktop* desktop_;
    static QString why_;
    static QTemporaryDir* files_;
    static QString modelFolder_, modelWhy_;  // the test model, as a folder of the user's own
    static std::optional<Speech> grammarSpeech_, englishSpeech_, japaneseSpeech_;

    XTestKeys keys_{desktop_ ? desktop_->display() : QByteArray()};
    PlaybackWatch playback_;
    QString home_;
    std::unique_ptr<OverlayWatch> watch_;
    std::unique_ptr<LineProcess> sorane_;
    std::unique_ptr<TextField> field_;
    std::unique_ptr<ScreenReader> reader_;
    std::int64_t started_ = 0;
};

UserDesktop* WholeRoad::desktop_ = nullptr;
QString WholeRoad::why_;
QTemporaryDir* WholeRoad::files_ = nullptr;
QString WholeRoad::modelFolder_, WholeRoad::modelWhy_;
std::optional<Speech> WholeRoad::grammarSpeech_, WholeRoad::englishSpeech_, WholeRoad::japaneseSpeech_;

// A short command through the whole road: its words arrive in the field. Then the user opens
// every window and section, and quits from the tray.
TEST_F(WholeRoad, ShortPhraseArrivesInTheField) {
    ASSERT_NO_FATAL_FAILURE(
        startSorane({QStringLiteral("-speechModel"), modelFolder_, QStringLiteral("-language"), QStringLiteral("en")}));
    ASSERT_NO_FATAL_FAILURE(startField());
    const std::int64_t stopped = dictate(*grammarSpeech_, rightControlKey);
    expectPasted(stopped, [](const QString& text) {
        EXPECT_TRUE(text.toLower().contains(QLatin1String("window"))) << "heard: " << text.toStdString();
    });
    ASSERT_NO_FATAL_FAILURE(visitEveryWindowAndSection());
    quitFromTray();
}

// English on the test model: free speech, within a word error bound.
TEST_F(WholeRoad, EnglishModelPastesASentenceWithinTheWordErrorBound) {
    ASSERT_NO_FATAL_FAILURE(
        startSorane({QStringLiteral("-speechModel"), modelFolder_, QStringLiteral("-language"), QStringLiteral("en")}));
    ASSERT_NO_FATAL_FAILURE(startField());
    const std::int64_t stopped = dictate(*englishSpeech_, rightControlKey);
    expectPasted(stopped, [](const QString& text) {
        ::testing::Test::RecordProperty("heard", text.toStdString());
        EXPECT_LE(wordErrorRate(englishSentence, text), englishWordErrorBound) << "heard: " << text.toStdString();
    });
    ASSERT_NO_FATAL_FAILURE(visitEveryWindowAndSection());
    quitFromTray();
}

// Esc while listening: the overlay goes, the stop cue plays, and nothing reaches the field,
// the clipboard or the history. The separate settings window (opened at launch, the only way to
// it) is open too when the user quits from the tray.
TEST_F(WholeRoad, EscCancelsWithNothingPastedAndNoHistory) {
    ASSERT_NO_FATAL_FAILURE(startSorane({QStringLiteral("-speechModel"), modelFolder_, QStringLiteral("-language"),
                                         QStringLiteral("ja"), QStringLiteral("-openSettings")}));
    ASSERT_TRUE(waitUntil([&] { return windowShows(QStringLiteral("Sorane の設定")); }, 20000)) << "no settings window at launch";
    ASSERT_NO_FATAL_FAILURE(startField());
    const std::int64_t stopped = dictate(*grammarSpeech_, escapeKey);
    EXPECT_TRUE(waitUntil([&] { return !overlayViewable(); }, 10000)) << "the overlay stayed on the screen";
    expectCues(stopped);
    EXPECT_EQ(watch_->texts(overlayWindow, started_), QStringList{listeningText});
    EXPECT_EQ(field_->text(), QString());
    EXPECT_TRUE(field_->pastes().empty());
    EXPECT_EQ(field_->clipboard(), previousClipboard);
    EXPECT_TRUE(historyOf(home_).empty());
    EXPECT_FALSE(QFile::exists(home_ + QStringLiteral("/.local/share/group.com.pelgo.sorane/dictation-history.json")));
    quitFromTray();
}

// A fresh install, the default language (Japanese) and the default model: the download the
// launch started broke off, so the first tap starts it again (from the bytes kept); the overlay
// says it waits for the model instead of giving up, the guide's row counts the megabytes, and
// once the model has arrived the Japanese sentence spoken meanwhile is in the field.
TEST_F(WholeRoad, TheFirstTapDownloadsTheModelAndTheJapaneseSpokenMeanwhileArrives) {
    ASSERT_TRUE(japaneseSpeech_) << "tests/data/speech/ja_jtalk_eki.wav";
    LocalHubThread hub;
    qint64 modelBytes = 0;
    hub.with([&](LocalHub& h) {
        h.repos[defaultModelRepo] = LocalHub::repoOfFolder(modelFolder_, hubCommit);
        modelBytes = h.repos[defaultModelRepo].files[QStringLiteral("model.safetensors")].bytes.size();
        h.cutAfterBytes = modelBytes / 3;
    });
    ASSERT_GT(modelBytes, 0);
    ASSERT_NO_FATAL_FAILURE(startSorane({}, hub.endpoint()));
    ASSERT_NO_FATAL_FAILURE(startReader());
    QStringList rowSeen;
    const auto row = [&] { return rowSeen.join(QStringLiteral(" → ")).toStdString() + "\n" + sorane_->errors().toStdString(); };
    ASSERT_TRUE(waitForModelRow([](const QString& s) { return s.startsWith(QStringLiteral("取得できませんでした(取得が途中で切れました")); },
                                60000, rowSeen))
        << row();
    ASSERT_NO_FATAL_FAILURE(startField());
    hub.with([](LocalHub& h) {
        h.requests.clear();
        // A little more of the weights, then nothing until the dictation has ended.
        h.holdAfterBytes = 1000000;
    });

    const std::int64_t stopped = dictate(*japaneseSpeech_, rightControlKey);
    EXPECT_TRUE(watch_->waitForText(overlayWindow, QStringLiteral("音声モデルを取得しています…"), started_, 30000))
        << "the overlay did not say it waits for the model; seen: " << seenTexts();
    const QRegularExpression progress(QStringLiteral("^取得しています… (\\d+) / %1$").arg(megabytesText(modelBytes)));
    EXPECT_TRUE(waitForModelRow([&](const QString& s) { return progress.match(s).hasMatch(); }, 30000, rowSeen)) << row();
    std::vector<QByteArray> ranges;
    hub.with([&](LocalHub& h) {
        for (const LocalHub::Request& request : h.requests)
            if (request.cdn && request.method == "GET") ranges.push_back(request.range);
        h.release();
    });
    ASSERT_EQ(ranges.size(), 1u) << "the tap did not start the download";
    EXPECT_TRUE(ranges[0].startsWith("bytes=") && ranges[0] != "bytes=0-") << "it did not go on: " << ranges[0].toStdString();

    ASSERT_TRUE(watch_->waitForText(overlayWindow, pastedText, stopped, 120000))
        << "no 入力しました; seen: " << seenTexts() << "\n" << sorane_->errors().toStdString();
    const QString text = field_->text();
    RecordProperty("heard", text.toStdString());
    EXPECT_LE(characterErrorRate(japaneseSentence, text), japaneseCharacterErrorBound) << "heard: " << text.toStdString();
    const text::JapaneseTokenizer& tokenizer = text::JapaneseTokenizer::shared();
    ASSERT_TRUE(tokenizer.available()) << "no MeCab dictionary (mecab-ipadic-utf8)";
    EXPECT_LE(readingErrorRate(japaneseSentence, text, tokenizer), japaneseReadingErrorBound)
        << "heard: " << text.toStdString() << " (" << readingOf(text, tokenizer).toStdString() << ")";
    EXPECT_FALSE(watch_->texts(overlayWindow, started_).contains(QStringLiteral("聞き取れませんでした"))) << seenTexts();
    const auto history = historyOf(home_);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text, text);
    EXPECT_TRUE(waitForModelRow([](const QString& s) { return s == QStringLiteral("取得済み"); }, 20000, rowSeen)) << row();
    ASSERT_NO_FATAL_FAILURE(visitEveryWindowAndSection());
    quitFromTray();
}

// The guide's model row as the user works it: the download the launch started shows its
// megabytes and is stopped with 中止; 取得する goes on from the bytes kept, which turn out
// damaged (caught before use); 取得する again starts over and ends in 取得済み.
TEST_F(WholeRoad, TheGuidesModelRowThroughACancelledADamagedAndAWholeDownload) {
    LocalHubThread hub;
    QByteArray weights;
    qint64 allBytes = 0;
    hub.with([&](LocalHub& h) {
        h.repos[defaultModelRepo] = LocalHub::repoOfFolder(modelFolder_, hubCommit);
        weights = h.repos[defaultModelRepo].files[QStringLiteral("model.safetensors")].bytes;
        for (const auto& [name, file] : h.repos[defaultModelRepo].files) allBytes += file.bytes.size();
        // A third, with a byte changed in it, then nothing.
        h.holdAfterBytes = weights.size() / 3;
        h.damaged.insert(QStringLiteral("model.safetensors"));
    });
    ASSERT_NO_FATAL_FAILURE(startSorane({}, hub.endpoint()));
    ASSERT_NO_FATAL_FAILURE(startReader());
    QStringList seen;
    const auto row = [&] { return seen.join(QStringLiteral(" → ")).toStdString() + "\n" + sorane_->errors().toStdString(); };
    // The megabytes of every file, and at least the third of the weights that arrived.
    const QRegularExpression progress(QStringLiteral("^取得しています… (\\d+) / %1$").arg(megabytesText(allBytes)));
    ASSERT_TRUE(waitForModelRow([&](const QString& s) {
        const QRegularExpressionMatch match = progress.match(s);
        return match.hasMatch() && match.captured(1).toLongLong() >= weights.size() / 3 / 1000000;
    }, 60000, seen)) << row();
    ASSERT_NO_FATAL_FAILURE(pressModelRowButton(QStringLiteral("中止")));
    ASSERT_TRUE(waitForModelRow([](const QString& s) { return s == QStringLiteral("まだ取得していません"); }, 30000, seen)) << row();
    hub.with([](LocalHub& h) {
        h.damaged.clear();
        h.requests.clear();
    });

    const QString damaged = QStringLiteral("取得できませんでした(取得したファイルが壊れていました: model.safetensors。もう一度取得してください)");
    ASSERT_NO_FATAL_FAILURE(pressModelRowButton(QStringLiteral("取得する")));
    ASSERT_TRUE(waitForModelRow([&](const QString& s) { return s == damaged; }, 60000, seen)) << row();
    std::vector<QByteArray> ranges;
    hub.with([&](LocalHub& h) {
        for (const LocalHub::Request& request : h.requests)
            if (request.cdn && request.method == "GET") ranges.push_back(request.range);
        h.requests.clear();
    });
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_TRUE(ranges[0].startsWith("bytes=") && ranges[0] != "bytes=0-") << "the second try did not go on: " << ranges[0].toStdString();

    ASSERT_NO_FATAL_FAILURE(pressModelRowButton(QStringLiteral("取得する")));
    ASSERT_TRUE(waitForModelRow([](const QString& s) { return s == QStringLiteral("取得済み"); }, 60000, seen)) << row();
    hub.with([&](LocalHub& h) {
        ranges.clear();
        for (const LocalHub::Request& request : h.requests)
            if (request.cdn && request.method == "GET") ranges.push_back(request.range);
    });
    EXPECT_EQ(ranges, std::vector<QByteArray>{QByteArray()}) << "the third try did not start over";
    // The cache holds the whole file and nothing half done.
    const QString snapshot = hubHome() + QStringLiteral("/hub/models--openai--whisper-small/snapshots/") + hubCommit;
    QFile installed(snapshot + QStringLiteral("/model.safetensors"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(installed.readAll() == weights);
    for (QDirIterator it(hubHome(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        EXPECT_FALSE(it.next().endsWith(QLatin1String(".incomplete"))) << it.filePath().toStdString();
    ASSERT_NO_FATAL_FAILURE(visitEveryWindowAndSection());
    quitFromTray();
}

TEST(WordErrorRate, CountsSubstitutionsInsertionsAndDeletions) {
    struct Case {
        const char* reference;
        const char* heard;
        double rate;
    };
    for (const Case& c : std::vector<Case>{{"a b c d", "a b c d", 0},
                                           {"a b c d", "a x c d", 0.25},
                                           {"a b c d", "a b c", 0.25},
                                           {"a b c d", "a b y c d", 0.25},
                                           {"A  b", "a B", 0},
                                           {"a b", "", 1}}) {
        SCOPED_TRACE(std::string(c.reference) + " / " + c.heard);
        EXPECT_DOUBLE_EQ(wordErrorRate(QString::fromUtf8(c.reference), QString::fromUtf8(c.heard)), c.rate);
    }
}

}  // namespace
}  // namespace sorane
