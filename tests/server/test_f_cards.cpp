// Prepaid cards: the card types, the card rows, the sale dialog and the card
// list, against a real database file made from the schema script.
#include "common/clock.h"
#include "common/messagebox.h"
#include "platform/database/database.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_cardnew.h"
#include "server/billing/f_cards.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "tests/server/billingtest.h"
#include "tests/support/tablerows.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>
#include <optional>

namespace {

using testsupport::DumpAll;
using testsupport::MoneyCell;
using testsupport::NullCell;
using testsupport::Row;
using testsupport::tdump;

// Fixture for the card tests: on top of the billing fixture it sets ComputerVAT to 1 and stores
// two card types, "Hour card" for 60 at 50 and "Day card" for 600 at 400.5, which every test then
// loads or deliberately leaves unloaded.
class CardsTest : public BillingTest {
protected:
    void SetUp() override {
        BillingTest::SetUp();
        // A fatal failure in the base setup leaves no usable database, so the card types are not
        // inserted.
        if (HasFatalFailure())
            return;
        ServerConfig.ComputerVAT = 1;
        testsupport::ExecSql(
            QStringLiteral("insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Hour card', 60, 50)"));
        testsupport::ExecSql(QStringLiteral(
            "insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Day card', 600, 400.5)"));
    }

    // Builds the expected CARD dump row: card number, current clock time, description, the amount
    // in two columns, holder and note; the comparison only holds while the clock reads the same as
    // when the card was written.
    static QString Card(int cid, const char* description, int amount, QVariant holder, QVariant note) {
        return Row({cid, lumoraclock::Now(), QString::fromUtf8(description), amount, amount, holder, note});
    }
};

TEST_F(CardsTest, CardTypesAndCardRows) {
    // "Day card" comes first although it was inserted second, so list order does not follow insert
    // order.
    LoadCardTypes();
    ASSERT_EQ(CardTypeList.size(), 2u);
    EXPECT_EQ(CardTypeList[0].Description, QStringLiteral("Day card"));
    EXPECT_EQ(CardTypeList[0].Amount, 600);
    // The price 400.5 reads back as 4005000, so prices are held as scaled integers.
    EXPECT_EQ(CardTypeList[0].Price, 4005000);
    EXPECT_EQ(CardTypeList[1].Description, QStringLiteral("Hour card"));
    // A failing read is swallowed and keeps the list.
    testsupport::ExecSql(QStringLiteral("drop table CARDTYPE"));
    LoadCardTypes();
    EXPECT_EQ(CardTypeList.size(), 2u);

    // A card number with no row has balance 0 rather than an error.
    EXPECT_EQ(GetCardBalance(7), 0);
    // The holder contains "%s" to show it is stored and dumped literally, not used as a format.
    InsertCard(7, 60, QStringLiteral("Hour card"), QStringLiteral("Ann %s"), QString());
    EXPECT_EQ(GetCardBalance(7), 60);
    EXPECT_EQ(DumpAll()[QStringLiteral("CARD")],
              QStringList{Card(7, "Hour card", 60, QStringLiteral("Ann %s"), QString())});
    // A second card with the same number is refused by the database with db::Error.
    EXPECT_THROW(InsertCard(7, 60, QStringLiteral("Hour card"), QString(), QString()), db::Error);
}

// Runs f on the sale dialog once it is shown.
void WhenSaleShown(std::function<void(Tfcardnew&)> f) {
    // The callback runs on the modal dialog; the click that opens it returns only after the
    // callback has closed it.
    testsupport::WhenModalShown<Tfcardnew>(std::move(f));
}

TEST_F(CardsTest, SaleOntoNewAndOpenBills) {
    LoadCardTypes();
    Tfcards cards;
    // No cards exist yet, so the list starts empty.
    ASSERT_EQ(cards.dbgcard->model()->rowCount(), 0);

    // Onto a new bill: the name is asked, then everything is written at once.
    NameAnswers = {QStringLiteral("Counter")};
    QString shownNumber;
    bool stillOpen = false;
    WhenSaleShown([&](Tfcardnew& dialog) {
        // The card number stays masked until the sale is written.
        EXPECT_EQ(dialog.ecid->text(), QStringLiteral("**********"));
        EXPECT_EQ(dialog.cbtype->count(), 2);
        EXPECT_EQ(dialog.cbtype->itemText(0), QStringLiteral("600 min. - Day card"));
        EXPECT_EQ(dialog.cbtype->currentIndex(), -1);
        // OK stays disabled while no card type is chosen.
        EXPECT_FALSE(dialog.bok->isEnabled());
        EXPECT_EQ(dialog.cbbill->itemText(0), QStringLiteral("*Create new bill*"));
        EXPECT_EQ(dialog.cbbill->currentIndex(), 0);
        EXPECT_EQ(dialog.eholder->maxLength(), 40);
        EXPECT_EQ(dialog.enote->maxLength(), 40);
        // Index 1 is "Hour card", the combo following the loaded list order.
        dialog.cbtype->setCurrentIndex(1);
        EXPECT_TRUE(dialog.bok->isEnabled());
        QTest::keyClicks(dialog.eholder, QStringLiteral("Ann"));
        // The first OK sells; the dialog then stays open to show the assigned number, with Cancel,
        // type and bill locked.
        QTest::mouseClick(dialog.bok, Qt::LeftButton); // sells
        shownNumber = dialog.ecid->text();
        stillOpen = dialog.isVisible();
        EXPECT_FALSE(dialog.bcancel->isEnabled());
        EXPECT_FALSE(dialog.cbtype->isEnabled());
        EXPECT_FALSE(dialog.cbbill->isEnabled());
        testsupport::SaveArtifact(&dialog, QStringLiteral("card-sale.png"));
        // Esc and the close box are refused now; OK closes.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        EXPECT_TRUE(dialog.isVisible());
        // A second OK on the sold dialog closes it.
        QTest::mouseClick(dialog.bok, Qt::LeftButton);
    });
    QTest::mouseClick(cards.bbnew, Qt::LeftButton);
    EXPECT_TRUE(stillOpen);
    // The first card sold gets number 1, formatted as the dialog showed it.
    EXPECT_EQ(shownNumber, FormatCardNumber(1));
    ASSERT_EQ(BillList.Count(), 1);
    Tfbill* counter = BillList.At(0);
    EXPECT_EQ(counter->BillName, QStringLiteral("Counter"));
    tdump rows = DumpAll();
    EXPECT_EQ(rows[QStringLiteral("CARD")],
              QStringList{Card(1, "Hour card", 60, QStringLiteral("Ann"), QString())});
    // The new bill is stored with number -1, matching the BILL generator row below.
    EXPECT_EQ(rows[QStringLiteral("BILL")],
              QStringList{Row({-1, QStringLiteral("Counter"), NullCell, NullCell, NullCell, NullCell,
                               NullCell, NullCell, NullCell})});
    EXPECT_EQ(rows[QStringLiteral("BILLITEM")], QStringList{Row({-1, QStringLiteral("Hour card"), 2, NullCell,
                                                                 1, MoneyCell(50 * MoneyOne), 1})});
    // Both generators advance with the sale: bills counting at -1 and cards at 1.
    EXPECT_EQ(rows[QStringLiteral("GENERATOR")], (QStringList{Row({QStringLiteral("BILL-BILLNO-0"), -1}),
                                                              Row({QStringLiteral("CARD-CID--1"), 1})}));
    EXPECT_EQ(cards.dbgcard->model()->rowCount(), 1);
    // The open bill's in-memory total follows the 50 written to BILLITEM.
    EXPECT_EQ(counter->ItemsTotal, 50 * MoneyOne);

    // A second card of the type onto the open bill raises the item's amount.
    WhenSaleShown([](Tfcardnew& dialog) {
        EXPECT_EQ(dialog.cbbill->itemText(1), QStringLiteral("Counter"));
        dialog.cbtype->setCurrentIndex(1);
        dialog.cbbill->setCurrentIndex(1);
        QTest::mouseClick(dialog.bok, Qt::LeftButton);
        QTest::mouseClick(dialog.bok, Qt::LeftButton);
    });
    QTest::mouseClick(cards.bbnew, Qt::LeftButton);
    rows = DumpAll();
    // The same card type on the same bill raises the existing item's amount to 2 instead of adding
    // a second item.
    EXPECT_EQ(rows[QStringLiteral("BILLITEM")], QStringList{Row({-1, QStringLiteral("Hour card"), 2, NullCell,
                                                                 2, MoneyCell(50 * MoneyOne), 1})});
    EXPECT_EQ(rows[QStringLiteral("CARD")].size(), 2);
    EXPECT_EQ(counter->ItemsTotal, 100 * MoneyOne);
    // The list shows the newest card first, with its number.
    ASSERT_EQ(cards.dbgcard->model()->rowCount(), 2);
    const QAbstractItemModel* model = cards.dbgcard->model();
    // Row 0 is card 2, so the newest card is listed first.
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), FormatCardNumber(2));
    // Row 1 is card 1: column 3 shows its 60 and column 4 the holder.
    EXPECT_EQ(model->data(model->index(1, 4)).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(model->data(model->index(1, 3)).toString(), QStringLiteral("60"));
    // Column 0 is sized wide enough for the formatted card number.
    EXPECT_GE(cards.dbgcard->columnWidth(0), 72);
    cards.show();
    testsupport::SaveArtifact(&cards, QStringLiteral("card-list.png"));
    // A sale that succeeds shows no message box.
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

TEST_F(CardsTest, NothingSoldWithoutABillOrCardTypes) {
    // No card types: an error box, no dialog.
    Tfcards cards;
    // No card types are loaded here, so the button shows an error instead of opening the dialog.
    QTest::mouseClick(cards.bbnew, Qt::LeftButton);
    QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("First you must define some prepaid card in Configuration"));

    LoadCardTypes();
    const tdump before = DumpAll();
    // The bill-name prompt cancelled: the dialog stays empty; Cancel closes.
    NameAnswers = {std::nullopt};
    bool emptyAfter = false;
    WhenSaleShown([&](Tfcardnew& dialog) {
        dialog.cbtype->setCurrentIndex(0);
        QTest::mouseClick(dialog.bok, Qt::LeftButton);
        // A cancelled prompt sells nothing and leaves the dialog open with Cancel still usable.
        emptyAfter = !dialog.Created() && dialog.isVisible() && dialog.bcancel->isEnabled();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(cards.bbnew, Qt::LeftButton);
    EXPECT_TRUE(emptyAfter);
    // Nothing was written to any table.
    EXPECT_EQ(DumpAll(), before);
    EXPECT_EQ(BillList.Count(), 0);
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

TEST_F(CardsTest, FailedSaleLeavesEveryTableAsBefore) {
    LoadCardTypes();
    NameAnswers = {QStringLiteral("Open")};
    // An open bill holding one "Tea" item, which every failed sale below must leave untouched.
    Tfbill* open = NewBill(nullptr);
    AddBillItem(open, QStringLiteral("Tea"), 0, 0, MoneyOne, 1);
    const tdump before = DumpAll();
    const char* faults[] = {
        "before insert on BILL",
        "before insert on GENERATOR when NEW.GENNAME='CARD-CID--1'",
        "before insert on CARD",
        "before insert on BILLITEM",
    };
    // Each fault is tried both when selling onto a new bill and onto the open bill.
    for (const bool newBill : {true, false}) {
        for (const char* fault : faults) {
            // A sale onto the open bill never inserts a BILL row, so that fault would never fire.
            if (!newBill && QByteArray(fault) == "before insert on BILL")
                continue;
            SCOPED_TRACE(std::string(fault) + (newBill ? " (new bill)" : " (open bill)"));
            testsupport::InjectFault(QString::fromUtf8(fault));
            // Refilled on every pass because a new-bill sale takes one answer from the queue.
            NameAnswers = {QStringLiteral("New")};
            bool emptyAfter = false;
            // The dialog is not shown; accept() runs the sale directly.
            Tfcardnew dialog;
            dialog.cbtype->setCurrentIndex(0);
            // Index 0 asks for a new bill and index 1 is the open bill.
            dialog.cbbill->setCurrentIndex(newBill ? 0 : 1);
            dialog.accept();
            emptyAfter = !dialog.Created() && dialog.bcancel->isEnabled();
            testsupport::RemoveFault();
            EXPECT_TRUE(emptyAfter);
            // The injected fault rolls back the whole sale, so every table matches the snapshot
            // and no transaction is left open.
            EXPECT_EQ(DumpAll(), before);
            EXPECT_FALSE(data->database.InTransaction());
            // No new bill stays in the list, and the open bill keeps its single item and total.
            EXPECT_EQ(BillList.Count(), 1);
            EXPECT_EQ(open->Rows().size(), 1u);
            EXPECT_EQ(open->ItemsTotal, MoneyOne);
            const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].kind, msgbox::Kind::Error);
            // Each failure shows exactly one error box carrying the database message.
            EXPECT_TRUE(shown[0].text.contains(QStringLiteral("injected fault")));
        }
    }
}

} // namespace
