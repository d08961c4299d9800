#pragma once

#include "app/app_model.h"
#include "ui/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqml.h>

namespace sorane {

// One line of the dictionary page's list: a candidate, the candidates' footer, a registered
// entry, or the line that says there is none.
struct DictionaryRowData {
    QString id;  // unique among the rows
    QString kind;  // "candidate", "candidatesFooter", "entry", "noEntries"
    QString section;  // "candidates" or "entries"
    QString entryId;
    QString from;
    QString to;
    bool learned = false;
    // What the row says: the pair for a candidate or an entry, the text of the other lines.
    // A screen reader reads it as the row's name.
    QString spoken;
    bool operator==(const DictionaryRowData&) const = default;
};

class DictionaryRowsModel final : public RowListModel<DictionaryRowData> {
public:
    enum Role { KindRole = Qt::UserRole + 1, SectionRole, EntryIdRole, FromRole, ToRole, LearnedRole, SpokenRole };

    static const QString candidatesFooterText;
    static const QString noEntriesText;
    explicit DictionaryRowsModel(QObject* parent = nullptr);
};

// The dictionary page over the model's vocabulary: the add row, the candidates and registered
// entries newest first, the filler switch, export and import. The record itself lives in the
// vocabulary; every change made elsewhere shows at once.
class DictionaryPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(sorane::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString newFrom READ newFrom WRITE setNewFrom NOTIFY fieldsChanged)
    Q_PROPERTY(QString newTo READ newTo WRITE setNewTo NOTIFY fieldsChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY fieldsChanged)
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
    Q_PROPERTY(int candidateCount READ candidateCount NOTIFY countsChanged)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY countsChanged)
    Q_PROPERTY(QString candidatesHeader READ candidatesHeader NOTIFY countsChanged)
    Q_PROPERTY(QString entriesHeader READ entriesHeader NOTIFY countsChanged)
    Q_PROPERTY(bool canExport READ canExport NOTIFY countsChanged)
    Q_PROPERTY(bool removeFillers READ removeFillers WRITE setRemoveFillers NOTIFY removeFillersChanged)
    Q_PROPERTY(QString importMessage READ importMessage NOTIFY importMessageChanged)
    Q_PROPERTY(bool importMessageShown READ importMessageShown NOTIFY importMessageChanged)
    Q_PROPERTY(QString exportMessage READ exportMessage NOTIFY exportMessageChanged)
    Q_PROPERTY(bool exportMessageShown READ exportMessageShown NOTIFY exportMessageChanged)

public:
    explicit DictionaryPageModel(QObject* parent = nullptr);

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);
    QString newFrom() const { return newFrom_; }
    void setNewFrom(const QString& text);
    QString newTo() const { return newTo_; }
    void setNewTo(const QString& text);
    bool canAdd() const;
    // Trimmed, non-empty and different under canonical equivalence.
    static bool canAdd(const QString& from, const QString& to);

    DictionaryRowsModel* rows() { return &rows_; }
    int candidateCount() const { return candidateCount_; }
    int entryCount() const { return entryCount_; }
    QString candidatesHeader() const;
    QString entriesHeader() const;
    bool canExport() const { return entryCount_ > 0; }
    bool removeFillers() const;
    void setRemoveFillers(bool value);

    // Registers the pair when canAdd (Return in the written-form field too), then empties both
    // fields; otherwise nothing happens.
    Q_INVOKABLE void addEntry();
    Q_INVOKABLE void acceptCandidate(const QString& id);
    Q_INVOKABLE void dismissCandidate(const QString& id);
    Q_INVOKABLE void removeEntry(const QString& id);

    // The name the save dialog suggests: "Sorane_辞書_2026-03-02.csv".
    Q_INVOKABLE QString exportFileName() const;
    // Where the file dialogs open: the folder of the last file chosen, else the documents folder.
    Q_INVOKABLE QUrl dialogFolder() const;
    Q_INVOKABLE QUrl suggestedExportFile() const;
    // Writes the registered entries, newest first, to the chosen file. A failure is shown.
    Q_INVOKABLE bool exportTo(const QUrl& file);
    Q_INVOKABLE void dismissExportMessage();
    // Runs the import of the chosen file; its outcome is the message shown.
    Q_INVOKABLE void importFrom(const QUrl& file);
    Q_INVOKABLE void dismissImportMessage();

    QString importMessage() const { return importMessage_.value_or(QString()); }
    bool importMessageShown() const { return importMessage_.has_value(); }
    QString exportMessage() const { return exportMessage_.value_or(QString()); }
    bool exportMessageShown() const { return exportMessage_.has_value(); }

    static const QString exportFailedTitle;

Q_SIGNALS:
    void modelChanged();
    void fieldsChanged();
    void countsChanged();
    void removeFillersChanged();
    void importMessageChanged();
    void exportMessageChanged();

private:
    void update();
    ReferenceSeconds now() const;

    QPointer<AppModel> model_;
    QMetaObject::Connection connection_;
    QString newFrom_, newTo_;
    DictionaryRowsModel rows_;
    int candidateCount_ = 0;
    int entryCount_ = 0;
    bool removeFillers_ = true;
    std::optional<QString> importMessage_;
    std::optional<QString> exportMessage_;
    QString lastFolder_;
};

}  // namespace sorane
