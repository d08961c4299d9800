// The whole road shown, not tested: the real application on a private desktop, one dictation
// spoken into the microphone and pasted into a GTK field, then the tray menu opened. Prints what
// was said, heard and pasted, and leaves screenshots of the overlay's states and the tray menu
// in the folder given as its argument (scripts/demo runs it).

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
const QString sentence = QStringLiteral("turn off the lights in the kitchen and i would like a cup of coffee");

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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().size() < 2) return fail("name the folder for the screenshots");
    const QString folder = app.arguments().at(1);
    QDir().mkpath(folder);

    // Declared before the processes that live on it, so it is destroyed after them, on the early
    // returns too.
    UserDesktop desktop;
    // start() returns the reason it failed; an empty string means the desktop is up.
    if (const QString why = desktop.start(); !why.isEmpty()) return fail(qPrintable(why));
    std::printf("private desktop: display %s, openbox, trayer, a session bus with accessibility, PulseAudio\n",
                desktop.display().constData());
    QTemporaryDir files;
    // Done before sorane starts, so a machine without speech synthesis stops here.
    const auto speech = synthesizeSpeech(sentence, files.path());
    if (!speech) return fail("flite cannot synthesize speech");

    const QString home = desktop.newHome();
    const QProcessEnvironment environment = desktop.environment(home);
    // The watch starts before sorane, so that it is already there when the first overlay text
    // appears.
    OverlayWatch watch;
    if (!watch.start(QStringLiteral(SORANE_ROAD_APPS "/overlay_watch.py"), environment, QStringLiteral("Sorane")))
        return fail("the accessibility watch did not start");
    LineProcess sorane;
    if (!sorane.start(QStringLiteral(SORANE_EXECUTABLE), {QStringLiteral("-language"), QStringLiteral("en")}, environment))
        return fail("sorane did not start");
    XView& x = desktop.x();
    if (!waitUntil([&] { return x.hasTrayIcon("sorane"); }, 30000)) return fail("no tray icon", &sorane);
    std::printf("sorane runs with a fresh home (%s); its icon sits in the tray\n", qPrintable(home));
    // The result is ignored, as a missing window only spoils the first picture. The wait itself
    // matters: a window coming up later could take the focus from the text field.
    waitUntil([&] { return x.activeWindowIsOf("sorane"); }, 30000);
    snap(x, folder, QStringLiteral("0-launch"));

    TextField field;
    if (!field.start(QStringLiteral(SORANE_GTK_FIELD), environment)) return fail("the GTK field did not start");
    x.activate(field.window());
    if (!waitUntil([&] { return field.focused(); }, 10000)) return fail("the field did not get the focus");
    // A known text, so that the end of the run can show whether the clipboard was put back after
    // the paste.
    field.copy(QStringLiteral("what the user had copied"));
    std::printf("a GTK text field has the focus; the clipboard holds \"%s\"\n", qPrintable(field.clipboard()));

    XTestKeys keys(desktop.display());
    // Taken before the tap, so a text shown in quick answer to the key still counts as later than
    // this moment.
    const std::int64_t begin = monotonicNow();
    std::printf("tap right Ctrl\n");
    keys.tap(rightControlKey);
    keys.sync();
    if (!watch.waitForText(overlayWindow, QStringLiteral("右Ctrl で入力"), begin, 15000)) return fail("the overlay did not listen", &sorane);
    std::printf("say \"%s\" (%.1f s)\n", qPrintable(sentence), speech->seconds());
    const auto samples = utterance(*speech);
    // say() gives the position in the microphone's stream where the speech ends, counted in
    // samples. Half the sample count before it is the middle: for 48000 samples ending at 50000,
    // the picture waits for position 26000.
    const std::int64_t end = desktop.microphone().say(samples);
    // Mid-sentence, with the waveform moving.
    desktop.microphone().waitWritten(end - std::int64_t(samples.size() / 2), 10000);
    snap(x, folder, QStringLiteral("1-listening"));
    // The second tap has to wait for the last sample, or the end of the sentence would be cut off.
    desktop.microphone().waitWritten(end, 10000);
    // Both waits below count from this moment, so the pasted text is not missed if it appears
    // while the finishing picture is being taken.
    const std::int64_t stopped = monotonicNow();
    std::printf("tap right Ctrl again\n");
    keys.tap(rightControlKey);
    keys.sync();
    // The finishing state can be brief, so missing it costs one picture, whereas a missing pasted
    // text ends the demo.
    if (watch.waitForText(overlayWindow, QStringLiteral("文字にしています"), stopped, 10000))
        snap(x, folder, QStringLiteral("2-finishing"));
    if (!watch.waitForText(overlayWindow, QStringLiteral("入力しました"), stopped, 30000)) return fail("nothing was pasted", &sorane);
    snap(x, folder, QStringLiteral("3-pasted"));

    const auto history = historyOf(home);
    std::printf("said:   %s\n", qPrintable(sentence));
    // Dictation may have left no entry, and front() on an empty history is undefined, hence the
    // check.
    std::printf("heard:  %s  (the history entry)\n", history.empty() ? "(none)" : qPrintable(history.front().text));
    std::printf("pasted: %s  (the field's text)\n", qPrintable(field.text()));
    // The clipboard may be restored a little after the paste is announced. On a timeout the demo
    // goes on, and the next line prints whatever is there.
    waitUntil([&] { return field.clipboard() == QStringLiteral("what the user had copied"); }, 5000);
    std::printf("clipboard afterwards: \"%s\"\n", qPrintable(field.clipboard()));
    std::printf("overlay texts seen: %s\n", qPrintable(watch.texts(overlayWindow, begin).join(QStringLiteral(" → "))));

    // The tray menu, as a right click on the icon opens it.
    waitUntil([&] {
        // Done when the overlay has no window or a hidden one, which keeps it out of the menu's
        // picture.
        const auto overlay = x.notificationWindowOf("sorane");
        return !overlay || !overlay->viewable;
    }, 5000);
    // The icon is recognised by size among sorane's visible windows: 24 by 24 passes, 900 by 640
    // does not. If several pass, the last one is taken.
    std::optional<XView::Found> icon;
    for (const auto& w : x.windowsOf("sorane"))
        if (w.viewable && w.frame.width() <= 64 && w.frame.height() <= 64) icon = w;
    if (icon) {
        // Must be filled before the click. The menu is then whichever visible window has an id not
        // in this set, so windows already open are not mistaken for it.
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
        // Sent whether or not a menu was seen, so one that opened late does not stay up.
        keys.tap(escapeKey);
        keys.sync();
    } else {
        std::printf("  (no tray icon window found for the menu)\n");
    }
    std::printf("screenshots are in %s\n", qPrintable(folder));
    // Both programs are stopped while their desktop is still running; it goes down when main()
    // returns.
    field.process().stop();
    sorane.stop();
    return 0;
}
