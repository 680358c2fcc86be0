#include "setup/qklink.h"

#include "platform/durable.h"
#include "setup/qkinstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <stdexcept>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A value of a desktop entry: backslashes, line breaks and tabs escaped.
QString EntryValue(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

// Writes data as name in the folder: a new file created beside it (never
// through a link), owned like the folder when we run as root, synced, then
// renamed over the name and the folder synced: after a power cut the name
// holds the old file or the whole new one.
bool WriteInFolder(const QString& folder, const QString& name, const QByteArray& data, mode_t mode) {
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0)
                ::close(fd);
        }
    } dirCloser{dir};
    struct stat folderStat {};
    if (::fstat(dir, &folderStat) != 0)
        return false;
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = ".lumora-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    Closer fileCloser{fd};
    bool ok = ::write(fd, data.constData(), static_cast<size_t>(data.size())) == data.size();
    // A file made with the folder owner's own identity belongs to it already.
    struct stat fileStat {};
    ok = ok && ::fstat(fd, &fileStat) == 0;
    if (ok && ::geteuid() == 0 && fileStat.st_uid != folderStat.st_uid)
        ok = ::fchown(fd, folderStat.st_uid, folderStat.st_gid) == 0;
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ok && ::renameat(dir, temp.constData(), dir, QFile::encodeName(name).constData()) == 0;
    if (!ok)
        ::unlinkat(dir, temp.constData(), 0);
    // The new name lasts only with its folder.
    return ok && ::fsync(dir) == 0;
}

// Creates the folder with its missing parents; in a user's folder (a home)
// the new folders belong to that user, as if the user had made them.
bool MakeFolderAsItsParent(const QString& folder) {
    QString existing = QDir::cleanPath(folder);
    QStringList created;
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/")) {
        created.prepend(existing);
        existing = QFileInfo(existing).absolutePath();
    }
    if (!durable::MakeFolders(folder))
        return false;
    struct stat parent {};
    if (created.isEmpty() || ::geteuid() != 0 ||
        ::stat(QFile::encodeName(existing).constData(), &parent) != 0 || parent.st_uid == 0)
        return true;
    for (const QString& made : std::as_const(created)) {
        struct stat st {};
        const QByteArray name = QFile::encodeName(made);
        if (::lstat(name.constData(), &st) != 0)
            return false;
        if (st.st_uid != parent.st_uid &&
            (::lchown(name.constData(), parent.st_uid, parent.st_gid) != 0 || !durable::SyncPath(made)))
            return false;
    }
    return true;
}

// The Icon= and Categories= lines of an entry. A program file is no
// picture: the icon is the theme icon named as the file, when the installer
// has put one there.
QString IconAndCategoryLines(const QString& iconFile, const QString& categories) {
    QString lines;
    const QString name = QFileInfo(iconFile).fileName();
    if (!name.isEmpty() && QFileInfo::exists(IconFile(name)))
        lines += QStringLiteral("Icon=") + EntryValue(name) + QLatin1Char('\n');
    if (!categories.isEmpty())
        lines += QStringLiteral("Categories=") + EntryValue(categories) + QLatin1Char('\n');
    return lines;
}

} // namespace

QString IconFile(const QString& name) {
    return SystemPath(QStringLiteral("/usr/local/share/icons/hicolor/scalable/apps/")) + name +
           QStringLiteral(".svg");
}

bool InstallIcon(const QString& name) {
    QFile resource(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QString file = IconFile(name);
    const QString folder = QFileInfo(file).absolutePath();
    return durable::MakeFolders(folder) &&
           WriteInFolder(folder, QFileInfo(file).fileName(), resource.readAll(), 0644);
}

void RemoveIcon(const QString& name) {
    ::unlink(QFile::encodeName(IconFile(name)).constData());
}

QString DesktopExec(const QString& program, const QString& arguments) {
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QString exec = QLatin1Char('"') + quoted + QLatin1Char('"');
    if (!arguments.isEmpty())
        exec += QLatin1Char(' ') + QString(arguments).replace(QLatin1Char('%'), QStringLiteral("%%"));
    return exec;
}

bool CreateShortcut(const QString& target, const QString& arguments, const QString& folder,
                    const QString& linkFile, const QString& description, const QString& iconFile,
                    int iconIndex, const QString& categories) {
    Q_UNUSED(iconIndex); // a desktop entry names its icon by file alone
    const qsizetype slash = linkFile.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0 || slash == linkFile.size() - 1)
        throw std::runtime_error(QStringLiteral("The shortcut %1 has no folder").arg(linkFile).toStdString());
    const QString linkFolder = linkFile.left(slash);
    if (!MakeFolderAsItsParent(linkFolder))
        return false;

    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + EntryValue(QFileInfo(linkFile).completeBaseName()) + QLatin1Char('\n');
    if (!description.isEmpty())
        text += QStringLiteral("Comment=") + EntryValue(description) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + EntryValue(DesktopExec(target, arguments)) + QLatin1Char('\n');
    if (!folder.isEmpty())
        text += QStringLiteral("Path=") + EntryValue(folder) + QLatin1Char('\n');
    text += IconAndCategoryLines(iconFile, categories);
    text += QStringLiteral("Terminal=false\n");

    // In a user's own folder (the desktop) the file is the user's and
    // marked as a program that may be started.
    struct stat st {};
    const bool usersFolder = ::stat(QFile::encodeName(linkFolder).constData(), &st) == 0 && st.st_uid != 0;
    return WriteInFolder(linkFolder, linkFile.mid(slash + 1), text.toUtf8(), usersFolder ? 0755 : 0644);
}

QString AutostartFile(const QString& name) {
    return SystemPath(QStringLiteral("/etc/xdg/autostart/")) + name + QStringLiteral(".desktop");
}

bool WriteAutostartEntry(const QString& name, const QString& program, const QString& categories) {
    const QString file = AutostartFile(name);
    const QString folder = QFileInfo(file).absolutePath();
    if (!durable::MakeFolders(folder))
        return false;
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + EntryValue(name) +
                   QStringLiteral("\nExec=") + EntryValue(DesktopExec(program)) + QLatin1Char('\n');
    text += IconAndCategoryLines(program, categories);
    text += QStringLiteral("Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    return WriteInFolder(folder, QFileInfo(file).fileName(), text.toUtf8(), 0644);
}

bool RemoveAutostartEntry(const QString& name) {
    const QByteArray file = QFile::encodeName(AutostartFile(name));
    return ::unlink(file.constData()) == 0 || errno == ENOENT;
}
