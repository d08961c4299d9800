/*
 * Receives key signals from an fcitx5 addon over D-Bus and hands them on as keyboard events to one
 * installed handler. Each signal enters the source's key(), passes through the translator, which
 * corrects its set of held keys before XKeyTranslator makes the event, and ends in the handler.
 * Apart from that path, a bus name watcher and a probe call keep the flag that says whether the
 * addon runs; an arriving key sets it too. Installing and uninstalling affect only the signal
 * hookup and the handler, not that flag.
 */
#include "platform/linux/keyboard_fcitx5.h"

#include "core/log.h"
#include "platform/linux/input_method_fcitx5.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace sorane {

namespace {

// The left-hand twins the addon reports, by the keysym the standard layouts put on them; the
// trigger keys and Esc are known by keycode alone.
std::array<std::uint32_t, XKeyTranslator::keycodeCount> reportedKeysyms() {
    // Indexed by X keycode; entries left at 0 mean the key has no keysym.
    std::array<std::uint32_t, XKeyTranslator::keycodeCount> keysyms{};
    keysyms[37] = XK_Control_L;
    keysyms[50] = XK_Shift_L;
    keysyms[64] = XK_Alt_L;
    keysyms[133] = XK_Super_L;
    keysyms[151] = XF86XK_WakeUp;
    return keysyms;
}

// Caps Lock and the function role count as modifiers here too.
bool isModifierRole(XKeyTranslator::Role role) {
    return role != XKeyTranslator::Role::ordinary && role != XKeyTranslator::Role::escape;
}

}  // namespace

Fcitx5KeyTranslator::Fcitx5KeyTranslator() { translator_.setMapping(reportedKeysyms(), {}); }

std::optional<KeyboardEvent> Fcitx5KeyTranslator::key(std::uint32_t code, bool pressed, std::uint32_t milliseconds) {
    // Keeps the array and bitset accesses below in range: a code of 256 or more is handled as 0,
    // the code for every other key.
    if (code >= XKeyTranslator::keycodeCount) code = 0;
    XKeyTranslator::KeySet held = translator_.held();
    // Unsigned subtraction survives the clock's wrap: pressed at 4294967000 and now 704 gives 1000
    // ms, which is not stale.
    for (std::size_t keycode = 0; keycode < held.size(); ++keycode)
        if (held[keycode] && milliseconds - pressedAt_[keycode] > staleMilliseconds) held.reset(keycode);
    const int keycode = static_cast<int>(code);
    if (pressed) {
        // With its bit cleared, a modifier whose release was lost reaches press() as a key that is
        // up. Other keys keep theirs, so a repeat still arrives as held.
        if (isModifierRole(translator_.role(keycode))) held.reset(code);
        pressedAt_[code] = milliseconds;
    }
    // Must come before press() or release(), which work from the translator's own held set.
    translator_.setHeld(held);
    return pressed ? translator_.press(keycode, milliseconds) : translator_.release(keycode, milliseconds);
}

Fcitx5KeyboardEventSource::Fcitx5KeyboardEventSource(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Without a bus there is no watcher and no probe: the addon counts as not running and
    // install() returns false.
    if (!bus_.isConnected()) return;
    watcher_ = new QDBusServiceWatcher(QLatin1String(Fcitx5InputMethod::serviceName), bus_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty())
                    setAddonRunning(false);
                else
                    probe();
            });
    // The watcher reports only changes of owner, so an fcitx5 that already runs has to be asked
    // for here.
    probe();
}

Fcitx5KeyboardEventSource::~Fcitx5KeyboardEventSource() { uninstall(); }

// Whether our addon answers on fcitx5's name: fcitx5 may run without it.
void Fcitx5KeyboardEventSource::probe() {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(Fcitx5InputMethod::serviceName), QLatin1String(Fcitx5InputMethod::objectPath),
        QLatin1String(Fcitx5InputMethod::interfaceName), QStringLiteral("FocusedProgram"));
    // Asynchronous, so the caller's thread doesn't wait up to 2000 ms for an answer.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* reply) {
        reply->deleteLater();
        // Only success matters, not the program named in the reply; a timeout counts as not
        // running.
        setAddonRunning(!reply->isError());
    });
}

void Fcitx5KeyboardEventSource::setAddonRunning(bool running) {
    // Repeated results stop here, so the log line and the signal appear only on a change. The flag
    // is stored first, and slots already read the new value.
    if (running == addonRunning_) return;
    addonRunning_ = running;
    if (running)
        log::info("入力メソッドのアドオンからキーが届く");
    else
        log::info("入力メソッドのアドオンが動いていない");
    Q_EMIT addonRunningChanged();
}

bool Fcitx5KeyboardEventSource::install(Handler handler) {
    handler_.reset();
    if (!bus_.isConnected()) return false;
    // A second install() keeps the existing hookup and only swaps the handler; hooking up again
    // could deliver each key twice.
    if (!connected_) {
        connected_ = bus_.connect(QLatin1String(Fcitx5InputMethod::serviceName),
                                  QLatin1String(Fcitx5InputMethod::objectPath),
                                  QLatin1String(Fcitx5InputMethod::interfaceName), QLatin1String(signalName), this,
                                  SLOT(key(uint, bool, int)));
        if (!connected_) {
            log::error("入力メソッドのキーを受け取れない: %{public}s", {bus_.lastError().message()});
            return false;
        }
    }
    handler_ = std::make_shared<Handler>(std::move(handler));
    return true;
}

void Fcitx5KeyboardEventSource::uninstall() {
    handler_.reset();
    if (!connected_) return;
    bus_.disconnect(QLatin1String(Fcitx5InputMethod::serviceName), QLatin1String(Fcitx5InputMethod::objectPath),
                    QLatin1String(Fcitx5InputMethod::interfaceName), QLatin1String(signalName), this,
                    SLOT(key(uint, bool, int)));
    connected_ = false;
}

void Fcitx5KeyboardEventSource::key(uint code, bool pressed, int time) {
    // A key is proof that the addon runs, even if the probe failed, and it counts even when no
    // event comes of it.
    setAddonRunning(true);
    const auto event = translator_.key(code, pressed, static_cast<std::uint32_t>(time));
    if (!event) return;
    // A copy: the handler may uninstall or reinstall the source.
    if (const std::shared_ptr<Handler> handler = handler_; handler && *handler) (*handler)(*event);
}

}  // namespace sorane
