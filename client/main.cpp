#include "client/f_lumora.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Tflumora window;
    window.show();
    return app.exec();
}
