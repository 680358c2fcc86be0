#pragma once

#include <QString>

// Shortcuts and autostart entries: freedesktop .desktop files.

// Writes a shortcut to target as the .desktop file linkFile (arguments,
// working folder, description and icon as given; empty ones are left out),
// creating its folder with all missing parents. The file belongs to the owner
// of its folder (a user's desktop stays the user's) and is written without
// following a link planted at its name. Raises std::runtime_error when the
// link file names no folder; false when it cannot be written.
bool CreateShortcut(const QString& target, const QString& arguments, const QString& folder,
                    const QString& linkFile, const QString& description, const QString& iconFile,
                    int iconIndex);

// The value of Exec= that starts program with the arguments (the program
// quoted and escaped by the desktop entry rules).
QString DesktopExec(const QString& program, const QString& arguments = {});

// The autostart entry that starts program at every user's logon
// (<root>/etc/xdg/autostart/<name>.desktop).
QString AutostartFile(const QString& name);
bool WriteAutostartEntry(const QString& name, const QString& program);
bool RemoveAutostartEntry(const QString& name);
