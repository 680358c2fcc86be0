// The console's actions, triggered by name on the running main window, with
// stations on loopback: the exact lines each action sends, the questions,
// the password guards, the greyed menu items and the rows written.
#include "server/admin/f_review.h"
#include "server/console/f_lumoraserver.h"

#include "common/messagebox.h"
#include "common/qkutils.h"
#include "common/u_common.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_pay.h"
#include "server/console/f_about.h"
#include "server/console/f_computer.h"
#include "server/console/f_database.h"
#include "server/console/f_move.h"
#include "server/console/f_password.h"
#include "server/console/f_pricetest.h"
#include "server/console/f_switch.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"
#include "tests/support/crashimages.h"
#include "tests/support/mocklogind.h"
#include "tests/support/modalscript.h"
#include "tests/support/testdatabase.h"
#include "tests/support/teststation.h"
#include "tests/support/testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testsupport::BoxTexts;
using testsupport::ModalScript;
using testsupport::TestStation;
using testsupport::Words;
using testsupport::WordsOf;

// Fixed clock start for every test; later steps move the clock from it in whole minutes, so
// durations such as TIME 00:20 come out exact.
const QDateTime StartTime(QDate(2026, 3, 2), QTime(10, 0, 0));

// Names of the computers the window asked to wake, in call order; cleared in SetUp.
QStringList Woken;
// Put into the window's Wake hook by Start, so wake requests are recorded instead of carried out;
// true reports success to the caller.
bool RecordWake(const tcomputer& computer) {
    Woken << computer.ComputerName;
    return true;
}

// Each test runs a real console window against a fresh database and an ini file with a free port,
// so that loopback stations can connect; the console password is Secret.
class ActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        ResetPriceScheme();
        lumoraclock::SetFixed(StartTime);
        msgbox::TakeShown();
        Woken.clear();
        // The database password given here is also the one the kill test opens its crash images
        // with.
        ASSERT_TRUE(m_database.Create(QStringLiteral("actions-XXXXXX"), "pw"));
        data = m_database.Data();
        // A free port per test keeps one test's listener from clashing with a port another test
        // still holds.
        m_port = testsupport::FreePort();
        m_ini = m_database.FilePath(QStringLiteral("lumorasrv.ini"));
        QFile ini(m_ini);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The ini holds only the port; other settings come from ResetServerConfig and the
        // database.
        ini.write("PORT=" + QByteArray::number(m_port) + "\r\n");
        ini.close();
        // The connection must be open before WriteConfig stores the console password in the
        // database.
        data->Connect();
        data->WriteConfig(QStringLiteral("Password"), QStringLiteral("Secret"));
    }
    void TearDown() override {
        // Teardown runs in reverse order of setup: stations, then the window, then the computers,
        // then the database.
        m_stations.clear();
        m_window.reset();
        ComputerList.Clear();
        data = nullptr;
        m_database.Remove();
        lumoraclock::Release();
        ResetServerConfig();
        ResetPriceScheme();
        msgbox::TakeShown();
    }

    void Start() {
        m_window = std::make_unique<Tflumorasrv>(m_ini);
        CreateReviewWindow(m_window.get());
        m_window->show();
        // The session tick would add lines of its own.
        m_window->sessionengine->timer1->stop();
        // Any wake request from an action now lands in Woken.
        m_window->Wake = RecordWake;
        // A fresh window must show no message box; BoxTexts takes the shown texts, so each later
        // check sees only new boxes.
        ASSERT_TRUE(BoxTexts().isEmpty());
    }
    // A station that has registered and been told it is free (or in
    // session, with its bill).
    TestStation& Connect(const char* name) {
        // The fixture owns the stations, so returned references stay valid until TearDown;
        // unique_ptr keeps each station at one address as the vector grows.
        m_stations.push_back(std::make_unique<TestStation>(m_port, name));
        TestStation& station = *m_stations.back();
        // LOGIN is only waited for when PAY never came.
        EXPECT_TRUE(station.WaitFor("PAY") || station.WaitFor("LOGIN")) << name;
        // Registration is not finished until the computer exists and has a peer thread; an action
        // before that would find no link to send on.
        EXPECT_TRUE(testsupport::WaitFor([&] {
            const tcomputer* c = FindComputer(QLatin1String(name));
            return c && c->PeerThread;
        }));
        // Drops the registration lines, so later checks see only what the action sent.
        station.Take();
        return station;
    }
    void Select(const char* name) {
        // SetRow takes a position one above the list index.
        for (int i = 0; i < ComputerList.Count(); ++i)
            if (ComputerList.At(i)->ComputerName == QLatin1String(name))
                m_window->dgcomputers->SetRow(i + 1);
        // Fails the test at once if no row of that name was found.
        ASSERT_EQ(SelectedComputerName(), QLatin1String(name));
    }
    void Trigger(const char* action) {
        // Actions are looked up by object name, so a renamed action fails here instead of quietly
        // doing nothing.
        auto* a = m_window->findChild<QAction*>(QLatin1String(action));
        ASSERT_TRUE(a) << action;
        a->trigger();
    }
    // Starts a session without the login dialog: no discount, the given limit type and value, the
    // remaining arguments empty or zero.
    void LoginDirect(const char* name, tlimittype type = ltNone, money value = 0) {
        LoginComputer(*FindComputer(QLatin1String(name)), NoDiscount, type, {}, {}, value, 0);
    }
    // Lets every line written reach the stations.
    static QList<QByteArray> Lines(TestStation& station, int count) {
        // WaitLines returns once count lines are in; the extra 50 ms lets further lines arrive, so
        // a check of the exact list also catches extra lines.
        station.WaitLines(count);
        QTest::qWait(50);
        return station.Take();
    }
    // Reads the state the console stored for a computer; a default state when the computer has no
    // row.
    tstoredstate Stored(const QString& name) {
        db::Query query(data->database, QStringLiteral("select CSTATE from COMPUTER where CNAME=:N"));
        query.BindText(QStringLiteral("N"), name);
        query.Open();
        return query.Eof() ? tstoredstate{} : ReadComputerState(query.Text(QStringLiteral("CSTATE")));
    }
    int64_t Count(const char* table) {
        // The table name is pasted into the SQL, so only literal table names from these tests are
        // passed.
        db::Query query(data->database, QStringLiteral("select count(*) as N from ") + QLatin1String(table));
        query.Open();
        return query.Int(QStringLiteral("N"));
    }
    // Types the text and presses OK; the dialog may stay open after a wrong password.
    void Password(QDialog* d, const char* text) {
        d->findChild<QLineEdit*>(QStringLiteral("epassword"))->setText(QLatin1String(text));
        d->findChild<QPushButton*>(QStringLiteral("bok"))->click();
    }
    // Every scripted dialog must have come up, and no other dialog.
    void Expect(ModalScript& script) {
        EXPECT_TRUE(script.Done());
        EXPECT_TRUE(script.Unexpected().isEmpty())
            << script.Unexpected().join(QLatin1Char(',')).toStdString();
    }

    testsupport::TestDatabase m_database;
    QString m_ini;
    uint16_t m_port = 0;
    std::unique_ptr<Tflumorasrv> m_window;
    std::vector<std::unique_ptr<TestStation>> m_stations;
};

TEST_F(ActionsTest, LoginChangeAndLogoutSendTheirExactLines) {
    Start();
    TestStation& pc1 = Connect("PC1");
    Select("PC1");
    ModalScript login;
    login.Then("fcomputer", [](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Login"));
        EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("cbcomputer"))->currentText(),
                  QStringLiteral("PC1"));
        // The time limit with 60 typed in gives LIMIT 01:00 below.
        d->findChild<QRadioButton*>(QStringLiteral("rblimitt"))->click();
        d->findChild<QComboBox*>(QStringLiteral("cblimitt"))->setEditText(QStringLiteral("60"));
        d->findChild<QPushButton*>(QStringLiteral("bok"))->click();
    });
    // Enter on a computer ready for login opens the login dialog for it.
    QTest::keyClick(m_window->dgcomputers, Qt::Key_Return);
    Expect(login);
    tcomputer* c = FindComputer(QStringLiteral("PC1"));
    ASSERT_TRUE(IsInSession(*c));
    // Eleven lines: three rounds of TIME, PRICE and LIMIT, then LOGIN and ONLOGIN; only the last
    // round is checked value by value.
    QList<QByteArray> lines = Lines(pc1, 11);
    EXPECT_EQ(WordsOf(lines), Words({"TIME", "PRICE", "LIMIT", "TIME", "PRICE", "LIMIT", "TIME", "PRICE",
                                     "LIMIT", "LOGIN", "ONLOGIN"}));
    ASSERT_EQ(lines.size(), 11);
    // The third round must agree with the time and price the computer itself now holds.
    EXPECT_EQ(lines[6], "TIME " + DurationText(c->CurrentT, c->Login).toUtf8());
    EXPECT_EQ(lines[7], "PRICE " + MoneyText(c->CurrentP).toUtf8());
    EXPECT_EQ(lines[8], "LIMIT 01:00");
    EXPECT_EQ(lines[9], "LOGIN " + c->SessionToken.toUtf8());
    // The session token goes out with LOGIN and is 16 characters long.
    EXPECT_EQ(c->SessionToken.size(), 16);
    // The limit type is written to the stored state, not only held in memory.
    EXPECT_EQ(Stored(QStringLiteral("PC1")).LimitT, ltTime);

    // Fifty minutes on: a change to 50 minutes pushes twice, no LOGIN.
    lumoraclock::SetFixed(StartTime.addSecs(50 * 60));
    ModalScript change;
    change.Then("fcomputer", [](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Change"));
        d->findChild<QComboBox*>(QStringLiteral("cblimitt"))->setEditText(QStringLiteral("50"));
        d->findChild<QPushButton*>(QStringLiteral("bok"))->click();
    });
    Trigger("achange");
    Expect(change);
    // A change sends two rounds of TIME, PRICE and LIMIT and no LOGIN, because the session goes
    // on.
    lines = Lines(pc1, 6);
    EXPECT_EQ(WordsOf(lines), Words({"TIME", "PRICE", "LIMIT", "TIME", "PRICE", "LIMIT"}));
    EXPECT_EQ(lines.value(5), "LIMIT 00:50");
    EXPECT_EQ(lines.value(3), "TIME 00:50");
    // The stored limit value is in money units: 50 minutes is stored as 50 * MoneyOne.
    EXPECT_EQ(Stored(QStringLiteral("PC1")).LimitV, 50 * MoneyOne);

    // Logout: the limit dimmed, the bill window comes up.
    ModalScript logout;
    logout.Then("fcomputer", [](QDialog* d) {
        // At logout the limit group is disabled; only OK is needed.
        EXPECT_FALSE(d->findChild<QWidget*>(QStringLiteral("gblimit"))->isEnabled());
        d->findChild<QPushButton*>(QStringLiteral("bok"))->click();
    });
    Trigger("alogout");
    Expect(logout);
    // Logout sends two rounds, then LOGOUT and ONLOGOUT.
    lines = Lines(pc1, 8);
    EXPECT_EQ(WordsOf(lines),
              Words({"TIME", "PRICE", "LIMIT", "TIME", "PRICE", "LIMIT", "LOGOUT", "ONLOGOUT"}));
    EXPECT_FALSE(IsInSession(*c));
    // The logout leaves an open bill window for the computer, shown for payment.
    Tfbill* bill = FindBillByComputer(c);
    ASSERT_TRUE(bill);
    EXPECT_TRUE(bill->isVisible());
    // The stored logout time matches the computer's within 1e-6.
    EXPECT_NEAR(Stored(QStringLiteral("PC1")).Logout, c->Logout, 1e-6);
    bill->hide();

    // Nothing in session, nothing ready: the dialogs do not open.
    ModalScript none;
    Trigger("alogout");
    Trigger("achange");
    Trigger("alogin");
    Expect(none);
    // No line reached the station either.
    EXPECT_TRUE(Lines(pc1, 0).isEmpty());

    // Enter on the computer with the open bill shows its window.
    QTest::keyClick(m_window->dgcomputers, Qt::Key_Return);
    EXPECT_TRUE(bill->isVisible());
}

// The move keeps login time, bill number, limit, printed pages, colour correction and customer;
// the bill is renamed after the target computer.
TEST_F(ActionsTest, MoveCarriesTheSessionPagesNameAndBill) {
    Start();
    TestStation& pc1 = Connect("PC1");
    TestStation& pc2 = Connect("PC2");
    {
        // Nobody in session: nothing opens.
        ModalScript none;
        Trigger("amove");
        Expect(none);
    }
    // A 60-minute time limit on PC1, so that the limit has to travel with the session.
    LoginDirect("PC1", ltTime, 60 * MoneyOne);
    tcomputer* source = FindComputer(QStringLiteral("PC1"));
    tcomputer* target = FindComputer(QStringLiteral("PC2"));
    source->CustomerName = QStringLiteral("Anna");
    AddPrintedPagesMono(*source, 3);
    source->CorrectionColor = 2;
    // Twenty minutes on; RecalcComputer brings time and price up to the new clock, which is why
    // the target later shows TIME 00:20.
    lumoraclock::SetFixed(StartTime.addSecs(20 * 60));
    RecalcComputer(*source);
    const timestamp login = source->Login;
    const int32_t billNo = source->BillNo;
    // The recalculation sends at least one line; it is drained so that the move's lines are
    // counted alone.
    pc1.WaitLines(1);
    QTest::qWait(50);
    pc1.Take();
    Select("PC1");
    ModalScript script;
    script.Then("fmove", [](QDialog* d) {
        // The dialog preselects PC1, the selected computer, as the source and PC2 as the target.
        EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("cbfrom"))->currentText(), QStringLiteral("PC1"));
        EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("cbto"))->currentText(), QStringLiteral("PC2"));
        testsupport::SaveArtifact(d, QStringLiteral("move_dialog.png"));
        d->findChild<QPushButton*>(QStringLiteral("bok"))->click();
    });
    Trigger("amove");
    Expect(script);
    QList<QByteArray> toLines = Lines(pc2, 5);
    EXPECT_EQ(WordsOf(toLines), Words({"TIME", "PRICE", "LIMIT", "LOGIN", "ONLOGIN"}));
    EXPECT_EQ(toLines.value(0), "TIME 00:20");
    // Each expected line is a word, then a space and no argument.
    EXPECT_EQ(Lines(pc1, 4), Words({"LOGOUT ", "PAY ", "ONLOGOUT ", "ONPAY "}));
    // The session's identity goes with it; the computer it left has none.
    EXPECT_EQ(toLines.value(3), "LOGIN " + target->SessionToken.toUtf8());
    EXPECT_FALSE(target->SessionToken.isEmpty());
    EXPECT_TRUE(source->SessionToken.isEmpty());

    EXPECT_TRUE(IsInSession(*target));
    EXPECT_EQ(target->Login, login);
    EXPECT_EQ(target->BillNo, billNo);
    EXPECT_EQ(target->LimitV, 60 * MoneyOne);
    EXPECT_EQ(target->PrnPagesMono, 3);
    EXPECT_EQ(target->CorrectionColor, 2);
    EXPECT_EQ(target->CustomerName, QStringLiteral("Anna"));
    EXPECT_TRUE(IsReadyForLogin(*source));
    // The source is left free, with Logout set to its current time and its pages and customer
    // cleared.
    EXPECT_EQ(source->Logout, source->CurrentT);
    EXPECT_EQ(source->PrnPagesMono, 0);
    EXPECT_TRUE(source->CustomerName.isEmpty());
    Tfbill* bill = FindBillByComputer(target);
    ASSERT_TRUE(bill);
    // Both the bill window and its stored row take the target's name.
    EXPECT_EQ(bill->BillName, QStringLiteral("PC2"));
    EXPECT_EQ(bill->windowTitle(), ResFormat(rsBillCaption, {QStringLiteral("PC2")}));
    db::Query query(data->database, QStringLiteral("select BILLNAME from BILL where BILLNO=:N"));
    query.BindInt(QStringLiteral("N"), billNo);
    query.Open();
    EXPECT_EQ(query.Text(QStringLiteral("BILLNAME")), QStringLiteral("PC2"));
    EXPECT_EQ(Stored(QStringLiteral("PC2")).BillNo, billNo);
    // The source's stored bill number is 0.
    EXPECT_EQ(Stored(QStringLiteral("PC1")).BillNo, 0);
}

TEST_F(ActionsTest, SwitchSwapsSessionsAndBillsAndRefusesTheSameComputer) {
    Start();
    TestStation& pc1 = Connect("PC1");
    TestStation& pc2 = Connect("PC2");
    LoginDirect("PC1", ltTime, 60 * MoneyOne);
    // Only one in session: nothing opens.
    ModalScript none;
    Trigger("aswitch");
    Expect(none);
    lumoraclock::SetFixed(StartTime.addSecs(10 * 60));
    LoginDirect("PC2", ltNone);
    tcomputer* c1 = FindComputer(QStringLiteral("PC1"));
    tcomputer* c2 = FindComputer(QStringLiteral("PC2"));
    // Warned and CustomerName are set on opposite sides, so the checks can show them moving with
    // the sessions.
    c1->Warned = true;
    c2->CustomerName = QStringLiteral("Eva");
    const int32_t bill1 = c1->BillNo, bill2 = c2->BillNo;
    lumoraclock::SetFixed(StartTime.addSecs(30 * 60));
    // Lets pending lines arrive before they are thrown away.
    QTest::qWait(50);
    pc1.Take();
    pc2.Take();
    // The selected PC2 fills the first list and the other session fills the second.
    Select("PC2");
    ModalScript script;
    script.Then("fswitch", [](QDialog* d) {
        auto* first = d->findChild<QComboBox*>(QStringLiteral("cbcomputer1"));
        auto* second = d->findChild<QComboBox*>(QStringLiteral("cbcomputer2"));
        EXPECT_EQ(first->currentText(), QStringLiteral("PC2"));
        EXPECT_EQ(second->currentText(), QStringLiteral("PC1"));
        testsupport::SaveArtifact(d, QStringLiteral("switch_dialog.png"));
        // The same computer in both lists is refused with a box, and the dialog stays open.
        second->setCurrentIndex(first->currentIndex());
        d->findChild<QPushButton*>(QStringLiteral("bok"))->click();
        EXPECT_EQ(BoxTexts(), QStringList({ResText(rsComputersDifferent)}));
        EXPECT_TRUE(d->isVisible());
        // Back to the first entry, a computer other than PC2.
        second->setCurrentIndex(0);
        d->findChild<QPushButton*>(QStringLiteral("bok"))->click();
    });
    Trigger("aswitch");
    Expect(script);
    // Each station is told the session it shows now.
    for (const auto& [station, computer] : {std::pair{&pc2, c2}, std::pair{&pc1, c1}}) {
        const QList<QByteArray> lines = Lines(*station, 7);
        EXPECT_EQ(WordsOf(lines), Words({"TIME", "PRICE", "LIMIT", "LOGIN", "ONLOGOUT", "ONPAY", "ONLOGIN"}));
        EXPECT_EQ(lines.value(3), "LOGIN " + computer->SessionToken.toUtf8());
    }
    // The bill numbers change places, and each bill window is renamed after its new computer.
    EXPECT_EQ(c1->BillNo, bill2);
    EXPECT_EQ(c2->BillNo, bill1);
    // c2 now holds PC1's time-limited session with its Warned flag, and c1 holds the customer that
    // was on PC2.
    EXPECT_EQ(c2->LimitT, ltTime);
    EXPECT_TRUE(c2->Warned);
    EXPECT_FALSE(c1->Warned);
    EXPECT_EQ(c1->CustomerName, QStringLiteral("Eva"));
    EXPECT_EQ(FindBillByComputer(c1)->BillNo, bill2);
    EXPECT_EQ(FindBillByComputer(c1)->BillName, QStringLiteral("PC1"));
    EXPECT_EQ(FindBillByComputer(c2)->BillName, QStringLiteral("PC2"));
    EXPECT_EQ(Stored(QStringLiteral("PC1")).BillNo, bill2);
    EXPECT_EQ(Stored(QStringLiteral("PC2")).BillNo, bill1);
}

// The tables in which two dumps differ, for a failure's message.
std::string Differences(const testsupport::tdump& a, const testsupport::tdump& b) {
    // Tables missing from b or with other rows there; tables found only in b are not listed.
    QStringList tables;
    for (const auto& [table, rows] : a) {
        const auto other = b.find(table);
        if (other == b.end() || other->second != rows)
            tables << table;
    }
    return tables.join(QLatin1Char(',')).toStdString();
}

// A kill -9 at any point of a move, a switch, a login or a payment leaves the database
// as it was before the action or as it is after it: every session on
// exactly one computer and one bill.
// Two stations at different addresses with one name (a copied disk): the
// one holding the computer keeps it and its session; the other is told to
// lock, is never given the session, acts on nothing, and the console names
// both addresses while it is there. The holder started again at its own
// address takes the computer over at once.
TEST_F(ActionsTest, ASecondStationWithTheSameNameStaysLockedAndIsNamed) {
    Start();
    const QHostAddress first(QStringLiteral("127.0.0.2"));
    const QHostAddress second(QStringLiteral("127.0.0.3"));
    // Each TestStation binds its own loopback address, so the console sees two peers at different
    // addresses.
    auto holder = std::make_unique<TestStation>(m_port, first);
    holder->Hello("PC07");
    // A free computer is greeted with PAY once it registers.
    ASSERT_TRUE(holder->WaitFor("PAY"));
    tcomputer& pc = *FindComputer(QStringLiteral("PC07"));
    LoginDirect("PC07");
    ASSERT_TRUE(holder->WaitFor("LOGIN"));
    holder->Take();
    auto* notice = m_window->findChild<QLabel*>(QStringLiteral("lnameclash"));
    ASSERT_NE(notice, nullptr);
    // Hidden while only one station uses the name.
    EXPECT_TRUE(notice->isHidden());

    auto twin = std::make_unique<TestStation>(m_port, second);
    twin->Hello("PC07");
    // The twin gets only PASSWORD and LOGOUT, although PC07 holds a session.
    ASSERT_TRUE(twin->WaitFor("LOGOUT"));
    EXPECT_EQ(twin->Words(), Words({"PASSWORD", "LOGOUT"}));
    ASSERT_TRUE(testsupport::WaitFor([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(),
              QStringLiteral("The stations at 127.0.0.2, 127.0.0.3 all use the name PC07: the one at "
                             "127.0.0.2 keeps it, the others stay locked. Give each station a name "
                             "of its own."));
    // Its requests act on nothing; a NAME is answered again, so every line
    // before it has been handled.
    twin->Send("LOGOUT");
    twin->Send("PRINTPAGESMONO", "5");
    twin->Send("NAME", "PC07");
    // NAME is answered with another PASSWORD and LOGOUT pair; the second LOGOUT shows the earlier
    // requests were read first.
    ASSERT_TRUE(testsupport::WaitFor([&] { return twin->Words().count("LOGOUT") == 2; }));
    EXPECT_TRUE(IsInSession(pc));
    // PRINTPAGESMONO from the twin added no pages to the session.
    EXPECT_EQ(pc.PrnPagesMono, 0);
    // A message still goes over the holder's link.
    EXPECT_TRUE(SendTextMessage(pc, QStringLiteral("to the holder")));
    ASSERT_TRUE(holder->WaitFor("MESSAGE"));

    // The session ends: the holder is told; the twin hears nothing more.
    LogoutComputer(pc, false);
    ASSERT_TRUE(holder->WaitFor("LOGOUT"));
    // Nothing reached the twin after the answer to its NAME.
    EXPECT_EQ(twin->Words(), Words({"PASSWORD", "LOGOUT", "PASSWORD", "LOGOUT"}));

    // The holder started again at its address takes over at once; the twin
    // is still named until it goes.
    tthreadext* held = pc.PeerThread;
    auto restarted = std::make_unique<TestStation>(m_port, first);
    restarted->Hello("PC07");
    ASSERT_TRUE(restarted->WaitFor("LOGOUT"));
    // A new peer thread has replaced the old one for the computer.
    EXPECT_NE(pc.PeerThread, held);
    // The restarted holder is told TAKEN first, then gets the usual greeting, ending in LOGOUT
    // because its session ended above.
    EXPECT_EQ(restarted->Words().mid(0, 6), Words({"TAKEN", "PASSWORD", "TIME", "PRICE", "LIMIT", "LOGOUT"}));
    EXPECT_TRUE(notice->isVisible());
    twin->Close();
    // Closing the twin hides the notice and empties its text.
    EXPECT_TRUE(testsupport::WaitFor([&] { return notice->isHidden(); }));
    EXPECT_TRUE(notice->text().isEmpty());
    EXPECT_TRUE(BoxTexts().isEmpty());
}

TEST_F(ActionsTest, AKillAtAnyPointLeavesTheStateBeforeOrAfter) {
    Start();
    for (const char* name : {"PC1", "PC2", "PC3"})
        Connect(name);
    LoginDirect("PC1", ltTime, 60 * MoneyOne);
    LoginDirect("PC2");
    const auto pc = [](const char* name) -> tcomputer& {
        return *FindComputer(QLatin1String(name));
    };
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> action;
    } cases[] = {
        {"move", nullptr,
         [&] {
             MoveSession(pc("PC1"), pc("PC3"));
         }},
        {"switch", nullptr,
         [&] {
             SwitchSessions(pc("PC3"), pc("PC2"));
         }},
        {"login", nullptr,
         [&] {
             LoginComputer(pc("PC1"), NoDiscount, ltNone, {}, {}, 0, 0);
         }},
        {"payment", [&] { LogoutComputer(pc("PC2"), false); },
         [&] {
             CloseBill(FindBillByComputer(&pc("PC2")), false);
         }},
    };
    int minutes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs seven minutes after the last, so every action writes new times and the
        // dumps before and after differ.
        lumoraclock::SetFixed(StartTime.addSecs(60 * (minutes += 7)));
        // A payment needs a logout first, outside the measured action, so that its bill is there
        // to close.
        if (c.prepare)
            c.prepare();
        const testsupport::tdump before = testsupport::DumpAll();
        std::vector<testsupport::tcrashimages::timage> images;
        {
            // Crash images are gathered while this object lives; its scope ends before the after
            // dump is taken.
            testsupport::tcrashimages crashes(data->database, m_database.Path(),
                                              m_database.FilePath(QLatin1String(c.name)));
            c.action();
            images = crashes.Images("pw");
        }
        const testsupport::tdump after = testsupport::DumpAll();
        // An action that changed nothing would pass trivially, so a change is required.
        ASSERT_NE(before, after);
        // At least three images must have been taken during the action.
        ASSERT_GT(images.size(), 2u);
        for (const auto& image : images)
            EXPECT_TRUE(image.rows == before || image.rows == after)
                << "killed before " << image.before.toStdString() << ": against before "
                << Differences(before, image.rows) << "; against after " << Differences(after, image.rows);
    }
    // After all cases PC1 is in session by the login, PC2 has paid and is free, and PC3 holds the
    // session switched to it.
    EXPECT_TRUE(IsInSession(pc("PC1")));
    EXPECT_TRUE(IsReadyForLogin(pc("PC2")));
    EXPECT_TRUE(IsInSession(pc("PC3")));
}

// When the writes of a move, a switch or a login cannot be stored, the
// error is raised, nothing is stored and the computers, their bill windows
// and the stations stay as they were.
TEST_F(ActionsTest, AnActionThatCannotBeStoredLeavesEverythingAsItWas) {
    Start();
    TestStation& pc1 = Connect("PC1");
    TestStation& pc2 = Connect("PC2");
    TestStation& pc3 = Connect("PC3");
    LoginDirect("PC1", ltTime, 60 * MoneyOne);
    LoginDirect("PC2");
    QTest::qWait(50);
    for (TestStation* station : {&pc1, &pc2, &pc3})
        station->Take();
    const auto pc = [](const char* name) -> tcomputer& {
        return *FindComputer(QLatin1String(name));
    };
    const struct {
        const char* name;
        std::function<void()> action;
    } cases[] = {
        {"move",
         [&] {
             MoveSession(pc("PC1"), pc("PC3"));
         }},
        {"switch",
         [&] {
             SwitchSessions(pc("PC1"), pc("PC2"));
         }},
        {"login",
         [&] {
             LoginComputer(pc("PC3"), NoDiscount, ltNone, {}, {}, 0, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::tdump before = testsupport::DumpAll();
        // Keeps each computer's state and bill name as they were before the fault.
        std::map<QString, tstoredstate> states;
        std::map<QString, QString> bills;
        for (const char* name : {"PC1", "PC2", "PC3"}) {
            states[QLatin1String(name)] = StoredStateOf(pc(name));
            const Tfbill* bill = FindBillByComputer(&pc(name));
            bills[QLatin1String(name)] = bill ? bill->BillName : QString();
        }
        const int openBills = BillList.Count();
        // Triggers that abort every insert and update on COMPUTER make the action's writes fail
        // partway.
        for (const char* event : {"insert", "update"})
            testsupport::ExecSql(QStringLiteral("create trigger FAULT_%1 before %1 on COMPUTER begin "
                                                "select raise(abort, 'injected fault'); end")
                                     .arg(QLatin1String(event)));
        // The action must throw db::Error; returning normally is a failure.
        try {
            c.action();
            ADD_FAILURE() << "stored despite the fault";
        } catch (const db::Error& e) {
            // The box names what was not stored and where.
            EXPECT_TRUE(
                e.message().contains(QStringLiteral(" was not stored in the database ") + m_database.Path()))
                << e.what();
        }
        // The triggers are dropped before the checks, so DumpAll and the later cases can work.
        for (const char* event : {"insert", "update"})
            testsupport::ExecSql(QStringLiteral("drop trigger FAULT_") + QLatin1String(event));
        EXPECT_EQ(testsupport::DumpAll(), before);
        // No transaction is left open after the failure.
        EXPECT_FALSE(data->database.InTransaction());
        EXPECT_EQ(BillList.Count(), openBills);
        for (const char* name : {"PC1", "PC2", "PC3"}) {
            EXPECT_EQ(StoredStateOf(pc(name)), states[QLatin1String(name)]) << name;
            const Tfbill* bill = FindBillByComputer(&pc(name));
            EXPECT_EQ(bill ? bill->BillName : QString(), bills[QLatin1String(name)]) << name;
        }
        // Any line sent despite the fault would have arrived by now.
        QTest::qWait(50);
        for (TestStation* station : {&pc1, &pc2, &pc3}) {
            const QList<QByteArray> words = WordsOf(station->Take());
            // No station was told of a session change; other lines are not checked here.
            EXPECT_FALSE(words.contains("LOGIN") || words.contains("LOGOUT") || words.contains("ONLOGIN"))
                << words.join(' ').toStdString();
        }
    }
}

TEST_F(ActionsTest, RemoteCommandsAskThenSendToTheSelectedOrEveryComputer) {
    Start();
    // PC9 has a hardware address but no station, so it stays offline.
    RegisterComputer(nullptr, QStringLiteral("PC9"), QStringLiteral("00-11-22-33-44-55"));
    TestStation& pc1 = Connect("PC1");
    TestStation& pc2 = Connect("PC2");
    // PC2 in session shows that the commands also reach busy computers.
    LoginDirect("PC2");
    QTest::qWait(50);
    pc2.Take();
    struct Case {
        const char* action;
        const char* selected;
        const char* question;
        const char* word; // sent to the selected, or to both stations
    };
    const Case cases[] = {
        {"ashutdown", "PC1", "Do you want to shutdown PC1?", "SHUTDOWN"},
        {"areboot", "PC2", "Do you want to reboot PC2?", "REBOOT"},
        {"asleep", "PC1", "Do you want to sleep PC1?", "SUSPEND"},
        {"ashutdownall", "PC9", "Do you want to shutdown all computers?", "SHUTDOWN"},
        {"arebootall", "PC9", "Do you want to reboot all computers?", "REBOOT"},
        {"asleepall", "PC9", "Do you want to sleep all computers?", "SUSPEND"},
    };
    for (const Case& c : cases) {
        Select(c.selected);
        // The variants for every computer are the actions whose names end in all.
        const bool all = QByteArray(c.action).endsWith("all");
        // No: asked, nothing sent.
        msgbox::QueueAnswer(QMessageBox::No);
        Trigger(c.action);
        // The question is shown although the answer was No; taking the texts here keeps the Yes
        // run's check separate.
        EXPECT_EQ(BoxTexts(), QStringList({QLatin1String(c.question)})) << c.action;
        msgbox::QueueAnswer(QMessageBox::Yes);
        Trigger(c.action);
        EXPECT_EQ(BoxTexts(), QStringList({QLatin1String(c.question)})) << c.action;
        const QByteArray line = QByteArray(c.word) + ' ';
        for (TestStation* station : {&pc1, &pc2}) {
            // A single command goes only to the selected station; an all command reaches both
            // connected stations even with PC9 selected.
            const bool addressed = all || station == (QByteArray(c.selected) == "PC1" ? &pc1 : &pc2);
            EXPECT_EQ(Lines(*station, addressed ? 1 : 0),
                      addressed ? QList<QByteArray>{line} : QList<QByteArray>{})
                << c.action;
        }
    }
    // Single-computer commands on an offline computer ask nothing.
    Select("PC9");
    // On offline PC9 the single commands, maintenance included, ask nothing and send nothing.
    for (const char* action : {"ashutdown", "areboot", "asleep", "amaintenance"})
        Trigger(action);
    EXPECT_TRUE(BoxTexts().isEmpty());

    // Wake up: one offline computer; all of them, the connected ones too.
    msgbox::QueueAnswer(QMessageBox::Yes);
    Trigger("awakeup");
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Do you want to wake up PC9?")}));
    // Waking an offline computer calls the Wake hook once.
    EXPECT_EQ(Woken, QStringList({QStringLiteral("PC9")}));
    Select("PC1");
    // A connected computer is not woken and nothing is asked.
    Trigger("awakeup");
    EXPECT_TRUE(BoxTexts().isEmpty());
    Woken.clear();
    msgbox::QueueAnswer(QMessageBox::Yes);
    Trigger("awakeupall");
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Do you want to wake up all computers?")}));
    // Wake all calls the hook for every computer in list order, connected ones too.
    EXPECT_EQ(Woken, QStringList({QStringLiteral("PC1"), QStringLiteral("PC2"), QStringLiteral("PC9")}));
}

TEST_F(ActionsTest, AllCommandsAskNothingWhenNoComputerFitsAndRemoveOnlyOffline) {
    Start();
    RegisterComputer(nullptr, QStringLiteral("PC9"), {});
    Select("PC9");
    // With only offline PC9, no all command has a target, so none of them asks.
    for (const char* action : {"ashutdownall", "arebootall", "asleepall", "amaintenanceall"})
        Trigger(action);
    EXPECT_TRUE(BoxTexts().isEmpty());
    TestStation& pc1 = Connect("PC1");
    // Every computer connected: wake up all asks nothing.
    msgbox::QueueAnswer(QMessageBox::No);
    Select("PC9");
    Trigger("aremove");
    // Removing offline PC9 asks first; No keeps it.
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Do you want to remove PC9?")}));
    msgbox::QueueAnswer(QMessageBox::Yes);
    Trigger("aremove");
    // Takes the question box of the Yes run.
    BoxTexts();
    EXPECT_EQ(FindComputer(QStringLiteral("PC9")), nullptr);
    Trigger("awakeupall");
    EXPECT_TRUE(BoxTexts().isEmpty());
    Select("PC1");
    // A connected computer is not removed: no question, and it stays.
    Trigger("aremove");
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_TRUE(FindComputer(QStringLiteral("PC1")));
    EXPECT_TRUE(Lines(pc1, 0).isEmpty());
}

TEST_F(ActionsTest, MaintenanceRefusesABusyComputerBeforeThePasswordThenAsks) {
    Start();
    TestStation& pc1 = Connect("PC1");
    TestStation& pc2 = Connect("PC2");
    LoginDirect("PC2");
    QTest::qWait(50);
    pc2.Take();

    // In session: the refusal, no password prompt.
    Select("PC2");
    ModalScript none;
    Trigger("amaintenance");
    Expect(none);
    // The refusal box comes before any password dialog.
    EXPECT_EQ(BoxTexts(), QStringList({ResText(rsTerminateNeedsPaid)}));

    // Free: password (wrong, then right), then the question.
    Select("PC1");
    ModalScript script;
    script.Then("fpassword", [this](QDialog* d) {
        testsupport::SaveArtifact(d, QStringLiteral("password_dialog.png"));
        // Lower case is wrong: the password's case counts.
        Password(d, "secret");
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Invalid password")}));
        // The field is emptied after a wrong try.
        EXPECT_TRUE(d->findChild<QLineEdit*>(QStringLiteral("epassword"))->text().isEmpty());
        // The answer to the question that follows the right password is queued before OK is
        // pressed.
        msgbox::QueueAnswer(QMessageBox::Yes);
        Password(d, "Secret");
    });
    Trigger("amaintenance");
    Expect(script);
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Do you want to terminate the Lumora Client on PC1")}));
    // Termination sends KILL with no argument.
    EXPECT_EQ(Lines(pc1, 1), Words({"KILL "}));

    // All computers: only the free ones.
    ModalScript all;
    all.Then("fpassword", [this](QDialog* d) {
        msgbox::QueueAnswer(QMessageBox::Yes);
        Password(d, "Secret");
    });
    Trigger("amaintenanceall");
    Expect(all);
    EXPECT_EQ(BoxTexts(), QStringList({ResText(rsTerminateClientAll)}));
    // Only the free PC1 gets KILL; PC2, in session, is passed over.
    EXPECT_EQ(Lines(pc1, 1), Words({"KILL "}));
    EXPECT_TRUE(Lines(pc2, 0).isEmpty());
}

TEST_F(ActionsTest, GuardedActionsOpenTheirFormOnlyAfterTheRightPassword) {
    Start();
    struct Case {
        const char* action;
        const char* form;
    };
    const Case cases[] = {
        {"achangepassword", "fpasswordchange"},
        {"adatabase", "fdatabase"},
        {"aconfiguration", "fconfig"},
        {"areview", "freview"},
    };
    // RPREVIEW makes Review ask for the password like the others.
    ServerConfig.RPREVIEW = true;
    for (const Case& c : cases) {
        ModalScript cancel;
        // Cancel on the password dialog ends the action without opening the form.
        cancel.Click("fpassword", "bcancel");
        Trigger(c.action);
        Expect(cancel);
        EXPECT_EQ(cancel.Seen(), QStringList({QStringLiteral("fpassword")})) << c.action;

        ModalScript right;
        right.Then("fpassword", [this](QDialog* d) {
            // Wrong case first, then the right password; only one invalid-password box is shown.
            Password(d, "SECRET");
            Password(d, "Secret");
        });
        right.Then(c.form, [](QDialog* d) { d->reject(); });
        Trigger(c.action);
        Expect(right);
        EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Invalid password")})) << c.action;
    }
    // Review without RPREVIEW asks no password.
    ServerConfig.RPREVIEW = false;
    ModalScript review;
    review.Then("freview", [](QDialog* d) { d->reject(); });
    // With RPREVIEW off, Review opens straight away.
    Trigger("areview");
    Expect(review);
    // Other forms open without a password.
    ModalScript forms;
    forms.Then("fabout", [](QDialog* d) { d->accept(); });
    forms.Then("fpricetest", [](QDialog* d) { d->reject(); });
    // About and the price test open with no password dialog before them.
    Trigger("aabout");
    Trigger("apricetest");
    Expect(forms);
}

TEST_F(ActionsTest, ActionsHaveTheirCaptionsAndWindowShortcuts) {
    Start();
    struct Case {
        const char* action;
        const char* caption;
        const char* shortcut;
    };
    const Case cases[] = {
        {"alogin", "Login", "Ctrl+I"},
        {"alogout", "Logout", "Ctrl+O"},
        {"achange", "Change", "Ctrl+G"},
        {"amove", "Move", "Ctrl+M"},
        {"aswitch", "Switch", "Ctrl+W"},
        {"amessage", "Message", "Ctrl+E"},
        {"anewbill", "New bill", "Ctrl+B"},
        {"aprepaid", "Prepaid", "Ctrl+D"},
        {"areview", "Review", "Ctrl+R"},
        {"acontrol", "Control panel", "Ctrl+L"},
        {"aprintsetup", "Print setup", "Ctrl+P"},
        {"aabout", "About ...", "F1"},
        {"aremove", "Remove", "Del"},
        {"abill", "Bill", ""},
        {"amaintenanceall", "All computers maintenance", ""},
    };
    for (const Case& c : cases) {
        auto* action = m_window->findChild<QAction*>(QLatin1String(c.action));
        ASSERT_TRUE(action) << c.action;
        EXPECT_EQ(action->text(), QLatin1String(c.caption));
        // An empty shortcut text compares equal to no shortcut.
        EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(c.shortcut))) << c.action;
        // Window context, so a shortcut works while any widget of the window has focus.
        EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
        // Each action is added to the window itself; the F1 check below depends on that for an
        // action otherwise reached only from menus.
        EXPECT_TRUE(m_window->actions().contains(action)) << c.action;
    }
    // The action list holds exactly 31 actions; adding or removing one changes this count.
    EXPECT_EQ(m_window->actionlist->findChildren<QAction*>().size(), 31);
    // A menu-only action's shortcut works from the window.
    QApplication::setActiveWindow(m_window.get());
    // Window shortcuts only fire once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    m_window->dgcomputers->setFocus();
    ModalScript about;
    about.Then("fabout", [](QDialog* d) { d->accept(); });
    // F1 on the grid opens About through the window's action.
    QTest::keyClick(m_window->dgcomputers, Qt::Key_F1);
    Expect(about);
}

TEST_F(ActionsTest, MenusGreyItemsAsTheyOpenButActionsStayEnabled) {
    Start();
    // The ten items in the order of the letters of the enabled strings below.
    const QStringList items = {QStringLiteral("abill"),        QStringLiteral("alogin"),
                               QStringLiteral("alogout"),      QStringLiteral("achange"),
                               QStringLiteral("areboot"),      QStringLiteral("ashutdown"),
                               QStringLiteral("awakeup"),      QStringLiteral("asleep"),
                               QStringLiteral("amaintenance"), QStringLiteral("aremove")};
    // With no computer at all nothing is selected: the control menu greys the six single items, never the
    // others.
    auto* control = m_window->pmcontrol;
    // Menus set their items' enabled state as they open, so each check follows popup.
    control->popup(QPoint(10, 10));
    for (QAction* item : control->actions()) {
        if (item->isSeparator())
            continue;
        // A menu item's object name is the menu's name, an underscore and the action's name.
        const QString action = item->objectName().mid(QStringLiteral("pmcontrol_").size());
        EXPECT_EQ(item->isEnabled(), !items.contains(action)) << action.toStdString();
    }
    control->hide();
    RegisterComputer(nullptr, QStringLiteral("PC9"), {});
    Connect("PC1");
    Connect("PC2");
    Connect("PC3");
    LoginDirect("PC2");
    LoginDirect("PC3");
    LogoutComputer(*FindComputer(QStringLiteral("PC3")), false);
    struct Case {
        const char* computer;
        const char* enabled; // one letter per item: 1 enabled, 0 greyed
    };
    // PC1 free, 0100110110: login, reboot, shutdown, sleep and maintenance enabled, the rest
    // greyed.
    const Case cases[] = {
        {"PC1", "0100110110"}, // free
        {"PC2", "1011110100"}, // in session
        {"PC3", "1000110100"}, // logged out with an unpaid bill
        {"PC9", "0000001001"}, // offline
    };
    for (const char* name : {"pmcomputer", "pmcontrol"}) {
        auto* menu = m_window->findChild<QMenu*>(QLatin1String(name));
        ASSERT_TRUE(menu);
        for (const Case& c : cases) {
            Select(c.computer);
            menu->popup(QPoint(10, 10));
            for (int i = 0; i < items.size(); ++i) {
                auto* item = menu->findChild<QAction*>(QLatin1String(name) + QLatin1Char('_') + items[i]);
                if (!item) {
                    // Only the control menu lacks items, and only the first four: bill, login,
                    // logout and change.
                    EXPECT_TRUE(QLatin1String(name) == QLatin1String("pmcontrol") && i < 4);
                    continue;
                }
                EXPECT_EQ(item->isEnabled(), c.enabled[i] == '1') << name << " " << c.computer << " " << i;
            }
            menu->hide();
        }
    }
    // A right click on a row selects it and opens the computer menu there.
    auto* grid = m_window->dgcomputers;
    // A point inside grid row 1, the row that shows PC2.
    const QPoint row(grid->columnViewportPosition(1) + 5, grid->rowViewportPosition(1) + 5);
    Select("PC1");
    QCursor::setPos(grid->viewport()->mapToGlobal(row));
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, row);
    QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, row);
    // The right click moved the selection from PC1 to PC2.
    EXPECT_EQ(SelectedComputerName(), QStringLiteral("PC2"));
    EXPECT_TRUE(m_window->pmcomputer->isVisible());
    EXPECT_TRUE(m_window->findChild<QAction*>(QStringLiteral("pmcomputer_alogout"))->isEnabled());
    m_window->pmcomputer->hide();
    // An item runs its action.
    Select("PC1");
    control->popup(QPoint(10, 10));
    testsupport::SaveArtifact(control, QStringLiteral("control_menu.png"));
    msgbox::QueueAnswer(QMessageBox::No);
    // The menu item runs its action for the selected PC1.
    m_window->findChild<QAction*>(QStringLiteral("pmcontrol_ashutdown"))->trigger();
    control->hide();
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Do you want to shutdown PC1?")}));
    // The actions themselves are never disabled.
    for (QAction* action : m_window->actionlist->findChildren<QAction*>())
        EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    // The second bar's buttons open their menus under themselves.
    m_window->sbcontrol->click();
    EXPECT_TRUE(control->isVisible());
    // The menu's top left lies at the button's left edge and the bottom of the second panel, in
    // screen coordinates.
    EXPECT_EQ(control->pos(),
              m_window->panel2->mapToGlobal(QPoint(m_window->sbcontrol->x(), m_window->panel2->height())));
    control->hide();
    // asettings opens the settings menu instead of a dialog.
    Trigger("asettings");
    EXPECT_TRUE(m_window->pmsettings->isVisible());
    m_window->pmsettings->hide();
}

TEST_F(ActionsTest, MessageGoesToComputersInSessionAndIsCounted) {
    Start();
    TestStation& pc1 = Connect("PC1");
    TestStation& pc2 = Connect("PC2");
    TestStation& pc3 = Connect("PC3");
    RegisterComputer(nullptr, QStringLiteral("PC9"), {});
    // The dialog starts with the last message, kept in ServerConfig.
    ServerConfig.Message = QStringLiteral("Remembered");
    ModalScript none;
    none.Then("fmessagesend", [](QDialog* d) {
        auto* memo = d->findChild<QPlainTextEdit*>(QStringLiteral("memo"));
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("Remembered"));
        // All four computers are listed, offline PC9 too.
        EXPECT_EQ(d->findChild<QListWidget*>(QStringLiteral("clbcomputers"))->count(), 4);
        auto* send = d->findChild<QPushButton*>(QStringLiteral("bsend"));
        // Blank text counts as no text.
        memo->setPlainText(QStringLiteral("  "));
        send->click();
        EXPECT_EQ(BoxTexts(), QStringList({ResText(rsNoTextToSend)}));
        memo->setPlainText(QStringLiteral("Closing soon"));
        // With every entry unchecked there is no computer to send to.
        d->findChild<QPushButton*>(QStringLiteral("bbnone"))->click();
        send->click();
        EXPECT_EQ(BoxTexts(), QStringList({ResText(rsNoSelectedComputer)}));
        // Everything checked, but nobody in session yet, so nobody can receive it.
        d->findChild<QPushButton*>(QStringLiteral("bball"))->click();
        send->click();
        EXPECT_EQ(BoxTexts(),
                  QStringList({QStringLiteral("Message has not been sent\nThere is no computer logged in")}));
        EXPECT_TRUE(d->isVisible());
        d->reject();
    });
    Trigger("amessage");
    Expect(none);
    // The text is remembered although nothing was sent.
    EXPECT_EQ(ServerConfig.Message, QStringLiteral("Closing soon"));

    LoginDirect("PC1");
    LoginDirect("PC2");
    LoginDirect("PC3");
    QTest::qWait(50);
    for (TestStation* s : {&pc1, &pc2, &pc3})
        s->Take();
    ModalScript script;
    script.Then("fmessagesend", [](QDialog* d) {
        auto* memo = d->findChild<QPlainTextEdit*>(QStringLiteral("memo"));
        auto* send = d->findChild<QPushButton*>(QStringLiteral("bsend"));
        // Too long for a station's line: refused, nothing counted.
        memo->setPlainText(QString(9000, QLatin1Char('x')));
        send->click();
        const QStringList boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("too long")));
        EXPECT_TRUE(d->isVisible());
        memo->setPlainText(QStringLiteral("Closing\nsoon"));
        testsupport::SaveArtifact(d, QStringLiteral("message_dialog.png"));
        // Unchecks the second entry, PC2, so the count below is 2.
        d->findChild<QListWidget*>(QStringLiteral("clbcomputers"))->item(1)->setCheckState(Qt::Unchecked);
        send->click();
    });
    Trigger("amessage");
    Expect(script);
    // The count is the number of stations reached: PC1 and PC3.
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Message has been sent (2x)")}));
    // The line carries the console computer's name, and each line break becomes CRLF.
    const QByteArray line = "MESSAGE " + LocalComputerName().toUtf8() + "\r\nClosing\r\nsoon";
    EXPECT_EQ(Lines(pc1, 1), QList<QByteArray>{line});
    EXPECT_TRUE(Lines(pc2, 0).isEmpty());
    EXPECT_EQ(Lines(pc3, 1), QList<QByteArray>{line});
}

TEST_F(ActionsTest, PasswordChangeIsStoredThenSentToEveryStation) {
    Start();
    TestStation& pc1 = Connect("PC1");
    ModalScript script;
    script.Then("fpassword", [this](QDialog* d) { Password(d, "Secret"); });
    script.Then("fpasswordchange", [](QDialog* d) {
        auto* password = d->findChild<QLineEdit*>(QStringLiteral("epassword"));
        auto* confirmation = d->findChild<QLineEdit*>(QStringLiteral("econfirmation"));
        // The field opens filled with the current password, masked.
        EXPECT_EQ(password->text(), QStringLiteral("Secret"));
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        testsupport::SaveArtifact(d, QStringLiteral("password_change_dialog.png"));
        password->setText(QStringLiteral("New one"));
        // A confirmation that differs only in case is refused.
        confirmation->setText(QStringLiteral("new one"));
        d->findChild<QPushButton*>(QStringLiteral("bok"))->click();
        EXPECT_EQ(BoxTexts(), QStringList({ResText(rsPasswordConfirmation)}));
        confirmation->setText(QStringLiteral("New one"));
        d->findChild<QPushButton*>(QStringLiteral("bok"))->click();
    });
    Trigger("achangepassword");
    Expect(script);
    EXPECT_EQ(BoxTexts(), QStringList({ResText(rsPasswordChanged)}));
    // Stored both in memory and in the database.
    EXPECT_EQ(ServerConfig.Password, QStringLiteral("New one"));
    EXPECT_EQ(data->ReadConfigDef(QStringLiteral("Password"), {}), QStringLiteral("New one"));
    // Each connected station is sent the new password in a PASSWORD line.
    EXPECT_EQ(Lines(pc1, 1), Words({"PASSWORD New one"}));
}

TEST_F(ActionsTest, DeleteAllDataAsksTwiceEmptiesTheMovementTablesAndRestarts) {
    Start();
    Connect("PC1");
    LoginDirect("PC1");
    data->Connect();
    // A card row, which must survive: only movement tables are emptied.
    db::Query(data->database, QStringLiteral("insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) "
                                             "values (7, 46000, '1h', 60, 30)"))
        .Execute();
    // Each run passes the password check and then lets step act on the database dialog.
    const auto run = [this](std::function<void(QDialog*)> step) {
        ModalScript script;
        script.Then("fpassword", [this](QDialog* d) { Password(d, "Secret"); });
        script.Then("fdatabase", std::move(step));
        Trigger("adatabase");
        Expect(script);
    };
    const auto click = [](QDialog* d) {
        testsupport::SaveArtifact(d, QStringLiteral("database_dialog.png"));
        // Delete all may close the dialog or leave it open after a refusal; an open one is
        // rejected so the script can end.
        d->findChild<QPushButton*>(QStringLiteral("bbdeleteall"))->click();
        if (d->isVisible())
            d->reject();
    };
    // An open bill: refused before any question.
    run(click);
    EXPECT_EQ(BoxTexts(), QStringList({ResText(rsBillsOpenBeforeDelete)}));
    LogoutComputer(*FindComputer(QStringLiteral("PC1")), false);
    // Deleting the bill window leaves no open bill, as NoOpenBills confirms.
    delete FindBillByComputer(FindComputer(QStringLiteral("PC1")));
    ASSERT_TRUE(NoOpenBills());
    // No to the second question: nothing deleted.
    msgbox::QueueAnswer(QMessageBox::Yes);
    msgbox::QueueAnswer(QMessageBox::No);
    run(click);
    EXPECT_EQ(
        BoxTexts(),
        QStringList({ResText(rsDeleteAllQuestion),
                     ResText(rsDeleteAllQuestion2).replace(QLatin1String("\r\n"), QLatin1String("\n"))}));
    EXPECT_EQ(Count("COMPUTER"), 1);
    // A backup that cannot be written stops it.
    QDir().mkpath(m_database.BackupPath() + QStringLiteral("/keep"));
    msgbox::QueueAnswer(QMessageBox::Yes);
    msgbox::QueueAnswer(QMessageBox::Yes);
    run(click);
    QStringList boxes = BoxTexts();
    // The two questions and the failure box.
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_TRUE(boxes[2].contains(QStringLiteral("backup")));
    // The box names the backup and why it failed; no new copy is left.
    EXPECT_TRUE(boxes[2].contains(m_database.BackupPath() + QStringLiteral(" is not a regular file")))
        << boxes[2].toStdString();
    EXPECT_FALSE(QFile::exists(m_database.BackupPath() + QStringLiteral("-new")));
    EXPECT_EQ(Count("COMPUTER"), 1);
    // No restart is asked for when the delete stops.
    EXPECT_FALSE(RestartFlag);
    QDir(m_database.BackupPath()).removeRecursively();
    msgbox::QueueAnswer(QMessageBox::Yes);
    msgbox::QueueAnswer(QMessageBox::Yes);
    run(click);
    // Only the two questions: success adds no box of its own.
    EXPECT_EQ(BoxTexts().size(), 2);
    EXPECT_TRUE(QFile::exists(m_database.BackupPath()));
    EXPECT_TRUE(RestartFlag);
    // Computers are gone from memory too, not only from the table.
    EXPECT_EQ(ComputerList.Count(), 0);
    for (const char* table : {"TRANSACTION", "COMPUTER", "CARDHISTORY", "BILLPAYMENT", "BILLITEM", "BILL"})
        EXPECT_EQ(Count(table), 0) << table;
    EXPECT_EQ(Count("CARD"), 1);
    // Reset so the flag does not carry into later tests.
    RestartFlag = false;
}

TEST_F(ActionsTest, LogoffAsksLogindThenHidesTheConsoleForABoundedWait) {
    // Static: built on first use and kept until the program ends.
    static testsupport::MockLogind logind;
    if (!logind.Ready())
        GTEST_SKIP() << logind.Error().toStdString();
    ASSERT_TRUE(logind.StartLogind());
    Start();
    // One second bounds the hidden wait, so the test stays short.
    m_window->LogoffWaitSeconds = 1;
    // Emptied so the check below shows the label was filled again after the wait.
    m_window->stuser->clear();
    msgbox::QueueAnswer(QMessageBox::No);
    Trigger("alogoff");
    EXPECT_EQ(BoxTexts(), QStringList({ResText(rsLogoffQuestion)}));
    EXPECT_TRUE(logind.Calls().isEmpty());

    bool hiddenMeanwhile = false;
    // Fires during the wait and records whether the console was hidden then.
    QTimer::singleShot(300, m_window.get(), [&] { hiddenMeanwhile = !m_window->isVisible(); });
    msgbox::QueueAnswer(QMessageBox::Yes);
    Trigger("alogoff");
    BoxTexts();
    EXPECT_TRUE(hiddenMeanwhile);
    // Visible again after the bounded wait.
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->stuser->text(), GetUserNameText());
    const auto calls = logind.Calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].first, QStringLiteral("TerminateSession"));

    // A refused request: the console stays.
    ASSERT_TRUE(logind.Refuse(QStringLiteral("TerminateSession"), QStringLiteral("s")));
    hiddenMeanwhile = false;
    QTimer::singleShot(100, m_window.get(), [&] { hiddenMeanwhile = !m_window->isVisible(); });
    msgbox::QueueAnswer(QMessageBox::Yes);
    Trigger("alogoff");
    BoxTexts();
    // Longer than the 100 ms timer, so the check has run.
    QTest::qWait(200);
    EXPECT_FALSE(hiddenMeanwhile);
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(ActionsTest, NewBillAsksForItsNameAndShowsIt) {
    Start();
    // The name prompt is answered in code, without a dialog.
    billhooks::InputBillName = [](const QString&, QString& value) {
        value = QStringLiteral("Coffee");
        return true;
    };
    Trigger("anewbill");
    // Cleared at once, so no later step uses this hook.
    billhooks::InputBillName = nullptr;
    Tfbill* bill = FindBillByName(QStringLiteral("Coffee"));
    ASSERT_TRUE(bill);
    EXPECT_TRUE(bill->isVisible());
    bill->hide();
}

TEST_F(ActionsTest, ScreenshotOfEveryComputerState) {
    Start();
    RegisterComputer(nullptr, QStringLiteral("PC9"), {});
    Connect("PC1");
    Connect("PC2");
    Connect("PC3");
    LoginDirect("PC2", ltTime, 60 * MoneyOne);
    LoginDirect("PC3");
    // Twenty-five minutes on, PC3 logs out with an unpaid bill and PC2's time is recalculated.
    lumoraclock::SetFixed(StartTime.addSecs(25 * 60));
    LogoutComputer(*FindComputer(QStringLiteral("PC3")), false);
    RecalcComputer(*FindComputer(QStringLiteral("PC2")));
    // A fixed size keeps the saved image the same from run to run.
    m_window->resize(800, 571);
    Select("PC2");
    m_window->RefreshGrids();
    QTest::qWait(50);
    EXPECT_TRUE(testsupport::SaveArtifact(m_window.get(), QStringLiteral("console_computer_states.png")));
    const QStringList expected = {QStringLiteral("Logged out"), QStringLiteral("Logged in"),
                                  QStringLiteral("Waiting..."), QStringLiteral("Offline")};
    // Column 1 holds the state text: free PC1, PC2 in session, PC3 waiting for payment, offline
    // PC9.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(m_window->dgcomputers->model()->index(row, 1).data().toString(), expected[row]);
    // Every tool button shows its whole caption.
    for (QToolButton* button : m_window->panel1->findChildren<QToolButton*>()) {
        const QFontMetrics metrics(button->font());
        // Four pixels are left for the button's frame.
        EXPECT_LE(metrics.horizontalAdvance(button->text()), button->width() - 4)
            << button->text().toStdString();
    }
}

} // namespace

namespace {

TEST(PriceTest, PricesATemporaryComputerWithoutTouchingTheRegisteredOne) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ResetServerConfig();
    ResetPriceScheme();
    // MinMinutes 0, so short times are not raised to a minimum.
    ServerConfig.MinMinutes = 0;
    tcomputer* registered = RegisterComputer(nullptr, QStringLiteral("PC1"), {});
    // A price the dialog must leave alone.
    registered->CurrentP = 7 * MoneyOne;
    Tfpricetest dialog;
    const auto price = [&](const char* minutes, QTime start = QTime(10, 0)) {
        dialog.dtptime->setTime(start);
        dialog.eminutes->setText(QLatin1String(minutes));
        dialog.bcalc->click();
        return dialog.eprice->text();
    };
    EXPECT_EQ(price("60"), MoneyText(60 * MoneyOne));
    // Zero minutes is priced like one minute.
    EXPECT_EQ(price("0"), price("1"));
    // Text that is not a number counts as zero.
    EXPECT_EQ(price("abc"), price("0"));
    // Minutes beyond 32-bit seconds.
    EXPECT_EQ(price("2000000000"),
              MoneyText(RoundMoney(ServerConfig.Rounding, money(2000000000) * MoneyOne)));
    // By time of day: the start decides.
    ParsePriceScheme(QStringLiteral("3\r\n60\r\n0\\30\r\n12\\120\r\n"));
    // With the scheme just parsed, starts at 9:00 and 13:00 give different prices for the same
    // hour.
    EXPECT_NE(price("60", QTime(9, 0)), price("60", QTime(13, 0)));
    // The dialog prices a computer of its own: PC1 and its price are untouched, and no computer is
    // added.
    EXPECT_EQ(FindComputer(QStringLiteral("PC1")), registered);
    EXPECT_EQ(registered->CurrentP, 7 * MoneyOne);
    EXPECT_EQ(ComputerList.Count(), 1);
    // The price field cannot take focus.
    EXPECT_EQ(dialog.eprice->focusPolicy(), Qt::NoFocus);
    dialog.show();
    testsupport::SaveArtifact(&dialog, QStringLiteral("price_test_dialog.png"));
    ComputerList.Clear();
    ResetPriceScheme();
    ResetServerConfig();
}

} // namespace

namespace {

TEST(PasswordPrompt, AnEmptyPasswordAcceptsAnEmptyEntry) {
    ResetServerConfig();
    ServerConfig.Password.clear();
    testsupport::ModalScript script;
    script.Then("fpassword", [](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Enter password"));
        // A space is not empty, so it is refused with a box.
        d->findChild<QLineEdit*>(QStringLiteral("epassword"))->setText(QStringLiteral(" "));
        d->findChild<QPushButton*>(QStringLiteral("bok"))->click();
        EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Invalid password")}));
        // The field was emptied after the wrong try, and an empty entry matches the empty
        // password.
        d->findChild<QPushButton*>(QStringLiteral("bok"))->click();
    });
    EXPECT_TRUE(ExecutePasswordDialog());
    EXPECT_TRUE(script.Done());
    testsupport::ModalScript cancel;
    cancel.Click("fpassword", "bcancel");
    // Cancel returns false and shows no box.
    EXPECT_FALSE(ExecutePasswordDialog());
    EXPECT_TRUE(BoxTexts().isEmpty());
}

// Texts handed to the About box's link opener, in click order.
QStringList Opened;
bool RecordOpen(const QString& text) {
    Opened << text;
    return true;
}

TEST(AboutBox, ShowsTheVersionAndOpensItsLinks) {
    // Replaces the opener so that clicks are recorded instead of opening anything.
    Tfabout::OpenLink = RecordOpen;
    Tfabout about;
    about.show();
    EXPECT_EQ(about.lversion->text(), QStringLiteral("Version ") + VersionText());
    QTest::mouseClick(about.lwww, Qt::LeftButton);
    QTest::mouseClick(about.lemail, Qt::LeftButton);
    // The web label is opened as it stands; the mail label becomes a mailto link with a subject.
    EXPECT_EQ(Opened, QStringList({about.lwww->text(), QStringLiteral("mailto:") + about.lemail->text() +
                                                           QStringLiteral("?subject=Lumora")}));
    testsupport::SaveArtifact(&about, QStringLiteral("about.png"));
    // Puts the usual opener back for later tests.
    Tfabout::OpenLink = OpenURL;
}

} // namespace
