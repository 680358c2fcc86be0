// The bill window driven as the operator drives it (by objectName, with
// boxes and dialogs answered), the item amount dialog and the merge of two
// bills, each step checked against every row of a real database file made
// from the schema script.
#include "common/clock.h"
#include "common/messagebox.h"
#include "common/qkutils.h"
#include "platform/database/database.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_billsmerge.h"
#include "server/billing/f_cardnew.h"
#include "server/billing/f_cards.h"
#include "server/billing/f_edititem.h"
#include "server/billing/f_pay.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_console.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

using testsupport::DumpAll;
using testsupport::MoneyCell;
using testsupport::NullCell;
using testsupport::Row;
using testsupport::tdump;

// Timestamps on one fixed day, so logins and logouts compare exactly with the times the clock is
// later fixed to.
timestamp At(int h, int m) {
    return lumoraclock::FromDateTime(QDateTime(QDate(2024, 3, 15), QTime(h, m)));
}

// Arms a callback for a modal dialog of type T. The callback must answer and close the dialog so
// that the action which opened it can return.
template <class T> void WhenShown(std::function<void(T&)> f) {
    testsupport::WhenModalShown<T>(std::move(f));
}

// The session dialog as the console would answer it.
QStringList DialogComputers;
// These are globals because the hook takes a plain function pointer and FakeComputerDialog can
// capture nothing. They record what the bill window passed to the dialog.
QString DialogCaption;
std::function<bool(tcomputerdialogresult&)> DialogAnswer;
// Stands in for the console's session dialog: it records the computers and the caption, then lets
// DialogAnswer fill the result. Without a DialogAnswer it returns false, the same as a cancelled
// dialog.
bool FakeComputerDialog(const QStringList& computers, const QString& caption, bool editable,
                        tcomputerdialogresult& result) {
    // Every call made in these tests is expected to ask for an editable dialog.
    EXPECT_TRUE(editable);
    DialogComputers = computers;
    DialogCaption = caption;
    return DialogAnswer && DialogAnswer(result);
}

class BillWindowTest : public BillingTest {
protected:
    // CUPS_SERVER points at a path under the temporary root where no print server runs, so
    // printing reaches no real printer.
    static void SetUpTestSuite() {
        qputenv("CUPS_SERVER", (testsupport::TempRoot() + QStringLiteral("/no-cupsd")).toUtf8());
    }
    void SetUp() override {
        BillingTest::SetUp();
        // If the base setup failed fatally, the price list below would be written to nothing.
        if (HasFatalFailure())
            return;
        // Computer lines on bills use this text and VAT class 2, as the computer row expected in
        // the pay test shows. Bills are not printed.
        ServerConfig.ComputerItem = QStringLiteral("Computer");
        ServerConfig.ComputerVAT = 2;
        ServerConfig.PrintBill = false;
        // The fake is installed for every test, and its answer and records are reset so that no
        // test sees another's.
        consolehooks::ExecuteComputerDialog = &FakeComputerDialog;
        DialogAnswer = nullptr;
        DialogComputers.clear();
        // Coffee and Tea share the abbreviation "c", while Water has neither an abbreviation nor a
        // VAT class.
        for (const char* statement : {
                 "insert into PRICELIST (ITEM, ABBREV, PRICE, VAT, CLIENT) values ('Cake', 'ck', 3, 1, 0)",
                 "insert into PRICELIST (ITEM, ABBREV, PRICE, VAT, CLIENT) values ('Coffee', 'c', 1.25, 2, "
                 "0)",
                 "insert into PRICELIST (ITEM, ABBREV, PRICE, VAT, CLIENT) values ('Tea', 'c', 1, 0, 0)",
                 "insert into PRICELIST (ITEM, ABBREV, PRICE, VAT, CLIENT) values ('Water', NULL, 0.8, NULL, "
                 "0)",
             })
            testsupport::ExecSql(QString::fromUtf8(statement));
    }

    // A bill window with its controls, as when it was first shown.
    static Tfbill* Made(Tfbill* bill) {
        // A null returned by NewBill is passed on unchanged.
        if (bill)
            bill->MakeForm();
        return bill;
    }
    static Tfbill* PlainBill(const QString& name) {
        // Queues the answer to NewBill's name prompt before the bill is created.
        NameAnswers = {name};
        return Made(NewBill(nullptr));
    }
    static tcomputer* SessionComputer(const QString& name, timestamp login) {
        tstoredstate stored;
        stored.Login = login;
        return RegisterComputer(nullptr, name, QString(), stored);
    }
    static QStringList Entries(QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }
    static QStringList ItemRows() { return DumpAll()[QStringLiteral("BILLITEM")]; }
    static QString Item(int32_t billNo, const char* item, int type, int number, money price, QVariant vat) {
        // Builds a BILLITEM dump row in its column order: number, text, type, REFNR (always NULL
        // here), count, price, VAT.
        return Row({billNo, QString::fromUtf8(item), type, NullCell, number, MoneyCell(price), vat});
    }
    // Dump row order is not relied on, so expected and actual lists are sorted before they are
    // compared.
    static QStringList Sorted(QStringList rows) {
        rows.sort();
        return rows;
    }
    // Chooses an entry of the item list as a click would.
    static void Choose(Tfbill* bill, int index) {
        // setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice.
        // Emitting it runs the window's handler as a click would.
        bill->cbitem->setCurrentIndex(index);
        emit bill->cbitem->activated(index);
    }
    static void Type(QLineEdit* edit, const QString& text) {
        // Select-all and Backspace clear the field through key events, then keyClicks types the
        // text. The window's handlers for edited text therefore run, which setText would not
        // trigger.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
};

TEST_F(BillWindowTest, GoodsByListAndByAbbreviation) {
    Tfbill* bill = PlainBill(QStringLiteral("Bar"));
    ShowBill(bill);
    // Entries are sorted by text and show their price. At first nothing is chosen and the number
    // is 1, and both Add and Subtract stay off until an item is chosen.
    EXPECT_EQ(Entries(bill->cbitem),
              (QStringList{QStringLiteral("Cake  ($3.00)"), QStringLiteral("Coffee  ($1.25)"),
                           QStringLiteral("Tea  ($1.00)"), QStringLiteral("Water  ($0.80)")}));
    EXPECT_EQ(bill->cbitem->currentIndex(), -1);
    EXPECT_EQ(bill->enumber->text(), QStringLiteral("1"));
    EXPECT_FALSE(bill->bbadd->isEnabled());
    EXPECT_FALSE(bill->bbsubtract->isEnabled());

    // Two entries share "c": the later one in item order is chosen.
    QTest::keyClicks(bill->eabbrev, QStringLiteral("c"));
    EXPECT_EQ(bill->cbitem->currentIndex(), 2);
    EXPECT_TRUE(bill->bbadd->isEnabled());
    Type(bill->enumber, QStringLiteral("3"));
    // Tea costs 1.00 with VAT 0 and is stored as MoneyOne, so 3 of them come to $3.00.
    QTest::keyClick(bill->enumber, Qt::Key_Return); // Enter adds
    EXPECT_EQ(ItemRows(), QStringList{Item(-1, "Tea", 0, 3, MoneyOne, 0)});
    EXPECT_EQ(bill->ltotal->text(), QStringLiteral("$3.00"));

    // The panel is reset; the empty abbreviation chooses the last entry
    // without one, so Add is ready with 1.
    EXPECT_EQ(bill->eabbrev->text(), QString());
    EXPECT_EQ(bill->enumber->text(), QStringLiteral("1"));
    EXPECT_EQ(bill->cbitem->currentIndex(), 3);
    EXPECT_TRUE(bill->bbadd->isEnabled());
    // Enter on the list adds one Water at 0.80 (8000). Its VAT, NULL in the price list, becomes 0
    // on the bill.
    QTest::keyClick(bill->cbitem, Qt::Key_Enter);
    EXPECT_EQ(Sorted(ItemRows()),
              Sorted({Item(-1, "Tea", 0, 3, MoneyOne, 0), Item(-1, "Water", 0, 1, 8000, 0)}));

    // Choosing Coffee writes its abbreviation, whose lookup moves on to Tea.
    Choose(bill, 1);
    EXPECT_EQ(bill->eabbrev->text(), QStringLiteral("c"));
    EXPECT_EQ(bill->cbitem->currentIndex(), 2);
    // With the abbreviation already showing "c", Coffee stays chosen.
    Choose(bill, 1);
    EXPECT_EQ(bill->cbitem->currentIndex(), 1);
    Type(bill->enumber, QStringLiteral("2"));
    QTest::mouseClick(bill->bbadd, Qt::LeftButton);
    Choose(bill, 0);
    EXPECT_EQ(bill->eabbrev->text(), QStringLiteral("ck"));
    QTest::mouseClick(bill->bbadd, Qt::LeftButton);
    EXPECT_EQ(Sorted(ItemRows()),
              Sorted({Item(-1, "Cake", 0, 1, 3 * MoneyOne, 1), Item(-1, "Coffee", 0, 2, 12500, 2),
                      Item(-1, "Tea", 0, 3, MoneyOne, 0), Item(-1, "Water", 0, 1, 8000, 0)}));
    // 3 × 1.00 + 0.80 + 2 × 1.25 + 3.00 = 9.30.
    EXPECT_EQ(bill->ltotal->text(), QStringLiteral("$9.30"));

    // Numbers that are not above 0 keep both buttons off; Enter does nothing.
    QTest::keyClicks(bill->eabbrev, QStringLiteral("ck"));
    // The abbreviation "ck" picks Cake, so in this loop only the number can block the buttons.
    for (const char* number : {"0", "-2", "x", ""}) {
        SCOPED_TRACE(number);
        Type(bill->enumber, QString::fromUtf8(number));
        EXPECT_FALSE(bill->bbadd->isEnabled());
        EXPECT_FALSE(bill->bbsubtract->isEnabled());
        const tdump before = DumpAll();
        QTest::keyClick(bill->enumber, Qt::Key_Return);
        QTest::mouseClick(bill->bbsubtract, Qt::LeftButton);
        EXPECT_EQ(DumpAll(), before);
    }
    // Subtracting more than the row holds removes it.
    Type(bill->enumber, QStringLiteral("5"));
    // Cake holds 1, so subtracting 5 deletes its row instead of leaving a negative count.
    QTest::mouseClick(bill->bbsubtract, Qt::LeftButton);
    EXPECT_EQ(Sorted(ItemRows()),
              Sorted({Item(-1, "Coffee", 0, 2, 12500, 2), Item(-1, "Tea", 0, 3, MoneyOne, 0),
                      Item(-1, "Water", 0, 1, 8000, 0)}));
    // A failed insert shows its error after the refresh and keeps the input.
    testsupport::InjectFault(QStringLiteral("before insert on BILLITEM"));
    const tdump before = DumpAll();
    Type(bill->eabbrev, QStringLiteral("ck"));
    QTest::mouseClick(bill->bbadd, Qt::LeftButton);
    testsupport::RemoveFault();
    EXPECT_EQ(DumpAll(), before);
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, msgbox::Kind::Error);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("injected fault")));
    // The abbreviation stays "ck" for a retry, and Rows() still holds the three items left,
    // because the refresh ran.
    EXPECT_EQ(bill->eabbrev->text(), QStringLiteral("ck"));
    EXPECT_EQ(bill->Rows().size(), 3u);

    // Showing the hidden window again lists each entry once.
    bill->hide();
    testsupport::ExecSql(QStringLiteral(
        "insert into PRICELIST (ITEM, ABBREV, PRICE, VAT, CLIENT) values ('Bagel', 'b', 2, 2, 0)"));
    // The list is rebuilt from PRICELIST on each show. The new Bagel sorts first, there are 5
    // entries rather than the old ones plus the new, and the choice is cleared.
    ShowBill(bill);
    EXPECT_EQ(bill->cbitem->count(), 5);
    EXPECT_EQ(bill->cbitem->itemText(0), QStringLiteral("Bagel  ($2.00)"));
    EXPECT_EQ(bill->cbitem->currentIndex(), -1);
}

// Answers the item amount dialog with a text, or cancels it (null).
void AnswerAmount(const char* amount, QString* shownTotal = nullptr, bool* okEnabled = nullptr) {
    // A null amount clicks Cancel. Otherwise the text is set, the shown total and OK state are
    // optionally recorded, a picture is saved when the total is wanted, and Return accepts. A
    // refused amount leaves the dialog open, so Cancel is clicked to let the key press that opened
    // it return.
    WhenShown<Tfedititem>([amount, shownTotal, okEnabled](Tfedititem& dialog) {
        if (!amount) {
            QTest::mouseClick(dialog.bcancel, Qt::LeftButton);
            return;
        }
        dialog.eamount->setText(QString::fromUtf8(amount));
        if (shownTotal)
            *shownTotal = dialog.etotal->text();
        if (okEnabled)
            *okEnabled = dialog.bok->isEnabled();
        if (shownTotal)
            testsupport::SaveArtifact(&dialog, QStringLiteral("item-amount.png"));
        QTest::keyClick(dialog.eamount, Qt::Key_Return);
        if (dialog.isVisible()) // refused: cancel instead
            QTest::mouseClick(dialog.bcancel, Qt::LeftButton);
    });
}

TEST_F(BillWindowTest, AmountsChangedAndRemoved) {
    Tfbill* bill = PlainBill(QStringLiteral("Bar"));
    AddBillItem(bill, QStringLiteral("Coffee"), 0, 2, 12500, 3);
    AddBillItem(bill, QStringLiteral("Tea"), 0, 0, MoneyOne, 1);
    ShowBill(bill);
    // The grid's order is not fixed, so the Coffee row is found through Rows() and made the
    // current row that Return acts on.
    const int coffee = bill->Rows()[0].Item == QStringLiteral("Coffee") ? 0 : 1;
    bill->dbgbill->setCurrentIndex(bill->dbgbill->model()->index(coffee, 0));

    // The dialog shows the row and the total of the amount typed.
    QString total;
    bool ok = false;
    AnswerAmount("5", &total, &ok);
    // Return on the grid opens the amount dialog for the current row.
    QTest::keyClick(bill->dbgbill, Qt::Key_Return);
    // 5 × 1.25 = 6.25, shown in the dialog before it is accepted.
    EXPECT_EQ(total, QStringLiteral("$6.25"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Sorted(ItemRows()),
              Sorted({Item(-1, "Coffee", 0, 5, 12500, 2), Item(-1, "Tea", 0, 1, MoneyOne, 0)}));
    // 5 × 1.25 + 1.00 = 7.25.
    EXPECT_EQ(bill->ltotal->text(), QStringLiteral("$7.25"));

    // Refused amounts and Cancel write nothing; an unchanged amount neither.
    for (const char* amount : {"-1", "abc", "", static_cast<const char*>(nullptr), "5"}) {
        SCOPED_TRACE(amount ? amount : "Cancel");
        const tdump before = DumpAll();
        ok = true;
        AnswerAmount(amount, nullptr, &ok);
        QTest::keyClick(bill->dbgbill, Qt::Key_Return);
        EXPECT_EQ(DumpAll(), before);
        // Only the refused texts must disable OK. "5" is accepted but equals the current count,
        // and Cancel records no state.
        if (amount && QByteArray(amount) != "5") {
            EXPECT_FALSE(ok);
        }
    }

    // A failing update is shown after the refresh.
    testsupport::InjectFault(QStringLiteral("before update on BILLITEM"));
    // 9 would change the count, so the update runs into the injected fault; one error box follows,
    // and the row keeps 5.
    AnswerAmount("9");
    QTest::keyClick(bill->dbgbill, Qt::Key_Return);
    testsupport::RemoveFault();
    EXPECT_EQ(msgbox::TakeShown().size(), 1);
    EXPECT_EQ(bill->Rows()[size_t(coffee)].Number, 5);

    // 0 removes the row (double click on a data row works as Enter).
    AnswerAmount("0");
    // The grid's doubleClicked signal is emitted directly with the Coffee row's index.
    emit bill->dbgbill->doubleClicked(bill->dbgbill->model()->index(coffee, 0));
    EXPECT_EQ(ItemRows(), QStringList{Item(-1, "Tea", 0, 1, MoneyOne, 0)});

    // Delete in the grid asks first; No keeps the row.
    bill->dbgbill->setCurrentIndex(bill->dbgbill->model()->index(0, 0));
    // The queued No answers the question box that Delete raises.
    msgbox::QueueAnswer(QMessageBox::No);
    QTest::keyClick(bill->dbgbill, Qt::Key_Delete);
    QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, msgbox::Kind::Question);
    EXPECT_EQ(shown[0].text,
              QStringLiteral("Do you want to remove the item \"Tea\"\nfrom the bill \"Bar\"?"));
    EXPECT_EQ(ItemRows().size(), 1);
    msgbox::QueueAnswer(QMessageBox::Yes);
    QTest::keyClick(bill->dbgbill, Qt::Key_Delete);
    EXPECT_TRUE(ItemRows().isEmpty());
    EXPECT_EQ(bill->ltotal->text(), QStringLiteral("$0.00"));
    msgbox::TakeShown();
    // The empty grid consumes Delete and Enter without a question.
    QTest::keyClick(bill->dbgbill, Qt::Key_Delete);
    QTest::keyClick(bill->dbgbill, Qt::Key_Return);
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
    EXPECT_TRUE(bill->isVisible());
}

TEST_F(BillWindowTest, PageCorrectionsAndSessionButtons) {
    ServerConfig.PrintedPages = true;
    // Mono pages at 0.50 and colour at 2.00.
    ServerConfig.PricePerPageM = MoneyOne / 2;
    ServerConfig.PricePerPageC = 2 * MoneyOne;
    tcomputer* pc = SessionComputer(QStringLiteral("PC1"), At(11, 30));
    Tfbill* bill = Made(NewBill(pc));
    ShowBill(bill);
    // One reported mono page and none in colour, set after the window was shown.
    pc->PrnPagesMono = 1;
    const tdump before = DumpAll();

    // Each down click lowers the correction while the charged count is above 0. Here 1 - 1 = 0, so
    // the second click changes nothing.
    QTest::mouseClick(bill->sbdownm, Qt::LeftButton);
    EXPECT_EQ(pc->CorrectionMono, -1);
    QTest::mouseClick(bill->sbdownm, Qt::LeftButton); // the count stays at 0
    EXPECT_EQ(pc->CorrectionMono, -1);
    // With no colour pages, the correction cannot go below 0. Two clicks up and one down then
    // leave +1.
    QTest::mouseClick(bill->sbdownc, Qt::LeftButton);
    EXPECT_EQ(pc->CorrectionColor, 0);
    QTest::mouseClick(bill->sbupc, Qt::LeftButton);
    QTest::mouseClick(bill->sbupc, Qt::LeftButton);
    QTest::mouseClick(bill->sbdownc, Qt::LeftButton);
    EXPECT_EQ(pc->CorrectionColor, 1);
    // Mono charges 0 of its 1 reported page, and colour charges 0 + 1 = 1 page at 2.00.
    EXPECT_EQ(bill->lprintm->text(), QStringLiteral("0 (1) Pages / $0.00"));
    EXPECT_EQ(bill->lprintc->text(), QStringLiteral("1 (0) Pages / $2.00"));
    // 30 minutes at 60.00 an hour plus one colour page.
    EXPECT_EQ(bill->ltotal->text(), QStringLiteral("$32.00"));
    EXPECT_EQ(DumpAll(), before); // neither saved nor sent at once

    // Change: the dialog lists this computer alone; its answer changes the
    // session, which is saved.
    DialogAnswer = [pc](tcomputerdialogresult& result) {
        // The fake dialog checks it was given this computer, then fills in a customer, a discount
        // of 10.00 and a time limit.
        EXPECT_EQ(result.Computer, pc);
        result.CustomerName = QStringLiteral("Ann");
        result.Discount = {QStringLiteral("Student"), 10 * MoneyOne};
        result.LimitType = ltTime;
        result.LimitValue = 90 * MoneyOne;
        return true;
    };
    QTest::mouseClick(bill->bbchange, Qt::LeftButton);
    EXPECT_EQ(DialogComputers, QStringList{QStringLiteral("PC1")});
    EXPECT_EQ(DialogCaption, QStringLiteral("Change"));
    EXPECT_EQ(pc->CustomerName, QStringLiteral("Ann"));
    EXPECT_EQ(pc->LimitT, ltTime);
    EXPECT_EQ(bill->ldiscount->text(), DiscountText(pc->Discount));
    EXPECT_EQ(bill->ltotal->text(), QStringLiteral("$29.00")); // 27.00 + 2.00
    // The saved CSTATE is parsed back to check that the dialog's answer and the pending colour
    // correction were stored together.
    tstoredstate saved;
    {
        db::Query q(data->database, QStringLiteral("select CSTATE from COMPUTER where CNAME='PC1'"));
        q.Open();
        ASSERT_FALSE(q.Eof());
        saved = ReadComputerState(q.Text(QStringLiteral("CSTATE")));
    }
    EXPECT_EQ(saved.CustomerName, QStringLiteral("Ann"));
    EXPECT_EQ(saved.CorrectionColor, 1);
    // Cancel changes nothing.
    DialogAnswer = [](tcomputerdialogresult& result) {
        result.CustomerName = QStringLiteral("Bob");
        return false;
    };
    QTest::mouseClick(bill->bbchange, Qt::LeftButton);
    EXPECT_EQ(pc->CustomerName, QStringLiteral("Ann"));

    // Logout ends the session, Undo resumes it.
    lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 10)));
    QTest::mouseClick(bill->bblogout, Qt::LeftButton);
    EXPECT_FALSE(IsInSession(*pc));
    // Logout takes the clock's time, which was fixed just above.
    EXPECT_EQ(pc->Logout, At(12, 10));
    EXPECT_FALSE(bill->bbchange->isEnabled());
    EXPECT_TRUE(bill->bbundo->isEnabled());
    QTest::mouseClick(bill->bbundo, Qt::LeftButton);
    EXPECT_TRUE(IsInSession(*pc));
    EXPECT_TRUE(bill->bbchange->isEnabled());
    // No message box appeared during Change, Logout or Undo.
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

TEST_F(BillWindowTest, MergeDialogListsTheBillsThatMayMerge) {
    tcomputer* pc1 = SessionComputer(QStringLiteral("PC1"), At(11, 0));
    tcomputer* pc2 = SessionComputer(QStringLiteral("PC2"), At(11, 0));
    Tfbill* bill1 = Made(NewBill(pc1));
    Tfbill* bar = PlainBill(QStringLiteral("Bar"));
    Tfbill* bill2 = Made(NewBill(pc2));
    // Windows open in the order PC1, Bar, PC2, Table.
    Tfbill* table = PlainBill(QStringLiteral("Table"));
    (void)bill2;

    // The merge list follows window order and leaves out the bill it starts from. A computer bill
    // lists only plain bills, while a plain bill lists all the others, computer bills included.
    struct {
        Tfbill* from;
        QStringList listed;
    } cases[] = {
        {bill1, {QStringLiteral("Bar"), QStringLiteral("Table")}},
        {bar, {QStringLiteral("PC1"), QStringLiteral("PC2"), QStringLiteral("Table")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from->BillName.toStdString());
        QStringList listed;
        bool okAtFirst = true;
        // OK is off until an entry is chosen. Cancel then merges nothing, so all four windows
        // remain.
        WhenShown<Tfbillsmerge>([&](Tfbillsmerge& dialog) {
            listed = Entries(dialog.cbbill);
            okAtFirst = dialog.bok->isEnabled();
            dialog.cbbill->setCurrentIndex(0);
            EXPECT_TRUE(dialog.bok->isEnabled());
            testsupport::SaveArtifact(&dialog, QStringLiteral("bill-merge.png"));
            QTest::mouseClick(dialog.bcancel, Qt::LeftButton);
        });
        QTest::mouseClick(c.from->bbmerge, Qt::LeftButton);
        EXPECT_EQ(listed, c.listed);
        EXPECT_FALSE(okAtFirst);
    }
    EXPECT_EQ(BillList.Count(), 4);

    // Two computer bills alone: nothing to choose.
    delete bar;
    delete table;
    bool okEnabled = true;
    int count = -1;
    WhenShown<Tfbillsmerge>([&](Tfbillsmerge& dialog) {
        count = dialog.cbbill->count();
        okEnabled = dialog.bok->isEnabled();
        dialog.accept(); // OK without a choice merges nothing
    });
    QTest::mouseClick(bill1->bbmerge, Qt::LeftButton);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(okEnabled);
    // Both computer bills survive the accepted empty dialog.
    EXPECT_EQ(BillList.Count(), 2);
}

TEST_F(BillWindowTest, MergeMovesEveryItemInOneTransaction) {
    tcomputer* pc = SessionComputer(QStringLiteral("PC1"), At(11, 0));
    Tfbill* session = Made(NewBill(pc));
    Tfbill* bar = PlainBill(QStringLiteral("Bar"));
    AddBillItem(session, QStringLiteral("Coffee"), 0, 2, 12500, 2);
    AddBillItem(session, QStringLiteral("Tea"), 0, 0, MoneyOne, 1);
    // The same text at another price and kind, and rows only on the source.
    AddBillItem(bar, QStringLiteral("Coffee"), 2, 1, 20000, 3);
    AddBillItem(bar, QStringLiteral("Card 60"), 2, 2, 50 * MoneyOne, 1);
    AddBillItem(bar, QStringLiteral("Water"), 0, 0, 8000, 4);
    // VAT is set to NULL directly, because AddBillItem always writes a class. RefreshBill reloads
    // the window from the changed row.
    testsupport::ExecSql(QStringLiteral("update BILLITEM set VAT=NULL where ITEM='Water'"));
    RefreshBill(bar);
    ShowBill(bar);

    const tdump before = DumpAll();
    // Each fault fails one kind of write the merge makes: updating a matched row, inserting an
    // unmatched one, deleting a source row, and deleting the source bill. Every one must undo all
    // the writes, leave no transaction open and keep both windows.
    const char* faults[] = {
        "before update on BILLITEM",
        "before insert on BILLITEM when NEW.ITEM='Water'",
        "before delete on BILLITEM when OLD.ITEM='Card 60'",
        "before delete on BILL",
    };
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        testsupport::InjectFault(QString::fromUtf8(fault));
        WhenShown<Tfbillsmerge>([](Tfbillsmerge& dialog) {
            dialog.cbbill->setCurrentIndex(0);
            QTest::mouseClick(dialog.bok, Qt::LeftButton);
        });
        QTest::mouseClick(bar->bbmerge, Qt::LeftButton);
        testsupport::RemoveFault();
        // Each failed merge shows exactly one error box, carrying the injected message.
        const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.contains(QStringLiteral("injected fault")));
        EXPECT_EQ(DumpAll(), before);
        EXPECT_FALSE(data->database.InTransaction());
        EXPECT_EQ(BillList.Count(), 2);
        EXPECT_EQ(session->Rows().size(), 2u);
    }

    // Started from the plain bill: the computer bill survives.
    QPointer<Tfbill> gone(bar);
    WhenShown<Tfbillsmerge>([](Tfbillsmerge& dialog) {
        EXPECT_EQ(dialog.cbbill->itemText(0), QStringLiteral("PC1"));
        dialog.cbbill->setCurrentIndex(0);
        QTest::mouseClick(dialog.bok, Qt::LeftButton);
    });
    QTest::mouseClick(bar->bbmerge, Qt::LeftButton);
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
    // Only Bar's BILL row goes. The matched Coffee adds 3 to 2 and keeps the target's type 0,
    // price 12500 and VAT 2, while Card 60 and Water are inserted with their own values, the NULL
    // VAT included.
    tdump expected = before;
    expected[QStringLiteral("BILL")] = QStringList{Row(
        {-1, QStringLiteral("PC1"), NullCell, NullCell, NullCell, NullCell, NullCell, NullCell, NullCell})};
    expected[QStringLiteral("BILLITEM")] =
        Sorted({Item(-1, "Coffee", 0, 5, 12500, 2), Item(-1, "Tea", 0, 1, MoneyOne, 0),
                Item(-1, "Card 60", 2, 1, 50 * MoneyOne, 2), Item(-1, "Water", 0, 4, 8000, NullCell)});
    EXPECT_EQ(DumpAll(), expected);
    EXPECT_EQ(BillList.Count(), 1);
    EXPECT_EQ(BillList.At(0), session);
    // The merged rows count at the target's prices, so Coffee is 5 × 12500, not 3 × 20000 + 2 ×
    // 12500.
    EXPECT_EQ(session->ItemsTotal, 5 * 12500 + MoneyOne + 50 * MoneyOne + 4 * 8000);
    // The merged-away window is deleted later, and flushing the deferred deletes frees it so the
    // QPointer can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    // The computer keeps bill -1.
    EXPECT_EQ(pc->BillNo, -1);

    // Two plain bills: the one that started survives; an empty source just
    // goes.
    Tfbill* a = PlainBill(QStringLiteral("A"));
    Tfbill* b = PlainBill(QStringLiteral("B"));
    AddBillItem(a, QStringLiteral("Tea"), 0, 0, MoneyOne, 1);
    // MergeBills(b, a) keeps b, which receives a's row, while a's window leaves BillList.
    MergeBills(b, a);
    EXPECT_EQ(BillList.IndexOf(a), -1);
    EXPECT_EQ(b->Rows().size(), 1u);
    Tfbill* empty = PlainBill(QStringLiteral("Empty"));
    const int32_t emptyNo = empty->BillNo;
    // An empty source has nothing to move, but its window and BILL row still go.
    MergeBills(b, empty);
    EXPECT_EQ(BillList.IndexOf(empty), -1);
    // Dump rows begin with the bill number and a "|", which the loop checks for the empty bill's
    // number.
    const QStringList bills = DumpAll()[QStringLiteral("BILL")];
    for (const QString& row : bills)
        EXPECT_FALSE(row.startsWith(QString::number(emptyNo) + QLatin1Char('|')));
    // The same window, or two computer bills: nothing.
    const tdump now = DumpAll();
    MergeBills(b, b);
    tcomputer* pc2 = SessionComputer(QStringLiteral("PC2"), At(11, 0));
    MergeBills(session, NewBill(pc2));
    // NewBill(pc2) added a BILL row and advanced GENERATOR, so both are set aside before
    // comparing, and nothing else may differ.
    tdump withPc2 = DumpAll();
    withPc2.erase(QStringLiteral("GENERATOR"));
    tdump nowNoGen = now;
    nowNoGen.erase(QStringLiteral("GENERATOR"));
    withPc2[QStringLiteral("BILL")].removeIf(
        [](const QString& row) { return row.contains(QStringLiteral("PC2")); });
    EXPECT_EQ(withPc2, nowNoGen);
    // The session bill, b and the PC2 bill.
    EXPECT_EQ(BillList.Count(), 3);
}

TEST_F(BillWindowTest, CardSoldUsedAsLimitAndPaidFromTheWindow) {
    // A card type of 60 at price 50. LoadCardTypes reads it so the sale dialog can offer it.
    testsupport::ExecSql(
        QStringLiteral("insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Hour card', 60, 50)"));
    LoadCardTypes();
    tcomputer* pc = SessionComputer(QStringLiteral("PC1"), At(11, 30));
    Tfbill* bill = Made(NewBill(pc));
    AddBillItem(bill, QStringLiteral("Coffee"), 0, 2, 12500, 2);
    ShowBill(bill);

    // The card is sold onto the computer's bill.
    {
        // The sale dialog is driven without being shown. Accepting it creates the card and adds it
        // to the chosen bill as a type-2 item at the type's price, with VAT class 2.
        Tfcardnew sale;
        sale.cbtype->setCurrentIndex(0);
        ASSERT_EQ(sale.cbbill->itemText(1), QStringLiteral("PC1"));
        sale.cbbill->setCurrentIndex(1);
        sale.accept();
        ASSERT_TRUE(sale.Created());
        // The first card gets number 1.
        EXPECT_EQ(sale.CID, 1);
    }
    EXPECT_EQ(Sorted(ItemRows()),
              Sorted({Item(-1, "Coffee", 0, 2, 12500, 2), Item(-1, "Hour card", 2, 1, 50 * MoneyOne, 2)}));

    // The customer uses it as the session's limit.
    DialogAnswer = [](tcomputerdialogresult& result) {
        // The fake dialog puts card 1 on the session and makes cards the limit, with no limit
        // value.
        result.Cards = {1};
        result.LimitType = ltCards;
        result.LimitValue = 0;
        return true;
    };
    QTest::mouseClick(bill->bbchange, Qt::LeftButton);
    ASSERT_EQ(pc->Cards.size(), 1u);
    EXPECT_EQ(pc->LimitT, ltCards);
    const QAbstractItemModel* cardLines = bill->lbcards->model();
    ASSERT_EQ(cardLines->rowCount(), 1);
    // The line shows the card's full balance and the minutes used so far.
    EXPECT_EQ(cardLines->data(cardLines->index(0, 0)).toString(),
              FormatCardNumber(1) + QStringLiteral(" (Balance: 60 / used: 30)"));
    EXPECT_EQ(bill->ltotal->text(), QStringLiteral("$52.50")); // the minutes are the card's
    testsupport::SaveArtifact(bill, QStringLiteral("bill-window.png"));

    // Paid from the window 50 minutes after the login: the question, the
    // logout, the pay dialog.
    lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 20)));
    QPointer<Tfbill> window(bill);
    // The first Pay click answers No to the logout question, which leaves the session running.
    msgbox::QueueAnswer(QMessageBox::No);
    QTest::mouseClick(bill->bbpay, Qt::LeftButton);
    EXPECT_TRUE(IsInSession(*pc)); // No: nothing happens
    msgbox::QueueAnswer(QMessageBox::Yes);
    money due = 0;
    // The pay dialog reads the amount due, 2 × 1.25 + 50.00 = 52.50, and pays it at once.
    WhenShown<Tfpay>([&due](Tfpay& dialog) {
        due = dialog.Amount;
        QTest::mouseClick(dialog.bbpay, Qt::LeftButton);
    });
    QTest::mouseClick(bill->bbpay, Qt::LeftButton);
    EXPECT_EQ(due, 52 * MoneyOne + 5000);
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    // Both clicks raised the same question, and the second is the one answered Yes.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].text, QStringLiteral("The computer must be logged off before payment\n"
                                            "Do you want to continue and log the computer off?"));

    const QString user = GetUserNameText();
    tdump expected;
    // Payment turns open bill -1 into bill 1 with a ten-digit name, and stamps the user, the time
    // and the VAT settings.
    expected[QStringLiteral("BILL")] = {
        Row({1, QStringLiteral("0000000001"), user, At(12, 20), 0, MoneyCell(ServerConfig.VAT1),
             MoneyCell(ServerConfig.VAT2), NullCell, NullCell})};
    // A computer line is added for the 00:50 from 11:30 to 12:20, at price 0 because the card
    // covered the minutes, with ComputerVAT 2.
    expected[QStringLiteral("BILLITEM")] = Sorted({
        Item(1, "Coffee", 0, 2, 12500, 2),
        Item(1, "Computer (00:50, PC1)", 1, 1, 0, 2),
        Item(1, "Hour card", 2, 1, 50 * MoneyOne, 2),
    });
    expected[QStringLiteral("BILLPAYMENT")] = {Row({1, 1, ServerConfig.ReceiptCash, MoneyCell(due)})};
    // The transaction records 3000 for the 50 minutes, price 0, and links to bill 1.
    expected[QStringLiteral("TRANSACTION")] = {Row({1, user, QStringLiteral("PC1"), At(11, 30), At(12, 20),
                                                    3000, MoneyCell(0), NullCell, NullCell, 1, QString()})};
    // The card's balance drops from 60 by the 50 minutes used to 10, and CARDHISTORY records the
    // balance of 60 before and the 50 used.
    expected[QStringLiteral("CARD")] = {
        Row({1, At(12, 0), QStringLiteral("Hour card"), 60, 10, QString(), QString()})};
    expected[QStringLiteral("CARDHISTORY")] = {Row({1, 1, 60, 50})};
    expected[QStringLiteral("CARDTYPE")] = {Row({QStringLiteral("Hour card"), 60, MoneyCell(50 * MoneyOne)})};
    expected[QStringLiteral("GENERATOR")] = Sorted({
        Row({QStringLiteral("BILL-BILLNO--1"), 1}),
        Row({QStringLiteral("BILL-BILLNO-0"), -1}),
        Row({QStringLiteral("CARD-CID--1"), 1}),
        Row({QStringLiteral("TRANSACTION-TID--1"), 1}),
    });
    // COMPUTER and PRICELIST are not compared, and empty tables are dropped, so only the tables
    // the payment wrote are checked.
    tdump actual = DumpAll();
    actual.erase(QStringLiteral("COMPUTER"));
    actual.erase(QStringLiteral("PRICELIST"));
    for (auto it = actual.begin(); it != actual.end();)
        it = it->second.isEmpty() ? actual.erase(it) : std::next(it);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(pc->BillNo, 0);
    EXPECT_EQ(BillList.Count(), 0);
    // Carries out the deferred delete of the paid window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// A bill is paid by one dialog. Pay pressed again while the bill's pay
// dialog is open (through the button's click, as an accessibility tool
// reaches the window the dialog blocks) opens no second dialog; a window
// paid by another way meanwhile is never read again by the open dialog.
TEST_F(BillWindowTest, OnePayDialogPerBill) {
    // Each case runs one action while the first pay dialog is open: pressing Pay again, or closing
    // the bill by another route.
    struct tcase {
        const char* name;
        std::function<void(Tfbill*)> meanwhile; // run while the first dialog is open
    } cases[] = {
        {"Pay pressed again",
         [](Tfbill* bill) {
             bill->bbpay->click();
         }},
        {"paid elsewhere",
         [](Tfbill* bill) {
             CloseBill(bill, false);
         }},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        Tfbill* bill = PlainBill(QStringLiteral("Bar"));
        ShowBill(bill);
        // Index 3 is Water, and one item gives the bill something to pay.
        Choose(bill, 3); // Water
        QTest::mouseClick(bill->bbadd, Qt::LeftButton);
        ASSERT_EQ(ItemRows().size(), 1);
        QPointer<Tfbill> window(bill);
        int dialogs = 0;
        bool firstClosed = false;
        // Inside the first dialog, a zero timer is queued that would count and pay any second pay
        // dialog that became the active modal. The case's action then runs while the first dialog
        // is still open.
        WhenShown<Tfpay>([&](Tfpay& first) {
            ++dialogs;
            // A second pay dialog, should one open, pays at once.
            QTimer::singleShot(0, [&dialogs, &first] {
                auto* other = qobject_cast<Tfpay*>(QApplication::activeModalWidget());
                if (other && other != &first) {
                    ++dialogs;
                    other->bbpay->click();
                }
            });
            c.meanwhile(bill);
            // Frees any window that CloseBill scheduled for deletion before the first dialog acts,
            // so the dialog must not reach it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Pays in the first dialog. If it refuses and stays open, Cancel closes it so that the
            // click below can return.
            first.bbpay->click();
            firstClosed = !first.isVisible();
            if (!firstClosed)
                first.bbcancel->click();
        });
        QTest::mouseClick(bill->bbpay, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Only the first dialog was ever counted, one payment row exists, and no pay dialog
        // remains recorded for the bill.
        EXPECT_EQ(dialogs, 1);
        EXPECT_TRUE(firstClosed);
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(DumpAll()[QStringLiteral("BILLPAYMENT")].size(), 1);
        EXPECT_EQ(OpenPayDialog(bill), nullptr);
        EXPECT_TRUE(msgbox::TakeShown().isEmpty());
        // Clears the payments, items and bills so that the next case starts from the same empty
        // state.
        for (const char* table : {"BILLPAYMENT", "BILLITEM", "BILL"})
            testsupport::ExecSql(QStringLiteral("delete from ") + QLatin1String(table));
    }
}

} // namespace
