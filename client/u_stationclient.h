#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>

class QTcpSocket;
class QTimer;
class QUdpSocket;

// The station's end of the link to the server: a tick every 5 seconds that
// keeps the connection alive (ECHO), dials the known server, or looks for one
// by a UDP broadcast; the key exchange and the station's NAME when the
// connection opens; the reading of enciphered lines; the page counts and the
// customer's logout, kept until the server has them. A quiet server is
// never taken for dead (a console may be busy or stopped for minutes): the
// kernel ends a connection whose server no longer acknowledges anything
// (WatchLinkLiveness, helped by the ECHO of every tick). Every command word
// but XHKEY is handed on by commandReceived; the station decides what it
// means.
//
// Everything runs in the main thread on asynchronous sockets. Protocol lines
// and their arguments are never logged.
class tstationclient : public QObject {
    Q_OBJECT
public:
    explicit tstationclient(QObject* parent = nullptr);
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
    // Pages counted and not yet written to the server.
    int32_t PendingMonoPages = 0;
    int32_t PendingColorPages = 0;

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

    // Adds n pages to the pending count and tries to send the total. A
    // count written stays owed until the server's answer (its TIME, PRICE,
    // LIMIT) has come; when the connection ends first, it is pending again
    // and goes out after the next NAME.
    void ReportMonoPages(int64_t n);
    void ReportColorPages(int64_t n);

    // The customer has confirmed his logout: LOGOUT is sent now and again
    // right after NAME on every new connection, until the server sends
    // LOGOUT (the session has ended).
    void RequestLogout();
    bool LogoutWanted() const { return m_logoutWanted; }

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
    bool ReportPages(int32_t tstationclient::*pending, int64_t n, const QByteArray& command);
    void TrackAnswer(const QByteArray& command);
    // Forgets every count not yet answered (a new session has opened).
    void ClearPendingPages();
    void LogOnce(const QString& text);

    // A page count written into the current connection.
    struct tsentpages {
        int32_t tstationclient::*pending; // the counter it came from
        int32_t pages;
    };

    QString m_host;
    QHostAddress m_discoveryAddress = QHostAddress(QHostAddress::Broadcast);
    uint16_t m_discoveryPort = 0;
    QByteArray m_buffer;
    QTimer* m_connectTimer;
    std::deque<tsentpages> m_unanswered;      // oldest first
    std::optional<tsentpages> m_lastAnswered; // taken by the last line, a LIMIT
    bool m_nameAnswered = false;              // the server's LOGIN or LOGOUT after NAME has come
    bool m_logoutWanted = false;
    bool m_open = false;        // between tcpConnected and the end of that connection
    bool m_attempt = false;     // a connect attempt or connection is running
    bool m_errorLogged = false; // the attempt's error is in the log
};
