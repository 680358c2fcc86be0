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

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// Every failure of the engine; what() is the engine's own message.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message, int code = 0);
    QString message() const { return QString::fromUtf8(what()); }
    int code() const { return m_code; }

private:
    int m_code;
};

class Database;

// One SQL statement with :NAME parameters, typed binds and rows read by
// field name. Open() runs a SELECT and stands on its first row; Next()
// moves on; Eof() tells when the rows are done. Execute() runs any other
// statement and returns the number of changed rows.
class Query {
public:
    explicit Query(Database& database, const QString& sql = {});
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void SetSql(const QString& sql); // closes the query and clears the binds
    QString Sql() const { return m_sql; }

    // Binds (the parameter name without the colon, any case).
    void BindText(const QString& name, const QString& value);
    void BindInt(const QString& name, int64_t value);
    void BindMoney(const QString& name, int64_t tenThousandths); // FLOAT column
    void BindDateTime(const QString& name, double timestamp);    // REAL days
    void BindBool(const QString& name, bool value);              // 1 / 0
    void BindDouble(const QString& name, double value);
    void BindNull(const QString& name);

    void Open();
    bool Eof() const { return m_eof; }
    void Next();
    void Close();
    int64_t Execute();

    // Fields of the current row, by name (any case). A NULL reads as the
    // empty text, 0 or false; IsNull tells it apart.
    bool HasField(const QString& name) const;
    bool IsNull(const QString& name) const;
    QString Text(const QString& name) const;
    int64_t Int(const QString& name) const;
    int64_t Money(const QString& name) const; // rounded to ten-thousandths
    double DateTime(const QString& name) const;
    double Double(const QString& name) const;
    bool Bool(const QString& name) const; // any non-zero is true
    QStringList FieldNames() const;
    int RecordCount(); // re-runs the statement to count its rows

private:
    void Prepare();
    int Column(const QString& name) const;
    void Step();

    Database& m_db;
    QString m_sql;
    sqlite3_stmt* m_stmt = nullptr;
    QHash<QString, int> m_columns; // upper-cased name -> index
    bool m_eof = true;
    bool m_open = false;
};

// A scoped transaction: rolls back when it ends without Commit().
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
    // lock; never creates the file. A wrong password fails here.
    void Open();
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // Makes a new, empty file under the password (replacing any file).
    void CreateEmpty();
    void ChangePassword(const QByteArray& password);

    QStringList TableNames();                        // sorted, case-insensitive
    QString ExportDefinition(const QString& table);  // the schema script's text form
    void ExecuteScript(const QString& script);       // the schema's dialect, one transaction
    CopyStats CopyRowsFrom(Database& source, const QString& table);

    void Begin();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_inTransaction; }

    sqlite3* Handle() const { return m_handle; }

private:
    QString m_file;
    QByteArray m_password;
    sqlite3* m_handle = nullptr;
    bool m_inTransaction = false;
};

// Rewrites a statement of the system into what the engine runs: the reserved
// table name TRANSACTION is quoted outside string literals.
QString AdaptSql(const QString& sql);

} // namespace db
