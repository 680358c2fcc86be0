#pragma once

#include "platform/database/safefile.h"
#include "platform/registry.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <sys/types.h>

// The installer's system helpers: registry values, the system folders, the
// shell folders, forced and delayed deletes, the uninstall entry, resource
// texts, the immediate language switch, the first value of the close request,
// and the safe copy of program files.

// --- the system root ---

// The folder every system path of the installer lives under: the
// environment variable LUMORA_SYSROOT (tests install into a temporary
// folder), or "" for the real system. Never ends in "/".
QString Sysroot();
// An absolute system path ("/opt/lumora/") below the system root.
QString SystemPath(const QString& absolutePath);

// --- registry ---

// Key paths may start with "\"; keys compare without regard to case.
QString ReadRegString(registry::Root root, const QString& key, const QString& name);
QString ReadRegPath(registry::Root root, const QString& key, const QString& name);
// A REG_MULTI_SZ value split at its NUL characters (one empty last item
// dropped). False when the key or the value is missing or of another type.
bool ReadRegMultiSz(registry::Root root, const QString& key, const QString& name, QStringList& list);
// Every item followed by a NUL, and one more NUL at the end.
bool WriteRegMultiSz(registry::Root root, const QString& key, const QString& name, const QStringList& list);

inline const QString ShellFoldersKey =
    QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
inline const QString SessionManagerKey =
    QStringLiteral("\\SYSTEM\\CurrentControlSet\\Control\\Session Manager");
inline const QString PendingValueName = QStringLiteral("PendingFileRenameOperations");
inline const QString UninstallKey =
    QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

// --- folders ---

// An empty text stays empty; otherwise the path with a trailing "/".
QString PathWithDelimiter(const QString& path);
// The mount point of the file system holding the path (or its nearest
// existing parent), the "drive" of the disk error.
QString DriveOf(const QString& path);

// The menu folder of every user (the store's "Common Start Menu" value when
// it has one, else <root>/usr/local/share/applications/) and the desktop
// folder that stands in for the common desktop (the store's "Common Desktop"
// value when it has one, else the desktop folder of the user who started the
// installer: XDG_DESKTOP_DIR of that user's ~/.config/user-dirs.dirs, else
// ~/Desktop; empty when root started it without sudo or pkexec).
QString GetCommonStartMenuDir();
QString GetCommonDesktopDir();
// The user's own folders, from the user's store.
QString GetStartMenuDir();
QString GetDesktopDir();

// The user who started the installer through pkexec or sudo (PKEXEC_UID,
// SUDO_UID); false when there is none.
bool InvokingUser(uid_t* uid, gid_t* gid, QString* home);

// While it lives, the file operations of the calling thread run with the
// file-system identity of the user who started the installer (when the
// installer runs as root and that user is not root): what they create belongs
// to that user, and they reach only what that user may reach, so a link
// planted in the user's home cannot lead them into a system folder.
class InvokingUserFiles {
public:
    InvokingUserFiles();
    // The same with the identity of the user and group given (a user the
    // installer wrote for on an earlier run).
    InvokingUserFiles(uid_t uid, gid_t gid);
    ~InvokingUserFiles();
    InvokingUserFiles(const InvokingUserFiles&) = delete;
    InvokingUserFiles& operator=(const InvokingUserFiles&) = delete;

private:
    void Switch(uid_t uid, gid_t gid);

    bool m_switched = false;
    int m_savedUid = 0;
    int m_savedGid = 0;
};

// --- files ---

// Deletes the file (never following a link); failures are ignored.
void DeleteFileForce(const QString& path);
// Schedules the file or empty folder for deletion at the next boot: the pair
// ("\??\" + path, "") is appended to the pending list, and the boot-time
// list of the system (a systemd-tmpfiles file) is written from it.
bool DeleteFileAtReboot(const QString& path);
// Removes every scheduled deletion of exactly that path (case-sensitive).
bool CancelPendingDelete(const QString& path);
// The boot-time file carrying out the pending deletions.
QString PendingDeletesConfFile();

// Copies the file source to target with the mode, owned by root when the
// installer runs as root: the source must be a regular file (a link is not
// followed); the copy goes to a new file beside the target that then replaces
// it, so a file copied onto itself stays whole and a link at the target is
// replaced, never followed. A target that is a running program fails. The
// copy and its name are synced: after a power cut the target is the old file
// or the whole copy. False with the reason in *error on failure.
bool CopyFileSafely(const QString& source, const QString& target, mode_t mode, QString* error = nullptr);
// Sets the mode of a folder, or of a regular file with one link, through a
// descriptor that followed no link; as root also the owner root and the
// group; synced to the disk. False for anything else at the name.
bool SetMode(const QString& path, mode_t mode, gid_t group = 0);
// Makes the name a regular file of root's and the group's with the mode,
// putting right whatever stood there (the file layer's take-over).
using db::MakeRootFile;

// --- resources, uninstall entry, language, close request ---

// The program resource ":/<type>/<name>" as UTF-8 text; empty when missing.
QString ResourceToString(const QString& type, const QString& name);

// Writes the uninstall entry of name with its five values; on any failure
// the key is deleted again and the result is false.
bool RegisterUninstall(const QString& name, const QString& icon, const QString& version,
                       const QString& uninstallString, const QString& publisher);
bool UnregisterUninstall(const QString& name);

// Loads the language module of the locale identifier beside the program;
// every open window then re-reads its texts. False (nothing changes) when no
// module loads.
bool SwitchLanguageNow(uint32_t lcid);

// The monotonic clock in milliseconds shifted right by one: a non-negative
// 31-bit number.
int32_t TickSeed();

// Opens a link in the browser of the user who started the installer (never
// as root); as an ordinary user, in the own browser. False when nothing was
// started.
bool OpenLinkAsUser(const QString& url);
