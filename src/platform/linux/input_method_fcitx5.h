#pragma once

#include "platform/input_method.h"

#include <QDBusConnection>

#include <chrono>

namespace sorane {

// fcitx5 with our addon loaded: the addon's Commit call on fcitx5's name on the session bus.
class Fcitx5InputMethod final : public InputMethod {
public:
    static constexpr char serviceName[] = "org.fcitx.Fcitx5";
    static constexpr char objectPath[] = "/com/pelgo/brightfern/vuderoro";
    static constexpr char interfaceName[] = "com.pelgo.brightfern.vuderoro.InputMethod";

    explicit Fcitx5InputMethod(QDBusConnection bus, std::chrono::milliseconds timeout = std::chrono::milliseconds(500))
        : bus_(std::move(bus)), timeout_(timeout) {}

    QCoro::Task<CommitAnswer> commit(QString text) override;

private:
    QDBusConnection bus_;
    std::chrono::milliseconds timeout_;
};

}  // namespace sorane
