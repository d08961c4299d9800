// The whole road shown, not tested: the real application on a private desktop, a Japanese
// sentence (the default language) and then an English one spoken into the microphone and pasted
// into a GTK field, then the tray menu opened. Prints what was said, heard and pasted, and leaves
// screenshots of the overlay's states and the tray menu in the folder given as its argument
// (scripts/demo runs it). The speech model is the default one from the user's hub cache, or
// downloaded on the first tap.

#include "fakes/speech_audio.h"
#include "platform/linux/xtest_keys.h"

#include <QCoreApplication>

#include <cstdio>

#include "fakes/user_desktop.h"

using namespace sorane;
using namespace sorane::testing;

namespace {

constexpr int rightControlKey = 105;
constexpr int escapeKey = 9;
const QString overlayWindow = QStringLiteral("Sorane");
const QString englishSentence = QStringLiteral("turn off the lights in the kitchen and i would like a cup of coffee");
// Open JTalk's voice (tests/data/speech/make_speech.sh).
const QString japaneseSentence = QStringLiteral("駅の前で友達と待ち合わせをしました。");
const QString japaneseClip = QStringLiteral(SORANE_TEST_DATA_DIR "/speech/ja_jtalk_eki.wav");

// A screenshot taken a moment after the state appeared, so that the frame showing it is drawn.
void snap(XView& x, const QString& folder, const QString& name) {
    // A local event loop instead of a sleep, so Qt events are still handled during the wait. It
    // needs the application object that main() creates first.
    QEventLoop drawn;
    QTimer::singleShot(150, &drawn, &QEventLoop::quit);
    drawn.exec();
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    // A picture that cannot be saved is reported and the demo goes on.
    if (x.screenshot().save(path)) std::printf("  screenshot: %s\n", qPrintable(path));
    else std::printf("  (could not save %s)\n", qPrintable(path));
    // Output into a pipe is buffered in blocks; flushing lets the lines appear while the demo
    // runs.
    std::fflush(stdout);
}

// Gives main() its exit code, so every early end is a single return. Pass sorane only once it has
// been started, to print its error output as well.
int fail(const char* what, LineProcess* sorane = nullptr) {
    std::printf("demo stopped: %s\n", what);
    if (sorane) std::printf("%s\n", qPrintable(sorane->errors()));
    return 1;
}

// Starts sorane in that home and waits for its icon in the tray.
bool startSorane(LineProcess& sorane, XView& x, const QStringList& arguments, const QProcessEnvironment& environment) {
    if (!sorane.start(QStringLiteral(SORANE_EXECUTABLE), arguments, environment)) return false;
    if (!waitUntil([&] { return x.hasTrayIcon("sorane"); }, 30000)) return false;
    waitUntil([&] { return x.activeWindowIsOf("sorane"); }, 30000);
    return true;
}

// One dictation into the field, with screenshots named after the language; false when it did not
// get as far as a paste.
bool dictate(UserDesktop& desktop, OverlayWatch& watch, LineProcess& sorane, TextField& field, const Speech& speech,
             const QString& said, const QString& home, const QString& folder, const QString& name) {
    XView& x = desktop.x();
    x.activate(field.window());
    if (!waitUntil([&] { return field.focused(); }, 10000)) return fail("the field did not get the focus") == 0;
    const QString before = field.text();
    // The clipboard the user had: an application that quit took its own copy along.
    field.copy(QStringLiteral("what the user had copied"));
    XTestKeys keys(desktop.display());
    const std::int64_t begin = monotonicNow();
    std::printf("tap right Ctrl\n");
    keys.tap(rightControlKey);
    keys.sync();
    if (!watch.waitForText(overlayWindow, QStringLiteral("右Ctrl で入力"), begin, 15000))
        return fail("the overlay did not listen", &sorane) == 0;
    std::printf("say \"%s\" (%.1f s)\n", qPrintable(said), speech.seconds());
    const auto samples = utterance(speech);
    const std::int64_t end = desktop.microphone().say(samples);
    // Mid-sentence, with the waveform moving.
    desktop.microphone().waitWritten(end - std::int64_t(samples.size() / 2), 10000);
    snap(x, folder, name + QStringLiteral("-1-listening"));
    desktop.microphone().waitWritten(end, 10000);
    const std::int64_t stopped = monotonicNow();
    std::printf("tap right Ctrl again\n");
    keys.tap(rightControlKey);
    keys.sync();
    if (watch.waitForText(overlayWindow, QStringLiteral("音声モデルを取得しています…"), stopped, 2000))
        std::printf("  (the speech model is being downloaded first)\n");
    if (watch.waitForText(overlayWindow, QStringLiteral("文字にしています"), stopped, 10000))
        snap(x, folder, name + QStringLiteral("-2-finishing"));
    // A first download of the model may take minutes.
    if (!watch.waitForText(overlayWindow, QStringLiteral("入力しました"), stopped, 900000))
        return fail("nothing was pasted", &sorane) == 0;
    snap(x, folder, name + QStringLiteral("-3-pasted"));

    const auto history = historyOf(home);
    std::printf("said:   %s\n", qPrintable(said));
    std::printf("heard:  %s  (the newest history entry)\n", history.empty() ? "(none)" : qPrintable(history.front().text));
    std::printf("pasted: %s  (what the field gained)\n", qPrintable(field.text().mid(before.size())));
    waitUntil([&] { return field.clipboard() == QStringLiteral("what the user had copied"); }, 5000);
    std::printf("clipboard afterwards: \"%s\"\n", qPrintable(field.clipboard()));
    // The home window shares the overlay's title: only the overlay's states.
    static const QStringList states{QStringLiteral("右Ctrl で入力"), QStringLiteral("音声モデルを取得しています…"),
                                    QStringLiteral("文字にしています"), QStringLiteral("入力しました"),
                                    QStringLiteral("聞き取れませんでした")};
    QStringList seen;
    for (const QString& text : watch.texts(overlayWindow, begin))
        if (states.contains(text)) seen << text;
    std::printf("overlay texts seen: %s\n", qPrintable(seen.join(QStringLiteral(" → "))));
    waitUntil([&] {
        const auto overlay = x.notificationWindowOf("sorane");
        return !overlay || !overlay->viewable;
    }, 5000);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().size() < 2) return fail("name the folder for the screenshots");
    const QString folder = app.arguments().at(1);
    QDir().mkpath(folder);

    UserDesktop desktop;
    if (const QString why = desktop.start(); !why.isEmpty()) return fail(qPrintable(why));
    std::printf("private desktop: display %s, openbox, trayer, a session bus with accessibility, PulseAudio\n",
                desktop.display().constData());
    QTemporaryDir files;
    const auto english = synthesizeSpeech(englishSentence, files.path());
    if (!english) return fail("flite cannot synthesize speech");
    const auto japanese = readWav(japaneseClip);
    if (!japanese) return fail("no Japanese speech clip");

    const QString home = desktop.newHome();
    const QProcessEnvironment environment = desktop.environment(home);
    OverlayWatch watch;
    if (!watch.start(QStringLiteral(SORANE_ROAD_APPS "/overlay_watch.py"), environment, QStringLiteral("Sorane")))
        return fail("the accessibility watch did not start");
    XView& x = desktop.x();
    LineProcess sorane;
    // A fresh install: the default language, Japanese.
    if (!startSorane(sorane, x, {}, environment)) return fail("sorane did not start", &sorane);
    std::printf("sorane runs with a fresh home (%s) in its default language, Japanese; its icon sits in the tray\n",
                qPrintable(home));
    snap(x, folder, QStringLiteral("0-launch"));

    TextField field;
    if (!field.start(QStringLiteral(SORANE_GTK_FIELD), environment)) return fail("the GTK field did not start");
    x.activate(field.window());
    if (!waitUntil([&] { return field.focused(); }, 10000)) return fail("the field did not get the focus");
    std::printf("a GTK text field has the focus\n");
    if (!dictate(desktop, watch, sorane, field, *japanese, japaneseSentence, home, folder, QStringLiteral("ja"))) return 1;

    // The same user, now in English.
    std::printf("sorane again, with -language en\n");
    sorane.stop();
    if (!startSorane(sorane, x, {QStringLiteral("-language"), QStringLiteral("en")}, environment))
        return fail("sorane did not start again", &sorane);
    if (!dictate(desktop, watch, sorane, field, *english, englishSentence, home, folder, QStringLiteral("en"))) return 1;

    // The tray menu, as a right click on the icon opens it.
    waitUntil([&] {
        const auto overlay = x.notificationWindowOf("sorane");
        return !overlay || !overlay->viewable;
    }, 5000);
    XTestKeys keys(desktop.display());
    std::optional<XView::Found> icon;
    for (const auto& w : x.windowsOf("sorane"))
        if (w.viewable && w.frame.width() <= 64 && w.frame.height() <= 64) icon = w;
    if (icon) {
        QSet<unsigned long> shown;
        for (const auto& w : x.windowsOf("sorane"))
            if (w.viewable) shown.insert(w.id);
        x.click(icon->frame.center(), 3);
        // The menu is a window of its own that appears on the click.
        if (waitUntil([&] {
                for (const auto& w : x.windowsOf("sorane"))
                    if (w.viewable && !shown.contains(w.id)) return true;
                return false;
            }, 5000))
            snap(x, folder, QStringLiteral("4-tray-menu"));
        else
            std::printf("  (no menu opened on the tray icon)\n");
        keys.tap(escapeKey);
        keys.sync();
    } else {
        std::printf("  (no tray icon window found for the menu)\n");
    }
    std::printf("screenshots are in %s\n", qPrintable(folder));
    field.process().stop();
    sorane.stop();
    return 0;
}
