// The station's connection against a fake server on loopback: the key
// exchange, the line limits, the empty session key, sending limits, pending
// pages and the discovery reply.
#include "client/qklogfile.h"
#include "client/u_clientconfig.h"
#include "client/u_stationclient.h"
#include "common/qkxh2.h"
#include "common/u_common.h"
#include "tests/client/fakestationserver.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace {

QString LogPath() {
    return testsupport::TempRoot() + QStringLiteral("/stationclient.log");
}

QByteArray LogContents() {
    QFile file(LogPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class StationClient : public ::testing::Test {
protected:
    void SetUp() override {
        ClientConfig = TClientConfig{};
        QFile::remove(LogPath());
        SetLogFileName(LogPath());
    }

    // A client dialling the fake server, connected and registered.
    std::unique_ptr<tstationclient> Connect(FakeStationServer& server) {
        ClientConfig.SERVER = QStringLiteral("127.0.0.1");
        ClientConfig.PORT = server.Port();
        auto client = std::make_unique<tstationclient>();
        client->SetHost(ClientConfig.SERVER);
        commands = std::make_unique<QSignalSpy>(client.get(), &tstationclient::commandReceived);
        client->WMClientTick();
        EXPECT_TRUE(server.WaitForStation());
        return client;
    }

    // The server end resets the connection; the client dials again and
    // sends a marker ECHO, so every line of its start has arrived.
    void Reconnect(FakeStationServer& server, tstationclient& client) {
        server.Reset();
        ASSERT_TRUE(testsupport::WaitFor([&] { return !client.IsConnected(); }));
        const int before = server.connections;
        client.WMClientTick();
        ASSERT_TRUE(
            testsupport::WaitFor([&] { return server.connections > before && server.HasLine("NAME "); }));
        client.WMClientTick();
        ASSERT_TRUE(server.WaitForLine("ECHO "));
    }
    // Sends plain lines and waits until the client has handled them.
    void Answer(FakeStationServer& server, const QByteArrayList& plains) {
        const qsizetype before = commands->size();
        for (const QByteArray& plain : plains)
            server.SendPlain(plain);
        ASSERT_TRUE(testsupport::WaitFor([&] { return commands->size() == before + plains.size(); }));
    }

    std::unique_ptr<QSignalSpy> commands;
};

// The lines a client sent after its NAME, up to its marker ECHO.
QByteArrayList AfterName(const FakeStationServer& server) {
    QByteArrayList lines = server.lines.mid(2);
    lines.removeAll("ECHO ");
    return lines;
}

} // namespace

TEST_F(StationClient, AnnouncesKeyAndNameThenDeciphersUnderServerKey) {
    FakeStationServer server;
    auto client = Connect(server);
    ASSERT_GE(server.lines.size(), 2);
    // XHKEY went under the fixed key, NAME under the station's own key.
    EXPECT_TRUE(server.lines[0].startsWith("XHKEY "));
    EXPECT_EQ(server.lines[0].size(), 6 + 8);
    EXPECT_EQ(server.lines[1], "NAME " + LocalComputerName().toUtf8());
    EXPECT_EQ(client->SendKey, server.lines[0].mid(6));
    EXPECT_EQ(client->PendingMonoPages, 0);

    server.Send("TIME", "0:05");
    ASSERT_TRUE(testsupport::WaitFor([&] { return commands->size() == 1; }));
    EXPECT_EQ(client->ReceiveKey, server.serverKey);
    EXPECT_EQ(commands->at(0).at(0).toByteArray(), "TIME");
    EXPECT_EQ(commands->at(0).at(1).toByteArray(), "0:05");

    // ECHO always carries its blank.
    client->WMClientTick();
    EXPECT_TRUE(server.WaitForLine("ECHO "));
    EXPECT_TRUE(server.lines.contains("ECHO "));
}

TEST_F(StationClient, LineLimits) {
    // The plain text of a received line may be 8192 bytes (16384 hex digits
    // and a CR before the LF); one byte more, or that much without an LF,
    // ends the connection.
    const struct {
        const char* name;
        QByteArray raw; // under the fixed key: no XHKEY announced
        bool keeps;
    } cases[] = {
        {"8192 plain bytes", Encipher("TIME " + QByteArray(8187, 'x'), DefaultCipherKey) + "\r\n", true},
        {"8193 plain bytes", Encipher("TIME " + QByteArray(8188, 'x'), DefaultCipherKey) + "\r\n", false},
        {"16386 bytes without LF", QByteArray(16386, 'A'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(LogPath());
        FakeStationServer server(false);
        auto client = Connect(server);
        server.SendRaw(c.raw);
        if (c.keeps) {
            ASSERT_TRUE(testsupport::WaitFor([&] { return commands->size() == 1; }));
            EXPECT_EQ(commands->at(0).at(1).toByteArray().size(), 8187);
            EXPECT_TRUE(client->IsConnected());
        } else {
            EXPECT_TRUE(server.WaitForClose());
            EXPECT_FALSE(client->IsConnected());
            EXPECT_EQ(commands->size(), 0);
            EXPECT_TRUE(LogContents().contains("too long"));
        }
    }
}

TEST_F(StationClient, EmptySessionKeyDropsTheConnection) {
    FakeStationServer server;
    auto client = Connect(server);
    server.Send("XHKEY", "");
    server.sendKey.clear();
    // An empty line deciphers to nothing and is no error.
    server.SendRaw("\r\n");
    server.SendRaw(Encipher("TIME 1:00", "anything") + "\r\n");
    EXPECT_TRUE(server.WaitForClose());
    EXPECT_EQ(commands->size(), 0);
    EXPECT_TRUE(LogContents().contains("no session key"));
    // No protocol text ever reaches the log.
    EXPECT_FALSE(LogContents().contains("TIME"));
}

TEST_F(StationClient, IgnoredWordsKeepTheConnection) {
    FakeStationServer server;
    auto client = Connect(server);
    server.SendRaw("ABC\r\n");                                 // odd length: nothing
    server.SendRaw("\r\n");                                    // empty
    server.SendRaw(Encipher("TIME x", "0000ABCD") + "\r\r\n"); // CR CR LF
    server.Send("ECHO", "");
    server.Send("PAY", "");
    ASSERT_TRUE(testsupport::WaitFor([&] { return commands->size() == 2; }));
    EXPECT_EQ(commands->at(0).at(0).toByteArray(), "ECHO");
    EXPECT_EQ(commands->at(1).at(0).toByteArray(), "PAY");
    EXPECT_TRUE(client->IsConnected());
}

TEST_F(StationClient, SendingRefusesOverLongText) {
    FakeStationServer server;
    auto client = Connect(server);
    // "MESSAGE " and 8184 bytes are 8192 bytes of plain text.
    EXPECT_TRUE(client->SendToServer("MESSAGE", QByteArray(8184, 'm')));
    EXPECT_FALSE(client->SendToServer("MESSAGE", QByteArray(8185, 'm')));
    EXPECT_TRUE(client->SendToServer("LOGOUT", ""));
    ASSERT_TRUE(server.WaitForLine("LOGOUT "));
    EXPECT_EQ(server.lines.size(), 4); // XHKEY, NAME, the short MESSAGE, LOGOUT
    EXPECT_TRUE(client->IsConnected());
}

TEST_F(StationClient, PagesStayPendingUntilSent) {
    FakeStationServer server;
    ClientConfig.SERVER = QStringLiteral("127.0.0.1");
    ClientConfig.PORT = server.Port();
    tstationclient client;
    client.ReportMonoPages(3);
    client.ReportMonoPages(2);
    client.ReportColorPages(1);
    EXPECT_EQ(client.PendingMonoPages, 5);
    EXPECT_EQ(client.PendingColorPages, 1);
    client.SetHost(ClientConfig.SERVER);
    client.WMClientTick();
    ASSERT_TRUE(server.WaitForLine("PRINTPAGESCOLOR "));
    EXPECT_EQ(server.lines.mid(1), (QByteArrayList{"NAME " + LocalComputerName().toUtf8(), "PRINTPAGESMONO 5",
                                                   "PRINTPAGESCOLOR 1"}));
    EXPECT_EQ(client.PendingMonoPages, 0);
    client.ReportMonoPages(4);
    EXPECT_TRUE(server.WaitForLine("PRINTPAGESMONO 4"));
    // Counts saturate instead of wrapping.
    client.Stop();
    client.ReportMonoPages(INT64_MAX);
    client.ReportMonoPages(1);
    EXPECT_EQ(client.PendingMonoPages, INT32_MAX);
}

TEST_F(StationClient, ServerClosingIsLoggedOnceAndHostKept) {
    FakeStationServer server;
    auto client = Connect(server);
    QSignalSpy closed(client.get(), &tstationclient::connectionClosed);
    server.Close();
    ASSERT_TRUE(testsupport::WaitFor([&] { return closed.size() == 1; }));
    EXPECT_EQ(client->Host(), QStringLiteral("127.0.0.1")); // SERVER is set
    EXPECT_EQ(LogContents().count("Server connection"), 1);
    // The next tick dials again.
    client->WMClientTick();
    EXPECT_TRUE(testsupport::WaitFor([&] { return server.connections == 2 && server.HasLine("NAME "); }));
}

TEST_F(StationClient, DiscoveryAcceptsOnlyExactReply) {
    FakeStationServer server;
    ClientConfig.PORT = server.Port();
    QUdpSocket peer; // stands in for the server's discovery responder
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    tstationclient client;
    client.SetDiscoveryTarget(QHostAddress::LocalHost, peer.localPort());
    ASSERT_TRUE(client.ActivateUdp());

    client.WMClientTick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return peer.hasPendingDatagrams(); }));
    EXPECT_EQ(peer.receiveDatagram().data(), "?\r\n" + LocalAddressList());

    // Only the exact one-byte reply counts: of these three only the last
    // is taken (each taken reply is logged).
    const QHostAddress station = QHostAddress::LocalHost;
    peer.writeDatagram("@\r\n", station, ClientConfig.PORT);
    peer.writeDatagram("#", station, ClientConfig.PORT);
    peer.writeDatagram("@", station, ClientConfig.PORT);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !client.Host().isEmpty(); }));
    EXPECT_EQ(client.Host(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(server.WaitForStation()); // the reply ticks at once
    EXPECT_EQ(LogContents().count("Server IP: 127.0.0.1"), 1);

    // Connected: a further reply is ignored.
    QSignalSpy read(client.udp, &QUdpSocket::readyRead);
    peer.writeDatagram("@", station, ClientConfig.PORT);
    ASSERT_TRUE(testsupport::WaitFor([&] { return read.size() > 0; }));
    EXPECT_EQ(LogContents().count("Server IP"), 1);

    // Lost without SERVER: back to searching.
    server.Close();
    ASSERT_TRUE(testsupport::WaitFor([&] { return client.Host().isEmpty(); }));
}

TEST_F(StationClient, DiscoveryReplyIgnoredWhenServerIsSet) {
    ClientConfig.SERVER = QStringLiteral("192.0.2.1");
    ClientConfig.PORT = 0;
    tstationclient client;
    ASSERT_TRUE(client.ActivateUdp());
    ClientConfig.PORT = client.udp->localPort();
    QSignalSpy read(client.udp, &QUdpSocket::readyRead);
    QUdpSocket peer;
    peer.writeDatagram("@", QHostAddress::LocalHost, ClientConfig.PORT);
    ASSERT_TRUE(testsupport::WaitFor([&] { return read.size() > 0; }));
    EXPECT_TRUE(client.Host().isEmpty());
    EXPECT_FALSE(LogContents().contains("Server IP"));
}

TEST_F(StationClient, UnansweredPagesAreSentAgainAfterTheNextName) {
    FakeStationServer server;
    auto client = Connect(server);
    // The counts reach the server's socket, which is reset with them unread.
    server.deaf = true;
    client->ReportMonoPages(3);
    client->ReportColorPages(2);
    const qint64 sent = Encipher("PRINTPAGESMONO 3", client->SendKey).size() +
                        Encipher("PRINTPAGESCOLOR 2", client->SendKey).size() + 4;
    ASSERT_TRUE(testsupport::WaitFor([&] { return server.Unread() == sent; }));
    EXPECT_EQ(client->PendingMonoPages, 0);

    // Each round: what the server answers before the next reset, then what
    // the station sends again after the next NAME. The server answers a
    // count it took with TIME, PRICE and LIMIT; the same words before LOGIN
    // or LOGOUT answer NAME, a login or a logout, not a count.
    const struct {
        const char* name;
        QByteArrayList answer;
        QByteArrayList again;
    } rounds[] = {
        {"nothing answered", {}, {"PRINTPAGESMONO 3", "PRINTPAGESCOLOR 2"}},
        {"the answer to NAME",
         {"PASSWORD x", "TIME 0:10", "PRICE 1", "LIMIT ", "LOGIN "},
         {"PRINTPAGESMONO 3", "PRINTPAGESCOLOR 2"}},
        {"a logout's state",
         {"TIME 0:10", "PRICE 1", "LIMIT ", "LOGOUT ", "ONLOGOUT "},
         {"PRINTPAGESMONO 3", "PRINTPAGESCOLOR 2"}},
        {"the first count taken", {"TIME 0:10", "PRICE 2", "LIMIT ", "ECHO "}, {"PRINTPAGESCOLOR 2"}},
        {"the last count taken, nothing after it", {"TIME 0:10", "PRICE 3", "LIMIT "}, {}},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        Answer(server, round.answer);
        Reconnect(server, *client);
        EXPECT_EQ(AfterName(server), round.again);
    }

    // Pages counted while a count is owed go out with it, as one count.
    server.deaf = true;
    client->ReportMonoPages(4);
    ASSERT_TRUE(testsupport::WaitFor([&] { return server.Unread() > 0; }));
    client->ReportMonoPages(1);
    Reconnect(server, *client);
    EXPECT_EQ(AfterName(server), QByteArrayList{"PRINTPAGESMONO 5"});

    // A session opened after the answer to NAME is not charged them.
    Answer(server, {"LOGOUT ", "LOGIN "});
    Reconnect(server, *client);
    EXPECT_EQ(AfterName(server), QByteArrayList{});
}

TEST_F(StationClient, ConfirmedLogoutIsSentAfterEveryNameUntilTheServerLogsOut) {
    FakeStationServer server;
    auto client = Connect(server);
    server.deaf = true;
    client->RequestLogout();
    ASSERT_TRUE(testsupport::WaitFor([&] { return server.Unread() > 0; }));
    EXPECT_TRUE(client->LogoutWanted());

    const struct {
        const char* name;
        QByteArrayList answer;
        bool wanted;
    } rounds[] = {
        {"nothing answered", {}, true},
        {"the answer to NAME of a running session",
         {"PASSWORD x", "TIME 0:10", "PRICE 1", "LIMIT ", "LOGIN "},
         true},
        {"the session ended", {"TIME 0:10", "PRICE 1", "LIMIT ", "LOGOUT ", "ONLOGOUT "}, false},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        Answer(server, round.answer);
        EXPECT_EQ(client->LogoutWanted(), round.wanted);
        Reconnect(server, *client);
        EXPECT_EQ(AfterName(server), round.wanted ? QByteArrayList{"LOGOUT "} : QByteArrayList{});
    }
}
