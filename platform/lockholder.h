#pragma once

#include <QString>
#include <sys/types.h>

// Who holds the database file: the process that has the byte-range locks
// SQLite takes on it, and the user that process runs as, so that a program
// that cannot open the file can say who has it.
namespace platform {

// Asks the kernel (F_GETLK) whether another process holds a lock on the
// bytes SQLite locks in a database file: its pending and reserved bytes and
// its shared range. True when one does; *pid is then that process's id, or 0
// when it cannot be seen from here (another pid namespace). False when none
// does or the file cannot be read.
//
// The probe opens and closes a descriptor of the file, and closing any
// descriptor of a file drops every POSIX lock this process holds on it: call
// it only while this process has no connection to the database open.
bool DatabaseLockHolder(const QString& path, pid_t* pid);

// The real user of a running process (its /proc status); false when the
// process has ended or is hidden from this one.
bool ProcessUser(pid_t pid, uid_t* uid);

} // namespace platform
