#pragma once

#include "ui/level_history.h"
#include "ui/overlay_content.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <optional>

namespace sorane {

// What the listening pill draws. Properties notify only on change.
class OverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the listening overlay.")
    // The content's name (see kindName), empty while nothing is shown.
    Q_PROPERTY(QString kind READ kind NOTIFY contentChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY contentChanged)
    // The name of the latest content shown, kept while the pill fades out.
    Q_PROPERTY(QString lastKind READ lastKind NOTIFY lastKindChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(sorane::LevelHistory* history READ history CONSTANT)

public:
    explicit OverlayState(QObject* parent = nullptr);

    const std::optional<OverlayContent>& content() const { return content_; }
    void setContent(std::optional<OverlayContent> content);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    LevelHistory* history() { return &history_; }

    QString kind() const { return content_ ? kindName(*content_) : QString(); }
    bool shown() const { return content_.has_value(); }
    const QString& lastKind() const { return lastKind_; }

Q_SIGNALS:
    void contentChanged();
    void lastKindChanged();
    void textChanged();

private:
    std::optional<OverlayContent> content_;
    QString text_;
    QString lastKind_ = QStringLiteral("listening");
    LevelHistory history_;
};

}  // namespace sorane
