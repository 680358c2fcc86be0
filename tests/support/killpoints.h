#pragma once

// Crash tests: a piece of work run in a child process that this one traces
// and kills (SIGKILL) just before a chosen change to a file, so that a test
// can walk every point at which a crash could stop it; or whose changes to
// files and syncs are recorded, so that a test can tell what a power cut at
// any point would undo.

#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>
#include <vector>

namespace testsupport {

enum class Outcome { Killed, Ended, CannotTrace };

// Runs work in a child process and kills it just before its point-th change
// to a file (counted from 1): a write (not to the standard streams), a sync,
// a truncation, a rename, a removal, or an open that creates or truncates.
// Ended when the work finished first, with the child's exit code (0 when
// work returned true) in *code. The test process must have no other child
// meanwhile: every child that stops or ends is taken as the traced one's.
Outcome RunUntilPoint(int point, const std::function<bool()>& work, int* code);

// One system call of the traced work that succeeded and matters to what a
// power cut leaves.
struct tfilecall {
    enum class Kind {
        Metadata, // a change of owner, group, mode or access list
        Sync,     // the file's data and metadata made lasting (fsync, fdatasync)
        SyncAll,  // every file of a file system (syncfs; sync: dev 0)
        Name,     // a name made (a file or folder created) or renamed into place
        Removal,  // a name removed
        Mark,     // MarkTrace, path being its label
    };
    Kind kind;
    QString call; // the system call
    QString path; // the file's name (for a rename the new one) when made
    dev_t dev = 0;
    ino_t ino = 0; // the file acted on (for a rename the file moved)
    dev_t folderDev = 0;
    ino_t folderIno = 0; // Name, Removal: the folder whose entries changed
    // When the work ended: Name, the name still led to the file made;
    // otherwise, a name the file had here still led to it.
    bool kept = false;
};

// Runs work in a traced child process and records in *calls, in order, what
// it did to files (as above). The outcome and *code as RunUntilPoint's.
Outcome TraceFileCalls(const std::function<bool()>& work, std::vector<tfilecall>* calls, int* code);

// Puts a mark with the label into the trace of the calling (traced) process.
void MarkTrace(const char* label);

// What a power cut at the first mark of the label (or at the end) would undo
// among the files below the folder that the work kept: each change of owner,
// group, mode or access list without a later fsync of its file or a sync of
// its file system, and each name made or renamed into place without a later
// sync of its folder (or a rename of a file not synced before). One line per
// finding, naming the call and the file.
QStringList UnsyncedChanges(const std::vector<tfilecall>& calls, const QString& below,
                            const QString& untilMark = {});

// Whether the last removal of the name before the first mark of the label
// (or the end) was made lasting by a later sync of its folder before it.
// False when the name was not removed.
bool RemovalLasts(const std::vector<tfilecall>& calls, const QString& path, const QString& untilMark = {});

} // namespace testsupport
