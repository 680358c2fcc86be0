// Starts a GUI application the way the programs do and prints where Qt looks
// for plugins: the library paths, then Qt's plugin folder.
#include "platform/qtpaths.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <cstdio>

int main(int argc, char* argv[]) {
    UseOnlyQtsOwnFolders();
    QGuiApplication app(argc, argv);
    std::printf("%s\n%s\n", qPrintable(QCoreApplication::libraryPaths().join(QLatin1Char(':'))),
                qPrintable(QLibraryInfo::path(QLibraryInfo::PluginsPath)));
    return 0;
}
