#pragma once

#include "platform/keyboard_events.h"
#include "platform/linux/keyboard_xi2.h"

#include <QDBusConnection>
#include <QObject>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QDBusServiceWatcher;

namespace sorane {

// The input method addon's key reports as keyboard events. The addon sends the X keycode of
// the trigger keys, their left-hand twins and Esc, and 0 for every other key. It only sees the
// keys of the field that has the focus, so a release can go missing when the focus moves: a
// key still held after staleSeconds without its release is taken as released, and a second
// press of a held modifier (modifiers never repeat) as a new press.
class Fcitx5KeyTranslator {
public:
    static constexpr std::uint32_t staleMilliseconds = 5000;

    Fcitx5KeyTranslator();
    // time: the frontend's milliseconds, as the addon reports them.
    std::optional<KeyboardEvent> key(std::uint32_t code, bool pressed, std::uint32_t milliseconds);

private:
    XKeyTranslator translator_;
    std::array<std::uint32_t, XKeyTranslator::keycodeCount> pressedAt_{};
};

// The keys the fcitx5 addon reports on fcitx5's own connection to the session bus: every key
// of the focused input context, on X11 and Wayland alike. Only listens: fcitx5 and the field
// get every key as before. Also tells whether the addon runs, for the session's explanation.
class Fcitx5KeyboardEventSource final : public QObject, public KeyboardEventSource {
    Q_OBJECT

public:
    static constexpr char signalName[] = "Key";

    explicit Fcitx5KeyboardEventSource(QDBusConnection bus, QObject* parent = nullptr);
    ~Fcitx5KeyboardEventSource() override;

    // True while the session bus is there, whether or not fcitx5 runs yet: its keys arrive once it does.
    bool install(Handler handler) override;
    void uninstall() override;

    // fcitx5 runs with our addon loaded.
    bool addonRunning() const { return addonRunning_; }

Q_SIGNALS:
    void addonRunningChanged();

private Q_SLOTS:
    void key(uint code, bool pressed, int time);

private:
    void probe();
    void setAddonRunning(bool running);

    QDBusConnection bus_;
    bool connected_ = false;
    bool addonRunning_ = false;
    Fcitx5KeyTranslator translator_;
    std::shared_ptr<Handler> handler_;
    QDBusServiceWatcher* watcher_ = nullptr;
};

}  // namespace sorane
