#pragma once

#include "ui/copy_mark.h"
#include "ui/history_rows.h"
#include "ui/home_window_model.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <memory>

namespace sorane {

// The history page: the notice, which placeholder shows, and the day-sectioned rows of the
// entries matching the query, which follows every keystroke.
class HistoryPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(sorane::HomeWindowModel* home READ home WRITE setHome NOTIFY homeChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY stateChanged)
    Q_PROPERTY(QString noticeText READ noticeText CONSTANT)
    // "empty", "noResults" or "list".
    Q_PROPERTY(QString listState READ listState NOTIFY stateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle CONSTANT)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY stateChanged)
    Q_PROPERTY(QString noResultsText READ noResultsText NOTIFY queryChanged)
    Q_PROPERTY(QString footerText READ footerText CONSTANT)
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString copiedId READ copiedId NOTIFY copiedIdChanged)
    // Empty unless the last delete could not be written.
    Q_PROPERTY(QString removeError READ removeError NOTIFY removeErrorChanged)

public:
    explicit HistoryPageModel(QObject* parent = nullptr);

    HomeWindowModel* home() const { return home_; }
    void setHome(HomeWindowModel* home);
    QString query() const { return query_; }
    void setQuery(const QString& query);

    bool noticeShown() const { return noticeShown_; }
    static QString noticeText();
    QString listState() const { return listState_; }
    static QString emptyTitle();
    QString emptyDescription() const { return emptyDescription_; }
    QString noResultsText() const;
    static QString footerText();
    HistoryRowsModel* rows() { return &rows_; }
    QString copiedId() const { return copy_ ? copy_->copiedId() : QString(); }
    const QString& removeError() const { return removeError_; }

    Q_INVOKABLE void copy(const QString& id);
    // Deletes the entry from the file (no confirmation), then the store reloads.
    Q_INVOKABLE void remove(const QString& id);

Q_SIGNALS:
    void homeChanged();
    void queryChanged();
    void stateChanged();
    void copiedIdChanged();
    void removeErrorChanged();

private:
    void bind();
    // Day labels and time texts of every entry: they change with the entries, the day, the zone.
    void rebuildLabels();
    void updateRows();

    QPointer<HomeWindowModel> home_;
    std::unique_ptr<CopyMark> copy_;
    std::vector<QMetaObject::Connection> connections_;
    QString query_;
    std::vector<HistoryRowData> labelled_;
    HistoryRowsModel rows_;
    bool noticeShown_ = false;
    QString listState_ = QStringLiteral("empty");
    QString emptyDescription_;
    QString removeError_;
};

}  // namespace sorane
