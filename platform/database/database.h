#pragma once

// The embedded database engine: SQLCipher through its C API. One
// password-protected file, opened exclusively by one program. The system's
// SQL texts run as written; the layer quotes the reserved table name
// TRANSACTION and maps the schema script's dialect to SQLite DDL that reads
// back into the same definition.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <sys/types.h>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// Every failure of the engine; what() is the engine's own message. code() is
// SQLite's extended result code (0 for failures of this layer).
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message, int code = 0, bool refusal = false);
    QString message() const { return QString::fromUtf8(what()); }
    int code() const { return m_code; }
    // The database was not opened because of what its folder or its catalog
    // holds (a file someone outside the group wrote, a link, a view or
    // trigger); the message names it. (A folder whose modes let others
    // rename its files is not such a refusal: the installer puts it right.)
    bool IsRefusal() const { return m_refusal; }
    // A write refused by NOT NULL, a range check or a unique key.
    bool IsConstraint() const;

private:
    int m_code;
    bool m_refusal;
};

class Database;

// One SQL statement with :NAME parameters, typed binds and rows read by
// field name. Open() runs the statement and reads all its rows at once, then
// stands on the first; Next() moves on; Eof() tells when the rows are done.
// Because the rows are read at Open(), the caller may change the same table
// while it walks them. Execute() runs any other statement and returns the
// number of changed rows. Binds stay set until SetSql() and may be changed
// between runs. A query whose database closes (or is destroyed) stays safe:
// its statement is released and a later use raises db::Error.
class Query {
public:
    explicit Query(Database& database, const QString& sql = {});
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void SetSql(const QString& sql); // closes the query and clears the binds
    QString Sql() const { return m_sql; }

    // Binds (the parameter name without the colon, any case). A name the
    // statement does not have raises db::Error.
    void BindText(const QString& name, const QString& value); // UTF-8; "" stays ""
    void BindInt(const QString& name, int64_t value);
    void BindMoney(const QString& name, int64_t tenThousandths); // FLOAT column
    void BindDateTime(const QString& name, double timestamp);    // REAL days
    void BindBool(const QString& name, bool value);              // 1 / 0
    void BindDouble(const QString& name, double value);
    void BindNull(const QString& name);

    void Open();
    bool Eof() const { return m_row >= m_rows.size(); }
    void Next();
    void Close();
    int64_t Execute();
    bool IsOpen() const { return m_open; }

    // Fields of the current row, by name (any case). A NULL reads as the
    // empty text, 0 or false; IsNull tells it apart. Reading a field that
    // the statement does not have, or reading at Eof, raises db::Error.
    bool HasField(const QString& name) const;
    bool IsNull(const QString& name) const;
    QString Text(const QString& name) const;
    QByteArray Bytes(const QString& name) const; // the stored bytes as they are
    int64_t Int(const QString& name) const;
    int64_t Money(const QString& name) const; // rounded to ten-thousandths
    double DateTime(const QString& name) const;
    double Double(const QString& name) const;
    bool Bool(const QString& name) const; // any non-zero is true
    // The value as stored: invalid for NULL, qlonglong, double or QString.
    QVariant Value(const QString& name) const;
    QStringList FieldNames() const;
    int RecordCount(); // the number of rows Open() read

    // One stored value of a row.
    struct Cell {
        int type = 5; // SQLite's storage class (5 = NULL)
        int64_t integer = 0;
        double real = 0;
        QByteArray bytes;
    };

private:
    friend class Database;
    void Prepare();
    void Release(); // finalizes the statement (the database is closing)
    int Column(const QString& name) const;
    const Cell& Field(const QString& name) const;
    QVector<int> Parameter(const QString& name);

    Database* m_db;
    QString m_sql;
    sqlite3_stmt* m_stmt = nullptr;
    QHash<QString, int> m_columns; // upper-cased name -> index
    QStringList m_names;
    QVector<QVector<Cell>> m_rows;
    qsizetype m_row = 0;
    bool m_open = false;
};

// A scoped transaction: rolls back when it ends without Commit(). The
// engine has no nested transactions: beginning one while another is active
// raises db::Error.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& m_db;
    bool m_done = false;
};

struct CopyStats {
    int copied = 0;  // rows inserted or updated
    int skipped = 0; // rows the destination refused (a key or check)
};

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void SetFile(const QString& fileName);
    QString File() const { return m_file; }
    void SetPassword(const QByteArray& password); // never logged or shown
    bool FileExists() const;

    // Opens an existing file with its password and takes the exclusive
    // lock; never creates the file. A wrong password, or a file another
    // connection holds, fails here with the engine's message.
    void Open();
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // Makes a new, empty file under the password (replacing any file and
    // its journal) and leaves it open. An empty password is refused. The
    // new file is built beside the name and renamed over it (see
    // CreateBeside, MoveOver): a crash leaves the old file or the new one.
    void CreateEmpty();
    // Makes a new, empty database under the password in a new file of root's
    // beside path (db::CreateBeside, with the mode and group) and leaves it
    // open; File() is then that new file.
    void CreateBeside(const QString& path, mode_t mode, gid_t group);
    // Closes the database and puts its file in place of path (db::RenameOver),
    // an empty journal put at path's journal name first so that nothing of
    // another file is played onto it; File() is then path. Raises db::Error
    // (the file left where it was) when the rename fails.
    void MoveOver(const QString& path);
    // Re-keys the open database; an empty password is refused.
    void ChangePassword(const QByteArray& password);

    QStringList TableNames();                       // sorted, case-insensitive
    QString ExportDefinition(const QString& table); // the schema script's text form
    // True when the table and its indexes are exactly what ExecuteScript
    // makes of some definition: its export then runs again as it is. False
    // for a table made otherwise (an untyped column, an expression index).
    bool MadeByScript(const QString& table);
    // The lines of the engine's integrity check ("ok" when it finds nothing
    // wrong). It runs apart from this process and within a time limit: a
    // check that does not end there, or fails, raises db::Error naming the
    // file.
    QStringList CheckIntegrity();
    // Runs the schema dialect's CREATE TABLE statements, all in one
    // transaction (or in the caller's). Anything else raises db::Error and
    // changes nothing.
    void ExecuteScript(const QString& script);
    // Appends and updates the rows of source's table into this database's
    // table of the same name, creating it from the source's definition
    // when it is missing. Rows the destination refuses are skipped and
    // counted; any other failure raises db::Error and copies nothing.
    CopyStats CopyRowsFrom(Database& source, const QString& table);

    void Begin();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_inTransaction; }

    sqlite3* Handle() const { return m_handle; }

private:
    friend class Query;
    sqlite3* Require() const; // the handle, or db::Error when closed
    void Exec(const char* sql);
    void OpenHandle(bool create);
    [[noreturn]] void Fail(sqlite3* handle) const;

    QString m_file;
    QByteArray m_password;
    sqlite3* m_handle = nullptr;
    bool m_inTransaction = false;
    QVector<Query*> m_queries; // live queries on this database
};

// Rewrites a statement of the system into what the engine runs: the reserved
// table name TRANSACTION is quoted outside string literals, quoted names and
// comments (except as the keyword after BEGIN, COMMIT, END or ROLLBACK).
QString AdaptSql(const QString& sql);

// Marks the upper halves of the x86 vector registers unused (vzeroupper) on
// processors with AVX; does nothing elsewhere. Qt's seeded byte hashing
// (qHashBits, behind every QHash of byte strings) uses 256-bit AES
// instructions on processors that have them and leaves those halves marked
// in use; until something clears them, every SSE instruction of the engine
// and its cipher waits on them, and a long report runs about 40 % slower.
// Called before stepping a statement and after anything that may run Qt
// code in between (event processing from a progress callback).
void ClearVectorState();

// The squeezed form of an SQL text used to compare definitions: characters
// below "!" and the apostrophe separate words; leading and trailing
// separators vanish and every inner run becomes one blank.
QString SqlSignature(const QString& text);

} // namespace db
