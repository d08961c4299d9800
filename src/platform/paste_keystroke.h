#pragma once

namespace sorane {

// The key chord that makes a window paste.
enum class PasteChord { controlV, controlShiftV, shiftInsert };

// How the focused window takes a paste: the chord, and whether that chord pastes the primary
// selection (the last selected text) rather than the clipboard.
struct PasteMethod {
    PasteChord chord = PasteChord::controlV;
    bool fromPrimarySelection = false;
    // The focused top-level window it was chosen for; 0 when unknown.
    unsigned long window = 0;
    // A terminal emulator: a line break typed or committed there runs the line.
    bool terminal = false;
    bool operator==(const PasteMethod&) const = default;
};

// The synthesized paste keystroke.
class PasteKeystroke {
public:
    virtual ~PasteKeystroke() = default;
    // Looks at the window that has the keyboard focus now.
    virtual PasteMethod methodForFocusedWindow() = 0;
    // Sends the chord to the focused window.
    virtual void send(const PasteMethod& method) = 0;
};

}  // namespace sorane
