/*
 * Tests the bill windows and the functions that keep bills in the database: plain and computer
 * bills, item rows, totals and their clamping, the computer panel, the start-up restore of open
 * bills, lookup, and the cancelling of paid bills. Every test runs in BillTest, which adds a
 * counter of BillsGridChanged notices to BillingTest. Its static helpers read BILL and BILLITEM
 * directly through data->sql2, so each result is checked against the stored rows as well as the
 * window. NameAnswers queues the replies that NewBill's name prompt receives, and NameDefaults
 * records the default text each prompt offered. The cancellation tests build two paid bills with
 * PaidBills and compare whole-database dumps.
 */
#include "server/billing/f_bill.h"

#include "common/clock.h"
#include "common/messagebox.h"
#include "common/qkutils.h"
#include "platform/database/database.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "server/core/u_session.h"
#include "tests/server/billingtest.h"
#include "tests/support/tablerows.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace {

// One stored BILLITEM row, in the column order that Items() selects. The defaulted equality lets
// gtest compare whole vectors of rows in one expectation.
struct tstoreditem {
    QString item;
    int itemType;
    int64_t number;
    money price;
    int vat;
    bool operator==(const tstoreditem&) const = default;
};

// gtest finds this overload by argument-dependent lookup in the same namespace, so a failed
// comparison prints each field of a row rather than its raw bytes.
void PrintTo(const tstoreditem& row, std::ostream* os) {
    *os << row.item.toStdString() << " type " << row.itemType << " nr " << row.number << " price "
        << row.price << " vat " << row.vat;
}

class BillTest : public BillingTest {
protected:
    void SetUp() override {
        BillingTest::SetUp();
        // Counts every BillsGridChanged emission into m_gridNotices. Using m_context as the
        // receiver gives TearDown one handle that drops exactly these connections.
        QObject::connect(&BillsNotifier(), &tbillsnotifier::BillsGridChanged, &m_context,
                         [this] { ++m_gridNotices; });
    }
    void TearDown() override {
        // The connection is dropped first, so nothing the base teardown triggers reaches the
        // lambda that captures this fixture.
        QObject::disconnect(&BillsNotifier(), nullptr, &m_context, nullptr);
        BillingTest::TearDown();
    }

    // Registers a computer whose stored state names billNo as its bill. With inSession, the login
    // is set 30.0/1440 before the clock's now, which gives it a running session; otherwise the
    // login keeps the default of tstoredstate.
    static tcomputer* Computer(const QString& name, int32_t billNo = 0, bool inSession = false) {
        tstoredstate stored;
        stored.BillNo = billNo;
        if (inSession)
            stored.Login = lumoraclock::Now() - 30.0 / 1440;
        return RegisterComputer(nullptr, name, QString(), stored);
    }
    // Like every helper here, it calls Connect before using the shared sql2 query and closes sql2
    // afterwards, so the next helper finds it free.
    static void Exec(const QString& statement) {
        data->Connect();
        data->sql2.SetSql(statement);
        data->sql2.Execute();
        data->sql2.Close();
    }
    // Writes a BILL row directly, with only a number and a name. This bypasses NewBill, so tests
    // can set up rows the program never opened, such as positive numbers or an empty name.
    static void InsertBill(int32_t billNo, const QString& name) {
        data->Connect();
        data->sql2.SetSql(QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (:BILLNO, :BILLNAME)"));
        data->sql2.BindInt(QStringLiteral("BILLNO"), billNo);
        data->sql2.BindText(QStringLiteral("BILLNAME"), name);
        data->sql2.Execute();
        data->sql2.Close();
    }
    // Ordered by number, so the open bills, which have negative numbers, come first, starting from
    // the most negative.
    static std::vector<std::pair<int32_t, QString>> Bills() {
        std::vector<std::pair<int32_t, QString>> rows;
        data->Connect();
        data->sql2.SetSql(QStringLiteral("select BILLNO, BILLNAME from BILL order by BILLNO"));
        for (data->sql2.Open(); !data->sql2.Eof(); data->sql2.Next())
            rows.emplace_back(int32_t(data->sql2.Int(QStringLiteral("BILLNO"))),
                              data->sql2.Text(QStringLiteral("BILLNAME")));
        data->sql2.Close();
        return rows;
    }
    // Ordered by item text, which is the order the expected vectors are written in. A bill number
    // with no rows gives an empty vector.
    static std::vector<tstoreditem> Items(int32_t billNo) {
        std::vector<tstoreditem> rows;
        data->Connect();
        data->sql2.SetSql(QStringLiteral("select ITEM, ITEMTYPE, NUMBER, PRICE, VAT from BILLITEM "
                                         "where BILLNO=:BILLNO order by ITEM"));
        data->sql2.BindInt(QStringLiteral("BILLNO"), billNo);
        for (data->sql2.Open(); !data->sql2.Eof(); data->sql2.Next())
            rows.push_back(
                {data->sql2.Text(QStringLiteral("ITEM")), int(data->sql2.Int(QStringLiteral("ITEMTYPE"))),
                 data->sql2.Int(QStringLiteral("NUMBER")), data->sql2.Money(QStringLiteral("PRICE")),
                 int(data->sql2.Int(QStringLiteral("VAT")))});
        data->sql2.Close();
        return rows;
    }
    // The names of the open bill windows in BillList order. Tests use this to check that new bills
    // are appended and that loaded bills keep their load order.
    static QStringList ListNames() {
        QStringList names;
        for (const Tfbill* bill : BillList)
            names << bill->BillName;
        return names;
    }
    // The window's controls, made as when it is first shown.
    static QString Cell(Tfbill* bill, int row, int column) {
        // MakeForm is called before each read because a bill has controls only once they are made.
        // Calling it again keeps the existing controls, as
        // ControlsAreMadeWhenTheWindowIsFirstShown checks.
        bill->MakeForm();
        // The value is read through the grid's model by row and column, so it is the text the grid
        // displays, not the stored number.
        const QAbstractItemModel* model = bill->findChild<QTableView*>(QStringLiteral("dbgbill"))->model();
        return model->data(model->index(row, column)).toString();
    }
    static QString LabelText(Tfbill* bill, const char* name) {
        bill->MakeForm();
        const auto* label = bill->findChild<QLabel*>(QLatin1String(name));
        // When no label has that name, a marker text is returned, so a wrong object name fails the
        // comparison with a readable value instead of dereferencing null.
        return label ? label->text() : QStringLiteral("<missing>");
    }

    // The receiver of the notifier connection; it lives exactly as long as the fixture.
    QObject m_context;
    // Starts at 0 in each test, because gtest builds a new fixture for every test.
    int m_gridNotices = 0;
};

TEST_F(BillTest, NewBillForComputerAndPlainBill) {
    tcomputer* pc = Computer(QStringLiteral("PC1"), 0, true);
    EXPECT_EQ(BillsGridRowCount(), 2);

    Tfbill* computerBill = NewBill(pc);
    ASSERT_NE(computerBill, nullptr);
    // Open bills get negative numbers counting down from -1; the plain bill below gets -2. The
    // computer stores the same number as its BillNo.
    EXPECT_EQ(computerBill->BillNo, -1);
    EXPECT_EQ(computerBill->BillName, QStringLiteral("PC1"));
    EXPECT_EQ(computerBill->Computer, pc);
    EXPECT_EQ(pc->BillNo, -1);
    // NewBill does not show the window, yet the title is already set even though no controls have
    // been made.
    EXPECT_TRUE(computerBill->isHidden());
    EXPECT_EQ(computerBill->windowTitle(), QStringLiteral("Bill \"PC1\""));
    computerBill->MakeForm();
    EXPECT_FALSE(computerBill->findChild<QFrame*>(QStringLiteral("pcomputer"))->isHidden());
    EXPECT_TRUE(NameDefaults.isEmpty()); // a computer bill asks nothing
    // The computer bill has a BILL row but leaves the grid count at 2; only the plain bill below
    // raises it.
    EXPECT_EQ(BillsGridRowCount(), 2);

    // The answer carries surrounding spaces and both kinds of placeholder. The name must be
    // trimmed and never used as a format string, so it appears literally in the title and in the
    // rows.
    NameAnswers = {QStringLiteral("  Bar %1 %s  ")};
    Tfbill* plain = NewBill(nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->BillNo, -2);
    EXPECT_EQ(plain->BillName, QStringLiteral("Bar %1 %s")); // trimmed, taken literally
    EXPECT_EQ(plain->Computer, nullptr);
    EXPECT_EQ(plain->windowTitle(), QStringLiteral("Bill \"Bar %1 %s\""));
    plain->MakeForm();
    EXPECT_TRUE(plain->findChild<QFrame*>(QStringLiteral("pcomputer"))->isHidden());
    // A new bill with no items shows a zero total.
    EXPECT_EQ(LabelText(plain, "ltotal"), MoneyText(0));

    const std::vector<std::pair<int32_t, QString>> expected = {{-2, QStringLiteral("Bar %1 %s")},
                                                               {-1, QStringLiteral("PC1")}};
    // Bills() orders by number, so -2 comes before -1, while ListNames follows the order in which
    // the windows were created.
    EXPECT_EQ(Bills(), expected);
    EXPECT_EQ(ListNames(), (QStringList{QStringLiteral("PC1"), QStringLiteral("Bar %1 %s")}));
    EXPECT_EQ(BillsGridRowCount(), 3);
    EXPECT_GT(m_gridNotices, 0);

    // A computer bill is named after its computer even when a plain bill of
    // that name is open.
    NameAnswers = {QStringLiteral("PC2")};
    // The name prompt checks answers against registered computers, so registering PC2 only
    // afterwards lets a plain bill take that name first.
    Tfbill* plainPc2 = NewBill(nullptr); // PC2 is not registered yet
    ASSERT_NE(plainPc2, nullptr);
    tcomputer* pc2 = Computer(QStringLiteral("PC2"));
    Tfbill* second = NewBill(pc2);
    EXPECT_EQ(second->BillName, QStringLiteral("PC2"));
    // FindBillByComputer matches the computer pointer, whereas FindBillByName returns the earliest
    // window in BillList that has that exact name.
    EXPECT_EQ(FindBillByComputer(pc2), second);
    EXPECT_EQ(FindBillByName(QStringLiteral("PC2")), plainPc2); // the first of that name
}

TEST_F(BillTest, NewBillNamePrompt) {
    // A registered PC1 and an existing plain bill Bar give the prompt both kinds of clash to
    // reject. The boxes and defaults left by this setup are cleared before the cases run.
    Computer(QStringLiteral("PC1"));
    NameAnswers = {QStringLiteral("Bar")};
    ASSERT_NE(NewBill(nullptr), nullptr);
    NameDefaults.clear();
    msgbox::TakeShown();

    // Each case queues the prompt's answers (nullopt is a cancelled prompt), the name expected,
    // the error boxes in order and the default each prompt showed. In the first case, " Bar "
    // trims to an existing bill, "PC1" is a computer's name and "pc1" differs in case, so it is
    // accepted. Each retry offers the rejected, trimmed text as its default, while the first
    // prompt offers none. A cancel or an all-blank answer makes no bill and shows no error.
    struct {
        std::deque<std::optional<QString>> answers;
        QString name; // empty: no bill
        QStringList errors;
        QStringList defaults;
    } cases[] = {
        {{QStringLiteral(" Bar "), QStringLiteral("PC1"), QStringLiteral("pc1")},
         QStringLiteral("pc1"),
         {QStringLiteral("Bill \"Bar\" already exists"), QStringLiteral("\"PC1\" is name of computer")},
         {QString(), QStringLiteral("Bar"), QStringLiteral("PC1")}},
        {{QStringLiteral("bar")}, QStringLiteral("bar"), {}, {QString()}},
        {{std::nullopt}, QString(), {}, {QString()}},
        {{QStringLiteral("Bar"), std::nullopt},
         QString(),
         {QStringLiteral("Bill \"Bar\" already exists")},
         {QString(), QStringLiteral("Bar")}},
        {{QStringLiteral("   ")}, QString(), {}, {QString()}},
    };
    // Each iteration takes a snapshot of BILL and of the window count, so a case that makes no
    // bill can be shown to have written nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto before = Bills();
        const int windows = BillList.Count();
        NameAnswers = c.answers;
        NameDefaults.clear();
        Tfbill* bill = NewBill(nullptr);
        QStringList errors;
        // TakeShown drains the recorded boxes, so each case sees only its own.
        for (const msgbox::ShownBox& box : msgbox::TakeShown()) {
            EXPECT_EQ(box.kind, msgbox::Kind::Error);
            errors << box.text;
        }
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(NameDefaults, c.defaults);
        if (c.name.isEmpty()) {
            EXPECT_EQ(bill, nullptr);
            EXPECT_EQ(Bills(), before);
            EXPECT_EQ(BillList.Count(), windows);
        } else {
            ASSERT_NE(bill, nullptr);
            EXPECT_EQ(bill->BillName, c.name);
            EXPECT_EQ(Bills().size(), before.size() + 1);
        }
    }
}

TEST_F(BillTest, AddBillItemKeepsOneRowPerText) {
    NameAnswers = {QStringLiteral("Bar")};
    Tfbill* bill = NewBill(nullptr);
    ASSERT_NE(bill, nullptr);
    const QString coffee = QStringLiteral("Coffee %1");
    const QString tea = QStringLiteral("Tea");
    // Each step calls AddBillItem(bill, text, type, vat, price, amount), with vat before price,
    // then checks the stored rows (text, type, number, price, vat) and the totals. Rows merge by
    // text alone: a later add keeps the first price, type and VAT and changes only NUMBER. For
    // example, 2 then 3 Coffee at 25000 give 5 × 25000 = 125000, and the card of 1 makes 6 × 25000
    // = 150000. A negative amount that brings the count to 0 or below deletes the row.
    struct {
        const char* step;
        QString item;
        int itemType;
        int vat;
        money price;
        int64_t amount;
        std::vector<tstoreditem> rows;
        money itemsTotal;
    } steps[] = {
        {"insert", coffee, 0, 2, 25000, 2, {{coffee, 0, 2, 25000, 2}}, 50000},
        {"same text adds, first price stays", coffee, 0, 1, 99000, 3, {{coffee, 0, 5, 25000, 2}}, 125000},
        {"card of the same text counts into the row",
         coffee,
         2,
         2,
         500000,
         1,
         {{coffee, 0, 6, 25000, 2}},
         150000},
        {"second item", tea, 0, 0, 12500, 1, {{coffee, 0, 6, 25000, 2}, {tea, 0, 1, 12500, 0}}, 162500},
        {"subtract", coffee, 0, 2, 25000, -2, {{coffee, 0, 4, 25000, 2}, {tea, 0, 1, 12500, 0}}, 112500},
        {"subtract absent writes nothing",
         QStringLiteral("Cake"),
         0,
         2,
         30000,
         -1,
         {{coffee, 0, 4, 25000, 2}, {tea, 0, 1, 12500, 0}},
         112500},
        {"zero writes nothing",
         QStringLiteral("Cake"),
         0,
         2,
         30000,
         0,
         {{coffee, 0, 4, 25000, 2}, {tea, 0, 1, 12500, 0}},
         112500},
        {"subtract more than there is deletes", coffee, 0, 2, 25000, -5, {{tea, 0, 1, 12500, 0}}, 12500},
        {"subtract exactly deletes", tea, 0, 0, 12500, -1, {}, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        AddBillItem(bill, s.item, s.itemType, s.vat, s.price, s.amount);
        EXPECT_EQ(Items(bill->BillNo), s.rows);
        // ItemsTotal, BillTotal and the label must agree, because a plain bill has no session
        // charges to add.
        EXPECT_EQ(bill->ItemsTotal, s.itemsTotal);
        EXPECT_EQ(BillTotal(bill), s.itemsTotal);
        EXPECT_EQ(LabelText(bill, "ltotal"), MoneyText(s.itemsTotal));
        // Rows() is the in-memory copy that the grid shows. Its size matching the database shows
        // that AddBillItem refreshes it.
        EXPECT_EQ(int(bill->Rows().size()), int(s.rows.size()));
    }

    // The steps leave the bill empty, so these two calls give exactly Coffee 3 × 25000 and Tea 2 ×
    // 12500 for the grid checks.
    AddBillItem(bill, coffee, 0, 2, 25000, 3);
    AddBillItem(bill, tea, 0, 0, 12500, 2);
    const auto* grid = bill->findChild<QTableView*>(QStringLiteral("dbgbill"));
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Nr."));
    // The grid's row order is not asserted, so the Coffee row is found by its text. Column 3 is
    // number times price: 3 × 25000 = 75000.
    int coffeeRow = Cell(bill, 0, 0) == coffee ? 0 : 1;
    EXPECT_EQ(Cell(bill, coffeeRow, 1), QStringLiteral("3"));
    EXPECT_EQ(Cell(bill, coffeeRow, 2), MoneyText(25000));
    EXPECT_EQ(Cell(bill, coffeeRow, 3), MoneyText(75000));

    // The grid keeps its current row over a refresh.
    const_cast<QTableView*>(grid)->setCurrentIndex(grid->model()->index(1, 0));
    // Adds 1 at price 0 to whichever item sits in grid row 1. The row already exists, so only its
    // NUMBER changes, and the refresh must select row 1 again.
    AddBillItem(bill, Cell(bill, 1, 0), 0, 0, 0, 1);
    EXPECT_EQ(grid->currentIndex().row(), 1);
}

TEST_F(BillTest, FailedStatementStillRefreshesThenRaises) {
    NameAnswers = {QStringLiteral("Bar")};
    Tfbill* bill = NewBill(nullptr);
    AddBillItem(bill, QStringLiteral("Tea"), 0, 0, 12500, 2);
    bill->ItemsTotal = 1; // stale until the refresh
    // A negative price breaks the PRICE range of BILLITEM.
    EXPECT_THROW(AddBillItem(bill, QStringLiteral("Refund"), 0, 0, -10000, 1), db::Error);
    // The total is 2 × 12500 = 25000 again, so the failed insert still ran the refresh before the
    // db::Error propagated.
    EXPECT_EQ(bill->ItemsTotal, 25000);
    // VAT 7 is rejected by the table as well. The count of one row shows that neither bad row was
    // kept.
    EXPECT_THROW(AddBillItem(bill, QStringLiteral("Bad VAT"), 0, 7, 10000, 1), db::Error);
    EXPECT_EQ(Items(bill->BillNo).size(), 1u);

    // RefreshBill swallows errors: with the database gone the total is 0.
    data->database.Close();
    EXPECT_NO_THROW(RefreshBill(bill));
    EXPECT_EQ(bill->ItemsTotal, 0);
    // The label follows the reset total, so the window does not keep showing 25000.
    EXPECT_EQ(LabelText(bill, "ltotal"), MoneyText(0));
}

TEST_F(BillTest, SetAmountDeleteAndSaveName) {
    NameAnswers = {QStringLiteral("Bar")};
    Tfbill* bill = NewBill(nullptr);
    AddBillItem(bill, QStringLiteral("Cola"), 0, 2, 20000, 1);
    AddBillItem(bill, QStringLiteral("Tea"), 0, 0, 12500, 2);
    AddBillItem(bill, QStringLiteral("Water"), 0, 0, 10000, 4);
    // This is 20000 + 2 × 12500 + 4 × 10000 = 85000, kept to show that the calls below leave the
    // window's total alone.
    const money shown = bill->ItemsTotal;

    // These functions work on a bill number, not a window. Setting 7 replaces Cola's count, 0
    // deletes Tea's row, and a text without a row creates nothing. DeleteBillItem then removes
    // Water outright.
    SetBillItemAmount(bill->BillNo, QStringLiteral("Cola"), 7);
    SetBillItemAmount(bill->BillNo, QStringLiteral("Tea"), 0);
    SetBillItemAmount(bill->BillNo, QStringLiteral("Nothing"), 3);
    DeleteBillItem(bill->BillNo, QStringLiteral("Water"));
    const std::vector<tstoreditem> expected = {{QStringLiteral("Cola"), 0, 7, 20000, 2}};
    EXPECT_EQ(Items(bill->BillNo), expected);
    EXPECT_EQ(bill->ItemsTotal, shown); // no refresh of their own
    RefreshBill(bill);
    // 7 × 20000 = 140000 once the window reloads.
    EXPECT_EQ(bill->ItemsTotal, 140000);

    // A name holding a quote and statement text must come back verbatim, and BILL must still be
    // readable afterwards. The check passes only if the quote is neither cut off nor taken as SQL.
    bill->BillName = QStringLiteral("Terrace '; drop table BILL; --");
    SaveBillName(bill);
    EXPECT_EQ(Bills().at(0).second, bill->BillName);
}

TEST_F(BillTest, ComputerBillTotalAndPanel) {
    // Page charging is switched on, at 20000 per mono page and 100000 per colour page; these
    // prices feed both BillTotal and the page labels.
    ServerConfig.PrintedPages = true;
    ServerConfig.PricePerPageM = 20000;
    ServerConfig.PricePerPageC = 100000;
    tcomputer* pc = Computer(QStringLiteral("PC1"), 0, true);
    Tfbill* bill = NewBill(pc);
    ASSERT_NE(bill, nullptr);
    AddBillItem(bill, QStringLiteral("Cola"), 0, 2, 20000, 2);

    // These are set directly on the computer, and UpdateBillInfo rereads them. Mono has 3 reported
    // pages and a correction of -1, so 2 are charged: 2 × 20000 = 40000.
    pc->CurrentP = 300000;
    pc->PrnPagesMono = 3;
    pc->CorrectionMono = -1;
    pc->PrnPagesColor = 1;
    pc->Discount = {QStringLiteral("Student"), 100000};
    UpdateBillInfo(bill);
    // Items (2 × 20000), CurrentP, mono pages (40000) and colour (1 × 100000) add up to 480000.
    // The expression has no separate term for the discount.
    EXPECT_EQ(BillTotal(bill), 40000 + 300000 + 2 * 20000 + 100000);
    EXPECT_EQ(LabelText(bill, "ltotal"), MoneyText(480000));
    EXPECT_EQ(LabelText(bill, "lprice"), MoneyText(300000));
    // Mono shows the charged count with the reported count in parentheses because a correction
    // applies. Colour has no correction, so it shows no parentheses.
    EXPECT_EQ(LabelText(bill, "lprintm"), QStringLiteral("2 (3) Pages / ") + MoneyText(40000));
    EXPECT_EQ(LabelText(bill, "lprintc"), QStringLiteral("1 Pages / ") + MoneyText(100000));
    EXPECT_EQ(LabelText(bill, "ldiscount"), DiscountText(pc->Discount));
    EXPECT_EQ(LabelText(bill, "ltime"), DurationText(pc->CurrentT, pc->Login));
    // With no limit set, the limit label shows a dash.
    EXPECT_EQ(LabelText(bill, "llimit"), QStringLiteral("-"));
    EXPECT_EQ(LabelText(bill, "lcomputer"), QStringLiteral("PC1"));

    // Change and Logout while in session; Undo after it when allowed.
    struct {
        bool inSession;
        bool undo;
        bool change, undoEnabled;
    } cases[] = {{true, true, true, false}, {false, true, false, true}, {false, false, false, false}};
    // A Logout of 0 stands for a running session. UpdateBillInfo is run again for each case, so
    // the three buttons follow the session and the Undo setting.
    for (const auto& c : cases) {
        pc->Logout = c.inSession ? 0 : lumoraclock::Now();
        ServerConfig.Undo = c.undo;
        UpdateBillInfo(bill);
        EXPECT_EQ(bill->findChild<QPushButton*>(QStringLiteral("bbchange"))->isEnabled(), c.change);
        EXPECT_EQ(bill->findChild<QPushButton*>(QStringLiteral("bblogout"))->isEnabled(), c.change);
        EXPECT_EQ(bill->findChild<QPushButton*>(QStringLiteral("bbundo"))->isEnabled(), c.undoEnabled);
    }

    // Without page charging the pages cost nothing.
    ServerConfig.PrintedPages = false;
    // The page counts stay stored, but with PrintedPages off they add nothing: 40000 + 300000.
    EXPECT_EQ(BillTotal(bill), 40000 + 300000);
}

// Page counts a station reports and prices out of all measure saturate the
// total instead of wrapping round to a negative amount.
TEST_F(BillTest, TotalsOutOfRangeSaturate) {
    ServerConfig.PrintedPages = true;
    // Half the maximum times 3 mono pages alone exceeds the range of money, so the total must
    // clamp rather than wrap.
    ServerConfig.PricePerPageM = std::numeric_limits<money>::max() / 2;
    ServerConfig.PricePerPageC = 1000000000 * MoneyOne;
    tcomputer* pc = Computer(QStringLiteral("PC1"), 0, true);
    Tfbill* bill = NewBill(pc);
    ASSERT_NE(bill, nullptr);
    // Pages are added through the session functions here, rather than by assigning the counters as
    // the other tests do.
    AddPrintedPagesColor(*pc, std::numeric_limits<int32_t>::max());
    AddPrintedPagesMono(*pc, 3);
    // CurrentP at half the maximum, added on top of pages that are already clamped, must still
    // give exactly the maximum and not a negative wrap.
    pc->CurrentP = std::numeric_limits<money>::max() / 2;
    EXPECT_EQ(BillTotal(bill), std::numeric_limits<money>::max());
    // Goods at a huge price, many times over.
    AddBillItem(bill, QStringLiteral("Gold"), 0, 0, std::numeric_limits<money>::max() / 3, 1000);
    EXPECT_EQ(bill->ItemsTotal, std::numeric_limits<money>::max());
    EXPECT_EQ(BillTotal(bill), std::numeric_limits<money>::max());
    UpdateBillInfo(bill);
    // The label is built from the clamped total once UpdateBillInfo runs.
    EXPECT_EQ(LabelText(bill, "ltotal"), MoneyText(std::numeric_limits<money>::max()));
}

TEST_F(BillTest, CardsReachTheBillThroughTheSessionEngine) {
    // A card row with number 5 and balance 45 has to exist before SetCards can bind it to the
    // session.
    Exec(QStringLiteral("insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) "
                        "values (5, 45000, 'Hour', 60, 45)"));
    tcomputer* pc = Computer(QStringLiteral("PC1"), 0, true);
    Tfbill* bill = NewBill(pc);
    bill->MakeForm();
    // SetCards goes through the session engine, and the bill's card list and price label follow
    // without any call to UpdateBillInfo.
    SetCards(*pc, {5});
    const auto* cards = bill->findChild<QListView*>(QStringLiteral("lbcards"));
    ASSERT_EQ(cards->model()->rowCount(), 1);
    // Each line is the formatted card number with the card's balance and the minutes the session
    // has drawn from it.
    EXPECT_EQ(
        cards->model()->data(cards->model()->index(0, 0)).toString(),
        QStringLiteral("%1 (Balance: 45 / used: %2)").arg(FormatCardNumber(5)).arg(pc->Cards.at(0).Used));
    EXPECT_EQ(LabelText(bill, "lprice"), MoneyText(pc->CurrentP));

    // An empty set empties the list, so the list is rebuilt and not only appended to.
    SetCards(*pc, {});
    EXPECT_EQ(cards->model()->rowCount(), 0);

    // Releasing the window unbinds the computer; the BILL row stays.
    SetCards(*pc, {5});
    const int notices = m_gridNotices;
    // Deleting the window is what triggers the release: the cards bound just before are dropped
    // with it, and the grid gets at least one more notice.
    delete bill;
    EXPECT_EQ(pc->BillNo, 0);
    EXPECT_TRUE(pc->Cards.empty());
    EXPECT_EQ(BillList.Count(), 0);
    EXPECT_GT(m_gridNotices, notices);
    EXPECT_EQ(Bills().size(), 1u);
    EXPECT_EQ(FindBillByComputer(pc), nullptr);
}

TEST_F(BillTest, LoadOpenBillsRestoresWindows) {
    // Three open bills with negative numbers and one with a positive number; only the negative
    // ones come back as windows.
    InsertBill(-1, QStringLiteral("Terrace"));
    InsertBill(-2, QStringLiteral("PC1"));
    InsertBill(-5, QStringLiteral("Left over"));
    InsertBill(7, QStringLiteral("Paid"));
    // Terrace holds 3 Cola at a stored price of 2, and its restored window must total 60000.
    Exec(QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                        "values (-1, 'Cola', 0, 3, 2, 2)"));
    tcomputer* pc0 = Computer(QStringLiteral("PC0"), -2, true);  // loses -2 to PC1, in session
    tcomputer* pc1 = Computer(QStringLiteral("PC1"), -2, true);  // holds -2 (the last match)
    tcomputer* pc2 = Computer(QStringLiteral("PC2"), -9, true);  // row gone, in session
    tcomputer* pc3 = Computer(QStringLiteral("PC3"), -8, false); // row gone, logged out
    pc3->Cards = {tcard{3, {}, 60, 40, 0, 0}};                   // freed with its bill
    tcomputer* pc4 = Computer(QStringLiteral("PC4"));

    // The start-up restore makes windows for the stored open bills, then opens new bills for
    // in-session computers whose bill could not be matched.
    LoadOpenBills();

    // Three stored open bills plus new ones for PC0 and PC2. PC3 is logged out and gets none, and
    // PC4 never had a bill.
    ASSERT_EQ(BillList.Count(), 5);
    // Stored bills come first, in ascending number (-5, -2, -1), followed by the new computer
    // bills in registration order.
    EXPECT_EQ(ListNames(),
              (QStringList{QStringLiteral("Left over"), QStringLiteral("PC1"), QStringLiteral("Terrace"),
                           QStringLiteral("PC0"), QStringLiteral("PC2")}));
    // No computer holds -5, so that window has no computer.
    EXPECT_EQ(BillList.At(0)->BillNo, -5);
    EXPECT_EQ(BillList.At(0)->Computer, nullptr);
    EXPECT_EQ(BillList.At(1)->Computer, pc1);
    EXPECT_EQ(pc1->BillNo, -2);
    // Index 2 is Terrace, whose total is computed from BILLITEM on load.
    EXPECT_EQ(BillList.At(2)->ItemsTotal, 60000);
    EXPECT_EQ(BillList.At(3)->Computer, pc0);
    EXPECT_EQ(BillList.At(4)->Computer, pc2);
    // Each new computer bill takes a fresh negative number, and the two differ from each other.
    EXPECT_EQ(pc0->BillNo, BillList.At(3)->BillNo);
    EXPECT_EQ(pc2->BillNo, BillList.At(4)->BillNo);
    EXPECT_LT(pc0->BillNo, 0);
    EXPECT_LT(pc2->BillNo, 0);
    EXPECT_NE(pc0->BillNo, pc2->BillNo);
    EXPECT_EQ(pc3->BillNo, 0);
    EXPECT_TRUE(pc3->Cards.empty());
    EXPECT_EQ(pc4->BillNo, 0);
    // The restore shows no window.
    for (const Tfbill* bill : BillList)
        EXPECT_TRUE(bill->isHidden());
    // The 4 inserted rows plus the 2 new computer bills. The positive bill stays in BILL, with no
    // window.
    EXPECT_EQ(Bills().size(), 6u);
    EXPECT_EQ(BillsGridRowCount(), 6);

    // No computer state is saved by the restore.
    data->sql2.SetSql(QStringLiteral("select count(*) as N from COMPUTER"));
    data->sql2.Open();
    EXPECT_EQ(data->sql2.Int(QStringLiteral("N")), 0);
    data->sql2.Close();

    // A bill opened now goes to the end of the list.
    NameAnswers = {QStringLiteral("New")};
    NewBill(nullptr);
    EXPECT_EQ(BillList.At(5)->BillName, QStringLiteral("New"));
}

// A bill nobody looks at has no controls; they are made, showing the bill
// as it stands, when the window is first shown.
TEST_F(BillTest, ControlsAreMadeWhenTheWindowIsFirstShown) {
    // This test sets a mono page price but no colour price, which it does not need.
    ServerConfig.PrintedPages = true;
    ServerConfig.PricePerPageM = 20000;
    tcomputer* pc = Computer(QStringLiteral("PC1"), 0, true);
    Tfbill* bill = NewBill(pc);
    ASSERT_NE(bill, nullptr);
    AddBillItem(bill, QStringLiteral("Cola"), 0, 2, 20000, 2);
    // These are set on a window that has not been shown, so UpdateBillInfo has to cope with no
    // controls existing.
    pc->CurrentP = 300000;
    pc->PrnPagesMono = 2;
    UpdateBillInfo(bill);
    // There are no child widgets and ltotal is null, so updating an unmade bill created nothing.
    EXPECT_TRUE(bill->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(bill->ltotal, nullptr);
    // BillTotal needs no controls: 2 × 20000 items + 300000 + 2 × 20000 mono pages = 380000.
    EXPECT_EQ(BillTotal(bill), 40000 + 300000 + 40000);
    EXPECT_EQ(bill->Rows().size(), 1u);

    // ShowBill makes the controls and fills them from the current state, so the label shows 380000
    // without another UpdateBillInfo.
    ShowBill(bill);
    ASSERT_NE(bill->ltotal, nullptr);
    EXPECT_EQ(bill->ltotal->text(), MoneyText(380000));
    EXPECT_EQ(bill->lprice->text(), MoneyText(300000));
    EXPECT_EQ(bill->dbgbill->model()->rowCount(), 1);
    EXPECT_FALSE(bill->pcomputer->isHidden());
    // Saves a picture of the window as a test artifact.
    testsupport::SaveArtifact(bill, QStringLiteral("bill-first-shown.png"));
    // Made once: hiding and showing again keeps the same controls.
    QLabel* total = bill->ltotal;
    bill->hide();
    ShowBill(bill);
    EXPECT_EQ(bill->ltotal, total);
}

TEST_F(BillTest, FindShowAndClose) {
    NameAnswers = {QStringLiteral("Bar")};
    Tfbill* bar = NewBill(nullptr);
    tcomputer* pc = Computer(QStringLiteral("PC1"));
    Tfbill* computerBill = NewBill(pc);
    EXPECT_EQ(FindBillByName(QStringLiteral("Bar")), bar);
    // Name lookup is case-sensitive.
    EXPECT_EQ(FindBillByName(QStringLiteral("bar")), nullptr);
    EXPECT_EQ(FindBillByName(QStringLiteral("PC1")), computerBill);
    EXPECT_EQ(FindBillByComputer(pc), computerBill);
    EXPECT_EQ(FindBillByComputer(nullptr), nullptr);
    // A window that let go of its computer (as a payment does) is not found
    // for it, before or after it is freed; the computer's next bill is.
    computerBill->Computer = nullptr;
    pc->BillNo = 0;
    EXPECT_EQ(FindBillByComputer(pc), nullptr);
    delete computerBill;
    EXPECT_EQ(FindBillByComputer(pc), nullptr);
    // A new bill for the same computer is found by its pointer again.
    computerBill = NewBill(pc);
    EXPECT_EQ(FindBillByComputer(pc), computerBill);

    ShowBill(bar);
    EXPECT_TRUE(bar->isVisible());
    // close() only hides a bill window, and Escape does the same.
    bar->close();
    EXPECT_TRUE(bar->isHidden());
    ShowBill(bar);
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(BillList.IndexOf(bar), 0); // hiding keeps the bill open
}

// --- cancelling paid bills ---

using testsupport::DumpAll;
using testsupport::MoneyCell;
using testsupport::NullCell;
using testsupport::Row;

// Two paid bills: 42 with a session, a card drawn on, goods whose VAT class
// is NULL and two payment lines; 43 untouched by the cancellation.
void PaidBills() {
    // Prices and VAT amounts are written as decimals, so 1.25 and 3.75 are stored as money and
    // appear below as MoneyCell(12500) and MoneyCell(37500). Coffee has a NULL VAT, the computer
    // line has a NULL REFNR, and one payment has a NULL PAYMENT.
    for (const char* statement : {
             "insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME, VAT, VAT1, VAT2) "
             "values (42, '0000000042', 'day', 45366.5, 1, 5, 19)",
             "insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME, VAT) values (43, '0000000043', 'day', "
             "45366.6, 0)",
             "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, REFNR, NUMBER, PRICE, VAT) "
             "values (42, 'Computer (01:00, PC1)', 1, NULL, 1, 60, 2)",
             "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, REFNR, NUMBER, PRICE, VAT) "
             "values (42, 'Coffee', 0, 7, 3, 1.25, NULL)",
             "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) values (43, 'Tea', 0, 1, 2, "
             "0)",
             "insert into BILLPAYMENT (BILLNO, PORDER, PAYMENT, AMOUNT) values (42, 1, 'Cash', 60)",
             "insert into BILLPAYMENT (BILLNO, PORDER, PAYMENT, AMOUNT) values (42, 2, NULL, 3.75)",
             "insert into BILLPAYMENT (BILLNO, PORDER, PAYMENT, AMOUNT) values (43, 1, 'Cash', 2)",
             "insert into \"TRANSACTION\" (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE, BILLNO) "
             "values (1, 'day', 'PC1', 45366.4, 45366.45, 3600, 60, 42)",
             "insert into \"TRANSACTION\" (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE, BILLNO) "
             "values (2, 'day', 'PC2', 45366.4, 45366.45, 3600, 60, 43)",
             "insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) values (5, 45000, 'Hour', 60, "
             "10)",
             "insert into CARDHISTORY (CID, BILLNO, BALANCE, USED) values (5, 42, 60, 50)",
         })
        testsupport::ExecSql(QString::fromUtf8(statement));
}

TEST_F(BillTest, CancelBillMovesItemsAndPayments) {
    PaidBills();
    // The dump taken before cancelling is the base, and only the tables the cancellation changes
    // are overwritten in it below.
    testsupport::tdump expected = DumpAll();
    EXPECT_FALSE(IsBillCancelled(42));

    CancelBill(42);

    EXPECT_TRUE(IsBillCancelled(42));
    EXPECT_FALSE(IsBillCancelled(43));
    // The cancelled name is the old name followed by " Cancelled": 10 + 10 = 20 characters.
    const QString cancelledName = QStringLiteral("0000000042 Cancelled");
    EXPECT_EQ(cancelledName.size(), 20);
    // CANCELLED records the bill number, its old name, the current user and the clock's now.
    expected[QStringLiteral("CANCELLED")] = {
        Row({42, QStringLiteral("0000000042"), GetUserNameText(), lumoraclock::Now()})};
    // Bill 42 keeps its number, user, time and VAT columns, and only its name changes. Bill 43 is
    // untouched.
    expected[QStringLiteral("BILL")] =
        QStringList{Row({42, cancelledName, QStringLiteral("day"), 45366.5, 1, MoneyCell(5 * MoneyOne),
                         MoneyCell(19 * MoneyOne), NullCell, NullCell}),
                    Row({43, QStringLiteral("0000000043"), QStringLiteral("day"), 45366.6, 0, NullCell,
                         NullCell, NullCell, NullCell})};
    // Items move to CANCELLEDITEM with every column kept, including the NULL VAT and NULL REFNR,
    // and leave BILLITEM, where only bill 43's Tea remains.
    expected[QStringLiteral("CANCELLEDITEM")] = {
        Row({42, QStringLiteral("Coffee"), 0, 7, 3, MoneyCell(12500), NullCell}),
        Row({42, QStringLiteral("Computer (01:00, PC1)"), 1, NullCell, 1, MoneyCell(60 * MoneyOne), 2})};
    expected[QStringLiteral("BILLITEM")] = {
        Row({43, QStringLiteral("Tea"), 0, NullCell, 1, MoneyCell(2 * MoneyOne), 0})};
    // Payments move the same way, keeping their order numbers and the NULL payment type.
    expected[QStringLiteral("CANCELLEDPAYMENT")] = {
        Row({42, 1, QStringLiteral("Cash"), MoneyCell(60 * MoneyOne)}),
        Row({42, 2, NullCell, MoneyCell(37500)})};
    expected[QStringLiteral("BILLPAYMENT")] = {Row({43, 1, QStringLiteral("Cash"), MoneyCell(2 * MoneyOne)})};
    // The session transaction of bill 42 is deleted, while bill 43's stays.
    expected[QStringLiteral("TRANSACTION")] = {
        Row({2, QStringLiteral("day"), QStringLiteral("PC2"), 45366.4, 45366.45, 3600,
             MoneyCell(60 * MoneyOne), NullCell, NullCell, 43, NullCell})};
    // CARD and CARDHISTORY keep the minutes the session used.
    EXPECT_EQ(DumpAll(), expected);

    // Twice is nothing, even at another time.
    lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 16), QTime(9, 0)));
    // IsBillCancelled already holds for 42, so the dump must match the first result exactly, with
    // the recorded time unchanged.
    CancelBill(42);
    EXPECT_EQ(DumpAll(), expected);
}

TEST_F(BillTest, CancelBillPassesOverWhatItCannotCancel) {
    PaidBills();
    // An empty name and a number without a row are both passed over, with no error and no change.
    InsertBill(44, QString());
    const testsupport::tdump before = DumpAll();
    CancelBill(44); // no name
    CancelBill(45); // no row
    EXPECT_EQ(DumpAll(), before);
    // An open bill is never cancelled.
    InsertBill(-1, QStringLiteral("Bar"));
    Exec(QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                        "values (-1, 'Tea', 0, 1, 2, 0)"));
    const testsupport::tdump open = DumpAll();
    // Numbers of 0 and below are not paid bills, so CancelBill raises invalid_argument before
    // writing anything.
    EXPECT_THROW(CancelBill(-1), std::invalid_argument);
    EXPECT_THROW(CancelBill(0), std::invalid_argument);
    EXPECT_EQ(DumpAll(), open);
}

TEST_F(BillTest, CancelBillFailureAtEveryStepChangesNothing) {
    PaidBills();
    const testsupport::tdump before = DumpAll();
    // One trigger at a time fails a single write of the cancellation, and each must abort the
    // whole of it.
    const char* steps[] = {
        "before insert on CANCELLED",     "before update on BILL",     "before delete on \"TRANSACTION\"",
        "before insert on CANCELLEDITEM", "before delete on BILLITEM", "before insert on CANCELLEDPAYMENT",
        "before delete on BILLPAYMENT",
    };
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        testsupport::InjectFault(QString::fromUtf8(step));
        try {
            CancelBill(42);
            ADD_FAILURE() << "cancelled despite the fault";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("injected fault"))) << e.what();
        }
        testsupport::RemoveFault();
        // No transaction may stay open, and the dump must equal the start, so every earlier step
        // was undone.
        EXPECT_FALSE(data->database.InTransaction());
        EXPECT_EQ(DumpAll(), before);
        EXPECT_FALSE(IsBillCancelled(42));
    }
    // Once the fault is removed, the bill can still be cancelled, so the failed attempts left no
    // partial mark.
    CancelBill(42);
    EXPECT_TRUE(IsBillCancelled(42));
}

} // namespace
