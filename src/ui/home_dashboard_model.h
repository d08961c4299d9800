/*
 * Offers the dashboard's cached state to QML as properties grouped by notify signal, so that one
 * emission refreshes the properties computed from the same members. The private update methods
 * write the cache; the getters only read it or format it on demand. Nothing is filled in until
 * home is set and has a model, and until then the getters answer from the members' defaults.
 */
#pragma once

#include "ui/copy_mark.h"
#include "ui/history_rows.h"
#include "ui/home_texts.h"
#include "ui/home_window_model.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <memory>

namespace sorane {

// The dashboard's values: status box, key grid, candidates box, statistics tiles and the five
// most recent entries. Made afresh with the page, so its copied mark starts empty.
class HomeDashboardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(sorane::HomeWindowModel* home READ home WRITE setHome NOTIFY homeChanged)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY statusChanged)
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY statusChanged)
    Q_PROPERTY(QString statusHeadline READ statusHeadline NOTIFY statusChanged)
    Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY statusChanged)
    Q_PROPERTY(QString statusButton READ statusButton NOTIFY statusChanged)
    Q_PROPERTY(bool statusButtonProminent READ statusButtonProminent NOTIFY statusChanged)
    Q_PROPERTY(QString keyName READ keyName NOTIFY choicesChanged)
    Q_PROPERTY(QString modeName READ modeName NOTIFY choicesChanged)
    Q_PROPERTY(QString languageName READ languageName NOTIFY choicesChanged)
    Q_PROPERTY(bool candidatesShown READ candidatesShown NOTIFY candidatesChanged)
    Q_PROPERTY(QString candidatesHeadline READ candidatesHeadline NOTIFY candidatesChanged)
    Q_PROPERTY(QString todayValue READ todayValue NOTIFY statisticsChanged)
    Q_PROPERTY(QString weekValue READ weekValue NOTIFY statisticsChanged)
    Q_PROPERTY(QString totalValue READ totalValue NOTIFY statisticsChanged)
    Q_PROPERTY(QAbstractItemModel* recent READ recent CONSTANT)
    Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY recentStateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY recentStateChanged)
    Q_PROPERTY(QString copiedId READ copiedId NOTIFY copiedIdChanged)

public:
    // An upper limit: a shorter history gives one row for each entry.
    static constexpr int recentCount = 5;

    explicit HomeDashboardModel(QObject* parent = nullptr);

    HomeWindowModel* home() const { return home_; }
    void setHome(HomeWindowModel* home);

    QString statusIcon() const { return status_.icon; }
    QString statusTone() const { return status_.tone; }
    QString statusHeadline() const { return status_.headline; }
    QString statusDetail() const { return status_.detail; }
    QString statusButton() const { return status_.button; }
    bool statusButtonProminent() const { return status_.prominent; }
    QString keyName() const { return keyName_; }
    QString modeName() const { return modeName_; }
    QString languageName() const { return languageName_; }
    // The box appears with the first waiting candidate and disappears at zero.
    bool candidatesShown() const { return candidateCount_ > 0; }
    QString candidatesHeadline() const { return home::candidatesText(candidateCount_); }
    // The tiles are formatted at each read with the default locale; only the raw counts are
    // stored.
    QString todayValue() const { return home::todayTileValue(statistics_); }
    QString weekValue() const { return home::weekTileValue(statistics_); }
    QString totalValue() const { return home::totalTileValue(statistics_); }
    const home::HomeStatistics& statistics() const { return statistics_; }
    // The list is a member, so the pointer stays the same for this object's life and the property
    // can be CONSTANT while the rows change.
    HistoryRowsModel* recent() { return &recent_; }
    bool hasEntries() const { return hasEntries_; }
    QString emptyText() const { return emptyText_; }
    // Empty while no model is bound, since the mark exists only together with one.
    QString copiedId() const { return copy_ ? copy_->copiedId() : QString(); }

    Q_INVOKABLE void statusAction();
    Q_INVOKABLE void copy(const QString& id);
    // Takes a section's raw value and leaves checking it to the home window model.
    Q_INVOKABLE void showSection(const QString& raw);

Q_SIGNALS:
    void homeChanged();
    void statusChanged();
    void choicesChanged();
    void candidatesChanged();
    void statisticsChanged();
    void recentStateChanged();
    void copiedIdChanged();

private:
    // Runs on a new home and again whenever that home gets another model.
    void bind();
    // The update methods serve both as steps of bind() and as slots, so they take no arguments and
    // can run in any order.
    void updateStatus();
    void updateChoices();
    void updateCandidates();
    void updateEntries();

    // Becomes null when the home window model is destroyed, so it is tested before use.
    QPointer<HomeWindowModel> home_;
    // Made by bind() with the bound model's pasteboard and clock.
    std::unique_ptr<CopyMark> copy_;
    // Links to the bound model's objects, the store and the window's timeChanged, which bind()
    // replaces as a group.
    std::vector<QMetaObject::Connection> connections_;
    home::StatusBox status_;
    QString keyName_, modeName_, languageName_;
    int candidateCount_ = 0;
    home::HomeStatistics statistics_;
    HistoryRowsModel recent_;
    // Compared together with emptyText_, since both are announced by recentStateChanged.
    bool hasEntries_ = false;
    QString emptyText_;
};

}  // namespace sorane
