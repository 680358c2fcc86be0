#pragma once

// The catalog check: what the schema of a database may hold before the
// programs run their own statements on it.

#include <QString>

struct sqlite3;

namespace db {

// Why the database's schema is not the program's to run, or "" (see
// catalog.cpp). False when the engine failed (its error stays on the handle).
bool CheckSchema(sqlite3* handle, QString* problem);

} // namespace db
