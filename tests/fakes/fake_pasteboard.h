#pragma once

#include "platform/pasteboard.h"

#include <functional>

namespace sorane::testing {

// A pasteboard in memory. Types listed in unreadable are offered but fail to read, as with
// an owner that refuses a conversion. Every clear and write moves the change count.
class FakePasteboard final : public Pasteboard {
public:
    std::vector<PasteboardContent> items;
    QStringList unreadable;
    long count = 0;
    std::function<void()> onWrite;  // after each writeObjects

    // Another application copies: its content replaces ours.
    void copyFromOtherApplication(std::vector<PasteboardContent> content) {
        items = std::move(content);
        ++count;
    }

    std::vector<std::shared_ptr<PasteboardItem>> pasteboardItems() override {
        std::vector<std::shared_ptr<PasteboardItem>> out;
        for (const auto& content : items) out.push_back(std::make_shared<Item>(content, unreadable));
        return out;
    }
    void clearContents() override {
        items.clear();
        ++count;
    }
    bool writeObjects(const std::vector<PasteboardContent>& written) override {
        items.insert(items.end(), written.begin(), written.end());
        ++count;
        if (onWrite) onWrite();
        return true;
    }
    long changeCount() const override { return count; }

private:
    struct Item final : PasteboardItem {
        Item(PasteboardContent c, QStringList u) : content(std::move(c)), unreadable(std::move(u)) {}
        PasteboardContent content;
        QStringList unreadable;
        QStringList types() const override {
            QStringList out;
            for (const auto& [type, data] : content) out << type;
            return out;
        }
        std::optional<QByteArray> data(const QString& type) const override {
            if (unreadable.contains(type)) return std::nullopt;
            for (const auto& [t, d] : content)
                if (t == type) return d;
            return std::nullopt;
        }
    };
};

}  // namespace sorane::testing
