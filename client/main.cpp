#include "client/f_lumora.h"
#include "common/qklang.h"
#include "common/u_shared.h"
#include "platform/winmsg.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

    // The language comes first; at every start a machine-wide choice that
    // differs from the user's replaces it.
    LoadStartLanguage();
    ApplyOwnLanguage(true);

    // One station per user: a running one ends this start at once, without a
    // message, unless ADMIN is given.
    if (!FindCmdLineSwitch(QCoreApplication::arguments(), QStringLiteral("ADMIN")) &&
        winmsg::FindWindow(StationWindowClass))
        return 0;

    Tflumora window;
    window.show();
    return app.exec();
}
