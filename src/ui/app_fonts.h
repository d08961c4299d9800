#pragma once

namespace sorane {

// Makes the application font fall back to the Japanese CJK font (so that kanji take their
// Japanese shapes, whatever the locale) and to the colour emoji font, after the desktop's own
// font. Call once after the application object exists, before any window is built.
void preferJapaneseFonts();

}  // namespace sorane
