#pragma once

#include "core/clock.h"
#include "platform/pasteboard.h"

#include <QObject>
#include <QString>

#include <memory>

namespace sorane {

// A page's copy action: the text goes on the clipboard as plain text, and the entry wears the
// copied mark for 1.5 s on the model's clock. A later copy moves the mark and starts its own
// 1.5 s; an earlier wait that wakes meanwhile leaves it alone.
class CopyMark : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString copiedId READ copiedId NOTIFY copiedIdChanged)

public:
    static constexpr Duration markDuration = std::chrono::milliseconds(1500);

    CopyMark(std::shared_ptr<Pasteboard> pasteboard, Clock& clock, QObject* parent = nullptr);
    ~CopyMark() override;

    const QString& copiedId() const { return copiedId_; }
    void copy(const QString& id, const QString& text);

Q_SIGNALS:
    void copiedIdChanged();

private:
    void setCopiedId(QString id);

    std::shared_ptr<Pasteboard> pasteboard_;
    Clock& clock_;
    QString copiedId_;
    quint64 generation_ = 0;
    // Waits that wake after the page is gone find this false.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sorane
