#include "ui/qt_translations.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

namespace sorane {

namespace {

// The labels of Qt Quick's own file dialog, which Qt's Japanese catalogue lacks (its QML files
// translate them in the context of their file's name).
class QuickFileDialogTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (!context || !sourceText || (std::strcmp(context, "FileDialog") != 0 && std::strcmp(context, "FolderDialog") != 0))
            return {};
        if (std::strcmp(sourceText, "File name") == 0) return QStringLiteral("ファイル名");
        if (std::strcmp(sourceText, "Filter") == 0) return QStringLiteral("フィルター");
        return {};
    }
    bool isEmpty() const override { return false; }
};

}  // namespace

int installQtTranslations(QObject& owner) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    int installed = 0;
    // Widgets and standard buttons; Qt Quick's dialogs.
    for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qtdeclarative")}) {
        auto* translator = new QTranslator(&owner);
        if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), catalogue, QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            ++installed;
            continue;
        }
        log::error("Qt の日本語訳を読めない: %{public}s", {folder + u'/' + catalogue + QStringLiteral("_ja.qm")});
        delete translator;
    }
    QCoreApplication::installTranslator(new QuickFileDialogTexts(&owner));
    return installed;
}

}  // namespace sorane
