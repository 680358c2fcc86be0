#include "server/core/f_lumoraserver.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Tflumorasrv window;
    window.show();
    return app.exec();
}
