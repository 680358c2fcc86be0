#pragma once

#include <QString>

// Shortcuts and autostart entries: freedesktop .desktop files.

// Writes a shortcut to target as the .desktop file linkFile (arguments,
// working folder, description and menu categories as given; empty ones are
// left out), creating its folder with all missing parents. Its icon is the
// theme icon named as the icon file (InstallIcon) when that is installed. The
// file belongs to the owner of its folder (a user's desktop stays the user's)
// and is written without following a link planted at its name. Raises
// std::runtime_error when the link file names no folder; false when it cannot
// be written.
bool CreateShortcut(const QString& target, const QString& arguments, const QString& folder,
                    const QString& linkFile, const QString& description, const QString& iconFile,
                    int iconIndex, const QString& categories = {});

// The program's icon, carried by the installer as the resource
// ":/icons/<name>.svg", in the hicolor theme of every user
// (<root>/usr/local/share/icons/hicolor/scalable/apps/<name>.svg), so that
// desktop entries name it without a path.
QString IconFile(const QString& name);
bool InstallIcon(const QString& name);
void RemoveIcon(const QString& name);

// The value of Exec= that starts program with the arguments (the program
// quoted and escaped by the desktop entry rules).
QString DesktopExec(const QString& program, const QString& arguments = {});

// The autostart entry that starts program at every user's logon
// (<root>/etc/xdg/autostart/<name>.desktop).
QString AutostartFile(const QString& name);
bool WriteAutostartEntry(const QString& name, const QString& program, const QString& categories = {});
bool RemoveAutostartEntry(const QString& name);
