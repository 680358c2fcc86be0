#pragma once

#include <QString>

class QWidget;

// The X11 side of the lock screen. Under X11 the lock window is an
// override-redirect, stay-on-top window that holds the keyboard and the
// pointer; under any other platform (the offscreen platform of the tests, for
// one) every function here does nothing and reports false or empty.
//
// Wayland cannot be locked this way: the station needs an X11 session.

// True when the application runs on the X11 (xcb) platform.
bool X11Session();

// Window flags of the full-screen lock window: no frame, above every other
// window, out of the window manager's hands (no taskbar entry, no Alt+Tab).
void PrepareLockWindow(QWidget* window);

// Takes the keyboard and the pointer for the window (it must be visible).
// A grab held by another client (an open menu, a screen locker) fails; the
// caller tries again at its next turn. True when both grabs are held.
bool GrabInput(QWidget* window);
void ReleaseInput(QWidget* window);

// Drops the X server's own handling of Ctrl+Alt+Fn (the XKB option
// srvrkeys:none), so that Ctrl+Alt+F4 reaches the lock window instead of
// switching to a text console. The keymap's other options stay.
bool DisableServerKeys();

// True while the X screen saver is on.
bool ScreenSaverRunning();

// The desktop's wallpaper file and its style: "1" tiled, "2" stretched,
// empty for centred. Empty when the desktop is unknown or the look-up fails.
struct twallpaper {
    QString Wallpaper;
    QString WallpaperStyle;
};
twallpaper DesktopWallpaper();
