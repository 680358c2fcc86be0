#include "server/core/u_stationlink.h"

#include "common/qkxh2.h"
#include "common/u_common.h"
#include "common/u_shared.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_discovery.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

// What the readers of one activation share with the server: once closing is
// set (under the mutex) no reader hands anything to the main thread again.
struct tlinkshared {
    std::mutex mutex;
    bool closing = false;
};

tstationcommands StationCommands;
bool ClosingFlag = false;
tstationserver* StationServer = nullptr;

namespace {

// How long a write waits for a station that takes no data.
constexpr int WriteWaitMs = 5000;

// Runs call on the receiver's (main) thread and waits until it has run, or
// until it was dropped because the server stopped. False when the server is
// stopping and nothing was handed over.
bool HandOff(tlinkshared& link, QObject* receiver, std::function<void()> call) {
    auto done = std::make_shared<QSemaphore>(0);
    // Released when the queued call is destroyed: after it ran, or unrun
    // when the server removes its pending calls.
    std::shared_ptr<QSemaphore> release(done.get(), [done](QSemaphore* semaphore) { semaphore->release(); });
    {
        std::lock_guard lock(link.mutex);
        if (link.closing)
            return false;
        QMetaObject::invokeMethod(
            receiver, [call = std::move(call), release] { call(); }, Qt::QueuedConnection);
    }
    release.reset();
    done->acquire();
    return true;
}

// Posts call to the receiver without waiting, unless the server is stopping.
void Post(tlinkshared& link, QObject* receiver, std::function<void()> call) {
    std::lock_guard lock(link.mutex);
    if (!link.closing)
        QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
}

// Writes all bytes; the main thread never blocks for long on a station that
// reads nothing. A station that took nothing for the whole wait, or a line cut
// off half-way (it would garble the stream), ends the connection, so that one
// stuck peer cannot stall the server at every later send.
bool WriteAll(int socket, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(socket, bytes.constData() + done, size_t(bytes.size() - done),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{socket, POLLOUT, 0};
            const int ready = ::poll(&wait, 1, WriteWaitMs);
            if (ready > 0 || (ready < 0 && errno == EINTR))
                continue;
        }
        ::shutdown(socket, SHUT_RDWR);
        return false;
    }
    return true;
}

// The decimal count of a PRINTPAGES argument, 0 when it is not one.
int32_t CountArgument(const QString& argument) {
    bool ok = false;
    const int count = argument.toInt(&ok, 10);
    return ok ? count : 0;
}

// Freeing an entry: unbind every connection bound to it, then end its
// current connection.
void DisconnectPeer(tcomputer& computer) {
    if (!StationServer)
        return;
    StationServer->UnbindComputer(computer);
    const QList<tthreadext*> live = StationServer->Connections();
    if (computer.PeerThread && live.contains(computer.PeerThread))
        computer.PeerThread->Disconnect();
}

} // namespace

// --- framing ---

tlinestatus TakeLine(QByteArray& buffer, QByteArray& line) {
    const qsizetype lf = buffer.indexOf('\n');
    if (lf < 0) {
        line.clear();
        return buffer.size() > MaxBufferedWithoutLF ? tlinestatus::TooLong : tlinestatus::NeedMore;
    }
    line = buffer.left(lf);
    buffer.remove(0, lf + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line.size() > MaxLineLength ? tlinestatus::TooLong : tlinestatus::Line;
}

// --- the connection ---

tthreadext::tthreadext(int socket, const QByteArray& fixedKey)
    : ReceiveKey(fixedKey)
    , SendKey(fixedKey)
    , m_socket(socket) {}

tthreadext::~tthreadext() {
    if (m_reader.joinable())
        m_reader.detach(); // never reached: the server joins or detaches first
    if (m_socket >= 0)
        ::close(m_socket);
}

void tthreadext::Disconnect() {
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

// --- the server ---

tstationserver::tstationserver(const QByteArray& fixedKey, QObject* parent)
    : QTcpServer(parent)
    , m_fixedKey(fixedKey)
    , m_link(std::make_shared<tlinkshared>()) {
    setObjectName(QStringLiteral("tcpserver"));
    StationServer = this;
    computerhooks::DisconnectPeer = &DisconnectPeer;
}

tstationserver::~tstationserver() {
    Deactivate();
    if (StationServer == this)
        StationServer = nullptr;
}

void tstationserver::Activate(uint16_t port) {
    if (isListening())
        return;
    setListenBacklogSize(15);
    if (!listen(QHostAddress::AnyIPv4, port))
        throw std::runtime_error(errorString().toStdString());
}

void tstationserver::Deactivate() {
    {
        std::lock_guard lock(m_link->mutex);
        m_link->closing = true;
    }
    close();
    for (const auto& connection : m_connections)
        connection->Disconnect();
    // Readers waiting for the main thread are released: their pending calls
    // are dropped unrun. No reader can hand anything over any more, so
    // joining them cannot wait on this thread.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    for (const auto& connection : m_connections) {
        if (connection->m_reader.joinable()) {
            // A reader whose line is being handled further up this stack
            // waits for it to return: let it end on its own.
            if (std::find(m_delivering.begin(), m_delivering.end(), connection.get()) != m_delivering.end())
                connection->m_reader.detach();
            else
                connection->m_reader.join();
        }
        ClearReferences(connection.get());
        connection->BoundComputer = nullptr;
    }
    m_connections.clear();
    m_link = std::make_shared<tlinkshared>();
}

QList<tthreadext*> tstationserver::Connections() const {
    QList<tthreadext*> result;
    for (const auto& connection : m_connections)
        if (!connection->m_ended)
            result.append(connection.get());
    return result;
}

void tstationserver::UnbindComputer(const tcomputer& computer) {
    for (const auto& connection : m_connections)
        if (connection->BoundComputer == &computer)
            connection->BoundComputer = nullptr;
}

void tstationserver::incomingConnection(qintptr socketDescriptor) {
    const int socket = int(socketDescriptor);
    std::shared_ptr<tthreadext> connection;
    try {
        connection = std::make_shared<tthreadext>(socket, m_fixedKey); // owns the socket from here
    } catch (...) {
        ::close(socket);
        return;
    }
    try {
        // The reader blocks on the socket; the main thread's writes do not.
        const int flags = ::fcntl(socket, F_GETFL);
        if (flags >= 0)
            ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
                connection->m_peerAddress = QString::fromLatin1(text);
        }
        emit StationConnected();
        // The key announcement is on the wire before anything is read.
        AnnounceSessionKey(*connection);
        connection->m_reader = std::thread(&tstationserver::ReaderLoop, connection, m_link, this);
        m_connections.push_back(connection);
    } catch (...) {
        // The connection is refused (its socket closes with it); the
        // listener goes on.
    }
}

void tstationserver::ReaderLoop(std::shared_ptr<tthreadext> connection, std::shared_ptr<tlinkshared> link,
                                tstationserver* server) {
    QByteArray buffer;
    char chunk[4096];
    bool reading = true;
    while (reading) {
        const ssize_t n = ::recv(connection->m_socket, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.append(chunk, qsizetype(n));
        QByteArray line;
        for (;;) {
            const tlinestatus status = TakeLine(buffer, line);
            if (status == tlinestatus::NeedMore)
                break;
            if (status == tlinestatus::TooLong) {
                connection->Disconnect();
                reading = false;
                break;
            }
            QByteArray command;
            QByteArray argument;
            SplitCommand(Decipher(line, connection->ReceiveKey), command, argument);
            if (command.isEmpty())
                continue; // nothing readable: wrong key, odd length, empty line
            if (command == "XHKEY") {
                connection->ReceiveKey = argument; // from the next line on
                continue;
            }
            connection->LastCommand = QString::fromUtf8(command);
            connection->LastArgument = QString::fromUtf8(argument);
            if (!HandOff(*link, server, [server, connection] { server->Deliver(connection); })) {
                reading = false;
                break;
            }
        }
    }
    HandOff(*link, server, [server, connection] { server->Closed(connection); });
    Post(*link, server, [server, connection] { server->Reap(connection); });
}

void tstationserver::Deliver(const std::shared_ptr<tthreadext>& connection) {
    m_delivering.push_back(connection.get());
    try {
        DispatchCommand(*connection);
    } catch (...) {
        // A command that fails is dropped; the connection goes on.
    }
    m_delivering.pop_back();
}

void tstationserver::Closed(const std::shared_ptr<tthreadext>& connection) {
    connection->m_ended = true;
    try {
        ConnectionClosed(*connection);
    } catch (...) {
    }
}

void tstationserver::Reap(const std::shared_ptr<tthreadext>& connection) {
    // The reader posted this as its last step: it is ending, not waiting.
    if (connection->m_reader.joinable())
        connection->m_reader.join();
    // While the server closes, ConnectionClosed leaves the computers alone;
    // still no entry may keep pointing to a freed connection.
    ClearReferences(connection.get());
    connection->BoundComputer = nullptr;
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), connection),
                        m_connections.end());
}

void tstationserver::ClearReferences(tthreadext* connection) {
    for (tcomputer* computer : ComputerList)
        if (computer->PeerThread == connection)
            computer->PeerThread = nullptr;
}

// --- the protocol ---

void AnnounceSessionKey(tthreadext& connection) {
    const QByteArray key = NewSessionKey();
    SendCommand(&connection, QStringLiteral("XHKEY"), QString::fromLatin1(key));
    connection.SendKey = key;
}

void DispatchCommand(tthreadext& connection) {
    const QString& word = connection.LastCommand;
    if (word == QLatin1String("NAME")) {
        // A station that could not read its own name sends an empty one: it
        // would make an entry that is never restored.
        if (connection.LastArgument.isEmpty())
            return;
        RegisterComputer(&connection, connection.LastArgument, LookupMacAddress(connection.PeerAddress()));
        return;
    }
    if (!connection.BoundComputer)
        return;
    tcomputer& computer = *connection.BoundComputer;
    if (word == QLatin1String("LOGINREQ")) {
        if (StationCommands.LoginRequest)
            StationCommands.LoginRequest(computer);
    } else if (word == QLatin1String("LOGOUT")) {
        if (StationCommands.LogoutRequest)
            StationCommands.LogoutRequest(computer);
    } else if (word == QLatin1String("PRINTPAGESMONO")) {
        if (StationCommands.PrintedPagesMono)
            StationCommands.PrintedPagesMono(computer, CountArgument(connection.LastArgument));
    } else if (word == QLatin1String("PRINTPAGESCOLOR")) {
        if (StationCommands.PrintedPagesColor)
            StationCommands.PrintedPagesColor(computer, CountArgument(connection.LastArgument));
    }
    // ECHO, MESSAGE and unknown words are ignored.
}

void ConnectionClosed(tthreadext& connection) {
    if (ClosingFlag)
        return;
    // Every entry still on this connection goes offline; one that a newer
    // connection took over stays with it.
    for (tcomputer* computer : ComputerList)
        if (computer->PeerThread == &connection)
            computer->PeerThread = nullptr;
    connection.BoundComputer = nullptr;
    NotifyRegistryChanged();
}

bool SendCommand(tthreadext* connection, const QString& word, const QString& argument) {
    if (!connection)
        return false;
    try {
        const QByteArray plain = word.toUtf8() + ' ' + argument.toUtf8();
        if (plain.size() > MaxPlainLength)
            return false;
        const QByteArray line = Encipher(plain, connection->SendKey) + "\r\n";
        return WriteAll(connection->Socket(), line);
    } catch (...) {
        return false;
    }
}

bool SendCommand(const tcomputer& computer, const QString& word, const QString& argument) {
    return SendCommand(computer.PeerThread, word, argument);
}

bool SendTextMessage(const tcomputer& computer, const QString& text) {
    return SendCommand(computer, QStringLiteral("MESSAGE"),
                       LocalComputerName() + QStringLiteral("\r\n") + text);
}

bool SendShutdown(const tcomputer& computer) {
    return SendCommand(computer, QStringLiteral("SHUTDOWN"));
}

bool SendReboot(const tcomputer& computer) {
    return SendCommand(computer, QStringLiteral("REBOOT"));
}

bool SendSuspend(const tcomputer& computer) {
    return SendCommand(computer, QStringLiteral("SUSPEND"));
}

bool SendKill(const tcomputer& computer) {
    return SendCommand(computer, QStringLiteral("KILL"));
}
