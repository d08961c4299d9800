#pragma once

#include "platform/pasteboard.h"

#include <QClipboard>
#include <QObject>
#include <QPointer>

#include <memory>

class QMimeData;

namespace sorane {

class ServedMimeData;
class XClientIdentity;
class XSelectionReader;

// An X11 selection, CLIPBOARD or PRIMARY, through QClipboard. X holds one item per selection,
// so the items written at once are merged into one (the first item's data wins for a type).
// The change count moves with our own writes, whenever another client takes the selection and
// whenever another part of this process sets it. Another client's data is read on a connection
// of our own, within the timeout given; what this process wrote is read in place.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    enum class Selection { clipboard, primary };

    // Clipboard managers on Linux skip entries that carry this type with "secret".
    static inline const QString passwordManagerHintType = QStringLiteral("x-kde-passwordManagerHint");

    explicit QtPasteboard(Selection selection = Selection::clipboard, QClipboard* clipboard = nullptr,
                          QObject* parent = nullptr);
    ~QtPasteboard() override;

    std::vector<std::shared_ptr<PasteboardItem>> pasteboardItems(std::chrono::milliseconds timeout) override;
    void clearContents() override;
    bool writeObjects(const std::vector<PasteboardContent>& items) override;
    bool restoreObjects(const std::vector<PasteboardContent>& items) override;
    long changeCount() const override { return changeCount_; }
    long readCount() const override { return readCount_; }
    void setObserver(std::function<void()> observer) override { observer_ = std::move(observer); }
    void expectReader(unsigned long window) override { expectedReader_ = window; }

    // The image form kept for all forms of an image: lossless, and the one an owner hands over
    // fastest (an uncompressed bitmap for an opaque image, which takes an owner a fraction of
    // the time a large PNG does). opaque: whether the image has no transparency, if known.
    // Empty when types hold no lossless form.
    static QString imageSourceAmong(const QStringList& types, std::optional<bool> opaque);
    // Whether this process can make type from an image when it is asked for it.
    static bool canConvertImageTo(const QString& type);

private:
    ServedMimeData* newMimeData();
    // textNames: a text of plainTextType also under Qt's own text name, and the manager hint
    // beside the transient marker.
    static void fill(ServedMimeData& mime, const std::vector<PasteboardContent>& items, bool textNames);
    void setMimeData(QMimeData* mime);
    bool ownsSelection() const;
    void notifyLater();

    QClipboard::Mode mode_;
    QPointer<QClipboard> clipboard_;
    std::unique_ptr<XSelectionReader> reader_;
    std::shared_ptr<XClientIdentity> clients_;
    unsigned long expectedReader_ = 0;
    long changeCount_ = 0;
    long readCount_ = 0;
    bool writing_ = false;
    std::function<void()> observer_;
};

}  // namespace sorane
