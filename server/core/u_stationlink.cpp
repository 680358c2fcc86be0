#include "server/core/u_stationlink.h"

#include "common/qkxh2.h"
#include "common/u_common.h"
#include "common/u_shared.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_discovery.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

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

// True when the bytes are valid UTF-8 (no stray, overlong or surrogate
// sequences).
bool IsUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The decimal count of a PRINTPAGES argument, 0 when it is not one.
int32_t CountArgument(const QString& argument) {
    bool ok = false;
    const int count = argument.toInt(&ok, 10);
    return ok ? count : 0;
}

QString Tr(const char* text) {
    return QCoreApplication::translate("u_stationlink", text);
}

// A NAME that names a computer held by a live station at another address
// (and another MAC address, where both are known) comes from a second
// station with the same name, such as a copy of one disk: it is not given
// the computer, so that two desktops are never unlocked on one session. It
// is told PASSWORD (the operator can end it at its screen) and LOGOUT, and
// stays connected, unbound and locked until it ends; the operator is told.
// A station at the holder's own address is the holder started again: it
// takes the computer over at once. True when the connection is such a twin.
bool TakeAsTwin(tthreadext& connection, const QString& name, const QString& macAddress) {
    const tcomputer* computer = FindComputer(name);
    const tthreadext* holder = computer ? computer->PeerThread : nullptr;
    const bool sameMac = computer && !macAddress.isEmpty() && macAddress == computer->MACAddress;
    const bool twin =
        holder && holder != &connection && holder->PeerAddress() != connection.PeerAddress() && !sameMac;
    const QString twinOf = twin ? holder->PeerAddress() : QString();
    const bool changed = connection.TwinName != (twin ? name : QString()) || connection.TwinOf != twinOf;
    connection.TwinName = twin ? name : QString();
    connection.TwinOf = twinOf;
    if (changed && StationServer)
        emit StationServer->NameClashChanged();
    if (!twin)
        return false;
    // It leaves a computer it named before, as any NAME of another does.
    if (tcomputer* previous = connection.BoundComputer) {
        if (previous->PeerThread == &connection)
            previous->PeerThread = nullptr;
        connection.BoundComputer = nullptr;
        NotifyRegistryChanged();
    }
    SendCommand(&connection, QStringLiteral("PASSWORD"), ServerConfig.Password);
    SendCommand(&connection, QStringLiteral("LOGOUT"));
    return true;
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

bool TakeCommand(tthreadext& connection, const QByteArray& line) {
    QByteArray command;
    QByteArray argument;
    SplitCommand(Decipher(line, connection.ReceiveKey), command, argument);
    if (command.isEmpty())
        return false; // nothing readable: wrong key, odd length, empty line
    if (command == "XHKEY") {
        connection.ReceiveKey = argument; // from the next line on
        return false;
    }
    connection.LastCommand = QString::fromUtf8(command);
    // A name that is not UTF-8 would decode to replacement characters and
    // merge with every other such name: it goes on as an empty one, which
    // is ignored.
    connection.LastArgument =
        command == "NAME" && !IsUtf8(argument) ? QString() : QString::fromUtf8(argument);
    return true;
}

// --- the connection ---

tthreadext::tthreadext(int socket, const QByteArray& fixedKey)
    : ReceiveKey(fixedKey)
    , SendKey(fixedKey)
    , m_socket(socket) {}

tthreadext::~tthreadext() {
    if (m_reader.joinable())
        m_reader.detach(); // never reached: the server joins or detaches first
    m_writable.reset();    // the server drops it on the main thread first
    if (m_socket >= 0)
        ::close(m_socket);
}

void tthreadext::Disconnect() {
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

qsizetype tthreadext::SendNow(const char* bytes, qsizetype size) {
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::send(m_socket, bytes + done, size_t(size - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            return -1;
    }
    return done;
}

bool tthreadext::Write(const QByteArray& bytes) {
    if (m_socket < 0 || m_failed)
        return false;
    qsizetype done = 0;
    if (PendingBytes() == 0) {
        done = SendNow(bytes.constData(), bytes.size());
        if (done < 0) {
            Fail();
            return false;
        }
        if (done == bytes.size())
            return true;
    }
    // A peer that takes nothing for long cannot make the server hold more
    // than the bound; its connection ends instead.
    if (PendingBytes() + (bytes.size() - done) > MaxPendingBytes) {
        Fail();
        return false;
    }
    if (m_pendingStart > 0 && m_pendingStart >= m_pending.size() / 2) {
        m_pending.remove(0, m_pendingStart);
        m_pendingStart = 0;
    }
    m_pending.append(bytes.constData() + done, bytes.size() - done);
    if (!m_writable) {
        m_writable = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Write);
        QObject::connect(m_writable.get(), &QSocketNotifier::activated, m_writable.get(),
                         [this] { Flush(); });
    }
    m_writable->setEnabled(true);
    return true;
}

void tthreadext::Flush() {
    const qsizetype done = SendNow(m_pending.constData() + m_pendingStart, PendingBytes());
    if (done < 0) {
        Fail();
        return;
    }
    m_pendingStart += done;
    if (PendingBytes() > 0)
        return; // the rest when the socket is writable again
    m_pending.clear();
    m_pendingStart = 0;
    if (m_writable)
        m_writable->setEnabled(false);
}

void tthreadext::Fail() {
    // A line cut off half-way would garble the stream: the connection ends,
    // and its reader sees the end.
    m_failed = true;
    Disconnect();
    m_pending.clear();
    m_pendingStart = 0;
    if (m_writable)
        m_writable->setEnabled(false);
}

void tthreadext::StopWriting() {
    m_pending.clear();
    m_pendingStart = 0;
    m_writable.reset();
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
        connection->StopWriting();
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
        // Lines go out as they are written: the answers come in short bursts
        // (TIME, PRICE, LIMIT, LOGIN), and waiting to gather them behind a
        // station's delayed acknowledgement would hold a login for 40 ms.
        const int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A station cut off by the network is offline within half a minute,
        // not when TCP gives up many minutes later; a quiet one stays.
        WatchLinkLiveness(socket);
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
            if (!TakeCommand(*connection, line))
                continue;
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
    connection->StopWriting();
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

namespace {

// TAKEN's argument: the station's sequence and the highest number of it
// applied ("epoch:number"), empty when none is known.
QString TakenText(const tcomputer* computer) {
    if (!computer || computer->StampEpoch.isEmpty())
        return QString();
    return computer->StampEpoch + QLatin1Char(':') + QString::number(computer->StampSeq);
}

// A page count or logout numbered by the STAMP line before it: applied at
// most once, then answered with TAKEN (also when it was applied before or
// failed), so the station stops sending it.
bool DispatchStamped(tthreadext& connection, tcomputer& computer, const QString& stamp) {
    const QString& word = connection.LastCommand;
    const bool pages = word == QLatin1String("PRINTPAGESMONO") || word == QLatin1String("PRINTPAGESCOLOR");
    if (stamp.isEmpty() || (!pages && word != QLatin1String("LOGOUT")))
        return false;
    const auto answer = qScopeGuard([&connection] {
        SendCommand(&connection, QStringLiteral("TAKEN"), TakenText(connection.BoundComputer));
    });
    if (StationCommands.StampedLine)
        StationCommands.StampedLine(computer, stamp, word,
                                    pages ? CountArgument(connection.LastArgument) : 0);
    return true;
}

} // namespace

void DispatchCommand(tthreadext& connection) {
    const QString& word = connection.LastCommand;
    // A stamp numbers only the line right after it.
    const QString stamp = std::exchange(connection.Stamp, QString());
    if (word == QLatin1String("NAME")) {
        // A station that could not read its own name sends an empty one: it
        // would make an entry that is never restored.
        if (connection.LastArgument.isEmpty())
            return;
        const QString macAddress = LookupMacAddress(connection.PeerAddress());
        if (TakeAsTwin(connection, connection.LastArgument, macAddress))
            return;
        // First what of the station's numbered lines is applied already:
        // the station sends what is still owed once it has this.
        SendCommand(&connection, QStringLiteral("TAKEN"), TakenText(FindComputer(connection.LastArgument)));
        RegisterComputer(&connection, connection.LastArgument, macAddress);
        return;
    }
    if (!connection.BoundComputer)
        return;
    tcomputer& computer = *connection.BoundComputer;
    if (word == QLatin1String("STAMP")) {
        connection.Stamp = connection.LastArgument;
        return;
    }
    if (DispatchStamped(connection, computer, stamp))
        return;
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

QString NameClashText() {
    if (!StationServer)
        return {};
    // Per name: the holder's address first, then every twin's.
    std::map<QString, QStringList> addresses;
    for (const tthreadext* connection : StationServer->Connections()) {
        if (connection->TwinName.isEmpty())
            continue;
        QStringList& list = addresses[connection->TwinName];
        if (list.isEmpty())
            list << connection->TwinOf;
        if (!list.contains(connection->PeerAddress()))
            list << connection->PeerAddress();
    }
    QStringList names;
    for (const auto& [name, list] : addresses)
        names << name;
    std::stable_sort(names.begin(), names.end(), ComputerNameBefore);
    QStringList text;
    for (const QString& name : names) {
        const QStringList& list = addresses[name];
        text << Tr("The stations at %1 all use the name %2: the one at %3 keeps it, the others stay locked. "
                   "Give each station a name of its own.")
                    .arg(list.join(QStringLiteral(", ")), name, list.first());
    }
    return text.join(QLatin1Char(' '));
}

void ConnectionClosed(tthreadext& connection) {
    if (!connection.TwinName.isEmpty()) {
        connection.TwinName.clear();
        if (StationServer)
            emit StationServer->NameClashChanged();
    }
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
        return connection->Write(Encipher(plain, connection->SendKey) + "\r\n");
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
