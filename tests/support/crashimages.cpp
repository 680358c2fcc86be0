/*
 * Records what a crash at each statement would leave on disk. While tracing is on, each statement
 * first copies the database file and its journal into a numbered folder and notes the statement's
 * text. Images then stops tracing, takes one last copy, opens every copy with the password and
 * dumps it through DumpAll, pairing each dump with the statement that followed it. The statements
 * to study must run between construction and Images.
 */
#include "tests/support/crashimages.h"

#include "platform/database/database.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

namespace testsupport {

tcrashimages::tcrashimages(db::Database& database, const QString& file, const QString& folder)
    : m_database(database)
    , m_file(file)
    , m_folder(folder) {
    QDir().mkpath(m_folder);
    // The trace fires as each statement starts, so each copy holds the files as they were just
    // before it.
    sqlite3_trace_v2(m_database.Handle(), SQLITE_TRACE_STMT, &tcrashimages::Trace, this);
    m_tracing = true;
}

tcrashimages::~tcrashimages() {
    // After Images has already cleared the hook, m_tracing is false and nothing is done here.
    if (m_tracing && m_database.Handle())
        sqlite3_trace_v2(m_database.Handle(), 0, nullptr, nullptr);
}

int tcrashimages::Trace(unsigned kind, void* self, void* statement, void* text) {
    if (kind != SQLITE_TRACE_STMT)
        return 0;
    const char* sql = static_cast<const char*>(text);
    // A trigger's statements come as "-- ..." comments: they run inside the
    // statement already imaged.
    if (sql && sql[0] == '-' && sql[1] == '-')
        return 0;
    // Parameters are written into the text; if that gives null, the unexpanded SQL is kept.
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    static_cast<tcrashimages*>(self)->Take(QString::fromUtf8(expanded ? expanded : sql));
    sqlite3_free(expanded);
    return 0;
}

void tcrashimages::Take(const QString& before) {
    // Folder names are the statement's index padded to four digits, e.g. the third statement goes
    // to 0002; Images rebuilds the same names.
    const QString image = m_folder + QStringLiteral("/%1").arg(m_statements.size(), 4, 10, QLatin1Char('0'));
    QDir().mkpath(image);
    // Copying the journal as well lets opening the copy roll back an unfinished transaction, as a
    // restart after a crash would.
    for (const QString& suffix : {QString(), QStringLiteral("-journal")})
        if (QFile::exists(m_file + suffix))
            QFile::copy(m_file + suffix, image + QStringLiteral("/image.cdb") + suffix);
    m_statements << before;
}

std::vector<tcrashimages::timage> tcrashimages::Images(const QByteArray& password) {
    if (m_tracing)
        sqlite3_trace_v2(m_database.Handle(), 0, nullptr, nullptr);
    m_tracing = false;
    Take(QStringLiteral("the end"));
    std::vector<timage> images;
    for (int i = 0; i < m_statements.size(); ++i) {
        db::Database restarted;
        restarted.SetFile(m_folder + QStringLiteral("/%1/image.cdb").arg(i, 4, 10, QLatin1Char('0')));
        restarted.SetPassword(password);
        restarted.Open();
        images.push_back({m_statements[i], DumpAll(restarted)});
    }
    return images;
}

tdump DumpAll(db::Database& database) {
    tdump dump;
    for (const QString& table : database.TableNames()) {
        db::Query q(database, QStringLiteral("select * from \"") + table + QLatin1Char('"'));
        QStringList rows;
        for (q.Open(); !q.Eof(); q.Next()) {
            QStringList cells;
            for (const QString& field : q.FieldNames())
                cells << CellText(q.Value(field));
            rows << cells.join(QLatin1Char('|'));
        }
        // Sorting makes dumps comparable whatever order the rows come back in.
        rows.sort();
        dump[table.toUpper()] = rows;
    }
    return dump;
}

} // namespace testsupport
