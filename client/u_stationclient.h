#pragma once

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
// connection opens; the reading of enciphered lines; and the page counts
// kept until a send succeeds. Every command word but XHKEY is handed on by
// commandReceived; the station decides what it means.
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

    // Adds n pages to the pending count and tries to send the total; the
    // count is cleared only by a successful send.
    void ReportMonoPages(int64_t n);
    void ReportColorPages(int64_t n);
    void ClearPendingPages();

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
    bool ReportPages(int32_t& pending, int64_t n, const QByteArray& command);
    void LogOnce(const QString& text);

    QString m_host;
    QHostAddress m_discoveryAddress = QHostAddress(QHostAddress::Broadcast);
    uint16_t m_discoveryPort = 0;
    QByteArray m_buffer;
    QTimer* m_connectTimer;
    bool m_open = false;        // between tcpConnected and the end of that connection
    bool m_attempt = false;     // a connect attempt or connection is running
    bool m_errorLogged = false; // the attempt's error is in the log
};
