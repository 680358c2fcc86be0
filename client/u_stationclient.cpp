#include "client/u_stationclient.h"

#include "client/qklogfile.h"
#include "client/u_clientconfig.h"
#include "common/qkxh2.h"
#include "common/u_common.h"
#include "common/u_shared.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <limits>

namespace {

// Qt's own read buffer stays small, so a peer that never ends its line
// cannot make the station hold more than this at any time.
constexpr qint64 SocketReadBuffer = 64 * 1024;

// a + b, held within the 32-bit range.
int32_t SaturatedAdd(int32_t a, int64_t b) {
    constexpr int64_t low = std::numeric_limits<int32_t>::min();
    constexpr int64_t high = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(
        std::clamp<int64_t>(a + std::clamp<int64_t>(b, 2 * low, 2 * high), low, high));
}

} // namespace

tstationclient::tstationclient(QObject* parent)
    : QObject(parent)
    , timer2(new QTimer(this))
    , tcp(new QTcpSocket(this))
    , udp(new QUdpSocket(this))
    , SendKey(ClientConfig.cipherkey)
    , ReceiveKey(ClientConfig.cipherkey)
    , m_connectTimer(new QTimer(this)) {
    timer2->setObjectName(QStringLiteral("timer2"));
    tcp->setObjectName(QStringLiteral("tcp"));
    udp->setObjectName(QStringLiteral("udp"));
    timer2->setInterval(5000);
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setInterval(ConnectTimeoutMs);
    tcp->setReadBufferSize(SocketReadBuffer);

    connect(timer2, &QTimer::timeout, this, &tstationclient::timer2Timer);
    connect(tcp, &QTcpSocket::connected, this, &tstationclient::tcpConnected);
    connect(tcp, &QTcpSocket::stateChanged, this, &tstationclient::tcpStateChanged);
    connect(tcp, &QTcpSocket::errorOccurred, this, &tstationclient::tcpError);
    connect(tcp, &QTcpSocket::readyRead, this, &tstationclient::tcpReadyRead);
    connect(udp, &QUdpSocket::readyRead, this, &tstationclient::udpUDPRead);
    connect(m_connectTimer, &QTimer::timeout, this, [this] {
        if (tcp->state() != QAbstractSocket::ConnectedState &&
            tcp->state() != QAbstractSocket::UnconnectedState)
            DropConnection(QStringLiteral("Connecting to the server timed out"));
    });
    timer2->start();
}

tstationclient::~tstationclient() {
    // No signals into a station that is being destroyed.
    tcp->disconnect(this);
    udp->disconnect(this);
}

void tstationclient::SetDiscoveryTarget(const QHostAddress& address, uint16_t port) {
    m_discoveryAddress = address;
    m_discoveryPort = port;
}

bool tstationclient::ActivateUdp() {
    if (udp->state() == QAbstractSocket::BoundState)
        udp->close();
    return udp->bind(QHostAddress::AnyIPv4, ClientConfig.PORT, QUdpSocket::DontShareAddress);
}

bool tstationclient::IsConnected() const {
    return m_open && tcp->state() == QAbstractSocket::ConnectedState;
}

bool tstationclient::SendToServer(const QByteArray& command, const QByteArray& argument) {
    if (!IsConnected())
        return false;
    const QByteArray plain = command + ' ' + argument;
    if (plain.size() > MaxPlainLength)
        return false;
    const QByteArray hex = Encipher(plain, SendKey);
    if (hex.isEmpty())
        return false;
    const QByteArray line = hex + "\r\n";
    if (tcp->write(line) != line.size())
        return false;
    tcp->flush();
    return true;
}

bool tstationclient::ReportPages(int32_t tstationclient::*pending, int64_t n, const QByteArray& command) {
    int32_t& count = this->*pending;
    count = SaturatedAdd(count, n);
    if (count <= 0)
        return false;
    if (!SendToServer(command, QByteArray::number(count)))
        return false;
    m_unanswered.push_back({pending, count});
    count = 0;
    return true;
}

void tstationclient::ReportMonoPages(int64_t n) {
    ReportPages(&tstationclient::PendingMonoPages, n, QByteArrayLiteral("PRINTPAGESMONO"));
}

void tstationclient::ReportColorPages(int64_t n) {
    ReportPages(&tstationclient::PendingColorPages, n, QByteArrayLiteral("PRINTPAGESCOLOR"));
}

void tstationclient::ClearPendingPages() {
    PendingMonoPages = 0;
    PendingColorPages = 0;
    m_unanswered.clear();
    m_lastAnswered.reset();
}

void tstationclient::RequestLogout() {
    m_logoutWanted = true;
    SendToServer(QByteArrayLiteral("LOGOUT"), QByteArray());
}

// The server handles the station's lines one after the other and answers a
// page count it has taken (while the computer has an open bill) with TIME,
// PRICE and LIMIT; the tick sends only TIME and PRICE. So each LIMIT answers
// the oldest count still owed. The same three words also come before the
// LOGIN or LOGOUT that answers NAME, a login or a logout: a LIMIT followed
// by LOGIN or LOGOUT answered no count, and the count is owed again. A count
// the server dropped (no open bill) is never answered; it is sent again at
// the next connection and dropped again, until a new session clears it.
void tstationclient::TrackAnswer(const QByteArray& command) {
    const bool sessionWord = command == "LOGIN" || command == "LOGOUT";
    if (m_lastAnswered && sessionWord)
        m_unanswered.push_front(*m_lastAnswered);
    m_lastAnswered.reset();
    if (command == "LIMIT" && !m_unanswered.empty()) {
        m_lastAnswered = m_unanswered.front();
        m_unanswered.pop_front();
    }
    // The LOGIN that answers NAME tells of a session that is already
    // running; a later one opens a session, which is not charged the pages
    // owed from before.
    if (command == "LOGIN" && m_nameAnswered)
        ClearPendingPages();
    if (sessionWord)
        m_nameAnswered = true;
    if (command == "LOGOUT")
        m_logoutWanted = false;
}

void tstationclient::timer2Timer() {
    if (timer2->isActive())
        QMetaObject::invokeMethod(this, &tstationclient::WMClientTick, Qt::QueuedConnection);
}

void tstationclient::WMClientTick() {
    if (IsConnected()) {
        SendToServer(QByteArrayLiteral("ECHO"), QByteArray());
        return;
    }
    // An attempt still running (name look-up, connecting, closing) is left
    // to finish; a second one is never started beside it.
    if (m_attempt || tcp->state() != QAbstractSocket::UnconnectedState)
        return;
    const QString host = m_host.trimmed();
    if (!host.isEmpty()) {
        m_attempt = true;
        m_errorLogged = false;
        m_buffer.clear();
        m_connectTimer->start();
        tcp->connectToHost(host, ClientConfig.PORT);
        return;
    }
    // The query goes out only from the bound discovery socket: an unbound
    // socket would take a port of its own and never hear the reply.
    if (udp->state() != QAbstractSocket::BoundState)
        return;
    const QByteArray query = QByteArrayLiteral("?\r\n") + LocalAddressList();
    udp->writeDatagram(query, m_discoveryAddress, m_discoveryPort ? m_discoveryPort : ClientConfig.PORT);
}

void tstationclient::tcpConnected() {
    m_connectTimer->stop();
    m_open = true;
    m_nameAnswered = false;
    WatchConnection();
    emit connectionOpened();
    if (!IsConnected())
        return;
    SendKey = ClientConfig.cipherkey;
    ReceiveKey = ClientConfig.cipherkey;
    const QByteArray key = NewSessionKey();
    SendToServer(QByteArrayLiteral("XHKEY"), key);
    SendKey = key;
    SendToServer(QByteArrayLiteral("NAME"), LocalComputerName().toUtf8());
    if (m_logoutWanted)
        SendToServer(QByteArrayLiteral("LOGOUT"), QByteArray());
    ReportMonoPages(0);
    ReportColorPages(0);
}

void tstationclient::tcpStateChanged() {
    if (tcp->state() != QAbstractSocket::UnconnectedState || !m_attempt)
        return;
    // The attempt or the connection has ended, whichever way: the next tick
    // starts over.
    m_attempt = false;
    m_open = false;
    m_connectTimer->stop();
    m_buffer.clear();
    // Counts the server has not answered may never have reached it: they are
    // owed again, with the pages counted since. One whose LIMIT came last is
    // taken as delivered.
    for (const tsentpages& sent : m_unanswered)
        this->*sent.pending = SaturatedAdd(this->*sent.pending, sent.pages);
    m_unanswered.clear();
    m_lastAnswered.reset();
    if (ClientConfig.SERVER.isEmpty())
        m_host.clear();
    emit connectionClosed();
}

void tstationclient::LogOnce(const QString& text) {
    if (m_errorLogged)
        return;
    m_errorLogged = true;
    LogText(text, StationLogLimit);
}

void tstationclient::tcpError() {
    LogOnce(QStringLiteral("Server connection: ") + tcp->errorString());
}

void tstationclient::DropConnection(const QString& reason) {
    LogOnce(reason);
    m_open = false;
    tcp->abort();
}

void tstationclient::WatchConnection() {
    const qintptr socket = tcp->socketDescriptor();
    if (socket >= 0 && !WatchLinkLiveness(int(socket)))
        LogOnce(QStringLiteral("Server connection: the link cannot be watched for a dead server"));
}

void tstationclient::tcpReadyRead() {
    while (m_open && tcp->bytesAvailable() > 0) {
        m_buffer += tcp->read(SocketReadBuffer);
        qsizetype end;
        while (m_open && (end = m_buffer.indexOf('\n')) >= 0) {
            QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.size() > MaxLineLength) {
                DropConnection(QStringLiteral("Server connection: received line too long"));
                return;
            }
            try {
                HandleLine(line);
            } catch (const std::exception& error) {
                LogException(error, StationLogLimit);
                DropConnection(QStringLiteral("Server connection: command failed"));
                return;
            } catch (...) {
                DropConnection(QStringLiteral("Server connection: command failed"));
                return;
            }
        }
        // A line may hold MaxLineLength characters and one CR before its LF.
        if (m_open && m_buffer.size() > MaxLineLength + 1) {
            DropConnection(QStringLiteral("Server connection: received line too long"));
            return;
        }
    }
}

void tstationclient::HandleLine(const QByteArray& line) {
    if (ReceiveKey.isEmpty()) {
        // An empty session key deciphers nothing: a line that holds any
        // bytes cannot be understood.
        if (!HexToText(line).isEmpty())
            DropConnection(QStringLiteral("Server connection: no session key to decipher with"));
        return;
    }
    const QByteArray plain = Decipher(line, ReceiveKey);
    if (plain.isEmpty())
        return;
    QByteArray command;
    QByteArray argument;
    SplitCommand(plain, command, argument);
    if (command == "XHKEY") {
        ReceiveKey = argument;
        return;
    }
    TrackAnswer(command);
    emit commandReceived(command, argument);
}

void tstationclient::udpUDPRead() {
    while (udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = udp->receiveDatagram(1024);
        if (!ClientConfig.SERVER.isEmpty() || datagram.data() != "@" || IsConnected())
            continue;
        bool ok = false;
        const quint32 address = datagram.senderAddress().toIPv4Address(&ok);
        if (!ok)
            continue;
        m_host = QHostAddress(address).toString();
        LogText(QStringLiteral("Server IP: %1").arg(m_host), StationLogLimit);
        timer2Timer();
    }
}

void tstationclient::Stop() {
    timer2->stop();
    m_connectTimer->stop();
    tcp->abort();
}
