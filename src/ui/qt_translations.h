#pragma once

class QObject;

namespace sorane {

// Installs Qt's own Japanese translations (Debian's qt6-translations-l10n), so that what Qt
// draws itself (standard buttons, its file dialogs) speaks the application's language whatever
// the locale, and the few labels of Qt Quick's file dialog that those lack. The translators
// belong to owner and leave with it. Returns how many of Qt's catalogues were installed; a
// missing one is logged. Call before any window is built.
int installQtTranslations(QObject& owner);

}  // namespace sorane
