/*
 * Puts a text on the clipboard and marks its entry as copied until a scheduled wait clears the
 * mark.
 */
#include "ui/copy_mark.h"

namespace sorane {

CopyMark::CopyMark(std::shared_ptr<Pasteboard> pasteboard, Clock& clock, QObject* parent)
    : QObject(parent), pasteboard_(std::move(pasteboard)), clock_(clock) {}

CopyMark::~CopyMark() { *alive_ = false; }

void CopyMark::copy(const QString& id, const QString& text) {
    if (pasteboard_) {
        pasteboard_->clearContents();
        pasteboard_->writeObjects({{{Pasteboard::plainTextType, text.toUtf8()}}});
    }
    setCopiedId(id);
    const quint64 generation = ++generation_;
    std::weak_ptr<bool> alive = alive_;
    clock_.schedule(markDuration, [this, alive, generation, id] {
        const auto live = alive.lock();
        if (!live || !*live) return;
        // With copies at 0 s and 1 s, the wait ending at 1.5 s holds generation 1 against 2 and
        // does nothing; the one ending at 2.5 s clears the mark.
        if (generation == generation_ && copiedId_ == id) setCopiedId({});
    });
}

void CopyMark::setCopiedId(QString id) {
    if (id == copiedId_) return;
    copiedId_ = std::move(id);
    Q_EMIT copiedIdChanged();
}

}  // namespace sorane
