#pragma once

#include "platform/pasteboard.h"

#include <QObject>
#include <QPointer>

class QClipboard;
class QMimeData;

namespace sorane {

// The X11 CLIPBOARD selection through QClipboard. X holds one item per selection, so the
// items written at once are merged into one (the first item's data wins for a type).
// The change count moves with our own writes, whenever another client takes the clipboard and
// whenever another part of this process sets it.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Clipboard managers on Linux skip entries that carry this type with "secret".
    static inline const QString passwordManagerHintType = QStringLiteral("x-kde-passwordManagerHint");

    explicit QtPasteboard(QClipboard* clipboard = nullptr, QObject* parent = nullptr);

    std::vector<std::shared_ptr<PasteboardItem>> pasteboardItems() override;
    void clearContents() override;
    bool writeObjects(const std::vector<PasteboardContent>& items) override;
    long changeCount() const override { return changeCount_; }

private:
    void setMimeData(QMimeData* mime);

    QPointer<QClipboard> clipboard_;
    long changeCount_ = 0;
    bool writing_ = false;
};

}  // namespace sorane
