/*
 * Tests for the station link: how incoming bytes are split into lines, how a connection binds to a
 * computer entry by its NAME line, how keyed commands are dispatched to the StationCommands hooks,
 * and how replies leave through a bounded queue per connection. The fixture pins the locale, the
 * server config, the clock and an empty computer list, then starts a tstationserver on a free
 * port; TearDown resets each of these. Most tests drive a TestStation client over loopback and
 * poll with testsupport::WaitFor, because the server answers asynchronously. The last test reaches
 * a link directly through a StationPeer.
 */
#include "server/core/u_stationlink.h"

#include "common/qkxh2.h"
#include "common/u_common.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_messages.h"
#include "tests/support/teststation.h"
#include "tests/support/testsupport.h"

#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Key the server is built with: a station's first XHKEY line is enciphered with it, and the lines
// after that use the key that XHKEY line carries, as the slow-station test builds by hand.
const QByteArray FixedKey = QByteArrayLiteral("Qorb");

using testsupport::TestStation;

using testsupport::Words;

class StationLinkTest : public ::testing::Test {
protected:
    // The clock is fixed so that TIME lines and CurrentT can be compared exactly. Activate(0)
    // takes any free port, and the assertion checks that one was assigned.
    void SetUp() override {
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        // The blank in this password is kept: the registration's PASSWORD line carries it
        // verbatim, so everything after the first blank is the argument.
        ServerConfig.Password = QStringLiteral("pass word");
        lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        ComputerList.Clear();
        server = std::make_unique<tstationserver>(FixedKey);
        server->Activate(0);
        ASSERT_NE(server->Port(), 0);
    }
    // The hooks in StationCommands capture test locals by reference, so they are cleared here
    // before those locals are gone. ClosingFlag is set by the closing-server test.
    void TearDown() override {
        server.reset();
        ComputerList.Clear();
        StationCommands = {};
        ClosingFlag = false;
        lumoraclock::Release();
        QLocale::setDefault(m_savedLocale);
        ResetServerConfig();
    }
    // Each call opens a new client connection to the port the server is listening on at that
    // moment, so it still works after a Deactivate/Activate cycle.
    std::unique_ptr<TestStation> Station() { return std::make_unique<TestStation>(server->Port()); }
    // Returns WaitFor's verdict: true once the server's connection count equals count, false if it
    // never does.
    bool WaitConnections(int count) {
        return testsupport::WaitFor([&] { return server->Connections().size() == count; });
    }

    QLocale m_savedLocale;
    std::unique_ptr<tstationserver> server;
};

// Each case is fed one byte at a time, and every complete line is drained after each byte. A line
// split at any point must still come out whole, and each drain must end in NeedMore. Only the
// single CR right before LF is stripped, so "AB\r\r\n" yields "AB\r". An unterminated tail is held
// back.
TEST(LineFraming, ByteByByte) {
    struct {
        const char* what;
        QByteArray bytes;
        QList<QByteArray> lines;
    } const cases[] = {
        {"CR LF", QByteArrayLiteral("ABC\r\n"), {"ABC"}},
        {"LF only", QByteArrayLiteral("ABC\n"), {"ABC"}},
        {"empty line", QByteArrayLiteral("\r\n"), {""}},
        {"one CR dropped", QByteArrayLiteral("AB\r\r\n"), {"AB\r"}},
        {"inner CR kept", QByteArrayLiteral("A\rB\n"), {"A\rB"}},
        {"two lines", QByteArrayLiteral("A\r\nB\r\n"), {"A", "B"}},
        {"partial last", QByteArrayLiteral("A\r\nB"), {"A"}},
    };
    for (const auto& c : cases) {
        QByteArray buffer;
        QList<QByteArray> lines;
        for (const char byte : c.bytes) {
            buffer.append(byte);
            QByteArray line;
            tlinestatus status;
            // The loop can only end if TakeLine removes each line it returns from the buffer.
            while ((status = TakeLine(buffer, line)) == tlinestatus::Line)
                lines << line;
            EXPECT_EQ(status, tlinestatus::NeedMore) << c.what;
        }
        EXPECT_EQ(lines, c.lines) << c.what;
    }
    // The limits: content after one CR is dropped, and data without LF.
    struct {
        QByteArray bytes;
        tlinestatus status;
    } const limits[] = {
        {QByteArray(MaxLineLength, 'A') + "\r\n", tlinestatus::Line},
        {QByteArray(MaxLineLength + 1, 'A') + "\n", tlinestatus::TooLong},
        {QByteArray(MaxLineLength + 1, 'A') + "\r\n", tlinestatus::TooLong},
        {QByteArray(MaxBufferedWithoutLF, 'A'), tlinestatus::NeedMore},
        {QByteArray(MaxBufferedWithoutLF + 1, 'A'), tlinestatus::TooLong},
    };
    // MaxLineLength counts the content without its terminator. Exactly MaxLineLength bytes pass;
    // one more is TooLong whether the line ends in LF or CR LF. Without an LF, up to
    // MaxBufferedWithoutLF bytes wait as NeedMore, and one more byte is TooLong.
    for (const auto& c : limits) {
        QByteArray buffer = c.bytes;
        QByteArray line;
        EXPECT_EQ(TakeLine(buffer, line), c.status) << c.bytes.size();
    }
}

// The reply depends on the stored state. A FREE entry, never registered, gets LOGOUT and PAY.
// BUSY, with a login and no logout, gets LOGIN. UNPAID, with both times set, gets LOGOUT but no
// PAY.
TEST_F(StationLinkTest, RegistrationAnswersInOrder) {
    struct {
        const char* name;
        timestamp login;
        timestamp logout;
        int32_t billNo;
        QList<QByteArray> words;
    } const cases[] = {
        {"FREE", 0, 0, 0, Words({"TAKEN", "PASSWORD", "TIME", "PRICE", "LIMIT", "LOGOUT", "PAY", "ECHO"})},
        {"BUSY", 45366.4, 0, -3, Words({"TAKEN", "PASSWORD", "TIME", "PRICE", "LIMIT", "LOGIN", "ECHO"})},
        {"UNPAID", 45366.4, 45366.45, -3,
         Words({"TAKEN", "PASSWORD", "TIME", "PRICE", "LIMIT", "LOGOUT", "ECHO"})},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        tstoredstate stored;
        stored.Login = c.login;
        stored.Logout = c.logout;
        stored.BillNo = c.billNo;
        // FREE is not pre-registered; the station's own NAME line creates its entry.
        if (c.login != 0)
            RegisterComputer(nullptr, name, QString(), stored);
        auto station = Station();
        station->Hello(c.name);
        ASSERT_TRUE(
            testsupport::WaitFor([&] { return FindComputer(name) && FindComputer(name)->PeerThread; }));
        tcomputer& computer = *FindComputer(name);
        // The registration is written at once; a marker after it closes the sequence.
        ASSERT_TRUE(SendCommand(computer, QStringLiteral("ECHO")));
        ASSERT_TRUE(station->WaitFor("ECHO"));
        EXPECT_TRUE(station->firstLine.startsWith("XHKEY "));
        // "XHKEY " is 6 characters, followed by an 8-character key, which gives 14.
        EXPECT_EQ(station->firstLine.size(), 6 + 8);
        EXPECT_EQ(station->Words(), c.words) << c.name;
        // Nothing of the station's numbered lines is applied yet.
        EXPECT_EQ(station->lines.value(0), QByteArrayLiteral("TAKEN "));
        EXPECT_EQ(station->lines.value(1), QByteArrayLiteral("PASSWORD pass word"));
        // TIME is the duration from Login to CurrentT. For BUSY, CurrentT is the fixed clock, as
        // the check after the loop confirms.
        EXPECT_EQ(station->lines.value(2),
                  "TIME " + DurationText(computer.CurrentT, computer.Login).toUtf8());
        EXPECT_EQ(station->lines.value(3), "PRICE " + MoneyText(computer.CurrentP).toUtf8());
        EXPECT_EQ(station->lines.value(4), QByteArrayLiteral("LIMIT "));
        EXPECT_EQ(computer.MACAddress, QString()) << "no ARP row on loopback";
    }
    EXPECT_EQ(FindComputer(QStringLiteral("BUSY"))->CurrentT, lumoraclock::Now());
}

// Expected calls, traced: LOGINREQ before NAME is ignored. After NAME PC4, LOGINREQ gives
// "LOGINREQ PC4" and LOGOUT without its blank gives "LOGOUT". Lowercase and blank-led commands,
// and MESSAGE, which has no hook, add nothing. "abc" and the overflowing "99999999999" both give
// MONO 0, and "-3" gives COLOR -3. After the new key, "+7" gives MONO 7, the line under the old
// key is dropped, and the last line gives COLOR 2.
TEST_F(StationLinkTest, DispatchNeedsANameAndFollowsTheKeys) {
    QList<QByteArray> calls;
    StationCommands.LoginRequest = [&](tcomputer& c) {
        calls << "LOGINREQ " + c.ComputerName.toUtf8();
    };
    StationCommands.LogoutRequest = [&](tcomputer&) {
        calls << "LOGOUT";
        // The exception must not end the connection; the final connection count of one checks
        // this.
        throw std::runtime_error("database gone"); // swallowed
    };
    StationCommands.PrintedPagesMono = [&](tcomputer&, int32_t n) {
        calls << "MONO " + QByteArray::number(n);
    };
    StationCommands.PrintedPagesColor = [&](tcomputer&, int32_t n) {
        calls << "COLOR " + QByteArray::number(n);
    };
    auto station = Station();
    station->SendKey(QByteArrayLiteral("11111111"));
    station->Send("LOGINREQ"); // not bound yet: ignored
    station->Send("NAME", "PC4");
    station->Send("LOGINREQ");
    station->Raw("LOGOUT"); // without the blank: still the command
    station->Send("logout");
    station->Raw(" LOGOUT");
    station->Send("MESSAGE", "hello");
    station->Send("PRINTPAGESMONO", "abc");
    station->Send("PRINTPAGESMONO", "99999999999");
    station->Send("PRINTPAGESCOLOR", "-3");
    station->Bytes("0A1B2\r\nZZZZ\r\n\r\n"); // odd length, not hex, empty
    station->SendKey(QByteArrayLiteral("22222222"));
    station->Send("PRINTPAGESMONO", "+7");
    station->Bytes(Encipher("LOGINREQ ", QByteArrayLiteral("11111111")) + "\r\n"); // the old key
    station->Send("PRINTPAGESCOLOR", "2");
    // Waits for seven calls. The exact comparison after it also catches any extra call that
    // arrived by then.
    ASSERT_TRUE(testsupport::WaitFor([&] { return calls.size() >= 7; }));
    EXPECT_EQ(calls, Words({"LOGINREQ PC4", "LOGOUT", "MONO 0", "MONO 0", "COLOR -3", "MONO 7", "COLOR 2"}));
    EXPECT_EQ(server->Connections().size(), 1);
}

// MaxPlainLength bounds the whole plain line, including "MESSAGE " (8 characters). An argument of
// MaxPlainLength - 8 makes a line of exactly MaxPlainLength, and one character more is refused.
TEST_F(StationLinkTest, LineLimits) {
    auto station = Station();
    station->Raw("MESSAGE " + QByteArray(MaxPlainLength - 8, 'x')); // the longest line passes
    station->Hello("PC5");
    ASSERT_TRUE(station->WaitFor("PAY"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC5"));
    EXPECT_TRUE(
        SendCommand(computer, QStringLiteral("MESSAGE"), QString(MaxPlainLength - 8, QLatin1Char('y'))));
    EXPECT_FALSE(
        SendCommand(computer, QStringLiteral("MESSAGE"), QString(MaxPlainLength - 7, QLatin1Char('z'))));
    // A null computer gives false.
    EXPECT_FALSE(SendCommand(nullptr, QStringLiteral("ECHO")));
    ASSERT_TRUE(SendCommand(computer, QStringLiteral("ECHO")));
    ASSERT_TRUE(station->WaitFor("ECHO"));
    // The first seven words are the FREE registration: TAKEN, PASSWORD, TIME, PRICE, LIMIT,
    // LOGOUT, PAY.
    EXPECT_EQ(station->Words().mid(7), Words({"MESSAGE", "ECHO"}));
    EXPECT_EQ(station->lines.at(7).size(), MaxPlainLength);

    // Runaway data without LF ends the connection; the computer goes offline.
    station->Bytes(QByteArray(MaxBufferedWithoutLF + 100, 'A'));
    EXPECT_TRUE(station->WaitClosed());
    EXPECT_TRUE(WaitConnections(0));
    EXPECT_EQ(computer.PeerThread, nullptr);
    EXPECT_FALSE(SendCommand(computer, QStringLiteral("ECHO"))) << "offline";

    // An overlong line ended by CR LF also closes the connection.
    auto second = Station();
    second->Bytes(QByteArray(MaxLineLength + 1, 'A') + "\r\n");
    EXPECT_TRUE(second->WaitClosed());
}

// An empty name, and one that is not UTF-8 (it would decode to replacement
// characters and merge with every other such name), are ignored.
TEST_F(StationLinkTest, AnEmptyOrBrokenNameIsIgnored) {
    auto station = Station();
    station->SendKey(QByteArrayLiteral("33333333"));
    // A NAME with no argument binds nothing.
    station->Send("NAME");
    // These are an invalid byte, another invalid byte, an overlong encoding of NUL, an encoded
    // surrogate and a truncated sequence.
    for (const char* broken : {"PC-\xff", "PC-\xfe", "PC-\xc0\x80", "PC-\xed\xa0\x80", "PC-\xe2\x82"})
        station->Send("NAME", QByteArray(broken));
    station->Send("NAME", "PC9");
    ASSERT_TRUE(station->WaitFor("PAY"));
    // TAKEN coming first shows that no earlier NAME started a registration.
    EXPECT_EQ(station->Words().mid(0, 2), Words({"TAKEN", "PASSWORD"}));
    ASSERT_EQ(ComputerList.Count(), 1);
    EXPECT_EQ(ComputerList.At(0)->ComputerName, QStringLiteral("PC9"));
    // A name in UTF-8 beyond ASCII is a name like any other.
    auto other = Station();
    other->Hello("PC-\xc3\xa9");
    ASSERT_TRUE(other->WaitFor("PAY"));
    EXPECT_NE(FindComputer(QStringLiteral("PC-\u00e9")), nullptr);
}

// A second station naming PC1 moves the entry's PeerThread to the newest link, but the older link
// keeps its BoundComputer. Messages to the computer go only to PeerThread, while the older link
// still gets what is sent to it directly.
TEST_F(StationLinkTest, TakeoverSendsToTheNewestAndClosingClearsReferences) {
    QSignalSpy changes(&RegistryNotifier(), &tregistrynotifier::RegistryChanged);
    QList<QByteArray> logouts;
    StationCommands.LogoutRequest = [&](tcomputer& c) {
        logouts << c.ComputerName.toUtf8();
    };
    auto older = Station();
    older->Hello("PC1");
    ASSERT_TRUE(older->WaitFor("PAY"));
    tthreadext* olderLink = FindComputer(QStringLiteral("PC1"))->PeerThread;
    auto newer = Station();
    newer->Hello("PC1");
    ASSERT_TRUE(newer->WaitFor("PAY"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    ASSERT_NE(computer.PeerThread, olderLink);
    EXPECT_EQ(olderLink->BoundComputer, &computer);

    ASSERT_TRUE(SendTextMessage(computer, QStringLiteral("Closing soon")));
    ASSERT_TRUE(newer->WaitFor("MESSAGE"));
    // One line carries the sender's name, an embedded CR LF, and then the text.
    EXPECT_EQ(newer->lines.last(), "MESSAGE " + LocalComputerName().toUtf8() + "\r\nClosing soon");
    ASSERT_TRUE(SendCommand(olderLink, QStringLiteral("ECHO")));
    ASSERT_TRUE(older->WaitFor("ECHO"));
    EXPECT_FALSE(older->Words().contains("MESSAGE"));

    older->Send("LOGOUT"); // the older connection still acts on the entry
    ASSERT_TRUE(testsupport::WaitFor([&] { return logouts.size() == 1; }));
    // Closing the older link leaves PeerThread alone, because it points at the newer one.
    older->Close();
    ASSERT_TRUE(WaitConnections(1));
    EXPECT_NE(computer.PeerThread, nullptr) << "the newer connection keeps the entry online";
    const qsizetype before = changes.count();
    newer->Close();
    ASSERT_TRUE(WaitConnections(0));
    EXPECT_EQ(computer.PeerThread, nullptr);
    // RegistryChanged fires once the last link of the entry has gone.
    EXPECT_GT(changes.count(), before);
}

TEST_F(StationLinkTest, RebindingAndFreeingLeaveNoReferences) {
    QList<QByteArray> logins;
    StationCommands.LoginRequest = [&](tcomputer& c) {
        logins << c.ComputerName.toUtf8();
    };
    auto station = Station();
    station->Hello("PC1");
    // Rebinding clears PC1's PeerThread, so one connection serves only one entry at a time.
    station->Send("NAME", "PC2"); // the same connection names another computer
    ASSERT_TRUE(testsupport::WaitFor([&] { return FindComputer(QStringLiteral("PC2")); }));
    tcomputer* pc1 = FindComputer(QStringLiteral("PC1"));
    tcomputer* pc2 = FindComputer(QStringLiteral("PC2"));
    EXPECT_EQ(pc1->PeerThread, nullptr);
    ASSERT_NE(pc2->PeerThread, nullptr);
    tthreadext* link = pc2->PeerThread;

    // Freeing PC2 unbinds every connection bound to it, older ones too, then
    // ends its current connection.
    auto newer = Station();
    newer->Hello("PC2");
    ASSERT_TRUE(testsupport::WaitFor([&] { return pc2->PeerThread && pc2->PeerThread != link; }));
    // Deleting the entry removes it from the list, clears BoundComputer on the older link, and
    // closes the newer station's connection.
    delete pc2;
    EXPECT_EQ(FindComputer(QStringLiteral("PC2")), nullptr);
    EXPECT_EQ(link->BoundComputer, nullptr);
    EXPECT_TRUE(newer->WaitClosed());
    station->Send("LOGINREQ"); // unbound now: ignored
    station->Send("NAME", "PC3");
    station->Send("LOGINREQ");
    ASSERT_TRUE(testsupport::WaitFor([&] { return logins.size() == 1; }));
    EXPECT_EQ(logins, Words({"PC3"}));
}

// A station that reads nothing holds no one up: while its lines wait in its
// queue, another station is answered at once and it stays connected.
TEST_F(StationLinkTest, AStationThatReadsNothingStallsNoOne) {
    // A raw socket with a small receive buffer that is never read, so the server's writes to it
    // back up quickly.
    const int slow = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(slow, 0);
    const int small = 4096;
    ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The first line is enciphered with FixedKey and carries the new key; NAME is enciphered with
    // that new key.
    const QByteArray hello = Encipher("XHKEY 44444444", FixedKey) + "\r\n" +
                             Encipher("NAME SLOW", QByteArrayLiteral("44444444")) + "\r\n";
    ASSERT_EQ(::send(slow, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL), hello.size());
    ASSERT_TRUE(testsupport::WaitFor([&] {
        const tcomputer* computer = FindComputer(QStringLiteral("SLOW"));
        return computer && computer->PeerThread;
    }));
    tcomputer& computer = *FindComputer(QStringLiteral("SLOW"));
    tthreadext* link = computer.PeerThread;
    // Lines leave at once, not gathered behind the station's acknowledgement.
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    // The option is read from the server's side of the link.
    ASSERT_EQ(::getsockopt(link->Socket(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_EQ(noDelay, 1);

    const QString text(MaxPlainLength / 2, QLatin1Char('m'));
    int sent = 0;
    // Sends half-length messages until at least half of MaxPendingBytes is queued, with a cap of
    // 2000 sends in case the buffers never fill.
    while (sent < 2000 && link->PendingBytes() < MaxPendingBytes / 2) {
        ASSERT_TRUE(SendTextMessage(computer, text));
        ++sent;
    }
    ASSERT_GE(link->PendingBytes(), MaxPendingBytes / 2) << "the buffers never filled";

    auto fast = Station();
    fast->Hello("FAST");
    // The fast station is answered while the slow one's queue is still full.
    EXPECT_TRUE(fast->WaitFor("PASSWORD"));
    EXPECT_EQ(computer.PeerThread, link) << "the slow station is still connected";
    ::close(slow);
    ASSERT_TRUE(testsupport::WaitFor([&] { return computer.PeerThread == nullptr; }));
}

// A station whose link ends goes offline with its session running and comes
// back in it. (A quiet station is never ended: only the network's own
// verdict ends a link, which the end-to-end tests cut for real.)
TEST_F(StationLinkTest, AStationThatGoesAwayGoesOfflineWithItsSessionRunning) {
    auto station = Station();
    station->Hello("AWAY");
    ASSERT_TRUE(station->WaitFor("PAY"));
    tcomputer* computer = FindComputer(QStringLiteral("AWAY"));
    ASSERT_TRUE(computer && computer->PeerThread);
    // A login time with BillNo -1 puts the entry in a session, like the BUSY case in the
    // registration test.
    computer->Login = lumoraclock::Now();
    computer->BillNo = -1;
    station->Close();
    EXPECT_TRUE(testsupport::WaitFor([&] { return computer->PeerThread == nullptr; }));
    EXPECT_TRUE(WaitConnections(0));
    EXPECT_EQ(GetComputerState(*computer), csOffline);
    EXPECT_TRUE(IsInSession(*computer));
    // It comes back online in its session.
    auto again = Station();
    again->Hello("AWAY");
    // Back in its session, the station is sent LOGIN instead of LOGOUT and PAY.
    ASSERT_TRUE(again->WaitFor("LOGIN"));
    EXPECT_EQ(GetComputerState(*computer), csInSession);
}

TEST_F(StationLinkTest, ClosingServerLeavesComputersAndStopsCleanly) {
    auto first = Station();
    first->Hello("PC1");
    auto second = Station();
    second->Hello("PC2");
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return ComputerList.Count() == 2 && server->Connections().size() == 2; }));
    ASSERT_TRUE(first->WaitFor("PAY"));
    QSignalSpy changes(&RegistryNotifier(), &tregistrynotifier::RegistryChanged);
    // With ClosingFlag set, a link that ends emits no RegistryChanged, as the zero count shows.
    ClosingFlag = true;
    first->Close();
    ASSERT_TRUE(WaitConnections(1));
    EXPECT_EQ(changes.count(), 0);
    // Lines still in flight while the server stops are dropped; nothing waits.
    for (int i = 0; i < 50; ++i)
        second->Send("ECHO");
    // Deactivate returns with the connection list already empty, so no wait is needed before the
    // check.
    server->Deactivate();
    EXPECT_TRUE(server->Connections().isEmpty());
    EXPECT_TRUE(second->WaitClosed());
    for (const tcomputer* computer : ComputerList)
        EXPECT_EQ(computer->PeerThread, nullptr);
    // It listens again afterwards.
    server->Activate(0);
    auto third = Station();
    third->Hello("PC1");
    EXPECT_TRUE(third->WaitFor("PAY"));
}

} // namespace

namespace {

// A station that stops reading never makes the server wait: what its socket
// cannot take is queued and written, in order, once it reads again; a queue
// that would grow over the bound ends the connection instead.
TEST(StationLinkWrites, WhatASocketCannotTakeIsQueuedThenWrittenInOrder) {
    // The peer reads only when Take is called, so before that the link's socket fills up.
    testsupport::StationPeer peer;
    tthreadext& link = *peer.link;
    const QString text(4000, QLatin1Char('x'));
    const auto Message = [&](int i) -> QString {
        return QString::number(i) + QLatin1Char(' ') + text;
    };
    int sent = 0;
    // Sends until the socket refuses data and PendingBytes becomes nonzero, then five more sends
    // go straight into the queue.
    while (sent < 1000 && link.PendingBytes() == 0)
        ASSERT_TRUE(SendCommand(&link, QStringLiteral("MESSAGE"), Message(sent++)));
    ASSERT_GT(link.PendingBytes(), 0) << "the buffers never filled";
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(SendCommand(&link, QStringLiteral("MESSAGE"), Message(sent++)));

    // The far end reads: the queue goes out as the socket takes it.
    QList<QByteArray> lines;
    // Take drains what has arrived, and each drain lets more of the queue go out.
    ASSERT_TRUE(testsupport::WaitFor([&] {
        lines += peer.Take();
        return lines.size() >= sent;
    }));
    EXPECT_EQ(link.PendingBytes(), 0);
    ASSERT_EQ(lines.size(), sent);
    // The leading number in each message proves that the order held across the socket and the
    // queue.
    for (int i = 0; i < sent; ++i)
        ASSERT_EQ(lines[i], "MESSAGE " + Message(i).toUtf8()) << i;

    // Nobody reads any more: the queue grows to its bound, then the
    // connection ends and later sends fail.
    int queued = 0;
    // Sends until SendCommand fails. At every step the queue stays within MaxPendingBytes.
    while (queued < 10000 && SendCommand(&link, QStringLiteral("MESSAGE"), Message(queued))) {
        ++queued;
        ASSERT_LE(link.PendingBytes(), MaxPendingBytes);
    }
    ASSERT_LT(queued, 10000);
    // Taking each message as 8000 bytes, twice its text length, the queued messages together
    // exceed MaxPendingBytes.
    EXPECT_GT(queued * 8000, MaxPendingBytes);
    // Once the connection ends, its queue is emptied.
    EXPECT_EQ(link.PendingBytes(), 0);
    EXPECT_FALSE(SendCommand(&link, QStringLiteral("ECHO")));
    EXPECT_TRUE(peer.Closed());
}

} // namespace
