/*
 * Drives the app model against a private X desktop to show that a dictation pasted into a GTK
 * field, and then corrected there, ends up in the history and as a dictionary candidate. Two kinds
 * of time run side by side in that test: the editor and the accessibility bus need real waiting
 * with the event loop running, while the model's own delays pass when the test advances the
 * virtual clock. A second test builds the real Linux services in a temporary home and runs the
 * model on them.
 */
#include "app/app_model.h"
#include "audio/fake_recognizer.h"
#include "fakes/fake_audio_engine.h"
#include "fakes/fake_desktop_services.h"
#include "fakes/fake_keyboard_events.h"
#include "fakes/virtual_clock.h"
#include "history/history_file.h"
#include "paste_desktop/desktop_session.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/linux_app_services.h"
#include "platform/linux/preferences_file.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/pasteboard_qt.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// Xlib defines Bool and Status as macros: after every Qt header.
#include <X11/Xlib.h>

namespace sorane {
namespace {

using namespace std::chrono_literals;
using desktop::Helper;
using desktop::Session;

// Xlib's default handler ends the process on a protocol error. Setting the focus on a window that
// is not viewable yet raises one, and focus() may do just that while it retries.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The model over the real accessibility, clipboard and paste of a private desktop, on virtual
// time; the microphone and the recognizer are fakes, since the text is what matters here.
class LearningDesktop : public ::testing::Test {
protected:
    // A skip here also skips the test body, but TearDown() still runs, which is why it checks x_.
    // The members that take the display name are built before this, even when there is no X
    // server.
    void SetUp() override {
        Session& session = Session::instance();
        if (!session.xReady() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "no X server for the desktop tests: " << session.whyNot().toStdString();
        if (!session.accessibilityReady()) GTEST_SKIP() << "no accessibility bus: " << session.whyNot().toStdString();
        x_ = XOpenDisplay(session.display().constData());
        if (!x_) GTEST_SKIP() << "cannot open the X display";
        XSetErrorHandler(ignoreErrors);
        ASSERT_TRUE(folder_.isValid());
        history::setFileURLOverride(folder_.filePath(QStringLiteral("dictation-history.json")));
    }
    void TearDown() override {
        // The model goes first, while the history path still points at the temporary folder.
        model_.reset();
        history::setFileURLOverride(std::nullopt);
        if (x_) XCloseDisplay(x_);
    }

    // Null means that the process did not start or that its first reply was not "ready"; the
    // caller then skips the test.
    std::unique_ptr<Helper> startEditor() {
        auto helper = std::make_unique<Helper>(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(SORANE_GTK_FIELD)});
        if (!helper->started() || helper->readReply() != QByteArray("ready")) return nullptr;
        return helper;
    }

    // Without a window manager nobody gives a new window the focus: we do, until it has it.
    bool focus(Helper& field) {
        const auto id = field.ask("window");
        if (!id) return false;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            // The request can fail while the window is still being mapped, so it is repeated for
            // about 10 s. XSync waits until the server has handled it, so an error arrives here
            // and not in a later call.
            XSetInputFocus(x_, Window(id->toULong()), RevertToParent, CurrentTime);
            XSync(x_, False);
            if (field.ask("focused") == QByteArray("yes")) return true;
            QTest::qWait(20);
        }
        return false;
    }

    // The reply is five leading bytes and then the UTF-8 text in base64. No reply gives an empty
    // string, so a polling caller just tries again.
    QString fieldText(Helper& field) {
        const auto reply = field.ask("text");
        return reply ? QString::fromUtf8(QByteArray::fromBase64(reply->mid(5))) : QString();
    }

    // defaults, shared and clock are plain pointers into the fixture, so the model must not
    // outlive it. The returned reference is valid until TearDown() or another make().
    AppModel& make() {
        AppServices services;
        services.defaults = &defaults_;
        services.shared = &shared_;
        services.clock = &clock_;
        services.accessibility = accessibility_;
        services.audioDevices = audio_;
        services.keyboard = std::make_shared<testing::FakeKeyboardEventSource>();
        services.loginItem = std::make_shared<testing::FakeLoginItem>();
        services.pasteboard = pasteboard_;
        services.pasteKeystroke = paste_;
        services.engine = recognizer_;
        model_ = std::make_unique<AppModel>(std::move(services));
        return *model_;
    }

    Display* x_ = nullptr;
    QTemporaryDir folder_;
    testing::VirtualClock clock_;
    MemoryPreferences defaults_;
    MemoryPreferences shared_;
    std::shared_ptr<AtspiAccessibility> accessibility_ = std::make_shared<AtspiAccessibility>(Session::instance().display());
    std::shared_ptr<testing::FakeAudioDevices> audio_ = std::make_shared<testing::FakeAudioDevices>();
    std::shared_ptr<QtPasteboard> pasteboard_ = std::make_shared<QtPasteboard>();
    std::shared_ptr<XTestPaste> paste_ = std::make_shared<XTestPaste>(Session::instance().display());
    std::shared_ptr<testing::FakeRecognizer> recognizer_ = std::make_shared<testing::FakeRecognizer>();
    std::unique_ptr<AppModel> model_;
};

TEST_F(LearningDesktop, ACorrectionInTheFieldReachesTheHistoryAndTheDictionary) {
    accessibility_->promptForTrust();
    auto editor = startEditor();
    if (!editor) GTEST_SKIP() << "the GTK 3 field did not start (python3-gi, gir1.2-gtk-3.0)";
    ASSERT_TRUE(focus(*editor));
    AppModel& model = make();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibility_->isTrusted(); }, 10000));

    const QString heard = QStringLiteral("今日は会議で佐藤さんと話した");
    const QString corrected = QStringLiteral("今日は会議で斉藤さんと話した");
    recognizer_->results = {{heard, true}};
    model.controller().start();
    ASSERT_EQ(model.controller().phase(), VoiceInputController::Phase::listening);
    ASSERT_TRUE(audio_->current->deliver(AudioBuffer::make({48000, 1}, 1024)));
    // Held and not waited for: the stop finishes only as the event loop and the clock are driven
    // below.
    QCoro::Task<> stopping = model.controller().stop(true);

    // The paste lands in the GTK field; then the clipboard comes back and the watch begins.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fieldText(*editor) == heard; }, 10000)) << fieldText(*editor).toStdString();
    // Time moves only once the field holds the text. Moved earlier, the old clipboard could come
    // back before the editor has read the new one.
    clock_.advance(500ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.controller().phase() == VoiceInputController::Phase::idle; }, 10000));
    EXPECT_EQ(model.controller().lastEnding(), VoiceInputController::Ending::inserted(InsertResult::pasted));
    ASSERT_EQ(history::loadEntries().size(), 1u);
    ASSERT_TRUE(model.watcher().pending());

    // The user corrects the name in the field; the check a minute later reads it back.
    ASSERT_EQ(editor->ask("settext " + corrected.toUtf8().toBase64()), QByteArray("ok"));
    // The later check reads the field through accessibility, so the correction must have arrived
    // there, not just in the widget, before the minute passes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibility_->text(model.watcher().pending()->element) == corrected; }, 10000));
    clock_.advance(60s);
    EXPECT_FALSE(model.watcher().pending());
    const std::vector<DictationEntry> entries = history::loadEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, heard);
    EXPECT_EQ(entries[0].editedText, corrected);
    const auto& candidates = model.vocabulary().settings().candidates;
    ASSERT_TRUE(candidates);
    ASSERT_EQ(candidates->size(), 1u);
    // The two sentences differ in one character, 佐 against 斉, yet the candidate is the whole name,
    // with the shared 藤 included.
    EXPECT_EQ(candidates->front().from, QStringLiteral("佐藤"));
    EXPECT_EQ(candidates->front().to, QStringLiteral("斉藤"));
}

// The real assembly, in folders of its own: every piece is there and the model reads them.
TEST_F(LearningDesktop, TheLinuxServicesMakeAWorkingModel) {
    QTemporaryDir home;
    // A null value means that the variable was not set, an empty one that it was set to nothing;
    // the end of the test keeps the two apart when it restores them.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME"), data = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    // The options carry an environment of their own, apart from the process's, so the config
    // folder is given in both.
    LinuxAppOptions options;
    options.environment.insert(QStringLiteral("XCTestConfigurationFilePath"), QStringLiteral("x"));
    options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    AppServices services = linuxAppServices({QStringLiteral("sorane"), QStringLiteral("-sounds"), QStringLiteral("NO")}, options);
    EXPECT_TRUE(services.defaults && services.shared && services.clock && services.accessibility && services.audioDevices &&
                services.keyboard && services.fnKeySetting && services.loginItem && services.cues &&
                services.desktopSettings && services.pasteboard && services.pasteKeystroke &&
                services.primarySelection);
    EXPECT_TRUE(services.sessionNotice.isEmpty());  // an X11 session
    EXPECT_EQ(static_cast<FilePreferences*>(services.defaults)->path(), FilePreferences::standardPath());
    EXPECT_TRUE(FilePreferences::standardPath().startsWith(home.path()));
    services.engine = recognizer_;
    {
        // The block ends the model before the environment variables are put back.
        AppModel model(std::move(services));
        EXPECT_FALSE(model.settings().sounds());  // the launch arguments come first
        EXPECT_EQ(model.fnUsage(), FnUsage::doNothing);
        EXPECT_FALSE(model.launchAtLogin());
        model.setLaunchAtLogin(true);
        EXPECT_TRUE(model.launchAtLogin());
        model.setLaunchAtLogin(false);
        EXPECT_FALSE(model.launchAtLogin());
        model.start();  // the harness marker: nothing runs
        EXPECT_FALSE(model.monitor());
    }
    for (const auto& [name, value] : {std::pair{"XDG_CONFIG_HOME", config}, std::pair{"XDG_DATA_HOME", data}}) {
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
}

}  // namespace
}  // namespace sorane
