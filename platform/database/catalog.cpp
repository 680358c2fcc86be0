#include "platform/database/catalog.h"

#include <QCoreApplication>
#include <QStringList>
#include <sqlite3.h>

namespace db {

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("database", text);
}

// The program's own tables.
const QStringList& ProgramTables() {
    static const QStringList names{
        QStringLiteral("TRANSACTION"),      QStringLiteral("PRICELIST"),     QStringLiteral("GENERATOR"),
        QStringLiteral("DISCOUNT"),         QStringLiteral("CONFIG"),        QStringLiteral("COMPUTER"),
        QStringLiteral("CARDTYPE"),         QStringLiteral("CARDHISTORY"),   QStringLiteral("CARD"),
        QStringLiteral("CANCELLEDPAYMENT"), QStringLiteral("CANCELLEDITEM"), QStringLiteral("CANCELLED"),
        QStringLiteral("BILLPAYMENT"),      QStringLiteral("BILLITEM"),      QStringLiteral("BILL"),
    };
    return names;
}

// What a CREATE statement of the catalog makes, as the engine reads it
// (blanks and comments skipped, TEMP and UNIQUE passed over): TABLE, INDEX,
// VIEW, TRIGGER, VIRTUAL, or empty for anything else.
QString CreatedKind(const QString& sql) {
    QStringList words;
    qsizetype pos = 0;
    const qsizetype n = sql.size();
    while (pos < n && words.size() < 4) {
        const QChar c = sql.at(pos);
        if (c.unicode() <= 32) {
            ++pos;
        } else if (sql.mid(pos, 2) == QLatin1String("--")) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), pos);
            pos = end < 0 ? n : end + 1;
        } else if (sql.mid(pos, 2) == QLatin1String("/*")) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), pos + 2);
            pos = end < 0 ? n : end + 2;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype end = pos;
            while (end < n && (sql.at(end).isLetterOrNumber() || sql.at(end) == QLatin1Char('_')))
                ++end;
            const QString word = sql.mid(pos, end - pos).toUpper();
            pos = end;
            if (word != QLatin1String("TEMP") && word != QLatin1String("TEMPORARY") &&
                word != QLatin1String("UNIQUE"))
                words << word;
        } else {
            break;
        }
    }
    if (words.size() < 2 || words.at(0) != QLatin1String("CREATE"))
        return {};
    static const QStringList kinds{QStringLiteral("TABLE"), QStringLiteral("INDEX"), QStringLiteral("VIEW"),
                                   QStringLiteral("TRIGGER"), QStringLiteral("VIRTUAL")};
    return kinds.contains(words.at(1)) ? words.at(1) : QString();
}

} // namespace

// Why the database's schema is not the program's to run, or "": the programs
// run only their own statements, so the catalog may hold plain tables and
// indexes, nothing that runs SQL of its own (a view, a trigger) or code of a
// module (a virtual table), and each of the program's table names only as a
// plain table. Only the catalog's rows are read: nothing they define runs.
// False when the engine failed (its error stays on the handle).
bool CheckSchema(sqlite3* handle, QString* problem) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(handle, "select name, sql from sqlite_master", -1, &st, nullptr) != SQLITE_OK)
        return false;
    int rc = SQLITE_DONE;
    while (problem->isEmpty() && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                               sqlite3_column_bytes(st, 0));
        if (sqlite3_column_type(st, 1) == SQLITE_NULL)
            continue; // an index the engine made for a key
        const QString kind = CreatedKind(QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1)));
        if (kind == QLatin1String("VIEW"))
            *problem = Tr("The database holds the view %1; it is not used");
        else if (kind == QLatin1String("TRIGGER"))
            *problem = Tr("The database holds the trigger %1; it is not used");
        else if (kind == QLatin1String("VIRTUAL"))
            *problem = Tr("The database holds the virtual table %1; it is not used");
        else if (kind.isEmpty())
            *problem = Tr("The database holds %1, which is neither a table nor an index; it is not used");
        else if (kind != QLatin1String("TABLE") && ProgramTables().contains(name, Qt::CaseInsensitive))
            *problem = Tr("In the database, %1 is not a plain table; it is not used");
        if (!problem->isEmpty())
            *problem = problem->arg(name);
    }
    sqlite3_finalize(st);
    return !problem->isEmpty() || rc == SQLITE_DONE;
}

} // namespace db
