#include "platform/database/catalog.h"

#include "platform/database/statement.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The name of the table or of one of its indexes that the programs did not
// make as it stands, or "" when the table and its indexes are exactly the
// SQLite DDL of a definition the schema script can hold: so no index has an
// expression or a WHERE, and no column a check, default or type that the
// script could not have given it.
QString NotMadeByScript(sqlite3* handle, const QString& table) {
    const TableDef def = CatalogDefinition(handle, table);
    const QStringList ddl = SqliteDdl(def);
    QHash<QString, QString> made; // the name of each index the definition makes -> its text
    for (qsizetype i = 0; i < def.keys.size(); ++i)
        made.insert(def.name + QLatin1Char('.') + def.keys.at(i).name, ddl.at(i + 1));
    QString tableSql;
    Statement st(handle, QStringLiteral(
                             "select type, name, sql from sqlite_master where tbl_name=?1 collate nocase and "
                             "type in ('table', 'index') order by rowid"));
    st.BindText(1, def.name);
    while (st.Step()) {
        if (st.Text(0) == QLatin1String("table"))
            tableSql = st.Text(2);
        else if (st.IsNull(2) || made.value(st.Text(1)) != st.Text(2))
            return st.Text(1);
    }
    if (tableSql != ddl.at(0))
        return def.name;
    try {
        ParseScript(FormatDefinition(def));
    } catch (const Error&) {
        return def.name;
    }
    return {};
}

} // namespace

// The table's name as the catalog holds it, or empty when there is none.
QString CatalogTableName(sqlite3* handle, const QString& table) {
    Statement st(handle, QStringLiteral("select name from sqlite_master where type='table' and "
                                        "name=?1 collate nocase"));
    st.BindText(1, table);
    return st.Step() ? st.Text(0) : QString();
}

// Reads a table's definition back from the live catalog.
TableDef CatalogDefinition(sqlite3* handle, const QString& table) {
    TableDef def;
    QString sql;
    {
        Statement st(handle, QStringLiteral("select name, sql from sqlite_master where type='table' and "
                                            "name=?1 collate nocase"));
        st.BindText(1, table);
        if (!st.Step())
            throw Error(QStringLiteral("Table %1 does not exist").arg(table));
        def.name = st.Text(0);
        sql = st.Text(1);
    }

    // Ranges from the names of the checks: "<column> MINVALUE <value>".
    QHash<QString, QPair<QString, QString>> ranges; // upper-cased column -> min, max
    static const QRegularExpression check(
        QStringLiteral("CONSTRAINT \"([^\"]*) (MINVALUE|MAXVALUE) ([^\" ]+)\""),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = check.globalMatch(sql); it.hasNext();) {
        const auto match = it.next();
        auto& range = ranges[match.captured(1).toUpper()];
        (match.captured(2).toUpper() == QLatin1String("MINVALUE") ? range.first : range.second) =
            match.captured(3);
    }

    {
        Statement st(handle, QStringLiteral("PRAGMA table_info(%1)").arg(Quote(def.name)));
        while (st.Step()) {
            ColumnDef column;
            column.name = st.Text(1);
            column.type = st.Text(2);
            column.notNull = st.Int(3) != 0;
            column.defaultValue = st.IsNull(4) ? QString() : st.Text(4);
            const auto range = ranges.value(column.name.toUpper());
            column.minValue = range.first;
            column.maxValue = range.second;
            def.columns << column;
        }
    }

    QHash<QString, bool> unique;
    {
        Statement st(handle, QStringLiteral("PRAGMA index_list(%1)").arg(Quote(def.name)));
        while (st.Step())
            unique.insert(st.Text(1), st.Int(2) != 0);
    }
    // Creation order; the pragma lists the newest index first.
    QVector<KeyDef> primary, plain;
    Statement indexes(handle, QStringLiteral("select name from sqlite_master where type='index' and "
                                             "tbl_name=?1 collate nocase order by rowid"));
    indexes.BindText(1, def.name);
    const QString prefix = def.name + QLatin1Char('.');
    while (indexes.Step()) {
        const QString index = indexes.Text(0);
        KeyDef key;
        key.primary = unique.value(index);
        key.name = index.startsWith(prefix, Qt::CaseInsensitive) ? index.mid(prefix.size()) : index;
        Statement info(handle, QStringLiteral("PRAGMA index_info(%1)").arg(Quote(index)));
        while (info.Step()) {
            if (!info.IsNull(2))
                key.columns << info.Text(2);
        }
        (key.primary ? primary : plain) << key;
    }
    def.keys = primary + plain;
    return def;
}

bool MadeByScript(sqlite3* handle, const QString& table) {
    return NotMadeByScript(handle, table).isEmpty();
}

// Why the database's schema is not the program's to run, or "": the programs
// run only their own statements, so the catalog may hold plain tables and
// indexes, nothing that runs SQL of its own (a view, a trigger) or code of a
// module (a virtual table), and each of the program's table names only as a
// plain table made as the programs make it. Only the catalog is read:
// nothing it defines runs. False when the engine failed (its error stays on
// the handle).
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
    if (!problem->isEmpty() || rc != SQLITE_DONE)
        return !problem->isEmpty();
    try {
        for (const QString& table : ProgramTables()) {
            if (CatalogTableName(handle, table).isEmpty())
                continue;
            const QString part = NotMadeByScript(handle, table);
            if (!part.isEmpty()) {
                *problem = Tr("In the database, %1 is not as the programs make it; it is not used").arg(part);
                break;
            }
        }
    } catch (const Error&) {
        return false;
    }
    return true;
}

ChildRun RunInChild(const std::function<int(QByteArray*)>& work, int limitMs) {
    ChildRun run;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        run.error = errno;
        return run;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        run.error = errno;
        ::close(channel[0]);
        ::close(channel[1]);
        return run;
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(channel[0]);
        QByteArray answer;
        const int code = work(&answer);
        for (qsizetype done = 0; done < answer.size();) {
            const ssize_t n = ::write(channel[1], answer.constData() + done, size_t(answer.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ::_exit(code == 0 ? 1 : code);
            done += n;
        }
        ::_exit(code);
    }
    ::close(channel[1]);
    const auto now = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    const int64_t deadline = now() + limitMs;
    int status = 0;
    bool ended = false;
    bool reading = true;
    // What the child writes is read as it comes (a full pipe would stop it);
    // once it closed its end, it is waited for.
    while (now() < deadline) {
        if (reading) {
            pollfd ready{channel[0], POLLIN, 0};
            if (::poll(&ready, 1, int(std::max<int64_t>(deadline - now(), 0))) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(channel[0], buffer, sizeof(buffer));
            if (n > 0 && run.output.size() < (1 << 20))
                run.output.append(buffer, n);
            else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                reading = false;
            continue;
        }
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            ended = done == child;
            break;
        }
        ::usleep(1000);
    }
    ::close(channel[0]);
    if (!ended) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        run.end = ChildRun::TimedOut;
        return run;
    }
    if (WIFSIGNALED(status)) {
        run.end = ChildRun::Crashed;
        run.code = WTERMSIG(status);
    } else {
        run.end = ChildRun::Exited;
        run.code = WEXITSTATUS(status);
    }
    return run;
}

} // namespace db
