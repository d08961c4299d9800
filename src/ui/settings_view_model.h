/*
 * Exposes the settings page to QML as bindable properties, most of them answered from stored
 * fields so that a binding reads a ready value. QML supplies the model and the shown flag, and
 * writes picker choices back through index setters. Each changeable value has a notify signal, and
 * some signals serve several properties; a binding follows a field only if the matching signal is
 * emitted after the field is written. Connections to the model and the screen are tracked in two
 * lists, and model sizes are asked for in coroutines that may finish after the page is gone.
 */
#pragma once

#include "app/app_model.h"
#include "ui/settings_content.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqml.h>

namespace sorane {

// The settings page's view: the pickers' indexes, which rows show and what they say, the
// deletion confirmation, and the page's two events (refresh when shown; a model check when the
// language changes while shown). One per page; the home window and the settings window each
// have their own.
class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(sorane::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool confirmingErase READ confirmingErase WRITE setConfirmingErase NOTIFY confirmingEraseChanged)

    Q_PROPERTY(QStringList keyNames READ keyNames CONSTANT)
    Q_PROPERTY(QStringList modeNames READ modeNames CONSTANT)
    Q_PROPERTY(QStringList languageNames READ languageNames CONSTANT)
    Q_PROPERTY(int keyIndex READ keyIndex WRITE setKeyIndex NOTIFY keyIndexChanged)
    Q_PROPERTY(int modeIndex READ modeIndex WRITE setModeIndex NOTIFY modeIndexChanged)
    Q_PROPERTY(int languageIndex READ languageIndex WRITE setLanguageIndex NOTIFY languageIndexChanged)

    Q_PROPERTY(bool fnRowShown READ fnRowShown NOTIFY fnRowShownChanged)
    Q_PROPERTY(QString fnUsageText READ fnUsageText NOTIFY fnUsageTextChanged)
    // The Wayland row: shown only in a Wayland session.
    Q_PROPERTY(bool waylandRowShown READ waylandRowShown NOTIFY waylandRowChanged)
    Q_PROPERTY(QString waylandStatus READ waylandStatus NOTIFY waylandRowChanged)
    Q_PROPERTY(bool waylandOk READ waylandOk NOTIFY waylandRowChanged)
    Q_PROPERTY(QString waylandNote READ waylandNote NOTIFY waylandRowChanged)
    Q_PROPERTY(QString modelStateText READ modelStateText NOTIFY modelStateTextChanged)
    Q_PROPERTY(bool modelFetchShown READ modelFetchShown NOTIFY modelFetchShownChanged)
    Q_PROPERTY(bool modelCancelShown READ modelCancelShown NOTIFY modelCancelShownChanged)
    Q_PROPERTY(QStringList modelChoiceNames READ modelChoiceNames NOTIFY modelChoiceNamesChanged)
    Q_PROPERTY(int modelChoiceIndex READ modelChoiceIndex WRITE setModelChoiceIndex NOTIFY modelChoiceIndexChanged)
    Q_PROPERTY(QString ownModelFolder READ ownModelFolder NOTIFY modelChoiceNamesChanged)
    Q_PROPERTY(QString entryCountText READ entryCountText NOTIFY entryCountTextChanged)
    // Empty without candidates.
    Q_PROPERTY(QString candidateNotice READ candidateNotice NOTIFY candidateNoticeChanged)
    Q_PROPERTY(bool microphoneAwaitingAnswer READ microphoneAwaitingAnswer NOTIFY microphoneAwaitingAnswerChanged)
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted NOTIFY microphoneGrantedChanged)

    // The separate window's form size.
    Q_PROPERTY(int frameWidth READ frameWidth CONSTANT)
    Q_PROPERTY(int frameMaxHeight READ frameMaxHeight NOTIFY frameMaxHeightChanged)

public:
    // QML creates the object with no arguments, so the model arrives later through its property.
    // Until then model() returns null and the pickers' indexes are -1.
    explicit SettingsViewModel(QObject* parent = nullptr);
    ~SettingsViewModel() override;

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);
    bool shown() const { return shown_; }
    void setShown(bool shown);
    bool confirmingErase() const { return confirmingErase_; }
    void setConfirmingErase(bool value);

    // Declared CONSTANT along with the other two name lists: a binding reads them once and hears
    // of no change, so their contents and order must stay the same for the object's life.
    QStringList keyNames() const;
    QStringList modeNames() const;
    QStringList languageNames() const;
    int keyIndex() const { return keyIndex_; }
    void setKeyIndex(int index);
    int modeIndex() const { return modeIndex_; }
    void setModeIndex(int index);
    int languageIndex() const { return languageIndex_; }
    void setLanguageIndex(int index);

    bool fnRowShown() const { return fnRowShown_; }
    // The reference points at the member itself, so it changes with the next update and ends with
    // the object. C++ callers that keep the text need a copy.
    const QString& fnUsageText() const { return fnUsageText_; }
    // The four Wayland getters read one optional. Without a row, status and note come back as null
    // strings and ok as false, so bindings of a hidden row still evaluate.
    bool waylandRowShown() const { return waylandRow_.has_value(); }
    QString waylandStatus() const { return waylandRow_ ? waylandRow_->status : QString(); }
    // False has two meanings here, no row at all or a row that is not ok; waylandRowShown tells
    // them apart.
    bool waylandOk() const { return waylandRow_ && waylandRow_->ok; }
    QString waylandNote() const { return waylandRow_ ? waylandRow_->note : QString(); }
    const QString& modelStateText() const { return modelStateText_; }
    bool modelFetchShown() const { return modelFetchShown_; }
    bool modelCancelShown() const { return modelCancelShown_; }
    const QStringList& modelChoiceNames() const { return modelChoiceNames_; }
    int modelChoiceIndex() const { return modelChoiceIndex_; }
    // A hub model; the last index is the user's own folder, chosen with useOwnModelFolder.
    void setModelChoiceIndex(int index);
    // Notifies through modelChoiceNamesChanged, having no signal of its own, so a change of folder
    // has to emit that signal even if the list of names stays equal.
    QString ownModelFolder() const;
    const QString& entryCountText() const { return entryCountText_; }
    const QString& candidateNotice() const { return candidateNotice_; }
    bool microphoneAwaitingAnswer() const { return microphoneAwaitingAnswer_; }
    bool microphoneGranted() const { return microphoneGranted_; }
    int frameWidth() const { return settingsFrameWidth; }
    int frameMaxHeight() const { return frameMaxHeight_; }

    Q_INVOKABLE void openKeyboardSettings();
    Q_INVOKABLE void fetchModel();
    Q_INVOKABLE void cancelModelDownload();
    // A folder holding a model of the user's own, used offline as it is.
    Q_INVOKABLE void useOwnModelFolder(const QString& folder);
    Q_INVOKABLE void setLaunchAtLogin(bool on);
    Q_INVOKABLE void openDictionary();
    Q_INVOKABLE void openMicrophoneSettings();
    Q_INVOKABLE void requestAccessibility();
    // The deletion: ask, then erase or cancel; either ends the confirmation.
    Q_INVOKABLE void askToErase();
    Q_INVOKABLE void erase();
    Q_INVOKABLE void cancelErase();

Q_SIGNALS:
    void modelChanged();
    void shownChanged();
    void confirmingEraseChanged();
    void keyIndexChanged();
    void modeIndexChanged();
    void languageIndexChanged();
    void fnRowShownChanged();
    void fnUsageTextChanged();
    // Serves all four Wayland properties. Emit it once, after waylandRow_ has been replaced as a
    // whole, so that bindings don't mix an old status with a new note.
    void waylandRowChanged();
    void modelStateTextChanged();
    void modelFetchShownChanged();
    void modelCancelShownChanged();
    void modelChoiceNamesChanged();
    void modelChoiceIndexChanged();
    void entryCountTextChanged();
    void candidateNoticeChanged();
    void microphoneAwaitingAnswerChanged();
    void microphoneGrantedChanged();
    void frameMaxHeightChanged();

private:
    void recompute();
    void updateFrame();
    void languageChanged();
    void checkModel(InputLanguage language);
    void askModelSizes();
    // Static, so the coroutine has no hidden this to use after a suspension. The page is reached
    // through a QPointer, which turns null if it is destroyed meanwhile and must be checked after
    // each co_await. The repo is taken by value because a reference could dangle once the caller
    // has returned.
    static QCoro::Task<> askModelSize(AppModel* model, QPointer<SettingsViewModel> self, QString repo);

    // Not owned. It turns null by itself when the model is destroyed, so code that runs late has
    // to test it before use.
    QPointer<AppModel> model_;
    // Handles only: clearing the vector leaves the signals connected, so each one must go through
    // QObject::disconnect first. The screen's handles are kept apart so that either set can be
    // dropped without the other.
    std::vector<QMetaObject::Connection> connections_;
    std::vector<QMetaObject::Connection> screenConnections_;
    bool shown_ = false;
    bool confirmingErase_ = false;
    // -1 lies outside any list and is Qt Quick's usual value for no selection, so a picker shows
    // no choice before the first real index is set.
    int keyIndex_ = -1;
    int modeIndex_ = -1;
    int languageIndex_ = -1;
    bool fnRowShown_ = false;
    QString fnUsageText_;
    std::optional<WaylandRow> waylandRow_;
    QString modelStateText_;
    bool modelFetchShown_ = false;
    bool modelCancelShown_ = false;
    QStringList modelChoiceNames_;
    int modelChoiceIndex_ = -1;
    // A missing key means the size is not known, which differs from a stored 0. Look up with find,
    // because operator[] would insert a 0 for an unknown key.
    std::map<QString, qint64> modelSizes_;
    bool sizesAsked_ = false;
    QString entryCountText_;
    QString candidateNotice_;
    bool microphoneAwaitingAnswer_ = false;
    bool microphoneGranted_ = false;
    int frameMaxHeight_ = 740;
};

}  // namespace sorane
