#include "platform/qtpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

void UseOnlyQtsOwnFolders() {
    // The application object adds the program's folder to the library paths
    // as it starts, and loads the platform plugins at once. It replays what
    // was removed from the paths before it existed, so the folder is made
    // one of those paths first (through QT_PLUGIN_PATH, read only here) and
    // then removed.
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QByteArray pluginPath = qgetenv("QT_PLUGIN_PATH");
    const bool hadPluginPath = qEnvironmentVariableIsSet("QT_PLUGIN_PATH");
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(folder));
    QStringList paths = QCoreApplication::libraryPaths();
    if (hadPluginPath)
        qputenv("QT_PLUGIN_PATH", pluginPath);
    else
        qunsetenv("QT_PLUGIN_PATH");
    paths.removeAll(folder);
    paths.removeAll(QDir(folder).canonicalPath());
    QCoreApplication::setLibraryPaths(paths);
}
