// The review's reports on a large database: 1 M sessions and 300 k paid bills
// with two items each. Each report query runs through the report runner and,
// on the same file with the same SQL, through the sqlcipher shell; the
// figures are printed side by side. Asserts nothing.
//
// bench_review [sessions] [bills]

#include "platform/database/database.h"
#include "server/admin/u_export.h"
#include "server/core/dm_lumorasrv.h"
#include "setup/schema/schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

const QByteArray Password = QByteArrayLiteral("bench-password-of-32-characters!");

// The statement as the engine runs it, the parameters written as literals.
QString ShellSql(int queryId, double from, double to) {
    // The shell takes no bound parameters, so each one is written into the text; 'g' with 17
    // digits gives enough digits to round-trip the double, so the shell compares against the same
    // range bounds as the bound runs.
    QString sql = db::AdaptSql(ReportQuery(queryId).sql);
    sql.replace(QStringLiteral(":DATEFROM"), QString::number(from, 'g', 17));
    sql.replace(QStringLiteral(":DATETO"), QString::number(to, 'g', 17));
    sql.replace(QStringLiteral(":USERNAME"), QStringLiteral("'*'"));
    sql.replace(QStringLiteral(":BILLNO"), QStringLiteral("150000"));
    return sql;
}

// The same statement stepped through the engine's C API in this process,
// rows read and dropped, from the vector state the database layer sets before
// a step: what the runner adds shows against it.
double EngineMs(db::Database& database, int queryId, double from, double to) {
    // The time covers prepare, binding, stepping every row and finalize; a parameter is bound only
    // when the statement names it, since a zero index means it is absent.
    const QByteArray sql = db::AdaptSql(ReportQuery(queryId).sql).toUtf8();
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database.Handle(), sql.constData(), int(sql.size()), &statement, nullptr);
    auto bind = [&](const char* name, double value) {
        if (const int index = sqlite3_bind_parameter_index(statement, name))
            sqlite3_bind_double(statement, index, value);
    };
    bind(":DATEFROM", from);
    bind(":DATETO", to);
    if (const int index = sqlite3_bind_parameter_index(statement, ":USERNAME"))
        sqlite3_bind_text(statement, index, "*", 1, SQLITE_STATIC);
    if (const int index = sqlite3_bind_parameter_index(statement, ":BILLNO"))
        sqlite3_bind_int64(statement, index, 150000);
    db::ClearVectorState();
    while (sqlite3_step(statement) == SQLITE_ROW) {
    }
    sqlite3_finalize(statement);
    return double(timer.nsecsElapsed()) / 1e6;
}

// The shell's own timing of each statement (".timer on"), in milliseconds.
std::vector<double> ShellTimes(const QString& file, const QStringList& statements) {
    // The key comes first, then a query on sqlite_master; result rows after that go to /dev/null
    // while .timer prints one Run Time line per statement.
    QString script =
        QStringLiteral("PRAGMA key='%1';\nselect count(*) from sqlite_master;\n.output /dev/null\n"
                       ".timer on\n")
            .arg(QString::fromLatin1(Password));
    // Newlines become spaces so each statement sits on one line ended by a semicolon.
    for (const QString& statement : statements)
        script += QString(statement).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QStringLiteral(";\n");
    QProcess shell;
    shell.start(QStringLiteral("sqlcipher"), {file});
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    // A timeout of -1 waits for the shell without limit.
    shell.waitForFinished(-1);
    const QString out = QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError());
    std::vector<double> times;
    // The shell reports seconds; "Run Time: real 0.123" becomes 123 ms.
    const QRegularExpression re(QStringLiteral("Run Time: real ([0-9.]+)"));
    for (auto it = re.globalMatch(out); it.hasNext();)
        times.push_back(it.next().captured(1).toDouble() * 1000.0);
    // On a count mismatch the first 2000 characters of the output go to stderr and the shorter
    // list is still returned.
    if (times.size() != size_t(statements.size()))
        std::fprintf(stderr, "shell: %s\n", qPrintable(out.left(2000)));
    return times;
}

double Ms(QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A fixed default locale keeps locale-dependent number formatting the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const int sessions = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    const int bills = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 300000;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // BENCH_REVIEW_KEEP names a folder where the database stays for a look.
    if (qEnvironmentVariableIsSet("BENCH_REVIEW_KEEP"))
        dir.setAutoRemove(false);
    const QString path = dir.filePath(QStringLiteral("lumorasrv.cdb"));
    // About four years of data, every day busy.
    const double firstDay = 45000;
    const double days = 1500;
    QElapsedTimer timer;
    timer.start();
    {
        db::Database maker;
        maker.SetFile(path);
        maker.SetPassword(Password);
        maker.CreateEmpty();
        maker.ExecuteScript(DatabaseSchema());
        db::Transaction transaction(maker);
        db::Query fill(maker);
        // The recursive CTE yields i from 1 to COUNT; session i ends at FIRST+i*STEP and starts
        // 0.04 earlier, with five users, 40 computers and 1000 customers in turn. With the default
        // counts STEP is 1500/1000000 = 0.0015.
        fill.SetSql(QStringLiteral(
            "insert into TRANSACTION (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE, DISCOUNT, "
            "NOTE, "
            "BILLNO, CUSTOMERNAME) with recursive n(i) as (select 1 union all select i+1 from n where "
            "i<:COUNT) "
            "select i, 'user'||(i%5), 'PC'||(i%40), :FIRST+i*:STEP-0.04, :FIRST+i*:STEP, 3600, (i%7)+0.5, 0, "
            "'note '||(i%3), 0, 'Customer '||(i%1000) from n"));
        fill.BindInt(QStringLiteral("COUNT"), sessions);
        fill.BindDouble(QStringLiteral("FIRST"), firstDay);
        fill.BindDouble(QStringLiteral("STEP"), days / sessions);
        fill.Execute();
        // Bills are spread over the same span; with 300000 bills STEP is 0.005.
        fill.SetSql(
            QStringLiteral("insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME) with recursive n(i) as "
                           "(select 1 union all select i+1 from n where i<:COUNT) "
                           "select i, 'B'||i, 'user'||(i%5), :FIRST+i*:STEP from n"));
        fill.BindInt(QStringLiteral("COUNT"), bills);
        fill.BindDouble(QStringLiteral("FIRST"), firstDay);
        fill.BindDouble(QStringLiteral("STEP"), days / bills);
        fill.Execute();
        // Two statements each add one item per bill, one of type 0 and one of type 1, which is why
        // the report below prints bills*2 items.
        fill.SetSql(QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                                   "select BILLNO, 'Item '||(BILLNO%20), 0, 1+BILLNO%3, 1.5, 2 from BILL"));
        fill.Execute();
        fill.SetSql(QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                                   "select BILLNO, 'PC'||(BILLNO%40), 1, 1, 2.5, 2 from BILL"));
        fill.Execute();
        // All four inserts share one transaction committed once.
        transaction.Commit();
        maker.Close();
    }
    if (!dir.autoRemove())
        std::printf("database kept in %s\n", qPrintable(path));
    std::printf("database: %d sessions, %d bills, %d items, made in %.0f ms\n\n", sessions, bills, bills * 2,
                Ms(timer));

    const int queries[] = {qcompdaily,      qcompdetailed, qsalesdaily,  qsalesdetailed,
                           qsalesdetailed2, qoverview,     qregcustomers};
    // The whole range ends at firstDay+days+1, past the last generated time firstDay+1500; the
    // month covers days 700 to 730 after firstDay.
    const struct {
        const char* name;
        double from;
        double to;
    } ranges[] = {{"whole range", firstDay, firstDay + days + 1},
                  {"one month", firstDay + 700, firstDay + 730}};

    // The machine may be shared: every figure is the best of several runs,
    // the shell's taken before and after the runner's.
    const int runs = 3;
    for (const auto& range : ranges) {
        // Each query appears runs times in a row, so shell time i belongs to query i/runs; with
        // three runs, time 7 belongs to query 2.
        QStringList statements;
        for (int q : queries)
            for (int run = 0; run < runs; ++run)
                statements << ShellSql(q, range.from, range.to);
        // Starting at 1e300 lets the first measured time replace it; the minimum is kept over both
        // shell passes.
        std::vector<double> shell(std::size(queries), 1e300);
        auto runShell = [&] {
            const std::vector<double> times = ShellTimes(path, statements);
            for (size_t i = 0; i < times.size(); ++i)
                shell[i / runs] = std::min(shell[i / runs], times[i]);
        };
        runShell();

        std::vector<double> runner(std::size(queries), 1e300);
        std::vector<double> engine(std::size(queries), 1e300);
        std::vector<int> rows(std::size(queries), 0);
        {
            // The Tdata object is destroyed at the end of this block, before the second shell
            // pass.
            Tdata data(path, dir.filePath(QStringLiteral("lumorabak.cdb")), Password);
            data.Connect();
            for (size_t i = 0; i < std::size(queries); ++i)
                for (int run = 0; run < runs; ++run) {
                    treporttable table;
                    timer.restart();
                    RunReport(data.database, queries[i], range.from, range.to, QStringLiteral("*All*"), table,
                              150000);
                    runner[i] = std::min(runner[i], Ms(timer));
                    rows[i] = table.RowCount();
                    // The engine figure is taken right after each runner run on the same
                    // connection; rows keeps the count from the last run.
                    engine[i] =
                        std::min(engine[i], EngineMs(data.database, queries[i], range.from, range.to));
                }
            // The whole exporter (query, texts, file) for the largest report.
            timer.restart();
            // The export is timed once per range, not as the best of several runs.
            const bool ok =
                ExportReport(data.database, QStringLiteral("*All*"), rkCompDetailed, rfText, range.from,
                             range.to, rmFile, dir.filePath(QStringLiteral("detailed.txt")));
            std::printf("%s: text export of the detailed computers report %.1f ms%s\n", range.name, Ms(timer),
                        ok ? "" : " FAILED");
        }
        runShell();

        std::printf("%s\n%-16s %10s %12s %12s %12s %8s\n", range.name, "report", "rows", "runner ms",
                    "engine ms", "shell ms", "ratio");
        for (size_t i = 0; i < std::size(queries); ++i)
            std::printf("%-16s %10d %12.1f %12.1f %12.1f %8.2f\n", ReportQuery(queries[i]).name, rows[i],
                        runner[i], engine[i], shell[i], shell[i] > 0 ? runner[i] / shell[i] : 0.0);
        std::printf("(engine: the same statement stepped through the C API in this process; ratio: runner / "
                    "shell)\n");
        std::printf("\n");
    }
    return 0;
}
