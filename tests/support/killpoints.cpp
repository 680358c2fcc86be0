#include "tests/support/killpoints.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Whether a system call about to run changes a file: a write (not to the
// standard streams), a sync, a truncation, a rename, a removal, or an open
// that creates or truncates.
bool ChangesFiles(const __ptrace_syscall_info& info) {
    const auto* a = info.entry.args;
    switch (info.entry.nr) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
        return a[0] > 2;
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_sync_file_range:
    case SYS_ftruncate:
    case SYS_truncate:
    case SYS_fallocate:
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlink:
    case SYS_unlinkat:
        return true;
    case SYS_open:
    case SYS_creat:
        return (a[1] & (O_CREAT | O_TRUNC)) != 0 || info.entry.nr == SYS_creat;
    case SYS_openat:
        return (a[2] & (O_CREAT | O_TRUNC)) != 0;
    default:
        return false;
    }
}

// Called at every entry into and exit from a system call of a traced thread;
// false kills the traced process.
using tcallhandler = std::function<bool(pid_t, const __ptrace_syscall_info&)>;

// Runs work in a traced child process, handing each system call to the
// handler, until the child ends or the handler has it killed.
Outcome RunTraced(const std::function<bool()>& work, const tcallhandler& handler, int* code) {
    const pid_t child = ::fork();
    if (child < 0)
        return Outcome::CannotTrace;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(126);
        ::raise(SIGSTOP);
        // Nothing of the test goes on in the child: a failure is its exit
        // code.
        bool done = false;
        try {
            done = work();
        } catch (...) {
        }
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, __WALL) != child || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
                 PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE) != 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, __WALL);
        return Outcome::CannotTrace;
    }
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    bool killed = false;
    for (;;) {
        const pid_t tid = ::waitpid(-1, &status, __WALL);
        if (tid < 0)
            return Outcome::CannotTrace;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid != child)
                continue;
            *code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            if (*code == 126)
                return Outcome::CannotTrace;
            return killed ? Outcome::Killed : Outcome::Ended;
        }
        if (killed)
            continue;
        int signal = 0;
        const int stop = WSTOPSIG(status);
        if (stop == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) > 0 && !handler(tid, info)) {
                ::kill(child, SIGKILL);
                killed = true;
                continue;
            }
        } else if (stop != SIGTRAP && (status >> 16) == 0) {
            signal = stop; // a real signal goes on to the child
        }
        ::ptrace(PTRACE_SYSCALL, tid, nullptr, signal);
    }
}

// --- reading what a traced thread names ---

QByteArray ProcPath(pid_t tid, const char* rest) {
    return "/proc/" + QByteArray::number(tid) + '/' + rest;
}

QByteArray Link(const QByteArray& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    return n > 0 ? QByteArray(target, n) : QByteArray();
}

QByteArray FdPath(pid_t tid, uint64_t fd) {
    return ProcPath(tid, "fd/") + QByteArray::number(static_cast<int>(fd));
}

// A text in the traced thread's memory, up to its NUL (at most a path's
// length), or the size given.
QByteArray ReadText(pid_t tid, uint64_t address, size_t size = 4096, bool upToNul = true) {
    QByteArray text;
    while (static_cast<size_t>(text.size()) < size) {
        errno = 0;
        const long word = ::ptrace(PTRACE_PEEKDATA, tid, address + text.size(), nullptr);
        if (errno != 0)
            break;
        char bytes[sizeof word];
        std::memcpy(bytes, &word, sizeof word);
        for (const char c : bytes) {
            if ((upToNul && c == '\0') || static_cast<size_t>(text.size()) == size)
                return text;
            text += c;
        }
    }
    return text;
}

// The name the thread gives, as this process reaches it: relative to the
// folder of dirfd (or the thread's working folder), its own /proc entries
// as the thread's.
QByteArray Resolve(pid_t tid, uint64_t dirfd, const QByteArray& path) {
    if (path.startsWith('/')) {
        for (const char* own : {"/proc/self/", "/proc/thread-self/"}) {
            if (path.startsWith(own))
                return ProcPath(tid, path.mid(int(std::strlen(own))).constData());
        }
        return path;
    }
    const QByteArray base =
        Link(static_cast<int>(dirfd) == AT_FDCWD ? ProcPath(tid, "cwd") : FdPath(tid, dirfd));
    return path.isEmpty() ? base : base + '/' + path;
}

// The file's own name when the name is a descriptor's entry under /proc.
QByteArray RealName(const QByteArray& path) {
    return path.startsWith("/proc/") && path.contains("/fd/") ? Link(path) : path;
}

QByteArray FolderOf(const QByteArray& path) {
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : trimmed.left(slash);
}

bool Identify(const QByteArray& path, bool follow, dev_t* dev, ino_t* ino) {
    struct stat st {};
    if ((follow ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st)) != 0)
        return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
}

// A call seen at its entry, recorded when it succeeded.
struct tpendingcall {
    tfilecall call;
    QByteArray name;   // a name to identify at the exit (made by the call)
    bool byFd = false; // the file is the descriptor the call returns
    bool record = false;
};

using K = tfilecall::Kind;

// What the call about to run will change, as far as it matters here.
tpendingcall Entry(pid_t tid, const __ptrace_syscall_info& info) {
    const auto* a = info.entry.args;
    tpendingcall p;
    tfilecall& c = p.call;
    const auto start = [&c](K kind, const char* call, const QByteArray& path = {}) {
        c.kind = kind;
        c.call = QString::fromLatin1(call);
        c.path = QFile::decodeName(path);
    };
    const auto byFd = [&](const char* call, K kind, uint64_t fd) {
        start(kind, call);
        c.path = QFile::decodeName(Link(FdPath(tid, fd)));
        p.record = Identify(FdPath(tid, fd), true, &c.dev, &c.ino);
    };
    const auto byName = [&](const char* call, uint64_t dirfd, uint64_t name, bool follow) {
        start(K::Metadata, call);
        const QByteArray path = Resolve(tid, dirfd, ReadText(tid, name));
        c.path = QFile::decodeName(RealName(path));
        p.record = Identify(path, follow, &c.dev, &c.ino);
    };
    const auto made = [&](const char* call, uint64_t dirfd, uint64_t name, bool file) {
        const QByteArray path = Resolve(tid, dirfd, ReadText(tid, name));
        dev_t dev = 0;
        ino_t ino = 0;
        if (Identify(path, false, &dev, &ino))
            return; // there already: nothing made
        start(K::Name, call, path);
        p.name = path;
        p.byFd = file;
        p.record = Identify(FolderOf(path), true, &c.folderDev, &c.folderIno);
    };
    const auto renamed = [&](const char* call, uint64_t fromFd, uint64_t from, uint64_t toFd, uint64_t to) {
        const QByteArray target = Resolve(tid, toFd, ReadText(tid, to));
        start(K::Name, call, target);
        p.record = Identify(Resolve(tid, fromFd, ReadText(tid, from)), false, &c.dev, &c.ino) &&
                   Identify(FolderOf(target), true, &c.folderDev, &c.folderIno);
    };
    const auto removed = [&](const char* call, uint64_t dirfd, uint64_t name) {
        const QByteArray path = Resolve(tid, dirfd, ReadText(tid, name));
        start(K::Removal, call, path);
        p.record = Identify(path, false, &c.dev, &c.ino) &&
                   Identify(FolderOf(path), true, &c.folderDev, &c.folderIno);
    };
    const uint64_t cwd = static_cast<uint64_t>(AT_FDCWD);
    switch (info.entry.nr) {
    case SYS_fchown:
        byFd("fchown", K::Metadata, a[0]);
        break;
    case SYS_fchmod:
        byFd("fchmod", K::Metadata, a[0]);
        break;
    case SYS_fsetxattr:
        byFd("fsetxattr", K::Metadata, a[0]);
        break;
    case SYS_fremovexattr:
        byFd("fremovexattr", K::Metadata, a[0]);
        break;
    case SYS_chown:
        byName("chown", cwd, a[0], true);
        break;
    case SYS_chmod:
        byName("chmod", cwd, a[0], true);
        break;
    case SYS_setxattr:
        byName("setxattr", cwd, a[0], true);
        break;
    case SYS_removexattr:
        byName("removexattr", cwd, a[0], true);
        break;
    case SYS_lchown:
        byName("lchown", cwd, a[0], false);
        break;
    case SYS_lsetxattr:
        byName("lsetxattr", cwd, a[0], false);
        break;
    case SYS_lremovexattr:
        byName("lremovexattr", cwd, a[0], false);
        break;
    case SYS_fchownat:
        byName("fchownat", a[0], a[1], (a[4] & AT_SYMLINK_NOFOLLOW) == 0);
        break;
    case SYS_fchmodat:
        byName("fchmodat", a[0], a[1], true);
        break;
    case SYS_fsync:
        byFd("fsync", K::Sync, a[0]);
        break;
    case SYS_fdatasync:
        byFd("fdatasync", K::Sync, a[0]);
        break;
    case SYS_syncfs:
        byFd("syncfs", K::SyncAll, a[0]);
        break;
    case SYS_sync:
        start(K::SyncAll, "sync");
        p.record = true;
        break;
    case SYS_open:
        if ((a[1] & O_CREAT) != 0)
            made("open", cwd, a[0], true);
        break;
    case SYS_creat:
        made("creat", cwd, a[0], true);
        break;
    case SYS_openat:
        if ((a[2] & O_CREAT) != 0)
            made("openat", a[0], a[1], true);
        break;
    case SYS_mkdir:
        made("mkdir", cwd, a[0], false);
        break;
    case SYS_mkdirat:
        made("mkdirat", a[0], a[1], false);
        break;
    case SYS_rename:
        renamed("rename", cwd, a[0], cwd, a[1]);
        break;
    case SYS_renameat:
        renamed("renameat", a[0], a[1], a[2], a[3]);
        break;
    case SYS_renameat2:
        renamed("renameat2", a[0], a[1], a[2], a[3]);
        break;
    case SYS_unlink:
        removed("unlink", cwd, a[0]);
        break;
    case SYS_unlinkat:
        removed("unlinkat", a[0], a[1]);
        break;
    case SYS_rmdir:
        removed("rmdir", cwd, a[0]);
        break;
    default:
        break;
    }
    return p;
}

} // namespace

Outcome RunUntilPoint(int point, const std::function<bool()>& work, int* code) {
    int changes = 0;
    return RunTraced(
        work,
        [&](pid_t, const __ptrace_syscall_info& info) {
            return info.op != PTRACE_SYSCALL_INFO_ENTRY || !ChangesFiles(info) || ++changes != point;
        },
        code);
}

Outcome TraceFileCalls(const std::function<bool()>& work, std::vector<tfilecall>* calls, int* code) {
    calls->clear();
    QHash<pid_t, tpendingcall> pending;
    const Outcome outcome = RunTraced(
        work,
        [&](pid_t tid, const __ptrace_syscall_info& info) {
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                pending.remove(tid);
                const auto* a = info.entry.args;
                if (info.entry.nr == SYS_write && static_cast<int>(a[0]) == -1) {
                    tfilecall mark;
                    mark.kind = K::Mark;
                    mark.call = QStringLiteral("mark");
                    mark.path = QString::fromUtf8(ReadText(tid, a[1], a[2], false));
                    calls->push_back(mark);
                    return true;
                }
                tpendingcall p = Entry(tid, info);
                if (p.record)
                    pending.insert(tid, p);
                return true;
            }
            if (info.op != PTRACE_SYSCALL_INFO_EXIT || !pending.contains(tid))
                return true;
            tpendingcall p = pending.take(tid);
            if (info.exit.is_error || info.exit.rval < 0)
                return true;
            if (!p.name.isEmpty() &&
                !Identify(p.byFd ? FdPath(tid, static_cast<uint64_t>(info.exit.rval)) : p.name, true,
                          &p.call.dev, &p.call.ino))
                return true;
            calls->push_back(p.call);
            return true;
        },
        code);
    // A name made counts as kept when it still leads to the file made; any
    // other change when one of the names the file had here still leads to
    // it.
    QSet<QPair<dev_t, ino_t>> kept;
    for (tfilecall& call : *calls) {
        dev_t dev = 0;
        ino_t ino = 0;
        call.kept = call.kind != K::Mark && !call.path.isEmpty() &&
                    Identify(QFile::encodeName(call.path), false, &dev, &ino) && dev == call.dev &&
                    ino == call.ino;
        if (call.kept)
            kept.insert({dev, ino});
    }
    for (tfilecall& call : *calls) {
        if (call.kind != K::Name)
            call.kept = kept.contains({call.dev, call.ino});
    }
    return outcome;
}

void MarkTrace(const char* label) {
    ::syscall(SYS_write, -1, label, std::strlen(label));
}

namespace {

// The index of the first mark of the label, or the end of the trace.
size_t MarkAt(const std::vector<tfilecall>& calls, const QString& label) {
    for (size_t i = 0; i < calls.size() && !label.isEmpty(); ++i) {
        if (calls[i].kind == K::Mark && calls[i].path == label)
            return i;
    }
    return calls.size();
}

// Whether a sync among the calls [from, to) made the file lasting (its
// metadata only by fsync, its data and entries by either).
bool Synced(const std::vector<tfilecall>& calls, size_t from, size_t to, dev_t dev, ino_t ino,
            bool metadata) {
    for (size_t k = from; k < to; ++k) {
        const tfilecall& c = calls[k];
        if (c.kind == K::SyncAll && (c.call == QLatin1String("sync") || c.dev == dev))
            return true;
        if (c.kind == K::Sync && c.dev == dev && c.ino == ino &&
            (!metadata || c.call == QLatin1String("fsync")))
            return true;
    }
    return false;
}

} // namespace

bool RemovalLasts(const std::vector<tfilecall>& calls, const QString& path, const QString& untilMark) {
    const size_t end = MarkAt(calls, untilMark);
    for (size_t i = end; i-- > 0;) {
        const tfilecall& c = calls[i];
        if (c.kind == K::Removal && c.path == path)
            return Synced(calls, i + 1, end, c.folderDev, c.folderIno, false);
    }
    return false;
}

QStringList UnsyncedChanges(const std::vector<tfilecall>& calls, const QString& below,
                            const QString& untilMark) {
    const size_t end = MarkAt(calls, untilMark);
    const auto synced = [&calls](size_t from, size_t to, dev_t dev, ino_t ino, bool metadata) {
        return Synced(calls, from, to, dev, ino, metadata);
    };
    QStringList found;
    for (size_t i = 0; i < end; ++i) {
        const tfilecall& c = calls[i];
        if (!c.kept || !c.path.startsWith(below))
            continue;
        const QString what = c.call + QLatin1Char(' ') + c.path;
        if (c.kind == K::Metadata && !synced(i + 1, end, c.dev, c.ino, true))
            found << what + QStringLiteral(": the file is not synced after");
        if (c.kind != K::Name)
            continue;
        if (!synced(i + 1, end, c.folderDev, c.folderIno, false))
            found << what + QStringLiteral(": its folder is not synced after");
        // A file renamed into place is whole only when synced before; one
        // made in place only when synced after.
        const bool rename = c.call.startsWith(QLatin1String("rename"));
        if (rename ? !synced(0, i, c.dev, c.ino, false)
                   : c.call != QLatin1String("mkdir") && c.call != QLatin1String("mkdirat") &&
                         !synced(i + 1, end, c.dev, c.ino, false))
            found << what + (rename ? QStringLiteral(": the file is not synced before")
                                    : QStringLiteral(": the file is not synced after"));
    }
    found.removeDuplicates();
    return found;
}

} // namespace testsupport
