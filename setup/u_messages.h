#pragma once

#include <QApplication>
#include <QString>

// The installer's own boxes: the two error boxes, the information box and
// the exception box that shows the message of a failed step.

// "Error writing to system registry".
void ErrorRegistry();
// "Error writing to disk %s" with the mount point (drive) of the folder.
void ErrorDisk(const QString& drive);
// A modal box captioned "Information" with an OK button.
void InfoBox(const QString& text);
// The application title, "Lumora Setup".
QString ApplicationTitle();
// The message of a failed step, captioned with the application title.
void ShowExceptionBox(const QString& message);

// The hourglass cursor for the lifetime of the object.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
