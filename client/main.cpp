#include "client/f_lumora.h"
#include "client/f_lumoraconfig.h"
#include "client/qklogfile.h"
#include "client/qkwinnt.h"
#include "common/messagebox.h"
#include "common/qklang.h"
#include "common/u_shared.h"
#include "platform/qtpaths.h"
#include "platform/winmsg.h"

#include <QApplication>
#include <memory>

namespace {

// Every exception that reaches the event loop goes to the log; the station
// never shows an error box of its own.
class tstationapplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            LogException(error, StationLogLimit);
        } catch (...) {
            LogText(QStringLiteral("Unknown exception"), StationLogLimit);
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    UseOnlyQtsOwnFolders();
    tstationapplication app(argc, argv);

    // The language comes first; at every start a machine-wide choice that
    // differs from the user's replaces it.
    LoadStartLanguage();
    ApplyOwnLanguage(true);

    const QStringList arguments = QCoreApplication::arguments();
    const bool admin = FindCmdLineSwitch(arguments, QStringLiteral("ADMIN"));
    const bool config = FindCmdLineSwitch(arguments, QStringLiteral("CONFIG"));
    const bool administrator = IsAdministrator();

    // One station per user: a running one ends this start at once, without a
    // message, unless ADMIN is given. An administrator is asked first.
    if (!admin) {
        if (winmsg::FindWindow(StationWindowClass))
            return 0;
        if (administrator) {
            msgbox::Options options;
            options.buttons = QMessageBox::Yes | QMessageBox::No;
            options.stayOnTop = true;
            const QString text =
                QCoreApplication::translate(
                    "lumora", "Can not run the Lumora Client while you are logged on as an administrator") +
                QStringLiteral("\r\n") +
                QCoreApplication::translate(
                    "lumora", "Logoff and logon as an different user and run the program again") +
                QStringLiteral("\r\n\r\n") +
                QCoreApplication::translate("lumora", "Do you want to run the configuration program now?");
            if (msgbox::Show(msgbox::Kind::Information, QStringLiteral("Lumora"), text, options) !=
                QMessageBox::Yes)
                return 0;
        }
    }
    // No application display name is set: Qt would append it to every
    // window caption ("Confirmation — Lumora").

    std::unique_ptr<QWidget> form;
    if ((administrator && !admin) || config) {
        form = std::make_unique<Tflumoraconfig>();
        form->show();
    } else {
        // The lock screen creates the info window and the logout question.
        QApplication::setQuitOnLastWindowClosed(false);
        form = std::make_unique<Tflumora>(admin);
        form->show();
    }
    return app.exec();
}
