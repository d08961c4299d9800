#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace sorane {

// An element of another application, as the accessibility service names it. Holding the
// handle keeps it usable; reading an element whose window has gone fails cleanly.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;
};
using ElementHandle = std::shared_ptr<AccessibleElement>;

// The accessibility service. Every read can fail (nullopt).
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // Whether this process may observe keys and drive other applications; asked anew each time.
    virtual bool isTrusted() = 0;
    // Asks the desktop to let this process in; the answer is not used.
    virtual void promptForTrust() = 0;
    // The element with the keyboard focus in whatever application is in front.
    virtual ElementHandle focusedElement() = 0;
    // Location of the selection in UTF-16 units; right after a paste, the caret behind the text.
    virtual std::optional<qsizetype> selectedLocationUtf16(const ElementHandle& element) = 0;
    // The element's whole current text; fails for password fields and elements without text.
    virtual std::optional<QString> text(const ElementHandle& element) = 0;
    // A terminal's screen: the shell's output as much as the user's typing, so no field to learn
    // from unless it shows what was inserted.
    virtual bool isTerminalScreen(const ElementHandle& element) {
        (void)element;
        return false;
    }
};

}  // namespace sorane
