#pragma once

#include "app/app_model.h"
#include "app/guide_topic.h"
#include "ui/guide_content.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QWindow>
#include <QtQml/qqml.h>

#include <functional>

namespace sorane {

// The guide window's view: the topic, the practice text and the window's state, and everything
// the pages show, recomputed from the application model whenever something it reads changes.
// It also drives the key test: the model's keyTestOnly is true exactly while the key topic is
// shown in the active guide window, and is written only when that changes.
class GuideModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(sorane::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    // A GuideTopic raw value; anything else shows as "setup".
    Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY topicChanged)
    // The topic a newly opened window starts on (the "-guideTopic" launch argument).
    Q_PROPERTY(QString initialTopic READ initialTopic WRITE setInitialTopic NOTIFY initialTopicChanged)
    // The guide's window, whose showing, hiding and activation the guide follows.
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool windowShown READ windowShown WRITE setWindowShown NOTIFY windowShownChanged)
    Q_PROPERTY(bool windowActive READ windowActive WRITE setWindowActive NOTIFY windowActiveChanged)
    Q_PROPERTY(QString practice READ practice WRITE setPractice NOTIFY practiceChanged)

    // [{raw, title, icon}] in the sidebar's order.
    Q_PROPERTY(QVariantList topics READ topics NOTIFY topicsChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString lead READ lead NOTIFY leadChanged)
    // "次へ: …"; empty on the last topic.
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY nextLabelChanged)
    // [{kind, number, title, detail, done, buttonTitle, hint, error}]; absent texts are empty.
    Q_PROPERTY(QVariantList checklist READ checklist NOTIFY checklistChanged)
    Q_PROPERTY(QString readyLine READ readyLine NOTIFY readyLineChanged)
    // [{question, answer}] of the trouble topic.
    Q_PROPERTY(QVariantList troubleQuestions READ troubleQuestions NOTIFY troubleQuestionsChanged)
    Q_PROPERTY(bool isFnKey READ isFnKey NOTIFY isFnKeyChanged)
    Q_PROPERTY(QString keyCapLabel READ keyCapLabel NOTIFY keyCapLabelChanged)
    Q_PROPERTY(QString keyCapSub READ keyCapSub NOTIFY keyCapSubChanged)
    Q_PROPERTY(int keyCapPointSize READ keyCapPointSize NOTIFY keyCapPointSizeChanged)
    Q_PROPERTY(QString keyTestStatus READ keyTestStatus NOTIFY keyTestStatusChanged)
    Q_PROPERTY(QStringList dictateSteps READ dictateSteps NOTIFY dictateStepsChanged)
    Q_PROPERTY(QString practicePlaceholder READ practicePlaceholder NOTIFY practicePlaceholderChanged)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY statusIconChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool statusDone READ statusDone NOTIFY statusDoneChanged)

public:
    explicit GuideModel(QObject* parent = nullptr);
    ~GuideModel() override;

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);
    QString topic() const { return rawValue(topic_); }
    GuideTopic topicValue() const { return topic_; }
    void setTopic(const QString& raw);
    QString initialTopic() const { return rawValue(initialTopic_); }
    void setInitialTopic(const QString& raw);
    QWindow* window() const { return window_; }
    void setWindow(QWindow* window);
    bool windowShown() const { return windowShown_; }
    void setWindowShown(bool shown);
    bool windowActive() const { return windowActive_; }
    void setWindowActive(bool active);
    const QString& practice() const { return practice_; }
    void setPractice(const QString& text);

    const QVariantList& topics() const { return topics_; }
    const QString& title() const { return header_.title; }
    const QString& lead() const { return header_.lead; }
    const QString& nextLabel() const { return nextLabel_; }
    const QVariantList& checklist() const { return checklist_; }
    const std::vector<CheckRow>& checklistRows() const { return rows_; }
    const QString& readyLine() const { return readyLine_; }
    const QVariantList& troubleQuestions() const { return troubleQuestions_; }
    bool isFnKey() const { return isFnKey_; }
    const QString& keyCapLabel() const { return keyCap_.label; }
    const QString& keyCapSub() const { return keyCap_.sub; }
    int keyCapPointSize() const { return keyCapPointSize_; }
    const QString& keyTestStatus() const { return keyTestStatus_; }
    const QStringList& dictateSteps() const { return dictateSteps_; }
    const QString& practicePlaceholder() const { return practicePlaceholder_; }
    const QString& statusIcon() const { return status_.icon; }
    const QString& statusText() const { return status_.text; }
    bool statusDone() const { return status_.tone == StatusTone::green; }

    // The action behind a checklist row's button (a CheckRowKind raw value).
    Q_INVOKABLE void runCheckRow(const QString& kind);
    // The move row's "ファイルマネージャーで開く".
    Q_INVOKABLE void revealOriginal();
    // Brings the home window forward on a section ("settings", "dictionary").
    Q_INVOKABLE void openHome(const QString& section);
    // The "次へ" button.
    Q_INVOKABLE void showNextTopic();

    // What revealOriginal does; the application folder's own by default.
    void setRevealAction(std::function<void()> action) { reveal_ = std::move(action); }

Q_SIGNALS:
    void modelChanged();
    void topicChanged();
    void initialTopicChanged();
    void windowChanged();
    void windowShownChanged();
    void windowActiveChanged();
    void practiceChanged();
    void topicsChanged();
    void titleChanged();
    void leadChanged();
    void nextLabelChanged();
    void checklistChanged();
    void readyLineChanged();
    void troubleQuestionsChanged();
    void isFnKeyChanged();
    void keyCapLabelChanged();
    void keyCapSubChanged();
    void keyCapPointSizeChanged();
    void keyTestStatusChanged();
    void dictateStepsChanged();
    void practicePlaceholderChanged();
    void statusIconChanged();
    void statusTextChanged();
    void statusDoneChanged();

private:
    void recompute();
    void updateKeyTest();
    SetupFacts setupFacts() const;

    QPointer<AppModel> model_;
    QPointer<QWindow> window_;
    std::vector<QMetaObject::Connection> windowConnections_;
    std::vector<QMetaObject::Connection> connections_;
    std::function<void()> reveal_;
    GuideTopic topic_ = GuideTopic::setup;
    GuideTopic initialTopic_ = GuideTopic::setup;
    bool windowShown_ = false;
    bool windowActive_ = false;
    QString practice_;

    QVariantList topics_;
    GuideHeader header_;
    QString nextLabel_;
    std::vector<CheckRow> rows_;
    QVariantList checklist_;
    QString readyLine_;
    QVariantList troubleQuestions_;
    bool isFnKey_ = false;
    KeyCapText keyCap_;
    int keyCapPointSize_ = 24;
    QString keyTestStatus_;
    QStringList dictateSteps_;
    QString practicePlaceholder_;
    PracticeStatus status_;
};

}  // namespace sorane
