// The real server program against many simulated stations on loopback.
//
// The server runs from a copy in a temporary folder with its own database
// and lumorasrv.ini on a free port. One event loop (epoll) in this process
// plays every station: each connects, takes the server's key, sends its own
// key and NAME, and waits for PAY; then each sends LOGINREQ (spread evenly
// over a span) and the time until its LOGIN is taken. While every station is
// in session, the TIME and PRICE lines of the round-robin session tick are
// timed per station over a measuring window. Every station sends ECHO every
// 5 seconds, as a real one does. The server's CPU time and resident memory
// are read from /proc at each step. Then the server is held, as an
// operator's long work holds its main thread, several times for longer than
// any quiet spell a station could once bear (--stall main: the main thread
// alone, its connection threads run on; --stall process: the whole process,
// as a paused machine): the links dropped meanwhile are counted (the goal is
// none), and so are the stations that heard nothing from the server for
// over 30 s. The simulated stations watch their links as the real station
// does. Figures are printed beside the goals for them; nothing is judged.
// --tmp puts the server's folder (and database) under another folder, such
// as /dev/shm to leave the disk's own latency out.
//
//   bench_stations [--stations N] [--login-span-ms MS] [--window-s S] [--bin DIR] [--tmp DIR]
//                  [--stall main|process] [--stalls N] [--stall-s S] [--free-s S]

#include "bench/benchtools.h"
#include "common/qkxh2.h"
#include "common/u_common.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <string_view>
#include <sys/epoll.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnSignal(int) {
    interrupted = 1;
}

constexpr int64_t SecondNs = 1000000000;
constexpr int64_t EchoEveryNs = 5 * SecondNs;
// Connections being opened at once: the server's listen backlog is 15.
constexpr int ConnectsInFlight = 12;

enum class tstage {
    Idle,       // not connected yet
    Connecting, // connect() issued
    Named,      // key and NAME sent; waits for PAY
    Ready,      // PAY seen: free and registered
    LoginSent,  // LOGINREQ sent; waits for LOGIN
    InSession,  // LOGIN seen
    Failed,     // the connection ended or could not be made
};

struct tsimstation {
    int fd = -1;
    tstage stage = tstage::Idle;
    QByteArray name;
    QByteArray receiveKey = DefaultCipherKey;
    QByteArray sendKey = DefaultCipherKey;
    QByteArray input;
    QByteArray output; // bytes the socket did not take yet
    int64_t loginRequestNs = 0;
    int64_t loginNs = 0;
    int64_t nextEchoNs = 0;
    bool recording = false;
    std::vector<int64_t> timeNs;  // TIME lines while recording
    std::vector<int64_t> priceNs; // PRICE lines while recording
    int64_t lastLineNs = 0;       // while watching silences: the last line from the server
    int64_t longestSilenceNs = 0;
    int lostBy = 0; // how the connection ended: 0 not ended, -1 closed by the server, else errno
};

class tsimulation {
public:
    tsimulation(uint16_t port, int count)
        : m_port(port)
        , m_stations(size_t(count)) {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        std::mt19937 random(12345);
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "BENCH%04d", i + 1);
            m_stations[size_t(i)].name = name;
            m_stations[size_t(i)].sendKey = QByteArray::number(random() | 0x10000000u, 16).toUpper();
        }
    }
    ~tsimulation() {
        for (tsimstation& station : m_stations)
            if (station.fd >= 0)
                ::close(station.fd);
        ::close(m_epoll);
    }

    std::vector<tsimstation>& Stations() { return m_stations; }

    int Count(tstage stage) const {
        int n = 0;
        for (const tsimstation& station : m_stations)
            n += station.stage == stage ? 1 : 0;
        return n;
    }

    // Runs the loop until done() holds, the deadline passes or the run is
    // interrupted; each turn also calls step(). True when done() held.
    bool RunUntil(const std::function<bool()>& done, int64_t deadlineNs,
                  const std::function<void()>& step = {}) {
        epoll_event events[256];
        for (;;) {
            if (step)
                step();
            SendEchoes();
            if (done())
                return true;
            if (interrupted || bench::NowNs() >= deadlineNs)
                return false;
            const int n = ::epoll_wait(m_epoll, events, 256, 5);
            for (int i = 0; i < n; ++i)
                Handle(m_stations[events[i].data.u32], events[i].events);
        }
    }

    // Opens connections, a few at a time, until every station is connected
    // and named (or failed).
    void ConnectStep() {
        int inFlight = Count(tstage::Connecting) + Count(tstage::Named);
        for (tsimstation& station : m_stations) {
            if (inFlight >= ConnectsInFlight)
                break;
            if (station.stage != tstage::Idle)
                continue;
            Connect(station);
            ++inFlight;
        }
    }

    void SendLine(tsimstation& station, const QByteArray& plain, const QByteArray& key) {
        station.output += Encipher(plain, key) + "\r\n";
        Flush(station);
    }

    void SendCommand(tsimstation& station, const QByteArray& word) {
        SendLine(station, word + ' ', station.sendKey);
    }

    void SetRecording(bool on) {
        for (tsimstation& station : m_stations)
            station.recording = on;
    }

    // From now on, every station keeps its longest wait between two lines
    // from the server.
    void WatchSilences() {
        const int64_t now = bench::NowNs();
        for (tsimstation& station : m_stations) {
            station.lastLineNs = now;
            station.longestSilenceNs = 0;
        }
    }
    // The longest wait of a station so far, the one still running included.
    static int64_t LongestSilence(const tsimstation& station) {
        const int64_t running = station.fd >= 0 ? bench::NowNs() - station.lastLineNs : 0;
        return std::max(station.longestSilenceNs, running);
    }

private:
    uint32_t IndexOf(const tsimstation& station) const { return uint32_t(&station - m_stations.data()); }

    void Connect(tsimstation& station) {
        station.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (station.fd < 0) {
            station.stage = tstage::Failed;
            return;
        }
        const int one = 1;
        ::setsockopt(station.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // As the real station: only a server that no longer answers at all
        // ends the link.
        WatchLinkLiveness(station.fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(station.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 &&
            errno != EINPROGRESS) {
            Fail(station);
            return;
        }
        station.stage = tstage::Connecting;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
        event.data.u32 = IndexOf(station);
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, station.fd, &event);
    }

    void Fail(tsimstation& station) {
        if (station.fd >= 0) {
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, station.fd, nullptr);
            ::close(station.fd);
            station.fd = -1;
        }
        station.stage = tstage::Failed;
    }

    void WatchOutput(tsimstation& station, bool on) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | (on ? EPOLLOUT : 0u);
        event.data.u32 = IndexOf(station);
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, station.fd, &event);
    }

    void Flush(tsimstation& station) {
        if (station.fd < 0 || station.stage == tstage::Connecting)
            return;
        while (!station.output.isEmpty()) {
            const ssize_t n =
                ::send(station.fd, station.output.constData(), size_t(station.output.size()), MSG_NOSIGNAL);
            if (n > 0) {
                station.output.remove(0, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                WatchOutput(station, true);
                return;
            }
            Fail(station);
            return;
        }
        WatchOutput(station, false);
    }

    void SendEchoes() {
        const int64_t now = bench::NowNs();
        for (tsimstation& station : m_stations) {
            if (station.fd < 0 || station.stage < tstage::Ready || station.stage == tstage::Failed)
                continue;
            if (station.nextEchoNs == 0)
                station.nextEchoNs = now + EchoEveryNs * (IndexOf(station) % 97) / 97;
            if (now >= station.nextEchoNs) {
                station.nextEchoNs = now + EchoEveryNs;
                SendCommand(station, "ECHO");
            }
        }
    }

    void Handle(tsimstation& station, uint32_t events) {
        if (station.fd < 0)
            return;
        if (station.stage == tstage::Connecting && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(station.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                Fail(station);
                return;
            }
            // Connected: the server's key comes first; the station's own
            // key and name follow at once.
            station.stage = tstage::Named;
            const QByteArray key = station.sendKey;
            station.output += Encipher("XHKEY " + key, DefaultCipherKey) + "\r\n";
            station.output += Encipher("NAME " + station.name, key) + "\r\n";
            Flush(station);
        } else if (events & EPOLLOUT) {
            Flush(station);
        }
        if (station.fd < 0 || !(events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
            return;
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::recv(station.fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                station.input.append(chunk, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            station.lostBy = n == 0 ? -1 : errno;
            Lines(station);
            Fail(station);
            return;
        }
        Lines(station);
    }

    void Lines(tsimstation& station) {
        const int64_t now = bench::NowNs();
        qsizetype lf;
        if (station.lastLineNs != 0 && station.input.contains('\n')) {
            station.longestSilenceNs = std::max(station.longestSilenceNs, now - station.lastLineNs);
            station.lastLineNs = now;
        }
        while ((lf = station.input.indexOf('\n')) >= 0) {
            QByteArray line = station.input.left(lf);
            station.input.remove(0, lf + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            const QByteArray plain = Decipher(line, station.receiveKey);
            const qsizetype blank = plain.indexOf(' ');
            const QByteArray word = blank < 0 ? plain : plain.left(blank);
            if (word == "XHKEY") {
                station.receiveKey = plain.mid(blank + 1);
            } else if (word == "PAY") {
                if (station.stage == tstage::Named)
                    station.stage = tstage::Ready;
            } else if (word == "LOGIN") {
                if (station.stage == tstage::LoginSent) {
                    station.loginNs = now;
                    station.stage = tstage::InSession;
                }
            } else if (word == "TIME") {
                if (station.recording)
                    station.timeNs.push_back(now);
            } else if (word == "PRICE") {
                if (station.recording)
                    station.priceNs.push_back(now);
            }
        }
    }

    uint16_t m_port;
    int m_epoll = -1;
    std::vector<tsimstation> m_stations;
};

// Holds the server as an operator's long work would, and lets it go:
// either its main thread alone (stopped under ptrace; its connection threads
// run on), or the whole process (SIGSTOP).
class tstall {
public:
    tstall(pid_t pid, bool mainOnly)
        : m_pid(pid) {
        m_traced = mainOnly && ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0;
    }
    ~tstall() {
        Release();
        if (m_traced)
            ::ptrace(PTRACE_DETACH, m_pid, nullptr, nullptr);
    }
    bool MainOnly() const { return m_traced; }
    void Hold() {
        if (m_traced)
            ::ptrace(PTRACE_INTERRUPT, m_pid, nullptr, nullptr);
        else
            ::kill(m_pid, SIGSTOP);
        m_held = true;
    }
    void Release() {
        if (!m_held)
            return;
        m_held = false;
        if (!m_traced) {
            ::kill(m_pid, SIGCONT);
            return;
        }
        Service();
        ::ptrace(PTRACE_CONT, m_pid, nullptr, nullptr);
    }
    // Takes the traced thread's stops: while released, a signal that stopped
    // it is passed on and it runs again.
    void Service() {
        if (!m_traced)
            return;
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG | __WALL) == m_pid) {
            if (!WIFSTOPPED(status))
                return;
            const int signal = WSTOPSIG(status);
            const bool eventStop = (status >> 16) == PTRACE_EVENT_STOP;
            if (!m_held)
                ::ptrace(PTRACE_CONT, m_pid, nullptr,
                         eventStop ? nullptr : reinterpret_cast<void*>(intptr_t(signal)));
            else if (!eventStop)
                m_pending = signal; // delivered when released
        }
        if (!m_held && m_pending) {
            ::kill(m_pid, m_pending);
            m_pending = 0;
        }
    }

private:
    pid_t m_pid;
    bool m_traced = false;
    bool m_held = false;
    int m_pending = 0;
};

// A port free for both TCP and UDP on every IPv4 address (the server also
// answers discovery queries on it).
uint16_t FreePort() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::AnyIPv4, 0))
            continue;
        QUdpSocket udp;
        if (udp.bind(QHostAddress::AnyIPv4, tcp.serverPort()))
            return tcp.serverPort();
    }
    return 0;
}

bool PortOpen(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

void PrintSample(const char* label, const bench::ProcSample& sample) {
    std::printf("  %-34s cpu %9.0f ms  rss %8.1f MiB  threads %5d\n", label, sample.cpuMs,
                double(sample.rssKb) / 1024.0, sample.threads);
}

// Intervals between successive receipts, in milliseconds.
std::vector<double> Intervals(const std::vector<int64_t>& at) {
    std::vector<double> result;
    for (size_t i = 1; i < at.size(); ++i)
        result.push_back(bench::Ms(at[i] - at[i - 1]));
    return result;
}

void PrintIntervals(const char* word, const std::vector<tsimstation>& stations, int windowS) {
    std::vector<double> medians;
    std::vector<double> maxima;
    std::vector<double> counts;
    int without = 0;
    for (const tsimstation& station : stations) {
        if (station.stage != tstage::InSession)
            continue;
        const std::vector<int64_t>& at = std::string_view(word) == "TIME" ? station.timeNs : station.priceNs;
        counts.push_back(double(at.size()));
        const std::vector<double> intervals = Intervals(at);
        if (intervals.empty()) {
            ++without;
            continue;
        }
        medians.push_back(bench::Median(intervals));
        maxima.push_back(*std::max_element(intervals.begin(), intervals.end()));
    }
    std::printf("%s lines per station in %d s: median %.0f, min %.0f, max %.0f\n", word, windowS,
                bench::Median(counts), counts.empty() ? 0 : *std::min_element(counts.begin(), counts.end()),
                counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end()));
    std::printf("%s interval per station (ms): median of medians %.0f, p99 of medians %.0f; "
                "max interval: median %.0f, p99 %.0f, worst %.0f; stations with under two lines: %d\n",
                word, bench::Median(medians), bench::Percentile(medians, 99), bench::Median(maxima),
                bench::Percentile(maxima, 99),
                maxima.empty() ? 0 : *std::max_element(maxima.begin(), maxima.end()), without);
}

int Run(const QStringList& arguments) {
    const int wanted =
        bench::OptionValue(arguments, QStringLiteral("stations"), QStringLiteral("1000")).toInt();
    const int loginSpanMs =
        bench::OptionValue(arguments, QStringLiteral("login-span-ms"), QStringLiteral("10000")).toInt();
    const int windowS =
        bench::OptionValue(arguments, QStringLiteral("window-s"), QStringLiteral("45")).toInt();
    const QString bin = bench::ProgramDir(bench::OptionValue(arguments, QStringLiteral("bin")));
    const QString stallMode = bench::OptionValue(arguments, QStringLiteral("stall"), QStringLiteral("main"));
    const int stalls = bench::OptionValue(arguments, QStringLiteral("stalls"), QStringLiteral("3")).toInt();
    const int stallS = bench::OptionValue(arguments, QStringLiteral("stall-s"), QStringLiteral("45")).toInt();
    const int freeS = bench::OptionValue(arguments, QStringLiteral("free-s"), QStringLiteral("15")).toInt();
    if (wanted < 1 || loginSpanMs < 0 || windowS < 1 || stalls < 0 || stallS < 1 || freeS < 1 ||
        (stallMode != QStringLiteral("main") && stallMode != QStringLiteral("process"))) {
        std::fprintf(stderr, "usage: bench_stations [--stations N] [--login-span-ms MS] [--window-s S] "
                             "[--bin DIR] [--tmp DIR] [--stall main|process] [--stalls N] [--stall-s S] "
                             "[--free-s S]\n");
        return 2;
    }

    // One descriptor per station here and one per connection in the server
    // (which inherits the limit), plus what both need anyway.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t need = rlim_t(wanted) + 256;
    files.rlim_cur = std::min(files.rlim_max, std::max(files.rlim_cur, need));
    ::setrlimit(RLIMIT_NOFILE, &files);
    const int count = int(std::min<rlim_t>(rlim_t(wanted), files.rlim_cur > 256 ? files.rlim_cur - 256 : 1));
    if (count < wanted)
        std::printf("open-file limit %llu: %d stations instead of %d\n", (unsigned long long)files.rlim_cur,
                    count, wanted);

    const QString tmp = bench::OptionValue(arguments, QStringLiteral("tmp"), QDir::tempPath());
    QTemporaryDir folder(tmp + QStringLiteral("/bench_stations-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString root = folder.path();
    const QString server = root + QStringLiteral("/lumorasrv");
    if (!QFile::copy(bin + QStringLiteral("/lumorasrv"), server)) {
        std::fprintf(stderr, "cannot copy %s/lumorasrv\n", qPrintable(bin));
        return 1;
    }
    QProcess makedb;
    makedb.start(bin + QStringLiteral("/makedb"),
                 {root + QStringLiteral("/lumorasrv.cdb"), QStringLiteral("Bench"), QStringLiteral("bench")});
    if (!makedb.waitForFinished(60000) || makedb.exitStatus() != QProcess::NormalExit ||
        makedb.exitCode() != 0) {
        std::fprintf(stderr, "makedb failed: %s\n", makedb.readAllStandardError().constData());
        return 1;
    }
    const uint16_t port = FreePort();
    {
        QFile ini(root + QStringLiteral("/lumorasrv.ini"));
        if (!ini.open(QIODevice::WriteOnly) || ini.write("PORT=" + QByteArray::number(port) + "\r\n") < 0) {
            std::fprintf(stderr, "cannot write lumorasrv.ini\n");
            return 1;
        }
    }

    QProcess process;
    QProcessEnvironment environment = bench::PrivateEnvironment(root);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(root);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(root + QStringLiteral("/server.err"));
    bench::DieWithParent(process);
    process.start(server, {});
    if (!process.waitForStarted(30000)) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const qint64 pid = process.processId();
    const int64_t startNs = bench::NowNs();
    while (!PortOpen(port) && process.state() == QProcess::Running && !interrupted &&
           bench::NowNs() - startNs < 30 * SecondNs)
        ::usleep(50000);
    if (!PortOpen(port)) {
        std::fprintf(stderr, "the server is not listening on %u\n", port);
        bench::KillChild(process);
        return 1;
    }
    ::usleep(500000);

    std::printf("lumorasrv pid %lld on 127.0.0.1:%u, %d stations, LOGINREQ spread over %d ms, "
                "window %d s\n",
                pid, port, count, loginSpanMs, windowS);
    std::printf("server (cumulative CPU time, resident memory, threads):\n");
    const bench::ProcSample base = bench::ReadProc(pid);
    PrintSample("started, no station", base);

    tsimulation simulation(port, count);
    std::vector<tsimstation>& stations = simulation.Stations();

    // Connect and register every station.
    int64_t phaseNs = bench::NowNs();
    simulation.RunUntil(
        [&] {
            return simulation.Count(tstage::Idle) + simulation.Count(tstage::Connecting) +
                       simulation.Count(tstage::Named) ==
                   0;
        },
        phaseNs + 180 * SecondNs, [&] { simulation.ConnectStep(); });
    const double connectS = double(bench::NowNs() - phaseNs) / 1e9;
    const int ready = simulation.Count(tstage::Ready);
    const bench::ProcSample named = bench::ReadProc(pid);
    PrintSample("all connected and named", named);

    // Every ready station asks for a session, spread evenly over the span.
    phaseNs = bench::NowNs();
    std::vector<tsimstation*> asking;
    for (tsimstation& station : stations)
        if (station.stage == tstage::Ready)
            asking.push_back(&station);
    size_t next = 0;
    simulation.RunUntil([&] { return next == asking.size() && simulation.Count(tstage::LoginSent) == 0; },
                        phaseNs + int64_t(loginSpanMs) * 1000000 + 180 * SecondNs,
                        [&] {
                            const int64_t now = bench::NowNs();
                            while (next < asking.size() && now - phaseNs >= int64_t(loginSpanMs) * 1000000 *
                                                                                int64_t(next) /
                                                                                int64_t(asking.size())) {
                                tsimstation& station = *asking[next++];
                                if (station.stage != tstage::Ready)
                                    continue;
                                station.stage = tstage::LoginSent;
                                station.loginRequestNs = bench::NowNs();
                                simulation.SendCommand(station, "LOGINREQ");
                            }
                        });
    const double loginS = double(bench::NowNs() - phaseNs) / 1e9;
    const bench::ProcSample loggedIn = bench::ReadProc(pid);
    PrintSample("all in session", loggedIn);

    // Let the pushes of the logins pass, then time the session tick.
    simulation.RunUntil([] { return false; }, bench::NowNs() + 3 * SecondNs);
    const bench::ProcSample windowStart = bench::ReadProc(pid);
    simulation.SetRecording(true);
    phaseNs = bench::NowNs();
    simulation.RunUntil([] { return false; }, phaseNs + int64_t(windowS) * SecondNs);
    const double windowActualS = double(bench::NowNs() - phaseNs) / 1e9;
    simulation.SetRecording(false);
    const bench::ProcSample windowEnd = bench::ReadProc(pid);
    PrintSample("end of the measuring window", windowEnd);
    std::printf("  %-34s %8.1f MiB\n", "peak resident memory", double(windowEnd.peakKb) / 1024.0);

    // The server held again and again, its stations all in session.
    const int inSessionBeforeStalls = simulation.Count(tstage::InSession);
    simulation.WatchSilences();
    bool mainOnly = false;
    {
        tstall stall(pid_t(pid), stallMode == QStringLiteral("main"));
        mainOnly = stall.MainOnly();
        if (stallMode == QStringLiteral("main") && !mainOnly)
            std::printf("cannot trace the server (%s): the whole process is held instead\n",
                        std::strerror(errno));
        for (int i = 0; i < stalls && !interrupted; ++i) {
            stall.Hold();
            simulation.RunUntil([] { return false; }, bench::NowNs() + int64_t(stallS) * SecondNs,
                                [&] { stall.Service(); });
            stall.Release();
            simulation.RunUntil([] { return false; }, bench::NowNs() + int64_t(freeS) * SecondNs,
                                [&] { stall.Service(); });
        }
    }
    const bench::ProcSample stallsEnd = bench::ReadProc(pid);
    PrintSample("after the stalls", stallsEnd);

    const bool serverAlive = process.state() == QProcess::Running;
    bench::KillChild(process);

    std::printf("\nconnect + key exchange + NAME until PAY: %d of %d stations in %.1f s "
                "(server CPU %.2f ms per station)\n",
                ready, count, connectS, ready ? (named.cpuMs - base.cpuMs) / ready : 0.0);
    std::vector<double> latencies;
    for (const tsimstation& station : stations)
        if (station.stage == tstage::InSession)
            latencies.push_back(bench::Ms(station.loginNs - station.loginRequestNs));
    std::printf("LOGINREQ -> LOGIN: %zu of %zu stations in %.1f s; median %.2f ms, p99 %.2f ms, max %.2f ms "
                "(server CPU %.2f ms per login)\n",
                latencies.size(), asking.size(), loginS, bench::Median(latencies),
                bench::Percentile(latencies, 99),
                latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end()),
                latencies.empty() ? 0 : (loggedIn.cpuMs - named.cpuMs) / double(latencies.size()));
    PrintIntervals("TIME", stations, windowS);
    PrintIntervals("PRICE", stations, windowS);
    const double windowCpuMs = windowEnd.cpuMs - windowStart.cpuMs;
    const int inSession = simulation.Count(tstage::InSession);
    std::printf("server CPU in the window: %.1f %% of one core, %.3f %% per station in session\n",
                windowCpuMs / (windowActualS * 10.0),
                inSession ? windowCpuMs / (windowActualS * 10.0) / inSession : 0.0);
    std::printf("server memory per connection: %.1f KiB connected and named, %.1f KiB in session "
                "(resident growth over the idle server)\n",
                ready ? double(named.rssKb - base.rssKb) / ready : 0.0,
                inSession ? double(windowEnd.rssKb - base.rssKb) / inSession : 0.0);
    std::printf("goals with 1000 stations: LOGINREQ -> LOGIN p99 %.1f ms (goal under 20 ms), resident memory "
                "with every station in session %.1f MiB (goal under 150 MiB), CPU with every session running "
                "%.1f %% of one core (goal under 10 %%)\n",
                bench::Percentile(latencies, 99), double(windowEnd.rssKb) / 1024.0,
                windowCpuMs / (windowActualS * 10.0));
    int closed = 0, timedOut = 0, otherwise = 0;
    std::vector<double> silences;
    for (const tsimstation& station : stations) {
        if (station.stage == tstage::Failed && station.loginNs != 0) {
            closed += station.lostBy == -1 ? 1 : 0;
            timedOut += station.lostBy == ETIMEDOUT ? 1 : 0;
            otherwise += station.lostBy != -1 && station.lostBy != ETIMEDOUT ? 1 : 0;
        }
        if (station.loginNs != 0)
            silences.push_back(bench::Ms(tsimulation::LongestSilence(station)));
    }
    const int dropped = inSessionBeforeStalls - simulation.Count(tstage::InSession);
    const auto silentOver = [&](double ms) {
        return std::count_if(silences.begin(), silences.end(), [ms](double s) { return s > ms; });
    };
    std::printf("\n%d stalls of %d s (%s held), %d s apart, with %d stations in session:\n", stalls, stallS,
                mainOnly ? "the main thread" : "the whole process", freeS, inSessionBeforeStalls);
    std::printf("links dropped: %d (goal: none): closed by the server %d, timed out %d, otherwise %d\n",
                dropped, closed, timedOut, otherwise);
    std::printf("longest silence from the server per station (ms): median %.0f, p99 %.0f, worst %.0f; "
                "stations silent for over 30 s (which a station that took 30 s of silence for a dead "
                "link would have dialled again): %ld\n",
                bench::Median(silences), bench::Percentile(silences, 99),
                silences.empty() ? 0 : *std::max_element(silences.begin(), silences.end()),
                long(silentOver(30000)));
    std::printf("stations lost on the way: %d; server still running at the end: %s (killed now)\n",
                simulation.Count(tstage::Failed), serverAlive ? "yes" : "no");
    if (!serverAlive) {
        QFile errors(root + QStringLiteral("/server.err"));
        if (errors.open(QIODevice::ReadOnly))
            std::printf("server error output:\n%s\n", errors.readAll().right(4000).constData());
    }
    return interrupted ? 130 : 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return Run(QCoreApplication::arguments());
}
