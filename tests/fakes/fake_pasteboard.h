#pragma once

#include "fakes/virtual_clock.h"
#include "platform/paste_keystroke.h"
#include "platform/pasteboard.h"

#include <functional>
#include <map>

namespace sorane::testing {

// A pasteboard in memory. Types listed in unreadable are offered but fail to read, as with
// an owner that refuses a conversion. Every clear and write moves the change count.
// With a clock, reading a type listed in readCost takes that long on it; a read that would
// take longer than its timeout fails once the timeout has passed.
class FakePasteboard final : public Pasteboard {
public:
    std::vector<PasteboardContent> items;
    QStringList unreadable;
    long count = 0;
    long reads = 0;
    std::function<void()> onWrite;  // after each writeObjects
    VirtualClock* clock = nullptr;
    std::map<QString, Duration> readCost;
    std::map<QString, QString> conversions;  // image form -> the type it is converted from
    Duration listCost{};                               // listing the types, with a clock
    std::vector<std::chrono::milliseconds> timeouts;  // given to every read, in order
    QStringList readOrder;
    std::function<void()> observer;

    // Another application copies: its content replaces ours.
    void copyFromOtherApplication(std::vector<PasteboardContent> content) {
        items = std::move(content);
        ++count;
        if (observer) observer();
    }
    // The target application reads what we wrote.
    void readByTarget() {
        ++reads;
        if (observer) observer();
    }

    std::vector<std::shared_ptr<PasteboardItem>> pasteboardItems(std::chrono::milliseconds timeout) override {
        timeouts.push_back(timeout);
        if (clock && listCost > Duration{}) {
            clock->advance(std::min<Duration>(listCost, timeout));
            if (listCost > timeout) return {};
        }
        std::vector<std::shared_ptr<PasteboardItem>> out;
        for (const auto& content : items) out.push_back(std::make_shared<Item>(*this, content));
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
    long readCount() const override { return reads; }
    void setObserver(std::function<void()> o) override { observer = std::move(o); }

private:
    struct Item final : PasteboardItem {
        Item(FakePasteboard& b, PasteboardContent c) : board(b), content(std::move(c)) {}
        FakePasteboard& board;
        PasteboardContent content;
        QStringList types() const override {
            QStringList out;
            for (const auto& [type, data] : content) out << type;
            return out;
        }
        std::optional<QByteArray> data(const QString& type, std::chrono::milliseconds timeout) const override {
            board.timeouts.push_back(timeout);
            board.readOrder << type;
            if (board.clock && board.readCost.count(type)) {
                const Duration cost = board.readCost.at(type);
                board.clock->advance(std::min<Duration>(cost, timeout));
                if (cost > timeout) return std::nullopt;
            }
            if (board.unreadable.contains(type)) return std::nullopt;
            for (const auto& [t, d] : content)
                if (t == type) return d;
            return std::nullopt;
        }
        QString convertedFrom(const QString& type) const override {
            const auto it = board.conversions.find(type);
            return it == board.conversions.end() ? QString() : it->second;
        }
    };
};

// Answers with a fixed method and records every keystroke.
class FakePasteKeystroke final : public PasteKeystroke {
public:
    PasteMethod method;
    std::vector<PasteMethod> sent;
    std::function<void()> onSend;

    PasteMethod methodForFocusedWindow() override { return method; }
    void send(const PasteMethod& m) override {
        sent.push_back(m);
        if (onSend) onSend();
    }
};

}  // namespace sorane::testing
