/*
 * Tests the discovery code in two parts. The first part covers the pure helpers: IP and MAC text,
 * ARP table lookup and the Wake-on-LAN packet and its refusals. The second part runs the UDP
 * discovery server and Wake-on-LAN sending between two Linux network namespaces joined by a veth
 * pair; it needs CAP_SYS_ADMIN and CAP_NET_ADMIN and skips without them. Each network test calls
 * DiscoveryNet::Start, which puts the main thread in the server's namespace, then activates the
 * server and makes the peer's sockets through InPeer. Queries leave from a peer socket at another
 * port, and answers are gathered at a peer socket bound to the server's port until an announcement
 * arrives.
 */
#include "server/core/u_discovery.h"

#include "server/core/u_computer.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <memory>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Each int is truncated to one char, so bytes above 0x7F such as 0xFF can be written as plain
// numbers.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b += static_cast<char>(v);
    return b;
}

// The pointer is valid only while the array lives and is not changed, which holds because every
// cases table outlives its loop.
const uint8_t* Data(const QByteArray& b) {
    return reinterpret_cast<const uint8_t*>(b.constData());
}

// --- texts and the ARP table ---

TEST(DiscoveryText, FormatIpAddress) {
    const struct {
        uint32_t address;
        const char* text;
    } cases[] = {
        {0x0100007Fu, "127.0.0.1"},
        {0x0200A8C0u, "192.168.0.2"},
        {0, "0.0.0.0"},
        {0xFFFFFFFFu, "255.255.255.255"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatIpAddress(c.address), QString::fromLatin1(c.text)) << c.text;
}

TEST(DiscoveryText, FormatMacAddress) {
    // The expected texts are upper-case hex pairs joined by dashes. Nine given bytes print only
    // eight, and a count of zero or below prints nothing even though bytes are there.
    const struct {
        QByteArray bytes;
        int count;
        const char* text;
    } cases[] = {
        {Bytes({0, 26, 43}), 3, "00-1A-2B"},
        {Bytes({0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), 6, "00-1A-2B-3C-4D-5E"},
        {Bytes({0xFF}), 1, "FF"},
        {Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), 9, "01-02-03-04-05-06-07-08"},
        {Bytes({0xAB, 0xCD}), 0, ""},
        {Bytes({0xAB, 0xCD}), -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMacAddress(Data(c.bytes), c.count), QString::fromLatin1(c.text)) << c.text;
}

TEST(DiscoveryText, ParseMacAddress) {
    const QByteArray sixBytes = Bytes({0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    // Per these cases, a valid text is one to eight two-digit hex pairs, in either case, each
    // separated by one of - : . , ; with at most one trailing separator and surrounding whitespace
    // ignored. Anything else yields 0.
    const struct {
        const char* text;
        QByteArray bytes; // empty: not a MAC text
    } cases[] = {
        {"00-1A-2B-3C-4D-5E", sixBytes},
        {"00:1a:2b:3c:4d:5e", sixBytes},
        {"00.1A.2B.3C.4D.5E-", sixBytes},
        {"00,1a;2B:3c.4D-5e", sixBytes},
        {" \t00-1A-2B-3C-4D-5E\r\n", sixBytes},
        {"ff", Bytes({0xFF})},
        {"01-02-03-04-05-06-07-08", Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"01-02-03-04-05-06-07-08:", Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"001A2B3C4D5E", {}},
        {"00-1A-2", {}},
        {"00 1A", {}},
        {"0G-1A", {}},
        {"01-02-03-04-05-06-07-08-09", {}},
        {"", {}},
        {"   ", {}},
        {"-00-1A", {}},
        {"00--1A", {}},
        {"00-1A-2B-3C-4D-5E-x", {}},
        {"00-1A/2B", {}},
        {"0\xC3\xA9", {}},
    };
    for (const auto& c : cases) {
        uint8_t buffer[MaxMacBytes];
        // The 0x55 fill shows which bytes the parser wrote, because the expected buffer is
        // zero-padded to MaxMacBytes. A successful parse of "ff" must therefore clear bytes 1 to
        // 7.
        std::memset(buffer, 0x55, sizeof buffer);
        const int count = ParseMacAddress(QString::fromUtf8(c.text), buffer);
        EXPECT_EQ(count, c.bytes.size()) << c.text;
        // After a refusal the buffer is not inspected, so partial writes on failure are allowed.
        if (count > 0) {
            QByteArray expected = c.bytes;
            expected.resize(MaxMacBytes, '\0');
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), MaxMacBytes), expected) << c.text;
        }
    }
}

TEST(DiscoveryText, LookupMacAddress) {
    // The file mimics the kernel's ARP table layout: a header line, then IP, hardware type, flags,
    // address, mask and device columns.
    const QString arp = testsupport::TempRoot() + QStringLiteral("/arp");
    QFile file(arp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The rows cover several edge cases: flags 0x0 next to 0x2 and 0x6, a 20-byte InfiniBand
    // address, one IP listed on three devices, a line with a single field, and a row that stops
    // after the address.
    file.write("IP address       HW type     Flags       HW address            Mask     Device\n"
               "10.0.0.5         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
               "10.0.0.50        0x1         0x2         11:22:33:44:55:66     *        eth0\n"
               "10.0.0.7         0x20        0x2         "
               "80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:1b:2c     *  ib0\n"
               "10.0.0.5         0x1         0x2         aa:bb:cc:0d:0e:0f     *        eth1\n"
               "10.0.0.5         0x1         0x2         01:02:03:04:05:06     *        eth2\n"
               "10.0.0.9         0x1         0x6         00:1a:2b:3c:4d:5e     *        eth0\n"
               "garbage\n"
               "10.0.0.8 0x1 0x2 00:1a:2b\n");
    file.close();

    const struct {
        const char* ip;
        const char* mac;
    } cases[] = {
        {"10.0.0.5", "AA-BB-CC-0D-0E-0F"}, // incomplete row skipped, first complete wins
        {"10.0.0.50", "11-22-33-44-55-66"},
        {"10.0.0.9", "00-1A-2B-3C-4D-5E"}, // permanent entry
        {"10.0.0.8", "00-1A-2B"},          // short row without mask and device
        {"10.0.0.7", ""},                  // address longer than 8 bytes
        {"10.0.0.1", ""},
        {"10.0.0", ""},
        {"", ""},
        {"IP", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LookupMacAddress(QString::fromLatin1(c.ip), arp), QString::fromLatin1(c.mac)) << c.ip;

    // A table that cannot be opened gives the same empty result as an IP that is not found.
    EXPECT_EQ(LookupMacAddress(QStringLiteral("10.0.0.5"), arp + QStringLiteral(".missing")), QString());
}

TEST(DiscoveryText, WakeOnLanPacket) {
    const QByteArray mac = Bytes({0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    // The expected size is 6 bytes of 0xFF plus 16 copies of the 6-byte address: 6 + 96 = 102.
    const QByteArray packet = WakeOnLanPacket(Data(mac), 6);
    ASSERT_EQ(packet.size(), 102);
    EXPECT_EQ(packet.left(6), QByteArray(6, '\xFF'));
    // Copy i starts at 6 + 6*i, so the last copy (i = 15) fills bytes 96 to 101.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(packet.mid(6 + 6 * i, 6), mac) << i;
}

// Lengths outside 1 to 8 and a null pointer must return false before anything is sent.
TEST(DiscoveryText, WakeOnLanRefusesBadLengths) {
    const QByteArray mac(9, '\x01');
    EXPECT_FALSE(WakeOnLan(Data(mac), 0));
    EXPECT_FALSE(WakeOnLan(Data(mac), 9));
    EXPECT_FALSE(WakeOnLan(Data(mac), -1));
    EXPECT_FALSE(WakeOnLan(nullptr, 6));
    // Only MACAddress changes between calls. Texts that fail to parse or exceed eight bytes must
    // make WakeComputer return false.
    tcomputer computer(QStringLiteral("PC1"));
    for (const char* mac : {"", "00-1A-2", "01-02-03-04-05-06-07-08-09"}) {
        computer.MACAddress = QString::fromLatin1(mac);
        EXPECT_FALSE(WakeComputer(computer)) << mac;
    }
}

// --- datagrams between two network namespaces ---

const uint16_t Port = 57577;
const QHostAddress ServerIp(QStringLiteral("10.231.0.1"));
const QHostAddress PeerIp(QStringLiteral("10.231.0.2"));
const QHostAddress PeerIp2(QStringLiteral("10.231.0.3"));
const QHostAddress SubnetBroadcast(QStringLiteral("10.231.0.255"));
const QHostAddress LimitedBroadcast(QHostAddress::Broadcast);

// Two network namespaces joined by a veth pair: the server's (10.231.0.1) and
// the peer's (10.231.0.2 and 10.231.0.3), both /24. Their names exist only
// while they are set up: afterwards only this object's handles (and sockets
// made in them) keep them alive, so they vanish with the test process even
// when it dies. While the object lives the main thread works in the server's
// namespace; sockets for the peer are made with InPeer.
class NamespacePair {
public:
    // The process id plus a per-process counter keeps the names apart across concurrent test
    // processes and across pairs made in one run.
    NamespacePair() {
        static int counter = 0;
        const QString base = QStringLiteral("lumora-disc-%1-%2").arg(::getpid()).arg(++counter);
        m_names[0] = base + QStringLiteral("-srv");
        m_names[1] = base + QStringLiteral("-peer");
    }

    // The thread returns to its original namespace before the handles close, so code running after
    // the pair is destroyed does not stay in a namespace that then disappears.
    ~NamespacePair() {
        if (m_entered)
            ::setns(m_original, CLONE_NEWNET);
        for (int fd : {m_original, m_fds[0], m_fds[1]})
            if (fd >= 0)
                ::close(fd);
        RemoveNames();
    }

    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    // Adds both namespaces and a veth pair whose v1 end is created directly in the peer's
    // namespace. It gives both ends their addresses with a derived broadcast, brings up the
    // loopback and veth links, and optionally adds a default route on the server side. On success
    // the calling thread is left in the server's namespace.
    bool Create(bool defaultRoute) {
        const QString& srv = m_names[0];
        const QString& peer = m_names[1];
        const QStringList commands[] = {
            {QStringLiteral("netns"), QStringLiteral("add"), srv},
            {QStringLiteral("netns"), QStringLiteral("add"), peer},
            {QStringLiteral("-n"), srv, QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("v0"),
             QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
             QStringLiteral("v1"), QStringLiteral("netns"), peer},
            {QStringLiteral("-n"), srv, QStringLiteral("addr"), QStringLiteral("add"),
             QStringLiteral("10.231.0.1/24"), QStringLiteral("brd"), QStringLiteral("+"),
             QStringLiteral("dev"), QStringLiteral("v0")},
            {QStringLiteral("-n"), peer, QStringLiteral("addr"), QStringLiteral("add"),
             QStringLiteral("10.231.0.2/24"), QStringLiteral("brd"), QStringLiteral("+"),
             QStringLiteral("dev"), QStringLiteral("v1")},
            {QStringLiteral("-n"), peer, QStringLiteral("addr"), QStringLiteral("add"),
             QStringLiteral("10.231.0.3/24"), QStringLiteral("brd"), QStringLiteral("+"),
             QStringLiteral("dev"), QStringLiteral("v1")},
            {QStringLiteral("-n"), srv, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
             QStringLiteral("up")},
            {QStringLiteral("-n"), peer, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
             QStringLiteral("up")},
            {QStringLiteral("-n"), srv, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("v0"),
             QStringLiteral("up")},
            {QStringLiteral("-n"), peer, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("v1"),
             QStringLiteral("up")},
        };
        // The first failing command stops setup; names already added are removed by the destructor
        // through RemoveNames.
        for (const QStringList& args : commands)
            if (!Ip(args))
                return false;
        // Only the server side gets the default route, which lets the server send to the limited
        // broadcast address.
        if (defaultRoute && !Ip({QStringLiteral("-n"), srv, QStringLiteral("route"), QStringLiteral("add"),
                                 QStringLiteral("default"), QStringLiteral("dev"), QStringLiteral("v0")}))
            return false;
        // The calling thread's current namespace is saved here so the destructor can switch back
        // to it.
        m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        // The named namespaces are opened through /run/netns, where "ip netns add" creates their
        // entries.
        for (int i = 0; i < 2; ++i)
            m_fds[i] = ::open(QStringLiteral("/run/netns/%1").arg(m_names[i]).toUtf8().constData(),
                              O_RDONLY | O_CLOEXEC);
        // The names are dropped right after opening, so from here on only the open handles keep
        // the namespaces alive.
        RemoveNames();
        // setns moves only the calling thread, which is why the server must be created and
        // activated on this same thread.
        if (m_original < 0 || m_fds[0] < 0 || m_fds[1] < 0 || ::setns(m_fds[0], CLONE_NEWNET) != 0)
            return false;
        m_entered = true;
        return true;
    }

    // Runs f with the main thread in the peer's namespace.
    template <class F> bool InPeer(F f) {
        // If this first switch fails, f is not run. The result is false when either switch fails,
        // and a failed return leaves the thread in the peer's namespace.
        if (::setns(m_fds[1], CLONE_NEWNET) != 0)
            return false;
        f();
        return ::setns(m_fds[0], CLONE_NEWNET) == 0;
    }

    // A socket in the peer's namespace bound to every address at port.
    std::unique_ptr<QUdpSocket> PeerSocket(uint16_t port) {
        auto socket = std::make_unique<QUdpSocket>();
        bool bound = false;
        // The bind happens while the thread is in the peer's namespace, which is the condition
        // under which this class treats the socket as the peer's.
        InPeer([&] { bound = socket->bind(QHostAddress::AnyIPv4, port, QUdpSocket::DontShareAddress); });
        // A bind failure returns nullptr, so callers can check the result directly.
        return bound ? std::move(socket) : nullptr;
    }

    // The peer's network card address as the ARP table shows it.
    QString PeerMac() {
        QString mac;
        // Qt returns the address as colon-separated pairs. After the replace and upper-casing, it
        // has the same "AA-BB-..." shape that LookupMacAddress produces.
        InPeer([&] { mac = QNetworkInterface::interfaceFromName(QStringLiteral("v1")).hardwareAddress(); });
        return mac.replace(QLatin1Char(':'), QLatin1Char('-')).toUpper();
    }

private:
    // Only fixed system directories are searched, so finding ip does not depend on the test's
    // PATH.
    static QString IpProgram() {
        return QStandardPaths::findExecutable(QStringLiteral("ip"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                               QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    }

    // Errors from ip are forwarded to the test's own error output. A run that exceeds 60 seconds
    // is killed and reaped, then counted as failed.
    static bool Ip(const QStringList& args) {
        QProcess ip;
        ip.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ip.start(IpProgram(), args);
        if (!ip.waitForFinished(60000)) {
            ip.kill();
            ip.waitForFinished(-1);
            return false;
        }
        return ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    }

    // Only names whose /run/netns entry still exists are deleted, so calling this from both Create
    // and the destructor is harmless.
    void RemoveNames() {
        for (const QString& name : m_names)
            if (QFile::exists(QStringLiteral("/run/netns/") + name))
                Ip({QStringLiteral("netns"), QStringLiteral("delete"), name});
    }

    QString m_names[2];
    // -1 marks a handle that was never opened; the destructor closes only non-negative handles.
    int m_fds[2] = {-1, -1};
    int m_original = -1;
    bool m_entered = false;
};

// Waits (bounded) for the next datagram at the socket; an invalid datagram
// when none came.
QNetworkDatagram Next(QUdpSocket& socket) {
    // After ten seconds with nothing pending, the caller gets a datagram for which isValid() is
    // false.
    if (!testsupport::WaitFor([&] { return socket.hasPendingDatagrams(); }, 10000))
        return QNetworkDatagram();
    return socket.receiveDatagram();
}

struct Answer {
    QByteArray data;
    QHostAddress destination;
    bool operator==(const Answer& other) const {
        return data == other.data && destination == other.destination;
    }
};

// gtest finds this overload by argument lookup and uses it to print Answers in failure messages.
void PrintTo(const Answer& a, std::ostream* os) {
    *os << '{' << a.data.toStdString() << " to " << a.destination.toString().toStdString() << '}';
}

// True when the calling thread holds the capability in its effective set.
bool HasCapability(int capability) {
    // Version 3 returns two 32-bit words. The capability number divided by 32 picks the word and
    // the remainder picks the bit. Pid 0 in the header means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // A failed query counts as not holding the capability, so the test skips instead of failing.
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return data[capability / 32].effective & (1u << (capability % 32));
}

class DiscoveryNet : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasCapability(CAP_SYS_ADMIN) || !HasCapability(CAP_NET_ADMIN))
            GTEST_SKIP() << "making network namespaces needs CAP_SYS_ADMIN and CAP_NET_ADMIN";
    }

    // Sends data from the peer's sending socket, then "*" as a marker, and
    // returns what reached the peer's listening socket before the marker's
    // announcement. The pair keeps the order of datagrams and the server
    // answers them in order, so any answer to data arrives first.
    std::vector<Answer> AnswersTo(const QByteArray& data) {
        std::vector<Answer> answers;
        sender->writeDatagram(data, ServerIp, Port);
        sender->writeDatagram(QByteArrayLiteral("*"), ServerIp, Port);
        for (;;) {
            const QNetworkDatagram d = Next(*listener);
            if (!d.isValid()) {
                ADD_FAILURE() << "the marker's announcement did not come";
                break;
            }
            // Replies start with '@' and announcements with '#', so the first '#' here is the
            // marker's announcement.
            if (d.data().startsWith('#'))
                break;
            EXPECT_EQ(d.senderPort(), Port);
            answers.push_back({d.data(), d.destinationAddress()});
        }
        return answers;
    }

    // The namespace is entered first, so the server, made afterwards on this thread, listens in
    // the server's namespace. The listener can use the same port because it lives in the peer's
    // namespace. The result is false if any step failed.
    bool Start(bool defaultRoute = false) {
        net = std::make_unique<NamespacePair>();
        if (!net->Create(defaultRoute))
            return false;
        server = std::make_unique<tudpserver>();
        server->SetBroadcastAddress(SubnetBroadcast);
        listener = net->PeerSocket(Port);
        sender = net->PeerSocket(0);
        return server->Activate(Port) && listener && sender;
    }

    // Sockets go first, then the server, and the namespace last, so every socket is closed while
    // its namespace is still held. The tests also call this between cases so that Start can build
    // a fresh pair.
    void TearDown() override {
        sender.reset();
        listener.reset();
        server.reset();
        net.reset();
    }

    std::unique_ptr<NamespacePair> net;
    std::unique_ptr<tudpserver> server;
    std::unique_ptr<QUdpSocket> listener; // the peer at the server's port
    std::unique_ptr<QUdpSocket> sender;   // the peer at another port
};

TEST_F(DiscoveryNet, AnswersQueries) {
    ASSERT_TRUE(Start());
    const Answer toPeer{QByteArrayLiteral("@"), PeerIp};
    const Answer toPeer2{QByteArrayLiteral("@"), PeerIp2};
    const struct {
        const char* name;
        QByteArray datagram;
        std::vector<Answer> answers;
    } cases[] = {
        {"sender query", "&", {toPeer}},
        {"two addresses", "?\r\n10.231.0.2\r\n10.231.0.3\r\n", {toPeer, toPeer2}},
        {"trimmed items", " ?\t\r\n 10.231.0.3 \r\n", {toPeer2}},
        {"host name skipped", "?\r\nstation.invalid\r\n10.231.0.2\r\n", {toPeer}},
        {"short and octal forms skipped",
         "?\r\n10.231.2\r\n012.231.0.2\r\n10.231.0.0x2\r\n10.231.0.3\r\n",
         {toPeer2}},
        {"last item without CR LF", "?\r\n10.231.0.2\r\n10.231.0.3", {toPeer}},
        {"empty item ends the list", "?\r\n\r\n10.231.0.2\r\n", {}},
        {"query alone", "?", {}},
        {"query and CR LF only", "?\r\n", {}},
        {"announcement query with CR LF", "*\r\n", {}},
        {"sender query with CR LF", "&\r\n", {}},
        {"server reply", "@", {}},
        {"announcement", "#\r\n10.231.0.2\r\n", {}},
        {"doubled sender query", "&&", {}},
        {"empty datagram", "", {}},
        {"garbage", "\x01\x02garbage\xFF", {}},
        {"other first item", "x\r\n?\r\n10.231.0.2\r\n", {}},
    };
    // The sender must receive nothing. Any stray datagram is drained anyway so it cannot spill
    // into the next case.
    for (const auto& c : cases) {
        EXPECT_EQ(AnswersTo(c.datagram), c.answers) << c.name;
        EXPECT_FALSE(sender->hasPendingDatagrams()) << c.name << ": answered at the source port";
        while (sender->hasPendingDatagrams())
            sender->receiveDatagram();
    }
}

TEST_F(DiscoveryNet, ReadsAtMost1024Bytes) {
    ASSERT_TRUE(Start());
    // The second address's CR LF ends the datagram exactly at the buffer's
    // end, or two bytes beyond it, where it is cut off.
    const Answer toPeer{QByteArrayLiteral("@"), PeerIp};
    const Answer toPeer2{QByteArrayLiteral("@"), PeerIp2};
    for (const int beyond : {0, 2}) {
        QByteArray datagram = QByteArrayLiteral("?\r\n10.231.0.2\r\n");
        datagram += QByteArray(DiscoveryBufferSize - datagram.size() - 12 + beyond, ' ');
        datagram += QByteArrayLiteral("10.231.0.3\r\n");
        ASSERT_EQ(datagram.size(), DiscoveryBufferSize + beyond);
        const std::vector<Answer> expected =
            beyond == 0 ? std::vector<Answer>{toPeer, toPeer2} : std::vector<Answer>{toPeer};
        EXPECT_EQ(AnswersTo(datagram), expected) << beyond;
    }
}

TEST_F(DiscoveryNet, ListenPortIsExclusive) {
    ASSERT_TRUE(Start());
    // While the first server holds the port, a second one must fail with an error text and report
    // port 0. Once the first deactivates, the same port binds.
    tudpserver second;
    QString error;
    EXPECT_FALSE(second.Activate(Port, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(second.IsActive());
    EXPECT_EQ(second.Port(), 0);

    server->Deactivate();
    EXPECT_FALSE(server->IsActive());
    EXPECT_TRUE(second.Activate(Port, &error)) << error.toStdString();
    EXPECT_EQ(second.Port(), Port);
}

TEST_F(DiscoveryNet, LearnsPeerMacFromArpTable) {
    ASSERT_TRUE(Start());
    // Answering "&" sends to the peer's address, which needs its hardware address, so the server
    // namespace's ARP table then has a row for 10.231.0.2.
    ASSERT_EQ(AnswersTo("&").size(), 1u);
    const QString mac = net->PeerMac();
    // Seventeen characters means six bytes: 12 hex digits plus 5 dashes.
    ASSERT_EQ(mac.size(), 17);
    // The server's namespace is the main thread's, not the process's.
    const QString table = QStringLiteral("/proc/thread-self/net/arp");
    EXPECT_EQ(LookupMacAddress(PeerIp.toString(), table), mac);
    EXPECT_EQ(LookupMacAddress(QStringLiteral("10.231.0.99"), table), QString());
}

// Where "*" and the magic packet go: the limited broadcast when the host has
// a route for it, otherwise each interface's broadcast address.
struct BroadcastCase {
    const char* name;
    bool defaultRoute;
    QHostAddress configured;
    QHostAddress arrivesAt;
};

// A configured limited broadcast arrives unchanged only with a default route; without one it
// reaches the peer at the subnet broadcast. A configured subnet broadcast is used as given.
const BroadcastCase broadcastCases[] = {
    {"no default route", false, LimitedBroadcast, SubnetBroadcast},
    {"default route", true, LimitedBroadcast, LimitedBroadcast},
    {"subnet broadcast given", false, SubnetBroadcast, SubnetBroadcast},
};

TEST_F(DiscoveryNet, AnnouncesAddresses) {
    for (const BroadcastCase& c : broadcastCases) {
        SCOPED_TRACE(c.name);
        // The pair is rebuilt for each case because the default route is fixed when the namespaces
        // are created.
        TearDown();
        ASSERT_TRUE(Start(c.defaultRoute));
        // This replaces the subnet broadcast that Start set, so each case tests its own configured
        // address.
        server->SetBroadcastAddress(c.configured);
        sender->writeDatagram(QByteArrayLiteral("*"), ServerIp, Port);
        const QNetworkDatagram d = Next(*listener);
        ASSERT_TRUE(d.isValid());
        // The announcement lists the server's own address in the same "#", CR LF, address, CR LF
        // form as the query lists.
        EXPECT_EQ(d.data(), QByteArrayLiteral("#\r\n10.231.0.1\r\n"));
        EXPECT_EQ(d.destinationAddress(), c.arrivesAt);
        EXPECT_EQ(d.senderAddress(), ServerIp);
        EXPECT_EQ(d.senderPort(), Port);
        EXPECT_FALSE(sender->hasPendingDatagrams());
    }
}

TEST_F(DiscoveryNet, WakesComputers) {
    for (const BroadcastCase& c : broadcastCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        ASSERT_TRUE(Start(c.defaultRoute));
        // This socket stands in for the sleeping machine's card: it listens on the Wake-on-LAN
        // port in the peer's namespace.
        std::unique_ptr<QUdpSocket> card = net->PeerSocket(WakeOnLanPort);
        ASSERT_TRUE(card);

        const struct {
            const char* mac;
            QByteArray bytes; // empty: nothing is sent
        } macs[] = {
            {"", {}},
            {"00-1A-2", {}},
            {"01-02-03-04-05-06-07-08-09", {}},
            {"00-1A-2B-3C-4D-5E", Bytes({0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})},
            {"7f", Bytes({0x7F})},
            {"01:02:03:04:05:06:07:08", Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        };
        tcomputer computer(QStringLiteral("PC1"));
        for (const auto& m : macs) {
            computer.MACAddress = QString::fromLatin1(m.mac);
            EXPECT_EQ(WakeComputer(computer), !m.bytes.isEmpty()) << m.mac;
            if (m.bytes.isEmpty())
                continue;
            // Refused addresses sent nothing: the next packet is this one.
            const QNetworkDatagram d = Next(*card);
            ASSERT_TRUE(d.isValid()) << m.mac;
            // The size is 6 + 16*n for n address bytes: 22 for one byte and 134 for eight.
            EXPECT_EQ(d.data().size(), 6 + 16 * m.bytes.size()) << m.mac;
            EXPECT_EQ(d.data(), WakeOnLanPacket(Data(m.bytes), static_cast<int>(m.bytes.size()))) << m.mac;
            EXPECT_EQ(d.destinationAddress(), c.arrivesAt) << m.mac;
            // With the bind right held, the packet leaves from the Wake-on-LAN port itself.
            EXPECT_EQ(d.senderPort(), WakeOnLanPort) << m.mac;
        }
        EXPECT_FALSE(card->hasPendingDatagrams());
    }
}

// Switches the calling thread's right to bind ports below 1024; only its
// effective set changes, so the right can be taken back.
bool SetBindServiceRight(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const uint32_t bit = 1u << CAP_NET_BIND_SERVICE;
    data[0].effective = on ? data[0].effective | bit : data[0].effective & ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST_F(DiscoveryNet, WakeOnLanSourcePort) {
    ASSERT_TRUE(Start());
    std::unique_ptr<QUdpSocket> card = net->PeerSocket(WakeOnLanPort);
    ASSERT_TRUE(card);
    const QByteArray mac = Bytes({0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});

    {
        // Local port 9 taken by another program: no packet.
        QUdpSocket blocker;
        ASSERT_TRUE(blocker.bind(QHostAddress::AnyIPv4, WakeOnLanPort, QUdpSocket::DontShareAddress));
        // When the local port is taken, WakeOnLan reports failure instead of sending from another
        // port.
        EXPECT_FALSE(WakeOnLan(Data(mac), 6));
    }

    // Without the right to bind port 9 the packet leaves from a free port.
    ASSERT_TRUE(SetBindServiceRight(false));
    const bool sent = WakeOnLan(Data(mac), 6);
    // The right is restored straight after the send, before any expectation, so later steps and
    // tests run with it again.
    ASSERT_TRUE(SetBindServiceRight(true));
    EXPECT_TRUE(sent);
    QNetworkDatagram d = Next(*card);
    ASSERT_TRUE(d.isValid());
    EXPECT_EQ(d.data(), WakeOnLanPacket(Data(mac), 6));
    EXPECT_NE(d.senderPort(), WakeOnLanPort);

    // With the right back, the packet leaves from the Wake-on-LAN port again. The card must hold
    // nothing beyond this one packet.
    EXPECT_TRUE(WakeOnLan(Data(mac), 6));
    d = Next(*card);
    ASSERT_TRUE(d.isValid());
    EXPECT_EQ(d.senderPort(), WakeOnLanPort);
    EXPECT_FALSE(card->hasPendingDatagrams());
}

} // namespace
