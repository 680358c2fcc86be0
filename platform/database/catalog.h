#pragma once

// The catalog: a table's definition read back from the live catalog, and the
// check of what the schema of a database may hold before the programs run
// their own statements on it. The database is the operators' to write, so
// its catalog is judged as input; where the engine itself could fail on it
// (a crash, a statement that does not end), the work runs in a short-lived
// child process (RunInChild).

#include "platform/database/schemascript.h"

#include <QByteArray>
#include <QString>
#include <functional>

struct sqlite3;

namespace db {

// The table's name as the catalog holds it, or empty when there is none.
QString CatalogTableName(sqlite3* handle, const QString& table);

// Reads a table's definition back from the live catalog.
TableDef CatalogDefinition(sqlite3* handle, const QString& table);

// True when the table and its indexes are exactly what the schema script's
// dialect makes of a definition (CatalogDefinition then carries it whole).
bool MadeByScript(sqlite3* handle, const QString& table);

// Why the database's schema is not the program's to run, or "" (see
// catalog.cpp). False when the engine failed (its error stays on the handle).
bool CheckSchema(sqlite3* handle, QString* problem);

// How a piece of work run in a child process ended.
struct ChildRun {
    enum End { NotStarted, Exited, Crashed, TimedOut };
    End end = NotStarted;
    int code = 0;      // the exit status, or the signal that ended it
    int error = 0;     // errno when it did not start
    QByteArray output; // its answer (at most 1 MiB of it)
};

// Runs the work in a child process (a copy of this one, its other threads
// gone) and waits for it at most limitMs, then kills it. The work puts its
// answer into the array it is given and returns the exit status; it must
// touch nothing that another thread may have held at the fork (Qt's event
// loop and objects shared with other threads). A crash or a hang there harms
// nothing here. The engine's connections of this process stay usable in the
// child: the locks they hold stay with this process, and the child reads the
// file as this process would.
ChildRun RunInChild(const std::function<int(QByteArray*)>& work, int limitMs);

} // namespace db
