#include "common/qklang.h"
#include "platform/qtpaths.h"
#include "setup/f_main.h"
#include "setup/qkinstall.h"
#include "setup/u_install.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[]) {
    // Under a system root (tests) the registry lives there too, unless it is
    // pointed elsewhere already.
    const QString root = Sysroot();
    if (!root.isEmpty() && qEnvironmentVariableIsEmpty("LUMORA_REGISTRY_ROOT"))
        qputenv("LUMORA_REGISTRY_ROOT", QFile::encodeName(root + QStringLiteral("/etc/lumora/registry")));

    UseOnlyQtsOwnFolders();
    QApplication app(argc, argv);
    InitInstallerState();

    // The language of the stored choice, else of the system, before any window.
    LoadStartLanguage();

    Tfmain window;
    window.show();
    return app.exec();
}
