#pragma once

#include "app/app_model.h"
#include "history/history_store.h"

#include <unicode/calendar.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <memory>

namespace sorane {

// The home window's own state over the application model: its HistoryStore with the three
// reload moments, the sidebar rows and marks, and the moment and calendar its pages use.
class HomeWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(sorane::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString timeZone READ timeZone WRITE setTimeZone NOTIFY timeChanged)
    Q_PROPERTY(QVariantList sections READ sections CONSTANT)
    Q_PROPERTY(QString section READ section WRITE select NOTIFY sectionChanged)
    Q_PROPERTY(int candidateCount READ candidateCount NOTIFY candidateCountChanged)
    Q_PROPERTY(QString candidateTooltip READ candidateTooltip NOTIFY candidateCountChanged)
    Q_PROPERTY(bool setupMarkShown READ setupMarkShown NOTIFY setupMarkShownChanged)

public:
    explicit HomeWindowModel(QObject* parent = nullptr);
    ~HomeWindowModel() override;

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);
    // Empty: the system's zone. Tests name one ("Asia/Tokyo").
    QString timeZone() const { return timeZone_; }
    void setTimeZone(const QString& zone);

    HistoryStore& store() { return store_; }
    const icu::Calendar& calendar() const { return *calendar_; }
    QDateTime now() const;
    bool historyEnabled() const;

    static QVariantList sections();
    QString section() const;
    // Choosing nothing, an unknown section or the current one changes nothing.
    Q_INVOKABLE void select(const QString& raw);
    int candidateCount() const { return candidateCount_; }
    QString candidateTooltip() const;
    bool setupMarkShown() const { return setupMarkShown_; }

    // The window was shown: reload, then the model re-reads the desktop's states.
    Q_INVOKABLE void windowOpened();
    // The window's active state changed; becoming the active window reloads.
    Q_INVOKABLE void windowActiveChanged(bool active);
    Q_INVOKABLE void openGuide();

Q_SIGNALS:
    void modelChanged();
    void sectionChanged();
    void candidateCountChanged();
    void setupMarkShownChanged();
    // The moment or calendar the pages compute with moved (activation, a new day, the zone).
    void timeChanged();

private:
    void updateCandidates();
    void updateSetupMark();
    void scheduleNextDay();

    QPointer<AppModel> model_;
    HistoryStore store_;
    QString timeZone_;
    std::unique_ptr<icu::Calendar> calendar_;
    int candidateCount_ = 0;
    bool setupMarkShown_ = false;
    bool active_ = false;
    std::vector<QMetaObject::Connection> connections_;
    quint64 dayWait_ = 0;
    std::shared_ptr<HomeWindowModel*> self_ = std::make_shared<HomeWindowModel*>(this);
};

}  // namespace sorane
