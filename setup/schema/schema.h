#pragma once

#include <QString>

// The database schema script: fifteen CREATE TABLE statements, CR LF line
// ends, kept as the resource ":/SQL/LUMORASRV". The installer runs it to make
// a new database and compares it with an existing database's definitions;
// tests make their databases from it.
QString DatabaseSchema();
