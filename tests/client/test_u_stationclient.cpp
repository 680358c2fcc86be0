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
        QFile::remove(toutstanding::DefaultFileName());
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
        Marker(server, client);
    }
    // The client sends an ECHO; once it has arrived, so has everything the
    // client sent before it.
    void Marker(FakeStationServer& server, tstationclient& client) {
        const qsizetype before = server.lines.count("ECHO ");
        client.WMClientTick();
        ASSERT_TRUE(testsupport::WaitFor([&] { return server.lines.count("ECHO ") > before; }));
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
    EXPECT_FALSE(client->PagesOwed());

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

TEST_F(StationClient, PagesCountedOfflineGoToAPlainServerOnceItAnswersName) {
    FakeStationServer server;
    ClientConfig.SERVER = QStringLiteral("127.0.0.1");
    ClientConfig.PORT = server.Port();
    tstationclient client;
    client.ReportMonoPages(3);
    client.ReportMonoPages(2);
    client.ReportColorPages(1);
    EXPECT_TRUE(client.PagesOwed());
    client.SetHost(ClientConfig.SERVER);
    commands = std::make_unique<QSignalSpy>(&client, &tstationclient::commandReceived);
    client.WMClientTick();
    ASSERT_TRUE(server.WaitForStation());
    // Nothing goes before the server has answered NAME; a server that
    // answers without TAKEN gets the plain counts, and a count written is
    // done.
    Answer(server, {"LOGOUT "});
    ASSERT_TRUE(server.WaitForLine("PRINTPAGESCOLOR "));
    EXPECT_EQ(server.lines.mid(1), (QByteArrayList{"NAME " + LocalComputerName().toUtf8(), "PRINTPAGESMONO 5",
                                                   "PRINTPAGESCOLOR 1"}));
    EXPECT_FALSE(client.PagesOwed());
    client.ReportMonoPages(4);
    EXPECT_TRUE(server.WaitForLine("PRINTPAGESMONO 4"));
    // A count never goes over the 32-bit range.
    client.Stop();
    client.ReportMonoPages(INT64_MAX);
    EXPECT_EQ(client.Outstanding().Items().back().Pages, INT32_MAX);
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

TEST_F(StationClient, OwedItemsGoAgainAfterEveryNameUntilTakenAndSurviveARestart) {
    FakeStationServer server;
    auto client = Connect(server);
    Answer(server, {"TAKEN ", "LOGIN S1"});
    // The counts reach the server's socket, which is reset with them unread.
    server.deaf = true;
    client->ReportMonoPages(3);
    client->ReportColorPages(2);
    ASSERT_TRUE(testsupport::WaitFor([&] { return server.Unread() > 0; }));
    const QByteArray epoch = client->Outstanding().Epoch();
    const QByteArrayList both = {"STAMP " + epoch + ":1 S1", "PRINTPAGESMONO 3", "STAMP " + epoch + ":2 S1",
                                 "PRINTPAGESCOLOR 2"};

    // Each round: how the server answers NAME on the next connection, and
    // what the station then sends. TAKEN names the highest number of the
    // station's sequence the server has applied.
    const struct {
        const char* name;
        QByteArrayList answer;
        QByteArrayList sent;
    } rounds[] = {
        {"nothing taken", {"TAKEN ", "LOGIN S1"}, both},
        {"another sequence's number", {"TAKEN 0123456789ABCDEF:7", "LOGIN S1"}, both},
        {"the first taken (its answer was lost)", {"TAKEN " + epoch + ":1", "LOGIN S1"}, both.mid(2)},
        {"both taken", {"TAKEN " + epoch + ":2", "LOGIN S1"}, {}},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        Reconnect(server, *client);
        EXPECT_EQ(AfterName(server), QByteArrayList{}); // nothing before the answer
        Answer(server, round.answer);
        Marker(server, *client);
        EXPECT_EQ(AfterName(server), round.sent);
    }
    EXPECT_FALSE(client->PagesOwed());

    // Pages of another session, a logout, and pages counted while they are
    // owed and not written yet (merged into one count): all kept in the
    // station's file, so a station started again goes on with them.
    server.deaf = true;
    Answer(server, {});
    client->Stop();
    client->ReportMonoPages(1);
    client->ReportMonoPages(1);
    client->RequestLogout();
    client.reset();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !server.Connected(); }));
    server.lines.clear();
    client = Connect(server);
    EXPECT_TRUE(client->LogoutWantedFor("S1"));
    EXPECT_FALSE(client->LogoutWantedFor("S2"));
    Answer(server, {"TAKEN " + epoch + ":2", "LOGIN S1"});
    Marker(server, *client);
    QByteArrayList sent = AfterName(server);
    // The logout's stamp ends with the seconds since it was confirmed.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_TRUE(sent[2].startsWith(QByteArray("STAMP " + epoch + ":4 S1 "))) << sent[2].toStdString();
    bool isNumber = false;
    sent[2].mid(sent[2].lastIndexOf(' ') + 1).toInt(&isNumber);
    EXPECT_TRUE(isNumber);
    sent[2].truncate(sent[2].lastIndexOf(' '));
    EXPECT_EQ(sent, (QByteArrayList{"STAMP " + epoch + ":3 S1", "PRINTPAGESMONO 2",
                                    "STAMP " + epoch + ":4 S1", "LOGOUT "}));
    Answer(server, {"TAKEN " + epoch + ":4"});
    EXPECT_FALSE(client->LogoutWanted());
    EXPECT_FALSE(client->PagesOwed());
}

TEST_F(StationClient, ThePlainProtocolOfAnOlderServer) {
    FakeStationServer server;
    auto client = Connect(server);
    Answer(server, {"LOGIN "});
    server.deaf = true;
    client->RequestLogout();
    client->ReportMonoPages(2);
    ASSERT_TRUE(testsupport::WaitFor([&] { return server.Unread() > 0; }));
    // A count written is done; the logout goes after every NAME until the
    // server logs the station out.
    EXPECT_FALSE(client->PagesOwed());
    const struct {
        const char* name;
        QByteArrayList answer;
        bool wanted;
    } rounds[] = {
        {"the answer to NAME of a running session", {"PASSWORD x", "TIME 0:10", "LIMIT ", "LOGIN "}, true},
        {"the session ended", {"LOGOUT "}, false},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        Reconnect(server, *client);
        Answer(server, round.answer);
        Marker(server, *client);
        EXPECT_EQ(client->LogoutWanted(), round.wanted);
        EXPECT_EQ(AfterName(server), round.wanted ? QByteArrayList{"LOGOUT "} : QByteArrayList{});
    }
}

TEST_F(StationClient, ValuesOfTheOwedFileThatCannotBeRightAreRefused) {
    const QString file = testsupport::TempRoot() + QStringLiteral("/owed-test");
    const QByteArray epoch = "00112233AABBCCDD";
    const struct {
        const char* name;
        QByteArray line;
    } bad[] = {
        {"negative pages", "item 3 M -4 S1 0"},
        {"pages of a logout", "item 4 L 2 S1 0"},
        {"unknown kind", "item 5 X 1 S1 0"},
        {"a number not above the one before", "item 1 M 1 S1 0"},
        {"a session that is no token", "item 6 C 1 S/1 0"},
        {"a count over the range", "item 7 M 4294967296 S1 0"},
        {"a confirmation time on pages", "item 7 M 1 S1 1700000000000"},
        {"a field missing", "item 7 M 1 S1"},
        {"an unknown key", "owed 3"},
    };
    QByteArray text = "epoch " + epoch + "\nseq 9\nsession S1\nitem 2 M 4 S1 0\n";
    for (const auto& b : bad)
        text += b.line + '\n';
    text += "item 8 L 0 - 1700000000000\n";
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    const toutstanding owed(file);
    EXPECT_EQ(owed.Epoch(), epoch);
    EXPECT_EQ(owed.LastSeq(), 9);
    ASSERT_EQ(owed.Items().size(), 2u);
    EXPECT_EQ(owed.Items()[0].Pages, 4);
    EXPECT_EQ(owed.Items()[1].Kind, toweditem::Logout);
    EXPECT_TRUE(owed.Items()[1].Session.isEmpty());
    EXPECT_EQ(owed.Items()[1].ConfirmedMs, 1700000000000);
    EXPECT_EQ(LogContents().count("refused"), qsizetype(std::size(bad)));

    // A last number below an item's is raised, so no number is used twice.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write("epoch " + epoch + "\nseq 1\nsession -\nitem 5 M 1 - 0\n");
    out.close();
    toutstanding raised(file);
    EXPECT_EQ(raised.LastSeq(), 5);
    EXPECT_EQ(raised.AddPages(toweditem::MonoPages, 1).Seq, 6);
    QFile::remove(file);
}
