#include "setup/f_main.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Tfmain window;
    window.show();
    return app.exec();
}
