#pragma once

#include "ui/tray_menu.h"

#include <QIcon>
#include <QString>

namespace sorane {

// The application's own icon, by its theme name (the desktop file id).
inline constexpr char applicationIconName[] = "com.pelgo.brightfern.vuderoro";

// The icon's name in the hicolor theme, after the symbol: "sorane-mic-symbolic" and so on.
// The red listening icon is no symbolic icon, so that desktops leave its colour alone.
QString trayIconName(TrayIconKind kind);

// The tray icon for a kind, each built once per process (empty when its image is missing).
const QIcon& trayIcon(TrayIconKind kind);

// From the installed icon theme when it has the name, else the copy compiled into the program;
// an empty icon when neither exists.
QIcon soraneIcon(const QString& name);

// Lets the icon theme find the icons of a relocated application folder (<folder>/share/icons,
// beside <folder>/bin).
void addApplicationIconPath(const QString& applicationDirPath);

}  // namespace sorane
