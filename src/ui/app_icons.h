#pragma once

#include "platform/tray_panel.h"
#include "ui/tray_menu.h"

#include <QColor>
#include <QIcon>
#include <QString>

#include <optional>

namespace sorane {

// The application's own icon, by its theme name (the desktop file id).
inline constexpr char applicationIconName[] = "com.pelgo.brightfern.vuderoro";

// The icon's name in the hicolor theme, after the symbol: "sorane-mic-symbolic" and so on.
// The red listening icon is no symbolic icon, so that desktops leave its colour alone.
QString trayIconName(TrayIconKind kind);

// The tray icon for a kind, each built once per process (empty when its image is missing).
const QIcon& trayIcon(TrayIconKind kind);

// The colour our symbolic tray icons take in a tray that shows them as they are drawn (the
// older XEmbed trays): the colour the tray asks for, else dark or light, whichever stands out
// more on its background. None when the tray recolours them itself or its looks are unknown.
std::optional<QColor> trayIconColour(const TrayPanelLook& look);

// The tray icon for a kind drawn in one colour, from the shipped image (the red listening
// icon keeps its own colours); each colour and kind built once per process.
QIcon trayIcon(TrayIconKind kind, const QColor& colour);

// From the installed icon theme when it has the name, else the copy compiled into the program;
// an empty icon when neither exists.
QIcon soraneIcon(const QString& name);

// Lets the icon theme find the icons of a relocated application folder (<folder>/share/icons,
// beside <folder>/bin).
void addApplicationIconPath(const QString& applicationDirPath);

}  // namespace sorane
