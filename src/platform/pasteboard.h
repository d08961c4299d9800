#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sorane {

// One item as it is written: its types in order, each with its bytes.
using PasteboardContent = std::vector<std::pair<QString, QByteArray>>;

// An item currently on the pasteboard. Reading a type can fail (the owner went away,
// refused the conversion or timed out).
class PasteboardItem {
public:
    virtual ~PasteboardItem() = default;
    virtual QStringList types() const = 0;
    virtual std::optional<QByteArray> data(const QString& type) const = 0;
};

// The clipboard: items of typed data and a counter that moves with every change,
// whoever makes it.
class Pasteboard {
public:
    // The type a target application pastes as text.
    static inline const QString plainTextType = QStringLiteral("text/plain;charset=utf-8");

    virtual ~Pasteboard() = default;
    virtual std::vector<std::shared_ptr<PasteboardItem>> pasteboardItems() = 0;
    virtual void clearContents() = 0;
    // Writes the items in order; false when the pasteboard refused them.
    virtual bool writeObjects(const std::vector<PasteboardContent>& items) = 0;
    virtual long changeCount() const = 0;
};

}  // namespace sorane
