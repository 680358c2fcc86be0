#include "common/u_common.h"

#include "common/qkutils.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

template <typename Text> void SplitAtImpl(Text& S, const Text& separator, Text& token) {
    // An empty separator is never found: callers loop until S is empty.
    const qsizetype p = separator.isEmpty() ? -1 : S.indexOf(separator);
    if (p < 0) {
        token.clear();
        S.clear();
        return;
    }
    token = TrimControl(S.left(p));
    S.remove(0, p + separator.size());
}

template <typename Text>
void SplitCommandImpl(const Text& line, Text& command, Text& argument, const Text& blank) {
    const qsizetype p = line.indexOf(blank);
    if (p < 0) {
        command = line;
        argument.clear();
        return;
    }
    command = TrimControl(line.left(p));
    argument = TrimControl(line.mid(p + 1));
}

} // namespace

QByteArray TrimControl(const QByteArray& s) {
    // Bytes compare unsigned, so UTF-8 lead and continuation bytes stay.
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && static_cast<uint8_t>(s[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<uint8_t>(s[end - 1]) <= 32)
        --end;
    return s.mid(begin, end - begin);
}

QString TrimControl(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s[begin].unicode() <= 32)
        ++begin;
    while (end > begin && s[end - 1].unicode() <= 32)
        --end;
    return s.mid(begin, end - begin);
}

void SplitAt(QByteArray& S, const QByteArray& separator, QByteArray& token) {
    SplitAtImpl(S, separator, token);
}

void SplitAt(QString& S, const QString& separator, QString& token) {
    SplitAtImpl(S, separator, token);
}

void SplitCommand(const QByteArray& line, QByteArray& command, QByteArray& argument) {
    SplitCommandImpl(line, command, argument, QByteArray(" "));
}

void SplitCommand(const QString& line, QString& command, QString& argument) {
    SplitCommandImpl(line, command, argument, QStringLiteral(" "));
}

QByteArray LocalAddressList() {
    // Taken from the interfaces, never by resolving the host name: that gives
    // 127.0.1.1 on many Linux systems, and stations could not be answered.
    QByteArray list;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
                continue;
            list += ip.toString().toLatin1();
            list += "\r\n";
        }
    }
    return list;
}

const QString& LocalComputerName() {
    static const QString name = GetComputerNameText();
    return name;
}

bool WatchLinkLiveness(int socket) {
    const int on = 1;
    const int idle = LinkIdleBeforeProbeS;
    const int interval = LinkProbeIntervalS;
    // With a user timeout set, the kernel ends a probed link after that
    // time rather than after a count of probes; the count only matters to
    // kernels without it.
    const int probes = (LinkDeadAfterMs / 1000 - idle) / interval;
    const unsigned int timeout = LinkDeadAfterMs;
    bool ok = ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    ok = ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 && ok;
    ok = ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 && ok;
    ok = ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 && ok;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout) == 0 && ok;
}
