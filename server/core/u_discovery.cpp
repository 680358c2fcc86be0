#include "server/core/u_discovery.h"

#include "common/qkutils.h"
#include "common/u_common.h"
#include "server/core/u_computer.h"

#include <QFile>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray CRLF = QByteArrayLiteral("\r\n");

// Sends one datagram; 0 on success, else the error number. The address and
// the port are in host byte order.
int SendTo(int fd, uint32_t address, uint16_t port, const QByteArray& data) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    ssize_t sent;
    // sendto is retried while a signal interrupts it (EINTR); MSG_NOSIGNAL keeps a send error from
    // raising SIGPIPE.
    do {
        sent = ::sendto(fd, data.constData(), static_cast<size_t>(data.size()), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    // errno is read right after the failed call, before anything else can change it.
    return sent < 0 ? errno : 0;
}

bool EnableBroadcast(int fd) {
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

// Sends data to a broadcast address. A host without a default route has no
// way out for the limited broadcast 255.255.255.255 (ENETUNREACH); the data
// then goes to the broadcast address of each interface that has one.
bool Broadcast(int fd, const QHostAddress& address, uint16_t port, const QByteArray& data) {
    bool ok = false;
    const uint32_t target = address.toIPv4Address(&ok);
    if (!ok)
        return false;
    const int error = SendTo(fd, target, port, data);
    if (error == 0)
        return true;
    // Only the limited broadcast with no route gets the per-interface fallback; a directed address
    // or any other error is a plain failure.
    if (error != ENETUNREACH || target != 0xFFFFFFFFu)
        return false;
    bool sent = false;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack) ||
            !(flags & QNetworkInterface::CanBroadcast))
            continue;
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            // An entry without a broadcast address gives a null address and is skipped, as are
            // IPv6 entries.
            const QHostAddress directed = entry.broadcast();
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || directed.isNull())
                continue;
            // One interface taking the packet is enough for true; failures on the other interfaces
            // are not reported.
            if (SendTo(fd, directed.toIPv4Address(), port, data) == 0)
                sent = true;
        }
    }
    return sent;
}

// Four decimal numbers 0-255 joined by "." and nothing else. Host names and
// the shortened or octal forms that inet_aton accepts are refused.
bool ParseDottedIPv4(const QByteArray& text, uint32_t* address) {
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4)
        return false;
    uint32_t value = 0;
    for (const QByteArray& part : parts) {
        // At most three digits per part keeps octet below 1000, so the range check cannot
        // overflow. Leading zeros pass and stay decimal: "010" gives 10.
        if (part.isEmpty() || part.size() > 3)
            return false;
        uint32_t octet = 0;
        for (const char c : part) {
            if (c < '0' || c > '9')
                return false;
            octet = octet * 10 + static_cast<uint32_t>(c - '0');
        }
        if (octet > 255)
            return false;
        value = value << 8 | octet;
    }
    *address = value;
    return true;
}

bool IsMacSeparator(char c) {
    return c == ',' || c == '-' || c == '.' || c == ':' || c == ';';
}

// Binds the wake-on-LAN socket to local port 9. Only privileged processes may
// bind it on Linux; any other process sends from a free port, which the
// receiving card ignores anyway. Port 9 in use by someone else is a failure.
bool BindWakeOnLanSource(int fd) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(WakeOnLanPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0)
        return true;
    // Only a permission refusal falls back to a free port; EADDRINUSE or any other error fails the
    // bind.
    if (errno != EACCES && errno != EPERM)
        return false;
    // Port 0 lets the kernel choose any free local port.
    local.sin_port = 0;
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

} // namespace

// --- responder ---

tudpserver::tudpserver(QObject* parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
    , m_broadcast(QHostAddress::Broadcast) {
    connect(m_socket, &QUdpSocket::readyRead, this, &tudpserver::ReadPending);
}

tudpserver::~tudpserver() = default;

bool tudpserver::Activate(uint16_t port, QString* error) {
    // Binding always starts from a closed socket, so Activate can be called again to move to
    // another port.
    Deactivate();
    // DontShareAddress turns a port already bound by another socket into a bind error instead of a
    // shared listener.
    if (!m_socket->bind(QHostAddress::AnyIPv4, port, QUdpSocket::DontShareAddress)) {
        if (error)
            *error = m_socket->errorString();
        m_socket->abort();
        return false;
    }
    // SO_BROADCAST allows the "*" reply to reach a broadcast address; a failure here is ignored
    // and only that reply is affected.
    EnableBroadcast(static_cast<int>(m_socket->socketDescriptor()));
    // The port is read back from the socket, so port 0 yields the port the system chose, and
    // replies are sent to that port.
    m_port = m_socket->localPort();
    return true;
}

void tudpserver::Deactivate() {
    m_socket->abort();
    m_port = 0;
}

bool tudpserver::IsActive() const {
    return m_socket->state() == QAbstractSocket::BoundState;
}

uint16_t tudpserver::Port() const {
    return m_port;
}

void tudpserver::SetBroadcastAddress(const QHostAddress& address) {
    m_broadcast = address;
}

QHostAddress tudpserver::BroadcastAddress() const {
    return m_broadcast;
}

void tudpserver::ReadPending() {
    while (m_socket->hasPendingDatagrams()) {
        // Each datagram gets a fresh buffer of DiscoveryBufferSize bytes; readDatagram drops
        // whatever does not fit.
        QByteArray data(DiscoveryBufferSize, Qt::Uninitialized);
        QHostAddress sender;
        const qint64 size = m_socket->readDatagram(data.data(), data.size(), &sender);
        // A read error ends this pass over the pending datagrams.
        if (size < 0)
            break;
        data.truncate(size);
        try {
            udpUDPRead(data, sender);
        } catch (...) {
            // A datagram never stops the responder.
        }
    }
}

void tudpserver::SendReply(uint32_t address) {
    // The reply goes to m_port, the responder's own port, never to the sender's source port; the
    // send result is ignored.
    SendTo(static_cast<int>(m_socket->socketDescriptor()), address, m_port, QByteArrayLiteral("@"));
}

void tudpserver::udpUDPRead(const QByteArray& data, const QHostAddress& sender) {
    // Without a bound socket there is no valid descriptor to answer from.
    if (!IsActive())
        return;
    // "*" and "&" match only as the whole datagram; with anything after them, the datagram reaches
    // the "?" check below.
    if (data == "*") {
        Broadcast(static_cast<int>(m_socket->socketDescriptor()), m_broadcast, m_port,
                  QByteArrayLiteral("#\r\n") + LocalAddressList());
        return;
    }
    if (data == "&") {
        bool ok = false;
        const uint32_t address = sender.toIPv4Address(&ok);
        if (ok)
            SendReply(address);
        return;
    }
    QByteArray rest = data;
    QByteArray item;
    SplitAt(rest, CRLF, item);
    // The first item must be exactly "?"; any other datagram is ignored.
    if (item != "?")
        return;
    for (;;) {
        SplitAt(rest, CRLF, item);
        // The loop ends at the first empty item, so addresses after a blank line are not answered.
        if (item.isEmpty())
            break;
        uint32_t address = 0;
        // Items that are not strict dotted IPv4 text are skipped, and no name is ever looked up.
        if (ParseDottedIPv4(item, &address))
            SendReply(address);
    }
}

// --- addresses ---

QString FormatIpAddress(uint32_t address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address & 0xFF)
        .arg(address >> 8 & 0xFF)
        .arg(address >> 16 & 0xFF)
        .arg(address >> 24 & 0xFF);
}

QString FormatMacAddress(const uint8_t* bytes, int count) {
    QByteArray text;
    // Bytes beyond MaxMacBytes are not printed, and a count of 0 or less gives an empty text.
    for (int i = 0; i < std::min(count, MaxMacBytes); ++i) {
        if (i > 0)
            text += '-';
        text += ByteToHex(bytes[i]);
    }
    return QString::fromLatin1(text);
}

int ParseMacAddress(const QString& text, uint8_t (&buffer)[MaxMacBytes]) {
    // The buffer is zeroed first, so after a failure or a short address its tail holds zeros.
    std::memset(buffer, 0, sizeof buffer);
    const QByteArray s = TrimControl(text.toUtf8());
    qsizetype position = 0;
    int count = 0;
    try {
        // A pair needs two characters left. For "AA-B", AA is read, the "-" is skipped, one
        // character remains, the loop stops at position 3 of 4, and the final check gives 0.
        while (s.size() - position >= 2) {
            // A ninth pair makes the whole text invalid; it is not cut to eight bytes.
            if (count == MaxMacBytes)
                return 0;
            // A pair that is not hexadecimal raises EConvertError, which the catch below turns
            // into 0.
            buffer[count++] = HexToByte(s.mid(position, 2));
            position += 2;
            // A trailing separator is allowed: "AA-" ends with position equal to the size and
            // gives 1. Any character other than the five separators stops the loop, and the end
            // check then rejects the text.
            if (position == s.size() || !IsMacSeparator(s[position]))
                break;
            ++position;
        }
    } catch (const EConvertError&) {
        return 0;
    }
    return position == s.size() ? count : 0;
}

QString LookupMacAddress(const QString& ip, const QString& arpTable) {
    // Columns: IP address, HW type, Flags, HW address, Mask, Device. Flags 0
    // marks an incomplete entry (no answer yet, address all zeros).
    QFile file(arpTable);
    if (ip.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray wanted = ip.toUtf8();
    file.readLine(); // the heading
    while (!file.atEnd()) {
        // simplified() folds the column padding into single blanks, so split(' ') yields one field
        // per column.
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 4 || fields[0] != wanted)
            continue;
        QByteArray flagsText = fields[2];
        // The flags field is read as hexadecimal, with or without a 0x prefix.
        if (flagsText.startsWith("0x") || flagsText.startsWith("0X"))
            flagsText.remove(0, 2);
        bool ok = false;
        const uint flags = flagsText.toUInt(&ok, 16);
        // An unreadable flags field or flags 0 skips the row, and the search goes on to later rows
        // for the same address.
        if (!ok || flags == 0)
            continue;
        uint8_t bytes[MaxMacBytes];
        const int count = ParseMacAddress(QString::fromLatin1(fields[3]), bytes);
        // A row whose address text does not parse is skipped as well. A match is rewritten by
        // FormatMacAddress, so the table's own separators do not carry through.
        if (count > 0)
            return FormatMacAddress(bytes, count);
    }
    return QString();
}

// --- wake-on-LAN ---

QByteArray WakeOnLanPacket(const uint8_t* bytes, int count) {
    // For a 6-byte address the packet is 6 + 16 × 6 = 102 bytes.
    QByteArray packet(6, '\xFF');
    const QByteArray address(reinterpret_cast<const char*>(bytes), count);
    for (int i = 0; i < 16; ++i)
        packet += address;
    return packet;
}

bool WakeOnLan(const uint8_t* bytes, int count, const QHostAddress& broadcast) {
    // The count is checked here because WakeOnLanPacket takes any count.
    if (!bytes || count < 1 || count > MaxMacBytes)
        return false;
    // A new socket is made for each packet and closed whatever the outcome; SOCK_CLOEXEC keeps it
    // out of started processes.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The steps run in order (broadcast permission, the port 9 bind, the send), and the first one
    // that fails skips the rest.
    const bool sent = EnableBroadcast(fd) && BindWakeOnLanSource(fd) &&
                      Broadcast(fd, broadcast, WakeOnLanPort, WakeOnLanPacket(bytes, count));
    ::close(fd);
    return sent;
}

bool WakeComputer(const tcomputer& computer) {
    uint8_t bytes[MaxMacBytes];
    const int count = ParseMacAddress(computer.MACAddress, bytes);
    // An empty or unparsable MACAddress gives count 0, and nothing is sent.
    return count > 0 && WakeOnLan(bytes, count);
}
