// The session dialog on its own, over a real database: what it shows for a
// computer, what it returns, the close checks in their order, the prepaid
// cards added by number, and the registered-customer rules.
#include "server/console/f_computer.h"

#include "common/messagebox.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_cards.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "server/core/u_session.h"
#include "tests/support/modalscript.h"
#include "tests/support/tablerows.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

using testsupport::ModalScript;

// Every test runs at this fixed moment. Room() dates PC2's login 50 minutes before it, so the
// session has used exactly 50 minutes whatever the real clock says.
const QDateTime StartTime(QDate(2026, 3, 2), QTime(10, 0, 0));
// Card numbers the stub hands out, one for each Add click. SetUp empties the queue, and a script
// fills it just before it clicks bbcardadd.
QStringList CardAnswers;

// Stands in for Tfcomputer::InputCardNumber. It moves the next queued answer into value and
// returns true, or returns false when the queue is empty, the same outcome as an input box the
// operator cancels.
bool AnswerCard(QWidget*, const QString&, const QString&, QString& value) {
    if (CardAnswers.isEmpty())
        return false;
    value = CardAnswers.takeFirst();
    return true;
}

using testsupport::BoxTexts;

// Each test gets its own database file with three discounts and three prepaid cards, a frozen
// clock, and a dialog built by Make(). Room() then adds the computers the test needs.
class SessionDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // US English, so minutes and amounts are parsed and shown with a dot, as the expected
        // texts assume.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        ResetPriceScheme();
        lumoraclock::SetFixed(StartTime);
        // Throws away any message boxes recorded earlier, so BoxTexts() in the test sees only the
        // boxes that test raised.
        msgbox::TakeShown();
        ASSERT_TRUE(m_database.Create(QStringLiteral("fcomputer-XXXXXX"), "pw"));
        data = m_database.Data();
        Execute("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Student', 10)");
        Execute("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Senior', 20)");
        // The lower-case copy of Student, at the same rate, lets the change test show that the
        // stored description is matched exactly and not case-insensitively.
        Execute("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('student', 10)");
        // Two cards with minutes, one used up.
        Execute("insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) values (101, 46000, '1h', 60, "
                "60)");
        // Card 101 is full at 60 of 60 minutes, and card 102 has 90 of its 120 left. Card 103, at
        // a balance of 0, is used up and is refused when offered.
        Execute("insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) values (102, 46000, '2h', "
                "120, 90)");
        Execute(
            "insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) values (103, 46000, '1h', 60, 0)");
        // The dialog's card prompt is replaced for the whole test, so each Add reads CardAnswers
        // instead of opening an input box.
        Tfcomputer::InputCardNumber = AnswerCard;
        CardAnswers.clear();
    }
    void TearDown() override {
        // The dialog is destroyed while the computer list and the database it read still exist.
        // Only then are the list cleared, the global data pointer nulled and the file removed.
        m_dialog.reset();
        ComputerList.Clear();
        data = nullptr;
        m_database.Remove();
        // Puts the clock back on real time before the server configuration is reset for the next
        // test.
        lumoraclock::Release();
        ResetServerConfig();
        msgbox::TakeShown();
    }
    static void Execute(const char* statement) { testsupport::ExecSql(QLatin1String(statement)); }
    // Builds a new dialog and publishes it through the global fcomputer pointer. FormCreate fills
    // the discount combo from the DISCOUNT rows, so it depends on the inserts made in SetUp.
    void Make() {
        m_dialog = std::make_unique<Tfcomputer>();
        fcomputer = m_dialog.get();
        m_dialog->FormCreate();
    }
    // PC2 in session for 50 minutes: time limit 60, Student, card 102,
    // customer Anna. PC1 free.
    tcomputer* Room() {
        // PC1 is registered with no stored state, so it is free.
        RegisterComputer(nullptr, QStringLiteral("PC1"), {});
        tstoredstate pc2;
        // Login time is 50 minutes before StartTime, so the fixed clock sees 50 minutes used.
        pc2.Login = lumoraclock::FromDateTime(StartTime.addSecs(-50 * 60));
        pc2.LimitT = ltTime;
        // The time limit of 60 minutes is held in money units, hence the MoneyOne factor. The
        // dialog returns minutes the same way, for example 90 * MoneyOne.
        pc2.LimitV = 60 * MoneyOne;
        pc2.DiscountD = QStringLiteral("Student");
        pc2.DiscountR = 10 * MoneyOne;
        pc2.CustomerName = QStringLiteral("Anna");
        // The stored session starts with a BillNo of -1.
        pc2.BillNo = -1;
        tcomputer* computer = RegisterComputer(nullptr, QStringLiteral("PC2"), {}, pc2);
        // Card 102 goes to PC2. RecalcComputer then brings the session's figures up to date with
        // that card before any dialog reads them.
        SetCards(*computer, {102});
        RecalcComputer(*computer);
        return computer;
    }
    // Looks up a widget by object name inside the running modal dialog, returning null if there is
    // none.
    template <class T> T* Child(QDialog* d, const char* name) {
        return d->findChild<T*>(QLatin1String(name));
    }
    // Runs the dialog modally while the script answers it. Afterwards every scripted step must
    // have run and no unplanned modal window may have shown. The return value is
    // ExecuteComputerDialog's: true for OK, false for Cancel or for a call with no computers.
    bool Run(const QStringList& names, bool editable, ModalScript& script, tcomputerdialogresult& result) {
        const bool ok = m_dialog->ExecuteComputerDialog(names, QStringLiteral("Caption"), editable, result);
        EXPECT_TRUE(script.Done());
        EXPECT_TRUE(script.Unexpected().isEmpty())
            << script.Unexpected().join(QLatin1Char(',')).toStdString();
        return ok;
    }

    testsupport::TestDatabase m_database;
    std::unique_ptr<Tfcomputer> m_dialog;
};

TEST_F(SessionDialogTest, LoginReturnsTheChoicesAndKeepsTheNameForTheNextUse) {
    Make();
    Room();
    // Four entries: the *None* choice first, then the three DISCOUNT rows.
    EXPECT_EQ(m_dialog->cbdiscount->count(), 4);
    EXPECT_EQ(m_dialog->cbdiscount->itemText(0), QStringLiteral("*None*"));
    tcomputerdialogresult result;
    ModalScript script;
    // A login on a free computer, with the computer choice editable. Every control starts neutral:
    // no limit, no discount, no cards, and the minutes combo dimmed until its radio is chosen.
    script.Then("fcomputer", [this](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Caption"));
        auto* computers = Child<QComboBox>(d, "cbcomputer");
        EXPECT_EQ(computers->currentText(), QStringLiteral("PC1"));
        EXPECT_TRUE(Child<QRadioButton>(d, "rblimitnone")->isChecked());
        EXPECT_EQ(Child<QComboBox>(d, "cbdiscount")->currentIndex(), 0);
        EXPECT_EQ(Child<QListWidget>(d, "lbcards")->count(), 0);
        EXPECT_FALSE(Child<QComboBox>(d, "cblimitt")->isEnabled());
        // Index 2 is Student in the combo's order; the change test below confirms the same index
        // for the exact description.
        Child<QComboBox>(d, "cbdiscount")->setCurrentIndex(2); // Student (by description order)
        Child<QRadioButton>(d, "rblimitt")->click();
        EXPECT_TRUE(Child<QComboBox>(d, "cblimitt")->isEnabled());
        // Choosing the time limit enables the minutes combo and should move the focus there. Under
        // the offscreen platform the window may not be active, and then focus cannot be checked.
        EXPECT_TRUE(Child<QComboBox>(d, "cblimitt")->hasFocus() || !d->isActiveWindow());
        Child<QComboBox>(d, "cblimitt")->setEditText(QStringLiteral("90"));
        // Surrounding spaces and a tab between the words, which the returned name must lose.
        Child<QLineEdit>(d, "ercname")->setText(QStringLiteral("  Jan \t Novak "));
        // One card is queued, so the single Add click below takes card 101.
        CardAnswers << FormatCardNumber(101);
        Child<QPushButton>(d, "bbcardadd")->click();
        Child<QPushButton>(d, "bok")->click();
    });
    ASSERT_TRUE(Run({QStringLiteral("PC1")}, true, script, result));
    // The result names the PC1 entry of the global list and returns the choices as set. The limit
    // is 90 minutes in money units. The card list holds 101 alone. The name is trimmed, with its
    // inner whitespace reduced to one space.
    EXPECT_EQ(result.Computer, FindComputer(QStringLiteral("PC1")));
    EXPECT_EQ(result.Discount.Description, QStringLiteral("Student"));
    EXPECT_EQ(result.Discount.Rate, 10 * MoneyOne);
    EXPECT_EQ(result.LimitType, ltTime);
    EXPECT_EQ(result.LimitValue, 90 * MoneyOne);
    EXPECT_EQ(result.Cards, std::vector<int32_t>({101}));
    EXPECT_EQ(result.CustomerName, QStringLiteral("Jan Novak"));
    // A valid login raises no message box.
    EXPECT_TRUE(BoxTexts().isEmpty());

    // The next login shows the name of the last use; Cancel gives false.
    ModalScript again;
    // Only the customer name carries over to the next use, and it comes back exactly as typed,
    // spaces included. The limit returns to none.
    again.Then("fcomputer", [this](QDialog* d) {
        EXPECT_EQ(Child<QLineEdit>(d, "ercname")->text(), QStringLiteral("  Jan \t Novak "));
        EXPECT_TRUE(Child<QRadioButton>(d, "rblimitnone")->isChecked());
        Child<QPushButton>(d, "bcancel")->click();
    });
    // Cancel makes ExecuteComputerDialog return false.
    EXPECT_FALSE(Run({QStringLiteral("PC1")}, true, again, result));
    // An empty list shows nothing.
    ModalScript none;
    // With no computer to offer, the dialog never opens. The empty script is therefore done at
    // once, and the call returns false.
    EXPECT_FALSE(Run({}, true, none, result));
}

TEST_F(SessionDialogTest, ChangeShowsTheSessionAndRefusesALimitBelowIt) {
    Make();
    tcomputer* pc2 = Room();
    // Without the card the session has a price to compare with.
    pc2->Cards.clear();
    // With the card gone, the recalculation leaves the session owing money for its 50 minutes.
    // That gives the amount limit a current price to be compared with.
    RecalcComputer(*pc2);
    tcomputerdialogresult result;
    ModalScript script;
    script.Then("fcomputer", [this](QDialog* d) {
        // Changing a running session shows its stored choices: PC2, Student at index 2, a time
        // limit of 60 minutes, and Anna.
        EXPECT_EQ(Child<QComboBox>(d, "cbcomputer")->currentText(), QStringLiteral("PC2"));
        // The exact description picks "Student", not "student".
        EXPECT_EQ(Child<QComboBox>(d, "cbdiscount")->currentText(), QStringLiteral("10% - Student"));
        EXPECT_EQ(Child<QComboBox>(d, "cbdiscount")->currentIndex(), 2);
        EXPECT_TRUE(Child<QRadioButton>(d, "rblimitt")->isChecked());
        auto* minutes = Child<QComboBox>(d, "cblimitt");
        EXPECT_EQ(minutes->currentText(), QStringLiteral("60"));
        EXPECT_EQ(Child<QLineEdit>(d, "ercname")->text(), QStringLiteral("Anna"));
        auto* ok = Child<QPushButton>(d, "bok");
        // The limit checks, in their order, with the field to mend focused.
        struct Case {
            const char* radio;
            const char* text;
            tres error;
        };
        // Each case picks a limit type, types a value and presses OK, and the dialog must stay
        // open with exactly one box. Zero, negative, unreadable and empty values fail the first
        // check. 45 minutes is below the 50 already used, and 40 as an amount is below the price
        // the session already owes, so both fail the second check.
        const Case cases[] = {
            {"rblimitt", "0", rsLimitGreaterThanZero},   {"rblimitt", "-5", rsLimitGreaterThanZero},
            {"rblimitt", "abc", rsLimitGreaterThanZero}, {"rblimitt", "", rsLimitGreaterThanZero},
            {"rblimitp", "0", rsLimitGreaterThanZero},   {"rblimitp", "-1", rsLimitGreaterThanZero},
            {"rblimitt", "45", rsLimitAboveCurrent},     {"rblimitp", "40", rsLimitAboveCurrent},
        };
        for (const Case& c : cases) {
            Child<QRadioButton>(d, c.radio)->click();
            // A time limit is typed into the editable minutes combo, and an amount limit into the
            // elimitp edit.
            if (QLatin1String(c.radio) == QLatin1String("rblimitt"))
                minutes->setEditText(QLatin1String(c.text));
            else
                Child<QLineEdit>(d, "elimitp")->setText(QLatin1String(c.text));
            ok->click();
            EXPECT_TRUE(d->isVisible()) << c.radio << " " << c.text;
            // BoxTexts() takes the boxes raised so far and clears them, so each case compares only
            // its own message.
            EXPECT_EQ(BoxTexts(), QStringList({ResText(c.error)})) << c.radio << " " << c.text;
        }
        // 50 minutes equals the time already used and is accepted. Only a limit below the current
        // use is refused.
        Child<QRadioButton>(d, "rblimitt")->click();
        minutes->setEditText(QStringLiteral("50"));
        ok->click();
    });
    ASSERT_TRUE(Run({QStringLiteral("PC2")}, true, script, result));
    EXPECT_TRUE(BoxTexts().isEmpty());
    // The result carries the new limit and, since the cards were cleared before opening, an empty
    // card list.
    EXPECT_EQ(result.LimitValue, 50 * MoneyOne);
    EXPECT_TRUE(result.Cards.empty());
    // The dialog only reports the choices. PC2 keeps its old 60-minute limit until the caller
    // applies the result.
    EXPECT_EQ(pc2->LimitV, 60 * MoneyOne); // the caller applies the choices
}

TEST_F(SessionDialogTest, LogoutDimsTheLimitButKeepsCardsAndAsksForTheName) {
    // With registered customers on, the name group is shown and OK requires a name.
    ServerConfig.RegisteredCustomers = true;
    Make();
    tcomputer* pc2 = Room();
    // The stored name is cleared, so the name edit has nothing to offer on its own.
    pc2->CustomerName.clear();
    RegisterComputer(nullptr, QStringLiteral("PC3"), {});
    // PC3 holds card 101, so offering 101 on PC2 must be refused as held by PC3.
    SetCards(*FindComputer(QStringLiteral("PC3")), {101});
    tcomputerdialogresult result;
    ModalScript script;
    // Logout runs with editable false. The limit group and the discount are dimmed, but the card
    // list can still be changed and the name is still asked for.
    script.Then("fcomputer", [this](QDialog* d) {
        auto* limit = Child<QGroupBox>(d, "gblimit");
        EXPECT_FALSE(limit->isEnabled());
        EXPECT_FALSE(Child<QComboBox>(d, "cbdiscount")->isEnabled());
        // The session's own choice is the one undimmed within the group.
        EXPECT_TRUE(Child<QRadioButton>(d, "rblimitt")->isEnabledTo(limit));
        EXPECT_FALSE(Child<QRadioButton>(d, "rblimitnone")->isEnabledTo(limit));
        EXPECT_FALSE(Child<QRadioButton>(d, "rblimitp")->isEnabledTo(limit));
        EXPECT_TRUE(Child<QGroupBox>(d, "gbregisteredcustomers")->isVisible());
        // Cards: used up or a wrong check digit, held elsewhere, twice.
        CardAnswers << FormatCardNumber(103) << QStringLiteral("00001012") << FormatCardNumber(101)
                    << FormatCardNumber(102) << FormatCardNumber(102);
        // Five Add clicks take the five queued answers. 103, used up, and the hand-typed number
        // are both invalid. 101 is held by PC3. 102, already in PC2's own list, is reported as
        // held by PC2 both times it is offered. The list ends with 102 alone.
        for (int i = 0; i < 5; ++i)
            Child<QPushButton>(d, "bbcardadd")->click();
        EXPECT_EQ(BoxTexts(),
                  QStringList({ResText(rsInvalidCardNumber), ResText(rsInvalidCardNumber),
                               ResFormat(rsCardAssigned, {FormatCardNumber(101), QStringLiteral("PC3")}),
                               ResFormat(rsCardAssigned, {FormatCardNumber(102), QStringLiteral("PC2")}),
                               ResFormat(rsCardAssigned, {FormatCardNumber(102), QStringLiteral("PC2")})}));
        auto* cards = Child<QListWidget>(d, "lbcards");
        ASSERT_EQ(cards->count(), 1);
        // A list entry shows the card number followed by its remaining balance, 90 minutes for
        // card 102.
        EXPECT_EQ(cards->item(0)->text(), FormatCardNumber(102) + QStringLiteral(" (Balance: 90)"));
        cards->setCurrentRow(0);
        // Removing the selected card empties the list, so the result carries no cards.
        Child<QPushButton>(d, "bbcardremove")->click();
        EXPECT_EQ(cards->count(), 0);
        // A name made only of spaces counts as empty. OK is refused with rsEnterCustomerName, and
        // the focus goes to the name edit where the window is active.
        Child<QLineEdit>(d, "ercname")->setText(QStringLiteral("   "));
        Child<QPushButton>(d, "bok")->click();
        EXPECT_EQ(BoxTexts(), QStringList({ResText(rsEnterCustomerName)}));
        EXPECT_TRUE(Child<QLineEdit>(d, "ercname")->hasFocus() || !d->isActiveWindow());
        Child<QLineEdit>(d, "ercname")->setText(QStringLiteral("Eva"));
        // Saves a screenshot of the filled logout dialog as a test artifact.
        testsupport::SaveArtifact(d, QStringLiteral("session_dialog_logout.png"));
        Child<QPushButton>(d, "bok")->click();
    });
    ASSERT_TRUE(Run({QStringLiteral("PC2")}, false, script, result));
    EXPECT_EQ(result.CustomerName, QStringLiteral("Eva"));
    EXPECT_TRUE(result.Cards.empty());
    // Although dimmed, the limit still comes back as the session's own type.
    EXPECT_EQ(result.LimitType, ltTime);
}

TEST_F(SessionDialogTest, WithoutRegisteredCustomersTheNameGroupGoesAndTheDialogIsShorter) {
    ServerConfig.RegisteredCustomers = true;
    Make();
    // Height with the customer group present, to compare with a dialog built without it.
    const int tall = m_dialog->sizeHint().height();
    m_dialog.reset();
    // The setting is read when the dialog is built, so the dialog is made again after changing it.
    ServerConfig.RegisteredCustomers = false;
    Make();
    EXPECT_LT(m_dialog->sizeHint().height(), tall);
    // The group stays in the form but is hidden, which is why the size hint shrinks.
    EXPECT_FALSE(m_dialog->gbregisteredcustomers->isVisibleTo(m_dialog.get()));
    // Input lengths: 40 characters for the name, 6 for an amount, 3 digits for minutes.
    EXPECT_EQ(m_dialog->ercname->maxLength(), 40);
    EXPECT_EQ(m_dialog->elimitp->maxLength(), 6);
    EXPECT_EQ(m_dialog->cblimitt->lineEdit()->maxLength(), 3);
    Room();
    tcomputerdialogresult result;
    ModalScript script;
    script.Then("fcomputer", [this](QDialog* d) {
        Child<QComboBox>(d, "cbcomputer")->setCurrentIndex(0);
        testsupport::SaveArtifact(d, QStringLiteral("session_dialog_login.png"));
        Child<QPushButton>(d, "bok")->click();
    });
    // Logging in with registered customers off needs no name, so OK raises no box.
    ASSERT_TRUE(Run({QStringLiteral("PC1")}, true, script, result));
    EXPECT_TRUE(BoxTexts().isEmpty());
}

TEST(LimitTexts, MinutesAreDecimalAndAmountsFollowTheLocale) {
    // LimitMinutesOf reads plain decimal text only. The $ and 0x hexadecimal forms and the empty
    // string give 0.
    EXPECT_EQ(LimitMinutesOf(QStringLiteral("90")), 90);
    EXPECT_EQ(LimitMinutesOf(QStringLiteral("$1F")), 0);
    EXPECT_EQ(LimitMinutesOf(QStringLiteral("0x1")), 0);
    EXPECT_EQ(LimitMinutesOf(QString()), 0);
    // The minus sign is kept, so it is the dialog's own check, not this parser, that refuses -5.
    EXPECT_EQ(LimitMinutesOf(QStringLiteral("-5")), -5);
    // Unreadable amount text also gives 0, which the dialog then refuses as not above zero.
    EXPECT_EQ(LimitAmountOf(QStringLiteral("abc")), 0);
}

} // namespace
