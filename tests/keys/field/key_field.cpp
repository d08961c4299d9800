// A text field for the end-to-end key tests. It reports on standard output, one line each:
// "window <id>" once shown (without a window manager nobody focuses it: the test does),
// "focus" once the field has the keyboard focus, "press <keycode>" / "release <keycode>" for
// every key it receives, and "text <utf-8>" whenever its text changes.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <cstdio>

namespace {

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Reporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                const auto* key = static_cast<QKeyEvent*>(event);
                say((event->type() == QEvent::KeyPress ? "press " : "release ") +
                    QByteArray::number(key->nativeScanCode()));
                break;
            }
            case QEvent::FocusIn: say("focus"); break;
            case QEvent::Paint:
                // Painted means mapped: only now may the test give the window the focus.
                if (!announced_)
                    say("window " +
                        QByteArray::number(static_cast<qulonglong>(static_cast<QWidget*>(watched)->window()->winId())));
                announced_ = true;
                break;
            default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit field;
    Reporter reporter;
    field.installEventFilter(&reporter);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) { say("text " + text.toUtf8()); });
    field.resize(400, 40);
    field.show();
    return app.exec();
}
