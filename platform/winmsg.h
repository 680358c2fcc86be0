#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>

class QLocalServer;
class QLocalSocket;

// Finding a program's main window by its window class and posting it a
// message, done with a per-user local socket named after the window class
// ("Tflumorasrv", "Tflumora") in the user's runtime folder:
// $XDG_RUNTIME_DIR/lumora/<class>, or /tmp/lumora-<uid>/<class> when
// XDG_RUNTIME_DIR is unset. The folder is private to the user (0700).
//
// A message is exactly 12 bytes: the message number (uint32), wparam and
// lparam (int32), little-endian. One message per connection: the sender
// connects, writes the 12 bytes and closes its side; nothing is answered. The
// receiver closes the connection once it has handled (or refused) it.
namespace winmsg {

inline constexpr int messageSize = 12;

// The folder holding the endpoints of the user running this process. It is
// created (0700) when missing; empty when it cannot be made private.
QString EndpointFolder();
QString EndpointPath(const QString& windowClass);

// True when a window of that class is listening (a connect succeeds).
bool FindWindow(const QString& windowClass);

// Posts a message to the window of that class. True when the 12 bytes were
// handed to the receiver's socket; it neither waits for nor sees the
// handling.
bool PostMessage(const QString& windowClass, uint32_t msg, int32_t wparam, int32_t lparam);

// Posts a message to the window of that class of every user who has one,
// looking in <runBase>/<uid>/lumora/<class> (the installer runs as root). Only
// sockets owned by the user of the folder are used. Returns the number of
// messages handed over.
int PostMessageToAllUsers(const QString& windowClass, uint32_t msg, int32_t wparam, int32_t lparam,
                          const QString& runBase = QStringLiteral("/run/user"));

// The 12 bytes of a message.
QByteArray EncodeMessage(uint32_t msg, int32_t wparam, int32_t lparam);

// The receiving end: a program's main window listens under its class name.
// Only one live endpoint can hold a class name per user; a second one fails
// to listen. A socket file left by a process that died is replaced, but only
// after a connect to it has failed.
class WindowEndpoint : public QObject {
    Q_OBJECT
public:
    explicit WindowEndpoint(const QString& windowClass, QObject* parent = nullptr);
    ~WindowEndpoint() override;

    // Starts listening. False when another live endpoint holds the name or the
    // socket cannot be made.
    bool Listen();
    void Close();
    bool IsListening() const;
    QString WindowClass() const { return m_windowClass; }

signals:
    // A whole message arrived from a peer of this user or of root.
    void messageReceived(uint32_t msg, int32_t wparam, int32_t lparam);

private:
    void AcceptConnections();
    void ReadFrom(QLocalSocket* socket);
    void Finish(QLocalSocket* socket);
    static void Drop(QLocalSocket* socket);

    QString m_windowClass;
    QLocalServer* m_server = nullptr;
    int m_lockFd = -1;
    QList<QLocalSocket*> m_pending;
};

} // namespace winmsg
