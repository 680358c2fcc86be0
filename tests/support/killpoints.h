#pragma once

// Crash tests: a piece of work run in a child process that this one traces
// and kills (SIGKILL) just before a chosen change to a file, so that a test
// can walk every point at which a crash could stop it.

#include <functional>

namespace testsupport {

enum class Outcome { Killed, Ended, CannotTrace };

// Runs work in a child process and kills it just before its point-th change
// to a file (counted from 1): a write (not to the standard streams), a sync,
// a truncation, a rename, a removal, or an open that creates or truncates.
// Ended when the work finished first, with the child's exit code (0 when
// work returned true) in *code. The test process must have no other child
// meanwhile: every child that stops or ends is taken as the traced one's.
Outcome RunUntilPoint(int point, const std::function<bool()>& work, int* code);

} // namespace testsupport
