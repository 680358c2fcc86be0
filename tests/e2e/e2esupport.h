#pragma once

// What the end-to-end tests share: network namespaces made by the test and
// joined by a veth pair, child processes started inside them (with a host
// name of their own, as another user), copies of the programs in folders of
// their own, a private X display, and a tap that reads the station protocol
// off the wire.
#include "common/qkxh2.h"
#include "common/u_common.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <memory>
#include <vector>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

// Bounds for a process or a connection; they only limit how long a broken
// build makes a test wait.
inline constexpr int boundMs = 30000;

// Whether a server accepts connections on the loopback port now.
inline bool Listening(uint16_t port) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(200);
}

// Waits until a server accepts connections on the loopback port.
inline bool WaitListening(uint16_t port) {
    return testsupport::WaitFor([&] { return Listening(port); }, boundMs);
}

// Runs ip with the arguments; true when it succeeded.
inline bool RunIp(const QStringList& arguments, QString* error = nullptr) {
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), arguments);
    if (ip.waitForFinished(boundMs) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0)
        return true;
    if (error)
        *error = QStringLiteral("ip ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                 QString::fromUtf8(ip.readAll()).trimmed();
    return false;
}

// Network namespaces of this test, held only by open descriptors: their
// names are removed as soon as they are set up, so they vanish with the last
// descriptor and the last process inside, whatever happens to the test. Each
// has its loopback up. With two, a veth pair joins them: the first has
// 10.77.0.1/24, the second 10.77.0.2/24, each with its default route on the
// pair (a limited broadcast needs one).
class Namespaces {
public:
    explicit Namespaces(int count) {
        static int made = 0;
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("lumora-e2e-%1-%2").arg(::getpid()).arg(++made);
        // The names go in every path, the namespaces live on in the
        // descriptors.
        struct Names {
            QStringList list;
            ~Names() {
                for (const QString& name : list)
                    RunIp({QStringLiteral("netns"), QStringLiteral("delete"), name});
            }
        } added;
        for (const QString& name : names) {
            if (!RunIp({QStringLiteral("netns"), QStringLiteral("add"), name}, &m_error))
                return;
            added.list << name;
            if (!RunIp({QStringLiteral("-n"), name, QStringLiteral("link"), QStringLiteral("set"),
                        QStringLiteral("lo"), QStringLiteral("up")},
                       &m_error))
                return;
        }
        if (count == 2) {
            const QStringList ends = {QStringLiteral("e2e%1a").arg(::getpid()),
                                      QStringLiteral("e2e%1b").arg(::getpid())};
            if (!RunIp({QStringLiteral("link"), QStringLiteral("add"), ends[0], QStringLiteral("netns"),
                        names[0], QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                        QStringLiteral("name"), ends[1], QStringLiteral("netns"), names[1]},
                       &m_error))
                return;
            for (int i = 0; i < 2; ++i) {
                const QString address = QStringLiteral("10.77.0.%1/24").arg(i + 1);
                if (!RunIp({QStringLiteral("-n"), names[i], QStringLiteral("addr"), QStringLiteral("add"),
                            address, QStringLiteral("dev"), ends[i]},
                           &m_error) ||
                    !RunIp({QStringLiteral("-n"), names[i], QStringLiteral("link"), QStringLiteral("set"),
                            ends[i], QStringLiteral("up")},
                           &m_error) ||
                    !RunIp({QStringLiteral("-n"), names[i], QStringLiteral("route"), QStringLiteral("add"),
                            QStringLiteral("default"), QStringLiteral("dev"), ends[i]},
                           &m_error))
                    return;
            }
        }
        for (const QString& name : names) {
            const int fd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + name).constData(),
                                  O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                m_error = QStringLiteral("cannot open namespace ") + name;
                return;
            }
            m_fds.push_back(fd);
        }
        m_ready = true;
    }
    ~Namespaces() {
        for (int fd : m_fds)
            ::close(fd);
    }
    Namespaces(const Namespaces&) = delete;
    Namespaces& operator=(const Namespaces&) = delete;

    bool Ready() const { return m_ready; }
    QString Error() const { return m_error; }
    int Fd(int index) const { return m_fds.at(static_cast<size_t>(index)); }

private:
    std::vector<int> m_fds;
    QString m_error;
    bool m_ready = false;
};

// Puts the calling thread into a network namespace until destroyed: the
// sockets it makes meanwhile (and the threads it starts) belong there.
class EnterNamespace {
public:
    explicit EnterNamespace(int fd)
        : m_previous(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        m_entered = m_previous >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    }
    ~EnterNamespace() {
        if (m_entered)
            ::setns(m_previous, CLONE_NEWNET);
        if (m_previous >= 0)
            ::close(m_previous);
    }
    EnterNamespace(const EnterNamespace&) = delete;
    EnterNamespace& operator=(const EnterNamespace&) = delete;
    bool Entered() const { return m_entered; }

private:
    int m_previous;
    bool m_entered = false;
};

// The account of the station's customer.
struct User {
    uid_t uid = 0;
    gid_t gid = 0;
};
inline User Nobody() {
    const passwd* entry = ::getpwnam("nobody");
    return entry ? User{entry->pw_uid, entry->pw_gid} : User{65534, 65534};
}

// How a child process starts: in a network namespace, with a host name of
// its own (a UTS namespace), as another user. It is killed should the test
// program die first.
struct ChildOptions {
    int netFd = -1;
    QByteArray hostName;
    bool asUser = false;
    User user;
};

inline void SetUpChild(QProcess& process, const ChildOptions& options) {
    process.setChildProcessModifier([options] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (options.netFd >= 0 && ::setns(options.netFd, CLONE_NEWNET) != 0)
            ::_exit(126);
        if (!options.hostName.isEmpty() &&
            (::unshare(CLONE_NEWUTS) != 0 ||
             ::sethostname(options.hostName.constData(), static_cast<size_t>(options.hostName.size())) != 0))
            ::_exit(126);
        if (options.asUser && (::setgroups(0, nullptr) != 0 || ::setgid(options.user.gid) != 0 ||
                               ::setuid(options.user.uid) != 0))
            ::_exit(126);
    });
}

// Every process a test starts; each is killed at the end whatever happened.
class Processes {
public:
    ~Processes() {
        for (const auto& process : m_processes)
            Kill(*process);
    }
    static void Kill(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(boundMs);
        }
    }
    // The program's output is appended to the file output, or dropped; its
    // error output goes to the file errors, or to ours.
    QProcess* Start(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, const ChildOptions& options = {},
                    const QString& output = {}, const QString& errors = {}) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        if (errors.isEmpty())
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        else
            process->setStandardErrorFile(errors);
        if (output.isEmpty())
            process->setStandardOutputFile(QProcess::nullDevice());
        else
            process->setStandardOutputFile(output, QIODevice::Append);
        SetUpChild(*process, options);
        process->start(program, arguments);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

using testsupport::ReadFile;

// A folder of its own for one program, readable by everybody (the station
// may run as another user), outside the test's private folder.
class ProgramFolder {
public:
    ProgramFolder()
        : m_dir(QDir::tempPath() + QStringLiteral("/lumora-e2e-XXXXXX")) {
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther);
    }
    QString Path() const { return m_dir.path(); }
    QString File(const QString& name) const { return m_dir.filePath(name); }

    // Copies the program and its language modules from the build.
    bool CopyProgram(const QString& program) {
        for (const QString& suffix : {QString(), QStringLiteral(".eng"), QStringLiteral(".csy")}) {
            const QString from = testsupport::BinDir() + QLatin1Char('/') + program + suffix;
            if (!suffix.isEmpty() && !QFile::exists(from))
                continue;
            if (!QFile::copy(from, File(program + suffix)))
                return false;
        }
        return true;
    }

    // A folder inside, owned by the user, private to it.
    QString MakeOwned(const QString& name, const User& user) {
        const QString path = File(name);
        if (!QDir().mkpath(path) || ::chown(QFile::encodeName(path).constData(), user.uid, user.gid) != 0 ||
            ::chmod(QFile::encodeName(path).constData(), 0700) != 0)
            return {};
        return path;
    }

private:
    QTemporaryDir m_dir;
};

// A server database made by the developer tool, and the settings file
// beside it.
inline bool MakeServerFiles(const ProgramFolder& folder, uint16_t port) {
    QProcess makedb;
    makedb.start(
        testsupport::BinDir() + QStringLiteral("/makedb"),
        {folder.File(QStringLiteral("lumorasrv.cdb")), QStringLiteral("Acme"), QStringLiteral("secret")});
    return makedb.waitForFinished(boundMs) && makedb.exitCode() == 0 &&
           WriteFile(folder.File(QStringLiteral("lumorasrv.ini")),
                     "PORT=" + QByteArray::number(port) + "\r\n");
}

// The station's surroundings: a home, runtime and configuration folder and
// registry of its user, no desktop or print server of the machine, the
// system bus given (a mock, or none at all).
inline QProcessEnvironment StationEnvironment(ProgramFolder& folder, const User& user,
                                              const QString& systemBus) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = folder.MakeOwned(QStringLiteral("home"), user);
    const QString runBase = folder.File(QStringLiteral("run"));
    QDir().mkpath(runBase);
    const QString run = folder.MakeOwned(QStringLiteral("run/") + QString::number(user.uid), user);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("LUMORA_REGISTRY_ROOT"), home + QStringLiteral("/registry"));
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + folder.File(QStringLiteral("no-session-bus")));
    environment.insert(QStringLiteral("CUPS_SERVER"), folder.File(QStringLiteral("no-cupsd")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

// The station's log file, writable by its user.
inline bool PrepareStationLog(const ProgramFolder& folder, const User& user) {
    const QString log = folder.File(QStringLiteral("lumora.log"));
    return WriteFile(log, {}) && ::chown(QFile::encodeName(log).constData(), user.uid, user.gid) == 0;
}

// A window shown on the display.
struct XWindow {
    QString id;
    QString name;
    QRect geometry;
};

// Runs xdotool on a display, inside a network namespace (-1: ours); its
// output, or a null array when it failed.
inline QByteArray Xdotool(const QString& display, int netFd, const QStringList& arguments) {
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    xdotool.setProcessEnvironment(environment);
    SetUpChild(xdotool, {netFd, {}, false, {}});
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(boundMs) || xdotool.exitCode() != 0)
        return {};
    const QByteArray output = xdotool.readAllStandardOutput();
    return output.isNull() ? QByteArray("") : output;
}

// The windows shown on a display whose name matches the pattern.
inline QList<XWindow> Windows(const QString& display, int netFd, const QString& pattern) {
    QList<XWindow> windows;
    const QByteArray ids = Xdotool(
        display, netFd,
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
    for (const QByteArray& id : ids.split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        XWindow window;
        window.id = QString::fromLatin1(id.trimmed());
        window.name = QString::fromUtf8(Xdotool(display, netFd, {QStringLiteral("getwindowname"), window.id}))
                          .trimmed();
        int x = 0, y = 0, w = 0, h = 0;
        const QByteArray shell = Xdotool(
            display, netFd, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window.id});
        for (const QByteArray& line : shell.split('\n')) {
            const int value = line.mid(line.indexOf('=') + 1).toInt();
            if (line.startsWith("X="))
                x = value;
            else if (line.startsWith("Y="))
                y = value;
            else if (line.startsWith("WIDTH="))
                w = value;
            else if (line.startsWith("HEIGHT="))
                h = value;
        }
        window.geometry = QRect(x, y, w, h);
        windows << window;
    }
    return windows;
}

// A private X server (Xvfb) in a network namespace, and xdotool to look at
// and drive its windows.
class VirtualDisplay {
public:
    explicit VirtualDisplay(int netFd, QSize size = {1024, 768})
        : m_netFd(netFd)
        , m_size(size) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        m_xvfb.setProcessEnvironment(environment);
        m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        SetUpChild(m_xvfb, {netFd, {}, false, {}});
        // Xvfb picks a free display number and writes it to its output. It
        // must not reset when its last client goes (it would drop its
        // sockets for a moment, and a client starting then fails).
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
        if (!m_xvfb.waitForStarted(boundMs) ||
            !testsupport::WaitFor([&] { return m_xvfb.canReadLine(); }, boundMs))
            return;
        const QString display = QStringLiteral(":") + QString::fromLatin1(m_xvfb.readLine()).trimmed();
        // Ready only once a client really gets through: a stale socket of an
        // earlier server can otherwise make the first client fail.
        m_display = display;
        if (!testsupport::WaitFor([&] { return !Xdotool({QStringLiteral("getdisplaygeometry")}).isNull(); },
                                  boundMs))
            m_display.clear();
    }
    ~VirtualDisplay() {
        // Terminate first, so that the server removes its socket and lock file.
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(5000))
                Processes::Kill(m_xvfb);
        }
    }

    bool Ready() const { return m_display.size() > 1; }
    QString Display() const { return m_display; }
    QSize ScreenSize() const { return m_size; }
    int NetFd() const { return m_netFd; }

    // Runs xdotool; its output, or a null array when it failed.
    QByteArray Xdotool(const QStringList& arguments) const {
        return e2e::Xdotool(m_display, m_netFd, arguments);
    }

    // The windows shown whose name matches the pattern.
    QList<XWindow> Windows(const QString& pattern) const { return e2e::Windows(m_display, m_netFd, pattern); }

    // Clicks the left button at a point of the screen.
    bool Click(int x, int y) const {
        return !Xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                         QStringLiteral("click"), QStringLiteral("1")})
                    .isNull();
    }

    // Gives a window the keyboard focus and types the keys into it.
    bool Keys(const QString& windowId, const QStringList& keys) const {
        return !Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId}).isNull() &&
               !Xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--window"), windowId} + keys)
                    .isNull();
    }

private:
    int m_netFd;
    QSize m_size;
    QProcess m_xvfb;
    QString m_display;
};

// Reads the station protocol off the wire: listens where the station dials
// and joins every connection to the server, passing the bytes unchanged both
// ways while deciphering each direction's lines (following its XHKEY).
// Either end closing closes the other.
class WireTap : public QObject {
public:
    WireTap(const QHostAddress& address, uint16_t port, const QHostAddress& serverAddress,
            uint16_t serverPort)
        : m_serverAddress(serverAddress)
        , m_serverPort(serverPort) {
        QObject::connect(&m_listener, &QTcpServer::newConnection, this, [this] { Accept(); });
        m_listening = m_listener.listen(address, port);
    }
    bool Listening() const { return m_listening; }

    // Lines the station sent and lines it was sent, deciphered, in order.
    QList<QByteArray> fromStation;
    QList<QByteArray> toStation;
    int connections = 0;

    static int Count(const QList<QByteArray>& lines, const QByteArray& line) {
        int n = 0;
        for (const QByteArray& l : lines)
            n += l == line ? 1 : 0;
        return n;
    }
    // The command words from a position on, without the keep-alive ECHOs.
    static QList<QByteArray> Words(const QList<QByteArray>& lines, qsizetype from = 0) {
        QList<QByteArray> words;
        for (qsizetype i = from; i < lines.size(); ++i)
            if (lines[i] != "ECHO ")
                words << lines[i].left(lines[i].indexOf(' '));
        return words;
    }

private:
    struct Direction {
        QByteArray buffer;
        QByteArray key = DefaultCipherKey;
        void Feed(const QByteArray& bytes, QList<QByteArray>& lines) {
            buffer += bytes;
            qsizetype lf;
            while ((lf = buffer.indexOf('\n')) >= 0) {
                const QByteArray plain = Decipher(buffer.left(lf).trimmed(), key);
                buffer.remove(0, lf + 1);
                lines << plain;
                if (plain.startsWith("XHKEY "))
                    key = plain.mid(6);
            }
        }
    };

    void Accept() {
        while (QTcpSocket* station = m_listener.nextPendingConnection()) {
            auto* server = new QTcpSocket(this);
            server->connectToHost(m_serverAddress, m_serverPort);
            if (!server->waitForConnected(boundMs)) {
                station->abort();
                station->deleteLater();
                server->deleteLater();
                continue;
            }
            ++connections;
            // The tap stands where the console would: it watches the
            // station's link as the console does, and a link found dead
            // ends the console's side too.
            WatchLinkLiveness(int(station->socketDescriptor()));
            auto up = std::make_shared<Direction>();
            auto down = std::make_shared<Direction>();
            QObject::connect(station, &QTcpSocket::readyRead, server, [this, station, server, up] {
                const QByteArray bytes = station->readAll();
                server->write(bytes);
                up->Feed(bytes, fromStation);
            });
            QObject::connect(server, &QTcpSocket::readyRead, station, [this, station, server, down] {
                const QByteArray bytes = server->readAll();
                station->write(bytes);
                down->Feed(bytes, toStation);
            });
            const auto close = [station, server] {
                station->disconnectFromHost();
                server->disconnectFromHost();
                station->deleteLater();
                server->deleteLater();
            };
            QObject::connect(station, &QTcpSocket::disconnected, server, close, Qt::QueuedConnection);
            QObject::connect(server, &QTcpSocket::disconnected, station, close, Qt::QueuedConnection);
        }
    }

    QTcpServer m_listener;
    QHostAddress m_serverAddress;
    uint16_t m_serverPort;
    bool m_listening = false;
};

// The socket inodes of a process's ESTABLISHED TCP connections whose local
// port (local) or remote port (!local) is the port, as its own network
// namespace lists them; empty when the process is gone.
inline QSet<quint64> TcpLinks(qint64 pid, uint16_t port, bool local) {
    QSet<quint64> owned;
    const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
    if (DIR* dir = ::opendir(fds.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            char target[64] = {};
            const QByteArray path = fds + '/' + entry->d_name;
            const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
            const QByteArray link(target, n > 0 ? n : 0);
            if (link.startsWith("socket:["))
                owned.insert(link.mid(8, link.size() - 9).toULongLong());
        }
        ::closedir(dir);
    }
    QSet<quint64> links;
    const QByteArray table = ReadFile(QStringLiteral("/proc/%1/net/tcp").arg(pid));
    for (const QByteArray& row : table.split('\n').mid(1)) {
        const QList<QByteArray> fields = row.simplified().split(' ');
        if (fields.size() < 10 || fields[3] != "01")
            continue;
        const QByteArray& end = local ? fields[1] : fields[2];
        const quint64 inode = fields[9].toULongLong();
        if (end.mid(end.indexOf(':') + 1).toUInt(nullptr, 16) == port && owned.contains(inode))
            links.insert(inode);
    }
    return links;
}

// A room for the station link's own tests: the real console (lumorasrv)
// in the first of two network namespaces at 10.77.0.1, and real stations
// (lumora, under the offscreen platform) dialling it, each with a host name
// of its own, by default from the second namespace (10.77.0.2). Everything
// it starts ends with it. The console's error output is kept in a file.
class ConsoleRoom {
public:
    static constexpr uint16_t port = 57577; // the namespaces' own: always free
    static QString ConsoleAddress() { return QStringLiteral("10.77.0.1"); }

    // Empty when the room is open, otherwise why not.
    QString Open() {
        if (::geteuid() != 0)
            return QStringLiteral("needs root for network namespaces");
        if (!m_net.Ready())
            return m_net.Error();
        if (!m_console.CopyProgram(QStringLiteral("lumorasrv")) || !MakeServerFiles(m_console, port))
            return QStringLiteral("cannot prepare the console's folder");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_consoleProcess = m_processes.Start(m_console.File(QStringLiteral("lumorasrv")), {}, environment,
                                             {m_net.Fd(0), {}, false, {}}, {},
                                             m_console.File(QStringLiteral("console.err")));
        if (!m_consoleProcess->waitForStarted(boundMs) ||
            !testsupport::WaitFor([&] { return !TcpListening().isEmpty(); }, boundMs))
            return QStringLiteral("the console does not listen");
        return {};
    }

    // Starts a station named by its host name, in namespace 1 (or 0, where it
    // dials the console from the console's own address).
    QString StartStation(const QByteArray& hostName, int netIndex = 1) {
        auto folder = std::make_unique<ProgramFolder>();
        if (!folder->CopyProgram(QStringLiteral("lumora")) ||
            !WriteFile(folder->File(QStringLiteral("lumora.ini")),
                       "server=" + ConsoleAddress().toLatin1() + "\r\nport=" + QByteArray::number(port) +
                           "\r\nshutdown=disable\r\n") ||
            !PrepareStationLog(*folder, User{}))
            return QStringLiteral("cannot prepare the station's folder");
        const QProcessEnvironment environment = StationEnvironment(
            *folder, User{}, QStringLiteral("unix:path=") + folder->File(QStringLiteral("no-system-bus")));
        QProcess* station =
            m_processes.Start(folder->File(QStringLiteral("lumora")), {QStringLiteral("-admin")}, environment,
                              {m_net.Fd(netIndex), hostName, false, {}});
        m_stationFolders.push_back(std::move(folder));
        m_stations.push_back(station);
        return station->waitForStarted(boundMs) ? QString() : QStringLiteral("the station does not start");
    }

    QProcess* Console() const { return m_consoleProcess; }
    QProcess* Station(int index) const { return m_stations.at(size_t(index)); }
    int StationCount() const { return int(m_stations.size()); }
    int NetFd(int index) const { return m_net.Fd(index); }
    // The console's end of the veth pair (in namespace 0).
    static QString ConsoleLink() { return QStringLiteral("e2e%1a").arg(::getpid()); }

    // The connections the console has accepted, and a station's to it.
    QSet<quint64> ConsoleLinks() const { return TcpLinks(m_consoleProcess->processId(), port, true); }
    QSet<quint64> StationLinks(int index) const { return TcpLinks(Station(index)->processId(), port, false); }
    // True once every station has exactly one connection and the console
    // as many.
    bool AllConnected() const {
        for (int i = 0; i < StationCount(); ++i)
            if (StationLinks(i).size() != 1)
                return false;
        return ConsoleLinks().size() == StationCount();
    }

    // Stops and continues the whole console process, as a paused machine.
    void StopConsole() const { ::kill(pid_t(m_consoleProcess->processId()), SIGSTOP); }
    void ContinueConsole() const { ::kill(pid_t(m_consoleProcess->processId()), SIGCONT); }

    // What the console wrote on its error output so far.
    QByteArray ConsoleErrors() const { return ReadFile(m_console.File(QStringLiteral("console.err"))); }

    ~ConsoleRoom() {
        if (m_consoleProcess)
            ContinueConsole(); // a stopped process would not die
    }

private:
    QSet<quint64> TcpListening() const {
        QSet<quint64> listening;
        const QByteArray end =
            QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        const QByteArray table =
            ReadFile(QStringLiteral("/proc/%1/net/tcp").arg(m_consoleProcess->processId()));
        for (const QByteArray& row : table.split('\n').mid(1)) {
            const QList<QByteArray> fields = row.simplified().split(' ');
            if (fields.size() >= 10 && fields[3] == "0A" && fields[1].endsWith(end))
                listening.insert(fields[9].toULongLong());
        }
        return listening;
    }

    Namespaces m_net{2};
    ProgramFolder m_console;
    std::vector<std::unique_ptr<ProgramFolder>> m_stationFolders;
    Processes m_processes; // ended before the folders and namespaces go
    QProcess* m_consoleProcess = nullptr;
    std::vector<QProcess*> m_stations;
};

} // namespace e2e
