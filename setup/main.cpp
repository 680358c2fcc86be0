#include "common/qklang.h"
#include "setup/f_main.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

    // The language of the stored choice, else of the system, before any window.
    LoadStartLanguage();

    Tfmain window;
    window.show();
    return app.exec();
}
