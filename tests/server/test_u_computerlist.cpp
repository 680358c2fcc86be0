/*
 * Tests the computer registry and the text form of a computer's stored state. Name splitting and
 * natural ordering are checked as plain functions. The fixture builds a real database at a fixed
 * clock time and in the en_US locale, and resets the shared globals: data, ComputerList,
 * ComputersLoaded and the server config. Stored states are written with ComputerStateText and read
 * with ReadComputerState. Those texts go into COMPUTER rows, which LoadComputers turns into
 * entries and SaveAllComputers writes back. The last test binds a registered computer to a socket
 * pair and deciphers what it sends.
 */
#include "server/core/u_computerlist.h"

#include "common/qkxh2.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_messages.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray Password = QByteArrayLiteral("Zq4!xR7#pL2@wK9$mN5%tB8^yC3&vD6*");
// The fixed clock reads this moment, so Now() does not move within a test. Logins set to "an hour
// ago" are exact.
const QDateTime Noon(QDate(2024, 3, 15), QTime(12, 0));

// Builds a QStringList from UTF-8 literals, for comparing against Names().
QStringList Texts(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// A registry over a real database file made from the schema script, at a
// fixed time, in the en_US locale.
class RegistryTest : public ::testing::Test {
protected:
    // The locale is fixed because state text writes numbers through the default locale.
    // ComputersLoaded starts false, so a save before LoadComputers deletes no rows.
    void SetUp() override {
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        lumoraclock::SetFixed(Noon);
        ASSERT_TRUE(m_database.Create(QStringLiteral("reg-XXXXXX"), Password));
        data = m_database.Data();
        ComputerList.Clear();
        ComputersLoaded = false;
    }
    // The registry is emptied while data still points at the database. Only then is the database
    // removed.
    void TearDown() override {
        ComputerList.Clear();
        ComputersLoaded = false;
        data = nullptr;
        m_database.Remove();
        lumoraclock::Release();
        QLocale::setDefault(m_savedLocale);
        ResetServerConfig();
    }

    // QString values are bound as text and every other QVariant as an integer. Connect comes
    // first, so a statement can run before anything else has connected.
    void Execute(const QString& statement, const QList<std::pair<QString, QVariant>>& binds) {
        data->Connect();
        data->sql2.SetSql(statement);
        for (const auto& [name, value] : binds) {
            if (value.typeId() == QMetaType::QString)
                data->sql2.BindText(name, value.toString());
            else
                data->sql2.BindInt(name, value.toLongLong());
        }
        data->sql2.Execute();
        data->sql2.Close();
    }
    // Plants a raw CSTATE text, so tests can store nameless, malformed or hand-made states.
    void StoreRow(const QString& name, const QString& state) {
        Execute(QStringLiteral("insert into COMPUTER (CNAME, CSTATE) values (:CNAME, :CSTATE)"),
                {{QStringLiteral("CNAME"), name}, {QStringLiteral("CSTATE"), state}});
    }
    // Cards all get the same creation day and an Amount of 60. Only the CID and the balance
    // differ.
    void AddCard(int cid, int balance) {
        data->Connect();
        data->sql2.SetSql(QStringLiteral("insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) "
                                         "values (:CID, :CREATED, :DESCRIPTION, :AMOUNT, :BALANCE)"));
        data->sql2.BindInt(QStringLiteral("CID"), cid);
        data->sql2.BindDateTime(QStringLiteral("CREATED"), 45000);
        data->sql2.BindText(QStringLiteral("DESCRIPTION"), QStringLiteral("Hour"));
        data->sql2.BindInt(QStringLiteral("AMOUNT"), 60);
        data->sql2.BindInt(QStringLiteral("BALANCE"), balance);
        data->sql2.Execute();
        data->sql2.Close();
    }
    // CNAME -> CSTATE of every row.
    QMap<QString, QString> Rows() {
        // A QMap collapses duplicate names and returns keys in string order, so "PC10" sorts
        // before "PC2".
        QMap<QString, QString> rows;
        data->sql2.SetSql(QStringLiteral("select CNAME, CSTATE from COMPUTER"));
        data->sql2.Open();
        for (; !data->sql2.Eof(); data->sql2.Next())
            rows.insert(data->sql2.Text(QStringLiteral("CNAME")), data->sql2.Text(QStringLiteral("CSTATE")));
        data->sql2.Close();
        return rows;
    }
    // Names come in list order, which is the registry's natural order.
    QStringList Names() {
        QStringList names;
        for (const tcomputer* computer : ComputerList)
            names << computer->ComputerName;
        return names;
    }

    QLocale m_savedLocale;
    testsupport::TestDatabase m_database;
};

// A name splits into a prefix and the trailing decimal digits. "A1B" has no trailing digits, so it
// is all prefix with number 0. Digits beyond int32, as in "PC2147483648", give number 0 but keep
// the prefix "PC". Leading zeros do not change the number.
TEST(ComputerNames, SplitAndOrder) {
    struct {
        const char* name;
        const char* prefix;
        int32_t number;
    } const splits[] = {
        {"PC10", "PC", 10},
        {"PC", "PC", 0},
        {"12", "", 12},
        {"PC01", "PC", 1},
        {"PC-5", "PC-", 5},
        {"", "", 0},
        {"A1B", "A1B", 0},
        {"PC2147483647", "PC", 2147483647},
        {"PC2147483648", "PC", 0},
        {"PC00000000000000007", "PC", 7},
    };
    for (const auto& c : splits) {
        const tcomputername split = SplitComputerName(QString::fromUtf8(c.name));
        EXPECT_EQ(split.Prefix, QString::fromUtf8(c.prefix)) << c.name;
        EXPECT_EQ(split.Number, c.number) << c.name;
    }
    struct {
        const char* a;
        const char* b;
        bool before;
    } const orders[] = {
        {"PC2", "PC10", true},
        {"PC10", "PC2", false},
        {"PC10", "Pc1", true},
        {"12", "A1", true},
        {"PC01", "PC1", false},
        {"PC1", "PC01", false},
        {"Z9", "a1", true},
        {"PC", "PC1", true},
        {"A", "AB1", true},
        {"Z1",
         "\xC3\x89"
         "1",
         true},
        {"PC1", "PC1", false},
    };
    // Prefixes compare by case: "PC10" comes before "Pc1" and "Z9" before "a1". An empty prefix
    // comes first. For an equal prefix the smaller number wins, and "PC" counts as 0. "PC01" and
    // "PC1" are equal keys, so neither comes before the other.
    for (const auto& c : orders)
        EXPECT_EQ(ComputerNameBefore(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.before)
            << c.a << " / " << c.b;
}

TEST_F(RegistryTest, RegistrationKeepsNaturalOrderAndLetterCase) {
    QSignalSpy intervals(&RegistryNotifier(), &tregistrynotifier::TickIntervalChanged);
    for (const char* name : {"PC10", "PC2", "PC1", "Bar", "pc3"})
        RegisterComputer(nullptr, QString::fromUtf8(name), QString());
    EXPECT_EQ(Names(), Texts({"Bar", "PC1", "PC2", "PC10", "pc3"}));
    // A new entry goes before an entry with an equal key.
    RegisterComputer(nullptr, QStringLiteral("PC01"), QString());
    RegisterComputer(nullptr, QStringLiteral("pc1"), QString());
    RegisterComputer(nullptr, QStringLiteral("PC1"), QString()); // known: no new entry
    EXPECT_EQ(Names(), Texts({"Bar", "PC01", "PC1", "PC2", "PC10", "pc1", "pc3"}));
    RegisterComputer(nullptr, QStringLiteral("PC001"), QString());
    // PC001, PC01 and PC1 share the key PC/1. Each new one goes before the ones already there, so
    // the last one registered comes first.
    EXPECT_EQ(Names().mid(1, 3), Texts({"PC001", "PC01", "PC1"}));
    // Lookup matches the exact name with its letter case. "pc1" and "PC1" are separate entries,
    // and "Pc1" finds nothing.
    EXPECT_NE(FindComputer(QStringLiteral("pc1")), FindComputer(QStringLiteral("PC1")));
    EXPECT_EQ(FindComputer(QStringLiteral("Pc1")), nullptr);
    // Eight new entries gave eight signals, and the known PC1 gave none. The last interval is
    // 10000 divided by the entry count: 10000 / 8 = 1250.
    ASSERT_EQ(intervals.count(), 8);
    EXPECT_EQ(intervals.last().at(0).toInt(), 10000 / 8);
    // No computers gives 1000. For 20001, plain division would give 0, but the interval is 1.
    EXPECT_EQ(SessionTickInterval(0), 1000);
    EXPECT_EQ(SessionTickInterval(20001), 1);
}

// Every key ends with CR LF, the last one too. A free computer has no UTCOffset line.
TEST_F(RegistryTest, StateTextOfAFreeComputerIsExact) {
    tcomputer computer(QStringLiteral("PC1"));
    EXPECT_EQ(
        ComputerStateText(StoredStateOf(computer)),
        QStringLiteral("Login=0\r\nLogout=0\r\nLimitT=0\r\nLimitV=0\r\nLastT=0\r\nLastP=0\r\n"
                       "DiscountD=\r\nDiscountR=0\r\nMACAddress=\r\nPrnPagesMono=0\r\nPrnPagesColor=0\r\n"
                       "CorrectionMono=0\r\nCorrectionColor=0\r\nCustomerName=\r\nBillNo=0\r\nCards=\r\n"));
}

// A state with times says in which UTC offset they were taken, on the line
// after LastT; older readers skip the line as an unknown key.
TEST_F(RegistryTest, StateTextKeepsTheOffsetOfItsTimes) {
    // Prague is UTC+2 in July and UTC+1 in January, so the line holds the offset in seconds at the
    // login moment: 7200 or 3600.
    const testsupport::ScopedTimeZone zone("Europe/Prague");
    const struct {
        QDateTime now;
        const char* offsetLine;
    } cases[] = {
        {QDateTime(QDate(2024, 7, 1), QTime(10, 0), Qt::UTC), "UTCOffset=7200\r\n"},
        {QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC), "UTCOffset=3600\r\n"},
    };
    for (const auto& c : cases) {
        lumoraclock::SetFixed(c.now.toLocalTime());
        tcomputer computer(QStringLiteral("PC1"));
        computer.Login = lumoraclock::Now();
        const QString text = ComputerStateText(StoredStateOf(computer));
        EXPECT_TRUE(text.contains(QStringLiteral("\r\nLastT=0\r\n") + QLatin1String(c.offsetLine) +
                                  QStringLiteral("LastP=0\r\n")))
            << text.toStdString();
        const tstoredstate read = ReadComputerState(text);
        // The offset reads back, and writing the read state gives the same text byte for byte.
        EXPECT_EQ(read.UTCOffset, StoredStateOf(computer).UTCOffset);
        EXPECT_EQ(ComputerStateText(read), text);
    }
}

// Money is held in ten-thousandths, so LimitV 125000 is written as 12.5, with the writer's decimal
// separator.
TEST_F(RegistryTest, StateTextRoundTripsUnderBothDecimalSeparators) {
    tstoredstate state;
    state.Login = 45366.5123456789;
    state.Logout = 45366.75;
    state.LimitT = ltPrice;
    state.LimitV = 125000; // 12.5
    state.LastT = 45366.6;
    state.LastP = 98765;
    state.DiscountD = QStringLiteral("Student");
    state.DiscountR = 105000;
    state.MACAddress = QStringLiteral("00-1A-2B-3C-4D-5E");
    state.PrnPagesMono = 4;
    state.PrnPagesColor = 2;
    state.CorrectionMono = -3;
    state.CorrectionColor = 1;
    state.CustomerName = QStringLiteral("Jana Nováková");
    state.BillNo = -17;
    state.Cards = {12, 15};
    for (const QLocale& locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Czech)}) {
        QLocale::setDefault(locale);
        const QString text = ComputerStateText(state);
        EXPECT_TRUE(
            text.contains(QStringLiteral("LimitV=12") + locale.decimalPoint() + QStringLiteral("5\r\n")));
        // Each card ID is followed by a backslash, the last one too.
        EXPECT_TRUE(text.contains(QStringLiteral("Cards=12\\15\\\r\n")));
        EXPECT_EQ(ReadComputerState(text), state) << text.toStdString();
        // Written under one separator, read under the other.
        QLocale::setDefault(locale.decimalPoint() == QLatin1String(".") ? QLocale(QLocale::Czech)
                                                                        : QLocale(QLocale::English));
        EXPECT_EQ(ReadComputerState(text), state);
    }
    // Locales whose decimal separator or minus sign is not ASCII read back
    // what they wrote.
    for (const QLocale& locale : {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Swedish)}) {
        QLocale::setDefault(locale);
        tstoredstate negative = state;
        negative.LastP = -98765;
        EXPECT_EQ(ReadComputerState(ComputerStateText(negative)), negative) << locale.name().toStdString();
    }
    // A line break inside a text cannot inject keys.
    tstoredstate injected;
    injected.DiscountD = QStringLiteral("x\r\nLogin=45000\r\nLimitT=1");
    injected.CustomerName = QStringLiteral("a\nb\rc");
    const tstoredstate read = ReadComputerState(ComputerStateText(injected));
    EXPECT_EQ(read.Login, 0);
    EXPECT_EQ(read.LimitT, 0);
    // Each CR and each LF becomes one blank. "x\r\nLogin" reads back as "x  Login", with two
    // blanks.
    EXPECT_EQ(read.DiscountD, QStringLiteral("x  Login=45000  LimitT=1"));
    EXPECT_EQ(read.CustomerName, QStringLiteral("a b c"));
}

// Every amount the console can hold is written and read back equal, under
// either decimal separator and also when read under the other one: the
// price limit (any positive amount the session dialog takes, up to the top
// of the range; a time limit is at most 2^31-1 minutes), the last price
// (saturated at either end) and the discount rate (negative too).
TEST_F(RegistryTest, MoneyRoundTripsAcrossTheWholeRange) {
    // The values reach both ends of the money range. Max / MoneyOne * MoneyOne is the largest
    // whole amount.
    constexpr money Max = std::numeric_limits<money>::max();
    constexpr money Min = std::numeric_limits<money>::min();
    const money values[] = {0,
                            1,
                            -1,
                            5000,
                            -125000,
                            int64_t(std::numeric_limits<int32_t>::max()) * MoneyOne,
                            9223372036854 * MoneyOne + 9999,
                            9223372036855 * MoneyOne,
                            85400000000000 * MoneyOne, // 85,400,000,000,000.00
                            90000000000000 * MoneyOne,
                            Max / MoneyOne * MoneyOne,
                            Max - 1,
                            Max,
                            Min + 1,
                            Min};
    const QLocale locales[] = {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Czech)};
    for (const money value : values) {
        tstoredstate state;
        state.LimitT = ltPrice;
        state.LimitV = value;
        state.LastP = value;
        state.DiscountR = value;
        for (const QLocale& writer : locales) {
            QLocale::setDefault(writer);
            const QString text = ComputerStateText(state);
            for (const QLocale& reader : locales) {
                QLocale::setDefault(reader);
                EXPECT_EQ(ReadComputerState(text), state)
                    << text.toStdString() << " read in " << reader.name().toStdString();
            }
        }
    }
}

// A session with a large price limit is still running after a restart.
TEST_F(RegistryTest, LargePriceLimitSurvivesARestart) {
    // Timestamps count days, so 1.0 / 24 is one hour. A negative BillNo marks the session's bill
    // as open.
    tstoredstate session;
    session.Login = lumoraclock::Now() - 1.0 / 24;
    session.LimitT = ltPrice;
    session.LimitV = 85400000000000 * MoneyOne;
    session.BillNo = -1;
    StoreRow(QStringLiteral("PC1"), ComputerStateText(session));
    LoadComputers();
    SessionTick(); // an hour at 60.00 is priced against the limit
    const tcomputer* pc1 = FindComputer(QStringLiteral("PC1"));
    ASSERT_TRUE(pc1);
    EXPECT_GT(pc1->CurrentP, 0);
    EXPECT_TRUE(IsInSession(*pc1));
    // Loading and pricing leave the large limit as it was stored.
    EXPECT_EQ(pc1->LimitV, session.LimitV);
}

// Each case starts from a default tstoredstate. The lambda sets only the fields the text should
// change.
TEST_F(RegistryTest, StateReaderTolerance) {
    struct {
        const char* what;
        QString text;
        std::function<void(tstoredstate&)> expect; // applied to empty values
    } const cases[] = {
        {"empty", QString(),
         [](tstoredstate&) {
         }},
        {"last line without CR LF is lost", QStringLiteral("BillNo=-3\r\nPrnPagesMono=5"),
         [](tstoredstate& s) {
             // "PrnPagesMono=5" has no CR LF after it, so it is dropped and the field stays 0.
             s.BillNo = -3;
         }},
        {"line without = and unknown key", QStringLiteral("garbage\r\nColour=7\r\nPrnPagesColor=2\r\n"),
         [](tstoredstate& s) {
             // A line with no "=" and the unknown key "Colour" are skipped. Later keys still read.
             s.PrnPagesColor = 2;
         }},
        {"last duplicate wins", QStringLiteral("BillNo=1\r\nBillNo=2\r\n"),
         [](tstoredstate& s) {
             s.BillNo = 2;
         }},
        {"key trimmed, value kept", QStringLiteral("  CustomerName =  Bob\r\n"),
         [](tstoredstate& s) {
             // The key is trimmed but the value is not: "=  Bob" keeps its two leading blanks.
             s.CustomerName = QStringLiteral("  Bob");
         }},
        {"comma and point", QStringLiteral("Login=45000,25\r\nLastT=45000.5\r\nLimitV=1,5\r\nLastP=2.25\r\n"),
         [](tstoredstate& s) {
             // Either separator reads: "45000,25" and "1,5" become 45000.25 and 15000.
             s.Login = 45000.25;
             s.LastT = 45000.5;
             s.LimitV = 15000;
             s.LastP = 22500;
         }},
        {"not numbers", QStringLiteral("Login=soon\r\nLimitV=1.2.3\r\nBillNo=$1A\r\nPrnPagesMono=7x\r\n"),
         [](tstoredstate&) {
         }},
        {"LimitT keeps its low byte", QStringLiteral("LimitT=258\r\n"),
         [](tstoredstate& s) {
             // 258 is 256 + 2, so only the 2 is kept.
             s.LimitT = 2;
         }},
        {"money rounds to even", QStringLiteral("LimitV=0.00005\r\nLastP=0.00015\r\nDiscountR=1e1\r\n"),
         [](tstoredstate& s) {
             // 0.00005 is half a unit and rounds to 0. 0.00015 is 1.5 units and rounds to 2. 1e1
             // is 10.00, which is 100000.
             s.LastP = 2;
             s.DiscountR = 100000;
         }},
        {"a digit far beyond the fourth decimal still breaks a tie",
         QStringLiteral("LimitV=0.00005000000000000000000000000000000001\r\n"),
         [](tstoredstate& s) {
             // A digit past the exact half tips it up to one unit.
             s.LimitV = 1;
         }},
        {"exponent and long forms of older builds",
         QStringLiteral("LimitV=854e11\r\nLastP=90000000000000\r\nDiscountR=-8,54E+13\r\n"),
         [](tstoredstate& s) {
             // 854e11 and -8,54E+13 both mean 85,400,000,000,000.
             s.LimitV = 85400000000000 * MoneyOne;
             s.LastP = 90000000000000 * MoneyOne;
             s.DiscountR = -85400000000000 * MoneyOne;
         }},
        {"outside the range reads 0",
         QStringLiteral("LimitV=922337203685477.5808\r\nLastP=-922337203685477.5809\r\nDiscountR=1e15\r\n"),
         [](tstoredstate&) {
         }},
        {"UTC offsets", QStringLiteral("UTCOffset=-18000\r\n"),
         [](tstoredstate& s) {
             // "Not numbers" above left every field at 0, and the out-of-range case one unit past
             // Max reads 0 as well.
             s.UTCOffset = -18000;
         }},
        {"a UTC offset that does not read is none, also after a good one",
         QStringLiteral("UTCOffset=3600\r\nUTCOffset=1h\r\nLogin=45000\r\n"),
         [](tstoredstate& s) {
             // A second UTCOffset line that does not read clears the first one, and it does not
             // stop Login from reading.
             s.Login = 45000;
         }},
        {"a UTC offset beyond a day is none", QStringLiteral("UTCOffset=86401\r\n"),
         [](tstoredstate&) {
         }},
        {"cards", QStringLiteral("Cards=12\\0\\-3\\x\\15\\7\r\n"),
         [](tstoredstate& s) {
             // 0, -3 and "x" are dropped. The final 7, with no backslash after it, is not read
             // either.
             s.Cards = {12, 15};
         }},
    };
    for (const auto& c : cases) {
        tstoredstate expected;
        c.expect(expected);
        EXPECT_EQ(ReadComputerState(c.text), expected) << c.what;
    }
}

// Card 5 has a balance of 30 and card 6 has 0. The stored rows are an open session that is already
// past its 1.00 limit, two carded computers and a row with no name.
TEST_F(RegistryTest, LoadSaveAndRemoveAgainstTheDatabase) {
    AddCard(5, 30);
    AddCard(6, 0);
    const timestamp login = lumoraclock::Now() - 1.0 / 24; // an hour ago
    tstoredstate limited;
    limited.Login = login;
    limited.LimitT = ltPrice;
    limited.LimitV = MoneyOne; // 1.00, long passed
    limited.LastT = login + 2.0 / 1440;
    limited.LastP = 5000;
    limited.BillNo = -4;
    tstoredstate carded;
    carded.Cards = {5, 6, 9};
    carded.MACAddress = QStringLiteral("AA-BB");
    StoreRow(QStringLiteral("PC2"), ComputerStateText(limited));
    StoreRow(QStringLiteral("PC10"), ComputerStateText(carded));
    StoreRow(QStringLiteral("PC3"), ComputerStateText(carded)); // card 5 already held
    StoreRow(QString(), ComputerStateText(limited));

    // Before a complete load nothing is deleted.
    RegisterComputer(nullptr, QStringLiteral("Early"), QString());
    SaveAllComputers();
    EXPECT_EQ(Rows().size(), 5);
    // Early is cleared from the list and from the table, so the load sees only the planted rows.
    ComputerList.Clear();
    Execute(QStringLiteral("delete from COMPUTER where CNAME=:CNAME"),
            {{QStringLiteral("CNAME"), QStringLiteral("Early")}});

    LoadComputers();
    EXPECT_TRUE(ComputersLoaded);
    // The row with no name makes no entry.
    EXPECT_EQ(Names(), Texts({"PC2", "PC3", "PC10"}));
    tcomputer* pc2 = FindComputer(QStringLiteral("PC2"));
    tcomputer* pc10 = FindComputer(QStringLiteral("PC10"));
    ASSERT_TRUE(pc2 && pc10);
    // No connection makes PC2 offline. Login is set and Logout is 0, so it is still in session.
    EXPECT_EQ(GetComputerState(*pc2), csOffline);
    EXPECT_TRUE(IsInSession(*pc2));
    // The restored last state within the price limit survives.
    const tstoredstate stored = ReadComputerState(ComputerStateText(limited));
    EXPECT_NE(stored.LastT, 0);
    EXPECT_EQ(pc2->LastT, stored.LastT);
    EXPECT_EQ(pc2->LastP, limited.LastP);
    // With the clock fixed, the restored CurrentT equals Now() exactly.
    EXPECT_EQ(pc2->CurrentT, lumoraclock::Now());
    // Of cards 5, 6 and 9, only card 5 is attached. Card 6 has a balance of 0 and card 9 has no
    // CARD row.
    ASSERT_EQ(pc10->Cards.size(), 1u);
    EXPECT_EQ(pc10->Cards[0].CID, 5);
    EXPECT_EQ(pc10->Cards[0].Balance, 30);
    EXPECT_EQ(pc10->MACAddress, QStringLiteral("AA-BB"));
    EXPECT_TRUE(FindComputer(QStringLiteral("PC3"))->Cards.empty());
    EXPECT_EQ(FindComputerByCard(5), pc10);
    EXPECT_EQ(FindComputerByCard(6), nullptr);

    // Ghost has no entry. Now that loading is complete, the save deletes it together with the
    // nameless row.
    StoreRow(QStringLiteral("Ghost"), QString());
    SaveAllComputers();
    QMap<QString, QString> rows = Rows();
    EXPECT_EQ(rows.keys(), Texts({"PC10", "PC2", "PC3"})); // the empty name and Ghost deleted
    EXPECT_EQ(rows.value(QStringLiteral("PC10")), ComputerStateText(StoredStateOf(*pc10)));

    QSignalSpy changes(&RegistryNotifier(), &tregistrynotifier::RegistryChanged);
    // An entry in session is not removed, and no RegistryChanged is emitted.
    RemoveComputer(pc2); // in session: nothing
    EXPECT_EQ(ComputerList.Count(), 3);
    tcomputer* pc3 = FindComputer(QStringLiteral("PC3"));
    pc3->BillNo = -4; // logged out with an open bill: nothing
    RemoveComputer(pc3);
    EXPECT_EQ(ComputerList.Count(), 3);
    EXPECT_EQ(changes.count(), 0);
    pc3->BillNo = 0;
    // Once PC3 is free, the entry and its row both go, with one signal.
    RemoveComputer(pc3);
    EXPECT_EQ(Names(), Texts({"PC2", "PC10"}));
    EXPECT_EQ(Rows().keys(), Texts({"PC10", "PC2"}));
    EXPECT_EQ(changes.count(), 1);
}

// Registration from a live connection, seen from the other end of a socket
// pair under the connection's send key.
TEST_F(RegistryTest, LiveRegistrationPushesTheStateInOrder) {
    // The first line sent to the station carries this password.
    ServerConfig.Password = QStringLiteral("open sesame");
    struct {
        const char* what;
        timestamp login;
        timestamp logout;
        int32_t billNo;
        const char* words;
    } const cases[] = {
        {"free", 0, 0, 0, "PASSWORD TIME PRICE LIMIT LOGOUT PAY"},
        {"in session", 45000, 0, -2, "PASSWORD TIME PRICE LIMIT LOGIN"},
        {"open bill", 45000, 45000.5, -2, "PASSWORD TIME PRICE LIMIT LOGOUT"},
    };
    for (const auto& c : cases) {
        const QStringList expected = QString::fromLatin1(c.words).split(QLatin1Char(' '));
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        // The connection writes on pair[0] under the send key. The test reads pair[1].
        tthreadext connection(pair[0], QByteArrayLiteral("Qorb"));
        // The entry is registered first with no connection, so its state can be set before the
        // connection binds to it.
        tcomputer* computer = RegisterComputer(nullptr, QStringLiteral("PC7"), QString());
        computer->Login = c.login;
        computer->Logout = c.logout;
        computer->BillNo = c.billNo;
        computer->MACAddress = QStringLiteral("11-22");
        // Registering the known name with a connection binds it and pushes the state lines. Which
        // lines come depends on the case: PAY only when free, LOGIN only in session.
        RegisterComputer(&connection, QStringLiteral("PC7"), QString());
        EXPECT_EQ(computer->MACAddress, QStringLiteral("11-22")) << "an empty lookup keeps the address";
        // Read everything written so far.
        QByteArray received;
        char chunk[4096];
        ssize_t n;
        // MSG_DONTWAIT takes only what is already buffered. The loop ends when recv returns 0 or
        // -1.
        while ((n = ::recv(pair[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
            received.append(chunk, n);
        QStringList words;
        QByteArray first;
        for (const QByteArray& line : received.split('\n')) {
            if (line.isEmpty())
                continue;
            // The last byte before each newline is dropped, then the line is deciphered under the
            // same key.
            const QByteArray plain = Decipher(line.chopped(1), QByteArrayLiteral("Qorb"));
            const QByteArray word = plain.left(plain.indexOf(' '));
            // Only the first words are compared, so any later lines do not matter.
            if (words.size() < expected.size())
                words << QString::fromUtf8(word);
            if (first.isEmpty())
                first = plain;
        }
        EXPECT_EQ(words, expected) << c.what;
        EXPECT_EQ(first, QByteArrayLiteral("PASSWORD open sesame"));
        EXPECT_EQ(connection.BoundComputer, computer);
        // The entry's PeerThread is cleared before Clear destroys it. Otherwise the destructor
        // would disconnect a stack connection that is about to go away.
        computer->PeerThread = nullptr;
        ComputerList.Clear();
        ::close(pair[1]);
    }
}

} // namespace
