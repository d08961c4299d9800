#pragma once

// A desktop as a user has one, private to a test, a benchmark or the demo: Xvfb with a window
// manager and a tray host, a session bus with the accessibility bus switched on, and a PulseAudio
// server whose default source is a microphone the caller speaks into. Beside it, what a user
// sees of the application: its process, a GTK text field, the overlay's texts as the
// accessibility layer reports them, the sounds the server plays, the history file, and X.
// Header-only, so that the benchmark and the demo can use it without the test libraries.

#include "fakes/accessibility_bus.h"
#include "fakes/child_process.h"
#include "fakes/pulse_test_server.h"
#include "fakes/session_bus.h"
#include "fakes/xvfb_server.h"
#include "history/dictation_entry.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Xlib's macros (Bool, Status, None...) clash with Qt's names: after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace sorane::testing {

// Runs the event loop until the condition holds or the time is up; whether it holds.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Nanoseconds on CLOCK_MONOTONIC, the clock the helper programs stamp their events with.
inline std::int64_t monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The microphone: writes 16-bit mono samples into the pipe source's FIFO at the source's pace
// from a thread of its own, silence whenever nothing is queued, as a real microphone never
// stops delivering. A capture therefore never sees its input stall.
class MicrophoneFeed {
public:
    MicrophoneFeed() = default;
    ~MicrophoneFeed() { stop(); }
    MicrophoneFeed(const MicrophoneFeed&) = delete;
    MicrophoneFeed& operator=(const MicrophoneFeed&) = delete;

    bool start(const QString& fifo, int rate) {
        stop();
        // The server holds the FIFO open for reading, so this does not block. Writes never
        // block either: a server that reads nothing while nobody records must not hold up stop().
        fd_ = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return false;
        rate_ = rate;
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Queues the samples after whatever is queued; the position (samples written since start)
    // once the last of them is in the FIFO.
    std::int64_t say(const std::vector<std::int16_t>& samples) {
        std::lock_guard lock(mutex_);
        queue_.insert(queue_.end(), samples.begin(), samples.end());
        return written_ + std::int64_t(queue_.size());
    }

    std::int64_t written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }

    // Whether the position was reached within the time given.
    bool waitWritten(std::int64_t position, int timeoutMs) {
        std::unique_lock lock(mutex_);
        return progress_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return written_ >= position || stopping_; }) &&
               written_ >= position;
    }

    int rate() const { return rate_; }

private:
    void run() {
        const std::size_t slice = std::size_t(std::max(rate_ / 50, 1));  // 20 ms
        std::vector<std::int16_t> chunk(slice);
        const auto begin = std::chrono::steady_clock::now();
        std::int64_t done = 0;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                const std::size_t take = std::min(slice, queue_.size());
                std::copy_n(queue_.begin(), take, chunk.begin());
                std::fill(chunk.begin() + std::ptrdiff_t(take), chunk.end(), std::int16_t(0));
                queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(take));
            }
            const auto* bytes = reinterpret_cast<const char*>(chunk.data());
            std::size_t left = chunk.size() * sizeof(std::int16_t);
            while (left > 0) {
                {
                    std::lock_guard lock(mutex_);
                    if (stopping_) return;
                }
                pollfd writable{fd_, POLLOUT, 0};
                if (::poll(&writable, 1, 50) == 0) continue;
                const ssize_t n = ::write(fd_, bytes, left);
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (n <= 0) {
                    std::lock_guard lock(mutex_);
                    stopping_ = true;
                    progress_.notify_all();
                    return;
                }
                bytes += n;
                left -= std::size_t(n);
            }
            done += std::int64_t(slice);
            {
                std::lock_guard lock(mutex_);
                written_ = done;
            }
            progress_.notify_all();
            std::this_thread::sleep_until(begin + std::chrono::microseconds(done * 1'000'000 / rate_));
        }
    }

    int fd_ = -1;
    int rate_ = 16000;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable progress_;
    std::deque<std::int16_t> queue_;
    std::int64_t written_ = 0;
    bool stopping_ = false;
};

// What the sound server plays: every new playback stream with its properties, as a client of
// the server sees it (libpulse's own thread).
class PlaybackWatch {
public:
    struct Stream {
        std::int64_t at = 0;  // monotonicNow() when the server announced it
        QString application;  // application.name
        QString file;         // media.filename
    };

    PlaybackWatch() = default;
    ~PlaybackWatch() { stop(); }
    PlaybackWatch(const PlaybackWatch&) = delete;
    PlaybackWatch& operator=(const PlaybackWatch&) = delete;

    // Empty once subscribed; otherwise why not.
    QString start(const QByteArray& server) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return QStringLiteral("no libpulse main loop");
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "sorane-test-playback-watch");
        pa_context_set_state_callback(context_, [](pa_context*, void* self) {
            pa_threaded_mainloop_signal(static_cast<PlaybackWatch*>(self)->loop_, 0);
        }, this);
        pa_threaded_mainloop_lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0 || pa_context_connect(context_, server.constData(), PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            return QStringLiteral("cannot connect to the sound server");
        }
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                pa_threaded_mainloop_unlock(loop_);
                return QStringLiteral("the sound server refused the watch");
            }
            pa_threaded_mainloop_wait(loop_);
        }
        pa_context_set_subscribe_callback(context_, &PlaybackWatch::onEvent, this);
        bool subscribed = false;
        struct Ack {
            PlaybackWatch* self;
            bool* done;
        } ack{this, &subscribed};
        pa_operation* op = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, [](pa_context*, int, void* data) {
            auto* a = static_cast<Ack*>(data);
            *a->done = true;
            pa_threaded_mainloop_signal(a->self->loop_, 0);
        }, &ack);
        while (op && !subscribed && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
        if (op) pa_operation_unref(op);
        pa_threaded_mainloop_unlock(loop_);
        return subscribed ? QString() : QStringLiteral("the sound server did not take the subscription");
    }

    void stop() {
        if (!loop_) return;
        pa_threaded_mainloop_lock(loop_);
        if (context_) {
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    std::vector<Stream> streams() const {
        std::lock_guard lock(mutex_);
        return streams_;
    }
    // The streams announced at or after the time given whose file name ends so.
    std::vector<Stream> played(const QString& fileSuffix, std::int64_t since = 0) const {
        std::vector<Stream> out;
        for (const Stream& s : streams())
            if (s.at >= since && s.file.endsWith(fileSuffix)) out.push_back(s);
        return out;
    }

private:
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data) {
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
            (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW)
            return;
        const std::int64_t at = monotonicNow();
        // Noted at once; its properties follow, unless the stream is gone before the server answers.
        auto* self = static_cast<PlaybackWatch*>(data);
        std::size_t slot = 0;
        {
            std::lock_guard lock(self->mutex_);
            slot = self->streams_.size();
            self->streams_.push_back({at, {}, {}});
        }
        struct Ask {
            PlaybackWatch* self;
            std::size_t slot;
        };
        pa_operation* op = pa_context_get_sink_input_info(context, index, [](pa_context*, const pa_sink_input_info* info, int eol, void* d) {
            auto* ask = static_cast<Ask*>(d);
            if (eol != 0 || !info) {
                if (eol != 0) delete ask;
                return;
            }
            auto property = [info](const char* key) {
                const char* value = pa_proplist_gets(info->proplist, key);
                return value ? QString::fromUtf8(value) : QString();
            };
            std::lock_guard lock(ask->self->mutex_);
            Stream& stream = ask->self->streams_[ask->slot];
            stream.application = property(PA_PROP_APPLICATION_NAME);
            stream.file = property(PA_PROP_MEDIA_FILENAME);
        }, new Ask{self, slot});
        if (op) pa_operation_unref(op);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Stream> streams_;
};

// A program under test or a helper, its output kept line by line (standard output) and whole
// (standard error). Waiting keeps this process's event loop running.
class LineProcess {
public:
    LineProcess() {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            partial_ += process_.readAllStandardOutput();
            for (qsizetype at; (at = partial_.indexOf('\n')) >= 0;) {
                lines_.push_back(partial_.left(at));
                partial_.remove(0, at + 1);
            }
        });
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { errors_ += QString::fromUtf8(process_.readAllStandardError()); });
    }
    ~LineProcess() { stop(); }
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.start(program, arguments);
        return process_.waitForStarted(10000);
    }

    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    const std::vector<QByteArray>& lines() const { return lines_; }
    const QString& errors() const { return errors_; }

    // The first line at or after index from that satisfies the test, within the time given.
    std::optional<QByteArray> waitForLine(const std::function<bool(const QByteArray&)>& test, std::size_t from,
                                          int timeoutMs) {
        std::optional<QByteArray> found;
        waitUntil([&] {
            for (std::size_t i = from; i < lines_.size(); ++i)
                if (test(lines_[i])) {
                    found = lines_[i];
                    return true;
                }
            return !running();
        }, timeoutMs);
        return found;
    }

    // A command of a helper that answers each with one line.
    std::optional<QByteArray> ask(const QByteArray& command, int timeoutMs = 10000) {
        const std::size_t from = lines_.size();
        process_.write(command + '\n');
        return waitForLine([](const QByteArray&) { return true; }, from, timeoutMs);
    }

    // Ends it: its input closed and SIGTERM, then SIGKILL.
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QByteArray partial_;
    std::vector<QByteArray> lines_;
    QString errors_;
};

// The GTK field of tests/fakes/gtk_field.py: the user's target application.
class TextField {
public:
    bool start(const QString& script, const QProcessEnvironment& environment) {
        return process_.start(QStringLiteral("/usr/bin/python3"), {script}, environment) &&
               process_.waitForLine([](const QByteArray& l) { return l == "ready"; }, 0, 15000).has_value();
    }
    unsigned long window() {
        const auto id = process_.ask("window");
        return id ? id->toULong() : 0;
    }
    bool focused() { return process_.ask("focused") == QByteArray("yes"); }
    QString text() { return decoded(process_.ask("text"), "text "); }
    QString clipboard() { return decoded(process_.ask("clipboard"), "clipboard "); }
    bool copy(const QString& text) { return process_.ask("copy " + text.toUtf8().toBase64()) == QByteArray("ok"); }
    bool clear() { return process_.ask("clear") == QByteArray("ok"); }
    // When the paste keystrokes reached the window since the last clear (CLOCK_MONOTONIC ns).
    std::vector<std::int64_t> pastes() { return events("paste@"); }
    LineProcess& process() { return process_; }

private:
    static QString decoded(const std::optional<QByteArray>& reply, const char* prefix) {
        if (!reply || !reply->startsWith(prefix)) return QStringLiteral("(no answer)");
        return QString::fromUtf8(QByteArray::fromBase64(reply->mid(qsizetype(qstrlen(prefix)))));
    }
    std::vector<std::int64_t> events(const QByteArray& kind) {
        std::vector<std::int64_t> out;
        const auto reply = process_.ask("events");
        if (!reply) return out;
        for (const QByteArray& word : reply->split(' '))
            if (word.startsWith(kind)) out.push_back(word.mid(kind.size()).toLongLong());
        return out;
    }
    LineProcess process_;
};

// The overlay's texts as the accessibility layer reports them (overlay_watch.py): each change of
// an accessible name in the application, with the window it belongs to.
class OverlayWatch {
public:
    struct Name {
        std::int64_t at = 0;
        QString window;
        QString text;
    };

    bool start(const QString& script, const QProcessEnvironment& environment, const QString& application) {
        return process_.start(QStringLiteral("/usr/bin/python3"), {script, application}, environment) &&
               process_.waitForLine([](const QByteArray& l) { return l == "ready"; }, 0, 15000).has_value();
    }
    std::vector<Name> names() const {
        std::vector<Name> out;
        for (const QByteArray& line : process_.lines()) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 4 || parts[0] != "name") continue;
            out.push_back({parts[1].toLongLong(), QString::fromUtf8(QByteArray::fromBase64(parts[2])),
                           QString::fromUtf8(QByteArray::fromBase64(parts[3]))});
        }
        return out;
    }
    // The texts shown in the window with that title, at or after the time given, in order.
    QStringList texts(const QString& window, std::int64_t since = 0) const {
        QStringList out;
        for (const Name& n : names())
            if (n.window == window && n.at >= since) out << n.text;
        return out;
    }
    // When that text was first shown at or after the time given, within the time allowed.
    std::optional<std::int64_t> waitForText(const QString& window, const QString& text, std::int64_t since, int timeoutMs) {
        std::optional<std::int64_t> at;
        waitUntil([&] {
            for (const Name& n : names())
                if (n.window == window && n.text == text && n.at >= since) {
                    at = n.at;
                    return true;
                }
            return false;
        }, timeoutMs);
        return at;
    }
    LineProcess& process() { return process_; }

private:
    LineProcess process_;
};

// What the test asks the X server directly, on a connection of its own.
class XView {
public:
    // Windows come and go while the tree is walked: the (process-wide) error handler ignores
    // the errors about windows that are gone.
    explicit XView(const QByteArray& display) : display_(XOpenDisplay(display.constData())) {
        if (display_) XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XView() {
        if (display_) XCloseDisplay(display_);
    }
    XView(const XView&) = delete;
    XView& operator=(const XView&) = delete;
    bool isOpen() const { return display_ != nullptr; }
    Display* display() const { return display_; }

    struct Found {
        Window id = 0;
        QString title;
        bool viewable = false;
        QRect frame;  // on the screen
    };

    // Every window of that WM_CLASS instance, anywhere in the tree (window managers reparent).
    std::vector<Found> windowsOf(const QByteArray& instance) {
        std::vector<Found> out;
        if (display_) collect(DefaultRootWindow(display_), instance, out);
        return out;
    }

    // The overlay: the window of the application that calls itself a notification.
    std::optional<Found> notificationWindowOf(const QByteArray& instance) {
        const Atom type = atom("_NET_WM_WINDOW_TYPE");
        const Atom notification = atom("_NET_WM_WINDOW_TYPE_NOTIFICATION");
        for (const Found& w : windowsOf(instance))
            for (Atom a : atoms(w.id, type))
                if (a == notification) return w;
        return std::nullopt;
    }

    // The application's icon embedded in the tray host's panel.
    bool hasTrayIcon(const QByteArray& instance, const QByteArray& trayInstance = "panel") {
        return trayIconOf(instance, trayInstance).has_value();
    }
    std::optional<Found> trayIconOf(const QByteArray& instance, const QByteArray& trayInstance = "panel") {
        for (const Found& w : windowsOf(instance))
            for (Window parent = parentOf(w.id); parent && parent != DefaultRootWindow(display_); parent = parentOf(parent))
                if (instanceOf(parent) == trayInstance) return w;
        return std::nullopt;
    }

    bool windowManagerRuns() { return !cardinals(DefaultRootWindow(display_), atom("_NET_SUPPORTING_WM_CHECK")).empty(); }
    bool trayHostRuns() { return XGetSelectionOwner(display_, atom("_NET_SYSTEM_TRAY_S0")) != 0; }

    Window activeWindow() {
        const auto values = cardinals(DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"));
        return values.empty() ? 0 : Window(values.front());
    }
    // Whether the active window is a viewable one of that WM_CLASS instance.
    bool activeWindowIsOf(const QByteArray& instance) {
        const Window active = activeWindow();
        for (const Found& w : windowsOf(instance))
            if (w.id == active && w.viewable) return true;
        return false;
    }

    // Asks the window manager to activate the window, as a click on it would.
    void activate(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager: the user asked
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display_, False);
    }

    // The screen as it looks now.
    QImage screenshot(QRect area = {}) {
        const int screen = DefaultScreen(display_);
        if (area.isNull()) area = QRect(0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen));
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x(), area.y(), unsigned(area.width()),
                                  unsigned(area.height()), AllPlanes, ZPixmap);
        if (!image) return {};
        QImage out(area.width(), area.height(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) out.setPixel(x, y, QRgb(XGetPixel(image, x, y)) | 0xff000000u);
        XDestroyImage(image);
        return out;
    }

    // A click of the pointer at a point of the screen, through XTest.
    void click(QPoint at, unsigned button) {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XSync(display_, False);
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    std::vector<unsigned long> cardinals(Window window, Atom property) {
        std::vector<unsigned long> out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            out.assign(values, values + count);
        }
        if (data) XFree(data);
        return out;
    }
    std::vector<Atom> atoms(Window window, Atom property) {
        std::vector<Atom> out;
        for (unsigned long v : cardinals(window, property)) out.push_back(Atom(v));
        return out;
    }
    Window parentOf(Window window) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        return parent;
    }
    QByteArray instanceOf(Window window) {
        XClassHint hint{};
        if (!XGetClassHint(display_, window, &hint)) return {};
        QByteArray out(hint.res_name ? hint.res_name : "");
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return out;
    }
    QString titleOf(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QString out;
        if (XGetWindowProperty(display_, window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type, &format,
                               &count, &after, &data) == Success &&
            data)
            out = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count));
        if (data) XFree(data);
        return out;
    }
    void collect(Window window, const QByteArray& instance, std::vector<Found>& out) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return;
        for (unsigned i = 0; i < count; ++i) {
            if (instanceOf(children[i]) == instance) {
                XWindowAttributes attributes{};
                XGetWindowAttributes(display_, children[i], &attributes);
                int x = 0, y = 0;
                Window child = 0;
                XTranslateCoordinates(display_, children[i], root, 0, 0, &x, &y, &child);
                out.push_back({children[i], titleOf(children[i]), attributes.map_state == IsViewable,
                               QRect(x, y, attributes.width, attributes.height)});
            }
            collect(children[i], instance, out);
        }
        if (children) XFree(children);
    }

    Display* display_;
};

// The desktop itself.
class UserDesktop {
public:
    UserDesktop() = default;
    ~UserDesktop() { stop(); }
    UserDesktop(const UserDesktop&) = delete;
    UserDesktop& operator=(const UserDesktop&) = delete;

    // Empty when everything is up; otherwise why not. Points this process at the desktop
    // (DISPLAY, the session bus), as the helpers it starts inherit its environment.
    QString start(int microphoneRate = 16000) {
        if (!directory_.isValid()) return QStringLiteral("no temporary directory");
        for (const char* tool : {"Xvfb", "dbus-daemon", "openbox", "trayer", "pulseaudio"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool) + QStringLiteral(" is not installed");
        if (!QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher"))) return QStringLiteral("at-spi2-core is not installed");
        runtime_ = directory_.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime_);
        QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        if (!xvfb_.start(15000, logFile(), QStringLiteral("1024x768x24"))) return xvfb_.error();
        qputenv("DISPLAY", xvfb_.displayName());
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_));
        qputenv("GSETTINGS_BACKEND", "memory");
        qunsetenv("AT_SPI_BUS_ADDRESS");
        qunsetenv("NO_AT_BRIDGE");
        if (!bus_.start(directory_.path(), logFile())) return bus_.error();
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.address());

        x_ = std::make_unique<XView>(xvfb_.displayName());
        if (!x_->isOpen()) return QStringLiteral("cannot open the X display");
        windowManager_ = spawn({QStringLiteral("openbox"), QStringLiteral("--sm-disable")}, -1, logFile());
        if (!waitUntil([&] { return x_->windowManagerRuns(); }, 15000)) return QStringLiteral("openbox did not come up");
        trayHost_ = spawn({QStringLiteral("trayer"), QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                           QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                           QStringLiteral("--height"), QStringLiteral("24")},
                          -1, logFile());
        if (!waitUntil([&] { return x_->trayHostRuns(); }, 15000)) return QStringLiteral("trayer did not come up");

        accessibilityLauncher_ =
            spawn({QStringLiteral("/usr/libexec/at-spi-bus-launcher"), QStringLiteral("--launch-immediately")}, -1, logFile());
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromUtf8(bus_.address()), QStringLiteral("user-desktop")));
        if (!connection_->isConnected()) return QStringLiteral("cannot reach the session bus");
        if (QString why = waitForAccessibilityRegistry(*connection_, QDeadlineTimer(20000)); !why.isEmpty()) return why;
        // What the application's accessibility prompt does, done once as the user would have.
        QDBusMessage enable = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("Set"));
        enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        if (connection_->call(enable, QDBus::Block, 10000).type() != QDBusMessage::ReplyMessage)
            return QStringLiteral("cannot switch the accessibility bus on");

        pulse_ = std::make_unique<PulseTestServer>(PulseTestServer::Options{.rate = microphoneRate});
        if (QString why = pulse_->start(); !why.isEmpty()) return why;
        if (!microphone_.start(pulse_->fifoPath(), microphoneRate)) return QStringLiteral("cannot open the microphone's FIFO");
        return {};
    }

    void stop() {
        microphone_.stop();
        if (pulse_) pulse_->stop();
        pulse_.reset();
        if (connection_) {
            connection_.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("user-desktop"));
        }
        stopProcess(accessibilityLauncher_);
        stopProcess(trayHost_);
        stopProcess(windowManager_);
        x_.reset();
        bus_.stop();
        xvfb_.stop();
    }

    // A fresh home with its XDG folders, for one process of the application.
    QString newHome() {
        const QString home = directory_.filePath(QStringLiteral("home-%1").arg(++homes_));
        for (const char* sub : {"", "/.config", "/.local/share", "/.cache", "/.local/state"}) QDir().mkpath(home + QLatin1String(sub));
        return home;
    }

    // The environment of the application or a helper started with that home: our display,
    // session bus, runtime folder and sound server; nothing of the machine's desktop.
    QProcessEnvironment environment(const QString& home) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(xvfb_.displayName()));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus_.address()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        env.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(pulse_ ? pulse_->address() : QByteArray()));
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const char* gone : {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE",
                                 "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "XCTestConfigurationFilePath", "PULSE_COOKIE"})
            env.remove(QString::fromLatin1(gone));
        return env;
    }

    const QByteArray& display() const { return xvfb_.displayName(); }
    XView& x() { return *x_; }
    PulseTestServer& pulse() { return *pulse_; }
    MicrophoneFeed& microphone() { return microphone_; }
    QDBusConnection& bus() { return *connection_; }
    QByteArray busAddress() const { return bus_.address(); }
    QString path() const { return directory_.path(); }
    QString logFile() const { return directory_.filePath(QStringLiteral("servers.log")); }

private:
    QTemporaryDir directory_;
    QString runtime_;
    XvfbServer xvfb_;
    PrivateSessionBus bus_;
    std::unique_ptr<XView> x_;
    std::unique_ptr<QDBusConnection> connection_;
    std::unique_ptr<PulseTestServer> pulse_;
    MicrophoneFeed microphone_;
    pid_t windowManager_ = -1, trayHost_ = -1, accessibilityLauncher_ = -1;
    int homes_ = 0;
};

// The history file of a home, decoded; empty when absent or unreadable.
inline std::vector<DictationEntry> historyOf(const QString& home) {
    QFile file(home + QStringLiteral("/.local/share/group.com.pelgo.sorane/dictation-history.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return history::decodeEntries(file.readAll()).value_or(std::vector<DictationEntry>{});
}

// Quiet, the speech, quiet: the recognizer closes a phrase on the pause after it.
inline std::vector<std::int16_t> utterance(const Speech& speech, double before = 0.3, double after = 0.8) {
    std::vector<std::int16_t> samples(std::size_t(speech.rate * before), 0);
    samples.insert(samples.end(), speech.samples.begin(), speech.samples.end());
    samples.resize(samples.size() + std::size_t(speech.rate * after), 0);
    return samples;
}

}  // namespace sorane::testing

// Xlib's macros would break any Qt header included after this one.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef FontChange
#undef Expose
#undef CursorShape
#undef Unsorted
#undef GrayScale
#undef Always
