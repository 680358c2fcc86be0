#include "setup/qkinstall.h"

#include "common/qklang.h"
#include "common/qkutils.h"
#include "platform/database/safefile.h"
#include "platform/durable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString pendingPrefix = QStringLiteral("\\??\\");

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The path for the boot-time list, in double quotes: a backslash and a quote
// escaped, control characters as C escapes, "%" doubled (tmpfiles'
// specifier sign).
QString TmpfilesPath(const QString& path) {
    QByteArray out = "\"";
    const QByteArray bytes = path.toUtf8();
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else if (c == '\\' || c == '"')
            out += QByteArray("\\") + c;
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return QString::fromUtf8(out + '"');
}

// Writes the boot-time deletions of the pending list: one "r" line (remove a
// file or an empty folder) per deletion pair, in list order.
void WritePendingDeletesConf(const QStringList& list) {
    QString text = QStringLiteral("# Deletions scheduled by the Lumora installer; do not edit.\n");
    for (qsizetype i = 0; i + 1 < list.size(); i += 2) {
        if (!list.at(i + 1).isEmpty())
            continue;
        QString source = list.at(i);
        if (source.startsWith(pendingPrefix))
            source = source.mid(pendingPrefix.size());
        if (!source.isEmpty())
            text += QStringLiteral("r ") + TmpfilesPath(source) + QLatin1Char('\n');
    }
    const QString file = PendingDeletesConfFile();
    durable::MakeFolders(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(text.toUtf8());
        if (durable::Commit(out))
            SetMode(file, 0644);
    }
}

bool WritePendingList(const QStringList& list) {
    const bool ok = WriteRegMultiSz(registry::Root::LocalMachine, SessionManagerKey, PendingValueName, list);
    WritePendingDeletesConf(list);
    return ok;
}

// The desktop folder named in the user's XDG settings (an absolute path or
// one below $HOME, the only forms the file may hold), else ~/Desktop; below
// the system root.
QString UserDesktopFolder(const QString& home) {
    QFile dirs(SystemPath(home + QStringLiteral("/.config/user-dirs.dirs")));
    if (dirs.open(QIODevice::ReadOnly)) {
        QTextStream in(&dirs);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (!line.startsWith(QStringLiteral("XDG_DESKTOP_DIR=")))
                continue;
            QString value = line.mid(16).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            if (value == QStringLiteral("$HOME") || value.startsWith(QStringLiteral("$HOME/")))
                value = home + value.mid(5);
            if (QDir::isAbsolutePath(value) && !value.contains(QStringLiteral("/../")))
                return SystemPath(QDir::cleanPath(value));
        }
    }
    return SystemPath(home + QStringLiteral("/Desktop"));
}

} // namespace

// --- the system root ---

QString Sysroot() {
    QString root = qEnvironmentVariable("LUMORA_SYSROOT");
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

QString SystemPath(const QString& absolutePath) {
    return Sysroot() + absolutePath;
}

// --- registry ---

QString ReadRegString(registry::Root root, const QString& key, const QString& name) {
    const registry::Key k(root, key, false);
    if (!k.IsOpen())
        return {};
    return k.ReadString(name).value_or(QString());
}

QString ReadRegPath(registry::Root root, const QString& key, const QString& name) {
    return PathWithDelimiter(ReadRegString(root, key, name));
}

bool ReadRegMultiSz(registry::Root root, const QString& key, const QString& name, QStringList& list) {
    const registry::Key k(root, key, false);
    if (!k.IsOpen())
        return false;
    const std::optional<QByteArray> data = k.ReadMultiSz(name);
    if (!data)
        return false;
    list.clear();
    if (data->isEmpty())
        return true;
    qsizetype start = 0;
    while (start < data->size()) {
        qsizetype end = data->indexOf('\0', start);
        if (end < 0)
            end = data->size();
        list << QString::fromUtf8(data->mid(start, end - start));
        start = end + 1;
    }
    if (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    return true;
}

bool WriteRegMultiSz(registry::Root root, const QString& key, const QString& name, const QStringList& list) {
    registry::Key k(root, key, true);
    if (!k.IsOpen())
        return false;
    QByteArray data;
    for (const QString& item : list) {
        data += item.toUtf8();
        data += '\0';
    }
    data += '\0';
    return k.WriteMultiSz(name, data);
}

// --- folders ---

QString PathWithDelimiter(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString DriveOf(const QString& path) {
    QFileInfo info(path);
    QString existing = info.absoluteFilePath();
    while (!existing.isEmpty() && !QFileInfo::exists(existing) && existing != QStringLiteral("/"))
        existing = QFileInfo(existing).absolutePath();
    const QStorageInfo storage(existing.isEmpty() ? QStringLiteral("/") : existing);
    return storage.isValid() ? storage.rootPath() : QStringLiteral("/");
}

bool InvokingUser(uid_t* uid, gid_t* gid, QString* home) {
    for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
        bool ok = false;
        const uint value = qEnvironmentVariable(variable).toUInt(&ok);
        if (!ok)
            continue;
        const passwd* pw = ::getpwuid(static_cast<uid_t>(value));
        if (!pw)
            return false;
        if (uid)
            *uid = pw->pw_uid;
        if (gid)
            *gid = pw->pw_gid;
        if (home)
            *home = QFile::decodeName(pw->pw_dir);
        return true;
    }
    return false;
}

QString GetCommonStartMenuDir() {
    const registry::Key k(registry::Root::LocalMachine, ShellFoldersKey, false);
    if (k.IsOpen() && k.ValueExists(QStringLiteral("Common Start Menu")))
        return ReadRegPath(registry::Root::LocalMachine, ShellFoldersKey,
                           QStringLiteral("Common Start Menu"));
    return SystemPath(QStringLiteral("/usr/local/share/applications/"));
}

QString GetCommonDesktopDir() {
    const registry::Key k(registry::Root::LocalMachine, ShellFoldersKey, false);
    if (k.IsOpen() && k.ValueExists(QStringLiteral("Common Desktop")))
        return ReadRegPath(registry::Root::LocalMachine, ShellFoldersKey, QStringLiteral("Common Desktop"));
    // Linux has no desktop common to all users: the desktop of the user who
    // started the installer stands in for it, read as that user. Without one
    // (root logged in itself, or came by su) there is no such folder and so
    // no desktop shortcut: root's own desktop is seldom anyone's to see.
    uid_t uid = 0;
    QString home;
    if (!InvokingUser(&uid, nullptr, &home) || uid == 0)
        return {};
    const InvokingUserFiles asUser;
    return PathWithDelimiter(UserDesktopFolder(home));
}

InvokingUserFiles::InvokingUserFiles() {
    uid_t uid = 0;
    gid_t gid = 0;
    if (InvokingUser(&uid, &gid, nullptr))
        Switch(uid, gid);
}

InvokingUserFiles::InvokingUserFiles(uid_t uid, gid_t gid) {
    Switch(uid, gid);
}

void InvokingUserFiles::Switch(uid_t uid, gid_t gid) {
    if (::geteuid() != 0 || uid == 0)
        return;
    m_savedGid = ::setfsgid(gid);
    m_savedUid = ::setfsuid(uid);
    m_switched = true;
}

InvokingUserFiles::~InvokingUserFiles() {
    if (!m_switched)
        return;
    ::setfsuid(static_cast<uid_t>(m_savedUid));
    ::setfsgid(static_cast<gid_t>(m_savedGid));
}

QString GetStartMenuDir() {
    return ReadRegPath(registry::Root::CurrentUser, ShellFoldersKey, QStringLiteral("Start Menu"));
}

QString GetDesktopDir() {
    return ReadRegPath(registry::Root::CurrentUser, ShellFoldersKey, QStringLiteral("Desktop"));
}

// --- files ---

void DeleteFileForce(const QString& path) {
    ::unlink(QFile::encodeName(path).constData());
}

bool DeleteFileAtReboot(const QString& path) {
    QStringList list;
    ReadRegMultiSz(registry::Root::LocalMachine, SessionManagerKey, PendingValueName, list);
    list << pendingPrefix + path << QString();
    return WritePendingList(list);
}

bool CancelPendingDelete(const QString& path) {
    QStringList list;
    ReadRegMultiSz(registry::Root::LocalMachine, SessionManagerKey, PendingValueName, list);
    bool removed = false;
    qsizetype i = 0;
    while (i + 1 < list.size()) {
        if (list.at(i + 1).isEmpty()) {
            QString source = list.at(i);
            if (source.startsWith(pendingPrefix))
                source = source.mid(4);
            if (source == path) {
                list.remove(i, 2);
                removed = true;
                continue;
            }
        }
        i += 2;
    }
    if (!removed)
        return true;
    return WritePendingList(list);
}

QString PendingDeletesConfFile() {
    return SystemPath(QStringLiteral("/etc/tmpfiles.d/lumora-pending.conf"));
}

bool SetMode(const QString& path, mode_t mode, gid_t group) {
    // A folder is opened as a folder; anything else only as a regular file
    // with one link, so that neither a link nor another name of some other
    // file is changed. The owner and the mode go onto that very descriptor.
    int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOTDIR)
            return false;
        db::FileKind kind = db::FileKind::Missing;
        fd = db::OpenSingleFile(path, O_RDONLY, nullptr, &kind);
        if (fd < 0)
            return false;
    }
    // The owner first: changing it clears the set-group-id bit. Both are
    // synced, so a power cut does not undo them.
    const bool ok =
        (::geteuid() != 0 || ::fchown(fd, 0, group) == 0) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool CopyFileSafely(const QString& source, const QString& target, mode_t mode, QString* error) {
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return fail(source + QStringLiteral(": ") + ErrnoText(errno));
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0)
                ::close(fd);
        }
    } inCloser{in};
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(source + QStringLiteral(": not a regular file"));

    // A program that is running cannot be replaced while it runs.
    const QByteArray targetName = QFile::encodeName(target);
    const int probe =
        ::open(targetName.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe >= 0)
        ::close(probe);
    else if (errno == ETXTBSY)
        return fail(target + QStringLiteral(": ") + ErrnoText(ETXTBSY));

    const QString folder = QFileInfo(target).absolutePath();
    QByteArray tempName;
    int out = -1;
    for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
        tempName = QFile::encodeName(folder + QStringLiteral("/.lumora-") +
                                     QString::number(QRandomGenerator::global()->generate64(), 36));
        out = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0)
        return fail(target + QStringLiteral(": ") + ErrnoText(errno));
    Closer outCloser{out};
    auto abandon = [&](int savedErrno) {
        ::unlink(tempName.constData());
        return fail(target + QStringLiteral(": ") + ErrnoText(savedErrno));
    };
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errno);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return abandon(errno);
            }
            done += w;
        }
    }
    if (::geteuid() == 0 && ::fchown(out, 0, 0) != 0)
        return abandon(errno);
    if (::fchmod(out, mode) != 0 || ::fsync(out) != 0)
        return abandon(errno);
    if (::rename(tempName.constData(), targetName.constData()) != 0)
        return abandon(errno);
    // The new name lasts only with its folder.
    if (!durable::SyncFolderOf(target))
        return fail(target + QStringLiteral(": ") + ErrnoText(errno));
    return true;
}

// --- resources, uninstall entry, language, close request ---

QString ResourceToString(const QString& type, const QString& name) {
    QFile file(QStringLiteral(":/") + type + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool RegisterUninstall(const QString& name, const QString& icon, const QString& version,
                       const QString& uninstallString, const QString& publisher) {
    const QString key = UninstallKey + name;
    registry::Key k(registry::Root::LocalMachine, key, true);
    if (!k.IsOpen())
        return false;
    const bool ok = k.WriteString(QStringLiteral("DisplayName"), name) &&
                    k.WriteString(QStringLiteral("DisplayIcon"), icon) &&
                    k.WriteString(QStringLiteral("DisplayVersion"), version) &&
                    k.WriteString(QStringLiteral("UninstallString"), uninstallString) &&
                    k.WriteString(QStringLiteral("Publisher"), publisher);
    k.Close();
    if (!ok)
        registry::DeleteKey(registry::Root::LocalMachine, key);
    return ok;
}

bool UnregisterUninstall(const QString& name) {
    return registry::DeleteKey(registry::Root::LocalMachine, UninstallKey + name);
}

bool SwitchLanguageNow(uint32_t lcid) {
    const QString abbreviation = LanguageAbbreviation(lcid);
    return !abbreviation.isEmpty() && LoadLanguageModule(abbreviation);
}

int32_t TickSeed() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
    return static_cast<int32_t>(static_cast<uint32_t>(ms) >> 1);
}

bool OpenLinkAsUser(const QString& url) {
    if (url.trimmed().isEmpty())
        return false;
    if (::geteuid() != 0)
        return OpenURL(url);
    uid_t uid = 0;
    gid_t gid = 0;
    QString home;
    if (!InvokingUser(&uid, &gid, &home) || uid == 0)
        return false;
    const QByteArray link = url.trimmed().toUtf8();
    const QByteArray homeBytes = QFile::encodeName(home);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // A grandchild runs the browser, so that nobody has to wait for it.
        if (::fork() != 0)
            ::_exit(0);
        ::setsid();
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(127);
        ::setenv("HOME", homeBytes.constData(), 1);
        ::execlp("xdg-open", "xdg-open", link.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
