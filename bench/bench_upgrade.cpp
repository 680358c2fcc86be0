// Speed of the installer's upgrade of a large database: an outdated server
// database with many session rows (TRANSACTION) rebuilt by PrepareDatabase,
// with and without a backup to compare with, and the reinstallation over a
// current one. Prints figures; asserts nothing.

#include "common/messagebox.h"
#include "platform/database/database.h"
#include "setup/schema/schema.h"
#include "setup/u_setupdb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The schema as an earlier version had it: BILL without CURRENCY2.
QString OutdatedScript() {
    // The replacement needs the schema's exact spacing and CRLF line endings; where they differ,
    // nothing is replaced and the script stays the current schema.
    QString script = DatabaseSchema();
    script.replace(QStringLiteral("  RATE FLOAT MINVALUE 0,\r\n  CURRENCY2 VARCHAR(3), \r\n"),
                   QStringLiteral("  RATE FLOAT MINVALUE 0, \r\n"));
    return script;
}

void MakeDatabase(const QString& path, const QByteArray& password, int sessions) {
    // Creates an empty file under the password, then lays down the outdated schema before any rows
    // go in.
    db::Database maker;
    maker.SetFile(path);
    maker.SetPassword(password);
    maker.CreateEmpty();
    maker.ExecuteScript(OutdatedScript());
    // One transaction around all the inserts, so the rows are committed once at the end.
    db::Transaction transaction(maker);
    db::Query insert(maker, QStringLiteral("insert into TRANSACTION (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, "
                                           "DURATION, PRICE, NOTE, BILLNO) values (:TID, :USERNAME, "
                                           ":COMPUTER, :LOGIN, :LOGOUT, :DURATION, :PRICE, :NOTE, :BILLNO)"));
    // With i = 600: USERNAME user100, COMPUTER PC0, LOGIN 45002.0 and LOGOUT 45002.04. Names
    // repeat every 500 rows and computers every 40, and logins step by 1/300.
    for (int i = 1; i <= sessions; ++i) {
        insert.BindInt(QStringLiteral("TID"), i);
        insert.BindText(QStringLiteral("USERNAME"), QStringLiteral("user%1").arg(i % 500));
        insert.BindText(QStringLiteral("COMPUTER"), QStringLiteral("PC%1").arg(i % 40));
        insert.BindDateTime(QStringLiteral("LOGIN"), 45000 + i / 300.0);
        insert.BindDateTime(QStringLiteral("LOGOUT"), 45000 + i / 300.0 + 0.04);
        insert.BindInt(QStringLiteral("DURATION"), 3600);
        insert.BindMoney(QStringLiteral("PRICE"), 250000);
        insert.BindText(QStringLiteral("NOTE"), QStringLiteral("session"));
        insert.BindInt(QStringLiteral("BILLNO"), i);
        insert.Execute();
    }
    transaction.Commit();
}

// Two fresh database objects and fixed company and password strings are handed to PrepareDatabase,
// whose result is returned.
bool Prepare(const QString& folder) {
    db::Database database, databasebak;
    return PrepareDatabase({&database, &databasebak}, folder, QStringLiteral("Company"),
                           QStringLiteral("password"));
}

// Times exactly one Prepare call, then prints and clears the message boxes it recorded, so each
// measurement lists only its own.
void Measure(const char* what, const QString& folder) {
    QElapsedTimer timer;
    timer.start();
    const bool done = Prepare(folder);
    std::printf("%-58s %9.1f ms%s\n", what, double(timer.nsecsElapsed()) / 1e6, done ? "" : " (failed)");
    for (const msgbox::ShownBox& box : msgbox::TakeShown())
        std::printf("  said: %s\n", qPrintable(box.text));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Needed so that TakeShown in Measure has the boxes to report.
    msgbox::SetTestMode(true);
    // The first argument is the row count, 300000 by default; non-numeric text gives 0 rows.
    const int sessions = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 300000;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Ends with a slash because the file names below are appended to it directly.
    const QString folder = dir.path() + QLatin1Char('/');
    const QString database = folder + QStringLiteral("lumorasrv.cdb");
    const QString backup = folder + QStringLiteral("lumorabak.cdb");

    QElapsedTimer making;
    making.start();
    MakeDatabase(database, SetupDatabasePassword(folder), sessions);
    // The outdated bytes are kept so the third measurement can start from them again; an
    // unreadable file yields an empty array.
    const QByteArray outdated = [&] {
        QFile file(database);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    std::printf("%d session rows, %.1f MB, made in %.1f ms\n", sessions, outdated.size() / 1e6,
                double(making.nsecsElapsed()) / 1e6);

    Measure("rebuild of the outdated database, no backup yet", folder);
    // Runs over the database the first call rebuilt, so it times a reinstallation over a current
    // one.
    Measure("reinstallation over the current database", folder);

    // The same rebuild with a backup of the same rows to compare with first.
    for (const QString& path : {database, backup}) {
        // Any failed open or short write ends the program with 1 before measuring.
        QFile::remove(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(outdated) != outdated.size())
            return 1;
    }
    Measure("rebuild of the outdated database, compared with its backup", folder);
    return 0;
}
