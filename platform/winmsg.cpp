#include "platform/winmsg.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace winmsg {
namespace {

// Connections held at once while their message arrives; more are refused.
constexpr int maxConnections = 8;
// A connection that has not finished its message by then is dropped.
constexpr int connectionTimeoutMs = 10000;

// Creates the folder when missing and makes sure it is a real folder of this
// user that nobody else can enter.
bool EnsurePrivateFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

// A connected, non-blocking socket to the endpoint at path, or -1 with errno
// set. EAGAIN means the endpoint is alive but its queue is full.
int ConnectTo(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool IsAlive(const QByteArray& path) {
    const int fd = ConnectTo(path);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EAGAIN;
}

bool SendMessage(const QByteArray& path, uint32_t msg, int32_t wparam, int32_t lparam) {
    const int fd = ConnectTo(path);
    if (fd < 0)
        return false;
    const QByteArray data = EncodeMessage(msg, wparam, lparam);
    const ssize_t written = ::send(fd, data.constData(), static_cast<size_t>(data.size()), MSG_NOSIGNAL);
    ::close(fd);
    return written == data.size();
}

bool PeerAllowed(QLocalSocket* socket) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0)
        return false;
    return credentials.uid == ::geteuid() || credentials.uid == 0;
}

} // namespace

QByteArray EncodeMessage(uint32_t msg, int32_t wparam, int32_t lparam) {
    QByteArray data(messageSize, Qt::Uninitialized);
    qToLittleEndian<uint32_t>(msg, data.data());
    qToLittleEndian<int32_t>(wparam, data.data() + 4);
    qToLittleEndian<int32_t>(lparam, data.data() + 8);
    return data;
}

QString EndpointFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QDir::isAbsolutePath(runtime)
                               ? runtime + QStringLiteral("/lumora")
                               : QStringLiteral("/tmp/lumora-%1").arg(::geteuid());
    return EnsurePrivateFolder(folder) ? folder : QString();
}

QString EndpointPath(const QString& windowClass) {
    const QString folder = EndpointFolder();
    if (folder.isEmpty() || windowClass.isEmpty() || windowClass.contains(QLatin1Char('/')))
        return {};
    return folder + QLatin1Char('/') + windowClass;
}

bool FindWindow(const QString& windowClass) {
    const QString path = EndpointPath(windowClass);
    return !path.isEmpty() && IsAlive(QFile::encodeName(path));
}

bool PostMessage(const QString& windowClass, uint32_t msg, int32_t wparam, int32_t lparam) {
    const QString path = EndpointPath(windowClass);
    return !path.isEmpty() && SendMessage(QFile::encodeName(path), msg, wparam, lparam);
}

int PostMessageToAllUsers(const QString& windowClass, uint32_t msg, int32_t wparam, int32_t lparam,
                          const QString& runBase) {
    if (windowClass.isEmpty() || windowClass.contains(QLatin1Char('/')))
        return 0;
    int posted = 0;
    const QStringList users = QDir(runBase).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& user : users) {
        bool numeric = false;
        const uint uid = user.toUInt(&numeric);
        if (!numeric)
            continue;
        // Open the socket file without following a link, check that it is a
        // socket of that user, and connect through the opened file, so that a
        // user cannot point the message at somebody else's socket.
        const QString path = runBase + QLatin1Char('/') + user + QStringLiteral("/lumora/") + windowClass;
        const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == uid &&
            SendMessage(QByteArray("/proc/self/fd/") + QByteArray::number(fd), msg, wparam, lparam))
            ++posted;
        ::close(fd);
    }
    return posted;
}

WindowEndpoint::WindowEndpoint(const QString& windowClass, QObject* parent)
    : QObject(parent)
    , m_windowClass(windowClass) {}

WindowEndpoint::~WindowEndpoint() {
    Close();
}

bool WindowEndpoint::IsListening() const {
    return m_server && m_server->isListening();
}

bool WindowEndpoint::Listen() {
    if (IsListening())
        return true;
    const QString path = EndpointPath(m_windowClass);
    if (path.isEmpty())
        return false;
    const QByteArray socketPath = QFile::encodeName(path);

    // The lock decides who owns the name while it lives; it goes away with
    // the process, however that ends.
    const QByteArray lockPath = socketPath + ".lock";
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0)
        return false;
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        Close();
        return false;
    }

    // A socket file that still answers belongs to a live window: keep it.
    // Only one that refuses the connect is left over from a dead process.
    struct stat st {};
    if (::lstat(socketPath.constData(), &st) == 0) {
        if (IsAlive(socketPath) || ::unlink(socketPath.constData()) != 0) {
            Close();
            return false;
        }
    }

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        Close();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &WindowEndpoint::AcceptConnections);
    return true;
}

void WindowEndpoint::Close() {
    for (QLocalSocket* socket : std::as_const(m_pending)) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    m_pending.clear();
    if (m_server) {
        const bool listening = m_server->isListening();
        m_server->close();
        delete m_server;
        m_server = nullptr;
        if (listening) // ours for sure: we still hold the lock
            QFile::remove(EndpointPath(m_windowClass));
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

void WindowEndpoint::AcceptConnections() {
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        socket->setParent(nullptr); // owned by m_pending until finished
        if (m_pending.size() >= maxConnections || !PeerAllowed(socket)) {
            Drop(socket);
            continue;
        }
        // Reading stops one byte past a message, which is enough to refuse it.
        socket->setReadBufferSize(messageSize + 1);
        m_pending.append(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QLocalSocket::readChannelFinished, this, [this, socket] { Finish(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Finish(socket); });
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] {
            m_pending.removeOne(socket);
            Drop(socket);
        });
        timer->start(connectionTimeoutMs);
        if (socket->bytesAvailable() > 0)
            ReadFrom(socket);
        if (socket->state() != QLocalSocket::ConnectedState)
            Finish(socket);
    }
}

void WindowEndpoint::ReadFrom(QLocalSocket* socket) {
    if (socket->bytesAvailable() > messageSize) {
        m_pending.removeOne(socket);
        Drop(socket);
    }
}

void WindowEndpoint::Finish(QLocalSocket* socket) {
    if (!m_pending.removeOne(socket))
        return;
    socket->disconnect(this);
    const QByteArray data = socket->readAll();
    if (data.size() == messageSize) {
        const uint32_t msg = qFromLittleEndian<uint32_t>(data.constData());
        const int32_t wparam = qFromLittleEndian<int32_t>(data.constData() + 4);
        const int32_t lparam = qFromLittleEndian<int32_t>(data.constData() + 8);
        emit messageReceived(msg, wparam, lparam);
    }
    // The connection is closed only after the message was handled, so that a
    // sender waiting for the end knows it was.
    Drop(socket);
}

void WindowEndpoint::Drop(QLocalSocket* socket) {
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

} // namespace winmsg
