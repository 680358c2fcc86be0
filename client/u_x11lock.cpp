/*
 * Supplies the X11 half of the lock screen, with the Qt platform name (X11Session) deciding
 * whether any X call is made. The X display comes from Qt's native interface, so it is null
 * outside xcb and each X11 function then returns false or does nothing. The lock window gets its
 * flags, then, once visible, the keyboard and pointer grabs, released with ReleaseInput. Server
 * keys are switched off through setxkbmap, the screen saver is asked through the XScreenSaver
 * extension, and the wallpaper is read with the settings tool that XDG_CURRENT_DESKTOP picks.
 */
#include "client/u_x11lock.h"

#include <QGuiApplication>
#include <QProcess>
#include <QUrl>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

// Runs a settings tool with its arguments (never through a shell) and gives
// its output, trimmed; empty when it is missing, fails or takes over a second.
QString ReadSetting(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(1000))
        return QString();
    // A tool that hangs is killed and then waited for once more, so each call blocks for at most
    // about three seconds.
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(1000);
        return QString();
    }
    // A non-zero exit (for example an unknown schema or key) gives empty, the same as a missing
    // tool.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// gsettings prints strings in single quotes.
QString Unquote(QString text) {
    // Two characters are required, so a lone quote is left as it is; "'/a.png'" becomes "/a.png".
    if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
        text = text.mid(1, text.size() - 2);
    return text;
}

// Maps picture-options: "wallpaper" gives "1" (tiled), "stretched", "scaled" or "zoom" give "2",
// and any other value, such as "centered", gives empty.
QString StyleOf(const QString& options) {
    if (options == QLatin1String("wallpaper"))
        return QStringLiteral("1");
    if (options == QLatin1String("stretched") || options == QLatin1String("scaled") ||
        options == QLatin1String("zoom"))
        return QStringLiteral("2");
    return QString();
}

// Null outside xcb or when Qt offers no X11 interface, so callers test one pointer for both cases.
Display* XDisplay() {
    if (!X11Session())
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

} // namespace

bool X11Session() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void PrepareLockWindow(QWidget* window) {
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (X11Session())
        flags |= Qt::X11BypassWindowManagerHint;
    window->setWindowFlags(flags);
}

bool GrabInput(QWidget* window) {
    Display* display = XDisplay();
    if (!display || !window || !window->isVisible())
        return false;
    // Grabbed at the X server with owner events on: every key and click
    // still goes to the lock window's own controls, while no other client
    // (window manager shortcuts included) sees any.
    const Window xwindow = static_cast<Window>(window->winId());
    const int keyboard = XGrabKeyboard(display, xwindow, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    // The pointer is confined to the lock window, and cursor None keeps the window's own cursor.
    const int pointer =
        XGrabPointer(display, xwindow, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, xwindow, None, CurrentTime);
    XFlush(display);
    // True only when both grabs succeeded.
    return keyboard == GrabSuccess && pointer == GrabSuccess;
}

void ReleaseInput(QWidget* window) {
    Display* display = XDisplay();
    if (!display || !window)
        return;
    // The window is only checked for null; the ungrab ends the grabs whatever window holds them.
    XUngrabKeyboard(display, CurrentTime);
    XUngrabPointer(display, CurrentTime);
    XFlush(display);
}

bool DisableServerKeys() {
    if (!X11Session())
        return false;
    // setxkbmap adds the option to the options already set.
    QProcess process;
    process.start(QStringLiteral("setxkbmap"), {QStringLiteral("-option"), QStringLiteral("srvrkeys:none")});
    if (!process.waitForStarted(2000))
        return false;
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool ScreenSaverRunning() {
    Display* display = XDisplay();
    if (!display)
        return false;
    int eventBase = 0;
    int errorBase = 0;
    // Without the extension the screen saver is reported as off.
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase))
        return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return false;
    bool on = false;
    // A failed query leaves on false; info is freed on every path after it was allocated.
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
        on = info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

twallpaper DesktopWallpaper() {
    twallpaper result;
    if (!X11Session())
        return result;
    // Upper-cased, so case does not matter; contains also matches a colon-separated list such as
    // "ubuntu:GNOME", and MATE is tested first.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    const QString gsettings = QStringLiteral("gsettings");
    if (desktop.contains(QLatin1String("MATE"))) {
        const QString schema = QStringLiteral("org.mate.background");
        result.Wallpaper = Unquote(
            ReadSetting(gsettings, {QStringLiteral("get"), schema, QStringLiteral("picture-filename")}));
        result.WallpaperStyle = StyleOf(Unquote(
            ReadSetting(gsettings, {QStringLiteral("get"), schema, QStringLiteral("picture-options")})));
    } else if (desktop.contains(QLatin1String("XFCE"))) {
        // Only the first workspace of the first monitor is read, and no style is read, so
        // WallpaperStyle stays empty (centred).
        result.Wallpaper =
            ReadSetting(QStringLiteral("xfconf-query"),
                        {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"),
                         QStringLiteral("/backdrop/screen0/monitor0/workspace0/last-image")});
    } else if (desktop.contains(QLatin1String("GNOME")) || desktop.contains(QLatin1String("CINNAMON")) ||
               desktop.contains(QLatin1String("UNITY"))) {
        // Cinnamon has its own schema; GNOME and Unity share the GNOME one.
        const QString schema = desktop.contains(QLatin1String("CINNAMON"))
                                   ? QStringLiteral("org.cinnamon.desktop.background")
                                   : QStringLiteral("org.gnome.desktop.background");
        const QString uri =
            Unquote(ReadSetting(gsettings, {QStringLiteral("get"), schema, QStringLiteral("picture-uri")}));
        const QUrl url(uri);
        result.Wallpaper = url.isLocalFile() ? url.toLocalFile() : uri;
        result.WallpaperStyle = StyleOf(Unquote(
            ReadSetting(gsettings, {QStringLiteral("get"), schema, QStringLiteral("picture-options")})));
    }
    return result;
}
