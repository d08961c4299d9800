/*
 * Loads ProbeItem through a QML engine twice, by import and by URL, and builds the QGuiApplication
 * for the test program.
 */
#include "ui/qml_types.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <memory>

// The module's QML files are reachable by type name and by resource path.
TEST(QmlModule, LoadsAnItemByTypeAndPath) {
    sorane::registerQmlModule();
    QQmlEngine engine;
    for (const QByteArray& source : {QByteArray("import Sorane\nProbeItem {}\n"), QByteArray()}) {
        QQmlComponent component(&engine);
        // The empty source marks the round that loads by path.
        if (source.isEmpty()) component.loadUrl(QUrl(QString::fromLatin1(sorane::qmlModulePath) + "ProbeItem.qml"));
        else component.setData(source, QUrl());
        std::unique_ptr<QObject> item(component.create());
        ASSERT_TRUE(item) << component.errorString().toStdString();
        EXPECT_EQ(item->objectName(), "probe");
    }
}

QCoreApplication* soraneCreateApplication(int& argc, char** argv) {
    // QGuiApplication picks its platform plugin on construction, so the variable must be set
    // before that; a value already present is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
}
