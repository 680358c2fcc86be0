// The server's database at installation: created, kept, rebuilt with its
// rows, and the backup put back on every failure.
#include "common/messagebox.h"
#include "common/u_dbpassword.h"
#include "platform/database/safefile.h"
#include "setup/schema/schema.h"
#include "tests/setup/setupfixture.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using setuptest::Inode;
using setuptest::Mode;
using setuptest::OldScript;
using setuptest::TableRows;
using setuptest::WriteAll;
using testsupport::ReadFile;

// The first 16 bytes of a database file: the salt, new for every new file.
QByteArray Salt(const QString& path) {
    // Tests compare these bytes before and after a run: equal means the file was changed in place,
    // different means it was written anew.
    return ReadFile(path).left(16);
}

void Exec(db::Database& database, const QString& sql) {
    db::Query(database, sql).Execute();
}

// Each test gets a fresh temporary folder as the installation folder; QTemporaryDir deletes it
// with all its files when the test ends.
class SetupDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The trailing slash lets File() append bare file names.
        m_installDir = m_dir.path() + QLatin1Char('/');
        // Drains boxes left by earlier tests, so each test's counts start at zero.
        msgbox::TakeShown();
    }

    QString File(const QString& name) const { return m_installDir + name; }

    // Fresh main and backup database objects on every call, so no connection carries over from one
    // run to the next within a test.
    bool Prepare(const QString& company, const QString& password) {
        db::Database database, databasebak;
        return PrepareDatabase({&database, &databasebak}, m_installDir, company, password);
    }

    // The preparation fails with one exception box whose text holds each of
    // the parts, and leaves the database as it was.
    void ExpectFailure(const QStringList& parts) {
        // Read before the run so the database can be checked byte for byte afterwards.
        const QByteArray before = ReadFile(File(QStringLiteral("lumorasrv.cdb")));
        EXPECT_FALSE(Prepare(QStringLiteral("C"), QStringLiteral("p")));
        const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.at(0).caption, QStringLiteral("Lumora Setup"));
        for (const QString& part : parts)
            EXPECT_TRUE(shown.at(0).text.contains(part)) << shown.at(0).text.toStdString();
        EXPECT_EQ(ReadFile(File(QStringLiteral("lumorasrv.cdb"))), before);
    }

    // Opens the installed database with the installer's password.
    void OpenInstalled(db::Database& database) {
        // Uses the same folder-derived password as the installer, so a successful open shows the
        // installer wrote the file with it.
        database.SetFile(File(QStringLiteral("lumorasrv.cdb")));
        database.SetPassword(SetupDatabasePassword(m_installDir));
        database.Open();
    }

    // Makes lumorasrv.cdb from a script with a few rows in it.
    void MakeDatabase(const QString& script, const QByteArray& password) {
        // Builds a database with a sparse BILL row (BILLNO 2 with only a name), a CONFIG Company
        // the installer overwrites and an Other key it must keep, e.g. later expected as
        // "Company|New company", "Other|kept".
        db::Database database;
        database.SetFile(File(QStringLiteral("lumorasrv.cdb")));
        database.SetPassword(password);
        database.CreateEmpty();
        database.ExecuteScript(script);
        Exec(database, QStringLiteral("insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME, VAT, VAT1, RATE) "
                                      "values (1, 'first', 'ann', 45000.5, 1, 21, 1.5)"));
        Exec(database, QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (2, 'second')"));
        Exec(database,
             QStringLiteral("insert into TRANSACTION (TID, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE) "
                            "values (7, 'PC01', 45000, 45000.25, 360, 12.5)"));
        Exec(database,
             QStringLiteral("insert into PRICELIST (ITEM, PRICE, CLIENT) values ('Coffee', 2.5, 1)"));
        Exec(database, QStringLiteral("insert into CONFIG (CKEY, CVALUE) values ('Company', 'Old company')"));
        Exec(database, QStringLiteral("insert into CONFIG (CKEY, CVALUE) values ('Other', 'kept')"));
        // Closed so the installer meets no open connection on the file.
        database.Close();
    }

    QTemporaryDir m_dir{testsupport::TempRoot() + QStringLiteral("/db-XXXXXX")};
    QString m_installDir;
};

TEST_F(SetupDatabaseTest, FirstInstallationCreatesTheDatabase) {
    // Non-ASCII letters in the company and spaces around the password test that both are stored
    // verbatim; CONFIG below shows " secret " unchanged.
    ASSERT_TRUE(Prepare(QStringLiteral("Café Nová"), QStringLiteral(" secret ")));
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
    // A first installation has nothing to back up.
    EXPECT_FALSE(QFileInfo::exists(File(QStringLiteral("lumorabak.cdb"))));
    EXPECT_EQ(Mode(File(QStringLiteral("lumorasrv.cdb"))), 0660);

    db::Database database;
    OpenInstalled(database);
    // The installer's schema holds 15 tables.
    EXPECT_EQ(database.TableNames().size(), 15);
    EXPECT_EQ(TableRows(database, QStringLiteral("CONFIG"), QStringLiteral("CKEY")),
              (QStringList{QStringLiteral("Company|Café Nová"), QStringLiteral("Password| secret ")}));
    QString exported;
    const QStringList tables = database.TableNames();
    // Exports every table's definition and compares their signature with the schema script's, so
    // no table may differ from the script.
    for (qsizetype i = tables.size() - 1; i >= 0; --i)
        exported += database.ExportDefinition(tables.at(i));
    EXPECT_EQ(db::SqlSignature(exported), db::SqlSignature(DatabaseSchema()));
}

TEST_F(SetupDatabaseTest, ReinstallationKeepsTheDatabaseAndRefreshesTheBackup) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    // Starts from the current schema with rows, so nothing needs rebuilding.
    MakeDatabase(DatabaseSchema(), SetupDatabasePassword(m_installDir));
    const QByteArray before = ReadFile(File(QStringLiteral("lumorasrv.cdb")));
    const ino_t inode = Inode(File(QStringLiteral("lumorasrv.cdb")));
    ASSERT_TRUE(WriteAll(File(QStringLiteral("lumorabak.cdb")), "an older backup"));
    // A console's backup copy left half way must not replace the new backup.
    ASSERT_TRUE(WriteAll(File(QStringLiteral("lumorabak.cdb-new")), "a console's older copy"));

    ASSERT_TRUE(Prepare(QStringLiteral("New company"), QStringLiteral("pw")));
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
    // The half-written copy is removed rather than moved over the backup just made.
    EXPECT_FALSE(QFileInfo::exists(File(QStringLiteral("lumorabak.cdb-new"))));
    // Same inode and same salt: the database was updated in place, not replaced by a new file.
    EXPECT_EQ(Inode(File(QStringLiteral("lumorasrv.cdb"))), inode);
    EXPECT_EQ(Salt(File(QStringLiteral("lumorasrv.cdb"))), before.left(16));
    // The backup is a byte copy of the database as it was before this run.
    EXPECT_EQ(ReadFile(File(QStringLiteral("lumorabak.cdb"))), before);
    EXPECT_EQ(Mode(File(QStringLiteral("lumorabak.cdb"))), 0660);

    db::Database database;
    OpenInstalled(database);
    // Sorted by CKEY: Company is replaced, Other survives, and Password is added.
    EXPECT_EQ(TableRows(database, QStringLiteral("CONFIG"), QStringLiteral("CKEY")),
              (QStringList{QStringLiteral("Company|New company"), QStringLiteral("Other|kept"),
                           QStringLiteral("Password|pw")}));
    EXPECT_EQ(TableRows(database, QStringLiteral("BILL"), QStringLiteral("BILLNO")).size(), 2);
}

TEST_F(SetupDatabaseTest, ADatabaseFarLargerThanTheMemoryIsBackedUpAPieceAtATime) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    // An operator grew the database sparsely past the memory the installer
    // may take: its backup is copied a piece at a time, the hole kept.
    MakeDatabase(DatabaseSchema(), SetupDatabasePassword(m_installDir));
    const QString database = File(QStringLiteral("lumorasrv.cdb"));
    const QByteArray before = ReadFile(database);
    // 64 << 20 is 67108864 bytes, twice the 32 << 20 memory limit below, so reading the file whole
    // would exceed the limit.
    const off_t size = off_t(64) << 20;
    // Extending with truncate adds a hole: the size grows but no blocks are written.
    ASSERT_EQ(::truncate(QFile::encodeName(database).constData(), size), 0);

    // The preparation runs under the memory limit; 0 is the expected result of that run.
    EXPECT_EQ(
        testsupport::RunWithLittleMemory(
            qint64(32) << 20, [&] { return Prepare(QStringLiteral("New company"), QStringLiteral("pw")); }),
        0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(File(QStringLiteral("lumorabak.cdb"))).constData(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    // st_blocks counts 512-byte units, so fewer allocated bytes than the size shows the hole
    // survived in the backup.
    EXPECT_LT(qint64(st.st_blocks) * 512, qint64(size));
    QFile backup(File(QStringLiteral("lumorabak.cdb")));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    // The written part at the front matches the original bytes.
    EXPECT_EQ(backup.read(before.size()), before);
}

TEST_F(SetupDatabaseTest, AnOutdatedDatabaseIsRebuiltWithItsRows) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    MakeDatabase(OldScript(), SetupDatabasePassword(m_installDir));
    {
        db::Database database;
        OpenInstalled(database);
        // ZOLD exists only in the old schema, and this PRICELIST row lacks a PRICE that the new
        // schema requires.
        Exec(database, QStringLiteral("insert into ZOLD (ZID, ZTEXT) values (3, 'z')"));
        Exec(database, QStringLiteral("insert into PRICELIST (ITEM, CLIENT) values ('Free', 0)")); // no PRICE
    }
    const QByteArray before = ReadFile(File(QStringLiteral("lumorasrv.cdb")));

    ASSERT_TRUE(Prepare(QStringLiteral("Company"), QStringLiteral("pw")));
    // A new salt shows the rebuild wrote a new file; the backup keeps the pre-run bytes.
    EXPECT_NE(Salt(File(QStringLiteral("lumorasrv.cdb"))), before.left(16));
    EXPECT_EQ(ReadFile(File(QStringLiteral("lumorabak.cdb"))), before);

    // The row the new schema refuses (PRICE is now required) is counted and
    // shown.
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).kind, msgbox::Kind::Information);
    // The refused row is counted by table: PRICELIST lost one row, the one without PRICE.
    EXPECT_TRUE(shown.at(0).text.contains(QStringLiteral("PRICELIST: 1"))) << shown.at(0).text.toStdString();

    db::Database database;
    OpenInstalled(database);
    // Rows move by column name. Bill 1 keeps VAT 1, VAT1 21 and RATE 1.5, while the new column
    // between VAT1 and RATE, and one after RATE, come up null.
    EXPECT_EQ(TableRows(database, QStringLiteral("BILL"), QStringLiteral("BILLNO")),
              (QStringList{QStringLiteral("1|first|ann|45000.5|1|21|<null>|1.5|<null>"),
                           QStringLiteral("2|second|<null>|<null>|<null>|<null>|<null>|<null>|<null>")}));
    EXPECT_EQ(
        TableRows(database, QStringLiteral("TRANSACTION"), QStringLiteral("TID")),
        QStringList{QStringLiteral("7|<null>|PC01|45000|45000.25|360|12.5|<null>|<null>|<null>|<null>")});
    // Only Coffee survives in PRICELIST; Free was refused.
    EXPECT_EQ(TableRows(database, QStringLiteral("PRICELIST"), QStringLiteral("ITEM")),
              QStringList{QStringLiteral("<null>|Coffee|<null>|2.5|2|<null>|1")});
    // A table the new schema lacks is carried over with its rows.
    EXPECT_EQ(TableRows(database, QStringLiteral("ZOLD"), QStringLiteral("ZID")),
              QStringList{QStringLiteral("3|z")});
    EXPECT_EQ(TableRows(database, QStringLiteral("CONFIG"), QStringLiteral("CKEY")),
              (QStringList{QStringLiteral("Company|Company"), QStringLiteral("Other|kept"),
                           QStringLiteral("Password|pw")}));
    // BILL now has the new schema's CURRENCY2 column.
    EXPECT_TRUE(
        database.ExportDefinition(QStringLiteral("BILL")).contains(QStringLiteral("CURRENCY2 VARCHAR(3)")));
    // Closed before the next run, which must open the file itself.
    database.Close();

    // The carried-over table keeps the structure different: the next run
    // rebuilds again, rows and all.
    const QByteArray rebuilt = Salt(File(QStringLiteral("lumorasrv.cdb")));
    ASSERT_TRUE(Prepare(QStringLiteral("Company"), QStringLiteral("pw")));
    EXPECT_NE(Salt(File(QStringLiteral("lumorasrv.cdb"))), rebuilt);
    // The same object is reused after Close to open the newly rebuilt file.
    OpenInstalled(database);
    EXPECT_EQ(TableRows(database, QStringLiteral("ZOLD"), QStringLiteral("ZID")),
              QStringList{QStringLiteral("3|z")});
}

TEST_F(SetupDatabaseTest, AFileWithoutTablesIsBuiltFromTheScript) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    {
        db::Database database;
        database.SetFile(File(QStringLiteral("lumorasrv.cdb")));
        database.SetPassword(SetupDatabasePassword(m_installDir));
        // A database with a valid header but no tables.
        database.CreateEmpty();
    }
    ASSERT_TRUE(Prepare(QStringLiteral("C"), QStringLiteral("p")));
    db::Database database;
    OpenInstalled(database);
    EXPECT_EQ(database.TableNames().size(), 15);
    // Even this table-less file is backed up before it is built.
    EXPECT_TRUE(QFileInfo::exists(File(QStringLiteral("lumorabak.cdb"))));
}

TEST_F(SetupDatabaseTest, TheIniFileOfTheFolderGivesThePassword) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    // Another DBKEY in lumorasrv.ini: the database is made and read with it.
    ASSERT_TRUE(
        WriteAll(File(QStringLiteral("lumorasrv.ini")),
                 "PORT=57577\r\nDBKEY=00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF\r\n"));
    // With a DBKEY in the folder's ini, the password differs from the one given for an absent ini
    // file.
    const QByteArray password = SetupDatabasePassword(m_installDir);
    EXPECT_NE(password, DatabasePasswordFor(File(QStringLiteral("none.ini"))));
    ASSERT_TRUE(Prepare(QStringLiteral("C"), QStringLiteral("p")));
    // It names the key: readable by the operators only, changed by nobody.
    EXPECT_EQ(Mode(File(QStringLiteral("lumorasrv.ini"))), 0640);
    db::Database database;
    database.SetFile(File(QStringLiteral("lumorasrv.cdb")));
    database.SetPassword(password);
    // The file is readable with the ini-derived password.
    EXPECT_NO_THROW(database.Open());
}

TEST_F(SetupDatabaseTest, AFileOthersCanChangeIsRefusedByNameOrTakenOver) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    // This folder's group is root's: everyone else is outside it.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    struct Planted {
        const char* name;
        std::function<bool(const QString&)> plant;
        const char* refusal; // nullptr: the file is taken over as root's
    };
    // Returns a planter that only changes the file's permission bits.
    const auto withMode = [](mode_t mode) {
        return [mode](const QString& path) {
            return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
        };
    };
    // Gives the file group nobody's group with group write, so someone outside root's group could
    // change it.
    const auto otherGroup = [&](const QString& path) {
        return ::chown(QFile::encodeName(path).constData(), 0, nobody->pw_gid) == 0 &&
               ::chmod(QFile::encodeName(path).constData(), 0660) == 0;
    };
    // Each case plants one file and names either the refusal the box must show or nullptr, meaning
    // the installer takes the file over. The backup case replaces the file with a symbolic link to
    // /etc/hostname.
    const Planted cases[] = {
        {"lumorasrv.ini", withMode(0666), "not operators can change"},
        {"lumorasrv.cdb",
         [&](const QString& path) {
             return ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, 0) == 0;
         },
         "does not belong to root"},
        // A journal with pages in it is not trusted; an empty one is.
        {"lumorasrv.cdb-journal",
         [&](const QString& path) { return WriteAll(path, "pages") && otherGroup(path); },
         "not operators can change"},
        {"lumorasrv.cdb-journal", otherGroup, nullptr},
        {"lumorabak.cdb",
         [](const QString& path) {
             return QFile::remove(path) && QFile::link(QStringLiteral("/etc/hostname"), path);
         },
         nullptr},
    };
    // Kept to prove the link's target is never written through.
    const QByteArray hostname = ReadFile(QStringLiteral("/etc/hostname"));
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.name);
        // Clears the folder so no case sees the previous case's files.
        for (const QString& name : QDir(m_installDir).entryList(QDir::Files | QDir::System))
            QFile::remove(File(name));
        MakeDatabase(DatabaseSchema(), SetupDatabasePassword(m_installDir));
        const QString path = File(QLatin1String(planted.name));
        // A file already present keeps its own bytes; an absent one is created with a one-line ini
        // text, so every case starts from a regular file.
        ASSERT_TRUE(WriteAll(path, QFileInfo::exists(path) ? ReadFile(path) : QByteArray("PORT=1\n")));
        ::chmod(QFile::encodeName(path).constData(), 0644);
        ASSERT_TRUE(planted.plant(path));
        if (planted.refusal) {
            // The box must name both the reason and the planted file's path, and the database must
            // stay byte-identical.
            ExpectFailure({QLatin1String(planted.refusal), path});
            continue;
        }
        EXPECT_TRUE(Prepare(QStringLiteral("C"), QStringLiteral("p")));
        EXPECT_TRUE(msgbox::TakeShown().isEmpty());
        struct stat st {};
        // lstat, not stat, so a link left in place would show as a link rather than as its target.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
        // Taken-over files end as regular files owned by root:root with mode 0660.
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(ReadFile(QStringLiteral("/etc/hostname")), hostname);
    }
}

TEST_F(SetupDatabaseTest, AWrongPasswordFailsAndLeavesTheFileAsItWas) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    MakeDatabase(OldScript(), QByteArrayLiteral("another password"));
    // SQLite reports a file it cannot decrypt with this password as "not a database";
    // ExpectFailure also checks the file is unchanged.
    ExpectFailure({QStringLiteral("not a database")});
}

TEST_F(SetupDatabaseTest, ADatabaseInUseIsNeitherCopiedNorTouched) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    MakeDatabase(OldScript(), SetupDatabasePassword(m_installDir));
    const QByteArray before = ReadFile(File(QStringLiteral("lumorasrv.cdb")));
    db::Database server;
    // While this connection holds the file, the run must refuse before making any backup.
    OpenInstalled(server); // the running server holds it
    EXPECT_FALSE(Prepare(QStringLiteral("C"), QStringLiteral("p")));
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.at(0).text.contains(QStringLiteral("locked"))) << shown.at(0).text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(File(QStringLiteral("lumorabak.cdb"))));
    server.Close();
    // Compared only after the server closes, so the check reads the file as the installer left it.
    EXPECT_EQ(ReadFile(File(QStringLiteral("lumorasrv.cdb"))), before);
}

TEST_F(SetupDatabaseTest, AFailedRebuildPutsTheBackupBack) {
    // No root check: this test runs as any user.
    MakeDatabase(OldScript(), SetupDatabasePassword(m_installDir));
    {
        // A table of the old database that the rebuild cannot carry over:
        // the row copy fails after the new file was made.
        db::Database database;
        OpenInstalled(database);
        // Created through the raw handle, outside the project's script dialect.
        ASSERT_EQ(sqlite3_exec(database.Handle(), setuptest::UncopiableTable, nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The table name holds a dot, so it must be quoted.
        Exec(database, QStringLiteral("insert into \"BILL.IPTIME\" (A) values (15)"));
    }
    const QByteArray before = ReadFile(File(QStringLiteral("lumorasrv.cdb")));
    EXPECT_FALSE(Prepare(QStringLiteral("C"), QStringLiteral("p")));
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).kind, msgbox::Kind::Error);
    EXPECT_EQ(ReadFile(File(QStringLiteral("lumorasrv.cdb"))), before);
    // The journal stays, emptied: nothing of the failed rebuild is played back.
    EXPECT_EQ(QFileInfo(File(QStringLiteral("lumorasrv.cdb-journal"))).size(), 0);
    db::Database database;
    OpenInstalled(database);
    // The old CONFIG rows are intact: neither the new company nor a password was written.
    EXPECT_EQ(TableRows(database, QStringLiteral("CONFIG"), QStringLiteral("CKEY")),
              (QStringList{QStringLiteral("Company|Old company"), QStringLiteral("Other|kept")}));
}

TEST_F(SetupDatabaseTest, TablesTheProgramsDidNotMakeAreLeftOutByName) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    // Valid in the engine, but not what the schema script's dialect makes;
    // the tables the programs made as they make them are carried over.
    const struct {
        const char* sql;
        const char* table;
    } cases[] = {
        {"create table ZNOTYPE (A, B INTEGER)", "ZNOTYPE"},
        {"create table ZEXPR (A INTEGER); create index ZEXPR_A on ZEXPR (A + 1)", "ZEXPR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Hidden files are listed too, so journals and leftovers from the previous case go as
        // well.
        for (const QString& name : QDir(m_installDir).entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(File(name));
        MakeDatabase(DatabaseSchema(), SetupDatabasePassword(m_installDir));
        {
            db::Database database;
            OpenInstalled(database);
            // Raw SQL the engine accepts but the project's script would not produce: a column
            // without a type, and an index on an expression.
            ASSERT_EQ(sqlite3_exec(database.Handle(), c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
            Exec(database, QStringLiteral("insert into %1 (A) values (1)").arg(QLatin1String(c.table)));
            // ZMADE is made through ExecuteScript, the way the programs make tables, so it must
            // survive.
            database.ExecuteScript(
                QStringLiteral("CREATE TABLE ZMADE (K INTEGER NOT NULL, PRIMARY KEY PK (K))"));
            Exec(database, QStringLiteral("insert into ZMADE (K) values (3)"));
        }
        ASSERT_TRUE(Prepare(QStringLiteral("C"), QStringLiteral("p")));
        const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
        ASSERT_EQ(shown.size(), 1);
        // The box names the dropped table and the database path.
        EXPECT_TRUE(shown.at(0).text.contains(QLatin1String(c.table)) &&
                    shown.at(0).text.contains(File(QStringLiteral("lumorasrv.cdb"))))
            << shown.at(0).text.toStdString();
        db::Database database;
        OpenInstalled(database);
        // The foreign table is left out, while ZMADE keeps its row and BILL its two rows.
        EXPECT_FALSE(database.TableNames().contains(QLatin1String(c.table)));
        EXPECT_EQ(TableRows(database, QStringLiteral("ZMADE"), QStringLiteral("K")),
                  QStringList{QStringLiteral("3")});
        EXPECT_EQ(TableRows(database, QStringLiteral("BILL"), QStringLiteral("BILLNO")).size(), 2);
    }
}

TEST_F(SetupDatabaseTest, ABackupHoldingMoreIsNeverReplacedByTheDatabase) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    struct Case {
        const char* name;
        // Runs on the database after the first run made the backup; said is the text the box must
        // contain.
        std::function<void(db::Database&)> change; // the database after the backup was made
        const char* said;                          // nullptr: the backup is refreshed
    };
    const Case cases[] = {
        {"fewer rows", [](db::Database& d) { Exec(d, QStringLiteral("delete from BILL where BILLNO=2")); },
         "BILL: 1 rows, the backup 2"},
        {"no rows",
         [](db::Database& d) {
             for (const QString& table : d.TableNames())
                 Exec(d, QStringLiteral("delete from %1").arg(table));
         },
         "BILL: 0 rows, the backup 2"},
        {"no tables",
         [](db::Database& d) {
             for (const QString& table : d.TableNames())
                 Exec(d, QStringLiteral("drop table %1").arg(table));
         },
         "TRANSACTION: 0 rows, the backup 1"},
        {"a broken index",
         [](db::Database& d) {
             // The index no longer matches its table.
             ASSERT_EQ(sqlite3_exec(d.Handle(), "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr),
                       SQLITE_OK);
             // With the schema writable, the index definition is rewritten to name another column,
             // so the index no longer matches its table and the integrity check fails.
             Exec(d, QStringLiteral("update sqlite_master set sql=replace(sql, '(\"BILLNAME\")', "
                                    "'(\"USERNAME\")') where name='BILL.IBILLNAME'"));
         },
         "integrity check"},
        {"more rows",
         [](db::Database& d) { Exec(d, QStringLiteral("insert into BILL (BILLNO) values (3)")); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(m_installDir).entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(File(name));
        MakeDatabase(DatabaseSchema(), SetupDatabasePassword(m_installDir));
        // The first run backs up the fresh database with its two bills.
        ASSERT_TRUE(Prepare(QStringLiteral("C"), QStringLiteral("p")));
        const QByteArray backup = ReadFile(File(QStringLiteral("lumorabak.cdb")));
        {
            db::Database database;
            OpenInstalled(database);
            c.change(database);
        }
        const QByteArray changed = ReadFile(File(QStringLiteral("lumorasrv.cdb")));
        msgbox::TakeShown();
        EXPECT_TRUE(Prepare(QStringLiteral("C"), QStringLiteral("p")));
        const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
        // More rows means the backup is refreshed: no box is shown, and the new backup has the
        // changed database's size.
        if (!c.said) {
            EXPECT_TRUE(shown.isEmpty());
            EXPECT_EQ(ReadFile(File(QStringLiteral("lumorabak.cdb"))).size(), changed.size());
            continue;
        }
        // Otherwise the backup stays byte-identical, and one information box gives the reason and
        // both paths, e.g. "BILL: 1 rows, the backup 2".
        EXPECT_EQ(ReadFile(File(QStringLiteral("lumorabak.cdb"))), backup);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.at(0).kind, msgbox::Kind::Information);
        for (const QString& part : QStringList{QLatin1String(c.said), File(QStringLiteral("lumorabak.cdb")),
                                               File(QStringLiteral("lumorasrv.cdb"))})
            EXPECT_TRUE(shown.at(0).text.contains(part)) << shown.at(0).text.toStdString();
    }
}

TEST_F(SetupDatabaseTest, AnOperatorsBackupHoldingMoreIsKeptAsRoots) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    // The folder is the operators' (the test user's group); the backup is
    // one an operator's console made, with a bill the database no longer has.
    setuptest::TestUser operatorUser;
    ASSERT_TRUE(operatorUser.Exists());
    const QByteArray folder = QFile::encodeName(m_dir.path());
    ASSERT_EQ(::chown(folder.constData(), 0, operatorUser.Gid()), 0);
    // 03771 is setgid plus sticky with rwx for owner and group and execute only for others, so
    // files made here get the operators' group.
    ASSERT_EQ(::chmod(folder.constData(), 03771), 0);
    MakeDatabase(DatabaseSchema(), SetupDatabasePassword(m_installDir));
    // Plants a backup owned by the operator, holding both bills.
    ASSERT_TRUE(db::ReplaceWithData(File(QStringLiteral("lumorabak.cdb")),
                                    ReadFile(File(QStringLiteral("lumorasrv.cdb"))), 0660, operatorUser.Uid(),
                                    operatorUser.Gid()));
    const QByteArray backup = ReadFile(File(QStringLiteral("lumorabak.cdb")));
    {
        db::Database database;
        OpenInstalled(database);
        // The database now has one bill fewer than the backup.
        Exec(database, QStringLiteral("delete from BILL where BILLNO=2"));
    }
    ASSERT_TRUE(Prepare(QStringLiteral("C"), QStringLiteral("p")));
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.at(0).text.contains(QStringLiteral("BILL: 1 rows, the backup 2")))
        << shown.at(0).text.toStdString();
    // The backup's bytes are kept while its owner becomes root, its group staying the operator's.
    EXPECT_EQ(ReadFile(File(QStringLiteral("lumorabak.cdb"))), backup);
    EXPECT_EQ(setuptest::Owner(File(QStringLiteral("lumorabak.cdb"))),
              std::make_pair(uid_t(0), operatorUser.Gid()));
}

TEST_F(SetupDatabaseTest, ARebuildThatWouldLoseRowsOnlyTheDatabaseHoldsChangesNothing) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    // The backup holds more bills, so it is kept; the database holds a row
    // the new schema refuses, which no other file holds.
    MakeDatabase(OldScript(), SetupDatabasePassword(m_installDir));
    {
        db::Database database;
        OpenInstalled(database);
        Exec(database, QStringLiteral("insert into BILL (BILLNO) values (3)"));
    }
    // A root-owned backup holding three bills.
    ASSERT_TRUE(db::ReplaceWithData(File(QStringLiteral("lumorabak.cdb")),
                                    ReadFile(File(QStringLiteral("lumorasrv.cdb"))), 0660, 0, 0));
    {
        db::Database database;
        OpenInstalled(database);
        Exec(database, QStringLiteral("delete from BILL where BILLNO=3"));
        // The database drops bill 3 and gains a row that only it holds and that the new schema
        // refuses.
        Exec(database, QStringLiteral("insert into PRICELIST (ITEM, CLIENT) values ('Free', 0)")); // no PRICE
    }
    const QByteArray backup = ReadFile(File(QStringLiteral("lumorabak.cdb")));
    // Both reasons appear: the rebuild would lose the PRICELIST row, and the backup, with 3 bills
    // against 2, cannot be replaced.
    ExpectFailure({QStringLiteral("PRICELIST: 1"), QStringLiteral("BILL: 2 rows, the backup 3")});
    EXPECT_EQ(ReadFile(File(QStringLiteral("lumorabak.cdb"))), backup);
}

TEST_F(SetupDatabaseTest, FilesAnInterruptedRunLeftAreRemovedAndNamed) {
    SKIP_UNLESS_ROOT("the installer makes the database root's");
    MakeDatabase(DatabaseSchema(), SetupDatabasePassword(m_installDir));
    // Dot-prefixed names of the kind an interrupted run leaves beside the database and the backup.
    const QStringList leftovers{QStringLiteral(".lumorasrv.cdb.k1"),
                                QStringLiteral(".lumorasrv.cdb.k1-journal"),
                                QStringLiteral(".lumorabak.cdb.k2")};
    for (const QString& name : leftovers)
        ASSERT_TRUE(WriteAll(File(name), "half"));
    ASSERT_TRUE(Prepare(QStringLiteral("C"), QStringLiteral("p")));
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    // Each leftover is both named in the single box and gone from the folder.
    for (const QString& name : leftovers) {
        EXPECT_TRUE(shown.at(0).text.contains(name)) << shown.at(0).text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(File(name))) << name.toStdString();
    }
}

TEST_F(SetupDatabaseTest, SettingsReadBackWithoutOneTrailingNul) {
    ASSERT_TRUE(Prepare(QStringLiteral("C"), QStringLiteral("p")));
    db::Database database;
    OpenInstalled(database);
    // One trailing NUL is stripped on reading, giving "value".
    WriteSetupConfig(database, QStringLiteral("Nul"), QStringLiteral("value") + QChar(0));
    EXPECT_EQ(ReadSetupConfig(database, QStringLiteral("Nul")), QStringLiteral("value"));
    EXPECT_EQ(ReadSetupConfig(database, QStringLiteral("Company")), QStringLiteral("C"));
    // A missing key reads as an empty string.
    EXPECT_EQ(ReadSetupConfig(database, QStringLiteral("Missing")), QString());
    // Writing an existing key replaces its value.
    WriteSetupConfig(database, QStringLiteral("Company"), QStringLiteral("D"));
    EXPECT_EQ(ReadSetupConfig(database, QStringLiteral("Company")), QStringLiteral("D"));
}

} // namespace
