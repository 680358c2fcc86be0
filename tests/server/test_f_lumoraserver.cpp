// The server console against a real database: start-up, the grids and the
// status bar, the settings file, a clock change and the closing paths.
#include "server/console/f_lumoraserver.h"

#include "common/messagebox.h"
#include "common/qklang.h"
#include "common/qkutils.h"
#include "common/u_dbpassword.h"
#include "common/u_shared.h"
#include "platform/clockwatch.h"
#include "server/billing/f_bill.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_discovery.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"
#include "tests/support/smalldisk.h"
#include "tests/support/teststation.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPaintEvent>
#include <QProcess>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>

namespace {

const QDateTime StartTime(QDate(2026, 3, 2), QTime(10, 0, 0));

void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

using testsupport::TestStation;

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        m_folder = testsupport::TempRoot() + QStringLiteral("/console%1").arg(++counter);
        ASSERT_TRUE(QDir().mkpath(m_folder));
        m_database = m_folder + QStringLiteral("/lumorasrv.cdb");
        m_ini = m_folder + QStringLiteral("/lumorasrv.ini");
        m_port = testsupport::FreePort();
        WriteFile(m_ini, "PORT=" + QByteArray::number(m_port) + "\r\n");
        lumoraclock::SetFixed(StartTime);
        msgbox::TakeShown();
    }

    void TearDown() override {
        m_window.reset();
        delete data;
        data = nullptr;
        ComputerList.Clear();
        ResetServerConfig();
        ResetPriceScheme();
        lumoraclock::Release();
        msgbox::TakeShown();
    }

    // A database made by the tools command, opened as the server opens it.
    void MakeDatabase() {
        QProcess makedb;
        makedb.start(testsupport::BinDir() + QStringLiteral("/makedb"),
                     {m_database, QStringLiteral("Acme"), QStringLiteral("secret")});
        ASSERT_TRUE(makedb.waitForFinished(60000));
        ASSERT_EQ(makedb.exitCode(), 0);
        OpenData();
    }
    void OpenData() {
        data = new Tdata(m_database, m_folder + QStringLiteral("/lumorabak.cdb"), DatabasePasswordFor(m_ini));
    }

    void Execute(const QString& statement, const std::function<void(db::Query&)>& bind = {}) {
        data->Connect();
        db::Query query(data->database, statement);
        if (bind)
            bind(query);
        query.Execute();
    }

    timestamp Minutes(int minutes) const {
        return lumoraclock::FromDateTime(StartTime.addSecs(60 * minutes));
    }

    // PC2 in session for 30 minutes with a time limit of 60, 10 % off and
    // five pages; PC10 logged out with an unpaid bill; PC1 never used; a
    // plain bill with two coffees.
    void StoreRoom() {
        tstoredstate pc2;
        pc2.Login = Minutes(-30);
        pc2.LimitT = ltTime;
        pc2.LimitV = 60 * MoneyOne;
        pc2.DiscountD = QStringLiteral("Student");
        pc2.DiscountR = 10 * MoneyOne;
        pc2.PrnPagesMono = 3;
        pc2.PrnPagesColor = 2;
        pc2.BillNo = -1;
        tstoredstate pc10;
        pc10.Login = Minutes(-90);
        pc10.Logout = Minutes(-60);
        pc10.BillNo = -2;
        data->WriteComputerState(QStringLiteral("PC2"), ComputerStateText(pc2));
        data->WriteComputerState(QStringLiteral("PC10"), ComputerStateText(pc10));
        data->WriteComputerState(QStringLiteral("PC1"), ComputerStateText({}));
        const auto bill = [this](int no, const char* name) {
            Execute(QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (:N, :NAME)"),
                    [&](db::Query& q) {
                        q.BindInt(QStringLiteral("N"), no);
                        q.BindText(QStringLiteral("NAME"), QLatin1String(name));
                    });
        };
        bill(-1, "PC2");
        bill(-2, "PC10");
        bill(-3, "Coffee");
        Execute(QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                               "values (-3, 'Espresso', 0, 2, 2.5, 2)"));
    }

    void Start() {
        m_window = std::make_unique<Tflumorasrv>(m_ini);
        m_window->show();
    }

    QString Cell(const char* grid, int row, int column) {
        auto* view = m_window->findChild<QTableView*>(QLatin1String(grid));
        return view->model()->index(row, column).data().toString();
    }
    QColor RowColor(int row) {
        auto* view = m_window->findChild<QTableView*>(QStringLiteral("dgcomputers"));
        return view->model()->index(row, 0).data(Qt::ForegroundRole).value<QColor>();
    }
    QStringList PanelTexts() {
        QStringList texts;
        for (QLabel* panel : m_window->StatusPanels())
            texts << panel->text();
        return texts;
    }
    // The stored state text of a computer, read back from the database.
    QString StoredText(const QString& name) {
        data->Connect();
        db::Query query(data->database, QStringLiteral("select CSTATE from COMPUTER where CNAME=:N"));
        query.BindText(QStringLiteral("N"), name);
        query.Open();
        return query.Eof() ? QString() : query.Text(QStringLiteral("CSTATE"));
    }
    tstoredstate Stored(const QString& name) {
        data->Connect();
        db::Query query(data->database, QStringLiteral("select CSTATE from COMPUTER where CNAME=:N"));
        query.BindText(QStringLiteral("N"), name);
        query.Open();
        return query.Eof() ? tstoredstate{} : ReadComputerState(query.Text(QStringLiteral("CSTATE")));
    }

    QString m_folder, m_database, m_ini;
    uint16_t m_port = 0;
    std::unique_ptr<Tflumorasrv> m_window;
};

TEST(ReadListenPort, SettingsFileCases) {
    struct Case {
        const char* content;
        uint16_t port;
    };
    const Case cases[] = {
        {"port = 6000\r\nPORT=7000\r\n", 7000},          // lower case with blanks, last wins
        {"port = 6000\r\n", 6000},                       // a blank before the number is read
        {"PORT=6000 \r\n", 57577},                       // one after it is not
        {"PORT=abc\r\n", 57577},                         // not a number
        {"PORT=6000\r\nPORT=x\r\n", 57577},              // the last line wins, even when wrong
        {"PORT=$1F\r\n", 57577},                         // decimal only
        {"PORT=65537\r\n", 1},                           // kept in 16 bits
        {"CIPHERKEY=Qorb\r\nno line\r\nX=1\r\n", 57577}, // other keys and lines ignored
        {"", 57577},
    };
    const QString path = testsupport::TempRoot() + QStringLiteral("/port.ini");
    for (const Case& c : cases) {
        WriteFile(path, c.content);
        EXPECT_EQ(ReadListenPort(path), c.port) << c.content;
    }
    EXPECT_EQ(ReadListenPort(testsupport::TempRoot() + QStringLiteral("/missing.ini")), 57577);
}

TEST(DrawCellText, Positions) {
    struct Case {
        int left, width, textWidth, alignment, x;
    };
    const Case cases[] = {
        {10, 100, 40, caLeft, 12},   {10, 100, 40, caRight, 67}, {10, 100, 40, caCenter, 39},
        {10, 100, 41, caCenter, 39}, {0, 20, 30, caCenter, -5}, // (20-30-1)/2 truncates toward zero
        {0, 20, 31, caCenter, -6},   {0, 20, 30, caRight, -13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CellTextX(QRect(c.left, 0, c.width, 20), c.textWidth, c.alignment), c.x)
            << c.left << " " << c.width << " " << c.textWidth << " " << c.alignment;
    // The columns take the whole client width, the first the most.
    for (int width : {640, 777, 1000}) {
        const std::array<int, 9> widths = ComputerColumnWidths(width);
        int total = 0;
        for (int w : widths)
            total += w;
        EXPECT_EQ(total, width);
        EXPECT_EQ(widths[1], width / 9 - 1 + int((width / 9 - 1) * 0.1));
    }
}

TEST_F(ConsoleTest, StartsListensAndShowsEveryComputerAndBill) {
    MakeDatabase();
    StoreRoom();
    Start();
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
    EXPECT_TRUE(m_window->tcpserver->IsActive());
    EXPECT_EQ(m_window->tcpserver->Port(), m_port);
    EXPECT_EQ(m_window->udp->Port(), m_port);
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Lumora Server %1 - Acme").arg(ShortVersionText()));
    EXPECT_EQ(m_window->stuser->text(), GetUserNameText());
    EXPECT_FALSE(m_window->sttime->text().isEmpty());
    // The whole date shows in every locale: the box grows with its text.
    for (const QString& date : {m_window->stdate->text(), QStringLiteral("Wednesday, 30 September 2026")}) {
        m_window->stdate->setText(date);
        m_window->stdate->parentWidget()->layout()->activate();
        EXPECT_GE(m_window->stdate->contentsRect().width(),
                  m_window->stdate->fontMetrics().horizontalAdvance(date))
            << date.toStdString();
    }
    EXPECT_TRUE(m_window->pwait->isVisible());

    // Natural order; nothing connected yet: all offline and red.
    ASSERT_EQ(m_window->dgcomputers->RowCount(), 4);
    EXPECT_EQ(Cell("dgcomputers", 0, 0), QStringLiteral("PC1"));
    EXPECT_EQ(Cell("dgcomputers", 1, 0), QStringLiteral("PC2"));
    EXPECT_EQ(Cell("dgcomputers", 2, 0), QStringLiteral("PC10"));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Cell("dgcomputers", row, 1), QStringLiteral("Offline"));
        EXPECT_EQ(RowColor(row), QColor(Qt::red));
    }

    TestStation pc1(m_port, "PC1"), pc2(m_port, "PC2"), pc10(m_port, "PC10");
    ASSERT_TRUE(pc1.WaitFor("PAY") && pc2.WaitFor("LOGIN") && pc10.WaitFor("LOGOUT"));
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return Cell("dgcomputers", 2, 1) == QStringLiteral("Waiting..."); }));
    EXPECT_FALSE(m_window->pwait->isVisible());

    // A computer that never had a session: empty session cells, no pages.
    const QStringList pc1Row = {QStringLiteral("PC1"), QStringLiteral("Logged out"), {}, {}, {}, {}, {}, {},
                                QStringLiteral("0")};
    // 30 minutes at 60.00 an hour, 10 % off; limit one hour; 3 + 2 pages.
    const QString login = QLocale::system().toString(QTime(9, 30), LongTimeFormat(QLocale::system()));
    const QStringList pc2Row = {QStringLiteral("PC2"),
                                QStringLiteral("Logged in"),
                                login,
                                {},
                                QStringLiteral("00:30"),
                                QStringLiteral("01:00"),
                                MoneyText(27 * MoneyOne),
                                QStringLiteral("10%"),
                                QStringLiteral("5")};
    const QStringList expected[2] = {pc1Row, pc2Row};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 9; ++column)
            EXPECT_EQ(Cell("dgcomputers", row, column), expected[row][column]) << row << "/" << column;
    EXPECT_EQ(Cell("dgcomputers", 2, 4), QStringLiteral("00:30"));
    EXPECT_EQ(RowColor(0), QColor(Qt::black));
    EXPECT_EQ(RowColor(1), QColor(Qt::blue));
    EXPECT_EQ(RowColor(2), QColor(Qt::blue));

    // The open bills in number order, the plain one without a computer.
    ASSERT_EQ(m_window->dgbills->RowCount(), 4);
    EXPECT_EQ(Cell("dgbills", 0, 0), QStringLiteral("Coffee"));
    EXPECT_EQ(Cell("dgbills", 0, 1), MoneyText(5 * MoneyOne));
    EXPECT_EQ(Cell("dgbills", 0, 2), QString());
    EXPECT_EQ(Cell("dgbills", 1, 2), QStringLiteral("PC10"));
    EXPECT_EQ(Cell("dgbills", 2, 0), QStringLiteral("PC2"));
    EXPECT_EQ(Cell("dgbills", 2, 1), MoneyText(27 * MoneyOne));
    EXPECT_EQ(Cell("dgbills", 2, 2), QStringLiteral("PC2"));

    EXPECT_EQ(PanelTexts(), QStringList({QStringLiteral("Free: 0 min"), QStringLiteral("Min.: 15 min"),
                                         QStringLiteral("Price per hour: ") + MoneyText(60 * MoneyOne)}));

    // The current row: cream, framed in fuchsia across the whole width.
    m_window->dgcomputers->SetRow(2);
    const QImage image = m_window->dgcomputers->viewport()->grab().toImage();
    const int y = m_window->dgcomputers->rowViewportPosition(1);
    EXPECT_EQ(image.pixelColor(0, y + 5), QColor(255, 0, 255));
    EXPECT_EQ(image.pixelColor(image.width() - 1, y + 5), QColor(255, 0, 255));
    EXPECT_EQ(image.pixelColor(m_window->dgcomputers->columnViewportPosition(3) + 5, y + 5),
              QColor(255, 251, 240));
    EXPECT_EQ(SelectedComputerName(), QStringLiteral("PC2"));

    // F11 on it: the address of its connection, as plain IPv4.
    QTest::keyClick(m_window->dgcomputers, Qt::Key_F11);
    const QList<msgbox::ShownBox> boxes = msgbox::TakeShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Computer name: PC2\n\nIP address: 127.0.0.1\n\nMAC address: "));
}

// A change of one computer repaints its row alone, once however many
// notices came; its texts are made again only then.
TEST_F(ConsoleTest, OnlyTheRowsThatChangedAreRepainted) {
    MakeDatabase();
    StoreRoom();
    Start();
    QCoreApplication::processEvents();
    auto* model = qobject_cast<tgridmodel*>(m_window->dgcomputers->model());
    ASSERT_NE(model, nullptr);
    model->TakeChangedRows();
    EXPECT_TRUE(model->TakeChangedRows().empty());

    tcomputer* pc2 = FindComputer(QStringLiteral("PC2"));
    const int row = ComputerList.IndexOf(pc2);
    ASSERT_GE(row, 0);
    pc2->CurrentP += MoneyOne;
    pc2->PrnPagesMono += 1;
    for (int i = 0; i < 50; ++i)
        RefreshGrids();
    EXPECT_EQ(model->TakeChangedRows(), std::vector<int>{row});
    EXPECT_EQ(Cell("dgcomputers", row, 6), MoneyText(pc2->CurrentP));
    EXPECT_EQ(model->index(row, 6).data(tgridmodel::TextWidthRole).toInt(),
              QFontMetrics(m_window->dgcomputers->font()).horizontalAdvance(MoneyText(pc2->CurrentP)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->TakeChangedRows().empty());

    // On screen: the next change repaints that row's strip alone, once.
    struct tpaints : QObject {
        QList<QRegion> regions;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                regions << static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } paints;
    QWidget* viewport = m_window->dgcomputers->viewport();
    ASSERT_TRUE(testsupport::WaitFor([&] { return viewport->isVisible(); }));
    QTest::qWait(100); // what was pending is painted
    viewport->installEventFilter(&paints);
    pc2->CurrentP += MoneyOne;
    for (int i = 0; i < 50; ++i)
        RefreshGrids();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !paints.regions.isEmpty(); }));
    QTest::qWait(100);
    viewport->removeEventFilter(&paints);
    ASSERT_EQ(paints.regions.size(), 1);
    const QRect strip(0, m_window->dgcomputers->rowViewportPosition(row), viewport->width(),
                      m_window->dgcomputers->rowHeight(row));
    EXPECT_EQ(paints.regions[0].boundingRect(), strip);
}

TEST_F(ConsoleTest, StatusBarFollowsThePriceMode) {
    MakeDatabase();
    Start();
    struct Case {
        const char* tariff;
        QStringList third;
    };
    const QString hour = MoneyText(60 * MoneyOne);
    const Case cases[] = {
        {"2\r\n60\r\n0\\60\r\n30\\50\r\n120\\40\r\n",
         {QStringLiteral(">0 min: ") + hour, QStringLiteral(">30 min: ") + MoneyText(50 * MoneyOne),
          QStringLiteral(">120 min: ") + MoneyText(40 * MoneyOne)}},
        {"3\r\n60\r\n8\\60\r\n", {QStringLiteral(">8h: ") + hour}},
        {"4\r\n60\r\n", {QStringLiteral("Custom price calculation")}},
        {"7\r\n60\r\n", {QStringLiteral("?")}},
        {"2\r\n60\r\n", {}},
    };
    for (const Case& c : cases) {
        ResetPriceScheme();
        ParsePriceScheme(QString::fromLatin1(c.tariff));
        m_window->UpdateStatusBar();
        const QStringList texts = PanelTexts();
        ASSERT_EQ(texts.size(), 2 + c.third.size()) << c.tariff;
        EXPECT_EQ(texts.mid(2), c.third);
        const QFontMetrics metrics(m_window->statusbar->font());
        EXPECT_EQ(m_window->StatusPanels()[0]->width(), metrics.horizontalAdvance(texts[0]) + 8);
    }
}

TEST_F(ConsoleTest, ClockJumpIsNotBilled) {
    MakeDatabase();
    StoreRoom();
    Start();
    tcomputer* pc2 = FindComputer(QStringLiteral("PC2"));
    ASSERT_TRUE(pc2);
    RecalcComputer(*pc2);
    const money price = pc2->CurrentP;
    const QString time = DurationText(pc2->CurrentT, pc2->Login);
    // The clock watch reports the step, or the clock tick finds it (a step
    // the watch missed, a change of the local time's UTC offset).
    for (const bool reported : {true, false})
        for (const int64_t jump : {int64_t(3600000), int64_t(-2 * 3600000)}) {
            m_window->timer2Timer(); // the clock tick remembers its moment
            const int64_t login = lumoraclock::ToMs(pc2->Login);
            lumoraclock::Step(jump); // the clock is set
            if (reported)
                m_window->SystemClockChanged();
            else
                m_window->timer2Timer();
            EXPECT_EQ(lumoraclock::ToMs(pc2->Login) - login, jump);
            EXPECT_EQ(pc2->CurrentP, price);
            EXPECT_EQ(DurationText(pc2->CurrentT, pc2->Login), time);
            EXPECT_EQ(lumoraclock::ToMs(Stored(QStringLiteral("PC2")).Login),
                      lumoraclock::ToMs(pc2->Login)); // saved
            EXPECT_EQ(LastClockTick, lumoraclock::Now());
        }
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

// On a full disk the window shows what is not stored, and why, until the
// session tick has stored it; the box of the failed logout names the computer
// and the database file.
TEST_F(ConsoleTest, WhatIsNotStoredStaysInViewUntilItIsStored) {
    testsupport::SmallDisk disk(2048);
    if (!disk.Ready())
        GTEST_SKIP() << "no small disk: " << disk.Error().toStdString();
    m_folder = disk.Path();
    m_database = disk.File(QStringLiteral("lumorasrv.cdb"));
    m_ini = disk.File(QStringLiteral("lumorasrv.ini"));
    WriteFile(m_ini, "PORT=" + QByteArray::number(m_port) + "\r\n");
    MakeDatabase();
    StoreRoom();
    Start();
    QLabel* lstorage = m_window->findChild<QLabel*>(QStringLiteral("lstorage"));
    ASSERT_TRUE(lstorage);
    EXPECT_FALSE(lstorage->isVisible());
    tcomputer* pc2 = FindComputer(QStringLiteral("PC2"));
    ASSERT_TRUE(pc2);

    ASSERT_TRUE(disk.Fill());
    Guarded([pc2] { LogoutComputer(*pc2, false); });
    const QStringList boxes = testsupport::BoxTexts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.at(0).contains(
        QStringLiteral("The state of computer PC2 was not stored in the database ") + m_database))
        << boxes.at(0).toStdString();
    EXPECT_TRUE(lstorage->isVisible());
    EXPECT_TRUE(lstorage->text().contains(m_database));
    EXPECT_TRUE(lstorage->text().contains(QStringLiteral("database or disk is full")));
    EXPECT_TRUE(lstorage->text().contains(QStringLiteral("the state of PC2")));
    testsupport::SaveArtifact(m_window.get(), QStringLiteral("console-not-stored.png"));

    // Still full: the ticks try again, with no box; the text stays.
    for (int i = 0; i < ComputerList.Count(); ++i)
        m_window->sessionengine->timer1Timer();
    EXPECT_TRUE(lstorage->isVisible());
    disk.Free();
    m_window->sessionengine->timer1Timer();
    EXPECT_FALSE(lstorage->isVisible());
    EXPECT_NE(Stored(QStringLiteral("PC2")).Logout, 0);
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());

    // Closing on a full disk: the last save fails, and the box says that the
    // console ends with it unstored.
    ASSERT_TRUE(disk.Fill());
    m_window->FormClose();
    const QStringList closing = testsupport::BoxTexts();
    ASSERT_EQ(closing.size(), 1);
    EXPECT_TRUE(
        closing.at(0).startsWith(QStringLiteral("The console ends without having stored everything.\n")));
    EXPECT_TRUE(closing.at(0).contains(QStringLiteral("the state of PC1, PC2, PC10.")))
        << closing.at(0).toStdString();
    EXPECT_FALSE(closing.at(0).contains(QStringLiteral("keeps trying")));
    disk.Free();
}

TEST_F(ConsoleTest, CloseRequestAndOperatorCloseSaveEveryComputer) {
    MakeDatabase();
    StoreRoom();
    Start();
    TestStation station(m_port, "PC1");
    ASSERT_TRUE(station.WaitFor("PAY"));

    // The operator: No keeps the server; two sessions are listed, one a line.
    tcomputer* pc1 = FindComputer(QStringLiteral("PC1"));
    pc1->Login = Minutes(-5);
    msgbox::QueueAnswer(QMessageBox::Yes);
    msgbox::QueueAnswer(QMessageBox::No);
    EXPECT_FALSE(m_window->close());
    QList<msgbox::ShownBox> boxes = msgbox::TakeShown();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Do you want to close the Lumora Server?"));
    EXPECT_EQ(boxes[1].text,
              QStringLiteral("There is some computer logged in:\n\nPC1\nPC2\n\nDo you really want "
                             "to close the Lumora Server?"));
    EXPECT_TRUE(m_window->tcpserver->IsActive());

    // A close request with a wrong check value changes nothing.
    const int32_t w = 4711;
    const auto check = int32_t(uint32_t(CloseCheckValue(w)));
    m_window->WMQuitRequest(WM_QUITREQUEST, w, check ^ 1);
    EXPECT_TRUE(m_window->tcpserver->IsActive());

    // The right one closes at once, sessions or not, and saves everything.
    pc1->PrnPagesMono = 7;
    FindComputer(QStringLiteral("PC10"))->CustomerName = QStringLiteral("Ann");
    std::vector<std::pair<QString, QString>> expected;
    for (const tcomputer* computer : ComputerList)
        expected.emplace_back(computer->ComputerName, ComputerStateText(StoredStateOf(*computer)));
    m_window->WMQuitRequest(WM_QUITREQUEST, w, check);
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
    EXPECT_FALSE(m_window->tcpserver->IsActive());
    EXPECT_FALSE(RestartFlag);
    for (const auto& [name, state] : expected)
        EXPECT_EQ(StoredText(name), state) << name.toStdString();

    // Freeing the window writes the window settings.
    m_window.reset();
    EXPECT_EQ(data->ReadConfigIntDef(QStringLiteral("WindowState"), -1), 0);
    EXPECT_EQ(data->ReadConfigIntDef(QStringLiteral("WindowWidth"), -1), 800);
}

TEST_F(ConsoleTest, CzechFromTheLanguageMenuRestarts) {
    MakeDatabase();
    Start();
    m_window->Czech1->trigger();
    EXPECT_EQ(ReadLocaleValue(registry::Root::CurrentUser, ProgramPath()), QStringLiteral("csy"));
    EXPECT_TRUE(RestartFlag);
    EXPECT_FALSE(m_window->tcpserver->IsActive());
    m_window->English1->trigger();
    EXPECT_EQ(ReadLocaleValue(registry::Root::CurrentUser, ProgramPath()), QStringLiteral("eng"));
}

// Closing or restarting leaves the event loop even while bill windows are
// shown: they refuse to close (they only hide), which must not keep the
// program running.
TEST_F(ConsoleTest, ClosingAndRestartLeaveTheLoopWithBillWindowsShown) {
    MakeDatabase();
    StoreRoom();
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "language restart" : "close request");
        Start();
        ASSERT_GE(BillList.Count(), 2);
        for (Tfbill* bill : BillList)
            ShowBill(bill);
        QTimer guard; // only ends a loop that was not left
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        guard.start(10000);
        QTimer::singleShot(0, m_window.get(), [this, restart] {
            if (restart) {
                m_window->English1->trigger();
            } else {
                const int32_t w = 99;
                m_window->WMQuitRequest(WM_QUITREQUEST, w, int32_t(uint32_t(CloseCheckValue(w))));
            }
        });
        EXPECT_EQ(m_window->RunEventLoop(), 0);
        guard.stop();
        EXPECT_EQ(RestartFlag, restart);
        EXPECT_TRUE(m_window->IsClosed());
        m_window.reset();
    }
}

// The computers grid's columns fit the grid whichever page the console
// comes back on: a restart that returns to the Bills page gives the same
// columns, once Computers is shown, as a start on Computers.
TEST_F(ConsoleTest, ComputerColumnsFitAfterARestartOnTheBillsPage) {
    MakeDatabase();
    StoreRoom();
    const auto columns = [this] {
        std::vector<int> widths;
        for (int column = 0; column < 9; ++column)
            widths.push_back(m_window->dgcomputers->columnWidth(column));
        return widths;
    };
    Start();
    ASSERT_EQ(m_window->pagecontrol->currentWidget(), m_window->tscomputers);
    const std::vector<int> onComputers = columns();
    const int gridWidth = m_window->dgcomputers->viewport()->width();
    EXPECT_EQ(std::accumulate(onComputers.begin(), onComputers.end(), 0), gridWidth);
    EXPECT_GT(onComputers[0], onComputers[1]);

    // Left on Bills, restarted by a language switch: the console comes back
    // there.
    m_window->pagecontrol->setCurrentWidget(m_window->tsbills);
    m_window->English1->trigger();
    ASSERT_TRUE(RestartFlag);
    m_window.reset();
    Start();
    ASSERT_EQ(m_window->pagecontrol->currentWidget(), m_window->tsbills);
    m_window->pagecontrol->setCurrentWidget(m_window->tscomputers);
    EXPECT_EQ(m_window->dgcomputers->viewport()->width(), gridWidth);
    EXPECT_EQ(columns(), onComputers);
    testsupport::SaveArtifact(m_window.get(),
                              QStringLiteral("console-restarted-on-bills-then-computers.png"));
}

// A time of day is never clipped, in the grid or the clock: a 12-hour time
// with its day period fits its cell as a 24-hour one does, also on a console
// of the least size.
TEST_F(ConsoleTest, TimesFitTheirCellsAndTheClock) {
    MakeDatabase();
    const QDateTime noon(StartTime.date(), QTime(12, 10, 33));
    tstoredstate pc1;
    pc1.Login = lumoraclock::FromDateTime(noon.addSecs(-3600));
    pc1.Logout = lumoraclock::FromDateTime(noon);
    pc1.BillNo = -1;
    data->WriteComputerState(QStringLiteral("PC1"), ComputerStateText(pc1));
    Execute(QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (-1, 'PC1')"));
    lumoraclock::SetFixed(noon);
    const QLocale saved;
    const struct {
        QLocale locale;
        QSize size;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), QSize(800, 571)},
        {QLocale(QLocale::English, QLocale::UnitedStates), QSize(640, 480)},
        {QLocale(QLocale::Czech, QLocale::CzechRepublic), QSize(640, 480)},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), QSize(800, 571)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + std::to_string(c.size.width()));
        QLocale::setDefault(c.locale);
        Start();
        m_window->resize(c.size);
        QCoreApplication::processEvents();
        const QFontMetrics metrics(m_window->dgcomputers->font());
        for (const int column : {2, 3}) {
            const QString text = Cell("dgcomputers", 0, column);
            ASSERT_FALSE(text.isEmpty());
            // The cell's margins: 2 pixels before a right-aligned text's
            // start is still room, 3 after its end.
            EXPECT_GE(m_window->dgcomputers->columnWidth(column), metrics.horizontalAdvance(text) + 2 + 3)
                << text.toStdString();
        }
        const QString clock = m_window->sttime->text();
        EXPECT_EQ(clock, c.locale.toString(noon.time(), LongTimeFormat(c.locale)));
        EXPECT_GE(m_window->sttime->contentsRect().width(),
                  m_window->sttime->fontMetrics().horizontalAdvance(clock))
            << clock.toStdString();
        testsupport::SaveArtifact(
            m_window.get(),
            QStringLiteral("console-times-%1-%2.png").arg(c.locale.name()).arg(c.size.width()));
        m_window.reset();
    }
    QLocale::setDefault(saved);
}

// The card list opens over the grids: the tool bar and the menu buttons
// above them stay in view, also on a console too low to hold it.
TEST_F(ConsoleTest, PrepaidCardsLeaveTheBarsInView) {
    MakeDatabase();
    Start();
    m_window->resize(800, 480);
    QApplication::setActiveWindow(m_window.get());
    QRect cards;
    testsupport::WhenModalShown<QDialog>([&cards](QDialog& dialog) {
        cards = dialog.frameGeometry();
        dialog.reject();
    });
    m_window->aprepaid->trigger();
    ASSERT_TRUE(cards.isValid());
    const auto onScreen = [](const QWidget* widget) {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    };
    EXPECT_FALSE(cards.intersects(onScreen(m_window->panel1)));
    EXPECT_FALSE(cards.intersects(onScreen(m_window->panel2)));
    const QRect grids = onScreen(m_window->pagecontrol);
    EXPECT_GE(cards.top(), grids.top());
    EXPECT_LE(std::abs(cards.center().x() - grids.center().x()), 4);
}

TEST_F(ConsoleTest, MissingDatabaseShowsTheErrorAndDoesNotListen) {
    OpenData(); // no file
    Start();
    const QList<msgbox::ShownBox> boxes = msgbox::TakeShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
    EXPECT_FALSE(m_window->tcpserver->IsActive());
    EXPECT_FALSE(m_window->udp->IsActive());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->dgcomputers->RowCount(), 2); // title and one empty row
    EXPECT_FALSE(HasSelectedComputer());
    m_window->CloseApplication(false);
    m_window.reset();
    EXPECT_FALSE(QFile::exists(m_database)); // nothing written, nothing made
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

TEST_F(ConsoleTest, PortInUseShowsTheErrorAndSkipsDiscovery) {
    MakeDatabase();
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, m_port));
    Start();
    const QList<msgbox::ShownBox> boxes = msgbox::TakeShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("The port %1 cannot be used: ").arg(m_port)))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(m_window->tcpserver->IsActive());
    EXPECT_FALSE(m_window->udp->IsActive());
    EXPECT_FALSE(m_window->Serving());
}

TEST(ClockWatch, ArmsWithoutReportingAChange) {
    platform::ClockWatch watch;
    ASSERT_TRUE(watch.Start());
    EXPECT_TRUE(watch.IsActive());
    EXPECT_FALSE(watch.TakeChange());
    const int64_t before = platform::BootTimeMs();
    EXPECT_GE(platform::BootTimeMs(), before);
}

} // namespace
