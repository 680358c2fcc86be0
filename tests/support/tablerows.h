#pragma once

#include "server/core/money.h"
#include "server/core/u_computerlist.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <map>
#include <optional>

// Whole tables of the test database as text, to compare every row a step
// wrote (or, after a failure, that nothing changed).
namespace testsupport {

// One stored value as row texts show it: NULL, a double with all its digits,
// otherwise the value's text.
QString CellText(const QVariant& value);
// The cells joined with "|".
QString Row(std::initializer_list<QVariant> cells);
// A money value as the FLOAT column stores it.
QVariant MoneyCell(money value);
inline const QVariant NullCell;

// Every row of every table of the running data module: table name
// (upper case) -> sorted row texts.
using tdump = std::map<QString, QStringList>;
tdump DumpAll();

// The stored state of a computer, none when it has no row.
std::optional<tstoredstate> StoredComputerState(const QString& name);

// Runs one statement on the running data module.
void ExecSql(const QString& statement);

// A trigger that aborts the statement it fires on ("injected fault").
void InjectFault(const QString& when);
void RemoveFault();

} // namespace testsupport
