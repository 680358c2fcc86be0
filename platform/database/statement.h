#pragma once

// Small helpers of the engine layer over SQLite's C API, shared by its units.

#include "platform/database/database.h"

#include <QString>
#include <sqlite3.h>

namespace db {

// Raises the engine's error on the handle as db::Error (or the file layer's
// refusal, when the engine could not open a file because of it).
[[noreturn]] void ThrowEngine(sqlite3* handle);

// A prepared statement that is finalized on every path.
class Statement {
public:
    Statement(sqlite3* handle, const QString& sql)
        : m_handle(handle) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            ThrowEngine(handle);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }
    // True on a row, false when done; raises on an error.
    bool Step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        ThrowEngine(m_handle);
    }
    void BindText(int index, const QString& value) {
        const QByteArray bytes = value.toUtf8();
        sqlite3_bind_text(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    QString Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
    }
    int Int(int column) const { return sqlite3_column_int(m_stmt, column); }
    bool IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

private:
    sqlite3* m_handle;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace db
