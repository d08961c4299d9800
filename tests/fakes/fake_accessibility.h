#pragma once

#include "platform/accessibility.h"

#include <map>

namespace sorane::testing {

// A field of a pretend application; tests change its text and caret between reads.
struct FakeElement : AccessibleElement {
    std::optional<QString> text;       // nullopt: the read fails
    std::optional<qsizetype> caret;    // nullopt: the read fails
    bool terminal = false;             // a terminal's screen
};

class FakeAccessibility final : public Accessibility {
public:
    bool trusted = true;
    int prompts = 0;
    std::shared_ptr<FakeElement> focused = std::make_shared<FakeElement>();  // nullptr: no focus

    bool isTrusted() override { return trusted; }
    void promptForTrust() override { ++prompts; }
    ElementHandle focusedElement() override { return focused; }
    std::optional<qsizetype> selectedLocationUtf16(const ElementHandle& element) override {
        auto e = std::dynamic_pointer_cast<FakeElement>(element);
        return e ? e->caret : std::nullopt;
    }
    std::optional<QString> text(const ElementHandle& element) override {
        auto e = std::dynamic_pointer_cast<FakeElement>(element);
        return e ? e->text : std::nullopt;
    }
    bool isTerminalScreen(const ElementHandle& element) override {
        auto e = std::dynamic_pointer_cast<FakeElement>(element);
        return e && e->terminal;
    }
};

}  // namespace sorane::testing
