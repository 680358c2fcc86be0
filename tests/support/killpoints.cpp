#include "tests/support/killpoints.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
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

} // namespace

Outcome RunUntilPoint(int point, const std::function<bool()>& work, int* code) {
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
    int changes = 0;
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
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY && ChangesFiles(info) && ++changes == point) {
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

} // namespace testsupport
