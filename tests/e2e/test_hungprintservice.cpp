// The console (its main window, run in this test program as the program
// runs it) against a print service that takes connections and never answers
// (a listening socket nobody accepts from, named by CUPS_SERVER), with
// stations on loopback: a bill paid with "Print receipt" is stored, the
// console serves a station's Start while the receipt waits, and the operator
// is told that the receipt could not be printed, and why.
#include "common/messagebox.h"
#include "common/u_dbpassword.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_pay.h"
#include "server/console/f_lumoraserver.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_stationlink.h"
#include "tests/e2e/e2esupport.h"
#include "tests/support/teststation.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using e2e::boundMs;
using testsupport::TestStation;

// A print service that takes every connection (the kernel completes them
// into the backlog) and never reads or answers a byte.
class SilentService {
public:
    SilentService() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 64) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentService() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

uint16_t FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

tcomputer* Computer(const QString& name) {
    for (tcomputer* computer : ComputerList)
        if (computer->ComputerName == name)
            return computer;
    return nullptr;
}

class HungPrintServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Service = new SilentService;
        // Read by libcups at its first use, in the console's print thread.
        qputenv("CUPS_SERVER", "127.0.0.1:" + QByteArray::number(Service->Port()));
    }
    static void TearDownTestSuite() {
        delete Service;
        Service = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(Service->Port(), 0);
        m_port = FreePort();
        ASSERT_NE(m_port, 0);
        ASSERT_TRUE(e2e::MakeServerFiles(m_folder, m_port));
        const QString ini = m_folder.File(QStringLiteral("lumorasrv.ini"));
        data = new Tdata(m_folder.File(QStringLiteral("lumorasrv.cdb")),
                         m_folder.File(QStringLiteral("lumorabak.cdb")), DatabasePasswordFor(ini));
        m_window = std::make_unique<Tflumorasrv>(ini);
        m_window->show();
        ASSERT_TRUE(m_window->tcpserver->IsActive());
        ASSERT_TRUE(msgbox::TakeShown().isEmpty());
    }
    void TearDown() override {
        if (m_window)
            m_window->CloseApplication(false);
        m_window.reset();
        BillList.Clear();
        ComputerList.Clear();
        delete data;
        data = nullptr;
        msgbox::TakeShown();
    }

    static inline SilentService* Service = nullptr;
    e2e::ProgramFolder m_folder;
    uint16_t m_port = 0;
    std::unique_ptr<Tflumorasrv> m_window;
};

TEST_F(HungPrintServiceTest, PaymentIsStoredAndStationsServedWhileTheReceiptWaits) {
    // A customer's session on PC1, ended by the customer: its bill is open.
    TestStation pc1(m_port, "PC1");
    ASSERT_TRUE(pc1.WaitFor("PAY"));
    pc1.Send("LOGINREQ");
    ASSERT_TRUE(pc1.WaitFor("LOGIN"));
    pc1.Send("LOGOUT");
    ASSERT_TRUE(testsupport::WaitFor(
        [] {
            tcomputer* computer = Computer(QStringLiteral("PC1"));
            return computer && computer->Logout != 0;
        },
        boundMs));
    Tfbill* bill = FindBillByComputer(Computer(QStringLiteral("PC1")));
    ASSERT_NE(bill, nullptr);
    TestStation pc2(m_port, "PC2");
    ASSERT_TRUE(pc2.WaitFor("PAY"));

    // The operator pays with "Print receipt" (the default); the next
    // customer presses Start on PC2 just then.
    ServerConfig.PrintBill = true;
    bool paying = true;
    bool servedWhilePaying = false;
    testsupport::WhenModalShown<Tfpay>([&](Tfpay& dialog) {
        EXPECT_TRUE(dialog.cbprint->isChecked());
        QTimer::singleShot(0, [&] {
            pc2.Send("LOGINREQ");
            servedWhilePaying =
                testsupport::WaitFor(
                    [&] { return !paying || testsupport::WordsOf(pc2.lines).contains("LOGIN"); }, boundMs) &&
                paying;
        });
        dialog.bbpay->click();
    });
    ExecutePayDialog(bill);
    paying = false;
    EXPECT_TRUE(servedWhilePaying);

    // The payment is stored, and the operator learns why there is no
    // receipt.
    db::Query q(data->database, QStringLiteral("select count(*) as N from BILL where BILLNO>0"));
    q.Open();
    EXPECT_EQ(q.Int(QStringLiteral("N")), 1);
    q.Close();
    EXPECT_EQ(FindBillByComputer(Computer(QStringLiteral("PC1"))), nullptr);
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("The receipt could not be printed.")))
        << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("did not answer"))) << shown[0].text.toStdString();
    EXPECT_TRUE(
        testsupport::WaitFor([&] { return testsupport::WordsOf(pc2.lines).contains("LOGIN"); }, boundMs));
}

} // namespace
