#pragma once

#include <QString>
#include <QStringList>

// Starting a program, the stand-in for CreateProcess: the program is executed
// directly with its argument list, never through a shell, so no word of it is
// ever interpreted as shell syntax. The child runs at normal priority (nice 0,
// where the caller's rights allow it), with the caller's environment and
// current folder.
namespace platform {

// Starts program with arguments. Without wait it returns once the program is
// running and does not keep track of it. With wait it blocks without a time
// limit until the program ends and sets *exitCode (-1 when the program did
// not end normally or the code is unknown). False when nothing was started.
bool StartProgram(const QString& program, const QStringList& arguments, bool wait, int* exitCode = nullptr);

} // namespace platform
