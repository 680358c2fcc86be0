// The database engine layer on real SQLCipher files made from the schema
// script.
#include "platform/database/database.h"
#include "platform/database/safefile.h"
#include "setup/schema/schema.h"
#include "tests/support/killpoints.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// The key for every database the fixture makes. It is 32 bytes long, so Password.left(31) in the
// wrong-password test is the right key with its last byte missing.
const QByteArray Password = QByteArrayLiteral("t3st-Pa55word-of-32-characters!!");

// Builds a QStringList from UTF-8 literals so that expected rows and names can be written inline.
// An empty initializer list gives an empty list.
QStringList Strings(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// Each test gets a folder of its own under TempRoot through m_dir. Every file a test makes, opens
// or links is named with Path, so nothing is shared between tests.
class DatabaseTest : public ::testing::Test {
protected:
    // The default name is the file that Make creates, so most tests call Path() with no argument
    // to reach the database they just built.
    QString Path(const QString& name = QStringLiteral("lumorasrv.cdb")) const {
        return m_dir.path() + QLatin1Char('/') + name;
    }

    // A new database made from the schema script, left open.
    void Make(db::Database& database, const QString& name = QStringLiteral("lumorasrv.cdb")) {
        database.SetFile(Path(name));
        database.SetPassword(Password);
        database.CreateEmpty();
        database.ExecuteScript(DatabaseSchema());
    }

    // Meant for statements that return no rows. A failure comes out of Execute as db::Error, which
    // the constraint test catches to read its message.
    static void Run(db::Database& database, const QString& sql) {
        db::Query query(database, sql);
        query.Execute();
    }

    // Every row of a table as text, in storage order.
    static QStringList Dump(db::Database& database, const QString& table) {
        // The table name is pasted in as it is, so callers quote names the engine would not read
        // bare, such as "\"TRANSACTION\"" or "\"OLD TABLE\"". Ordering by rowid lets a dump taken
        // before a failed write be compared with one taken after it, row by row.
        db::Query query(database, QStringLiteral("select * from %1 order by rowid").arg(table));
        query.Open();
        QStringList rows;
        // One string per row, with fields joined by '|' and NULL written as <null>. For example,
        // CONFIG holding Company/Acme dumps as "Company|Acme". An empty text field shows as
        // nothing between two bars, which keeps it apart from <null>.
        for (; !query.Eof(); query.Next()) {
            QStringList fields;
            for (const QString& field : query.FieldNames())
                fields << (query.IsNull(field) ? QStringLiteral("<null>") : query.Text(field));
            rows << fields.join(QLatin1Char('|'));
        }
        return rows;
    }

    // The statements of the script, keyed by table name.
    static QHash<QString, QString> ScriptStatements() {
        // Splits the script at the end of each statement, ");\r\n\r\n", and then adds that
        // separator back. Each value is then the whole statement, in the same form
        // ExportDefinition gives.
        QHash<QString, QString> statements;
        for (const QString& statement :
             DatabaseSchema().split(QStringLiteral(");\r\n\r\n"), Qt::SkipEmptyParts)) {
            if (statement.trimmed().isEmpty())
                continue;
            // The third space-separated word of the trimmed statement is the quoted name. For
            // example, "CREATE TABLE 'TRANSACTION' (" gives 'TRANSACTION', and removing the
            // apostrophes gives the key TRANSACTION.
            QString name = statement.trimmed().section(QLatin1Char(' '), 2, 2);
            name.remove(QLatin1Char('\''));
            statements.insert(name, statement + QStringLiteral(");\r\n\r\n"));
        }
        return statements;
    }

    QTemporaryDir m_dir{testsupport::TempRoot() + QStringLiteral("/db-XXXXXX")};
};

// Pins the script's text. It is 3640 characters with 15 CREATE TABLE statements, and its first and
// last lines are fixed. When the source folder is known, the script must also match the .sql file
// read as Latin-1.
TEST_F(DatabaseTest, SchemaScriptIsTheResourceWithCrLfLines) {
    const QString script = DatabaseSchema();
    EXPECT_EQ(script.size(), 3640);
    EXPECT_EQ(script.count(QStringLiteral("CREATE TABLE ")), 15);
    // Any bare LF would make the count of '\n' larger than the count of "\r\n". Equal counts mean
    // every line ends in CRLF.
    EXPECT_EQ(script.count(QLatin1Char('\n')), script.count(QStringLiteral("\r\n")));
    EXPECT_TRUE(
        script.startsWith(QStringLiteral("CREATE TABLE 'TRANSACTION' (\r\n  TID INTEGER NOT NULL,\r\n")));
    EXPECT_TRUE(script.endsWith(QStringLiteral("  INDEX IPTIME (PTIME)\r\n);\r\n\r\n")));
    const QString source = testsupport::SourceDir();
    if (!source.isEmpty()) {
        QFile file(source + QStringLiteral("/setup/schema/LUMORASRV.sql"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(script, QString::fromLatin1(file.readAll()));
    }
}

// Exports every table and compares it with the script, first by signature per table so that a
// mismatch names its table, then as exact text.
TEST_F(DatabaseTest, ExportOfEveryTableSqueezesToItsScriptStatement) {
    db::Database database;
    Make(database);
    const QHash<QString, QString> statements = ScriptStatements();
    ASSERT_EQ(statements.size(), 15);

    // TableNames comes back in ascending order, as the expected list shows, with BILL first and
    // TRANSACTION last.
    const QStringList names = database.TableNames();
    EXPECT_EQ(names, Strings({"BILL", "BILLITEM", "BILLPAYMENT", "CANCELLED", "CANCELLEDITEM",
                              "CANCELLEDPAYMENT", "CARD", "CARDHISTORY", "CARDTYPE", "COMPUTER", "CONFIG",
                              "DISCOUNT", "GENERATOR", "PRICELIST", "TRANSACTION"}));
    QString exported;
    // The names are walked from the end, so the export runs from TRANSACTION down to BILL. That is
    // the order of the script, which starts with 'TRANSACTION'.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        const QString definition = database.ExportDefinition(*it);
        EXPECT_EQ(db::SqlSignature(definition), db::SqlSignature(statements.value(*it))) << it->toStdString();
        exported += definition;
    }
    // The whole export, tables in descending order, is the script itself.
    EXPECT_EQ(exported, DatabaseSchema());
    EXPECT_EQ(db::SqlSignature(exported), db::SqlSignature(DatabaseSchema()));

    // Also after the file is closed and opened again.
    database.Close();
    // Reopening makes the export come from the catalog stored in the file. Asking for
    // "transaction" in lower case still finds the TRANSACTION table and gives its script statement
    // exactly.
    database.Open();
    EXPECT_EQ(database.ExportDefinition(QStringLiteral("transaction")),
              statements.value(QStringLiteral("TRANSACTION")));
}

// The column and the index are added through the raw engine handle, past the db layer. If the
// export came from the script and not from the file's catalog, its signature would not change.
TEST_F(DatabaseTest, ExportReadsTheLiveCatalog) {
    db::Database database;
    Make(database);
    const QString before = database.ExportDefinition(QStringLiteral("BILL"));
    ASSERT_EQ(sqlite3_exec(database.Handle(), "ALTER TABLE BILL ADD COLUMN EXTRA INTEGER", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // The index is created under the name "BILL.IEXTRA", yet the export lists it as INDEX IEXTRA,
    // with the table part dropped.
    ASSERT_EQ(sqlite3_exec(database.Handle(), "CREATE INDEX \"BILL.IEXTRA\" ON BILL (EXTRA)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    const QString after = database.ExportDefinition(QStringLiteral("BILL"));
    EXPECT_NE(db::SqlSignature(after), db::SqlSignature(before));
    // The expected text keeps the export's own spacing: the lines it adds end in a comma, a space
    // and CRLF, unlike the script's own lines.
    EXPECT_TRUE(after.contains(QStringLiteral("  CURRENCY2 VARCHAR(3),\r\n  EXTRA INTEGER, \r\n")));
    EXPECT_TRUE(
        after.endsWith(QStringLiteral("  INDEX IPTIME (PTIME), \r\n  INDEX IEXTRA (EXTRA)\r\n);\r\n\r\n")));
}

// Each case is traced through SqlSignature. Runs of spaces, tabs, CR, LF and control characters
// such as 0x01 and 0x1f become one space, apostrophes go, and the ends are trimmed. "  word
// 'second'\r\n third " becomes "word second third". Letter case is kept, and U+00A0 stays as it
// is.
TEST_F(DatabaseTest, SqlSignatureSqueezesSeparatorsAndApostrophes) {
    const struct {
        QString text, signature;
    } cases[] = {
        {QStringLiteral("  word  'second'\r\n third "), QStringLiteral("word second third")},
        {QString(), QString()},
        {QStringLiteral(" \t\r\n' '\x01"), QString()},
        {QStringLiteral("CREATE TABLE 'TRANSACTION' ("), QStringLiteral("CREATE TABLE TRANSACTION (")},
        {QStringLiteral("VARCHAR (20)"), QStringLiteral("VARCHAR (20)")},
        {QStringLiteral("a\x1f"
                        "b"),
         QStringLiteral("a b")},
        {QStringLiteral("a\u00a0b  Ab"), QStringLiteral("a\u00a0b Ab")}, // U+00A0 is no separator
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::SqlSignature(c.text), c.signature) << c.text.toStdString();
}

// The inner block ends the first connection. Only one connection can hold the file at a time (see
// the next tests), so the later opens could not succeed without that.
TEST_F(DatabaseTest, FileIsEncryptedAndOpensOnlyWithItsPassword) {
    {
        db::Database database;
        Make(database);
        Run(database, QStringLiteral("insert into CONFIG (CKEY, CVALUE) values ('Company', 'Secret Ltd')"));
    }
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file must not start with the plain SQLite header, and neither a stored value nor a table
    // name may appear anywhere in its bytes.
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    EXPECT_FALSE(bytes.contains("Secret Ltd"));
    EXPECT_FALSE(bytes.contains("PRICELIST"));

    // Three wrong keys: other text, an empty key, and the right key one byte short. Each one must
    // fail with the engine's message and leave the object closed.
    for (const QByteArray& wrong : {QByteArray("wrong password"), QByteArray(), Password.left(31)}) {
        db::Database database;
        database.SetFile(Path());
        database.SetPassword(wrong);
        try {
            database.Open();
            ADD_FAILURE() << "opened with " << wrong.toStdString();
        } catch (const db::Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("file is encrypted or is not a database"));
        }
        EXPECT_FALSE(database.IsOpen());
    }

    db::Database database;
    database.SetFile(Path());
    database.SetPassword(Password);
    database.Open();
    EXPECT_EQ(database.TableNames().size(), 15);
}

// Opening a missing name throws and must not leave an empty file behind. That is why FileExists is
// checked before the Open and QFile::exists after it.
TEST_F(DatabaseTest, OpenNeverCreatesAFile) {
    db::Database database;
    database.SetFile(Path(QStringLiteral("missing.cdb")));
    database.SetPassword(Password);
    EXPECT_FALSE(database.FileExists());
    EXPECT_THROW(database.Open(), db::Error);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("missing.cdb"))));
}

// A full database and a stale journal beside it are the starting point. CreateEmpty on the same
// name must give a keyed file with no tables.
TEST_F(DatabaseTest, CreateEmptyReplacesTheFileAndRefusesAnEmptyPassword) {
    {
        db::Database database;
        Make(database);
    }
    QFile journal(Path(QStringLiteral("lumorasrv.cdb-journal")));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("stale journal");
    journal.close();

    db::Database database;
    database.SetFile(Path());
    database.SetPassword(Password);
    database.CreateEmpty();
    EXPECT_TRUE(database.TableNames().isEmpty());
    database.Close();
    // The stale journal is gone; the new database keeps its own, truncated.
    EXPECT_EQ(testsupport::ReadFile(journal.fileName()), QByteArray());
    // After reopening, asking to export a table that is not there throws instead of giving empty
    // text.
    database.Open(); // a keyed, empty database
    EXPECT_TRUE(database.TableNames().isEmpty());
    EXPECT_THROW(database.ExportDefinition(QStringLiteral("BILL")), db::Error);
    database.Close();

    // No password is ever set here. CreateEmpty throws, and no file appears under the name.
    db::Database unkeyed;
    unkeyed.SetFile(Path(QStringLiteral("plain.cdb")));
    EXPECT_THROW(unkeyed.CreateEmpty(), db::Error);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("plain.cdb"))));
}

// Each pass puts the original bytes back and then stops CreateEmpty at kill point number point.
// The loop ends at the first pass where the work runs through.
TEST_F(DatabaseTest, EmptyingADatabaseKilledAtAnyPointLeavesTheOldOrTheNewFile) {
    {
        db::Database database;
        Make(database);
        Run(database, QStringLiteral("insert into CONFIG (CKEY, CVALUE) values ('Kept', 'yes')"));
    }
    const QByteArray original = testsupport::ReadFile(Path());
    const QString path = Path();
    // The tables of whatever database the name holds, or its failure.
    const auto tables = [&] {
        try {
            db::Database database;
            database.SetFile(path);
            database.SetPassword(Password);
            database.Open();
            return database.TableNames().size();
        } catch (const db::Error&) {
            return qsizetype(-1);
        }
    };
    int point = 1;
    for (;; ++point) {
        SCOPED_TRACE(point);
        // Removing the name first makes each pass start from a newly written file rather than from
        // whatever the previous pass left at it.
        QFile::remove(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(original) == original.size());
        file.close();
        int code = 0;
        const testsupport::Outcome outcome = testsupport::RunUntilPoint(
            point,
            [&] {
                db::Database database;
                database.SetFile(path);
                database.SetPassword(Password);
                database.CreateEmpty();
                return true;
            },
            &code);
        // Only the first pass may skip. Once tracing has worked, CannotTrace on a later pass is a
        // failure.
        if (outcome == testsupport::Outcome::CannotTrace && point == 1)
            GTEST_SKIP() << "processes cannot be traced here (ptrace)";
        ASSERT_NE(outcome, testsupport::Outcome::CannotTrace);
        const qint64 size = QFileInfo(path).size();
        const qsizetype left = tables();
        if (outcome == testsupport::Outcome::Ended) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(left, 0);
            break;
        }
        // The old database as it was, or a new one keyed from its first page.
        if (left == 15) {
            EXPECT_EQ(testsupport::ReadFile(path), original);
        } else {
            EXPECT_EQ(left, 0);
            EXPECT_GT(size, 0);
        }
    }
    // The loop breaks with point at the pass that ended. Point above 3 means at least three
    // interruption points were reached and checked before CreateEmpty finished.
    EXPECT_GT(point, 3);
}

// While first holds the file, second's Open fails with "database is locked". After first.Close the
// same object opens, so the failed attempt left no state behind.
TEST_F(DatabaseTest, OnlyOneConnectionHoldsTheFile) {
    db::Database first;
    Make(first);
    db::Database second;
    second.SetFile(Path());
    second.SetPassword(Password);
    try {
        second.Open();
        ADD_FAILURE() << "a second connection opened the file";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("database is locked"));
    }
    first.Close();
    second.Open();
    EXPECT_TRUE(second.IsOpen());
}

// The seed rows give the UNIQUE cases something to collide with: TID 1, the Coffee item, and
// CARDHISTORY card 7 on bill 1. The dumps taken before and after each case show that a refused
// write changed nothing.
TEST_F(DatabaseTest, WritesBreakingAClauseFailAndChangeNothing) {
    db::Database database;
    Make(database);
    Run(database,
        QStringLiteral("insert into TRANSACTION (TID, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE, DISCOUNT) "
                       "values (1, 'PC1', 45000.5, 45000.6, 60, 10, 100)"));
    Run(database, QStringLiteral("insert into PRICELIST (ITEM, PRICE, CLIENT) values ('Coffee', 1.5, 0)"));
    Run(database, QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE) "
                                 "values (1, 'Coffee', 0, 1, 1.5)"));
    Run(database,
        QStringLiteral("insert into CARDHISTORY (CID, BILLNO, BALANCE, USED) values (7, 1, 60, 30)"));
    Run(database, QStringLiteral("insert into BILL (BILLNO, VAT1) values (1, 19)"));

    // The bounds are inclusive. The seeded DISCOUNT of 100 is accepted but 100.01 is refused, and
    // the seeded DURATION of 60 passes while -1 fails. The CHECK messages name the column and its
    // MINVALUE or MAXVALUE clause from the script.
    const struct {
        const char* table;
        const char* sql;
        const char* message;
    } cases[] = {
        {"TRANSACTION",
         "insert into TRANSACTION (COMPUTER, LOGIN, LOGOUT, DURATION, PRICE) values ('PC', 1, 2, 3, 4)",
         "NOT NULL constraint failed: TRANSACTION.TID"},
        {"TRANSACTION",
         "insert into transaction (TID, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE) values (1, 'PC', 1, "
         "2, 3, 4)",
         "UNIQUE constraint failed: TRANSACTION.TID"},
        {"TRANSACTION", "update TRANSACTION set DISCOUNT=100.01",
         "CHECK constraint failed: DISCOUNT MAXVALUE 100"},
        {"TRANSACTION", "update TRANSACTION set DURATION=-1", "CHECK constraint failed: DURATION MINVALUE 0"},
        {"PRICELIST", "insert into PRICELIST (ITEM, PRICE, CLIENT) values ('Tea', -0.01, 0)",
         "CHECK constraint failed: PRICE MINVALUE 0"},
        {"PRICELIST", "insert into PRICELIST (ITEM, PRICE, CLIENT) values ('Coffee', 2, 0)",
         "UNIQUE constraint failed: PRICELIST.ITEM"},
        {"PRICELIST", "insert into PRICELIST (ITEM, PRICE, VAT, CLIENT) values ('Tea', 1, 3, 0)",
         "CHECK constraint failed: VAT MAXVALUE 2"},
        {"PRICELIST", "insert into PRICELIST (ITEM, PRICE) values ('Tea', 1)",
         "NOT NULL constraint failed: PRICELIST.CLIENT"},
        {"BILLITEM",
         "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE) values (1, 'Tea', 0, 0, 1)",
         "CHECK constraint failed: NUMBER MINVALUE 1"},
        {"CARDHISTORY", "insert into CARDHISTORY (CID, BILLNO, BALANCE, USED) values (7, 2, 60, 0)",
         "CHECK constraint failed: USED MINVALUE 1"},
        {"CARDHISTORY", "insert into CARDHISTORY (CID, BILLNO, BALANCE, USED) values (7, 2, 0, 1)",
         "CHECK constraint failed: BALANCE MINVALUE 1"},
        {"CARDHISTORY", "insert into CARDHISTORY (CID, BILLNO, BALANCE, USED) values (7, 1, 5, 1)",
         "UNIQUE constraint failed: CARDHISTORY.CID, CARDHISTORY.BILLNO"},
        {"BILL", "update BILL set VAT1=100.5 where BILLNO=1", "CHECK constraint failed: VAT1 MAXVALUE 100"},
    };
    // Every case must throw with the exact engine message and be flagged IsConstraint, and the
    // table's rows must be the same as before.
    for (const auto& c : cases) {
        const QString table = QString::fromLatin1(c.table);
        const QStringList before = Dump(database, table);
        try {
            Run(database, QString::fromLatin1(c.sql));
            ADD_FAILURE() << "accepted: " << c.sql;
        } catch (const db::Error& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message)) << c.sql;
            EXPECT_TRUE(e.IsConstraint()) << c.sql;
        }
        EXPECT_EQ(Dump(database, table), before) << c.sql;
    }
    // The same key and index names in several tables are separate.
    Run(database, QStringLiteral("insert into CANCELLED (BILLNO, CTIME) values (1, 45000)"));
}

// The script's DEFAULT 2 on VAT fills the column the insert leaves out. CATEGORY has no default
// and stays NULL. Field names are looked up regardless of case ("vat").
TEST_F(DatabaseTest, DefaultAppliesWhenAnInsertOmitsTheColumn) {
    db::Database database;
    Make(database);
    Run(database, QStringLiteral("insert into PRICELIST (ITEM, PRICE, CLIENT) values ('Coffee', 1.5, 0)"));
    db::Query query(database, QStringLiteral("select VAT, CATEGORY from PRICELIST where ITEM='Coffee'"));
    query.Open();
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.Int(QStringLiteral("vat")), 2);
    EXPECT_TRUE(query.IsNull(QStringLiteral("CATEGORY")));
}

// The cases show that only the bare word TRANSACTION used as a table name is rewritten to
// "TRANSACTION", in any letter case. Quoted or bracketed names, string contents, comments, the
// :TRANSACTION parameter, longer names that contain the word, and BEGIN TRANSACTION are left as
// they are.
TEST_F(DatabaseTest, AdaptSqlQuotesTheTransactionTable) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"select TID from TRANSACTION where TID=:TID", "select TID from \"TRANSACTION\" where TID=:TID"},
        {"delete from transaction", "delete from \"TRANSACTION\""},
        {"insert into Transaction(TID) values (1)", "insert into \"TRANSACTION\"(TID) values (1)"},
        {"select * from \"TRANSACTION\", [TRANSACTION]", "select * from \"TRANSACTION\", [TRANSACTION]"},
        {"update X set NOTE='a transaction''s TRANSACTION'",
         "update X set NOTE='a transaction''s TRANSACTION'"},
        {"select TRANSACTIONS, MYTRANSACTION, T.TRANSACTION_ID from TRANSACTIONS",
         "select TRANSACTIONS, MYTRANSACTION, T.TRANSACTION_ID from TRANSACTIONS"},
        {"select :TRANSACTION -- a TRANSACTION\nfrom TRANSACTION /* TRANSACTION */",
         "select :TRANSACTION -- a TRANSACTION\nfrom \"TRANSACTION\" /* TRANSACTION */"},
        {"BEGIN TRANSACTION", "BEGIN TRANSACTION"},
        {"select count(*) from TRANSACTION T, BILL B", "select count(*) from \"TRANSACTION\" T, BILL B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::AdaptSql(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST_F(DatabaseTest, StatementsOnTheTransactionTableRun) {
    db::Database database;
    Make(database);
    // The SQL names the table bare, yet it runs. Parameter names are matched regardless of case:
    // "computer" binds :COMPUTER.
    db::Query query(database,
                    QStringLiteral("insert into TRANSACTION (TID, COMPUTER, LOGIN, LOGOUT, DURATION, "
                                   "PRICE, NOTE) values (:TID, :COMPUTER, 1, 2, 3, 4, :NOTE)"));
    // One prepared statement is reused with new binds on each pass. Each Execute returns the
    // number of rows it changed, 1 here.
    for (int tid : {1, 2}) {
        query.BindInt(QStringLiteral("TID"), tid);
        query.BindText(QStringLiteral("computer"), QStringLiteral("PC1"));
        query.BindText(QStringLiteral("NOTE"), QStringLiteral("transaction"));
        EXPECT_EQ(query.Execute(), 1);
    }
    // SetSql swaps the statement on the same Query object. The bare, lower-case table name works
    // in a select too, and Text reads the first row (TID 1).
    query.SetSql(QStringLiteral("select TID, NOTE from transaction where NOTE='transaction' order by TID"));
    query.Open();
    EXPECT_EQ(query.RecordCount(), 2);
    EXPECT_EQ(query.Text(QStringLiteral("NOTE")), QStringLiteral("transaction"));
    query.SetSql(QStringLiteral("delete from TRANSACTION where TID=:TID"));
    query.BindInt(QStringLiteral("TID"), 1);
    EXPECT_EQ(query.Execute(), 1);
    EXPECT_EQ(Dump(database, QStringLiteral("\"TRANSACTION\"")).size(), 1);
}

// Money values run from zero to plus and minus 99999999999999 and must come back exactly. A NULL
// payment reads as IsNull, with Text giving an empty QString.
TEST_F(DatabaseTest, TypedBindsRoundTrip) {
    db::Database database;
    Make(database);
    db::Query insert(database, QStringLiteral("insert into BILLPAYMENT (BILLNO, PORDER, PAYMENT, AMOUNT) "
                                              "values (:BILLNO, :PORDER, :PAYMENT, :AMOUNT)"));
    db::Query select(database,
                     QStringLiteral("select * from BILLPAYMENT where BILLNO=:billno and PORDER=:PORDER"));
    const int64_t amounts[] = {0, 1, -1, 5, 12345, 1000000, -123456789, 99999999999999, -99999999999999};
    int order = 0;
    for (int64_t amount : amounts) {
        ++order;
        insert.BindInt(QStringLiteral("BILLNO"), 1);
        insert.BindInt(QStringLiteral("PORDER"), order);
        insert.BindMoney(QStringLiteral("AMOUNT"), amount);
        insert.BindNull(QStringLiteral("PAYMENT"));
        insert.Execute();
        // The select is bound again and reopened on each pass, so it reads the row just inserted,
        // matched by its PORDER.
        select.BindInt(QStringLiteral("BILLNO"), 1);
        select.BindInt(QStringLiteral("porder"), order);
        select.Open();
        ASSERT_FALSE(select.Eof());
        EXPECT_EQ(select.Money(QStringLiteral("AMOUNT")), amount);
        EXPECT_TRUE(select.IsNull(QStringLiteral("PAYMENT")));
        EXPECT_EQ(select.Text(QStringLiteral("PAYMENT")), QString());
    }

    // Timestamps (DATETIME keeps a whole day as an integer), texts, booleans.
    db::Query bill(database, QStringLiteral("insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME, VAT) "
                                            "values (:BILLNO, :BILLNAME, :USERNAME, :PTIME, :VAT)"));
    // The rows test edge values. An empty name must be stored as text, not NULL. A name with a NUL
    // character inside must come back whole. The accented text must survive, and SQL-looking text
    // is only data. The VAT flags are stored as 1 or 0.
    const struct {
        double time;
        QString name;
        bool vat;
    } rows[] = {
        {45000.0, QString(), true},
        {45000.123456789, QStringLiteral("Žluťoučký kůň €"), false},
        {-1.5, QStringLiteral("a") + QChar(0) + QStringLiteral("b"), true},
        {2958465.9999884259, QStringLiteral("'; drop table BILL; --"), false},
    };
    int billno = 0;
    for (const auto& row : rows) {
        bill.BindInt(QStringLiteral("BILLNO"), ++billno);
        bill.BindText(QStringLiteral("BILLNAME"), row.name);
        bill.BindText(QStringLiteral("USERNAME"), row.name);
        bill.BindDateTime(QStringLiteral("PTIME"), row.time);
        bill.BindBool(QStringLiteral("VAT"), row.vat);
        bill.Execute();
    }
    db::Query read(
        database,
        QStringLiteral("select BILLNAME, PTIME, VAT, typeof(BILLNAME) T from BILL order by BILLNO"));
    read.Open();
    EXPECT_EQ(read.RecordCount(), 4);
    for (const auto& row : rows) {
        ASSERT_FALSE(read.Eof());
        EXPECT_EQ(read.DateTime(QStringLiteral("PTIME")), row.time);
        EXPECT_EQ(read.Text(QStringLiteral("BILLNAME")), row.name);
        EXPECT_EQ(read.Text(QStringLiteral("T")), QStringLiteral("text")); // "" is not NULL
        EXPECT_FALSE(read.IsNull(QStringLiteral("BILLNAME")));
        EXPECT_EQ(read.Bool(QStringLiteral("VAT")), row.vat);
        EXPECT_EQ(read.Int(QStringLiteral("VAT")), row.vat ? 1 : 0);
        read.Next();
    }
    // Once Next has passed the last row, Eof is true and reading any field throws.
    EXPECT_TRUE(read.Eof());
    EXPECT_THROW(read.Text(QStringLiteral("BILLNAME")), db::Error); // no current row
    EXPECT_EQ(Dump(database, QStringLiteral("BILL")).size(), 4);

    // Any non-zero reads as true.
    db::Query flag(database, QStringLiteral("select 2 A, 0.5 B, 0 C, NULL D"));
    flag.Open();
    EXPECT_TRUE(flag.Bool(QStringLiteral("A")));
    EXPECT_TRUE(flag.Bool(QStringLiteral("b")));
    EXPECT_FALSE(flag.Bool(QStringLiteral("C")));
    EXPECT_FALSE(flag.Bool(QStringLiteral("D")));
    EXPECT_EQ(flag.FieldNames(), Strings({"A", "B", "C", "D"}));
    EXPECT_THROW(flag.Int(QStringLiteral("E")), db::Error);
    EXPECT_THROW(flag.BindInt(QStringLiteral("X"), 1), db::Error);
}

// The exception leaves the guard's scope without Commit, so the row for A is rolled back and no
// transaction stays open.
TEST_F(DatabaseTest, TransactionGuardRollsBackUnlessCommitted) {
    db::Database database;
    Make(database);
    const QString insert = QStringLiteral("insert into GENERATOR (GENNAME, GENVALUE) values ('%1', 1)");
    try {
        db::Transaction transaction(database);
        Run(database, insert.arg(QStringLiteral("A")));
        throw std::runtime_error("failed in between");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(database.InTransaction());
    EXPECT_TRUE(Dump(database, QStringLiteral("GENERATOR")).isEmpty());

    {
        // A second guard cannot start while one is open, and its constructor throws. The outer
        // guard still commits B, which is the only row left.
        db::Transaction transaction(database);
        Run(database, insert.arg(QStringLiteral("B")));
        EXPECT_THROW(db::Transaction nested(database), db::Error);
        transaction.Commit();
    }
    EXPECT_EQ(Dump(database, QStringLiteral("GENERATOR")), QStringList{QStringLiteral("B|1")});
}

// Each script is refused whole and leaves no table and no open transaction. This includes the last
// one, where the first CREATE runs before the engine refuses the second.
TEST_F(DatabaseTest, ExecuteScriptRefusesWhatItCannotRunAndChangesNothing) {
    db::Database database;
    database.SetFile(Path());
    database.SetPassword(Password);
    database.CreateEmpty();
    // The refused scripts are: an empty script, a view, a MINVALUE that is not a number, a key on
    // a missing column, an unclosed bracket, and a column given after the key clause.
    const char* scripts[] = {
        "",
        "CREATE VIEW V AS SELECT 1",
        "CREATE TABLE A (X INTEGER MINVALUE low)",
        "CREATE TABLE A (X INTEGER, PRIMARY KEY PA (Y))",
        "CREATE TABLE A (X INTEGER",
        "CREATE TABLE A (X INTEGER);\r\nCREATE TABLE B (Y VARCHAR(20) NOT NULL, PRIMARY KEY PB (Y), Z "
        "INTEGER)",
        "CREATE TABLE A (X INTEGER);\r\nCREATE TABLE A (Y INTEGER)", // fails in the engine
    };
    for (const char* script : scripts) {
        EXPECT_THROW(database.ExecuteScript(QString::fromLatin1(script)), db::Error) << script;
        EXPECT_TRUE(database.TableNames().isEmpty()) << script;
        EXPECT_FALSE(database.InTransaction());
    }
}

// The source ITEMS has a GONE column the target lacks, and the target adds EXTRA with DEFAULT 7
// and a RATE MAXVALUE of 50. The target already holds ID 3 with EXTRA 9.
TEST_F(DatabaseTest, CopyRowsUpdatesInsertsSkipsAndCreates) {
    db::Database source;
    source.SetFile(Path(QStringLiteral("old.cdb")));
    source.SetPassword(Password);
    source.CreateEmpty();
    source.ExecuteScript(
        QStringLiteral("CREATE TABLE ITEMS (ID INTEGER NOT NULL, NAME VARCHAR(20), RATE FLOAT, "
                       "GONE INTEGER, PRIMARY KEY PID (ID));\r\n"
                       "CREATE TABLE 'OLD TABLE' (K VARCHAR(5) NOT NULL, 'ORDER' INTEGER DEFAULT 3 "
                       "MINVALUE 1, PRIMARY KEY PK (K), INDEX IORDER ('ORDER'))"));
    Run(source,
        QStringLiteral("insert into ITEMS values (1, 'one', 10, 0), (2, 'two', 60, 0), (3, 'three', 30, 0), "
                       "(4, 'four', NULL, 0)"));
    Run(source, QStringLiteral("insert into \"OLD TABLE\" values ('a', 1), ('b', 2)"));

    db::Database target;
    target.SetFile(Path(QStringLiteral("new.cdb")));
    target.SetPassword(Password);
    target.CreateEmpty();
    target.ExecuteScript(
        QStringLiteral("CREATE TABLE ITEMS (ID INTEGER NOT NULL, NAME VARCHAR(20), RATE FLOAT "
                       "MAXVALUE 50, EXTRA INTEGER DEFAULT 7, PRIMARY KEY PID (ID))"));
    Run(target, QStringLiteral("insert into ITEMS (ID, NAME, EXTRA) values (3, 'old three', 9)"));

    // Traced: ID 3 is updated, taking NAME and RATE from the source and keeping its EXTRA of 9.
    // IDs 1 and 4 are inserted with EXTRA 7. ID 2 is skipped. copied counts updates and inserts
    // together, giving 3. The lower-case name "items" finds the table.
    const db::CopyStats items = target.CopyRowsFrom(source, QStringLiteral("items"));
    EXPECT_EQ(items.copied, 3);
    EXPECT_EQ(items.skipped, 1); // RATE 60 is above the new MAXVALUE
    EXPECT_EQ(Dump(target, QStringLiteral("ITEMS")),
              Strings({"3|three|30|9", "1|one|10|7", "4|four|<null>|7"}));

    // OLD TABLE does not exist in the target, so it is created from the source's own definition,
    // quoted names included, and both rows are copied.
    const db::CopyStats created = target.CopyRowsFrom(source, QStringLiteral("OLD TABLE"));
    EXPECT_EQ(created.copied, 2);
    EXPECT_EQ(created.skipped, 0);
    EXPECT_EQ(target.ExportDefinition(QStringLiteral("OLD TABLE")),
              source.ExportDefinition(QStringLiteral("OLD TABLE")));
    EXPECT_EQ(target.ExportDefinition(QStringLiteral("OLD TABLE")),
              QStringLiteral(
                  "CREATE TABLE 'OLD TABLE' (\r\n  K VARCHAR(5) NOT NULL,\r\n  'ORDER' INTEGER DEFAULT 3 "
                  "MINVALUE 1, \r\n  PRIMARY KEY PK (K), \r\n  INDEX IORDER ('ORDER')\r\n);\r\n\r\n"));
    EXPECT_EQ(Dump(target, QStringLiteral("\"OLD TABLE\"")), Strings({"a|1", "b|2"}));

    // Copying again updates every row and inserts none.
    const db::CopyStats again = target.CopyRowsFrom(source, QStringLiteral("OLD TABLE"));
    EXPECT_EQ(again.copied, 2);
    EXPECT_EQ(Dump(target, QStringLiteral("\"OLD TABLE\"")).size(), 2);
    EXPECT_THROW(target.CopyRowsFrom(source, QStringLiteral("NOSUCH")), db::Error);
}

// The database is rekeyed while open. After that the old key fails, the new key opens the same
// data, and an empty new key is refused.
TEST_F(DatabaseTest, ChangedPasswordIsTheOnlyOneThatOpens) {
    const QByteArray newPassword = QByteArrayLiteral("another password, 32 characters");
    {
        db::Database database;
        Make(database);
        Run(database, QStringLiteral("insert into CONFIG (CKEY, CVALUE) values ('Company', 'Acme')"));
        database.ChangePassword(newPassword);
        EXPECT_THROW(database.ChangePassword(QByteArray()), db::Error);
    }
    db::Database database;
    database.SetFile(Path());
    database.SetPassword(Password);
    EXPECT_THROW(database.Open(), db::Error);
    database.SetPassword(newPassword);
    database.Open();
    EXPECT_EQ(Dump(database, QStringLiteral("CONFIG")), QStringList{QStringLiteral("Company|Acme")});
}

// After Close, an opened query reads as ended and Open throws. After the same object opens again,
// Open prepares the statement anew. Once the Database object is destroyed, Open and Execute both
// throw db::Error.
TEST_F(DatabaseTest, QueriesOutliveTheirDatabaseSafely) {
    auto database = std::make_unique<db::Database>();
    Make(*database);
    db::Query query(*database, QStringLiteral("select CKEY from CONFIG"));
    query.Open();
    database->Close();
    EXPECT_TRUE(query.Eof());
    EXPECT_THROW(query.Open(), db::Error);
    database->Open();
    query.Open(); // prepared again on the reopened file
    EXPECT_TRUE(query.Eof());
    database.reset();
    EXPECT_THROW(query.Open(), db::Error);
    EXPECT_THROW(query.Execute(), db::Error);
}

#if defined(__x86_64__)
// Whether the processor reports which register states are in use (XGETBV
// with ECX=1) and has AVX.
bool CanReadVectorState() {
    // All three must hold, or the test skips: AVX and OSXSAVE in CPUID leaf 1, and leaf 0xd
    // sub-leaf 1 EAX bit 2, which reports XGETBV with ECX=1.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_AVX) || !(c & bit_OSXSAVE))
        return false;
    return __get_cpuid_count(0xd, 1, &a, &b, &c, &d) && (a & (1u << 2));
}

// True while the upper halves of the AVX registers are marked in use.
bool UpperVectorsInUse() {
    unsigned lo = 0, hi = 0;
    // With ECX=1, XGETBV returns the state components in use. Bit 2 is the AVX state, the upper
    // halves of the YMM registers.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return lo & (1u << 2);
}

// Leaves the upper halves in use, as 256-bit code without vzeroupper does
// (plain inline assembly: a function built for AVX would get a vzeroupper
// from the compiler on its way out).
__attribute__((noinline)) void DirtyUpperVectors() {
    static const float one = 1.0f;
    // Broadcasting into ymm1 writes all 256 bits and so marks the upper halves in use. The clobber
    // of xmm1 stops the compiler keeping a value there. The static float gives the memory operand
    // a fixed address.
    __asm__ volatile("vbroadcastss %0, %%ymm1" : : "m"(one) : "xmm1");
}

// First it proves that the dirtying is visible and that ClearVectorState clears it. Then it
// dirties the registers again before Open and before Execute, and requires them clear after each.
TEST_F(DatabaseTest, StatementsRunWithTheUpperVectorHalvesUnused) {
    if (!CanReadVectorState())
        GTEST_SKIP() << "the processor does not report its vector state";
    db::Database database;
    Make(database);
    DirtyUpperVectors();
    ASSERT_TRUE(UpperVectorsInUse());
    db::ClearVectorState();
    EXPECT_FALSE(UpperVectorsInUse());

    // A query clears them before the engine steps.
    DirtyUpperVectors();
    db::Query query(database, QStringLiteral("select CKEY from CONFIG"));
    query.Open();
    EXPECT_FALSE(UpperVectorsInUse());
    DirtyUpperVectors();
    query.Execute();
    EXPECT_FALSE(UpperVectorsInUse());
}
#endif

// The writes are chained with &&, so the first failing step ends the chain and the function
// returns false. The chmod sets the mode exactly, whatever the process umask is.
bool WriteFile(const QString& path, const QByteArray& data, mode_t mode) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() &&
           file.flush() && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

TEST_F(DatabaseTest, AJournalNamingASuperJournalTouchesNothingElse) {
    // A file only root may read, in a folder only root may enter.
    QTemporaryDir other(testsupport::TempRoot() + QStringLiteral("/other-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(other.path()).constData(), 0700), 0);
    const QString victim = other.filePath(QStringLiteral("victim"));
    // A file with mode 0600 in a folder with mode 0700. Its snapshot is taken now, and every pass
    // compares against it.
    ASSERT_TRUE(WriteFile(victim, "root's own\n", 0600));
    const QString before = testsupport::FileSnapshot(victim);
    {
        db::Database database;
        Make(database);
        Run(database, QStringLiteral("insert into CONFIG (CKEY, CVALUE) values ('Company', 'Cafe')"));
    }
    // The record names the file outside, another name that does not exist,
    // and the database's own journal.
    const QString journal = Path(QStringLiteral("lumorasrv.cdb-journal"));
    // One pass for each name. The journal is written holding a record that names a file, and the
    // database is then opened. The names are the outside file, one that does not exist, and the
    // journal itself.
    for (const QString& named : {victim, other.filePath(QStringLiteral("none")), journal}) {
        SCOPED_TRACE(named.toStdString());
        ASSERT_TRUE(WriteFile(journal, testsupport::SuperJournalRecord(QFile::encodeName(named)), 0600));
        db::Database database;
        database.SetFile(Path());
        database.SetPassword(Password);
        database.Open();
        // The stored row must survive each open. The outside file must be unchanged, and the
        // journal must be empty once the connection closes.
        EXPECT_EQ(Dump(database, QStringLiteral("CONFIG")), Strings({"Company|Cafe"}));
        database.Close();
        EXPECT_EQ(testsupport::FileSnapshot(victim), before);
        EXPECT_EQ(testsupport::ReadFile(journal), QByteArray()); // finished
    }
}

TEST_F(DatabaseTest, ALinkAtTheDatabasesNameIsRefused) {
    {
        db::Database database;
        Make(database, QStringLiteral("target.cdb"));
    }
    const QString target = Path(QStringLiteral("target.cdb"));
    // The target's journal is removed first, so a journal appearing beside the target afterwards
    // would show that the link had been followed.
    ASSERT_TRUE(QFile::remove(target + QStringLiteral("-journal")));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(Path()).constData()), 0);
    db::Database database;
    database.SetFile(Path());
    database.SetPassword(Password);
    try {
        database.Open();
        ADD_FAILURE() << "the link was followed";
    } catch (const db::Error& e) {
        // The open is refused (IsRefusal), and the message names the link's path, not the
        // target's.
        EXPECT_TRUE(e.IsRefusal());
        EXPECT_TRUE(e.message().contains(Path())) << e.what();
    }
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("-journal")));
}

TEST_F(DatabaseTest, AJournalOfSomeoneOutsideTheGroupIsNotPlayedBack) {
    // chown to another user needs root, so other users skip the test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the journal to another user";
    {
        db::Database database;
        Make(database);
        Run(database, QStringLiteral("insert into CONFIG (CKEY, CVALUE) values ('Company', 'Cafe')"));
    }
    const QByteArray before = testsupport::ReadFile(Path());
    // The folder's group is root's; nobody (65534) is not in it.
    const QString journal = Path(QStringLiteral("lumorasrv.cdb-journal"));
    // 512 bytes of junk in a journal owned by user 65534. Opening must refuse and name the
    // journal, and must change neither the database nor the journal's bytes.
    ASSERT_TRUE(WriteFile(journal, QByteArray(512, 'j'), 0644));
    ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), 65534, 65534), 0);
    db::Database database;
    database.SetFile(Path());
    database.SetPassword(Password);
    try {
        database.Open();
        ADD_FAILURE() << "the journal was used";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.IsRefusal());
        EXPECT_TRUE(e.message().contains(journal)) << e.what();
    }
    EXPECT_EQ(testsupport::ReadFile(Path()), before);
    EXPECT_EQ(testsupport::ReadFile(journal), QByteArray(512, 'j'));
    // Emptied by its owner, it holds nothing to play: root's empty file takes
    // its name.
    ASSERT_TRUE(WriteFile(journal, QByteArray(), 0644));
    database.Open();
    Run(database, QStringLiteral("insert into CONFIG (CKEY, CVALUE) values ('Written', 'x')"));
    struct stat st {};
    // lstat looks at the name itself, so the check is on the file at the journal's name and not on
    // anything a link might point to.
    ASSERT_EQ(::lstat(QFile::encodeName(journal).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(DatabaseTest, LeftCopiesGoAndAFailingCopySaysWhy) {
    // Files whose names start with ".lumorasrv.cdb-journal." must be gone after the open, while
    // ".lumorasrv.cdb-notes.txt", which only shares the folder and prefix, stays.
    SKIP_UNLESS_ROOT("only root takes a journal over and cleans up its copies");
    {
        db::Database database;
        Make(database);
    }
    // Copies of the journal that an interrupted take-over left behind are
    // removed at the next open; other files stay.
    const QStringList left{QStringLiteral(".lumorasrv.cdb-journal.k3x9a"),
                           QStringLiteral(".lumorasrv.cdb-journal.0zz")};
    const QString kept = Path(QStringLiteral(".lumorasrv.cdb-notes.txt"));
    for (const QString& name : left)
        ASSERT_TRUE(WriteFile(Path(name), "partial", 0600));
    ASSERT_TRUE(WriteFile(kept, "mine", 0600));
    db::Database database;
    database.SetFile(Path());
    database.SetPassword(Password);
    database.Open();
    for (const QString& name : left)
        EXPECT_FALSE(QFile::exists(Path(name))) << name.toStdString();
    EXPECT_TRUE(QFile::exists(kept));
    database.Close();

    // A copy the file system cannot hold (here: larger than the process may
    // write) fails, says why, and leaves the name as it was.
    const QString target = Path(QStringLiteral("copy"));
    ASSERT_TRUE(WriteFile(target, "old", 0600));
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    // The child caps its file size at 4096 bytes and ignores SIGXFSZ. Writing the 65536 bytes then
    // fails with EFBIG instead of killing the process. The child sends "done" or the reason down
    // the pipe and leaves with _exit.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QString why;
        const bool done = db::ReplaceWithData(target, QByteArray(65536, 'x'), 0600, 0, 0, &why);
        const QByteArray text = (done ? QByteArray("done") : why.toUtf8());
        [[maybe_unused]] const ssize_t n = ::write(channel[1], text.constData(), size_t(text.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray said;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof(buffer))) > 0;)
        said.append(buffer, n);
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    // The reason given must be the system's own text for EFBIG. The old content must stay at the
    // name, and no ".copy.*" file may be left in the folder.
    EXPECT_EQ(said, QByteArray(std::strerror(EFBIG)));
    EXPECT_EQ(testsupport::ReadFile(target), QByteArray("old"));
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral(".copy.*")}, QDir::Files | QDir::Hidden),
              QStringList());
}

TEST_F(DatabaseTest, RootsCopyOfAHugeSparseFileIsMadeAPieceAtATime) {
    SKIP_UNLESS_ROOT("only root makes its own copy of another user's file");
    {
        db::Database database;
        Make(database);
    }
    // Another user's database grown sparsely to 100 GB, with data far out:
    // root's copy takes its name without the file ever being held whole,
    // and its holes stay holes.
    const QString file = Path();
    // The file keeps its first 4096 bytes as written. It is then grown to 100 GiB (100 << 30) with
    // "far out" written at 50 GiB, and given to user 65534.
    const QByteArray head = testsupport::ReadFile(file).left(4096);
    const off_t size = off_t(100) << 30;
    const off_t far = off_t(50) << 30;
    const QByteArray mark("far out");
    {
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const bool grown = ::ftruncate(fd, size) == 0 &&
                           ::pwrite(fd, mark.constData(), size_t(mark.size()), far) == ssize_t(mark.size());
        ::close(fd);
        ASSERT_TRUE(grown);
    }
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);

    // MakeRootFile runs under a 64 MiB memory limit and must return 0. It could not do that if it
    // held the 100 GiB file in memory.
    EXPECT_EQ(
        testsupport::RunWithLittleMemory(qint64(64) << 20, [&] { return db::MakeRootFile(file, 0600, 0); }),
        0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_size, size);
    // st_blocks counts 512-byte units. Under 64 MiB allocated for a 100 GiB size means the holes
    // were not filled. Reading from 4 bytes before the mark gives zeros, the mark, then zeros.
    EXPECT_LT(qint64(st.st_blocks) * 512, qint64(64) << 20);
    QFile copy(file);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.read(head.size()), head);
    ASSERT_TRUE(copy.seek(far - 4));
    EXPECT_EQ(copy.read(mark.size() + 8), QByteArray(4, '\0') + mark + QByteArray(4, '\0'));
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral(".lumorasrv.cdb.*")}, QDir::Files | QDir::Hidden),
              QStringList());
}

// Each case rebuilds the database, changes its catalog through the raw handle and closes it. Open
// must then refuse, name the object in its message, and leave the object closed.
TEST_F(DatabaseTest, ACatalogHoldingMoreThanTablesAndIndexesIsRefusedByName) {
    struct Case {
        const char* sql;
        const char* name;
    };
    // The refused catalogs hold: a view, a trigger, a virtual table, an index that takes a table's
    // name, schema text the engine cannot read (named by the file), and, on script tables, an
    // expression index, a partial index, an index with a plain name, a CHECK, or a default that is
    // an expression.
    const Case cases[] = {
        {"drop table CONFIG; create view CONFIG as select 'Company' as CKEY, 'x' as CVALUE", "CONFIG"},
        {"create table ZLOG (X); create trigger ZFIRE after insert on CONFIG begin insert into ZLOG "
         "values (1); end",
         "ZFIRE"},
        {"create virtual table ZNOTES using fts3 (BODY)", "ZNOTES"},
        {"drop table CARD; create index CARD on BILL (BILLNAME)", "CARD"},
        // A schema text this engine crashes on as it reads the catalog.
        {"create table ZCOPY (A); PRAGMA writable_schema=ON; "
         "update sqlite_master set sql='CREATE TABLE ZCOPY AS SELECT 1' where name='ZCOPY'",
         "lumorasrv.cdb"},
        // What would run in the program's own writes: an index expression, a
        // partial index, a check, a default the script does not give.
        {"create index \"COMPUTER.ZX\" on COMPUTER (hex(zeroblob(200)) like '%0%0%1')", "COMPUTER.ZX"},
        {"create index \"BILL.ZW\" on BILL (BILLNO) where BILLNO > 0", "BILL.ZW"},
        {"create index ZPLAIN on COMPUTER (CNAME)", "ZPLAIN"},
        {"PRAGMA writable_schema=ON; update sqlite_master set sql=replace(sql, '\"CNAME\" VARCHAR(20) NOT "
         "NULL', "
         "'\"CNAME\" VARCHAR(20) NOT NULL CHECK (length(CNAME) < 99)') where name='COMPUTER'",
         "COMPUTER"},
        {"PRAGMA writable_schema=ON; update sqlite_master set sql=replace(sql, 'DEFAULT 2', "
         "'DEFAULT (abs(2))') where name='PRICELIST'",
         "PRICELIST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        QFile::remove(Path());
        {
            db::Database database;
            Make(database);
            ASSERT_EQ(sqlite3_exec(database.Handle(), c.sql, nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(database.Handle());
        }
        db::Database database;
        database.SetFile(Path());
        database.SetPassword(Password);
        try {
            database.Open();
            ADD_FAILURE() << "opened";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.IsRefusal());
            EXPECT_TRUE(e.message().contains(QLatin1String(c.name))) << e.what();
        }
        EXPECT_FALSE(database.IsOpen());
    }

    // Tables and indexes of someone else's stay allowed (the programs never
    // write them); they are told apart from what the script makes.
    QFile::remove(Path());
    {
        // By contrast these open. There are extra tables with their own indexes, including an
        // expression index on one of those tables, and one table made through ExecuteScript.
        db::Database database;
        Make(database);
        Run(database, QStringLiteral("create table ZEXTRA (A, B)"));
        Run(database, QStringLiteral("create index ZEXTRA_A on ZEXTRA (A)"));
        Run(database, QStringLiteral("create table ZTYPED (A INTEGER)"));
        Run(database, QStringLiteral("create index ZTYPED_X on ZTYPED (A + 1)"));
        database.ExecuteScript(QStringLiteral("CREATE TABLE ZOLD (K INTEGER NOT NULL, PRIMARY KEY PK (K))"));
    }
    db::Database database;
    database.SetFile(Path());
    database.SetPassword(Password);
    database.Open();
    // 15 script tables plus ZEXTRA, ZTYPED and ZOLD make 18. MadeByScript is true for ZOLD and
    // BILL, both made by ExecuteScript, and false for the two created with plain SQL.
    EXPECT_EQ(database.TableNames().size(), 18);
    EXPECT_FALSE(database.MadeByScript(QStringLiteral("ZEXTRA")));
    EXPECT_FALSE(database.MadeByScript(QStringLiteral("ZTYPED")));
    EXPECT_TRUE(database.MadeByScript(QStringLiteral("ZOLD")));
    EXPECT_TRUE(database.MadeByScript(QStringLiteral("BILL")));
}

TEST_F(DatabaseTest, TheIntegrityCheckEndsWithinItsLimit) {
    db::Database database;
    Make(database);
    // A fresh database checks as the single line "ok".
    EXPECT_EQ(database.CheckIntegrity(), QStringList{QStringLiteral("ok")});
    // An index of someone else's whose expression costs about a minute a row.
    Run(database, QStringLiteral("create table ZSLOW (A)"));
    Run(database, QStringLiteral("insert into ZSLOW values (1), (2), (3)"));
    Run(database, QStringLiteral("create index ZSLOW_A on ZSLOW (A)"));
    // The index's SQL is rewritten in the catalog. Closing and reopening makes the connection read
    // the new text, so the check has to evaluate that expression for each of the three rows.
    ASSERT_EQ(sqlite3_exec(database.Handle(),
                           "PRAGMA writable_schema=ON; update sqlite_master set sql='CREATE INDEX ZSLOW_A ON "
                           "ZSLOW (hex(zeroblob(200)) like ''%0%0%0%0%1'')' where name='ZSLOW_A'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    database.Close();
    database.Open();
    try {
        // The check must stop with a db::Error whose message names the file. Afterwards the same
        // connection must still read all three rows.
        database.CheckIntegrity();
        ADD_FAILURE() << "the check ended";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains(Path())) << e.what();
    }
    // The connection works on.
    EXPECT_EQ(Dump(database, QStringLiteral("ZSLOW")).size(), 3);
}

} // namespace
