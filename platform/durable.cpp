#include "platform/durable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace durable {

namespace {

bool SyncOpened(const QByteArray& name, int flags) {
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool SyncPath(const QString& path) {
    return SyncOpened(QFile::encodeName(path), O_NOFOLLOW);
}

bool SyncFolderOf(const QString& path) {
    return SyncOpened(QFile::encodeName(QFileInfo(path).absolutePath()), O_DIRECTORY);
}

bool MakeFolders(const QString& folder, QStringList* made) {
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList missing;
    while (!QFileInfo(existing).isDir() && existing != QStringLiteral("/")) {
        missing.prepend(existing);
        existing = QFileInfo(existing).absolutePath();
    }
    if (made)
        *made = missing;
    if (missing.isEmpty())
        return QFileInfo(folder).isDir();
    if (!QDir().mkpath(folder))
        return false;
    // Each new folder, then the folder that holds it, from the innermost.
    bool ok = true;
    for (qsizetype i = missing.size() - 1; i >= 0; --i)
        ok = SyncPath(missing.at(i)) && ok;
    return SyncFolderOf(missing.first()) && ok;
}

bool Commit(QSaveFile& file) {
    // QSaveFile syncs its new file but ignores a failing sync, and neither
    // syncs a file it wrote in place nor the folder its rename changed.
    if (!file.isOpen())
        return false;
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    // A link at the name is written through, as QSaveFile does.
    const QFileInfo name(file.fileName());
    const QString target = name.isSymLink() ? name.symLinkTarget() : name.absoluteFilePath();
    return file.commit() && SyncFolderOf(target);
}

} // namespace durable
