#pragma once

#include "tests/support/tablerows.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace db {
class Database;
}

namespace testsupport {

// What a kill -9 of the console would leave on the disk at every point of
// an operation: the database file and its journal, copied as they stand
// before each statement the engine starts, and once more when the copies
// are read. The engine writes through the operating system's cache, which
// a killed process leaves behind, so each copy is exactly what a restart
// after a kill at that point would find.
class tcrashimages {
public:
    // Starts copying before every statement run on database, whose file is
    // file, into folder.
    tcrashimages(db::Database& database, const QString& file, const QString& folder);
    ~tcrashimages();
    tcrashimages(const tcrashimages&) = delete;
    tcrashimages& operator=(const tcrashimages&) = delete;

    // Stops copying, takes the last image and returns every image's rows as
    // a restart reads them (a hot journal rolled back), each with the
    // statement it was taken before.
    struct timage {
        QString before; // the statement, or "the end"
        tdump rows;
    };
    std::vector<timage> Images(const QByteArray& password);

private:
    static int Trace(unsigned kind, void* self, void* statement, void* text);
    void Take(const QString& before);

    db::Database& m_database;
    QString m_file;
    QString m_folder;
    QStringList m_statements;
    bool m_tracing = false;
};

// Every row of every table of an open database.
tdump DumpAll(db::Database& database);

} // namespace testsupport
