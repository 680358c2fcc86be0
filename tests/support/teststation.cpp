/*
 * Two ways for tests to play a station. TestStation talks to a listening server over loopback TCP:
 * it enciphers each sent line under its current send key and splits received bytes into deciphered
 * lines, and the first of those may switch the receive key. StationPeer hands one end of a socket
 * pair to a tthreadext and reads what that writes at the other end, always deciphered under the
 * fixed default key. ConnectPeer ties such a peer to a computer in both directions.
 */
#include "tests/support/teststation.h"

#include "common/qkxh2.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_stationlink.h"
#include "tests/support/testsupport.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace testsupport {

QList<QByteArray> WordsOf(const QList<QByteArray>& lines) {
    QList<QByteArray> words;
    // A line with no blank gives -1, and left(-1) yields the whole line: "LOGIN 12" gives "LOGIN",
    // "PAY" gives "PAY".
    for (const QByteArray& line : lines)
        words << line.left(line.indexOf(' '));
    return words;
}

QList<QByteArray> Words(std::initializer_list<const char*> words) {
    QList<QByteArray> list;
    for (const char* word : words)
        list << QByteArray(word);
    return list;
}

// --- TestStation ---

TestStation::TestStation(uint16_t port, const QHostAddress& from)
    : m_sendKey(DefaultCipherKey)
    , m_receiveKey(DefaultCipherKey) {
    // Hooked up before the socket connects, so a reply that arrives early is still read.
    QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { Read(); });
    if (!from.isNull())
        m_socket.bind(from);
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    m_socket.waitForConnected(5000);
}

TestStation::TestStation(uint16_t port, const QByteArray& name)
    : TestStation(port) {
    Hello(name);
}

void TestStation::Raw(const QByteArray& plain) {
    m_socket.write(Encipher(plain, m_sendKey) + "\r\n");
    m_socket.flush();
}

void TestStation::Send(const char* word, const QByteArray& argument) {
    Raw(QByteArray(word) + ' ' + argument);
}

void TestStation::SendKey(const QByteArray& key) {
    Send("XHKEY", key);
    // The XHKEY line itself still goes out under the old key; only later lines use the new one.
    m_sendKey = key;
}

void TestStation::Bytes(const QByteArray& bytes) {
    m_socket.write(bytes);
    m_socket.flush();
}

void TestStation::Hello(const QByteArray& name) {
    SendKey(QByteArrayLiteral("0A1B2C3D"));
    Send("NAME", name);
}

bool TestStation::WaitLines(int count) {
    return testsupport::WaitFor([&] { return lines.size() >= count; });
}

bool TestStation::WaitFor(const QByteArray& word) {
    return testsupport::WaitFor([&] {
        // The word must be followed by a blank, so "PAY" matches "PAY 5" but matches neither
        // "PAYMENT 5" nor a bare "PAY".
        for (const QByteArray& line : lines)
            if (line.startsWith(QByteArray(word + ' ')))
                return true;
        return false;
    });
}

QList<QByteArray> TestStation::Words() const {
    return WordsOf(lines);
}

QList<QByteArray> TestStation::Take() {
    return std::exchange(lines, {});
}

bool TestStation::WaitClosed() {
    return testsupport::WaitFor([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; });
}

void TestStation::Close() {
    m_socket.disconnectFromHost();
}

void TestStation::Read() {
    m_buffer += m_socket.readAll();
    qsizetype lf;
    // Bytes after the last LF stay in m_buffer until a later readyRead completes the line.
    while ((lf = m_buffer.indexOf('\n')) >= 0) {
        QByteArray line = m_buffer.left(lf);
        m_buffer.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray plain = Decipher(line, m_receiveKey);
        // The server's first line is kept apart, and when it is XHKEY, everything after the six
        // characters "XHKEY " becomes the key for every later line.
        if (firstLine.isNull()) {
            firstLine = plain;
            if (plain.startsWith("XHKEY "))
                m_receiveKey = plain.mid(6);
            continue;
        }
        lines << plain;
    }
}

// --- StationPeer ---

StationPeer::StationPeer() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        throw std::runtime_error("socketpair");
    link = std::make_unique<tthreadext>(fds[0], QByteArray(DefaultCipherKey));
    m_far = fds[1];
}

StationPeer::~StationPeer() {
    link.reset();
    ::close(m_far);
}

QList<QByteArray> StationPeer::Take() {
    char chunk[4096];
    ssize_t n;
    // Drains what is waiting without blocking; a trailing partial line stays buffered for the next
    // call.
    while ((n = ::recv(m_far, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
        m_buffer.append(chunk, qsizetype(n));
    QList<QByteArray> lines;
    qsizetype lf;
    while ((lf = m_buffer.indexOf("\r\n")) >= 0) {
        lines << Decipher(m_buffer.left(lf), QByteArray(DefaultCipherKey));
        m_buffer.remove(0, lf + 2);
    }
    return lines;
}

QList<QByteArray> StationPeer::Words() {
    return WordsOf(Take());
}

bool StationPeer::Closed() {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(m_far, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0)
            return true;
        // No data right now means the stream is still open; bytes read on the way are dropped, not
        // kept for Take.
        if (n < 0)
            return false;
    }
}

int StationPeer::Pending() const {
    int n = 0;
    ::ioctl(m_far, FIONREAD, &n);
    return n;
}

StationPeer& ConnectPeer(std::vector<std::unique_ptr<StationPeer>>& peers, const QString& name) {
    tcomputer* computer = FindComputer(name);
    if (!computer)
        computer = RegisterComputer(nullptr, name, QString());
    peers.push_back(std::make_unique<StationPeer>());
    // Both links are set, so the computer writes through the peer and the peer knows its computer;
    // the returned reference stays valid as peers grows, because each peer lives in its own
    // allocation.
    computer->PeerThread = peers.back()->link.get();
    peers.back()->link->BoundComputer = computer;
    return *peers.back();
}

} // namespace testsupport
