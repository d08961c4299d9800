#include <QGuiApplication>

// The windows draw offscreen unless a test asks for a display.
QCoreApplication* soraneCreateApplication(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
}
