#pragma once

#include "platform/accessibility.h"

#include <QByteArray>
#include <QStringList>

using Display = struct _XDisplay;
using AtspiAccessible = struct _AtspiAccessible;
using AtspiEventListener = struct _AtspiEventListener;

namespace sorane {

// The accessibility service of an X11 desktop. Trusted means: the X display offers XTest and
// XInput 2.2 (keys observed, paste sent) and the AT-SPI bus is reachable with IsEnabled true.
// Elements come from libatspi; every read is checked and fails as nullopt.
class AtspiAccessibility final : public Accessibility {
public:
    // An empty name means $DISPLAY.
    explicit AtspiAccessibility(const QByteArray& displayName = {});
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    bool isTrusted() override;
    void promptForTrust() override;
    ElementHandle focusedElement() override;
    std::optional<qsizetype> selectedLocationUtf16(const ElementHandle& element) override;
    std::optional<QString> text(const ElementHandle& element) override;
    bool isTerminalScreen(const ElementHandle& element) override;

    // Converts an offset counted in the toolkit's units into UTF-16 units, given the text and the
    // toolkit's character count: GTK counts code points, Qt and LibreOffice UTF-16 units, VTE
    // UTF-8 bytes with its offsets in code points. nullopt when the count fits none (the text
    // changed between the reads) or the offset lies outside the text.
    static std::optional<qsizetype> toUtf16(qsizetype offset, const QString& text, qsizetype characterCount);

    // From the focus event listener.
    void onFocusEvent(AtspiAccessible* source, bool focused);

private:
    bool xOffersInputExtensions();
    bool busReady();

    QByteArray displayName_;
    Display* display_ = nullptr;
    bool extensionsChecked_ = false;
    bool extensionsPresent_ = false;
    bool noDisplayLogged_ = false;
    int atspiState_ = 0;  // 0 untried, 1 ready, -1 failed
    AtspiEventListener* listener_ = nullptr;
    AtspiAccessible* focused_ = nullptr;
    QStringList chromiumLogged_;
};

}  // namespace sorane
