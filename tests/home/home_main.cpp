#include <QApplication>
#include <QLocale>

// Pages and windows need a GUI application (the test library takes it for a widget one); numbers are grouped as in Japan.
QCoreApplication* soraneCreateApplication(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    return new QApplication(argc, argv);
}
