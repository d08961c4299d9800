#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <memory>

namespace {

// What Qt draws itself comes out in Japanese: the standard buttons of its dialogs, as a
// DialogButtonBox builds them, and the labels of its own file dialog.
TEST(QtTranslations, QtsOwnTextsComeOutInJapanese) {
    QObject owner;
    ASSERT_EQ(sorane::installQtTranslations(owner), 2) << "qt6-translations-l10n (scripts/run-packages.txt)";

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick.Controls\n"
                      "DialogButtonBox {\n"
                      "  standardButtons: DialogButtonBox.Open | DialogButtonBox.Save | DialogButtonBox.Cancel\n"
                      "  function textOf(name) { return standardButton(DialogButtonBox[name]).text }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> box(component.create());
    ASSERT_TRUE(box) << component.errorString().toStdString();
    struct Case {
        const char* button;
        const char* japanese;
    } cases[] = {{"Open", "開く"}, {"Save", "保存"}, {"Cancel", "キャンセル"}};
    for (const Case& c : cases) {
        QVariant text;
        ASSERT_TRUE(QMetaObject::invokeMethod(box.get(), "textOf", Q_RETURN_ARG(QVariant, text),
                                              Q_ARG(QVariant, QString::fromLatin1(c.button))));
        EXPECT_EQ(text.toString(), QString::fromUtf8(c.japanese)) << c.button;
    }

    // The file dialog Qt Quick shows where the desktop offers none.
    EXPECT_EQ(QCoreApplication::translate("FileDialog", "File name"), QStringLiteral("ファイル名"));
    EXPECT_EQ(QCoreApplication::translate("FileDialog", "Filter"), QStringLiteral("フィルター"));
    // And the widgets' file dialog, from Qt's catalogue.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("開く(&O)"));
}

// Without the owner the translations go, and Qt speaks English again.
TEST(QtTranslations, LeaveWithTheirOwner) {
    {
        QObject owner;
        sorane::installQtTranslations(owner);
        ASSERT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QLatin1String("Cancel"));
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QLatin1String("Cancel"));
    EXPECT_EQ(QCoreApplication::translate("FileDialog", "Filter"), QLatin1String("Filter"));
}

}  // namespace
