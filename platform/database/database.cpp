/*
 * Wraps the SQLite C API for the programs. Database opens one file through GuardedVfs, keys it,
 * takes an exclusive lock and has its catalog judged in a child process before anything else reads
 * it; it also creates and replaces keyed files, runs schema scripts, copies rows between databases
 * and runs integrity checks. Query compiles one statement from AdaptSql's rewrite, binds
 * parameters by name, and on Open reads every row into memory, so its getters read cells by
 * upper-cased column name. Each Query registers itself with its Database: Close releases their
 * statements before closing the handle, and the destructor detaches them. Transaction begins on
 * construction and rolls back in its destructor unless Commit succeeded.
 */
#include "platform/database/database.h"

#include "platform/database/catalog.h"
#include "platform/database/guardedfile.h"
#include "platform/database/safefile.h"
#include "platform/database/schemascript.h"
#include "platform/database/statement.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <utility>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace db {

// code is the engine's extended result code, or 0 when there is none. refusal is what the callers
// here pass for it: TakeRefusal's flag in EngineError, and true for a refused catalog in
// OpenHandle.
Error::Error(const QString& message, int code, bool refusal)
    : std::runtime_error(message.toStdString())
    , m_code(code)
    , m_refusal(refusal) {}

bool Error::IsConstraint() const {
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE (2067) masks
    // to SQLITE_CONSTRAINT (19).
    return (m_code & 0xff) == SQLITE_CONSTRAINT;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// A function of its own, built for AVX: the vector registers are not kept
// across a call, so clearing their upper halves here disturbs no caller.
__attribute__((target("avx"), noinline)) void ZeroUpper() {
    _mm256_zeroupper();
}
#endif

// ---------------------------------------------------------------------------
// Small helpers over the C API

QString Tr(const char* text) {
    // Texts built with Tr are looked up in the "database" translation context; the messages built
    // with QStringLiteral in this file stay untranslated.
    return QCoreApplication::translate("database", text);
}

// How long the judgement of a catalog and an integrity check may take.
constexpr int catalogLimitMs = 5000;
// Both limits are in milliseconds; the refusal texts show them divided by 1000, so 5000 appears as
// 5 seconds.
constexpr int integrityLimitMs = 5000;

// Why the database of the open, locked handle is refused for its catalog, or
// "". The engine parses every schema text of the catalog when it first reads
// it, and some texts crash this version of it (a CREATE TABLE ... AS SELECT);
// so the catalog is read and judged (CheckSchema) in a child process first.
// A crash there, or a catalog not judged within the limit, is a refusal.
// *judged is false when the engine failed there with an error (the caller
// then judges the catalog itself, once the engine read it without harm).
QString JudgeCatalog(sqlite3* handle, bool* judged) {
    // The file name of the "main" database serves only for the messages below.
    const QString file = QFile::decodeName(sqlite3_db_filename(handle, "main"));
    // The lambda runs in the child. It exits with status 1 when CheckSchema failed in the engine;
    // otherwise it exits with 0 and its answer is the problem text, which is empty for an accepted
    // catalog.
    const ChildRun run = RunInChild(
        [handle](QByteArray* answer) {
            QString problem;
            if (!CheckSchema(handle, &problem))
                return 1;
            *answer = problem.toUtf8();
            return 0;
        },
        catalogLimitMs);
    *judged = run.end != ChildRun::Exited || run.code == 0;
    switch (run.end) {
    case ChildRun::NotStarted:
        // A child that could not start is an error carrying errno's text, not a refusal of the
        // catalog.
        throw Error(QStringLiteral("The catalog of %1 cannot be checked: %2")
                        .arg(file, QString::fromLocal8Bit(std::strerror(run.error))));
    case ChildRun::Crashed:
        return Tr("The database engine fails on the catalog of %1 (signal %2); it is not used")
            .arg(file)
            .arg(run.code);
    case ChildRun::TimedOut:
        return Tr("The catalog of %1 cannot be read within %2 seconds; it is not used")
            .arg(file)
            .arg(catalogLimitMs / 1000);
    case ChildRun::Exited:
        break;
    }
    // Example: a child that exits with status 1 gives *judged false and "", so OpenHandle runs
    // CheckSchema itself once the engine has read the catalog.
    return run.code == 0 ? QString::fromUtf8(run.output) : QString();
}

QStringList ColumnNames(sqlite3* handle, const QString& table) {
    QStringList names;
    Statement st(handle, QStringLiteral("PRAGMA table_info(%1)").arg(Quote(table)));
    while (st.Step())
        names << st.Text(1);
    return names;
}

} // namespace

namespace {

// The engine's error, or the refusal when the engine could not open a file
// because the file layer refused its name.
Error EngineError(sqlite3* handle) {
    // The primary code is compared, so every extended form of SQLITE_CANTOPEN is covered. The file
    // layer's reason is taken only then, and when it is empty the engine's own message is used.
    const int code = sqlite3_extended_errcode(handle);
    if ((code & 0xff) == SQLITE_CANTOPEN) {
        bool file = false;
        const QString why = TakeRefusal(&file);
        if (!why.isEmpty())
            return Error(why, code, file);
    }
    return Error(QString::fromUtf8(sqlite3_errmsg(handle)), code);
}

} // namespace

void ThrowEngine(sqlite3* handle) {
    throw EngineError(handle);
}

// ---------------------------------------------------------------------------
// Statement rewrite and signature

void ClearVectorState() {
#if defined(__x86_64__) || defined(__i386__)
    // The CPU is asked once per process. Without AVX, or on other architectures, the call does
    // nothing.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ZeroUpper();
#endif
}

// Puts the bare word TRANSACTION, in any case, in double quotes so the engine reads it as a name.
// It stays as written right after BEGIN, COMMIT, END or ROLLBACK, after ':', and inside literals,
// quoted names and comments. Example: "select transaction from t" becomes select "TRANSACTION"
// from t, while "begin transaction" and ":transaction" are unchanged.
QString AdaptSql(const QString& sql) {
    static const QString keywordsBefore[] = {QStringLiteral("BEGIN"), QStringLiteral("COMMIT"),
                                             QStringLiteral("END"), QStringLiteral("ROLLBACK")};
    auto isWordChar = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
    };
    QString out;
    // Each quoted word adds two characters, so 16 spare characters cover eight of them before the
    // string must grow.
    out.reserve(sql.size() + 16);
    QString previousWord;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
        qsizetype end = i + 1;
        // ', " and ` let a doubled closing character stay inside (as in 'it''s'); ] has no such
        // escape. A token that is never closed runs to the end of the text.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') ||
            c == QLatin1Char('[')) {
            // A literal or a quoted name, left as it is ('' and "" stay inside).
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            while (end < n) {
                if (sql.at(end) == close) {
                    if (close != QLatin1Char(']') && end + 1 < n && sql.at(end + 1) == close) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            previousWord.clear();
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            // The newline itself is not part of the comment; the next round copies it.
            end = sql.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? n : end;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            end = sql.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
        } else if (isWordChar(c)) {
            while (end < n && isWordChar(sql.at(end)))
                ++end;
            const QString word = sql.mid(i, end - i);
            // Only ':' marks a parameter here; '$' counts as a word character, so "$transaction"
            // is a different word altogether.
            const bool parameter = i > 0 && sql.at(i - 1) == QLatin1Char(':');
            const bool keyword =
                std::any_of(std::begin(keywordsBefore), std::end(keywordsBefore), [&](const QString& k) {
                    return previousWord.compare(k, Qt::CaseInsensitive) == 0;
                });
            previousWord = word;
            if (!parameter && !keyword &&
                word.compare(QLatin1String("TRANSACTION"), Qt::CaseInsensitive) == 0) {
                out += QLatin1String("\"TRANSACTION\"");
                i = end;
                continue;
            }
        } else if (c.unicode() > 32) {
            previousWord.clear();
        }
        // Everything except a quoted TRANSACTION is copied unchanged.
        out += QStringView(sql).mid(i, end - i);
        i = end;
    }
    return out;
}

// Drops blanks, control characters and single quotes, and puts one blank wherever a run of them
// stood between kept characters, with none at either end. Example: "  a  'b'\n c " gives "a b c",
// and "a'b" gives "a b".
QString SqlSignature(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (const QChar c : text) {
        if (c.unicode() < 33 || c == QLatin1Char('\'')) {
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank)
            out += QLatin1Char(' ');
        pendingBlank = false;
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Query

Query::Query(Database& database, const QString& sql)
    : m_db(&database)
    , m_sql(sql) {
    // The registration lets Database::Close release this statement and lets ~Database clear m_db.
    m_db->m_queries.append(this);
}

Query::~Query() {
    // m_db is null once the Database has been destroyed, and that destructor already dropped this
    // query from its list.
    Release();
    if (m_db)
        m_db->m_queries.removeOne(this);
}

void Query::Release() {
    Close();
    // sqlite3_finalize accepts a null statement and does nothing with it.
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_columns.clear();
    m_names.clear();
}

void Query::SetSql(const QString& sql) {
    // The compiled statement and its bindings go with the old text; the next Prepare compiles the
    // new one.
    Release();
    m_sql = sql;
}

void Query::Prepare() {
    // Compilation is lazy and happens once: the binds, Open and Execute all reuse the statement
    // until Release.
    if (m_stmt)
        return;
    if (!m_db)
        throw Error(QStringLiteral("The query's database no longer exists"));
    sqlite3* handle = m_db->Require();
    const QByteArray text = AdaptSql(m_sql).toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &m_stmt, &tail) != SQLITE_OK)
        ThrowEngine(handle);
    if (!m_stmt)
        throw Error(QStringLiteral("The query has no statement"));
    // Only blanks, control characters and ';' may follow the first statement. "select 1;  "
    // passes, while "select 1; select 2" is released and refused.
    for (const char* p = tail; p && *p; ++p) {
        if (static_cast<unsigned char>(*p) > 32 && *p != ';') {
            Release();
            throw Error(QStringLiteral("A query runs one statement only"));
        }
    }
    // m_names keeps every column name in order, while m_columns keeps the first index for each
    // upper-cased name: for "select a, A", Column("a") is 0.
    const int count = sqlite3_column_count(m_stmt);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(m_stmt, i));
        m_names << name;
        if (!m_columns.contains(name.toUpper()))
            m_columns.insert(name.toUpper(), i);
    }
}

// Names are matched case-insensitively without their first character, whatever prefix it is, so
// "id" and ":id" both match ":ID" and also "@id". Nameless '?' parameters have no name and are
// skipped. Every matching index is returned, and no match at all throws.
QVector<int> Query::Parameter(const QString& name) {
    Prepare();
    QStringView wanted(name);
    if (wanted.startsWith(QLatin1Char(':')))
        wanted = wanted.mid(1);
    QVector<int> indexes;
    const int count = sqlite3_bind_parameter_count(m_stmt);
    for (int i = 1; i <= count; ++i) {
        const char* parameter = sqlite3_bind_parameter_name(m_stmt, i);
        if (parameter && *parameter &&
            QString::fromUtf8(parameter + 1).compare(wanted, Qt::CaseInsensitive) == 0)
            indexes << i;
    }
    if (indexes.isEmpty())
        throw Error(QStringLiteral("Parameter %1 not found").arg(name));
    return indexes;
}

void Query::BindText(const QString& name, const QString& value) {
    // An empty string is bound as "" so the column gets empty text, since a null pointer would
    // bind NULL. SQLITE_TRANSIENT makes the engine copy the bytes, which matters because bytes is
    // freed when this method returns.
    const QByteArray bytes = value.toUtf8();
    for (int index : Parameter(name))
        sqlite3_bind_text(m_stmt, index, bytes.isEmpty() ? "" : bytes.constData(), int(bytes.size()),
                          SQLITE_TRANSIENT);
}

void Query::BindInt(const QString& name, int64_t value) {
    for (int index : Parameter(name))
        sqlite3_bind_int64(m_stmt, index, value);
}

// The amount is stored as a real in whole units: 12345 ten-thousandths binds 1.2345, which Money
// turns back into 12345.
void Query::BindMoney(const QString& name, int64_t tenThousandths) {
    BindDouble(name, double(tenThousandths) / 10000.0);
}

// The timestamp is stored as a real, and DateTime reads it back the same way.
void Query::BindDateTime(const QString& name, double timestamp) {
    BindDouble(name, timestamp);
}

void Query::BindBool(const QString& name, bool value) {
    BindInt(name, value ? 1 : 0);
}

void Query::BindDouble(const QString& name, double value) {
    for (int index : Parameter(name))
        sqlite3_bind_double(m_stmt, index, value);
}

void Query::BindNull(const QString& name) {
    for (int index : Parameter(name))
        sqlite3_bind_null(m_stmt, index);
}

// Every row is read into memory before anything is returned, and then the statement is reset. A
// failure leaves the query closed with no rows, since Close has already cleared them.
void Query::Open() {
    Close();
    Prepare();
    sqlite3* handle = m_db->Require();
    QVector<QVector<Cell>> rows;
    const int count = sqlite3_column_count(m_stmt);
    // Cleared before the engine runs the statement, as Execute and Exec also do.
    ClearVectorState();
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
        QVector<Cell> row(count);
        for (int i = 0; i < count; ++i) {
            Cell& cell = row[i];
            cell.type = sqlite3_column_type(m_stmt, i);
            switch (cell.type) {
            case SQLITE_INTEGER:
                cell.integer = sqlite3_column_int64(m_stmt, i);
                break;
            case SQLITE_FLOAT:
                cell.real = sqlite3_column_double(m_stmt, i);
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                // The pointer is fetched before the size, as the engine requires, because fetching
                // text or a blob can convert the value and change its byte count.
                const void* data = cell.type == SQLITE_TEXT
                                       ? static_cast<const void*>(sqlite3_column_text(m_stmt, i))
                                       : sqlite3_column_blob(m_stmt, i);
                const int size = sqlite3_column_bytes(m_stmt, i);
                cell.bytes = QByteArray(static_cast<const char*>(data), size);
                break;
            }
            default:
                break;
            }
        }
        rows << row;
    }
    if (rc != SQLITE_DONE) {
        // The message and code are taken before the reset, so the error thrown is the one the step
        // reported.
        Error error(QString::fromUtf8(sqlite3_errmsg(handle)), sqlite3_extended_errcode(handle));
        sqlite3_reset(m_stmt);
        throw error;
    }
    sqlite3_reset(m_stmt);
    m_rows = std::move(rows);
    m_row = 0;
    m_open = true;
}

// m_row can reach m_rows.size(), one past the last row, and goes no further.
void Query::Next() {
    if (m_row < m_rows.size())
        ++m_row;
}

// A reset keeps both the compiled statement and its bindings, so a later Open or Execute runs it
// again with the same values.
void Query::Close() {
    if (m_stmt)
        sqlite3_reset(m_stmt);
    m_rows.clear();
    m_row = 0;
    m_open = false;
}

// Rows a statement returns are stepped through and thrown away. A read-only statement reports 0
// changes, since sqlite3_changes would otherwise report the count of the connection's last write.
int64_t Query::Execute() {
    Close();
    Prepare();
    sqlite3* handle = m_db->Require();
    ClearVectorState();
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        Error error(QString::fromUtf8(sqlite3_errmsg(handle)), sqlite3_extended_errcode(handle));
        sqlite3_reset(m_stmt);
        throw error;
    }
    const int64_t changes = sqlite3_stmt_readonly(m_stmt) ? 0 : sqlite3_changes(handle);
    sqlite3_reset(m_stmt);
    return changes;
}

int Query::Column(const QString& name) const {
    // Returns -1 for an unknown name, and also before Prepare or after Release, when the map is
    // empty.
    return m_columns.value(name.toUpper(), -1);
}

// Every getter goes through this, so an unknown column or a missing current row throws instead of
// giving a default.
const Query::Cell& Query::Field(const QString& name) const {
    const int column = Column(name);
    if (column < 0)
        throw Error(QStringLiteral("Field %1 not found").arg(name));
    if (Eof())
        throw Error(QStringLiteral("No current row for field %1").arg(name));
    return m_rows.at(m_row).at(column);
}

bool Query::HasField(const QString& name) const {
    return Column(name) >= 0;
}

bool Query::IsNull(const QString& name) const {
    return Field(name).type == SQLITE_NULL;
}

QString Query::Text(const QString& name) const {
    const Cell& cell = Field(name);
    switch (cell.type) {
    case SQLITE_INTEGER:
        return QString::number(cell.integer);
    case SQLITE_FLOAT:
        // 15 significant digits: 1.0/3 gives "0.333333333333333", and 0.1 gives "0.1".
        return QString::number(cell.real, 'g', 15);
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return QString::fromUtf8(cell.bytes);
    default:
        return {};
    }
}

QByteArray Query::Bytes(const QString& name) const {
    const Cell& cell = Field(name);
    if (cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB)
        return cell.bytes;
    // A number comes back as its text: an integer cell holding 42 gives "42".
    return Text(name).toUtf8();
}

int64_t Query::Int(const QString& name) const {
    const Cell& cell = Field(name);
    switch (cell.type) {
    case SQLITE_INTEGER:
        return cell.integer;
    case SQLITE_FLOAT:
        // A real is truncated toward zero, so 2.9 gives 2 and -2.9 gives -2; NaN and infinities
        // give 0.
        return std::isfinite(cell.real) ? int64_t(cell.real) : 0;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        bool ok = false;
        // Text is tried as a whole integer first and then as a real, so " 12 " gives 12, "12.7"
        // gives 12, and "abc" gives 0.
        const int64_t value = cell.bytes.trimmed().toLongLong(&ok);
        if (ok)
            return value;
        const double real = cell.bytes.trimmed().toDouble(&ok);
        return ok && std::isfinite(real) ? int64_t(real) : 0;
    }
    default:
        return 0;
    }
}

double Query::Double(const QString& name) const {
    const Cell& cell = Field(name);
    switch (cell.type) {
    case SQLITE_INTEGER:
        return double(cell.integer);
    case SQLITE_FLOAT:
        return cell.real;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        // Text that is not a number gives 0.
        return cell.bytes.trimmed().toDouble();
    default:
        return 0;
    }
}

int64_t Query::Money(const QString& name) const {
    // Rounds to the nearest unit, so 1.2345 read back as 1.23449999… still gives 12345.
    return std::llrint(Double(name) * 10000.0);
}

double Query::DateTime(const QString& name) const {
    return Double(name);
}

bool Query::Bool(const QString& name) const {
    const Cell& cell = Field(name);
    // Integers are judged by value. Everything else goes through Double, so "0.0", "abc" and NULL
    // are all false.
    return cell.type == SQLITE_INTEGER ? cell.integer != 0 : Double(name) != 0;
}

QVariant Query::Value(const QString& name) const {
    const Cell& cell = Field(name);
    switch (cell.type) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(cell.integer));
    case SQLITE_FLOAT:
        return QVariant(cell.real);
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        // A blob comes back as a QString decoded from UTF-8, not as raw bytes; Bytes gives the raw
        // form.
        return QVariant(QString::fromUtf8(cell.bytes));
    default:
        return {};
    }
}

QStringList Query::FieldNames() const {
    return m_names;
}

// Counts the rows read by the last Open; it is 0 after Close or SetSql.
int Query::RecordCount() {
    return int(m_rows.size());
}

// ---------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Database& database)
    : m_db(database) {
    // Begin throws when a transaction is already active, so a second Transaction on the same
    // Database fails to construct.
    m_db.Begin();
}

Transaction::~Transaction() {
    if (m_done)
        return;
    // A destructor must not throw, so any failure of the rollback is dropped.
    try {
        m_db.Rollback();
    } catch (...) {
        // The connection is gone or broken; nothing is left to undo.
    }
}

void Transaction::Commit() {
    // m_done is set only after the commit succeeds; when Commit throws, the destructor still rolls
    // back whatever the engine holds open.
    m_db.Commit();
    m_done = true;
}

// ---------------------------------------------------------------------------
// Database

Database::Database() = default;

Database::~Database() {
    // Close has released every query's statement; clearing m_db makes their next Prepare throw and
    // stops their destructors from touching this list.
    Close();
    for (Query* query : std::as_const(m_queries))
        query->m_db = nullptr;
}

void Database::SetFile(const QString& fileName) {
    m_file = fileName;
}

void Database::SetPassword(const QByteArray& password) {
    m_password = password;
}

bool Database::FileExists() const {
    return !m_file.isEmpty() && QFileInfo(m_file).isFile();
}

sqlite3* Database::Require() const {
    if (!m_handle)
        throw Error(QStringLiteral("The database is not open"));
    return m_handle;
}

// sqlite3_exec runs every statement in the text in turn and stops at the first failure.
void Database::Exec(const char* sql) {
    ClearVectorState();
    if (sqlite3_exec(Require(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        ThrowEngine(m_handle);
}

// The error is built before the close, because closing frees the handle that holds the message.
// NoteDatabase(handle, -1) pairs with OpenHandle's NoteDatabase(handle, 1), as Close does.
void Database::Fail(sqlite3* handle) const {
    const Error error = EngineError(handle);
    NoteDatabase(handle, -1);
    sqlite3_close_v2(handle);
    throw error;
}

// The steps run in this order: open, key, lock, judge the catalog in a child, switch the journal
// mode (the first in-process read of the catalog), judge in process if the child could not, and
// then accept or refuse. Any failure closes the handle, so m_handle is set only on full success.
void Database::OpenHandle(bool create) {
    if (m_handle)
        throw Error(QStringLiteral("The database is already open"));
    if (m_file.isEmpty())
        throw Error(QStringLiteral("No database file is set"));
    sqlite3* handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    // Cleared so that TakeRefusal in EngineError reports only a refusal from this open.
    ClearRefusal();
    const int rc = sqlite3_open_v2(QFile::encodeName(m_file).constData(), &handle, flags, GuardedVfs());
    // Only when no handle came back at all is the error read from rc alone.
    if (!handle)
        throw Error(QString::fromUtf8(sqlite3_errstr(rc)), rc);
    NoteDatabase(handle, 1);
    if (rc != SQLITE_OK)
        Fail(handle);
    // With extended codes on, every Error built from this handle carries the extended code that
    // IsConstraint masks.
    sqlite3_extended_result_codes(handle, 1);
    // The password goes to the engine only through its key call, never as
    // statement text.
    if (!m_password.isEmpty() &&
        sqlite3_key(handle, m_password.constData(), int(m_password.size())) != SQLITE_OK)
        Fail(handle);
    // Exclusive locking mode keeps every lock once taken; the empty
    // exclusive transaction takes it now, so a second program fails here.
    if (sqlite3_exec(handle, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        Fail(handle);
    // The catalog is judged before anything here reads it (see JudgeCatalog).
    bool judged = false;
    QString problem = JudgeCatalog(handle, &judged);
    // The journal is truncated, never deleted: in the server's folder (sticky,
    // shared by the operators) a journal one operator left behind could not
    // be deleted by another, but it can be reset. (Until now, the exclusive
    // locking mode kept the journal a transaction played back.) This reads the
    // catalog: a wrong password or a foreign file fails here.
    if (problem.isEmpty() &&
        sqlite3_exec(handle, "PRAGMA journal_mode=TRUNCATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(handle);
    // The judgement failed in the engine: it is made here, on the catalog the
    // engine has now read without harm, or the engine's error stands.
    if (!judged && !CheckSchema(handle, &problem))
        Fail(handle);
    // A refused catalog closes the handle and throws with code 0 and the refusal flag set.
    if (!problem.isEmpty()) {
        NoteDatabase(handle, -1);
        sqlite3_close_v2(handle);
        throw Error(problem, 0, true);
    }
    // Waits up to 5000 ms for a lock held elsewhere before a statement fails as busy.
    sqlite3_busy_timeout(handle, 5000);
    m_handle = handle;
    m_inTransaction = false;
}

void Database::Open() {
    OpenHandle(false);
}

void Database::Close() {
    for (Query* query : std::as_const(m_queries))
        query->Release();
    if (m_handle) {
        NoteDatabase(m_handle, -1);
        sqlite3_close_v2(m_handle); // an open transaction is rolled back
    }
    m_handle = nullptr;
    m_inTransaction = false;
}

// Builds a new keyed file beside m_file and moves it over the name, then opens it. Running as
// root, an existing file not owned by root is refused.
void Database::CreateEmpty() {
    if (m_password.isEmpty())
        throw Error(QStringLiteral("The database password is empty"));
    Close();
    // An existing file is replaced by one with its mode and group; anything
    // but a file of its own at the name is refused.
    struct stat st {};
    const FileKind kind = KindOf(m_file, &st);
    // Missing and Regular are the only kinds accepted; anything else at the name throws.
    const bool exists = kind == FileKind::Regular;
    if (kind != FileKind::Missing && !exists)
        throw Error(RefusedFileText(m_file, kind));
    if (exists && ::geteuid() == 0 && st.st_uid != 0)
        throw Error(Tr("%1 does not belong to root; it is not used").arg(m_file));
    // The name is copied because CreateBeside points m_file at the temporary file.
    const QString target = m_file;
    // st_mode & 0777 keeps only the permission bits, so a file of mode 0100640 gives 0640; a new
    // file gets 0644 and the effective group.
    CreateBeside(target, exists ? st.st_mode & 0777 : 0644, exists ? st.st_gid : ::getegid());
    MoveOver(target);
    OpenHandle(false);
}

// On success the new file beside path is open, keyed with m_password, and m_file names it.
void Database::CreateBeside(const QString& path, mode_t mode, gid_t group) {
    if (m_password.isEmpty())
        throw Error(QStringLiteral("The database password is empty"));
    Close();
    QString temp;
    // The descriptor serves only to create the file; the engine opens the file again by name.
    const int fd = db::CreateBeside(path, mode, 0, group, &temp);
    if (fd < 0)
        throw Error(QStringLiteral("Cannot create a file beside %1: %2")
                        .arg(path, QString::fromLocal8Bit(strerror(errno))));
    ::close(fd);
    m_file = temp;
    try {
        OpenHandle(true);
        // Writes the first page, so that the new file is keyed from the start.
        Exec("PRAGMA user_version=0");
    } catch (...) {
        // A file that could not be opened and keyed is removed along with any journal the engine
        // left beside it.
        Close();
        ::unlink(QFile::encodeName(temp).constData());
        ::unlink(QFile::encodeName(temp + QStringLiteral("-journal")).constData());
        throw;
    }
}

// The database is left closed, and m_file names path afterwards.
void Database::MoveOver(const QString& path) {
    Close();
    // The new file's journal is empty once its last transaction ended; an
    // empty journal of root's takes the place of whatever stood at the
    // journal's name, so that nothing is played onto the new file.
    ::unlink(QFile::encodeName(m_file + QStringLiteral("-journal")).constData());
    // When either step fails, errno's text goes into the error, and m_file still names the file
    // that was not moved.
    if (!ReplaceWithCopy(path + QStringLiteral("-journal"), -1, 0600, 0, 0) || !RenameOver(m_file, path))
        throw Error(
            QStringLiteral("Cannot replace %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    m_file = path;
}

// An empty password is refused. m_password changes only after the engine has rekeyed, so a later
// reopen uses the key the file now has.
void Database::ChangePassword(const QByteArray& password) {
    if (password.isEmpty())
        throw Error(QStringLiteral("The database password is empty"));
    if (m_inTransaction)
        throw Error(QStringLiteral("The password cannot change inside a transaction"));
    if (sqlite3_rekey(Require(), password.constData(), int(password.size())) != SQLITE_OK)
        ThrowEngine(m_handle);
    m_password = password;
}

// The escape makes '_' literal, so only names that begin with "sqlite_" are left out. Sorting
// ignores case and breaks ties by code point, so "a", "B", "A" sort as "A", "a", "B".
QStringList Database::TableNames() {
    QStringList names;
    Statement st(Require(), QStringLiteral("select name from sqlite_master where type='table' and "
                                           "name not like 'sqlite\\_%' escape '\\'"));
    while (st.Step())
        names << st.Text(0);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

bool Database::MadeByScript(const QString& table) {
    return db::MadeByScript(Require(), table);
}

// Returns one entry per line the check reported, for example a single "ok". An engine error inside
// the check throws that error's text.
QStringList Database::CheckIntegrity() {
    sqlite3* handle = Require();
    // Index expressions run for every row of their table, and their cost is
    // the writer's choice: the check runs in a child process, within a limit.
    const ChildRun run = RunInChild(
        [handle](QByteArray* answer) {
            sqlite3_stmt* st = nullptr;
            int rc = sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &st, nullptr);
            if (rc == SQLITE_OK) {
                while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                    *answer += QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + '\n';
            }
            // This covers both a failed prepare and a failed step; the error text replaces any
            // lines already gathered.
            if (rc != SQLITE_DONE)
                *answer = sqlite3_errmsg(handle);
            sqlite3_finalize(st);
            return rc == SQLITE_DONE ? 0 : 1;
        },
        integrityLimitMs);
    switch (run.end) {
    case ChildRun::NotStarted:
        throw Error(QStringLiteral("The integrity check of %1 cannot run: %2")
                        .arg(m_file, QString::fromLocal8Bit(std::strerror(run.error))));
    case ChildRun::Crashed:
        throw Error(Tr("The database engine fails on %1 in its integrity check (signal %2)")
                        .arg(m_file)
                        .arg(run.code));
    case ChildRun::TimedOut:
        throw Error(Tr("The integrity check of %1 does not end within %2 seconds")
                        .arg(m_file)
                        .arg(integrityLimitMs / 1000));
    case ChildRun::Exited:
        break;
    }
    if (run.code != 0)
        throw Error(QString::fromUtf8(run.output));
    return QString::fromUtf8(run.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString Database::ExportDefinition(const QString& table) {
    return FormatDefinition(CatalogDefinition(Require(), table));
}

// The whole script is parsed and turned into DDL before anything is written, so a parse error
// leaves the database untouched. The statements join a transaction that is already active, or else
// run in one of their own, which rolls back if any statement fails.
void Database::ExecuteScript(const QString& script) {
    Require();
    const QVector<TableDef> tables = ParseScript(script);
    if (tables.isEmpty())
        throw Error(QStringLiteral("The schema script holds no table"));
    QStringList ddl;
    for (const TableDef& table : tables)
        ddl << SqliteDdl(table);
    std::unique_ptr<Transaction> own;
    if (!m_inTransaction)
        own = std::make_unique<Transaction>(*this);
    for (const QString& statement : std::as_const(ddl))
        Exec(statement.toUtf8().constData());
    if (own)
        own->Commit();
}

// Copies every row of the source table into the table of the same name here, creating the table
// from the source's definition when it is missing. Columns are matched by name, ignoring case.
// Rows a constraint refuses are counted as skipped, and any other engine error throws and rolls
// back a transaction this call opened.
CopyStats Database::CopyRowsFrom(Database& source, const QString& table) {
    sqlite3* handle = Require();
    sqlite3* from = source.Require();
    const QString sourceName = CatalogTableName(from, table);
    if (sourceName.isEmpty())
        throw Error(QStringLiteral("Table %1 does not exist").arg(table));

    std::unique_ptr<Transaction> own;
    if (!m_inTransaction)
        own = std::make_unique<Transaction>(*this);
    QString name = CatalogTableName(handle, table);
    if (name.isEmpty()) {
        // m_inTransaction is already true here, so the new table is created inside the same
        // transaction as the copy.
        ExecuteScript(source.ExportDefinition(sourceName));
        name = CatalogTableName(handle, table);
    }

    // The destination columns that have a source column of the same name,
    // each with the index of that source column; the parameter of a column
    // in both statements is its position here.
    Statement rows(from, QStringLiteral("select * from %1").arg(Quote(sourceName)));
    QHash<QString, int> sourceColumns;
    // Upper-cased names map to source positions; when two columns share a name, the later one
    // wins.
    for (int i = 0; i < sqlite3_column_count(rows.get()); ++i)
        sourceColumns.insert(QString::fromUtf8(sqlite3_column_name(rows.get(), i)).toUpper(), i);
    QStringList common;
    QVector<int> sourceIndex;
    for (const QString& column : ColumnNames(handle, name)) {
        if (sourceColumns.contains(column.toUpper())) {
            common << column;
            sourceIndex << sourceColumns.value(column.toUpper());
        }
    }

    // The destination's key, when the source gives every key column.
    QStringList key;
    // The first primary key of the destination definition is used. The key is dropped unless every
    // one of its columns is in common, and then every row is only inserted.
    for (const KeyDef& k : CatalogDefinition(handle, name).keys) {
        if (k.primary) {
            key = k.columns;
            break;
        }
    }
    for (const QString& column : std::as_const(key)) {
        if (!common.contains(column, Qt::CaseInsensitive)) {
            key.clear();
            break;
        }
    }

    QStringList names, values, sets, where;
    for (int i = 0; i < common.size(); ++i) {
        // Parameters are numbered by position in common, and the where clause reuses the same
        // numbers. With common [id, name] and key [id], the update reads set id=?1, name=?2 where
        // id=?1 (names quoted), so each value is bound once.
        const QString parameter = QLatin1Char('?') + QString::number(i + 1);
        names << Quote(common.at(i));
        values << parameter;
        sets << Quote(common.at(i)) + QLatin1Char('=') + parameter;
    }
    for (const QString& column : std::as_const(key)) {
        const int i = int(common.indexOf(column));
        where << Quote(column) + QStringLiteral("=?") + QString::number(i + 1);
    }
    // With no column in common, each source row inserts one row of default values.
    const QString insertSql =
        common.isEmpty()
            ? QStringLiteral("insert into %1 default values").arg(Quote(name))
            : QStringLiteral("insert into %1 (%2) values (%3)")
                  .arg(Quote(name), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
    Statement insert(handle, insertSql);
    std::unique_ptr<Statement> update;
    if (!key.isEmpty())
        update = std::make_unique<Statement>(handle, QStringLiteral("update %1 set %2 where %3")
                                                         .arg(Quote(name), sets.join(QStringLiteral(", ")),
                                                              where.join(QStringLiteral(" and "))));

    // Runs one write: true when done, false when a constraint refused it.
    auto write = [&](sqlite3_stmt* st) {
        for (int i = 0; i < sourceIndex.size(); ++i)
            sqlite3_bind_value(st, i + 1, sqlite3_column_value(rows.get(), sourceIndex.at(i)));
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc == SQLITE_DONE)
            return true;
        if ((rc & 0xff) == SQLITE_CONSTRAINT)
            return false;
        ThrowEngine(handle);
    };

    CopyStats stats;
    while (rows.Step()) {
        if (update) {
            if (!write(update->get())) {
                ++stats.skipped;
                continue;
            }
            // An update that changed no row means the key was not there yet, so the row is
            // inserted. For example, id 7 missing here becomes an insert, while id 7 present
            // becomes an update and counts as copied.
            if (sqlite3_changes(handle) > 0) {
                ++stats.copied;
                continue;
            }
        }
        if (write(insert.get()))
            ++stats.copied;
        else
            ++stats.skipped;
    }
    if (own)
        own->Commit();
    return stats;
}

// Transactions do not nest: a second Begin throws before anything is sent to the engine.
void Database::Begin() {
    Require();
    if (m_inTransaction)
        throw Error(QStringLiteral("A transaction is already active; transactions do not nest"));
    Exec("BEGIN");
    m_inTransaction = true;
}

void Database::Commit() {
    if (!m_inTransaction)
        throw Error(QStringLiteral("No transaction is active"));
    // After a failed COMMIT the flag follows the engine: a COMMIT that failed as busy leaves the
    // transaction open, so it can be committed again or rolled back.
    if (sqlite3_exec(Require(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error error(QString::fromUtf8(sqlite3_errmsg(m_handle)), sqlite3_extended_errcode(m_handle));
        m_inTransaction = !sqlite3_get_autocommit(m_handle);
        throw error;
    }
    m_inTransaction = false;
}

void Database::Rollback() {
    // The flag is cleared first, so it stays false even if ROLLBACK throws. ROLLBACK is sent only
    // when the engine has a transaction open, so with no handle or no transaction the call only
    // clears the flag.
    m_inTransaction = false;
    if (m_handle && !sqlite3_get_autocommit(m_handle))
        Exec("ROLLBACK");
}

} // namespace db
