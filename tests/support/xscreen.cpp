/*
 * Copies an X display's root window into a QImage: it opens the display, reads the root window's
 * size, fetches the whole area as one XImage and converts it pixel by pixel, closing the display
 * on every path once it is open. Any failure yields a null image.
 */
#include "tests/support/xscreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {

QImage GrabXScreen(const QString& display) {
    Display* x = XOpenDisplay(display.toLocal8Bit().constData());
    if (!x)
        return {};
    const Window root = DefaultRootWindow(x);
    XWindowAttributes attributes{};
    QImage picture;
    if (XGetWindowAttributes(x, root, &attributes)) {
        XImage* image = XGetImage(x, root, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image) {
            picture = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
            for (int y = 0; y < attributes.height; ++y) {
                auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
                for (int px = 0; px < attributes.width; ++px) {
                    const unsigned long pixel = XGetPixel(image, px, y);
                    // Each channel is masked, then shifted down by 16, 8 and 0 bits into the red,
                    // green and blue of the result.
                    line[px] = qRgb(static_cast<int>((pixel & image->red_mask) >> 16),
                                    static_cast<int>((pixel & image->green_mask) >> 8),
                                    static_cast<int>(pixel & image->blue_mask));
                }
            }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(x);
    return picture;
}

} // namespace testsupport
