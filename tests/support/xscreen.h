#pragma once

#include <QImage>
#include <QString>

namespace testsupport {

// A picture of the whole screen of an X display (":N"), read from the X
// server itself; null when the display cannot be opened or read.
QImage GrabXScreen(const QString& display);

} // namespace testsupport
