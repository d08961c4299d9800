#include "platform/linux/wayland_clipboard.h"

#include "core/log.h"

#include <QProcess>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

#include <cstring>

#include <wayland-client.h>

namespace sorane {
namespace {

// wl-copy stays behind to serve the clipboard; the one we wait for ends once the text is offered.
constexpr std::chrono::milliseconds copyLimit{2000};

void registryGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    // The wlroots protocol, and its successor under the ext_ prefix.
    if (std::strcmp(interface, "zwlr_data_control_manager_v1") == 0 ||
        std::strcmp(interface, "ext_data_control_manager_v1") == 0)
        *static_cast<bool*>(data) = true;
}

void registryGlobalRemove(void*, wl_registry*, uint32_t) {}

}  // namespace

bool WaylandClipboard::compositorHasDataControl() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return false;
    bool found = false;
    static const wl_registry_listener listener{registryGlobal, registryGlobalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &found);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered && found;
}

QCoro::Task<bool> WaylandClipboard::copy(QString text) {
    // Without the protocol wl-copy would map a window of its own to take the focus.
    if (!compositorHasDataControl()) {
        log::error("Wayland のクリップボードに入れられない: コンポジターにデータ制御がない");
        co_return false;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("wl-copy"));
    if (program.isEmpty()) {
        log::error("Wayland のクリップボードに入れられない: wl-copy がない");
        co_return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, {QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")});
    if (!co_await qCoro(process).waitForStarted(copyLimit)) co_return false;
    process.write(text.toUtf8());
    process.closeWriteChannel();
    if (!co_await qCoro(process).waitForFinished(copyLimit)) {
        process.kill();
        process.waitForFinished(500);
        co_return false;
    }
    co_return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace sorane
