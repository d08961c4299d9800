// A text field for the paste tests, and a clipboard client of its own. Commands on standard
// input, one answer line each on standard output.

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QWidget>

#include <cstdio>
#include <deque>
#include <functional>
#include <unistd.h>

#include <xcb/xcb.h>

namespace {

void answer(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray smallPng() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Remembers every V and Insert the field receives, with the modifiers it came with.
class ChordRecorder final : public QObject {
public:
    QStringList chords;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_V || key->key() == Qt::Key_Insert)
                chords << QKeySequence(key->modifiers() | key->key()).toString(QKeySequence::PortableText);
        }
        return QObject::eventFilter(watched, event);
    }
};

// A large image of the kind a photo gives: smooth areas with grain, which no format compresses
// away.
QImage photoLikeImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28);
            line[x] = qRgb((x * 255 / width + grain) & 255, (y * 255 / height + grain) & 255, ((x + y) / 16) & 255);
        }
    }
    return image;
}

// Answers yes once holds() is true, checking whenever one of the signals fires, or no at the deadline.
class Waiter final : public QObject {
public:
    Waiter(std::function<bool()> holds, std::function<void(bool)> done, int timeoutMs)
        : holds_(std::move(holds)), done_(std::move(done)) {
        QTimer::singleShot(timeoutMs, this, [this] { finish(false); });
    }
    void check() {
        if (holds_()) finish(true);
    }

private:
    void finish(bool yes) {
        if (!done_) return;
        auto done = std::move(done_);
        done_ = nullptr;
        done(yes);
        deleteLater();
    }
    std::function<bool()> holds_;
    std::function<void(bool)> done_;
};

// Tells once the window is on the screen: before that, the X server refuses to focus it.
class ExposeWatcher final : public QObject {
public:
    std::function<void()> onExposed;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && onExposed && static_cast<QWindow*>(watched)->isExposed()) {
            auto exposed = std::move(onExposed);
            onExposed = nullptr;
            exposed();
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs a command once this client has caught up with the X server. A property change on our own
// window comes back as an event after every event the server sent before it; once it is in, this
// client has heard of every clipboard change made before the command came, and Qt's idea of the
// server time is past them. Until then Qt asks for the clipboard with an older time, which the
// owner rightly refuses as a request from before it took the clipboard.
class ServerSync final : public QAbstractNativeEventFilter {
public:
    explicit ServerSync(xcb_window_t window) : window_(window) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        connection_ = x11 ? x11->connection() : nullptr;
        if (!connection_) return;
        static const char name[] = "_PASTE_FIELD_SYNC";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        if (reply) atom_ = reply->atom;
        free(reply);
        qApp->installNativeEventFilter(this);
    }
    void then(std::function<void()> command) {
        if (!connection_ || atom_ == XCB_ATOM_NONE) return command();
        pending_.push_back(std::move(command));
        const quint32 serial = ++serial_;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom_, XCB_ATOM_CARDINAL, 32, 1, &serial);
        xcb_flush(connection_);
    }
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY || pending_.empty()) return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window != window_ || notify->atom != atom_ || notify->state != XCB_PROPERTY_NEW_VALUE) return false;
        // After Qt has handled the event, and with it everything before it.
        QTimer::singleShot(0, qApp, std::move(pending_.front()));
        pending_.pop_front();
        return false;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
    quint32 serial_ = 0;
    std::deque<std::function<void()>> pending_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("field"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    if (app.arguments().contains(QStringLiteral("--behind-proxies"))) {
        // As a text editor's view: the field inside panes that hand their focus to it, after a
        // tab bar that is hidden while one document is open, and with a viewport inside that
        // hands its focus back to it.
        auto* pane = new QWidget(&window);
        auto* inner = new QVBoxLayout(pane);
        auto* tabs = new QTabBar(pane);
        tabs->addTab(QStringLiteral("note.txt"));
        tabs->setFocusProxy(field);
        tabs->hide();
        inner->addWidget(tabs);
        field->setParent(pane);
        inner->addWidget(field);
        pane->setFocusProxy(field);
        auto* viewport = new QWidget(field);
        viewport->setGeometry(2, 2, 20, 10);
        viewport->setFocusProxy(field);
        layout->addWidget(pane);
    } else {
        layout->addWidget(field);
    }
    auto* button = new QPushButton(QStringLiteral("ボタン"), &window);
    layout->addWidget(button);
    window.resize(300, 60);
    ExposeWatcher exposeWatcher;
    exposeWatcher.onExposed = [] { answer("ready"); };
    window.winId();
    window.windowHandle()->installEventFilter(&exposeWatcher);
    window.show();
    field->setFocus();
    ChordRecorder recorder;
    field->installEventFilter(&recorder);
    auto focused = [&] { return window.isActiveWindow() && QApplication::focusWidget() == field; };
    ServerSync sync(xcb_window_t(window.winId()));

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const qsizetype space = line.indexOf(' ');
            const QByteArray command = space < 0 ? line : line.left(space);
            const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
            QClipboard* clipboard = QGuiApplication::clipboard();
            if (command == "window") {
                answer(QByteArray::number(quint64(window.winId())));
            } else if (command == "focused") {
                answer(focused() ? "yes" : "no");
            } else if (command == "await-focus") {
                // Focus arrives as an event some time after the server was asked for it.
                auto* waiter = new Waiter(focused, [](bool yes) { answer(yes ? "yes" : "no"); }, argument.toInt());
                QObject::connect(qApp, &QApplication::focusChanged, waiter, &Waiter::check);
                QObject::connect(qApp, &QGuiApplication::focusWindowChanged, waiter, &Waiter::check);
                waiter->check();
            } else if (command == "await-text") {
                const QString wanted = QString::fromUtf8(QByteArray::fromBase64(argument));
                auto* waiter = new Waiter([field, wanted] { return field->text() == wanted; },
                                          [field](bool) { answer("text " + field->text().toUtf8().toBase64()); }, 10000);
                QObject::connect(field, &QLineEdit::textChanged, waiter, &Waiter::check);
                waiter->check();
            } else if (command == "chords") {
                answer("chords " + recorder.chords.join(u',').toUtf8());
                recorder.chords.clear();
            } else if (command == "text") {
                answer("text " + field->text().toUtf8().toBase64());
            } else if (command == "button") {
                // The focus moves to an element without text.
                button->setFocus();
                answer(button->hasFocus() ? "ok" : "no");
            } else if (command == "select") {
                // select <text in base64> <anchor> <cursor>, in UTF-16 units
                const QList<QByteArray> parts = argument.split(' ');
                field->setText(QString::fromUtf8(QByteArray::fromBase64(parts.value(0))));
                const int anchor = parts.value(1).toInt(), cursor = parts.value(2).toInt();
                field->setSelection(anchor, cursor - anchor);
                answer("ok");
            } else if (command == "password") {
                field->setEchoMode(QLineEdit::Password);
                answer("ok");
            } else if (command == "own") {
                // A previous clipboard with several types, as a browser or an image editor leaves it.
                auto* mime = new QMimeData;
                mime->setData(QStringLiteral("text/plain"), QStringLiteral("前のクリップボード").toUtf8());
                mime->setData(QStringLiteral("text/html"), QStringLiteral("<b>前の</b>クリップボード").toUtf8());
                mime->setData(QStringLiteral("image/png"), smallPng());
                clipboard->setMimeData(mime);
                answer("ok");
            } else if (command == "own-image") {
                // An image as an image program leaves it: Qt offers it in every form it can write.
                const QList<QByteArray> size = argument.split(' ');
                auto* mime = new QMimeData;
                mime->setImageData(photoLikeImage(size.value(0).toInt(), size.value(1).toInt()));
                mime->setText(QStringLiteral("写真"));
                mime->setHtml(QStringLiteral("<img alt=\"写真\">"));
                clipboard->setMimeData(mime);
                answer("ok");
            } else if (command == "own-bytes") {
                auto* mime = new QMimeData;
                mime->setData(QStringLiteral("application/octet-stream"), QByteArray(argument.toInt(), 'x'));
                mime->setData(QStringLiteral("text/plain"), QByteArray("large"));
                clipboard->setMimeData(mime);
                answer("ok");
            } else if (command == "copy") {
                clipboard->setText(QString::fromUtf8(QByteArray::fromBase64(argument)));
                answer("ok");
            } else if (command == "read") {
                sync.then([clipboard] {
                    QByteArray reply = "clip";
                    if (const QMimeData* mime = clipboard->mimeData()) {
                        for (const QString& format : mime->formats())
                            reply += ' ' + format.toUtf8().toBase64() + '=' + mime->data(format).toBase64();
                    }
                    answer(reply);
                });
            } else {
                answer("unknown");
            }
        }
    });
    return app.exec();
}
