#include "client/u_stationclient.h"

#include "client/qklogfile.h"
#include "client/u_clientconfig.h"
#include "common/qkxh2.h"
#include "common/u_common.h"
#include "common/u_shared.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace {

// Qt's own read buffer stays small, so a peer that never ends its line
// cannot make the station hold more than this at any time.
constexpr qint64 SocketReadBuffer = 64 * 1024;

} // namespace

tstationclient::tstationclient(QObject* parent, const QString& outstandingFile)
    : QObject(parent)
    , timer2(new QTimer(this))
    , tcp(new QTcpSocket(this))
    , udp(new QUdpSocket(this))
    , SendKey(ClientConfig.cipherkey)
    , ReceiveKey(ClientConfig.cipherkey)
    , m_connectTimer(new QTimer(this))
    , m_outstanding(outstandingFile) {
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

void tstationclient::ReportPages(toweditem::tkind kind, int64_t n) {
    if (n <= 0)
        return;
    const toweditem& item = m_outstanding.AddPages(kind, n);
    if (IsConnected() && m_serverKind != tserverkind::Unknown)
        SendItem(item);
}

void tstationclient::ReportMonoPages(int64_t n) {
    ReportPages(toweditem::MonoPages, n);
}

void tstationclient::ReportColorPages(int64_t n) {
    ReportPages(toweditem::ColorPages, n);
}

bool tstationclient::PagesOwed() const {
    const auto& items = m_outstanding.Items();
    return std::any_of(items.begin(), items.end(),
                       [](const toweditem& item) { return item.Kind != toweditem::Logout; });
}

void tstationclient::RequestLogout() {
    const toweditem& item = m_outstanding.AddLogout();
    if (IsConnected() && m_serverKind != tserverkind::Unknown)
        SendItem(item);
}

bool tstationclient::LogoutWantedFor(const QByteArray& session) const {
    return m_outstanding.LogoutOwedFor(session);
}

void tstationclient::SendItem(const toweditem& item) {
    const QByteArray word = item.Kind == toweditem::MonoPages    ? QByteArrayLiteral("PRINTPAGESMONO")
                            : item.Kind == toweditem::ColorPages ? QByteArrayLiteral("PRINTPAGESCOLOR")
                                                                 : QByteArrayLiteral("LOGOUT");
    const QByteArray argument =
        item.Kind == toweditem::Logout ? QByteArray() : QByteArray::number(item.Pages);
    if (m_serverKind == tserverkind::Numbered) {
        // The stamp and its line go out together; the server takes the
        // stamp for the line that follows it on the same connection.
        QByteArray stamp = m_outstanding.StampOf(item) + ' ' +
                           (item.Session.isEmpty() ? QByteArrayLiteral("-") : item.Session);
        // A logout carries how many seconds ago the customer confirmed it:
        // his session ends then, not when the line arrives.
        if (item.Kind == toweditem::Logout)
            stamp += ' ' +
                     QByteArray::number(
                         std::max<int64_t>(0, QDateTime::currentMSecsSinceEpoch() - item.ConfirmedMs) / 1000);
        if (SendToServer(QByteArrayLiteral("STAMP"), stamp) && SendToServer(word, argument))
            m_outstanding.MarkWritten(item.Seq);
        return;
    }
    // A server that does not number what it takes: a page count written is
    // done; a logout stays wanted until the server logs the station out.
    const int64_t seq = item.Seq;
    if (SendToServer(word, argument) && item.Kind != toweditem::Logout)
        m_outstanding.RemoveItem(seq);
    else
        m_outstanding.MarkWritten(seq);
}

void tstationclient::SendOwed() {
    // A copy: sending may remove items.
    const std::deque<toweditem> items = m_outstanding.Items();
    for (const toweditem& item : items) {
        if (!IsConnected())
            return;
        SendItem(item);
    }
}

// TAKEN "epoch:number": the highest number of the station's sequence the
// server has taken (empty when it knows none of it). Every item up to it is
// settled; an older sequence's number settles nothing.
void tstationclient::TakeTaken(const QByteArray& argument) {
    const qsizetype colon = argument.indexOf(':');
    bool ok = false;
    const int64_t seq = colon > 0 ? argument.mid(colon + 1).toLongLong(&ok) : 0;
    if (ok && argument.left(colon).toUpper() == m_outstanding.Epoch())
        m_outstanding.SettleUpTo(seq);
    if (m_serverKind == tserverkind::Unknown) {
        m_serverKind = tserverkind::Numbered;
        SendOwed();
    }
}

// LOGIN and LOGOUT tell the session the computer has now (its token as the
// argument; none from a server that gives none). The first of them on a
// connection answers NAME: a server that sent no TAKEN before it does not
// number what it takes, and gets the plain lines.
void tstationclient::TrackAnswer(const QByteArray& command, const QByteArray& argument) {
    const bool sessionWord = command == "LOGIN" || command == "LOGOUT";
    if (!sessionWord)
        return;
    m_outstanding.SetSession(argument);
    const bool answersName = !m_nameAnswered;
    m_nameAnswered = true;
    if (m_serverKind == tserverkind::Numbered)
        return;
    if (command == "LOGOUT")
        m_outstanding.Remove(toweditem::Logout);
    // A later LOGIN opens a session, which is not charged the pages owed
    // from before.
    if (command == "LOGIN" && !answersName) {
        m_outstanding.Remove(toweditem::MonoPages);
        m_outstanding.Remove(toweditem::ColorPages);
    }
    if (answersName && m_serverKind == tserverkind::Unknown) {
        m_serverKind = tserverkind::Plain;
        SendOwed();
    }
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
    m_serverKind = tserverkind::Unknown;
    emit connectionOpened();
    if (!IsConnected())
        return;
    SendKey = ClientConfig.cipherkey;
    ReceiveKey = ClientConfig.cipherkey;
    const QByteArray key = NewSessionKey();
    SendToServer(QByteArrayLiteral("XHKEY"), key);
    SendKey = key;
    SendToServer(QByteArrayLiteral("NAME"), LocalComputerName().toUtf8());
    // What is owed goes out once the server has answered NAME.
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
    // Items the server has not confirmed stay owed and go out again on the
    // next connection.
    m_serverKind = tserverkind::Unknown;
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
    if (command == "TAKEN")
        TakeTaken(argument);
    else
        TrackAnswer(command, argument);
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
