/*
 * Tests the server's data module against an encrypted database file that the fixture creates in a
 * private folder for every test. The tests cover typed config reads and writes, computer state
 * rows, the id generators, statements run in their own transaction, backups, the startup and close
 * key lists, report field texts, grid mouse helpers and the Czech wording of engine errors.
 * DataModuleTest pins the default locale to US English and resets the global server config in
 * SetUp, then undoes both in TearDown, so number formats and config values set by one test do not
 * reach the next. Its helpers read rows straight through the module's second scratch query, so
 * each check sees what a table holds rather than what a reader makes of it. Two tests use no
 * fixture: one checks the default file paths beside the program, and one drives a real table
 * widget with the mouse cursor.
 */
#include "common/qklang.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_cards.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <stdexcept>

#include <sys/stat.h>

namespace {

// One key creates every test database and later reopens the backup copy; the backup test shows
// that any other key fails to read it.
const QByteArray Password = QByteArrayLiteral("k7#Qx9!mZ2@pL4$wR8%tY6^uB3&nC5*v");

// A database file made from the schema script in a private folder, and the
// data module on it.
class DataModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The locale is saved before it is replaced, so TearDown can restore whatever the test
        // runner had.
        m_savedLocale = QLocale();
        // US English gives a decimal point, so money is stored as "25.5" and not "25,5"; the
        // lenient-reader test shows that the writers and readers follow this default.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        // An ASSERT in SetUp stops the test before its body runs, so no test uses a null data
        // module.
        ASSERT_TRUE(m_database.Create(QStringLiteral("dm-XXXXXX"), Password));
        m_path = m_database.Path();
        m_backup = m_database.BackupPath();
        data = m_database.Data();
    }
    void TearDown() override {
        // The module came from m_database, so the pointer is cleared before Remove and also before
        // the locale and config are restored.
        data = nullptr;
        m_database.Remove();
        QLocale::setDefault(m_savedLocale);
        ResetServerConfig();
    }

    // A one-value query on the second scratch query.
    QString Value(const QString& statement, const QString& field, const QString& param = {},
                  const QString& value = {}) {
        // Connect comes first because the module opens its file only on its first query, as the
        // file-path test expects.
        data->Connect();
        data->sql2.SetSql(statement);
        if (!param.isEmpty())
            data->sql2.BindText(param, value);
        data->sql2.Open();
        const QString result = data->sql2.Eof() ? QStringLiteral("<none>") : data->sql2.Text(field);
        data->sql2.Close();
        return result;
    }
    QString Stored(const QString& key) {
        return Value(QStringLiteral("select CVALUE from CONFIG where CKEY=:CKEY"), QStringLiteral("CVALUE"),
                     QStringLiteral("CKEY"), key);
    }
    QString Generator(const QString& name) {
        return Value(QStringLiteral("select GENVALUE from GENERATOR where GENNAME=:GENNAME"),
                     QStringLiteral("GENVALUE"), QStringLiteral("GENNAME"), name);
    }
    // Writes a bill row directly, bypassing the generators, so the id tests can check that taken
    // numbers are skipped.
    void InsertBill(int billNo) {
        data->sql2.SetSql(QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (:BILLNO, :BILLNAME)"));
        data->sql2.BindInt(QStringLiteral("BILLNO"), billNo);
        data->sql2.BindText(QStringLiteral("BILLNAME"), QStringLiteral("bill"));
        data->sql2.Execute();
        data->sql2.Close();
    }

    testsupport::TestDatabase m_database;
    Tdata* data = nullptr;
    QString m_path;
    QString m_backup;

private:
    QLocale m_savedLocale;
};

TEST_F(DataModuleTest, TypedConfigRoundTripsAndEncodings) {
    const QString unicode = QStringLiteral("Kavárna \"U Lva\"\r\nŽižkov ☕");
    data->WriteConfig(QStringLiteral("Company"), unicode);
    data->WriteConfig(QStringLiteral("Message"), QString());
    data->WriteConfigInt(QStringLiteral("FreeMinutes"), -7);
    // Money keeps four decimal places: 255000 is 25.5000, stored with trailing zeros dropped as
    // "25.5".
    data->WriteConfigCurr(QStringLiteral("DCRate"), 255000);
    // The smallest unit, 1, is stored as "0.0001".
    data->WriteConfigCurr(QStringLiteral("VAT1"), 1);
    data->WriteConfigBool(QStringLiteral("Undo"), false);
    // True is stored as "-1" and false as "0", as the checks below show.
    data->WriteConfigBool(QStringLiteral("OCN"), true);

    // What the store holds, byte for byte.
    EXPECT_EQ(Stored(QStringLiteral("Company")), unicode);
    EXPECT_EQ(Stored(QStringLiteral("Message")), QString());
    EXPECT_EQ(Stored(QStringLiteral("FreeMinutes")), QStringLiteral("-7"));
    EXPECT_EQ(Stored(QStringLiteral("DCRate")), QStringLiteral("25.5"));
    EXPECT_EQ(Stored(QStringLiteral("VAT1")), QStringLiteral("0.0001"));
    EXPECT_EQ(Stored(QStringLiteral("Undo")), QStringLiteral("0"));
    EXPECT_EQ(Stored(QStringLiteral("OCN")), QStringLiteral("-1"));

    // The starting text shows that the reader overwrites it with the stored value.
    QString text = QStringLiteral("before");
    data->ReadConfig(QStringLiteral("Company"), text);
    EXPECT_EQ(text, unicode);
    data->ReadConfig(QStringLiteral("Message"), text);
    EXPECT_EQ(text, QString());
    int minutes = 0;
    data->ReadConfigInt(QStringLiteral("FreeMinutes"), minutes);
    EXPECT_EQ(minutes, -7);
    money rate = 0;
    data->ReadConfigCurr(QStringLiteral("DCRate"), rate);
    EXPECT_EQ(rate, 255000);
    bool undo = true, ocn = false;
    data->ReadConfigBool(QStringLiteral("Undo"), undo);
    data->ReadConfigBool(QStringLiteral("OCN"), ocn);
    EXPECT_FALSE(undo);
    EXPECT_TRUE(ocn);

    // A second write updates the one row.
    data->WriteConfigInt(QStringLiteral("FreeMinutes"), 12);
    EXPECT_EQ(data->ReadConfigIntDef(QStringLiteral("FreeMinutes"), 0), 12);
    // Counting the rows shows that the second write updated the existing row and did not add
    // another.
    EXPECT_EQ(Value(QStringLiteral("select count(*) as N from CONFIG where CKEY=:CKEY"), QStringLiteral("N"),
                    QStringLiteral("CKEY"), QStringLiteral("FreeMinutes")),
              QStringLiteral("1"));

    // Absent keys keep what the variable held, or give the default.
    text = QStringLiteral("kept");
    // Each variable gets a distinctive value, so a reader that touched it would be noticed.
    int number = 33;
    money amount = 44;
    bool flag = true;
    data->ReadConfig(QStringLiteral("Nothing"), text);
    data->ReadConfigInt(QStringLiteral("Nothing"), number);
    data->ReadConfigCurr(QStringLiteral("Nothing"), amount);
    data->ReadConfigBool(QStringLiteral("Nothing"), flag);
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_EQ(number, 33);
    EXPECT_EQ(amount, 44);
    EXPECT_TRUE(flag);
    EXPECT_EQ(data->ReadConfigDef(QStringLiteral("Nothing"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_EQ(data->ReadConfigIntDef(QStringLiteral("Nothing"), 5), 5);
}

TEST_F(DataModuleTest, ReadersAreLenientAndKeepTheValueOnNonsense) {
    // Each case gives the stored text and what the three readers yield from their fallbacks. "12 "
    // fails as an int but passes as money. "$1F" and "0x10" read as hex 31 and 16. "2.5" is 25000
    // in money units. "9999999999" is too big for an int but becomes 99999999990000 as money.
    struct Case {
        const char* stored;
        int asInt;    // from 1000
        bool asBool;  // from false
        money asCurr; // from 7
    } cases[] = {
        {"12", 12, true, 120000},     {" 12", 12, true, 120000},
        {"12 ", 1000, false, 120000}, {"-1", -1, true, -10000},
        {"0", 0, false, 0},           {"$1F", 31, true, 7},
        {"0x10", 16, true, 7},        {"True", 1000, true, 7},
        {"FALSE", 1000, false, 7},    {"yes", 1000, false, 7},
        {"", 1000, false, 7},         {"2.5", 1000, false, 25000},
        {"2,5", 1000, false, 7},      {"9999999999", 1000, false, 99999999990000},
    };
    // Every case starts from the same fallbacks, so a value the reader kept shows as 1000, false
    // or 7.
    for (const Case& c : cases) {
        data->WriteConfig(QStringLiteral("Value"), QString::fromUtf8(c.stored));
        int i = 1000;
        bool b = false;
        money m = 7;
        data->ReadConfigInt(QStringLiteral("Value"), i);
        data->ReadConfigBool(QStringLiteral("Value"), b);
        data->ReadConfigCurr(QStringLiteral("Value"), m);
        EXPECT_EQ(i, c.asInt) << c.stored;
        EXPECT_EQ(b, c.asBool) << c.stored;
        EXPECT_EQ(m, c.asCurr) << c.stored;
    }
    // A money value written under a decimal comma keeps the current value
    // when read under a decimal point.
    QLocale::setDefault(QLocale(QLatin1String("cs_CZ")));
    // Under cs_CZ, 15000 (1.5000) is stored with a decimal comma as "1,5".
    data->WriteConfigCurr(QStringLiteral("PricePerPageM"), 15000);
    EXPECT_EQ(Stored(QStringLiteral("PricePerPageM")), QStringLiteral("1,5"));
    QLocale::setDefault(QLocale(QLatin1String("en_US")));
    money price = 3;
    // Back under en_US, "1,5" is not a number, so price keeps 3.
    data->ReadConfigCurr(QStringLiteral("PricePerPageM"), price);
    EXPECT_EQ(price, 3);
}

// Only the last NUL is removed: "abc" plus two NULs reads back with one, a lone NUL reads as
// empty, and a NUL inside the text stays.
TEST_F(DataModuleTest, ReadConfigDropsExactlyOneTrailingNul) {
    struct Case {
        QString stored;
        QString read;
    } cases[] = {
        {QStringLiteral("abc") + QChar(0) + QChar(0), QStringLiteral("abc") + QChar(0)},
        {QStringLiteral("abc") + QChar(0), QStringLiteral("abc")},
        {QString(QChar(0)), QString()},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
         QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
    };
    for (const Case& c : cases) {
        data->WriteConfig(QStringLiteral("Nul"), c.stored);
        QString value = QStringLiteral("x");
        data->ReadConfig(QStringLiteral("Nul"), value);
        // The size is streamed because the NUL characters would not print readably.
        EXPECT_EQ(value, c.read) << c.stored.size();
    }
}

// "PC1" and "pc1" end up as two rows, so names that differ in case are kept apart; the third write
// updates PC1's row in place.
TEST_F(DataModuleTest, ComputerStateIsInsertedThenUpdated) {
    const QString state = QStringLiteral("Login=0\r\nLogout=0\r\n");
    data->WriteComputerState(QStringLiteral("PC1"), state);
    data->WriteComputerState(QStringLiteral("pc1"), QStringLiteral("other"));
    data->WriteComputerState(QStringLiteral("PC1"), state + QStringLiteral("LimitT=1\r\n"));
    EXPECT_EQ(Value(QStringLiteral("select CSTATE from COMPUTER where CNAME=:CNAME"),
                    QStringLiteral("CSTATE"), QStringLiteral("CNAME"), QStringLiteral("PC1")),
              state + QStringLiteral("LimitT=1\r\n"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) as N from COMPUTER"), QStringLiteral("N")),
              QStringLiteral("2"));
}

// Generator rows are named table, field and direction: suffix 0 counts down and -1 counts up.
TEST_F(DataModuleTest, NextIdCountsBothWaysAndSkipsUsedValues) {
    // Empty generator table.
    EXPECT_EQ(data->NextBillNo(false), -1);
    EXPECT_EQ(Generator(QStringLiteral("BILL-BILLNO-0")), QStringLiteral("-1"));
    EXPECT_EQ(data->NextBillNo(false), -2);
    EXPECT_EQ(Generator(QStringLiteral("BILL-BILLNO-0")), QStringLiteral("-2"));

    // Paid bills 1 to 3 exist, no ascending counter yet.
    for (int n : {1, 2, 3, 5, 6, -3})
        InsertBill(n);
    // The ascending count gives 4, the first number above 1..3 that no bill holds; the next call
    // skips the taken 5 and 6 and gives 7, and the descending count skips the taken -3.
    EXPECT_EQ(data->NextBillNo(true), 4);
    EXPECT_EQ(Generator(QStringLiteral("BILL-BILLNO--1")), QStringLiteral("4"));
    EXPECT_EQ(data->NextBillNo(true), 7);   // 5 and 6 are taken
    EXPECT_EQ(data->NextBillNo(false), -4); // -3 is taken

    // TRANSACTION.TID and CARD.CID each get their own ascending row, starting at 1.
    EXPECT_EQ(data->NextTransactionId(true), 1);
    EXPECT_EQ(Generator(QStringLiteral("TRANSACTION-TID--1")), QStringLiteral("1"));
    EXPECT_EQ(data->NextId(QStringLiteral("CARD"), QStringLiteral("CID"), true), 1);
    EXPECT_EQ(Generator(QStringLiteral("CARD-CID--1")), QStringLiteral("1"));
    // Four rows: BILL down, BILL up, TRANSACTION up and CARD up.
    EXPECT_EQ(Value(QStringLiteral("select count(*) as N from GENERATOR"), QStringLiteral("N")),
              QStringLiteral("4"));

    // Inside a transaction that is rolled back, the counter goes back too.
    {
        // The transaction leaves scope without a commit, so the counter's increment to 2 is undone
        // and the next call hands out 2 again.
        db::Transaction transaction(data->database);
        EXPECT_EQ(data->NextTransactionId(true), 2);
    }
    EXPECT_EQ(data->NextTransactionId(true), 2);
}

TEST_F(DataModuleTest, NextIdRefusesAnyOtherTableOrField) {
    // Accepted pairs are matched exactly: a lowercase name, a field of another table, a field that
    // carries SQL, and an empty part are all refused.
    const char* refused[][2] = {
        {"CONFIG", "CKEY"}, {"bill", "billno"},  {"BILL", "BILLNO from BILL; delete from CONFIG --"},
        {"BILL", "CID"},    {"TRANSACTION", ""}, {"", "TID"},
    };
    for (const auto& r : refused)
        EXPECT_THROW(data->NextId(QString::fromUtf8(r[0]), QString::fromUtf8(r[1]), true),
                     std::invalid_argument)
            << r[0] << "." << r[1];
    // No generator row exists afterwards, so each refusal comes before anything is written.
    EXPECT_EQ(Value(QStringLiteral("select count(*) as N from GENERATOR"), QStringLiteral("N")),
              QStringLiteral("0"));
}

TEST_F(DataModuleTest, ExecuteStatementRollsBackItsOwnTransaction) {
    data->WriteConfig(QStringLiteral("Company"), QStringLiteral("Kept"));
    // Both flag values run a plain statement without error.
    data->ExecuteStatement(QStringLiteral("DELETE FROM TRANSACTION"), true);
    data->ExecuteStatement(QStringLiteral("DELETE FROM COMPUTER"), false);
    // A statement the schema refuses raises, and its transaction is undone.
    EXPECT_THROW(data->ExecuteStatement(QStringLiteral("insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) "
                                                       "values ('x', 0, 1)"),
                                        true),
                 db::Error);
    // After the failure, no transaction is left open on the connection.
    EXPECT_FALSE(data->database.InTransaction());
    // Neither the refused row nor any other row in CARDTYPE remains, and the earlier config write
    // is untouched.
    EXPECT_EQ(Value(QStringLiteral("select count(*) as N from CARDTYPE"), QStringLiteral("N")),
              QStringLiteral("0"));
    EXPECT_EQ(data->ReadConfigDef(QStringLiteral("Company"), QString()), QStringLiteral("Kept"));
}

TEST_F(DataModuleTest, BackupOverwritesAndTheCopyOpensWithThePassword) {
    {
        // A file is already present at the backup path, so the first backup has something to write
        // over.
        QFile old(m_backup);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an old backup");
    }
    // The old backup is written over in place: in the shared server folder
    // another operator's backup can be rewritten, not replaced.
    const auto statOf = [](const QString& path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st;
    };
    // The inode is recorded before the backup; an equal inode afterwards means the same file was
    // rewritten.
    const ino_t before = statOf(m_backup).st_ino;
    data->WriteConfig(QStringLiteral("Company"), QStringLiteral("Backed up"));
    ASSERT_TRUE(data->Connected());
    EXPECT_TRUE(data->BackupDatabase());
    // Backing up leaves the module connected.
    EXPECT_TRUE(data->Connected());
    EXPECT_EQ(statOf(m_backup).st_ino, before);
    // No leftover ".part" file is allowed in the backup's folder after a successful backup.
    EXPECT_EQ(QDir(QFileInfo(m_backup).path()).entryList(QDir::Files).filter(QStringLiteral(".part")),
              QStringList());
    // A new backup has the database's permissions.
    ASSERT_TRUE(QFile::remove(m_backup));
    // With the old backup removed, the next backup is a new file whose mode is compared with the
    // database's 0640.
    ASSERT_EQ(::chmod(QFile::encodeName(data->DatabasePath()).constData(), 0640), 0);
    EXPECT_TRUE(data->BackupDatabase());
    // Masking with 07777 keeps the permission bits and drops the file-type bits.
    EXPECT_EQ(statOf(m_backup).st_mode & 07777, 0640u);
    // Written after the backup, so the copy must still hold "Backed up".
    data->WriteConfig(QStringLiteral("Company"), QStringLiteral("After"));

    // The copy is the encrypted database as it was at the backup.
    m_database.CloseData(); // release the exclusive lock of the original
    data = nullptr;
    // The backup opened as the database of a second module; the second path is a file name that
    // the copy is not expected to create.
    Tdata copy(m_backup, m_database.FilePath(QStringLiteral("unused.cdb")), Password);
    EXPECT_EQ(copy.ReadConfigDef(QStringLiteral("Company"), QString()), QStringLiteral("Backed up"));
    Tdata wrong(m_backup, m_database.FilePath(QStringLiteral("unused.cdb")),
                QByteArrayLiteral("not the password"));
    // The copy's connection is closed before the wrong key is tried, in the same way the original
    // was closed before the copy opened.
    copy.database.Close();
    // The wrong key fails only on the first query, because opening is deferred until then.
    EXPECT_THROW(wrong.ReadConfigDef(QStringLiteral("Company"), QString()), db::Error);
}

TEST_F(DataModuleTest, BackupOfAMissingFileFailsQuietly) {
    // The database path names a file that does not exist, and the fixture's backup path is reused.
    Tdata missing(m_database.FilePath(QStringLiteral("absent.cdb")), m_backup, Password);
    EXPECT_FALSE(missing.BackupDatabase());
    EXPECT_FALSE(missing.Connected());
    // The server never creates its database: the first query fails.
    EXPECT_THROW(missing.ReadConfigDef(QStringLiteral("Company"), QString()), db::Error);
    // Neither the failed backup nor the failed query created either file.
    EXPECT_FALSE(QFile::exists(m_database.FilePath(QStringLiteral("absent.cdb"))));
    EXPECT_FALSE(QFile::exists(m_backup));
}

TEST_F(DataModuleTest, StartupReadsEveryKeyInOrder) {
    const QStringList keys = ServerConfigKeys();
    // Sixty keys, in a fixed order with fixed first, 53rd and last entries.
    ASSERT_EQ(keys.size(), 60);
    EXPECT_EQ(keys.first(), QStringLiteral("Company"));
    EXPECT_EQ(keys.at(52), QStringLiteral("RegisteredCustomers"));
    EXPECT_EQ(keys.last(), QStringLiteral("ReviewDefaultPage"));
    // The set has sixty members too, so no key appears twice.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 60);
    // Each key is checked to be at most 20 characters long.
    for (const QString& key : keys)
        EXPECT_LE(key.size(), 20) << key.toStdString();

    // Defaults when nothing is stored.
    tserverconfig config;
    data->ReadServerConfig(config);
    data->ReadWindowConfig(config);
    EXPECT_EQ(config.MinMinutes, 15);
    EXPECT_TRUE(config.Undo);
    EXPECT_EQ(config.VAT2, 19 * MoneyOne);
    EXPECT_EQ(config.DCCurrency, QStringLiteral("EUR"));
    EXPECT_EQ(config.ReceiptFooter, QStringLiteral("Thank you for your visit"));
    EXPECT_EQ(config.WindowWidth, 800);

    // Every type read over the defaults; an unreadable value keeps it.
    data->WriteConfig(QStringLiteral("Company"), QStringLiteral("Net Café"));
    data->WriteConfig(QStringLiteral("MinMinutes"), QStringLiteral("30"));
    // "six" is not a number, so Rounding keeps its default of 3.
    data->WriteConfig(QStringLiteral("Rounding"), QStringLiteral("six"));
    data->WriteConfig(QStringLiteral("Undo"), QStringLiteral("0"));
    data->WriteConfig(QStringLiteral("VAT2"), QStringLiteral("21"));
    // "rate" is not money, so DCRate keeps its default of one unit.
    data->WriteConfig(QStringLiteral("DCRate"), QStringLiteral("rate"));
    data->WriteConfig(QStringLiteral("PrintBill"), QStringLiteral("False"));
    // "-1" is the stored form of true.
    data->WriteConfig(QStringLiteral("RegisteredCustomers"), QStringLiteral("-1"));
    data->WriteConfig(QStringLiteral("WindowTop"), QStringLiteral("120"));
    data->ReadServerConfig(config);
    EXPECT_EQ(config.Company, QStringLiteral("Net Café"));
    EXPECT_EQ(config.MinMinutes, 30);
    EXPECT_EQ(config.Rounding, 3);
    EXPECT_FALSE(config.Undo);
    EXPECT_EQ(config.VAT2, 21 * MoneyOne);
    EXPECT_EQ(config.DCRate, MoneyOne);
    EXPECT_FALSE(config.PrintBill);
    EXPECT_TRUE(config.RegisteredCustomers);
    // ReadServerConfig leaves window placement alone, so WindowTop is still 0 until
    // ReadWindowConfig runs.
    EXPECT_EQ(config.WindowTop, 0); // window keys are read on their own
    data->ReadWindowConfig(config);
    EXPECT_EQ(config.WindowTop, 120);
}

TEST_F(DataModuleTest, CloseKeysRoundTrip) {
    tserverconfig written;
    written.DefaultPage = 1;
    written.ReviewDefaultPage = 4;
    written.WindowState = 2;
    written.WindowTop = 33;
    written.ExportSalesChart = QStringLiteral("/tmp/chart.emf");
    written.LimitMessage = QStringLiteral("Soon");
    written.Printer2 = QStringLiteral("Receipts");
    written.PrintBill = false;
    data->WriteCloseConfig(written, false); // not in normal state: no placement
    // With false, no WindowTop row is written at all, while the other close keys such as PrintBill
    // are.
    EXPECT_EQ(Stored(QStringLiteral("WindowTop")), QStringLiteral("<none>"));
    EXPECT_EQ(Stored(QStringLiteral("PrintBill")), QStringLiteral("0"));

    tserverconfig read;
    data->ReadServerConfig(read);
    data->ReadWindowConfig(read);
    EXPECT_EQ(read.DefaultPage, 1);
    EXPECT_EQ(read.ReviewDefaultPage, 4);
    EXPECT_EQ(read.WindowState, 2);
    // WindowState came back, but WindowTop stays 0 because it was never stored.
    EXPECT_EQ(read.WindowTop, 0);
    EXPECT_EQ(read.ExportSalesChart, QStringLiteral("/tmp/chart.emf"));
    EXPECT_EQ(read.LimitMessage, QStringLiteral("Soon"));
    EXPECT_EQ(read.Printer2, QStringLiteral("Receipts"));
    EXPECT_FALSE(read.PrintBill);

    // Written with true, the placement keys are stored and WindowTop reads back as 33.
    data->WriteCloseConfig(written, true);
    data->ReadWindowConfig(read);
    EXPECT_EQ(read.WindowTop, 33);
}

TEST_F(DataModuleTest, ReportFieldTexts) {
    ServerConfig.ComputerItem = QStringLiteral("Internet time");
    // A null field gives empty text in every formatter checked here.
    EXPECT_EQ(gettextasminutes(QVariant()), QString());
    // The value is in seconds, truncated to whole minutes: 119 s is 1 minute, "00:01", and 90000 s
    // is 1500 minutes, "25:00", with hours not wrapped at 24.
    EXPECT_EQ(gettextasminutes(QVariant(qint64(119))), QStringLiteral("00:01"));
    EXPECT_EQ(gettextasminutes(QVariant(qint64(90000))), QStringLiteral("25:00"));
    EXPECT_EQ(gettextasprice(QVariant()), QString());
    // An integer is money in ten-thousandths: 12350 is 1.2350, shown rounded to "$1.24". A float
    // is taken as currency already, so 12.35 is "$12.35".
    EXPECT_EQ(gettextasprice(QVariant(qint64(12350))), QStringLiteral("$1.24"));
    EXPECT_EQ(gettextasprice(QVariant(12.35)), QStringLiteral("$12.35")); // a FLOAT column
    EXPECT_EQ(gettextaspercent(QVariant(12.5)), QStringLiteral("12.5%"));
    // Both forms give 12.5%: a float as it is, and 125000 as money divided by 10000.
    EXPECT_EQ(gettextaspercent(QVariant(qint64(125000))), QStringLiteral("12.5%"));
    EXPECT_EQ(gettextascid(QVariant()), QString());
    EXPECT_EQ(gettextascid(QVariant(qint64(1234))), FormatCardNumber(1234));
    // VAT index 2 shows "19%", the same figure as the VAT2 default.
    EXPECT_EQ(gettextasvat(QVariant(2)), QStringLiteral("19%"));
    EXPECT_EQ(gettextasvat(QVariant()), QString());
    // Item kind 1 shows the configured ComputerItem text instead of the stored name; 0 or null
    // shows the stored name.
    EXPECT_EQ(gettextasitem(QVariant(1), QVariant(QStringLiteral("stored"))),
              QStringLiteral("Internet time"));
    EXPECT_EQ(gettextasitem(QVariant(0), QVariant(QStringLiteral("Espresso"))), QStringLiteral("Espresso"));
    EXPECT_EQ(gettextasitem(QVariant(), QVariant(QStringLiteral("Espresso"))), QStringLiteral("Espresso"));
}

TEST(DataModuleFiles, DatabaseAndBackupLieBesideTheProgram) {
    // Built without paths, the module falls back to fixed file names in the program's folder.
    Tdata beside;
    const QDir folder(QCoreApplication::applicationDirPath());
    EXPECT_EQ(beside.DatabasePath(), folder.filePath(QStringLiteral("lumorasrv.cdb")));
    EXPECT_EQ(beside.BackupPath(), folder.filePath(QStringLiteral("lumorabak.cdb")));
    EXPECT_FALSE(beside.Connected()); // opened by the first query only
}

TEST(DataModuleGrid, CellUnderTheMouse) {
    QTableWidget grid(3, 3);
    grid.resize(400, 300);
    grid.show();
    const QRect cell = grid.visualRect(grid.model()->index(2, 1));
    // The cursor is placed at the centre of row 2, column 1.
    QCursor::setPos(grid.viewport()->mapToGlobal(cell.center()));
    // Some platforms refuse to move the cursor, so the test skips instead of failing.
    if (grid.viewport()->mapFromGlobal(QCursor::pos()) != cell.center())
        GTEST_SKIP() << "the platform does not move the cursor";

    EXPECT_TRUE(IsDBGridDataRowUnderMouse(&grid));
    // With false, the call still reports a cell under the mouse but does not move the current
    // cell.
    EXPECT_TRUE(SelectGridCellUnderMouse(&grid, false));
    EXPECT_NE(grid.currentRow(), 2);
    EXPECT_TRUE(SelectGridCellUnderMouse(&grid, true));
    EXPECT_EQ(grid.currentRow(), 2);
    EXPECT_EQ(grid.currentColumn(), 1);

    // This point lies in the viewport's empty space outside every cell, so neither helper finds a
    // data row.
    QCursor::setPos(grid.viewport()->mapToGlobal(QPoint(390, 290)));
    EXPECT_FALSE(SelectGridCellUnderMouse(&grid, true));
    EXPECT_FALSE(IsDBGridDataRowUnderMouse(&grid));
    // A grid with no rows never has a data row under the mouse.
    grid.setRowCount(0);
    EXPECT_FALSE(IsDBGridDataRowUnderMouse(&grid));
}

// In Czech the engine's usual reasons read as Czech wherever the console
// shows them; its other messages and the console's own texts stay as they
// are.
TEST_F(DataModuleTest, TheEnginesReasonsReadInTheConsolesLanguage) {
    // The program path is set to the build folder so that the language module can be found.
    SetProgramPathForTesting(testsupport::BinDir() + QStringLiteral("/lumorasrv"));
    ASSERT_TRUE(LoadLanguageModule(QStringLiteral("csy")));
    // Each code is paired with the engine's own wording. 8 | (6 << 8) and 10 | (3 << 8) carry
    // extra bits above the low byte and still match.
    const struct {
        int code;
        const char* engine;
        const char* czech;
    } cases[] = {
        {13, "database or disk is full", "databáze nebo disk je plný"},
        {8 | (6 << 8), "attempt to write a readonly database",
         "do databáze nelze zapisovat, je jen ke čtení"},
        {5, "database is locked", "databáze je zamčená"},
        {26, "file is encrypted or is not a database",
         "soubor je zašifrován jiným heslem nebo to není databáze"},
        {10 | (3 << 8), "disk I/O error", "chyba čtení nebo zápisu na disk"},
        {14, "unable to open database file", "databázový soubor nelze otevřít"},
        // Not the engine's wording for its code, or not its code: as it is.
        {1, "database or disk is full", "database or disk is full"},
        {13, "near \"x\": syntax error", "near \"x\": syntax error"},
    };
    for (const auto& c : cases) {
        // The reason is translated only when both the code and the text are the engine's own; the
        // last two cases stay in English.
        const db::Error error(QString::fromUtf8(c.engine), c.code);
        EXPECT_EQ(ReasonOf(error), QString::fromUtf8(c.czech)) << c.engine;
        // ExceptionText starts with the same translated reason.
        EXPECT_TRUE(ExceptionText(error).startsWith(QString::fromUtf8(c.czech))) << c.engine;
    }
    // What could not be stored, with its reason: one Czech sentence (the
    // console's data module names the file).
    ::data = data;
    const tnotstored payment(
        QCoreApplication::translate("Tfpay", "The payment of the bill %1").arg(QStringLiteral("PC1")),
        db::Error(QStringLiteral("database or disk is full"), 13));
    // The translated sentence inserts the database path and then the Czech reason.
    EXPECT_EQ(
        QString::fromUtf8(payment.what()),
        QStringLiteral("Platbu účtu PC1 se nepodařilo uložit do databáze %1: databáze nebo disk je plný")
            .arg(data->DatabasePath()));
    ::data = nullptr;
    // A file that is no database, as the console meets it.
    const QString notADatabase = testsupport::TempRoot() + QStringLiteral("/notadatabase.cdb");
    QFile file(notADatabase);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' form a file that the engine cannot open as a database.
    file.write(QByteArray(4096, 'x'));
    file.close();
    Tdata other(notADatabase, notADatabase + QStringLiteral(".bak"), Password);
    try {
        // The module opens the file only here, so the failure is expected on this call.
        other.Connect();
        ADD_FAILURE() << "opened";
    } catch (const std::exception& error) {
        EXPECT_TRUE(ExceptionText(error).contains(QStringLiteral("není databáze"))) << error.what();
    }
    UnloadLanguageModule();
    SetProgramPathForTesting(QString());
    // With the module unloaded and the path cleared, the same error reads in English again.
    EXPECT_EQ(ReasonOf(db::Error(QStringLiteral("database or disk is full"), 13)),
              QStringLiteral("database or disk is full"));
}

} // namespace
