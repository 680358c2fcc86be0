/*
 * Shows the installer's messages through the shared message boxes, each text translated under the
 * "u_messages" context first.
 */
#include "setup/u_messages.h"

#include "common/messagebox.h"
#include "common/u_shared.h"

#include <QCoreApplication>

void ErrorRegistry() {
    ErrorBox(QCoreApplication::translate("u_messages", "Error writing to system registry"));
}

void ErrorDisk(const QString& drive) {
    ErrorBox(QCoreApplication::translate("u_messages", "Error writing to disk %1").arg(drive));
}

void InfoBox(const QString& text) {
    msgbox::Options options;
    // Only the information box asks to stay on top; the exception box below passes no options.
    options.stayOnTop = true;
    msgbox::Show(msgbox::Kind::Information, QCoreApplication::translate("u_messages", "Information"), text,
                 options);
}

QString ApplicationTitle() {
    return QCoreApplication::translate("u_messages", "Lumora Setup");
}

void ShowExceptionBox(const QString& message) {
    msgbox::Show(msgbox::Kind::Error, ApplicationTitle(), message);
}
