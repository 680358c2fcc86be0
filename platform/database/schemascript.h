#pragma once

// The schema script's dialect: a table definition, its parser, its text form
// (the definition export) and the SQLite DDL that runs it.

#include <QString>
#include <QStringList>
#include <QVector>

namespace db {

struct ColumnDef {
    QString name;
    QString type;
    QString defaultValue;
    QString minValue;
    QString maxValue;
    bool notNull = false;
};

struct KeyDef {
    bool primary = false;
    QString name;
    QStringList columns;
};

struct TableDef {
    QString name;
    QVector<ColumnDef> columns;
    QVector<KeyDef> keys;
};

// The definitions of the dialect's CREATE TABLE statements:
//   CREATE TABLE name ( column {, column} {, key} ) ;
// Anything else raises db::Error.
QVector<TableDef> ParseScript(const QString& text);

// The text form of a definition: the script's own layout, CR LF line ends.
QString FormatDefinition(const TableDef& table);

// The SQLite statements that make the table and its keys.
QStringList SqliteDdl(const TableDef& table);

// An identifier in double quotes, inner double quotes doubled.
QString Quote(const QString& identifier);

} // namespace db
