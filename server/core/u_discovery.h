#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>

class QUdpSocket;
class tcomputer;

// How stations find the server, how the server learns a station's network
// card address, and how it wakes a station up.
//
// Datagrams on the station protocol's port (plain bytes, CR LF = 13 10):
//   "?" CR LF, then addresses each followed by CR LF  -> "@" to each address
//   "&"                                               -> "@" to the sender
//   "*"                                               -> "#" CR LF and the
//                                  server's addresses, broadcast to the port
// Every reply goes to the server's own port, never to the sender's source port.

// Datagrams are read up to this many bytes; the rest of a longer one is lost.
inline constexpr int DiscoveryBufferSize = 1024;
// A network card address has 1 to 8 bytes.
inline constexpr int MaxMacBytes = 8;
// The wake-on-LAN packet goes to this port (and is sent from it when allowed).
inline constexpr uint16_t WakeOnLanPort = 9;

// The server's discovery responder (the main window's `udp`): listens on
// every local IPv4 address at one port and answers on the main thread.
class tudpserver : public QObject {
    Q_OBJECT

public:
    explicit tudpserver(QObject* parent = nullptr);
    ~tudpserver() override;

    // Starts listening at port on every local IPv4 address. The port is taken
    // exclusively, so a port already in use is an error: false, with the
    // reason in *error. An active responder is first stopped.
    bool Activate(uint16_t port, QString* error = nullptr);
    void Deactivate();
    bool IsActive() const;
    uint16_t Port() const; // the listening port; 0 while inactive

    // Where "*" is answered; the limited broadcast 255.255.255.255 unless set.
    void SetBroadcastAddress(const QHostAddress& address);
    QHostAddress BroadcastAddress() const;

    // Answers one datagram as the table above says; everything else is
    // ignored. Send errors are swallowed. Only items that are dotted IPv4
    // texts are answered in a "?" list: no name is ever looked up.
    void udpUDPRead(const QByteArray& data, const QHostAddress& sender);

private:
    void ReadPending();
    void SendReply(uint32_t address);

    QUdpSocket* m_socket;
    uint16_t m_port = 0;
    QHostAddress m_broadcast;
};

// The dotted text of an IPv4 address as the system's address table stores it
// (network byte order in memory): the first octet from the lowest byte.
QString FormatIpAddress(uint32_t address);

// The first count bytes (at most 8) as upper-case hexadecimal pairs joined by
// "-" ("00-1A-2B"); empty for count <= 0.
QString FormatMacAddress(const uint8_t* bytes, int count);

// Reads a network card address text: hexadecimal pairs (either case), each
// but the last followed by one of , - . : ; (a trailing separator is allowed),
// blanks and control characters around the text are ignored. Returns the
// number of bytes (1-8) stored at the start of buffer, the rest of it zero;
// 0 when the text is not such an address.
int ParseMacAddress(const QString& text, uint8_t (&buffer)[MaxMacBytes]);

// The network card address of the neighbour with this dotted IPv4 address,
// from the kernel's ARP table: the first complete row for that address, as a
// MAC text ("AA-BB-..."). Empty when there is none or the table cannot be read.
QString LookupMacAddress(const QString& ip, const QString& arpTable = QStringLiteral("/proc/net/arp"));

// The magic packet: six bytes FF, then the address bytes 16 times.
QByteArray WakeOnLanPacket(const uint8_t* bytes, int count);

// Broadcasts the magic packet for an address of 1 to 8 bytes to port 9, sent
// from local port 9 when the process may bind it, else from any free port.
// When the host has no route for the limited broadcast, it goes to each
// interface's own broadcast address instead. False when nothing was sent
// (bad length, local port 9 in use, every send failed).
bool WakeOnLan(const uint8_t* bytes, int count,
               const QHostAddress& broadcast = QHostAddress(QHostAddress::Broadcast));

// Wakes the computer when its stored MAC address parses; otherwise does
// nothing. True when the packet was sent.
bool WakeComputer(const tcomputer& computer);
