// A text field for the paste tests, and a clipboard client of its own. Commands on standard
// input, one answer line each on standard output.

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
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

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

// Remembers every V the field receives, with the modifiers it came with.
class ChordRecorder final : public QObject {
public:
    QStringList chords;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_V)
                chords << QKeySequence(key->modifiers() | Qt::Key_V).toString(QKeySequence::PortableText);
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("field"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    auto* button = new QPushButton(QStringLiteral("ボタン"), &window);
    layout->addWidget(button);
    window.resize(300, 60);
    window.show();
    field->setFocus();
    ChordRecorder recorder;
    field->installEventFilter(&recorder);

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
                answer(window.isActiveWindow() && QApplication::focusWidget() ? "yes" : "no");
            } else if (command == "chords") {
                answer("chords " + recorder.chords.join(u',').toUtf8());
                recorder.chords.clear();
            } else if (command == "text") {
                answer("text " + field->text().toUtf8().toBase64());
            } else if (command == "button") {
                // The focus moves to an element without text.
                button->setFocus();
                answer(button->hasFocus() ? "ok" : "no");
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
                QByteArray reply = "clip";
                if (const QMimeData* mime = clipboard->mimeData()) {
                    for (const QString& format : mime->formats())
                        reply += ' ' + format.toUtf8().toBase64() + '=' + mime->data(format).toBase64();
                }
                answer(reply);
            } else {
                answer("unknown");
            }
        }
    });
    answer("ready");
    return app.exec();
}
