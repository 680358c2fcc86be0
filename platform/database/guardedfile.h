#pragma once

// The engine's file layer for the system's databases: every name the engine
// opens, looks up or deletes is checked against what other users may have
// put in the database's folder (the rules are in guardedfile.cpp).

#include <QString>

struct sqlite3;

namespace db {

// The name of the guarded file layer, registered at the first use; every
// database of the system opens through it.
const char* GuardedVfs();

// Forgets why the file layer last refused a name in this thread (before an
// open).
void ClearRefusal();
// Why the file layer last refused a name in this thread (empty when it did
// not), then forgotten; *file tells whether it refused what stands at the
// name rather than the folder's modes.
QString TakeRefusal(bool* file);

// Counts a connection to the handle's database opening (+1) or closing (-1):
// the file layer acts only on the names derived from open databases.
void NoteDatabase(sqlite3* handle, int change);

} // namespace db
