// The real station program against a fake server in this process.
//
// The station runs from a copy in a temporary folder, with lumora.ini
// pointing at 127.0.0.1 and a free port (it never looks for a server by
// broadcast), with the ADMIN switch, on a private Xvfb display that this
// benchmark starts. The benchmark watches that display's root window: the
// lock screen is the full-screen override-redirect window, so the moment it
// is unmapped or mapped again is the station's visible reaction. Rounds of
// LOGIN and LOGOUT lines are sent the way the server sends them (TIME,
// PRICE and LIMIT first, then the command and its event word), and the time
// from writing the LOGIN or LOGOUT line to the lock screen's change is
// taken. The station's resident memory is read from /proc when idle
// (locked) and in session. Figures are printed; nothing is judged.
//
//   bench_station [--rounds N] [--bin DIR]

#include "bench/benchtools.h"
#include "common/qkxh2.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnSignal(int) {
    interrupted = 1;
}

// A window that went away between its event and our question about it is
// not an error worth ending for.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

constexpr int64_t MsNs = 1000000;
constexpr QByteArrayView ServerKey = "5A6B7C8D";

// The display, the listener and the one station connection, pumped by one
// poll loop.
class tharness {
public:
    Display* display = nullptr;
    int screenWidth = 0;
    int screenHeight = 0;
    int listener = -1;
    int peer = -1;
    QByteArray input;
    QByteArray receiveKey = DefaultCipherKey;
    QByteArray sendKey = DefaultCipherKey;
    QByteArrayList lines; // plain lines from the station

    Window lockWindow = 0;
    bool lockMapped = false;
    int64_t lockChangeNs = 0; // when the lock screen last changed
    int64_t otherMapNs = 0;   // when another top-level window was last mapped

    ~tharness() {
        if (peer >= 0)
            ::close(peer);
        if (listener >= 0)
            ::close(listener);
        if (display)
            XCloseDisplay(display);
    }

    // Pumps until done() holds or timeoutMs passes; true when done() held.
    bool Pump(const std::function<bool()>& done, int timeoutMs) {
        const int64_t deadline = bench::NowNs() + int64_t(timeoutMs) * MsNs;
        for (;;) {
            DrainX();
            if (done())
                return true;
            const int64_t left = deadline - bench::NowNs();
            if (left <= 0 || interrupted)
                return false;
            pollfd fds[3] = {
                {ConnectionNumber(display), POLLIN, 0}, {listener, POLLIN, 0}, {peer, POLLIN, 0}};
            const int n = ::poll(fds, peer >= 0 ? 3 : 2, int(std::min<int64_t>(left / MsNs + 1, 50)));
            if (n <= 0)
                continue;
            if (fds[1].revents & POLLIN)
                Accept();
            if (peer >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
                Read();
        }
    }

    void Send(const QByteArray& plain) {
        const QByteArray line = Encipher(plain, sendKey) + "\r\n";
        if (peer >= 0)
            ::send(peer, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
    }

    bool HasLine(const QByteArray& prefix) const {
        for (const QByteArray& line : lines)
            if (line.startsWith(prefix))
                return true;
        return false;
    }

private:
    void Accept() {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (peer >= 0)
            ::close(peer);
        peer = fd;
        const int one = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        input.clear();
        lines.clear();
        receiveKey = sendKey = DefaultCipherKey;
        // The server's own key comes first, under the fixed key.
        Send("XHKEY " + ServerKey.toByteArray());
        sendKey = ServerKey.toByteArray();
    }

    void Read() {
        char chunk[4096];
        const ssize_t n = ::recv(peer, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            ::close(peer);
            peer = -1;
            return;
        }
        input.append(chunk, n);
        qsizetype lf;
        while ((lf = input.indexOf('\n')) >= 0) {
            QByteArray line = input.left(lf);
            input.remove(0, lf + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            const QByteArray plain = Decipher(line, receiveKey);
            if (plain.startsWith("XHKEY "))
                receiveKey = plain.mid(6);
            lines << plain;
        }
    }

    void DrainX() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            const int64_t now = bench::NowNs();
            if (event.type == MapNotify) {
                const Window window = event.xmap.window;
                if (window == lockWindow || (event.xmap.override_redirect && IsFullScreen(window))) {
                    lockWindow = window;
                    lockMapped = true;
                    lockChangeNs = now;
                } else if (!event.xmap.override_redirect) {
                    otherMapNs = now;
                }
            } else if (event.type == UnmapNotify && event.xunmap.window == lockWindow) {
                lockMapped = false;
                lockChangeNs = now;
            } else if (event.type == DestroyNotify && event.xdestroywindow.window == lockWindow) {
                lockWindow = 0;
                lockMapped = false;
            }
        }
    }

    bool IsFullScreen(Window window) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes))
            return false;
        return attributes.width >= screenWidth && attributes.height >= screenHeight;
    }
};

// Kills the process when it goes out of scope.
struct tkillguard {
    QProcess& process;
    bool gentle = false;
    ~tkillguard() { bench::KillChild(process, gentle); }
};

// A port free for both TCP and UDP on every IPv4 address: the station binds
// its discovery socket to the same port.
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

// Starts Xvfb on a display number it picks itself; the number, or -1.
int StartXvfb(QProcess& xvfb) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    // The write end is inherited by Xvfb (no close-on-exec), which writes
    // the display number to it once it accepts clients.
    bench::DieWithParent(xvfb);
    xvfb.setStandardOutputFile(QProcess::nullDevice());
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QString::number(pipe[1]), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x800x24")});
    ::close(pipe[1]);
    QByteArray number;
    if (xvfb.waitForStarted(10000)) {
        const int64_t deadline = bench::NowNs() + 15000 * MsNs;
        while (!number.endsWith('\n') && bench::NowNs() < deadline) {
            pollfd wait{pipe[0], POLLIN, 0};
            if (::poll(&wait, 1, 200) <= 0)
                continue;
            char c;
            if (::read(pipe[0], &c, 1) != 1)
                break;
            number += c;
        }
    }
    ::close(pipe[0]);
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    return ok && number.endsWith('\n') ? display : -1;
}

void PrintLatencies(const char* label, const std::vector<double>& values, int missed) {
    std::printf("%-44s n=%zu  median %7.2f ms  p95 %7.2f ms  max %7.2f ms  (no reaction within 5 s: %d)\n",
                label, values.size(), bench::Median(values), bench::Percentile(values, 95),
                values.empty() ? 0 : *std::max_element(values.begin(), values.end()), missed);
}

int Run(const QStringList& arguments) {
    const int rounds = bench::OptionValue(arguments, QStringLiteral("rounds"), QStringLiteral("50")).toInt();
    const QString bin = bench::ProgramDir(bench::OptionValue(arguments, QStringLiteral("bin")));
    if (rounds < 1) {
        std::fprintf(stderr, "usage: bench_station [--rounds N] [--bin DIR]\n");
        return 2;
    }
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString root = folder.path();
    const QString station = root + QStringLiteral("/lumora");
    if (!QFile::copy(bin + QStringLiteral("/lumora"), station)) {
        std::fprintf(stderr, "cannot copy %s/lumora\n", qPrintable(bin));
        return 1;
    }

    // Ended in reverse order on every way out: the station, the display
    // connection, then Xvfb.
    QProcess xvfb;
    const tkillguard xvfbGuard{xvfb, true};
    const int displayNumber = StartXvfb(xvfb);
    if (displayNumber < 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const QByteArray displayName = ':' + QByteArray::number(displayNumber);

    int result = 1;
    QProcess lumora;
    tharness harness;
    const tkillguard lumoraGuard{lumora};
    {
        XSetErrorHandler(&IgnoreXError);
        harness.display = XOpenDisplay(displayName.constData());
        if (!harness.display) {
            std::fprintf(stderr, "cannot open display %s\n", displayName.constData());
            return 1;
        }
        harness.screenWidth = DisplayWidth(harness.display, DefaultScreen(harness.display));
        harness.screenHeight = DisplayHeight(harness.display, DefaultScreen(harness.display));
        XSelectInput(harness.display, DefaultRootWindow(harness.display), SubstructureNotifyMask);
        XFlush(harness.display);

        const uint16_t port = FreePort();
        harness.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(harness.listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (port == 0 ||
            ::bind(harness.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(harness.listener, 4) != 0) {
            std::fprintf(stderr, "no loopback port to listen on\n");
            return 1;
        }
        {
            QFile ini(root + QStringLiteral("/lumora.ini"));
            if (!ini.open(QIODevice::WriteOnly) ||
                ini.write("server=127.0.0.1\r\nport=" + QByteArray::number(port) + "\r\nlogin=enable\r\n") <
                    0) {
                std::fprintf(stderr, "cannot write lumora.ini\n");
                return 1;
            }
        }

        QProcessEnvironment environment = bench::PrivateEnvironment(root);
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(displayName));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("XAUTHORITY"));
        lumora.setProcessEnvironment(environment);
        lumora.setWorkingDirectory(root);
        lumora.setStandardOutputFile(QProcess::nullDevice());
        lumora.setStandardErrorFile(root + QStringLiteral("/lumora.err"));
        bench::DieWithParent(lumora);
        const int64_t startNs = bench::NowNs();
        lumora.start(station, {QStringLiteral("/ADMIN")});
        if (!lumora.waitForStarted(10000)) {
            std::fprintf(stderr, "the station did not start\n");
            return 1;
        }
        const qint64 pid = lumora.processId();

        const bool named = harness.Pump([&] { return harness.HasLine("NAME "); }, 30000);
        const bool locked = harness.Pump([&] { return harness.lockMapped; }, 10000);
        if (!named || !locked) {
            std::fprintf(stderr, "the station %s\n",
                         !named ? "did not connect and send NAME" : "showed no lock screen");
        } else {
            std::printf("lumora pid %lld on display %s, fake server 127.0.0.1:%u; NAME after %.0f ms\n", pid,
                        displayName.constData(), port, bench::Ms(bench::NowNs() - startNs));
            // The free computer's greeting, as the server sends it.
            harness.Send("PASSWORD ");
            harness.Send("TIME 00:00");
            harness.Send("PRICE 0.00");
            harness.Send("LIMIT ");
            harness.Send("LOGOUT ");
            harness.Send("PAY ");
            harness.Pump([] { return false; }, 3000);
            const bench::ProcSample idle = bench::ReadProc(pid);

            std::vector<double> toUnlock, toLock, toInfo;
            int missedUnlock = 0, missedLock = 0;
            bench::ProcSample inSession;
            for (int round = 0; round < rounds && !interrupted && lumora.state() == QProcess::Running;
                 ++round) {
                for (int i = 0; i < 3; ++i) {
                    harness.Send("TIME 00:00");
                    harness.Send("PRICE 0.00");
                    harness.Send("LIMIT ");
                }
                harness.Pump([] { return false; }, 100);
                harness.otherMapNs = 0;
                int64_t sentNs = bench::NowNs();
                harness.Send("LOGIN ");
                harness.Send("ONLOGIN ");
                if (harness.Pump([&] { return !harness.lockMapped; }, 5000))
                    toUnlock.push_back(bench::Ms(harness.lockChangeNs - sentNs));
                else
                    ++missedUnlock;
                harness.Pump([] { return false; }, round == 0 ? 3000 : 200);
                if (harness.otherMapNs > sentNs)
                    toInfo.push_back(bench::Ms(harness.otherMapNs - sentNs));
                if (round == 0)
                    inSession = bench::ReadProc(pid);

                harness.Send("TIME 00:01");
                harness.Send("PRICE 1.00");
                harness.Send("LIMIT ");
                harness.Pump([] { return false; }, 100);
                sentNs = bench::NowNs();
                harness.Send("LOGOUT ");
                harness.Send("ONLOGOUT ");
                if (harness.Pump([&] { return harness.lockMapped; }, 5000))
                    toLock.push_back(bench::Ms(harness.lockChangeNs - sentNs));
                else
                    ++missedLock;
                harness.Send("PAY ");
                harness.Pump([] { return false; }, 200);
            }
            harness.Pump([] { return false; }, 2000);
            const bench::ProcSample after = bench::ReadProc(pid);

            std::printf(
                "%d rounds of LOGIN and LOGOUT; time from writing the line to the lock screen's change "
                "on the display:\n",
                rounds);
            PrintLatencies("LOGIN -> lock screen unmapped", toUnlock, missedUnlock);
            PrintLatencies("LOGOUT -> lock screen mapped", toLock, missedLock);
            PrintLatencies("LOGIN -> info window mapped", toInfo, 0);
            std::printf(
                "station resident memory: idle (locked) %.1f MiB, in session %.1f MiB, idle after the "
                "rounds %.1f MiB, peak %.1f MiB; CPU used %.0f ms\n",
                double(idle.rssKb) / 1024.0, double(inSession.rssKb) / 1024.0, double(after.rssKb) / 1024.0,
                double(after.peakKb) / 1024.0, after.cpuMs);
            result = interrupted ? 130 : 0;
        }
        if (lumora.state() != QProcess::Running) {
            QFile errors(root + QStringLiteral("/lumora.err"));
            if (errors.open(QIODevice::ReadOnly))
                std::printf("the station ended early; its error output:\n%s\n",
                            errors.readAll().right(4000).constData());
        }
    }
    return result;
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
