// A Qt text field as a native Wayland client (QT_QPA_PLATFORM=wayland), with the input method
// module named by QT_IM_MODULE. The commands of tests/fakes/gtk_field.py that the tests here use,
// one answer line each; texts travel as base64 UTF-8:
//   window ("wayland" on a Wayland connection), await-focus <ms>, text, clear
// "ready" once the window is shown.

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

void answer(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit field;
    field.resize(420, 40);
    field.show();

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) return QApplication::quit();
        pending.append(buffer, count);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            const qsizetype space = line.indexOf(' ');
            const QByteArray command = space < 0 ? line : line.left(space);
            const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
            if (command == "window") {
                answer(QGuiApplication::platformName() == QLatin1String("wayland") ? "wayland" : "other");
            } else if (command == "await-focus") {
                // The focus comes as an event; polled here, as the answer is all the test needs.
                const QDeadlineTimer deadline(argument.toInt());
                auto* poll = new QTimer(&app);
                QObject::connect(poll, &QTimer::timeout, [&field, poll, deadline] {
                    const bool focused = field.hasFocus() && field.isActiveWindow();
                    if (!focused && !deadline.hasExpired()) return;
                    answer(focused ? "yes" : "no");
                    poll->deleteLater();
                });
                poll->start(10);
            } else if (command == "text") {
                answer("text " + field.text().toUtf8().toBase64());
            } else if (command == "clear") {
                field.clear();
                answer("ok");
            } else {
                answer("unknown");
            }
        }
    });
    answer("ready");
    return app.exec();
}
