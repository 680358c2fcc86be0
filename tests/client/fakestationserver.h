#pragma once

// A server for the station tests: a TCP listener on loopback that speaks the
// station protocol with the project's cipher. It takes one station at a
// time, announces its own session key first (under the fixed key, then
// switches), and keeps every plain line the station sent.

#include "common/qkxh2.h"
#include "common/u_common.h"
#include "tests/support/testsupport.h"

#include <QByteArrayList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

class FakeStationServer : public QObject {
public:
    // port 0: any free port.
    explicit FakeStationServer(bool announceKey = true, quint16 port = 0)
        : m_announceKey(announceKey) {
        m_server.listen(QHostAddress::LocalHost, port);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                if (peer)
                    peer->deleteLater();
                peer = socket;
                ++connections;
                deaf = false;
                buffer.clear();
                lines.clear();
                receiveKey = sendKey = QByteArray(DefaultCipherKey);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
                if (m_announceKey) {
                    SendPlain("XHKEY " + serverKey);
                    sendKey = serverKey;
                }
            }
        });
    }

    quint16 Port() const { return m_server.serverPort(); }
    bool Connected() const { return peer && peer->state() == QAbstractSocket::ConnectedState; }

    void Send(const QByteArray& command, const QByteArray& argument) { SendPlain(command + ' ' + argument); }
    void SendPlain(const QByteArray& plain) { SendRaw(Encipher(plain, sendKey) + "\r\n"); }
    void SendRaw(const QByteArray& bytes) {
        if (peer) {
            peer->write(bytes);
            peer->flush();
        }
    }
    void Close() {
        if (peer)
            peer->disconnectFromHost();
    }
    // Ends the connection with a reset: what the station sent and was not
    // read yet is lost, as when the server end goes away.
    void Reset() {
        if (!peer)
            return;
        const linger hard{1, 0};
        ::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        peer->abort();
    }
    // Bytes the station sent that wait unread (see deaf).
    qint64 Unread() const { return peer ? peer->bytesAvailable() : 0; }

    // Waits until the station sent a line starting with prefix.
    bool WaitForLine(const QByteArray& prefix) {
        return testsupport::WaitFor([&] { return HasLine(prefix); });
    }
    bool HasLine(const QByteArray& prefix) const {
        for (const QByteArray& line : lines)
            if (line.startsWith(prefix))
                return true;
        return false;
    }
    // Waits until the station has registered (its NAME has arrived).
    bool WaitForStation() { return WaitForLine("NAME "); }
    // Waits until the connection has ended.
    bool WaitForClose() {
        return testsupport::WaitFor([&] { return !Connected(); });
    }

    QPointer<QTcpSocket> peer;
    QByteArrayList lines; // plain lines of the current connection
    int connections = 0;
    // While set, what the station sends is left unread; a new connection
    // clears it.
    bool deaf = false;
    QByteArray serverKey = "0000ABCD";
    QByteArray receiveKey;
    QByteArray sendKey;

private:
    void Read(QTcpSocket* socket) {
        if (socket != peer || deaf)
            return;
        buffer += socket->readAll();
        qsizetype end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            const QByteArray plain = Decipher(line, receiveKey);
            if (plain.startsWith("XHKEY "))
                receiveKey = plain.mid(6);
            lines << plain;
        }
    }

    QTcpServer m_server;
    QByteArray buffer;
    bool m_announceKey;
};
