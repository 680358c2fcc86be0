#pragma once

#include "client/u_outstanding.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>

class QTcpSocket;
class QTimer;
class QUdpSocket;

// The station's end of the link to the server: a tick every 5 seconds that
// keeps the connection alive (ECHO), dials the known server, or looks for one
// by a UDP broadcast; the key exchange and the station's NAME when the
// connection opens; the reading of enciphered lines; the page counts and the
// customer's logout, kept (also across a restart) until the server has them.
// A quiet server is never taken for dead (a console may be busy or stopped
// for minutes): the kernel ends a connection whose server no longer
// acknowledges anything (WatchLinkLiveness, helped by the ECHO of every
// tick). Every command word but XHKEY is handed on by commandReceived; the
// station decides what it means.
//
// What the station owes (toutstanding) goes out once the server has answered
// NAME. A server that numbers what it takes answers NAME with TAKEN first:
// then every item is sent as STAMP "epoch:number session" (for a logout
// also the seconds since the customer confirmed it) followed by its
// PRINTPAGESMONO, PRINTPAGESCOLOR or LOGOUT line, and stays owed until a
// TAKEN names its number or a higher one. A server that does not (its
// answer to NAME is LOGIN or LOGOUT without a TAKEN before it) gets the
// plain lines: a page count written is done, a logout is sent after every
// NAME until the server logs the station out.
//
// Everything runs in the main thread on asynchronous sockets. Protocol lines
// and their arguments are never logged.
class tstationclient : public QObject {
    Q_OBJECT
public:
    // outstandingFile: where what is owed to the server is kept.
    explicit tstationclient(QObject* parent = nullptr,
                            const QString& outstandingFile = toutstanding::DefaultFileName());
    ~tstationclient() override;

    // The longest received line (after one CR is dropped) and the longest
    // plain text the station sends.
    static constexpr int MaxLineLength = 16384;
    static constexpr int MaxPlainLength = 8192;
    // How long one connect attempt may take.
    static constexpr int ConnectTimeoutMs = 20000;

    QTimer* timer2;  // the connection tick, 5000 ms
    QTcpSocket* tcp; // the server connection
    QUdpSocket* udp; // discovery

    QByteArray SendKey;    // lines sent are enciphered under it
    QByteArray ReceiveKey; // lines received are deciphered under it

    // The server in use: the SERVER setting, or the address of the last
    // accepted discovery reply; empty while none is known.
    QString Host() const { return m_host; }
    void SetHost(const QString& host) { m_host = host; }

    // Where the discovery query goes: the limited broadcast at PORT unless
    // set otherwise (a port of 0 means PORT).
    void SetDiscoveryTarget(const QHostAddress& address, uint16_t port = 0);

    // Binds the discovery socket to PORT on every local IPv4 address. False
    // when the port is taken (it is never shared).
    bool ActivateUdp();

    bool IsConnected() const;

    // Writes "command argument" (the blank is always written) enciphered
    // under SendKey with CR LF. False when not connected, on a write error,
    // or when the plain text is over MaxPlainLength bytes: then nothing is
    // written.
    bool SendToServer(const QByteArray& command, const QByteArray& argument);

    // Pages counted during the session the server last told of: owed from
    // now on, and sent at once when the server has answered NAME (n <= 0
    // adds nothing).
    void ReportMonoPages(int64_t n);
    void ReportColorPages(int64_t n);
    // Whether any page count is still owed.
    bool PagesOwed() const;

    // The customer has confirmed his logout of the session the server last
    // told of: owed until the server has taken it (see above).
    void RequestLogout();
    // Whether a logout is owed for the session of the token (a LOGIN's
    // argument): such a session is never opened again at this station.
    bool LogoutWantedFor(const QByteArray& session) const;
    bool LogoutWanted() const { return m_outstanding.LogoutOwed(); }
    const toutstanding& Outstanding() const { return m_outstanding; }

    // Posts a connection tick while timer2 runs.
    void timer2Timer();
    // One connection tick: ECHO when connected, else dial the known server,
    // else send the discovery query.
    void WMClientTick();

    // Stops the ticks and closes the connection (the station is ending).
    void Stop();

signals:
    // The connection has opened; emitted before the key and the name are sent.
    void connectionOpened();
    // A connection, or an attempt to make one, has ended.
    void connectionClosed();
    // A command of the server other than XHKEY.
    void commandReceived(const QByteArray& command, const QByteArray& argument);

private:
    void tcpConnected();
    void tcpStateChanged();
    void tcpError();
    void tcpReadyRead();
    void udpUDPRead();
    void HandleLine(const QByteArray& line);
    void DropConnection(const QString& reason);
    // Has the kernel end the connection once the server stops answering.
    void WatchConnection();
    void ReportPages(toweditem::tkind kind, int64_t n);
    void TrackAnswer(const QByteArray& command, const QByteArray& argument);
    void TakeTaken(const QByteArray& argument);
    // Writes one owed item in the server's kind of protocol.
    void SendItem(const toweditem& item);
    void SendOwed();
    void LogOnce(const QString& text);

    // What the server of the current connection is known to understand.
    enum class tserverkind { Unknown, Numbered, Plain };

    QString m_host;
    QHostAddress m_discoveryAddress = QHostAddress(QHostAddress::Broadcast);
    uint16_t m_discoveryPort = 0;
    QByteArray m_buffer;
    QTimer* m_connectTimer;
    toutstanding m_outstanding;
    tserverkind m_serverKind = tserverkind::Unknown;
    bool m_nameAnswered = false; // the server's LOGIN or LOGOUT after NAME has come
    bool m_open = false;         // between tcpConnected and the end of that connection
    bool m_attempt = false;      // a connect attempt or connection is running
    bool m_errorLogged = false;  // the attempt's error is in the log
};
