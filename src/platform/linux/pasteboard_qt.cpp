#include "platform/linux/pasteboard_qt.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace sorane {
namespace {

// Selection protocol targets, not content: never saved, never offered back.
bool isProtocolTarget(const QString& type) {
    static const QStringList protocol = {
        QStringLiteral("TARGETS"),          QStringLiteral("MULTIPLE"),         QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"),     QStringLiteral("DELETE"),           QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"),  QStringLiteral("application/x-qt-image"),
    };
    return type.isEmpty() || protocol.contains(type);
}

// Reads the clipboard as it is when asked; the owner may have changed in between.
class ClipboardItem final : public PasteboardItem {
public:
    ClipboardItem(QPointer<QClipboard> clipboard, QStringList types)
        : clipboard_(std::move(clipboard)), types_(std::move(types)) {}
    QStringList types() const override { return types_; }
    std::optional<QByteArray> data(const QString& type) const override {
        if (!clipboard_) return std::nullopt;
        const QMimeData* mime = clipboard_->mimeData(QClipboard::Clipboard);
        if (!mime || !mime->hasFormat(type)) return std::nullopt;
        return mime->data(type);
    }

private:
    QPointer<QClipboard> clipboard_;
    QStringList types_;
};

}  // namespace

QtPasteboard::QtPasteboard(QClipboard* clipboard, QObject* parent)
    : QObject(parent), clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()) {
    // Every change counts, another client's or another part of this process's, except the
    // notice of our own write, which is counted once where it is made.
    connect(clipboard_, &QClipboard::dataChanged, this, [this] {
        if (!writing_) ++changeCount_;
    });
}

std::vector<std::shared_ptr<PasteboardItem>> QtPasteboard::pasteboardItems() {
    if (!clipboard_) return {};
    const QMimeData* mime = clipboard_->mimeData(QClipboard::Clipboard);
    if (!mime) return {};
    QStringList types;
    for (const QString& type : mime->formats())
        if (!isProtocolTarget(type) && !types.contains(type)) types << type;
    if (types.isEmpty()) return {};
    return {std::make_shared<ClipboardItem>(clipboard_, types)};
}

void QtPasteboard::clearContents() {
    // Owning an empty selection, rather than giving it up, leaves no moment without an owner
    // in which another client's notice of the change could be taken for a copy.
    if (clipboard_) setMimeData(new QMimeData);
    ++changeCount_;
}

bool QtPasteboard::writeObjects(const std::vector<PasteboardContent>& items) {
    if (!clipboard_) return false;
    auto* mime = new QMimeData;
    for (const PasteboardContent& item : items) {
        for (const auto& [type, data] : item) {
            if (isProtocolTarget(type) || mime->hasFormat(type)) continue;
            mime->setData(type, data);
            if (type == Pasteboard::plainTextType && !mime->hasFormat(QStringLiteral("text/plain")))
                mime->setData(QStringLiteral("text/plain"), data);  // also offered as UTF8_STRING
            if (type == Pasteboard::transientType) mime->setData(passwordManagerHintType, "secret");
        }
    }
    setMimeData(mime);
    ++changeCount_;
    return true;
}

void QtPasteboard::setMimeData(QMimeData* mime) {
    writing_ = true;
    clipboard_->setMimeData(mime, QClipboard::Clipboard);
    writing_ = false;
}

}  // namespace sorane
