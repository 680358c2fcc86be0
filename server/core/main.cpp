#include "common/qklang.h"
#include "common/u_shared.h"
#include "platform/winmsg.h"
#include "server/core/f_lumoraserver.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

    // The language comes first: the module of the stored choice, then the
    // user's value brought in line with the machine's when the user has none.
    LoadStartLanguage();
    ApplyOwnLanguage(false);

    // One console per user: a running one ends this start at once, before
    // any window exists, unless ADMIN asks for another.
    if (!FindCmdLineSwitch(QCoreApplication::arguments(), QStringLiteral("ADMIN")) &&
        winmsg::FindWindow(ServerWindowClass))
        return 0;

    Tflumorasrv window;
    window.show();
    return app.exec();
}
