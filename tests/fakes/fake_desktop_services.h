#pragma once

#include "platform/desktop_services.h"
#include "platform/fn_key_setting.h"

#include <QStringList>

#include <vector>

namespace sorane::testing {

// A login item whose registration the test controls, and can make fail.
class FakeLoginItem final : public LoginItem {
public:
    bool enabled = false;
    bool launched = false;
    std::optional<QString> failure;  // the error of the next setEnabled
    QStringList executables;        // every setExecutable

    bool isEnabled() override { return enabled; }
    std::optional<QString> setEnabled(bool on) override {
        // The failure is not cleared here, so calls keep failing until the test resets it, and
        // enabled keeps its old value.
        if (failure) return failure;
        enabled = on;
        return std::nullopt;
    }
    bool launchedThisProcess() override { return launched; }
    std::optional<QString> setExecutable(const QString& executable) override {
        executables << executable;
        return std::nullopt;
    }
};

class FakeCuePlayer final : public CuePlayer {
public:
    std::vector<Cue> played;
    void play(Cue cue) override { played.push_back(cue); }
};

class FakeDesktopSettings final : public DesktopSettings {
public:
    QStringList opened;
    // False: the desktop is one the settings tool does not know; nothing opens.
    bool opens = true;
    bool open(const QString& address) override {
        if (!opens) return false;
        opened << address;
        return true;
    }
};

class FakeFnKeySetting final : public FnKeySetting {
public:
    // A valid integer 0 to begin with; a test may store another value or an empty QVariant.
    QVariant stored = QVariant(0);
    QVariant storedFnUsage() const override { return stored; }
};

}  // namespace sorane::testing
