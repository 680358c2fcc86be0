// Page counts and a customer's logout between the station's connection and
// the server's station link, session engine, bill windows and payment over a
// real database file, in one process on loopback. A proxy between the two
// cuts the link the ways networks and stalled peers do: one way only, only
// on the station's side (the server still holds its end), or holding what
// the station sends. Whatever it does, each page is charged once to the
// session it was printed in, and a resent logout ends the session the
// customer confirmed it for and no other.
#include "client/qklogfile.h"
#include "client/u_clientconfig.h"
#include "client/u_stationclient.h"
#include "common/u_common.h"
#include "common/u_dbpassword.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_pay.h"
#include "server/console/f_move.h"
#include "server/console/f_switch.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_price.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"
#include "tests/support/teststation.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int boundMs = 30000; // only limits how long a broken build waits

// Joins each station connection to the server. Controls: drop what the
// server sends (a one-way cut), hold what the station sends (a stalled
// path), cut only the station's side (the server keeps its end open, as a
// stopped peer or a lost reset leaves it), cut both, refuse new connections.
class LinkProxy : public QObject {
public:
    explicit LinkProxy(uint16_t serverPort)
        : m_serverPort(serverPort) {
        m_listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_listener, &QTcpServer::newConnection, this, [this] { Accept(); });
    }
    uint16_t Port() const { return m_listener.serverPort(); }

    bool dropToStation = false;
    bool holdToServer = false;
    bool refuse = false;
    qsizetype held = 0; // bytes held back from the server (lost at a cut)

    void CutStationSide() {
        for (const Pair& pair : m_pairs)
            if (pair.station)
                pair.station->abort();
    }
    void CutAll() {
        for (const Pair& pair : m_pairs) {
            if (pair.station)
                pair.station->abort();
            if (pair.server)
                pair.server->abort();
        }
        m_pairs.clear();
        held = 0;
    }

private:
    struct Pair {
        QPointer<QTcpSocket> station;
        QPointer<QTcpSocket> server;
    };
    void Accept() {
        while (QTcpSocket* station = m_listener.nextPendingConnection()) {
            station->setParent(this);
            if (refuse) {
                station->abort();
                station->deleteLater();
                continue;
            }
            auto* server = new QTcpSocket(this);
            server->connectToHost(QHostAddress::LocalHost, m_serverPort);
            if (!server->waitForConnected(boundMs)) {
                station->abort();
                continue;
            }
            QObject::connect(station, &QTcpSocket::readyRead, server, [this, station, server] {
                const QByteArray bytes = station->readAll();
                if (holdToServer)
                    held += bytes.size();
                else
                    server->write(bytes);
            });
            QObject::connect(server, &QTcpSocket::readyRead, station, [this, station, server] {
                const QByteArray bytes = server->readAll();
                if (!dropToStation && station->state() == QAbstractSocket::ConnectedState)
                    station->write(bytes);
            });
            m_pairs.push_back({station, server});
        }
    }

    uint16_t m_serverPort;
    QTcpServer m_listener;
    std::vector<Pair> m_pairs;
};

class CountedOnce : public ::testing::Test {
public:
    void SetUp() override {
        SetLogFileName(testsupport::TempRoot() + QStringLiteral("/lumora.log"));
        m_dir = std::make_unique<QTemporaryDir>(testsupport::TempRoot() + QStringLiteral("/once-XXXXXX"));
        ASSERT_TRUE(m_dir->isValid());
        const QString database = m_dir->filePath(QStringLiteral("lumorasrv.cdb"));
        QProcess makedb;
        makedb.start(testsupport::BinDir() + QStringLiteral("/makedb"),
                     {database, QStringLiteral("Lumora"), QStringLiteral("operator")});
        ASSERT_TRUE(makedb.waitForFinished(boundMs));
        ASSERT_EQ(makedb.exitCode(), 0) << makedb.readAllStandardError().toStdString();
        ResetServerConfig();
        ResetPriceScheme();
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
        m_proxy = std::make_unique<LinkProxy>(m_server->Port());

        ClientConfig = TClientConfig();
        ClientConfig.SERVER = QStringLiteral("127.0.0.1");
        ClientConfig.PORT = m_proxy->Port();
        m_owed = m_dir->filePath(QStringLiteral("owed"));
        StartStation();
    }

    void TearDown() override {
        m_station.reset();
        m_pc2.reset();
        if (m_proxy)
            m_proxy->CutAll();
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
        m_proxy.reset();
        m_dir.reset();
        ResetServerConfig();
        ClientConfig = TClientConfig();
    }

    // The station program (again, after a kill: only its file is left),
    // dialling through the proxy; it waits until the server has answered.
    void StartStation() {
        m_station = std::make_unique<tstationclient>(nullptr, m_owed);
        m_station->SetHost(ClientConfig.SERVER);
        QObject::connect(m_station.get(), &tstationclient::commandReceived, m_station.get(),
                         [this](const QByteArray& command, const QByteArray& argument) {
                             m_words << command;
                             // The lock screen opens a LOGIN's session unless
                             // its customer confirmed his logout.
                             if (command == "LOGIN" && !m_station->LogoutWantedFor(argument))
                                 m_opened << argument;
                         });
        if (!m_proxy->refuse)
            Reconnect();
    }
    // Dials until the server has answered NAME and the station has sent what
    // it owed.
    void Reconnect() {
        const qsizetype before = m_words.count("TAKEN");
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                if (!m_station->IsConnected())
                    m_station->WMClientTick();
                return m_words.count("TAKEN") > before;
            },
            boundMs));
        m_pc = FindComputer(LocalComputerName());
        ASSERT_NE(m_pc, nullptr);
    }
    // The link goes: only the station notices.
    void GoOffline() {
        m_proxy->refuse = true;
        m_proxy->CutStationSide();
        ASSERT_TRUE(testsupport::WaitFor([&] { return !m_station->IsConnected(); }, boundMs));
    }
    // Waits until the server has taken everything the station owed.
    bool Settled() {
        return testsupport::WaitFor([&] { return !m_station->PagesOwed() && !m_station->LogoutWanted(); },
                                    boundMs);
    }
    // The customer asks for a session; its token once it runs.
    QString Login() {
        m_station->SendToServer(QByteArrayLiteral("LOGINREQ"), QByteArray());
        EXPECT_TRUE(testsupport::WaitFor(
            [&] {
                return IsInSession(*m_pc) &&
                       m_station->Outstanding().Session() == m_pc->SessionToken.toUtf8();
            },
            boundMs));
        return m_pc->SessionToken;
    }
    // A second station, PC2, on its own connection.
    tcomputer& ConnectPc2(bool inSession) {
        m_pc2 = std::make_unique<testsupport::TestStation>(m_server->Port(), "PC2");
        EXPECT_TRUE(m_pc2->WaitFor("PAY"));
        tcomputer& pc2 = *FindComputer(QStringLiteral("PC2"));
        if (inSession) {
            m_pc2->Send("LOGINREQ");
            EXPECT_TRUE(testsupport::WaitFor([&] { return IsInSession(pc2); }, boundMs));
        }
        return pc2;
    }
    static void EndAndPay(tcomputer& computer) {
        LogoutComputer(computer, false);
        EXPECT_GT(CloseBill(FindBillByComputer(&computer), false), 0);
    }
    // The computer on which the session of the token runs, or null.
    static tcomputer* Running(const QString& token) {
        for (tcomputer* computer : ComputerList)
            if (IsInSession(*computer) && computer->SessionToken == token)
                return computer;
        return nullptr;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Tdata> m_data;
    std::unique_ptr<tstationserver> m_server;
    std::unique_ptr<tsessionengine> m_engine;
    std::unique_ptr<LinkProxy> m_proxy;
    std::unique_ptr<tstationclient> m_station;
    std::unique_ptr<testsupport::TestStation> m_pc2;
    QString m_owed;
    tcomputer* m_pc = nullptr;
    QList<QByteArray> m_words;  // every command word the station received
    QList<QByteArray> m_opened; // sessions a LOGIN opened at the station
};

TEST_F(CountedOnce, EachPageIsChargedOnceToTheSessionItWasPrintedIn) {
    // Each case: what happens to the link (and the sessions) around a count,
    // and the pages the computer's session is charged in the end.
    const struct {
        const char* name;
        std::function<void(CountedOnce&)> run;
        int32_t charged;
    } cases[] = {
        {"a one-way cut: the server takes the count, its answer is lost",
         [](CountedOnce& t) {
             t.m_proxy->dropToStation = true;
             t.m_station->ReportMonoPages(2);
             ASSERT_TRUE(testsupport::WaitFor([&] { return t.m_pc->PrnPagesMono == 2; }, boundMs));
             t.m_proxy->CutAll();
             t.m_proxy->dropToStation = false;
         },
         2},
        {"an operator's change sends LIMIT while the count is on its way, then the link breaks",
         [](CountedOnce& t) {
             t.m_proxy->holdToServer = true;
             t.m_station->ReportMonoPages(1);
             ASSERT_TRUE(testsupport::WaitFor([&] { return t.m_proxy->held > 0; }, boundMs));
             const qsizetype limits = t.m_words.count("LIMIT");
             ChangeSession(*t.m_pc, NoDiscount, ltTime, QStringLiteral("Eva"), {}, 90 * MoneyOne);
             ASSERT_TRUE(testsupport::WaitFor([&] { return t.m_words.count("LIMIT") > limits; }, boundMs));
             t.m_proxy->CutAll();
             t.m_proxy->holdToServer = false;
         },
         1},
        {"pages printed after payment, then a walk-in login while the station is cut off",
         [](CountedOnce& t) {
             EndAndPay(*t.m_pc);
             ASSERT_TRUE(testsupport::WaitFor([&] { return t.m_words.contains("ONPAY"); }, boundMs));
             t.GoOffline();
             t.m_station->ReportMonoPages(3);
             LoginComputer(*t.m_pc, NoDiscount, ltNone, QStringLiteral("walk-in"), {}, 0, 0);
             ASSERT_TRUE(IsInSession(*t.m_pc));
             t.m_proxy->refuse = false;
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Login();
        c.run(*this);
        if (HasFatalFailure())
            return;
        Reconnect();
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(IsInSession(*m_pc));
        EXPECT_EQ(m_pc->PrnPagesMono, c.charged);
        // Ready for the next case: the session ended and paid.
        EndAndPay(*m_pc);
        ASSERT_TRUE(testsupport::WaitFor([&] { return IsReadyForLogin(*m_pc); }, boundMs));
    }
}

TEST_F(CountedOnce, AResentLogoutEndsOnlyTheSessionItWasConfirmedFor) {
    // The customer confirms his logout while the station is cut off; the
    // operator meanwhile does what the case says. Then (after the station
    // was killed and started again, where the case says so) the link
    // returns. Where the other session runs in the end, if there is one.
    const struct {
        const char* name;
        bool pc2InSession;
        bool restart;
        std::function<void(tcomputer& pc, tcomputer& pc2)> act;
        const char* otherOn; // the computer the other session runs on
    } cases[] = {
        {"nothing", false, true, [](tcomputer&, tcomputer&) {}, nullptr},
        {"ended, paid and a walk-in logged in", false, false,
         [](tcomputer& pc, tcomputer&) {
             EndAndPay(pc);
             LoginComputer(pc, NoDiscount, ltNone, QStringLiteral("walk-in"), {}, 0, 0);
         },
         "PC"},
        {"switched with PC2", true, true, [](tcomputer& pc, tcomputer& pc2) { SwitchSessions(pc, pc2); },
         "PC"},
        {"moved to PC2", false, false, [](tcomputer& pc, tcomputer& pc2) { MoveSession(pc, pc2); }, nullptr},
        {"ended, paid and PC2's session moved onto it", true, false,
         [](tcomputer& pc, tcomputer& pc2) {
             EndAndPay(pc);
             MoveSession(pc2, pc);
         },
         "PC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString departed = Login();
        tcomputer& pc2 = ConnectPc2(c.pc2InSession);
        const QString other = c.pc2InSession ? pc2.SessionToken : QString();
        GoOffline();
        m_station->RequestLogout();
        m_opened.clear();
        c.act(*m_pc, pc2);
        const QString computerOfOther = c.otherOn ? m_pc->ComputerName : QString();
        if (c.restart) {
            m_station.reset();
            StartStation();
        }
        m_proxy->refuse = false;
        Reconnect();
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Running(departed), nullptr) << "the departed customer's session runs on";
        EXPECT_FALSE(m_opened.contains(departed.toUtf8())) << "the station opened his session again";
        if (c.otherOn) {
            ASSERT_NE(Running(other.isEmpty() ? m_pc->SessionToken : other), nullptr);
            EXPECT_EQ(Running(other.isEmpty() ? m_pc->SessionToken : other)->ComputerName, computerOfOther);
            EXPECT_NE(m_pc->SessionToken, departed);
        }
        // Ready for the next case: every session ended and paid.
        for (tcomputer* computer : {m_pc, &pc2})
            if (FindBillByComputer(computer))
                EndAndPay(*computer);
        m_pc2.reset();
        ASSERT_TRUE(testsupport::WaitFor([&] { return IsReadyForLogin(*m_pc) && !pc2.PeerThread; }, boundMs));
    }
}

} // namespace
