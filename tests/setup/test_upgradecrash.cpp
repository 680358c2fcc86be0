// The installer's database preparation killed or starved of disk space at
// every point of an upgrade: whatever stops it, the next run finds every row
// of the café's database and says what it did.
#include "common/messagebox.h"
#include "common/qkxh2.h"
#include "tests/setup/setupfixture.h"
#include "tests/support/killpoints.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using setuptest::OldScript;
using setuptest::WriteAll;
using testsupport::Outcome;
using testsupport::ReadFile;
using testsupport::RunUntilPoint;

const QString company = QStringLiteral("New company");
const QString password = QStringLiteral("new password");

// Rows for every table of the outdated schema; %1 numbers the row.
const char* const rowInserts[] = {
    "insert into ZOLD (ZID, ZTEXT) values (%1, 'z%1')",
    "insert into TRANSACTION (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE, DISCOUNT, NOTE, "
    "BILLNO, CUSTOMERNAME) values (%1, 'ann', 'PC%1', 45000.%1, 45001.%1, %1, 1.%1, 10, 'n%1', %1, 'c%1')",
    "insert into PRICELIST (CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT) values ('food', 'item%1', 'i%1', "
    "2.%1, 1, 1)",
    "insert into GENERATOR (GENNAME, GENVALUE) values ('G%1', %1)",
    "insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('d%1', %1)",
    "insert into CONFIG (CKEY, CVALUE) values ('Key%1', 'value %1')",
    "insert into COMPUTER (CNAME, CSTATE) values ('PC%1', 'state %1')",
    "insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('t%1', %1, 3.%1)",
    "insert into CARDHISTORY (CID, BILLNO, BALANCE, USED) values (%1, %1, %1, %1)",
    "insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE, HOLDER, NOTE) values (%1, 45000.%1, "
    "'t%1', %1, %1, 'h%1', 'n%1')",
    "insert into CANCELLEDPAYMENT (BILLNO, PORDER, PAYMENT, AMOUNT) values (%1, 1, 'cash', 4.%1)",
    "insert into CANCELLEDITEM (BILLNO, ITEM, ITEMTYPE, REFNR, NUMBER, PRICE, VAT) values (%1, 'item%1', "
    "1, %1, 1, 2.%1, 1)",
    "insert into CANCELLED (BILLNO, BILLNAME, USERNAME, CTIME) values (%1, 'b%1', 'ann', 45000.%1)",
    "insert into BILLPAYMENT (BILLNO, PORDER, PAYMENT, AMOUNT) values (%1, 1, 'card', 5.%1)",
    "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, REFNR, NUMBER, PRICE, VAT) values (%1, 'item%1', 1, "
    "%1, 2, 2.%1, 1)",
    "insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME, VAT, VAT1, VAT2, RATE) values (%1, 'b%1', "
    "'ann', 45000.%1, 1, 21, 15, 1.5)",
};

// The rows of each table as text, over the columns it has in the outdated
// database (the company and the password left out: the installer writes
// them).
struct Table {
    QStringList columns;
    QStringList rows;
};
using TableContents = QMap<QString, Table>;

QStringList Rows(db::Database& database, const QString& table, const QStringList& columns) {
    const QString quoted = QLatin1Char('"') + columns.join(QStringLiteral("\", \"")) + QLatin1Char('"');
    db::Query query(database, QStringLiteral("select %1 from \"%2\" order by %1").arg(quoted, table));
    query.Open();
    QStringList rows;
    for (; !query.Eof(); query.Next()) {
        QStringList cells;
        for (const QString& column : columns)
            cells << (query.IsNull(column) ? QStringLiteral("<null>") : query.Text(column));
        if (table != QLatin1String("CONFIG") ||
            (cells.at(0) != QLatin1String("Company") && cells.at(0) != QLatin1String("Password")))
            rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

TableContents Contents(db::Database& database) {
    TableContents contents;
    for (const QString& table : database.TableNames()) {
        db::Query query(database, QStringLiteral("select * from \"%1\" where 0=1").arg(table));
        query.Open();
        contents.insert(table, {query.FieldNames(), Rows(database, table, query.FieldNames())});
    }
    return contents;
}

// What a database file lacks of the expected rows, or "" when it holds them
// all (and, when given, the company the installer wrote).
QString Lacks(const QString& file, const QByteArray& key, const TableContents& expected,
              const QString& expectedCompany = {}) {
    try {
        db::Database database;
        database.SetFile(file);
        database.SetPassword(key);
        database.Open();
        QStringList lacking;
        for (auto table = expected.cbegin(); table != expected.cend(); ++table) {
            const QStringList rows = Rows(database, table.key(), table.value().columns);
            if (rows != table.value().rows)
                lacking << QStringLiteral("%1 holds %2 of %3 rows")
                               .arg(table.key())
                               .arg(rows.size())
                               .arg(table.value().rows.size());
        }
        if (!expectedCompany.isEmpty() &&
            ReadSetupConfig(database, QStringLiteral("Company")) != expectedCompany)
            lacking
                << QStringLiteral("Company is %1").arg(ReadSetupConfig(database, QStringLiteral("Company")));
        return lacking.join(QStringLiteral("; "));
    } catch (const db::Error& e) {
        return e.message();
    }
}

// The company and the password stored in a database file ("|" for none).
QString Settings(const QString& file, const QByteArray& key) {
    try {
        db::Database database;
        database.SetFile(file);
        database.SetPassword(key);
        database.Open();
        return ReadSetupConfig(database, QStringLiteral("Company")) + QLatin1Char('|') +
               ReadSetupConfig(database, QStringLiteral("Password"));
    } catch (const db::Error& e) {
        return e.message();
    }
}

// The files an interrupted replacement leaves in the folder.
QStringList Leftovers(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".lumora*")}, QDir::Files | QDir::Hidden | QDir::System);
}

class UpgradeCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT("the installer makes the database root's");
        ASSERT_TRUE(m_dir.isValid());
        m_installDir = m_dir.path() + QStringLiteral("/server/");
        // A raw key (SQLCipher's x'...' form) spares the key derivation at
        // every open: the hundreds of runs below stay quick.
        m_settings = "DBKEY=" + Encipher("x'" + QByteArray(64, 'A') + "'") + "\r\n";
        Reset(m_installDir, {});
        m_key = SetupDatabasePassword(m_installDir);
        ASSERT_TRUE(m_key.startsWith("x'"));
        msgbox::TakeShown();
    }

    QString File(const QString& name) const { return m_installDir + name; }

    static bool Prepare(const QString& installDir) {
        db::Database database, databasebak;
        return PrepareDatabase({&database, &databasebak}, installDir, company, password);
    }

    // An outdated database with rows in every table (and a table that the
    // rebuild cannot carry over, when asked: the copy then fails and the
    // backup is put back); its bytes, and its rows in m_expected.
    QByteArray MakeOutdated(bool failing) {
        db::Database database;
        database.SetFile(File(QStringLiteral("lumorasrv.cdb")));
        database.SetPassword(m_key);
        database.CreateEmpty();
        database.ExecuteScript(OldScript());
        database.Begin();
        for (int row = 1; row <= 3; ++row) {
            for (const char* insert : rowInserts)
                db::Query(database, QString::fromLatin1(insert).arg(row)).Execute();
        }
        database.Commit();
        if (failing) {
            EXPECT_EQ(sqlite3_exec(database.Handle(), setuptest::UncopiableTable, nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
        m_expected = Contents(database);
        database.Close();
        return ReadFile(File(QStringLiteral("lumorasrv.cdb")));
    }

    // The folder before a run: the settings and the database as it was.
    void Reset(const QString& folder, const QByteArray& original) {
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(folder + name);
        WriteAll(folder + QStringLiteral("lumorasrv.ini"), m_settings);
        ::chmod(QFile::encodeName(folder + QStringLiteral("lumorasrv.ini")).constData(), 0640);
        if (!original.isEmpty())
            WriteAll(folder + QStringLiteral("lumorasrv.cdb"), original);
    }

    // Kills the preparation at each point of its run, then runs it again:
    // every row must be in the database right after the kill, and in the
    // database and its backup after the next run, which must succeed (or
    // fail, for a rebuild that cannot succeed) and name what it removed.
    // What went wrong, point by point; *points is the number of points.
    QStringList KillAtEveryPoint(const QByteArray& original, bool rebuildSucceeds, int* points) {
        const QString installDir = m_installDir;
        const QString database = File(QStringLiteral("lumorasrv.cdb"));
        QStringList problems;
        for (int point = 1;; ++point) {
            Reset(m_installDir, original);
            int code = 0;
            const Outcome outcome = RunUntilPoint(
                point, [&] { return Prepare(installDir); }, &code);
            *points = point;
            if (outcome == Outcome::CannotTrace) {
                m_untraceable = point == 1;
                return {QStringLiteral("the preparation could not be traced at point %1").arg(point)};
            }
            const auto expect = [&](bool holds, const QString& what) {
                if (!holds)
                    problems << QStringLiteral("killed at %1: %2").arg(point).arg(what);
            };
            if (outcome == Outcome::Ended) {
                expect(code == (rebuildSucceeds ? 0 : 1), QStringLiteral("ended with %1").arg(code));
                return problems;
            }
            const QString killed = Lacks(database, m_key, m_expected);
            expect(killed.isEmpty(), QStringLiteral("the database: ") + killed);
            const QString settings = Settings(database, m_key);
            expect(settings == QStringLiteral("|") || settings == company + QLatin1Char('|') + password,
                   QStringLiteral("company and password: ") + settings);
            const QStringList leftovers = Leftovers(m_installDir);
            expect(Prepare(m_installDir) == rebuildSucceeds, QStringLiteral("the next run's result"));
            QString said;
            for (const msgbox::ShownBox& box : msgbox::TakeShown()) {
                said += box.text;
                expect((box.kind == msgbox::Kind::Error) != rebuildSucceeds, box.text);
            }
            for (const QString& leftover : leftovers)
                expect(said.contains(leftover), leftover + QStringLiteral(" is not named in: ") + said);
            expect(Leftovers(m_installDir).isEmpty(), QStringLiteral("left over after the next run: ") +
                                                          Leftovers(m_installDir).join(QLatin1Char(' ')));
            const QString next = Lacks(database, m_key, m_expected, rebuildSucceeds ? company : QString());
            expect(next.isEmpty(), QStringLiteral("after the next run, the database: ") + next);
            const QString backup = Lacks(File(QStringLiteral("lumorabak.cdb")), m_key, m_expected);
            expect(backup.isEmpty(), QStringLiteral("after the next run, the backup: ") + backup);
        }
    }

    QTemporaryDir m_dir{testsupport::TempRoot() + QStringLiteral("/crash-XXXXXX")};
    QString m_installDir;
    QByteArray m_settings;
    QByteArray m_key;
    bool m_untraceable = false; // this system lets no process trace another
    TableContents m_expected;
};

TEST_F(UpgradeCrashTest, ARebuildKilledAtAnyPointLosesNoRow) {
    const QByteArray original = MakeOutdated(false);
    ASSERT_EQ(m_expected.size(), 16);
    for (const Table& table : std::as_const(m_expected))
        ASSERT_FALSE(table.rows.isEmpty());
    int points = 0;
    const QStringList problems = KillAtEveryPoint(original, true, &points);
    if (m_untraceable)
        GTEST_SKIP() << "processes cannot be traced here (ptrace)";
    EXPECT_EQ(problems.join(QLatin1Char('\n')), QString());
    EXPECT_GT(points, 10);
    // The run that was not killed rebuilt the database with every row.
    EXPECT_EQ(Lacks(File(QStringLiteral("lumorasrv.cdb")), m_key, m_expected, company), QString());
    db::Database database;
    database.SetFile(File(QStringLiteral("lumorasrv.cdb")));
    database.SetPassword(m_key);
    database.Open();
    EXPECT_EQ(ReadSetupConfig(database, QStringLiteral("Password")), password);
    EXPECT_TRUE(
        database.ExportDefinition(QStringLiteral("BILL")).contains(QStringLiteral("CURRENCY2 VARCHAR(3)")));
}

TEST_F(UpgradeCrashTest, TheRestoreAfterAFailedRebuildKilledAtAnyPointLosesNoRow) {
    const QByteArray original = MakeOutdated(true);
    int points = 0;
    const QStringList problems = KillAtEveryPoint(original, false, &points);
    if (m_untraceable)
        GTEST_SKIP() << "processes cannot be traced here (ptrace)";
    EXPECT_EQ(problems.join(QLatin1Char('\n')), QString());
    EXPECT_GT(points, 5);
    EXPECT_EQ(Lacks(File(QStringLiteral("lumorasrv.cdb")), m_key, m_expected), QString());
}

// Runs the preparation on a small file system of its own (a tmpfs in a mount
// namespace of a child process) with less and less room taken away: from
// no room at all up to enough for the whole upgrade. After each failed run
// the database must hold every row; with the room given back, the next run
// must succeed with every row. What went wrong comes back through a pipe.
TEST_F(UpgradeCrashTest, RunningOutOfDiskSpaceAtAnyStageLosesNoRow) {
    const QByteArray original = MakeOutdated(false);
    const QString folder = m_dir.path() + QStringLiteral("/small/");
    ASSERT_TRUE(QDir().mkpath(folder));
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(report[0]);
        const QByteArray size = "mode=0755,size=" + QByteArray::number(8 * original.size() + (256 << 10));
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("lumora-small", QFile::encodeName(folder).constData(), "tmpfs", 0, size.constData()) != 0)
            ::_exit(77);
        QStringList problems;
        QStringList said;
        int failed = 0;
        for (qint64 room = 0; room < 8 * original.size(); room += 4096) {
            Reset(folder, original);
            const QString filler = m_dir.path() + QStringLiteral("/small/filler");
            struct statvfs fs {};
            ::statvfs(QFile::encodeName(folder).constData(), &fs);
            const qint64 fill = qint64(fs.f_bavail) * qint64(fs.f_frsize) - room;
            if (fill > 0 && !WriteAll(filler, QByteArray(fill, '\0')))
                problems << QStringLiteral("cannot fill the file system");
            const bool done = Prepare(folder);
            const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
            for (const msgbox::ShownBox& box : shown)
                said << box.text;
            const QString first = Lacks(folder + QStringLiteral("lumorasrv.cdb"), m_key, m_expected);
            if (!first.isEmpty())
                problems << QStringLiteral("room %1, after the full run: %2").arg(room).arg(first);
            if (!done && (shown.isEmpty() || shown.first().kind != msgbox::Kind::Error))
                problems << QStringLiteral("room %1: the failed run said nothing").arg(room);
            QFile::remove(filler);
            if (done)
                break;
            ++failed;
            if (!Prepare(folder))
                problems << QStringLiteral("room %1: the run after the room came back failed").arg(room);
            msgbox::TakeShown();
            const QString second =
                Lacks(folder + QStringLiteral("lumorasrv.cdb"), m_key, m_expected, company);
            if (!second.isEmpty())
                problems << QStringLiteral("room %1, after the next run: %2").arg(room).arg(second);
            const QString backup = Lacks(folder + QStringLiteral("lumorabak.cdb"), m_key, m_expected);
            if (!backup.isEmpty())
                problems << QStringLiteral("room %1, the backup: %2").arg(room).arg(backup);
        }
        // Both the backup and the new database ran out of room.
        if (failed < 3 || said.filter(QStringLiteral("backup")).isEmpty() ||
            said.filter(QStringLiteral("full")).isEmpty())
            problems << QStringLiteral("%1 runs ran out of room, saying: %2")
                            .arg(failed)
                            .arg(said.join(QLatin1Char('/')));
        const QByteArray text = problems.join(QLatin1Char('\n')).toUtf8();
        const bool sent = ::write(report[1], text.constData(), size_t(text.size())) == text.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(report[1]);
    QByteArray problems;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        problems.append(buffer, n);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs CAP_SYS_ADMIN and mount namespaces)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(QString::fromUtf8(problems), QString());
}

} // namespace
