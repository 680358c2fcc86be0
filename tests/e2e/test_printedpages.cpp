// Printed pages from the print queue to the paid bill, in one process on
// loopback: a private cupsd, the station's printer monitors and its server
// connection, and the server's station link, session engine, bill windows
// and payment over a real database file.
#include "client/qklogfile.h"
#include "client/u_clientconfig.h"
#include "client/u_printmonitor.h"
#include "client/u_stationclient.h"
#include "common/u_common.h"
#include "common/u_dbpassword.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_pay.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/money.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_price.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"
#include "tests/support/privatecupsd.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testsupport::PrivateCupsd;

constexpr int boundMs = 60000; // only limits how long a broken build waits

struct tpageitem {
    QString Item;
    int64_t ItemType = 0;
    int64_t Number = 0;
    money Price = 0;
    int64_t VAT = 0;
    bool operator==(const tpageitem&) const = default;
};

void PrintTo(const tpageitem& item, std::ostream* os) {
    *os << item.Item.toStdString() << " type " << item.ItemType << " x" << item.Number << " at " << item.Price
        << " VAT " << item.VAT;
}

class PrintedPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString unavailable = PrivateCupsd::Unavailable();
        if (!unavailable.isEmpty())
            GTEST_SKIP() << unavailable.toStdString();
        SetLogFileName(testsupport::TempRoot() + QStringLiteral("/lumora.log"));

        // The print server with one PostScript queue.
        m_cupsd = std::make_unique<PrivateCupsd>();
        QString error;
        ASSERT_TRUE(m_cupsd->Start(&error)) << error.toStdString();
        ASSERT_TRUE(m_cupsd->AddQueue(QStringLiteral("ps"), QStringLiteral("drv:///sample.drv/generic.ppd")));
        m_one = m_cupsd->WriteDocument(QStringLiteral("one.ps"), 1);
        m_two = m_cupsd->WriteDocument(QStringLiteral("two.ps"), 2);
        ASSERT_FALSE(m_one.isEmpty() || m_two.isEmpty());

        // The server: its database, page charging on, the station link and
        // the session engine with the real bill windows.
        m_dir = std::make_unique<QTemporaryDir>(testsupport::TempRoot() + QStringLiteral("/pages-XXXXXX"));
        ASSERT_TRUE(m_dir->isValid());
        const QString database = m_dir->filePath(QStringLiteral("lumorasrv.cdb"));
        QProcess makedb;
        makedb.start(testsupport::BinDir() + QStringLiteral("/makedb"),
                     {database, QStringLiteral("Lumora"), QStringLiteral("operator")});
        ASSERT_TRUE(makedb.waitForFinished(boundMs));
        ASSERT_EQ(makedb.exitCode(), 0) << makedb.readAllStandardError().toStdString();
        ResetServerConfig();
        ResetPriceScheme();
        ServerConfig.PrintedPages = true;
        ServerConfig.PricePerPageM = MoneyOne / 2;
        ServerConfig.PricePerPageC = 2 * MoneyOne;
        ServerConfig.PrintItemMono = QStringLiteral("Print (BW)");
        ServerConfig.PrintItemColor = QStringLiteral("Print (Color)");
        ServerConfig.PrintVAT = 1;
        m_data =
            std::make_unique<Tdata>(database, m_dir->filePath(QStringLiteral("lumorabak.cdb")),
                                    DatabasePasswordFor(m_dir->filePath(QStringLiteral("lumorasrv.ini"))));
        data = m_data.get();
        data->Connect();
        ComputerList.Clear();
        InstallBillHooks();
        m_server = std::make_unique<tstationserver>(QByteArrayLiteral("Qorb"));
        m_server->Activate(0);
        m_engine = std::make_unique<tsessionengine>();

        // The station: the server's address is set, so it never looks for
        // one by broadcast; its monitors' pages go to its connection.
        ClientConfig = TClientConfig();
        QFile::remove(toutstanding::DefaultFileName());
        ClientConfig.SERVER = QStringLiteral("127.0.0.1");
        ClientConfig.PORT = m_server->Port();
        m_station = std::make_unique<tstationclient>();
        m_station->SetHost(ClientConfig.SERVER);
        QObject::connect(m_station.get(), &tstationclient::commandReceived, m_station.get(),
                         [this](const QByteArray& command, const QByteArray&) { m_commands << command; });
        QObject::connect(PageReports(), &tpagereports::PagesPrinted, m_station.get(),
                         [this](quint32 pages, bool color) {
                             m_reported += pages;
                             if (color)
                                 m_station->ReportColorPages(pages);
                             else
                                 m_station->ReportMonoPages(pages);
                         });
        SetPrintServer(m_cupsd->Socket());
        ASSERT_EQ(StartPrinterMonitors(), QStringList{QStringLiteral("ps")});
        m_station->WMClientTick();
        ASSERT_TRUE(testsupport::WaitFor(
            [this] {
                m_pc = FindComputer(LocalComputerName());
                return m_pc && m_pc->PeerThread && m_commands.contains("PAY");
            },
            boundMs));
    }

    void TearDown() override {
        EXPECT_TRUE(StopPrinterMonitors(10000));
        SetPrintServer(QString());
        if (m_station)
            m_station->Stop();
        m_station.reset();
        QCoreApplication::sendPostedEvents();
        if (m_server)
            m_server->Deactivate();
        m_engine.reset();
        m_server.reset();
        BillList.Clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ComputerList.Clear();
        StationCommands = {};
        data = nullptr;
        m_data.reset();
        m_dir.reset();
        m_cupsd.reset();
        ResetServerConfig();
        ClientConfig = TClientConfig();
    }

    // Prints a file on the queue; false when the print server refused it.
    bool Print(const QString& file, const QStringList& options) {
        return !m_cupsd->Print(QStringLiteral("ps"), file, options).isEmpty();
    }

    // Waits until the monitors have reported the pages and the station has
    // sent them, then until the server has handled everything sent before:
    // a NAME goes the same way and is answered once it has been handled.
    bool ReportedAndHandled(uint32_t pages) {
        if (!testsupport::WaitFor([&] { return m_reported >= pages && !m_station->PagesOwed(); }, boundMs))
            return false;
        const qsizetype before = m_commands.count("PASSWORD");
        return m_station->SendToServer(QByteArrayLiteral("NAME"), LocalComputerName().toUtf8()) &&
               testsupport::WaitFor([&] { return m_commands.count("PASSWORD") > before; }, boundMs);
    }

    static std::vector<tpageitem> PageItems(int32_t billNo) {
        db::Query q(data->database, QStringLiteral("select ITEM, ITEMTYPE, NUMBER, PRICE, VAT from BILLITEM "
                                                   "where BILLNO=:BILLNO and ITEMTYPE=3 order by ITEM"));
        q.BindInt(QStringLiteral("BILLNO"), billNo);
        q.Open();
        std::vector<tpageitem> items;
        for (; !q.Eof(); q.Next())
            items.push_back({q.Text(QStringLiteral("ITEM")), q.Int(QStringLiteral("ITEMTYPE")),
                             q.Int(QStringLiteral("NUMBER")), q.Money(QStringLiteral("PRICE")),
                             q.Int(QStringLiteral("VAT"))});
        return items;
    }

    std::unique_ptr<PrivateCupsd> m_cupsd;
    QString m_one, m_two;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Tdata> m_data;
    std::unique_ptr<tstationserver> m_server;
    std::unique_ptr<tsessionengine> m_engine;
    std::unique_ptr<tstationclient> m_station;
    tcomputer* m_pc = nullptr;
    QList<QByteArray> m_commands; // every command word the station received
    uint32_t m_reported = 0;      // pages the monitors reported
};

TEST_F(PrintedPagesTest, PagesReachTheBillAndArePaidWithTheCorrections) {
    // The customer asks for a session: a new open bill.
    ASSERT_TRUE(m_station->SendToServer(QByteArrayLiteral("LOGINREQ"), QByteArray()));
    ASSERT_TRUE(testsupport::WaitFor([&] { return IsInSession(*m_pc); }, boundMs));
    Tfbill* bill = FindBillByComputer(m_pc);
    ASSERT_NE(bill, nullptr);

    // Two pages, two copies, in monochrome; then three copies of one page
    // in colour, the queue's default. The queue prints in order.
    ASSERT_TRUE(Print(m_two, {QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("-o"),
                              QStringLiteral("print-color-mode=monochrome")}));
    ASSERT_TRUE(Print(m_one, {QStringLiteral("-n"), QStringLiteral("3")}));
    ASSERT_TRUE(ReportedAndHandled(7));
    EXPECT_EQ(m_pc->PrnPagesMono, 4);
    EXPECT_EQ(m_pc->PrnPagesColor, 3);
    EXPECT_EQ(BillTotal(bill), m_pc->CurrentP + 4 * (MoneyOne / 2) + 3 * (2 * MoneyOne));

    // The operator takes one monochrome page off and adds a colour one,
    // as the bill window's page buttons do: the corrections count in the
    // total at once.
    m_pc->CorrectionMono -= 1;
    m_pc->CorrectionColor += 1;
    UpdateBillInfo(bill);
    EXPECT_EQ(BillTotal(bill), m_pc->CurrentP + 3 * (MoneyOne / 2) + 4 * (2 * MoneyOne));

    // The customer logs out; the bill is paid.
    ASSERT_TRUE(m_station->SendToServer(QByteArrayLiteral("LOGOUT"), QByteArray()));
    ASSERT_TRUE(testsupport::WaitFor([&] { return !IsInSession(*m_pc); }, boundMs));
    const money due = CurrentBillTotal(bill);
    EXPECT_EQ(due, m_pc->CurrentP + 3 * (MoneyOne / 2) + 4 * (2 * MoneyOne));
    const int32_t paid = CloseBill(bill, false);
    ASSERT_GT(paid, 0);
    EXPECT_EQ(PageItems(paid),
              (std::vector<tpageitem>{{QStringLiteral("Print (BW)"), 3, 3, MoneyOne / 2, 1},
                                      {QStringLiteral("Print (Color)"), 3, 4, 2 * MoneyOne, 1}}));
    db::Query payment(data->database, QStringLiteral("select AMOUNT from BILLPAYMENT where BILLNO=:BILLNO"));
    payment.BindInt(QStringLiteral("BILLNO"), paid);
    payment.Open();
    ASSERT_FALSE(payment.Eof());
    EXPECT_EQ(payment.Money(QStringLiteral("AMOUNT")), due);
    payment.Close();
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_commands.contains("ONPAY"); }, boundMs));
    EXPECT_EQ(m_pc->BillNo, 0);

    // Without an open bill a page printed now is not counted.
    ASSERT_TRUE(Print(m_one, {QStringLiteral("-o"), QStringLiteral("print-color-mode=monochrome")}));
    ASSERT_TRUE(ReportedAndHandled(8));
    EXPECT_EQ(m_pc->PrnPagesMono, 4);
    EXPECT_EQ(m_pc->PrnPagesColor, 3);
    EXPECT_EQ(m_pc->BillNo, 0);
}

} // namespace
