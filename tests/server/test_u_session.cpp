/*
 * Tests the session engine: logins and logouts from the operator and from stations, limits by
 * time, price and cards, repricing, the session tick that visits one computer at a time, clock
 * corrections, page counts, numbered station commands, and the computer states stored in the
 * database. The fixture gives each test a fresh database in `data`, a clock fixed at Base and an
 * English (US) locale, and TearDown undoes them. Computers are reached through StationPeer socket
 * pairs or a TestStation, so a test reads back the words the engine sends (TIME, PRICE, LIMIT,
 * LOGIN and so on) and compares them with Words lists. The bill window hooks are replaced by
 * TestNewBill, TestUpdateBillCards and TestShowBill, which make real BILL rows and count what the
 * engine asked for. Stored states are read back with Saved and compared to the millisecond through
 * Ms.
 */
#include "server/core/u_session.h"

#include "common/messagebox.h"
#include "common/u_common.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "server/core/u_stationlink.h"
#include "tests/support/tablerows.h"
#include "tests/support/testdatabase.h"
#include "tests/support/teststation.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

using testsupport::StationPeer;
using testsupport::TestStation;

// The password SetUp creates each test database with.
const QByteArray Password = QByteArrayLiteral("Hw3!tQ8#kL5@zP1$rN7%cV2^bX6&mJ4*");
// The key given to tstationserver in the two tests that run a real station server.
const QByteArray FixedKey = QByteArrayLiteral("Qorb");
// The fixed instant SetUp puts the test clock at; every time in these tests is an offset from it
// in milliseconds, through ClockAt and BaseAt.
const QDateTime Base(QDate(2024, 3, 15), QTime(12, 0));

// Sets the test clock to Base plus ms.
void ClockAt(int64_t ms) {
    // Sets the clock to an absolute offset rather than moving it, so each tick can sit at an exact
    // time after a login at Base; lumoraclock::Advance and Step are used where time must move from
    // its present value.
    lumoraclock::SetFixed(Base.addMSecs(ms));
}
// Builds the timestamp through milliseconds, as the engine does: BaseAt(-Minute) is one minute
// before Base, BaseAt(15 * Minute) the end of a 15 minute limit for a login at Base.
timestamp BaseAt(int64_t ms) {
    return lumoraclock::FromMs(lumoraclock::ToMs(lumoraclock::FromDateTime(Base)) + ms);
}
// One minute in milliseconds: 30 * Minute is 1800000, the unit for ClockAt, BaseAt and
// lumoraclock::Advance.
constexpr int64_t Minute = 60000;
// Stored times come back to the millisecond (the state text keeps 15
// significant digits).
int64_t Ms(timestamp t) {
    // Used wherever a time read back through Saved is compared, so both sides are cut to whole
    // milliseconds first.
    return lumoraclock::ToMs(t);
}

using testsupport::Words;
using testsupport::WordsOf;

// The argument of the n-th line with the word.
QByteArray ArgumentOf(const QList<QByteArray>& lines, const QByteArray& word, int n = 0) {
    // n counts down on each line that starts with the word and a space, and the line where it
    // reaches zero is taken: with n = 1 the second LIMIT line's argument comes back. A bare word
    // with no space after it never matches.
    for (const QByteArray& line : lines)
        if (line.startsWith(QByteArray(word + ' ')) && n-- == 0)
            return line.mid(word.size() + 1);
    return QByteArray("<none>");
}

// The bill windows as the session engine sees them: a new bill is a real
// BILL row whose window refreshes the card list at once; a computer with an
// open bill has a window, whose card refresh recalculates and pushes.
int BillsShown = 0;
int BillsMade = 0;
// Stands in for the bill window's card refresh; a computer without an open bill (BillNo 0) is
// skipped, otherwise the price is recalculated and TIME, PRICE and LIMIT are pushed, which is
// where extra pushes counted by the login tests come from.
void TestUpdateBillCards(tcomputer& computer) {
    if (computer.BillNo == 0)
        return;
    RecalcComputer(computer);
    PushSessionInfo(computer);
}
// Stands in for opening a bill window: the number comes from the database (the wire test expects
// it below zero), and a BILL row is inserted under it with the computer's name so BillExists finds
// it.
void TestNewBill(tcomputer& computer) {
    const int32_t number = data->NextBillNo(false);
    data->sql2.SetSql(QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (:BILLNO, :BILLNAME)"));
    data->sql2.BindInt(QStringLiteral("BILLNO"), number);
    data->sql2.BindText(QStringLiteral("BILLNAME"), computer.ComputerName);
    data->sql2.Execute();
    data->sql2.Close();
    computer.BillNo = number;
    ++BillsMade;
    // The refresh runs as soon as BillNo is set, so its push carries the computer's state from
    // before the login fills it in; LoginPushesThePreviousStateFirst expects that first LIMIT to
    // be empty.
    TestUpdateBillCards(computer);
}
// Stands in for showing the bill when a session ends; it opens a bill when none is open and counts
// every call in BillsShown, which the tests use to see how often a session ended with its bill
// shown.
void TestShowBill(tcomputer& computer) {
    if (computer.BillNo == 0)
        TestNewBill(computer);
    ++BillsShown;
}

// Shared by all session tests: a fresh database per test, and the global state the engine reads
// (config, prices, clock, computer list, tick position, hooks) reset around each test.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept so TearDown can restore it; the fixed locale makes the texts formatted during the
        // test the same on any machine.
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        ResetPriceScheme();
        lumoraclock::SetFixed(Base);
        ComputerList.Clear();
        // -1 means no computer visited yet, so the first tick takes the first entry of
        // ComputerList, as TheTickVisitsOneComputerInTurn traces.
        SessionTickIndex = -1;
        // Counters of the test bill hooks, reset so each test counts only its own bills.
        BillsShown = 0;
        BillsMade = 0;
        // The ASSERT stops the test before `data` points at a database that was not made.
        ASSERT_TRUE(m_database.Create(QStringLiteral("session-XXXXXX"), Password));
        data = m_database.Data();
    }
    // The hooks and StationCommands are globals, so they are emptied first: a later test that
    // installs none must find none.
    void TearDown() override {
        sessionhooks::UpdateBillCards = nullptr;
        sessionhooks::UpdateBillInfo = nullptr;
        sessionhooks::NewBill = nullptr;
        sessionhooks::ShowBill = nullptr;
        StationCommands = {};
        ComputerList.Clear();
        m_peers.clear();
        data = nullptr;
        m_database.Remove();
        // Releases the fixed clock SetUp set.
        lumoraclock::Release();
        QLocale::setDefault(m_savedLocale);
        ResetServerConfig();
    }
    // Inserts a card with amount 60 and the given balance; SetCards and card limits read these
    // rows, and a card with balance 0 is one the engine leaves out.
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
    // Tests that skip this run with the hooks empty, except where a test sets one itself.
    static void InstallTestBills() {
        sessionhooks::NewBill = &TestNewBill;
        sessionhooks::UpdateBillCards = &TestUpdateBillCards;
        sessionhooks::ShowBill = &TestShowBill;
    }
    // A registered computer connected over a socket pair (nothing sent yet).
    StationPeer& Connected(const QString& name) { return testsupport::ConnectPeer(m_peers, name); }
    // nullopt when no state is stored for the name, which several tests use to tell whether an
    // action stored anything.
    static std::optional<tstoredstate> Saved(const QString& name) {
        return testsupport::StoredComputerState(name);
    }
    // True when a BILL row with this number exists.
    static bool BillExists(int32_t number) {
        data->sql2.SetSql(QStringLiteral("select BILLNO from BILL where BILLNO=:BILLNO"));
        data->sql2.BindInt(QStringLiteral("BILLNO"), number);
        data->sql2.Open();
        const bool exists = !data->sql2.Eof();
        data->sql2.Close();
        return exists;
    }
    // The card ids in the computer's own order, so comparisons check the order too.
    static std::vector<int32_t> Ids(const tcomputer& computer) {
        std::vector<int32_t> ids;
        for (const tcard& card : computer.Cards)
            ids.push_back(card.CID);
        return ids;
    }

    QLocale m_savedLocale;
    testsupport::TestDatabase m_database;
    std::vector<std::unique_ptr<StationPeer>> m_peers;
};

TEST_F(SessionTest, LimitText) {
    tcomputer computer(QStringLiteral("PC1"));
    computer.Cards = {tcard{1, {}, 60, 30, 0, 0}, tcard{2, {}, 60, 45, 0, 0}};
    struct {
        tlimittype type;
        money value;
        QString text;
    } const cases[] = {
        {ltNone, 905000, QString()},
        {ltTime, 905000, QStringLiteral("01:30")}, // whole minutes of 90.5
        {ltPrice, 125000, MoneyText(125000)},
        {ltCards, 0, QStringLiteral("01:15")},
        {tlimittype(7), 905000, QString()},
    };
    // Time limits are scaled by 10000 per minute (905000 is 90.5 minutes, shown as whole minutes,
    // 01:30); a card limit sums the cards' balances, 30 + 45 = 75 minutes, 01:15; an unknown type
    // gives an empty text.
    for (const auto& c : cases) {
        SetLimit(computer, c.type, c.value);
        EXPECT_EQ(LimitText(computer), c.text) << int(c.type);
    }
    computer.Cards.clear();
    EXPECT_EQ(LimitText(computer), QString()) << "cards without balance";
}

// RecalcComputer prices the session up to now, or up to its logout, and copies the previous state
// into LastP and LastT when that state was within the price limit, but not when it was over.
TEST_F(SessionTest, RecalcKeepsTheLastStateWithinAPriceLimit) {
    // The hook marks the computer so the test sees that the recalculation asked the bill window to
    // refresh.
    sessionhooks::UpdateBillInfo = [](tcomputer& c) {
        c.Warned = true;
    };
    tcomputer computer(QStringLiteral("PC1"));
    // Timestamps count days, so 30.0 / 1440 is 30 minutes before now.
    computer.Login = lumoraclock::Now() - 30.0 / 1440;
    computer.LimitT = ltPrice;
    computer.LimitV = 200000; // 20.00
    RecalcComputer(computer);
    EXPECT_EQ(computer.CurrentT, lumoraclock::Now());
    EXPECT_EQ(computer.CurrentP, 300000) << "30 minutes at 60.00 per hour, rounded to 0.50";
    EXPECT_TRUE(computer.Warned) << "the bill window is refreshed";
    const timestamp within = computer.CurrentT;
    // Pretends the previous recalculation, a minute earlier, priced 15.00, under the 20.00 limit,
    // so the next one takes it as the last state within the limit.
    computer.CurrentP = 150000; // the previous recalculation was within the limit
    computer.CurrentT = within - 1.0 / 1440;
    RecalcComputer(computer);
    EXPECT_EQ(computer.LastP, 150000);
    EXPECT_EQ(computer.LastT, within - 1.0 / 1440);
    lumoraclock::Advance(60000);
    RecalcComputer(computer); // the previous price (30.00) is over the limit: no copy
    EXPECT_EQ(computer.LastP, 150000);
    computer.Logout = lumoraclock::Now();
    lumoraclock::Advance(600000);
    RecalcComputer(computer);
    EXPECT_EQ(computer.CurrentT, computer.Logout) << "an ended session is priced up to its end";
}

// Cards 1 (balance 30), 2 (0), 4 (45) and 5 (10) exist; PC2 takes card 4 below.
TEST_F(SessionTest, SetCardsKeepsValidUnheldCardsInOrder) {
    for (const auto& [cid, balance] : {std::pair{1, 30}, {2, 0}, {4, 45}, {5, 10}})
        AddCard(cid, balance);
    int refreshed = 0;
    // The hook is given a lambda without captures, so the counter is reached through a static
    // pointer.
    static int* counter = nullptr;
    counter = &refreshed;
    sessionhooks::UpdateBillCards = [](tcomputer&) {
        ++*counter;
    };
    tcomputer* other = RegisterComputer(nullptr, QStringLiteral("PC2"), QString());
    SetCards(*other, {4});
    tcomputer* computer = RegisterComputer(nullptr, QStringLiteral("PC1"), QString());
    // Of 5, 4, 0, -1, 1, 5, 2, 3 only 5 and 1 stay, in the order given: 4 is held by PC2, 0, -1
    // and 3 have no row, the second 5 repeats one, and 2 has no balance.
    SetCards(*computer, {5, 4, 0, -1, 1, 5, 2, 3});
    EXPECT_EQ(Ids(*computer), (std::vector<int32_t>{5, 1}));
    EXPECT_EQ(computer->Cards[1].Balance, 30);
    EXPECT_EQ(computer->Cards[1].Amount, 60);
    EXPECT_EQ(Ids(*other), (std::vector<int32_t>{4}));
    SetCards(*computer, {5, 1}); // unchanged: its own cards stay
    EXPECT_EQ(Ids(*computer), (std::vector<int32_t>{5, 1}));
    SetCards(*computer, {});
    EXPECT_TRUE(computer->Cards.empty());
    // The six refreshes are the two RegisterComputer calls and the four SetCards calls.
    EXPECT_EQ(refreshed, 6) << "both registrations and every call refresh the bill's cards";
}

// End to end through a real station server and a TestStation speaking the wire protocol.
TEST_F(SessionTest, StationLoginRequestAndLogoutOnTheWire) {
    InstallTestBills();
    tstationserver server(FixedKey);
    server.Activate(0);
    tsessionengine engine; // fills the station server's command table
    TestStation station(server.Port());
    // The greeting registers the computer, so FindComputer finds it below, and is answered with
    // seven lines.
    station.Hello("PC1");
    ASSERT_TRUE(station.WaitLines(7));
    EXPECT_EQ(WordsOf(station.Take()),
              Words({"TAKEN", "PASSWORD", "TIME", "PRICE", "LIMIT", "LOGOUT", "PAY"}));
    tcomputer* computer = FindComputer(QStringLiteral("PC1"));
    ASSERT_NE(computer, nullptr);

    // The 11 lines are three TIME/PRICE/LIMIT pushes, one of them from TestNewBill's card refresh,
    // then LOGIN and ONLOGIN.
    station.Send("LOGINREQ");
    ASSERT_TRUE(station.WaitLines(11));
    EXPECT_EQ(WordsOf(station.Take()), Words({"TIME", "PRICE", "LIMIT", "TIME", "PRICE", "LIMIT", "TIME",
                                              "PRICE", "LIMIT", "LOGIN", "ONLOGIN"}));
    EXPECT_TRUE(IsInSession(*computer));
    EXPECT_EQ(computer->Login, lumoraclock::Now());
    // The bill from the test hook has a number below zero and a real row, and the stored state
    // carries the same login and bill.
    ASSERT_LT(computer->BillNo, 0);
    EXPECT_TRUE(BillExists(computer->BillNo));
    const int32_t bill = computer->BillNo;
    ASSERT_TRUE(Saved(QStringLiteral("PC1")).has_value());
    EXPECT_EQ(Ms(Saved(QStringLiteral("PC1"))->Login), Ms(computer->Login));
    EXPECT_EQ(Saved(QStringLiteral("PC1"))->BillNo, bill);

    // Thirty minutes at 60.00 per hour give TIME 00:30 and PRICE 30.00 (300000).
    lumoraclock::Advance(30 * Minute);
    station.Send("LOGOUT");
    ASSERT_TRUE(station.WaitLines(5));
    const QList<QByteArray> logout = station.Take();
    EXPECT_EQ(WordsOf(logout), Words({"TIME", "PRICE", "LIMIT", "LOGOUT", "ONLOGOUT"}));
    EXPECT_EQ(ArgumentOf(logout, "TIME"), QByteArray("00:30"));
    EXPECT_EQ(ArgumentOf(logout, "PRICE"), MoneyText(300000).toUtf8());
    EXPECT_FALSE(IsInSession(*computer));
    EXPECT_EQ(computer->BillNo, bill) << "the open bill stays for payment";
    EXPECT_TRUE(BillExists(bill));
    // The logout showed the bill once; TestShowBill made no second bill because one was still
    // open.
    EXPECT_EQ(BillsShown, 1);
    EXPECT_EQ(Ms(Saved(QStringLiteral("PC1"))->Logout), Ms(lumoraclock::Now()));

    // With the bill open a login request is ignored: the page report that
    // follows is the first thing answered.
    station.Send("LOGINREQ");
    station.Send("PRINTPAGESMONO", "2");
    // Both lines were sent before reading, so an answer to LOGINREQ would arrive first; only the
    // page report's push comes, and BillsMade stays 1.
    ASSERT_TRUE(station.WaitLines(3));
    EXPECT_EQ(WordsOf(station.Take()), Words({"TIME", "PRICE", "LIMIT"}));
    EXPECT_EQ(computer->PrnPagesMono, 2);
    EXPECT_EQ(BillsMade, 1);
}

// LoginComputer takes the computer, discount, limit type, customer name, cards, limit value and
// login time.
TEST_F(SessionTest, LoginPushesThePreviousStateFirst) {
    InstallTestBills();
    StationPeer& peer = Connected(QStringLiteral("PC1"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    const tdiscount discount{QStringLiteral("Students"), 100000};
    // 150000 is a 15 minute limit, shown as 00:15 in the later pushes; the last argument 0 logs in
    // at the current time.
    LoginComputer(computer, discount, ltTime, QStringLiteral("Eva"), {}, 150000, 0);
    const QList<QByteArray> lines = peer.Take();
    EXPECT_EQ(WordsOf(lines), Words({"TIME", "PRICE", "LIMIT", "TIME", "PRICE", "LIMIT", "TIME", "PRICE",
                                     "LIMIT", "LOGIN", "ONLOGIN"}));
    EXPECT_EQ(ArgumentOf(lines, "LIMIT", 0), QByteArray()) << "the bill window pushes the previous state";
    EXPECT_EQ(ArgumentOf(lines, "LIMIT", 1), QByteArray("00:15"));
    EXPECT_EQ(ArgumentOf(lines, "LIMIT", 2), QByteArray("00:15"));
    EXPECT_EQ(computer.CustomerName, QStringLiteral("Eva"));
    EXPECT_EQ(computer.Discount.Rate, 100000);
    EXPECT_EQ(computer.Login, lumoraclock::Now());
    // The last state starts at the login itself.
    EXPECT_EQ(computer.LastT, computer.Login);

    // A given login time is taken as it is.
    Connected(QStringLiteral("PC2"));
    tcomputer& other = *FindComputer(QStringLiteral("PC2"));
    // A login time given by the caller is kept instead of now; the ten minutes already used are
    // priced at the 15 minute minimum, 15.00.
    LoginComputer(other, NoDiscount, ltNone, QString(), {}, 0, BaseAt(-10 * Minute));
    EXPECT_EQ(other.Login, BaseAt(-10 * Minute));
    EXPECT_EQ(other.CurrentP, 150000) << "ten minutes are priced at the 15 minute minimum";
}

// In three states that are not ready for a login, LoginComputer leaves login and bill as they
// were, sends nothing and makes no bill.
TEST_F(SessionTest, LoginOnlyWhenReady) {
    InstallTestBills();
    struct {
        const char* name;
        bool connected;
        bool inSession;
        int32_t billNo;
    } const cases[] = {
        {"offline", false, false, 0},
        {"in session", true, true, -7},
        {"ended, bill open", true, false, -7},
    };
    for (const auto& c : cases) {
        ComputerList.Clear();
        m_peers.clear();
        tcomputer* computer = RegisterComputer(nullptr, QStringLiteral("PC1"), {});
        // A computer that is not connected has no peer to read from.
        StationPeer* peer = c.connected ? &Connected(QStringLiteral("PC1")) : nullptr;
        computer->BillNo = c.billNo;
        computer->Login = BaseAt(-Minute);
        // Logout 0 stands for a session still running; BaseAt(-1) for one ended a millisecond
        // before Base.
        computer->Logout = c.inSession ? 0 : BaseAt(-1);
        LoginComputer(*computer, NoDiscount, ltNone, QString(), {}, 0, 0);
        EXPECT_EQ(computer->Login, BaseAt(-Minute)) << c.name;
        EXPECT_EQ(computer->BillNo, c.billNo) << c.name;
        if (peer) {
            EXPECT_TRUE(peer->Take().isEmpty()) << c.name;
        }
    }
    EXPECT_EQ(BillsMade, 0);
}

TEST_F(SessionTest, AFailingNewBillStoresNothingAndRaises) {
    // A failing bill hook raises out of LoginComputer.
    sessionhooks::NewBill = [](tcomputer&) {
        throw db::Error(QStringLiteral("disk full"));
    };
    StationPeer& peer = Connected(QStringLiteral("PC1"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    EXPECT_THROW(LoginComputer(computer, NoDiscount, ltNone, QString(), {}, 0, 0), db::Error);
    // The computer stays free and ready, nothing is stored and nothing is sent, so the failed
    // login leaves no trace.
    EXPECT_FALSE(IsInSession(computer));
    EXPECT_TRUE(IsReadyForLogin(computer));
    EXPECT_FALSE(Saved(QStringLiteral("PC1")).has_value()) << "nothing of the login is stored";
    EXPECT_TRUE(peer.Take().isEmpty());

    // From a station: no box, the connection goes on; the customer is told
    // and the refusal is listed for the operator.
    tstationserver server(FixedKey);
    server.Activate(0);
    // Installs the command table without an engine; TakeShown empties the boxes recorded so far so
    // the check below sees only this part's.
    InstallStationCommands();
    msgbox::TakeShown();
    TestStation station(server.Port());
    station.Hello("PC2");
    ASSERT_TRUE(station.WaitLines(7));
    station.Take();
    station.Send("LOGINREQ");
    // NAME follows LOGINREQ: the eight lines are the refusal's MESSAGE and then NAME's answers,
    // which shows the connection went on.
    station.Send("NAME", "PC2");
    ASSERT_TRUE(station.WaitLines(8));
    const QList<QByteArray> lines = station.Take();
    EXPECT_EQ(WordsOf(lines),
              Words({"MESSAGE", "TAKEN", "PASSWORD", "TIME", "PRICE", "LIMIT", "LOGOUT", "PAY"}));
    EXPECT_TRUE(lines.at(0).endsWith("\r\nYour session could not be started. Please ask the staff."))
        << lines.at(0).toStdString();
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
    EXPECT_FALSE(Saved(QStringLiteral("PC2")).has_value());
    // The refused login is listed once, with the database error as its reason, and UnsavedText
    // names the station for the operator.
    ASSERT_EQ(UnsavedComputers().count(QStringLiteral("PC2")), 1u);
    EXPECT_TRUE(UnsavedComputers().at(QStringLiteral("PC2")).LoginRefused);
    EXPECT_EQ(UnsavedComputers().at(QStringLiteral("PC2")).Reason, QStringLiteral("disk full"));
    EXPECT_TRUE(UnsavedText().contains(QStringLiteral("Login refused, the station stays locked: PC2.")));
    // Its next stored state (the free computer's) clears it.
    RetryUnsavedComputers();
    EXPECT_TRUE(UnsavedComputers().empty());
    EXPECT_TRUE(UnsavedText().isEmpty());
    EXPECT_TRUE(Saved(QStringLiteral("PC2")).has_value());
}

TEST_F(SessionTest, PrintedPagesCountOnlyWithAnOpenBill) {
    InstallStationCommands();
    StationPeer& peer = Connected(QStringLiteral("PC1"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    // The bounds the counters stop at: Max - 3 plus 10 stays at Max, Min + 3 minus 10 at Min.
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    struct {
        const char* word;
        const char* argument;
        int32_t billNo;
        int32_t before;
        int32_t after;
        bool pushed;
    } const cases[] = {
        {"PRINTPAGESMONO", "5", 0, 3, 3, false}, // no open bill: dropped
        {"PRINTPAGESMONO", "5", -4, 3, 8, true},
        {"PRINTPAGESMONO", "-2", -4, 3, 1, true}, // lowers the counter
        {"PRINTPAGESMONO", "-9", -4, 3, -6, true},
        {"PRINTPAGESMONO", "abc", -4, 3, 3, true}, // adds 0, still pushes
        {"PRINTPAGESMONO", "99999999999", -4, 3, 3, true},
        {"PRINTPAGESMONO", "10", -4, Max - 3, Max, true}, // saturates
        {"PRINTPAGESMONO", "-10", -4, Min + 3, Min, true},
        {"PRINTPAGESCOLOR", "7", -4, 1, 8, true},
        {"PRINTPAGESCOLOR", "7", 0, 1, 1, false},
    };
    for (const auto& c : cases) {
        // One table serves both counters; the word picks the counter a case sets and checks.
        const bool color = QByteArray(c.word) == "PRINTPAGESCOLOR";
        int32_t& counter = color ? computer.PrnPagesColor : computer.PrnPagesMono;
        computer.BillNo = c.billNo;
        counter = c.before;
        // Emptying COMPUTER before each case lets Saved show whether this case stored a state.
        data->ExecuteStatement(QStringLiteral("delete from COMPUTER"), false);
        // The command and argument are put on the peer's link and dispatched directly, as if read
        // from the socket.
        peer.link->LastCommand = QString::fromLatin1(c.word);
        peer.link->LastArgument = QString::fromLatin1(c.argument);
        DispatchCommand(*peer.link);
        const QString label =
            QString::fromLatin1(c.word) + QLatin1Char(' ') + QString::fromLatin1(c.argument);
        EXPECT_EQ(counter, c.after) << label.toStdString();
        // A report dropped for lack of an open bill neither pushes nor stores; "abc" and the
        // out-of-range number add nothing but still push and store.
        EXPECT_EQ(WordsOf(peer.Take()), c.pushed ? Words({"TIME", "PRICE", "LIMIT"}) : QList<QByteArray>())
            << label.toStdString();
        const auto saved = Saved(QStringLiteral("PC1"));
        ASSERT_EQ(saved.has_value(), c.pushed) << label.toStdString();
        if (saved) {
            EXPECT_EQ(color ? saved->PrnPagesColor : saved->PrnPagesMono, c.after) << label.toStdString();
        }
    }
}

TEST_F(SessionTest, ChargeablePages) {
    tcomputer computer(QStringLiteral("PC1"));
    struct {
        bool printedPages;
        money pricePerPage;
        int32_t pages;
        int32_t correction;
        bool chargeable;
    } const cases[] = {
        {true, 20000, 3, 0, true},   {false, 20000, 3, 0, false}, {true, 0, 3, 0, false},
        {true, 20000, 3, -3, false}, {true, 20000, 0, 2, true},   {true, 20000, -5, 4, false},
    };
    // In these cases pages charge when the feature is on, the page price is above zero and counter
    // plus correction is above zero: 0 + 2 charges, 3 - 3 and -5 + 4 do not.
    for (const auto& c : cases) {
        ServerConfig.PrintedPages = c.printedPages;
        // Both prices and both counters are set alike, so the mono and colour checks must agree.
        ServerConfig.PricePerPageM = c.pricePerPage;
        ServerConfig.PricePerPageC = c.pricePerPage;
        computer.PrnPagesMono = computer.PrnPagesColor = c.pages;
        computer.CorrectionMono = computer.CorrectionColor = c.correction;
        EXPECT_EQ(HasChargeablePagesMono(computer), c.chargeable) << c.pages << " " << c.correction;
        EXPECT_EQ(HasChargeablePagesColor(computer), c.chargeable) << c.pages << " " << c.correction;
    }
}

TEST_F(SessionTest, TimeLimitWarnsOnceAndEndsTheSession) {
    InstallTestBills();
    StationPeer& peer = Connected(QStringLiteral("PC1"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    // A 15 minute time limit (150000) from a login at Base.
    LoginComputer(computer, NoDiscount, ltTime, QString(), {}, 150000, 0); // 15 minutes
    peer.Take();
    // The warning the station gets: LocalComputerName's text, a line break, then the limit
    // message.
    const QByteArray warning = (LocalComputerName() + QStringLiteral("\r\n") + LimitMessageText()).toUtf8();
    struct {
        int64_t at; // ms after the login
        std::initializer_list<const char*> words;
    } const ticks[] = {
        {10 * Minute - 1000, {"TIME", "PRICE"}},
        {10 * Minute, {"TIME", "PRICE", "MESSAGE"}}, // ten whole minutes elapsed
        {11 * Minute, {"TIME", "PRICE"}},            // once only
        {15 * Minute, {"TIME", "PRICE"}},            // at the limit, not over it
        {15 * Minute + 1000, {"TIME", "PRICE", "LIMIT", "LOGOUT", "ONLOGOUT"}},
    };
    // With one computer in the list each SessionTick visits it; the clock is set absolutely before
    // every tick.
    for (const auto& tick : ticks) {
        ClockAt(tick.at);
        SessionTick();
        const QList<QByteArray> lines = peer.Take();
        EXPECT_EQ(WordsOf(lines), Words(tick.words)) << tick.at;
        if (WordsOf(lines).contains("MESSAGE")) {
            EXPECT_EQ(ArgumentOf(lines, "MESSAGE"), warning);
        }
    }
    EXPECT_FALSE(IsInSession(computer));
    EXPECT_EQ(computer.Logout, BaseAt(15 * Minute)) << "cut back to the limit";
    EXPECT_EQ(BilledMinutes(computer.Logout, computer.Login), 15);
    // Ending by the limit showed the bill once.
    EXPECT_EQ(BillsShown, 1);
    EXPECT_EQ(Ms(Saved(QStringLiteral("PC1"))->Logout), Ms(BaseAt(15 * Minute)));
    // After the end the tick only sends ECHO to the connected, free computer.
    SessionTick();
    EXPECT_EQ(WordsOf(peer.Take()), Words({"ECHO"})) << "an ended session is idle";

    // Undo: the session ended exactly at its limit, which is not over it, so
    // the limit stays and the next tick ends the session again.
    UndoLogout(computer);
    EXPECT_EQ(WordsOf(peer.Take()), Words({"TIME", "PRICE", "LIMIT", "LOGIN", "ONUNDO"}));
    EXPECT_TRUE(IsInSession(computer));
    EXPECT_EQ(computer.LimitT, ltTime);
    EXPECT_FALSE(computer.Warned);
    // The resumed session ends on the very next tick and the bill is shown a second time.
    SessionTick();
    EXPECT_EQ(WordsOf(peer.Take()), Words({"TIME", "PRICE", "LIMIT", "LOGOUT", "ONLOGOUT"}));
    EXPECT_EQ(BillsShown, 2);
}

TEST_F(SessionTest, LimitsCutTheSessionBack) {
    InstallTestBills();
    AddCard(11, 60);
    AddCard(12, 0);
    // 300000 is 30 minutes; 20.00 at 60.00 per hour lasts 20 minutes; card 11's balance of 60
    // lasts 60 minutes; card 12 has no balance, and that session is still running ten hours on.
    struct {
        const char* name;
        tlimittype type;
        money value;
        std::vector<int32_t> cards;
        int64_t limitMinutes; // the tick at it keeps the session, one second more ends it
        bool ends;
    } const cases[] = {
        {"time 30 min", ltTime, 300000, {}, 30, true},
        {"price 20.00", ltPrice, 200000, {}, 20, true},
        {"cards 60 min", ltCards, 0, {11}, 60, true},
        {"cards without balance", ltCards, 0, {12}, 600, false},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty registry, no peers and the clock at Base, so the login is
        // at Base and the limit minutes count from it.
        ComputerList.Clear();
        m_peers.clear();
        ClockAt(0);
        Connected(QStringLiteral("PC1"));
        tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
        LoginComputer(computer, NoDiscount, c.type, QString(), c.cards, c.value, 0);
        ClockAt(c.limitMinutes * Minute);
        SessionTick();
        EXPECT_TRUE(IsInSession(computer)) << c.name;
        ClockAt(c.limitMinutes * Minute + 1000);
        SessionTick();
        EXPECT_EQ(IsInSession(computer), !c.ends) << c.name;
        if (c.ends) {
            EXPECT_EQ(computer.Logout, BaseAt(c.limitMinutes * Minute)) << c.name;
            // After the cut the session stands at its limit, not beyond it.
            EXPECT_FALSE(IsOwnLimitReached(computer)) << c.name << ": the cut is within the limit";
            if (c.type == ltPrice) {
                EXPECT_EQ(computer.CurrentP, c.value) << "the last price within the limit";
            }
        }
    }
    // Three of the four cases end, each showing the bill once.
    EXPECT_EQ(BillsShown, 3);
}

TEST_F(SessionTest, ARestoredPriceLimitedSessionEndsAfterItsLogin) {
    InstallTestBills();
    struct {
        const char* name;
        int64_t lastT; // ms after the login, -1 for none stored
        int64_t logout;
    } const cases[] = {
        {"last state stored", 10 * Minute, 10 * Minute},
        {"no last state", -1, 0},
    };
    for (const auto& c : cases) {
        ComputerList.Clear();
        // Tick position and counter restart per case, so the single tick goes to PC1 and the count
        // is this case's.
        SessionTickIndex = -1;
        BillsShown = 0;
        tstoredstate stored;
        // An hour at 60.00 per hour is 60.00, three times the 20.00 limit, so the first tick ends
        // the restored session.
        stored.Login = BaseAt(-60 * Minute); // the price is 60.00 by now
        stored.LimitT = ltPrice;
        stored.LimitV = 200000;
        // LastT and LastP of 0 stand for no last state stored.
        stored.LastT = c.lastT < 0 ? 0 : BaseAt(-60 * Minute + c.lastT);
        stored.LastP = c.lastT < 0 ? 0 : 150000;
        stored.BillNo = -3;
        tcomputer* computer = RegisterComputer(nullptr, QStringLiteral("PC1"), {}, stored);
        EXPECT_EQ(computer->LastT, stored.LastT) << c.name;
        SessionTick();
        EXPECT_FALSE(IsInSession(*computer)) << c.name;
        // With a stored last state the logout is cut back to it, ten minutes after the login;
        // without one it falls on the login itself, never on 0, which means a running session.
        EXPECT_EQ(computer->Logout, BaseAt(-60 * Minute + c.logout)) << c.name;
        EXPECT_NE(computer->Logout, 0) << c.name;
        // A second tick on the ended session shows no bill again.
        SessionTick();
        EXPECT_EQ(BillsShown, 1) << c.name << ": ended once";
    }
}

TEST_F(SessionTest, UndoDropsALimitTheSessionIsOver) {
    InstallTestBills();
    struct {
        const char* name;
        tlimittype type;
        money value;
        int64_t logoutAt;
        tlimittype after;
    } const cases[] = {
        {"time, cut at the limit", ltTime, 100000, 12 * Minute, ltTime},
        {"price below the minimum", ltPrice, 100000, 0, ltNone}, // 15.00 minimum over 10.00
        {"no limit", ltNone, 0, 5 * Minute, ltNone},
    };
    for (const auto& c : cases) {
        ComputerList.Clear();
        m_peers.clear();
        ClockAt(0);
        StationPeer& peer = Connected(QStringLiteral("PC1"));
        tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
        // Login at Base, then the operator's logout at logoutAt; the false argument leaves the
        // bill unshown, so BillsShown stays 0.
        LoginComputer(computer, NoDiscount, c.type, QString(), {}, c.value, 0);
        ClockAt(c.logoutAt);
        LogoutComputer(computer, false);
        ASSERT_FALSE(IsInSession(computer)) << c.name;
        peer.Take();
        UndoLogout(computer);
        EXPECT_TRUE(IsInSession(computer)) << c.name;
        EXPECT_EQ(computer.LimitT, c.after) << c.name;
        EXPECT_EQ(WordsOf(peer.Take()), Words({"TIME", "PRICE", "LIMIT", "LOGIN", "ONUNDO"})) << c.name;
        // Undo stores the state with Logout back at 0.
        EXPECT_EQ(Ms(Saved(QStringLiteral("PC1"))->Logout), Ms(0)) << c.name;
    }
    EXPECT_EQ(BillsShown, 0) << "logout without showing the bill";

    // A computer without an open bill has nothing to resume.
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    LogoutComputer(computer, false);
    // With BillNo 0 there is no bill to return to, so undo leaves the session ended.
    computer.BillNo = 0;
    UndoLogout(computer);
    EXPECT_FALSE(IsInSession(computer));
}

TEST_F(SessionTest, ChangeKeepsTheSessionAndPushesTwice) {
    InstallTestBills();
    AddCard(21, 45);
    StationPeer& peer = Connected(QStringLiteral("PC1"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    // A 10 minute time limit (100000) and card 21; by six minutes the tick has warned.
    LoginComputer(computer, NoDiscount, ltTime, QString(), {21}, 100000, 0);
    ClockAt(6 * Minute);
    SessionTick();
    ASSERT_TRUE(computer.Warned);
    peer.Take();
    const timestamp login = computer.Login;
    // Sets a new discount, customer, cards and a 60 minute limit (600000) on the running session.
    ChangeSession(computer, tdiscount{QStringLiteral("Club"), 50000}, ltTime, QStringLiteral("Adam"), {21},
                  600000);
    const QList<QByteArray> lines = peer.Take();
    EXPECT_EQ(WordsOf(lines), Words({"TIME", "PRICE", "LIMIT", "TIME", "PRICE", "LIMIT"})) << "no LOGIN";
    EXPECT_EQ(ArgumentOf(lines, "LIMIT", 1), QByteArray("01:00"));
    // Card 21 is kept because this computer already holds it.
    EXPECT_EQ(Ids(computer), std::vector<int32_t>{21}) << "its own card stays";
    EXPECT_FALSE(computer.Warned);
    EXPECT_EQ(computer.Login, login);
    // The change is stored at once.
    const auto saved = Saved(QStringLiteral("PC1"));
    EXPECT_EQ(saved->CustomerName, QStringLiteral("Adam"));
    EXPECT_EQ(saved->DiscountR, 50000);
    EXPECT_EQ(saved->LimitV, 600000);
}

TEST_F(SessionTest, TheTickVisitsOneComputerInTurn) {
    InstallTestBills();
    StationPeer& a = Connected(QStringLiteral("PC2"));
    StationPeer& b = Connected(QStringLiteral("PC3"));
    // PC4 has no connection, so its turn sends nothing.
    RegisterComputer(nullptr, QStringLiteral("PC4"), {}); // offline, free
    LoginComputer(*FindComputer(QStringLiteral("PC3")), NoDiscount, ltNone, QString(), {}, 0, 0);
    b.Take();
    auto tick = [&] {
        SessionTick();
        return std::pair{WordsOf(a.Take()), WordsOf(b.Take())};
    };
    using Lines = std::pair<QList<QByteArray>, QList<QByteArray>>;
    // From index -1 the ticks visit PC2, PC3 and PC4 in list order, one each, then wrap to PC2 at
    // index 0; a session gets TIME and PRICE, a connected free computer ECHO.
    EXPECT_EQ(tick(), (Lines{Words({"ECHO"}), {}}));          // PC2: connected, free
    EXPECT_EQ(tick(), (Lines{{}, Words({"TIME", "PRICE"})})); // PC3: in session
    EXPECT_EQ(tick(), (Lines{{}, {}}));                       // PC4: offline
    EXPECT_EQ(tick(), (Lines{Words({"ECHO"}), {}}));          // round again
    EXPECT_EQ(SessionTickIndex, 0);
    EXPECT_EQ(tick(), (Lines{{}, Words({"TIME", "PRICE"})}));
    // An entry inserted before the position makes the next tick handle the
    // same computer again.
    RegisterComputer(nullptr, QStringLiteral("PC1"), {});
    EXPECT_EQ(tick(), (Lines{{}, Words({"TIME", "PRICE"})}));
    EXPECT_EQ(SessionTickIndex, 2);
}

TEST_F(SessionTest, TheEngineTimerFollowsTheRegistry) {
    tsessionengine engine;
    ASSERT_NE(engine.timer1, nullptr);
    EXPECT_EQ(engine.timer1->objectName(), QStringLiteral("timer1"));
    // The interval follows the registry: 1000 ms with no computers, 2500 ms after four
    // registrations.
    EXPECT_EQ(engine.timer1->interval(), 1000);
    EXPECT_FALSE(engine.timer1->isActive()) << "the console starts it";
    for (const char* name : {"PC1", "PC2", "PC3", "PC4"})
        RegisterComputer(nullptr, QString::fromLatin1(name), {});
    EXPECT_EQ(engine.timer1->interval(), 2500);
    // Constructing the engine filled the station command table.
    EXPECT_TRUE(StationCommands.LoginRequest && StationCommands.LogoutRequest &&
                StationCommands.PrintedPagesMono && StationCommands.PrintedPagesColor);
    // A failing tick shows the error box and goes on.
    tstoredstate stored;
    // Restored as in session for a minute with a time limit of no minutes, so the first tick ends
    // it and asks for the bill, whose hook throws here.
    stored.Login = BaseAt(-Minute);
    stored.LimitT = ltTime; // no minutes: ends at the first tick
    stored.BillNo = -2;
    RegisterComputer(nullptr, QStringLiteral("PC0"), {}, stored);
    sessionhooks::ShowBill = [](tcomputer&) {
        throw std::runtime_error("no window");
    };
    msgbox::TakeShown();
    // -1 so this tick visits PC0, which sorts ahead of PC1 to PC4.
    SessionTickIndex = -1;
    engine.timer1Timer();
    const auto shown = msgbox::TakeShown();
    // The error reaches one box with the exception's text, and the session still ends.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("no window"));
    EXPECT_FALSE(IsInSession(*FindComputer(QStringLiteral("PC0"))));
}

// While the error box of one tick's failure waits for the operator, the
// tick goes on; a further failure meanwhile opens no second box.
TEST_F(SessionTest, TheTickGoesOnWhileItsErrorBoxIsOpen) {
    tsessionengine engine;
    tstoredstate stored;
    stored.Login = BaseAt(-Minute);
    stored.LimitT = ltTime; // no minutes: ends at the first tick
    stored.BillNo = -2;
    RegisterComputer(nullptr, QStringLiteral("PC0"), {}, stored);
    RegisterComputer(nullptr, QStringLiteral("PC1"), {});
    stored.BillNo = -3;
    RegisterComputer(nullptr, QStringLiteral("PC2"), {}, stored);
    sessionhooks::ShowBill = [](tcomputer&) {
        throw std::runtime_error("no window");
    };
    // Counts the message boxes visible among the top-level widgets.
    const auto Boxes = [] {
        int n = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            n += qobject_cast<QMessageBox*>(widget) && widget->isVisible() ? 1 : 0;
        return n;
    };
    std::vector<int> indexes;
    std::vector<int> boxes;
    bool closed = false;
    // Runs once the event loop turns, which happens inside the modal box the first tick opens: two
    // more ticks there visit PC1 and then PC2, whose failure must open no second box, and the box
    // is then closed so the first tick returns.
    QTimer::singleShot(0, [&] {
        // Inside the open box: two more ticks, the second one failing.
        for (int i = 0; i < 2; ++i) {
            engine.timer1Timer();
            indexes.push_back(SessionTickIndex);
            boxes.push_back(Boxes());
        }
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->done(QMessageBox::Ok);
            closed = true;
        }
    });
    // Test mode off so the failing tick opens a real modal box; it is switched back on right
    // after.
    msgbox::SetTestMode(false);
    SessionTickIndex = -1;
    engine.timer1Timer(); // PC0 fails: its box opens
    msgbox::SetTestMode(true);
    EXPECT_TRUE(closed) << "no box was open";
    // Positions 1 and 2 show the tick went on while the box was open, and each time one box was
    // visible.
    EXPECT_EQ(indexes, (std::vector<int>{1, 2}));
    EXPECT_EQ(boxes, (std::vector<int>{1, 1}));
    EXPECT_FALSE(IsInSession(*FindComputer(QStringLiteral("PC0"))));
    EXPECT_FALSE(IsInSession(*FindComputer(QStringLiteral("PC2"))));
    EXPECT_EQ(Boxes(), 0);
}

TEST_F(SessionTest, AClockJumpIsNotBilled) {
    InstallTestBills();
    Connected(QStringLiteral("PC1"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    // Logged in at Base without a limit, then priced at 30 minutes.
    LoginComputer(computer, NoDiscount, ltNone, QString(), {}, 0, 0);
    ClockAt(30 * Minute);
    RecalcComputer(computer);
    const money price = computer.CurrentP;
    for (const int64_t jump : {int64_t(60) * Minute, int64_t(-120) * Minute}) {
        lumoraclock::Advance(jump);
        // ApplyClockChange moves the session with the clock, so after an hour forward and two back
        // the billed minutes and the price stay those of 30 minutes, and the stored login follows.
        ApplyClockChange(jump);
        EXPECT_EQ(BilledMinutes(computer.CurrentT, computer.Login), 30) << jump;
        EXPECT_EQ(computer.CurrentP, price) << jump;
        EXPECT_EQ(Ms(Saved(QStringLiteral("PC1"))->Login), Ms(computer.Login)) << jump;
    }
}

// The session tick compares the wall clock with the steady clock: a step
// nobody reported is corrected beyond two seconds, one the clock watch
// reported whatever its size.
TEST_F(SessionTest, AClockStepIsCorrectedBeyondTheTolerance) {
    InstallTestBills();
    Connected(QStringLiteral("PC1"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    LoginComputer(computer, NoDiscount, ltNone, QString(), {}, 0, 0);
    // Unreported, 1500 ms is within the two second tolerance and left alone; reported, it is
    // corrected in full; -2500 ms and an hour are beyond the tolerance and corrected; a reported
    // step of 0 moves nothing.
    const struct {
        int64_t stepMs;
        bool reported;
        int64_t correctedMs;
    } cases[] = {
        {1500, false, 0}, {1500, true, 1500}, {-2500, false, -2500}, {3600000, false, 3600000}, {0, true, 0},
    };
    for (const auto& c : cases) {
        // Each round lets a minute pass and ticks, then steps the clock, corrects, and measures
        // how far Login moved.
        lumoraclock::Advance(Minute);
        SessionTick();
        const int64_t login = Ms(computer.Login);
        lumoraclock::Step(c.stepMs);
        CorrectClockChange(c.reported);
        EXPECT_EQ(Ms(computer.Login) - login, c.correctedMs) << c.stepMs << c.reported;
        // The stored login follows the corrected one.
        EXPECT_EQ(Ms(Saved(QStringLiteral("PC1"))->Login), Ms(computer.Login)) << c.stepMs << c.reported;
    }
}

// A price limit passed in the recalculation of a clock change cuts the
// session back to the last price within the limit, in the time really used.
TEST_F(SessionTest, APriceLimitCutAfterAClockChangeKeepsTheTimeUsed) {
    InstallTestBills();
    // No minimum charge and no rounding, so the price follows the billed minutes: 20 minutes at
    // 60.00 per hour is exactly the 20.00 limit.
    ServerConfig.MinMinutes = 0;
    ServerConfig.Rounding = 0;
    // PC1 and PC2 repeat the run with the clock stepped an hour forward and an hour back.
    for (const auto& [name, step] : {std::pair(QStringLiteral("PC1"), int64_t(3600000)),
                                     std::pair(QStringLiteral("PC2"), int64_t(-3600000))}) {
        Connected(name);
        tcomputer& computer = *FindComputer(name);
        LoginComputer(computer, NoDiscount, ltPrice, QString(), {}, 20 * MoneyOne, 0);
        lumoraclock::Advance(19 * Minute + 30000);
        RecalcComputer(computer); // 20 minutes billed: within the limit
        lumoraclock::Advance(Minute);
        lumoraclock::Step(step);
        CorrectClockChange(false); // 21 minutes billed: beyond it
        LogoutComputer(computer, false);
        // The end falls 19 minutes 30 seconds after the login, the last state within the limit,
        // whichever way the clock stepped, and the price stays 20.00.
        EXPECT_EQ(Ms(computer.Logout) - Ms(computer.Login), 19 * Minute + 30000) << step;
        EXPECT_EQ(computer.CurrentP, 20 * MoneyOne) << step;
    }
}

// A console started on a wrong clock that time synchronisation has not set
// yet restores its sessions as stored; when the clock is put right, only the
// times it read itself move: a session logged out before that is billed the
// time really used. A later step moves them all.
TEST_F(SessionTest, PuttingAWrongClockRightMovesOnlyTheTimesItRead) {
    InstallTestBills();
    Connected(QStringLiteral("PC1"));
    LoginComputer(*FindComputer(QStringLiteral("PC1")), NoDiscount, ltNone, QString(), {}, 0, 0);
    ClockAt(Minute);
    // One minute in, every computer is stored and the registry emptied, as if the console stopped.
    SaveAllComputers();
    ComputerList.Clear();
    m_peers.clear();
    for (const int64_t error : {int64_t(3600000), int64_t(-3600000)}) {
        ComputerList.Clear();
        // Restarted two minutes after Base on a clock off by error and not yet synchronized;
        // LoadComputers restores the session with its stored login.
        ClockAt(2 * Minute + error); // started again on a wrong clock
        lumoraclock::SetSynchronized(false);
        LoadComputers();
        tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
        ASSERT_TRUE(IsInSession(computer));
        SessionTick();
        lumoraclock::Advance(Minute);
        // This logout is read from the wrong clock, at three minutes plus error.
        LogoutComputer(computer, false);
        lumoraclock::Advance(Minute);
        // Stepped back by the error and marked synchronized: the reported correction moves only
        // the logout this clock read, to Base plus three minutes, and leaves the login at Base.
        lumoraclock::Step(-error);
        lumoraclock::SetSynchronized(true);
        CorrectClockChange(true);
        EXPECT_EQ(Ms(computer.Login), Ms(BaseAt(0))) << error;
        EXPECT_EQ(Ms(computer.Logout), Ms(BaseAt(3 * Minute))) << error;
        EXPECT_EQ(Ms(Saved(QStringLiteral("PC1"))->Logout), Ms(BaseAt(3 * Minute))) << error;
        // A later step, on a clock already synchronized, moves login and logout alike.
        lumoraclock::Step(error);
        CorrectClockChange(true);
        EXPECT_EQ(Ms(computer.Login), Ms(BaseAt(0)) + error) << error;
        EXPECT_EQ(Ms(computer.Logout), Ms(BaseAt(3 * Minute)) + error) << error;
        // Puts the session back to the stored one for the next round.
        computer.Login = BaseAt(0);
        // The stored login of the same session, untouched, for the next round.
        computer.Logout = 0;
        SaveComputerState(computer);
    }
}

} // namespace

namespace {

// A station's page counts and logouts numbered by a STAMP line before each:
// every number is applied once, to the open bill of the session named, and
// answered with TAKEN and the highest number applied.
TEST_F(SessionTest, NumberedCountsApplyOnceToTheirOwnSession) {
    InstallTestBills();
    InstallStationCommands();
    StationPeer& peer = Connected(QStringLiteral("PC1"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    LoginComputer(computer, NoDiscount, ltNone, QString(), {}, 0, 0);
    // The token is the second part of each stamp; the test checks its 16 characters.
    const QByteArray session = computer.SessionToken.toUtf8();
    ASSERT_EQ(session.size(), 16);
    peer.Take();
    // E1:1 applies 2 pages; the same number again is only answered; E1:3 applies 1 (3 pages); E1:2
    // is below the highest and answered with E1:3; a stamp naming no session or an unknown one
    // applies nothing but is answered with its own number; E1:x is no number and TAKEN repeats
    // E1:5; E2:1 starts a new sequence and applies; a count with no stamp applies without TAKEN.
    const struct {
        const char* name;
        QByteArray stamp; // none: the line comes without one
        const char* count;
        int32_t pages;    // the session's pages afterwards
        QByteArray taken; // TAKEN's argument, none when not answered
    } cases[] = {
        {"new", "E1:1 " + session, "2", 2, "E1:1"},
        {"the same number again", "E1:1 " + session, "2", 2, "E1:1"},
        {"a later number", "E1:3 " + session, "1", 3, "E1:3"},
        {"a number below the highest", "E1:2 " + session, "5", 3, "E1:3"},
        {"no session known", "E1:4 -", "4", 3, "E1:4"},
        {"a session on no open bill", "E1:5 0123456789ABCDEF", "4", 3, "E1:5"},
        {"a stamp that cannot be right", "E1:x " + session, "4", 3, "E1:5"},
        {"a new sequence of the station", "E2:1 " + session, "1", 4, "E2:1"},
        {"no stamp: as before", {}, "1", 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null stamp stands for a count sent with no STAMP line before it.
        if (!c.stamp.isNull()) {
            peer.link->LastCommand = QStringLiteral("STAMP");
            peer.link->LastArgument = QString::fromUtf8(c.stamp);
            DispatchCommand(*peer.link);
        }
        peer.link->LastCommand = QStringLiteral("PRINTPAGESMONO");
        peer.link->LastArgument = QString::fromLatin1(c.count);
        DispatchCommand(*peer.link);
        EXPECT_EQ(computer.PrnPagesMono, c.pages);
        const QList<QByteArray> lines = peer.Take();
        EXPECT_EQ(ArgumentOf(lines, "TAKEN"), c.taken.isNull() ? QByteArray("<none>") : c.taken);
        // Every case is stored, applied or not.
        EXPECT_EQ(Saved(QStringLiteral("PC1"))->PrnPagesMono, c.pages);
    }
    // The numbering is stored with the computer, so a restarted server
    // still knows what it applied.
    EXPECT_EQ(Saved(QStringLiteral("PC1"))->StampEpoch, QStringLiteral("E2"));
    EXPECT_EQ(Saved(QStringLiteral("PC1"))->StampSeq, 1);
    EXPECT_EQ(Saved(QStringLiteral("PC1"))->SessionToken, computer.SessionToken);
}

// A numbered logout ends the session it names when the customer confirmed
// it (the seconds its stamp gives, kept within the session), and only once.
TEST_F(SessionTest, ANumberedLogoutEndsItsSessionWhenItWasConfirmed) {
    InstallTestBills();
    InstallStationCommands();
    // The age is seconds before now: 600 s at 30 minutes leaves 20 minutes used; with no age the
    // session ends now, at 30 minutes; an age beyond the login is held at the login, 0 used.
    const struct {
        const char* name;
        QByteArray age; // none: the stamp gives none
        int64_t usedMs; // from the login to the end
    } cases[] = {
        {"confirmed 10 minutes ago", " 600", 20 * Minute},
        {"no age given", {}, 30 * Minute},
        {"an age beyond the login", " 99999", 0},
    };
    StationPeer& peer = Connected(QStringLiteral("PC1"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    int seq = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // LoginComputer does nothing while a bill is open, so each case clears BillNo first.
        computer.BillNo = 0;
        LoginComputer(computer, NoDiscount, ltNone, QString(), {}, 0, 0);
        lumoraclock::Advance(30 * Minute);
        // Each case takes a new sequence number, so its stamp has not been applied before.
        const QString stamp =
            QStringLiteral("E1:%1 ").arg(++seq) + computer.SessionToken + QString::fromLatin1(c.age);
        // The same stamp and logout twice: the second time, after the undo, the number is already
        // applied and the session keeps running.
        for (int again = 0; again < 2; ++again) {
            peer.link->LastCommand = QStringLiteral("STAMP");
            peer.link->LastArgument = stamp;
            DispatchCommand(*peer.link);
            peer.link->LastCommand = QStringLiteral("LOGOUT");
            peer.link->LastArgument.clear();
            DispatchCommand(*peer.link);
            if (again == 0) {
                // Resumed by the operator: the same line again ends nothing.
                ASSERT_FALSE(IsInSession(computer));
                EXPECT_EQ(Ms(computer.Logout) - Ms(computer.Login), c.usedMs);
                UndoLogout(computer);
            }
        }
        EXPECT_TRUE(IsInSession(computer));
        // Ends the session so the next case can log in.
        LogoutComputer(computer, false);
    }
}

// A customer's logout is not lost when the clock correction that runs first
// cannot store the computers: the session ends, the station is told, and
// what was not stored is marked and stored once the database takes it.
TEST_F(SessionTest, AStationsLogoutEndsTheSessionWhenTheClockCorrectionCannotBeStored) {
    InstallTestBills();
    InstallStationCommands();
    StationPeer& peer = Connected(QStringLiteral("PC1"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    LoginComputer(computer, NoDiscount, ltNone, QString(), {}, 0, 0);
    peer.Take();
    lumoraclock::Advance(10 * Minute);
    // Ten minutes pass, then the wall clock steps an hour, so the LOGOUT first runs a clock
    // correction whose storing meets the fault.
    lumoraclock::Step(3600000);
    // Makes updates of COMPUTER fail until RemoveFault.
    testsupport::InjectFault(QStringLiteral("before update on COMPUTER"));
    peer.link->LastCommand = QStringLiteral("LOGOUT");
    peer.link->LastArgument.clear();
    // The dispatch raises, yet the session has ended, the station got LOGOUT, and the computer is
    // listed as unsaved.
    EXPECT_THROW(DispatchCommand(*peer.link), std::exception);
    EXPECT_FALSE(IsInSession(computer));
    EXPECT_TRUE(WordsOf(peer.Take()).contains("LOGOUT"));
    EXPECT_EQ(UnsavedComputers().count(QStringLiteral("PC1")), 1u);
    testsupport::RemoveFault();
    // With the fault gone the retry stores the logout and clears the entry.
    RetryUnsavedComputers();
    EXPECT_TRUE(UnsavedComputers().empty());
    EXPECT_EQ(Ms(Saved(QStringLiteral("PC1"))->Logout), Ms(computer.Logout));
    EXPECT_NE(computer.Logout, 0);
}

} // namespace
