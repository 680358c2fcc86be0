/*
 * Helpers shared by the tests: locations from the environment, a port free for both TCP and UDP, a
 * memory-capped child process, a wait that keeps the Qt event loop running, pictures saved for
 * inspection, file snapshots, and a scope that swaps the TZ variable. The functions stand apart
 * from one another, except that SaveArtifact on a widget grabs it and goes through the image
 * overload.
 */
#include "tests/support/testsupport.h"

#include "common/messagebox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>
#include <QWidget>
#include <cerrno>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

QString SourceDir() {
    return qEnvironmentVariable("LUMORA_SOURCE_DIR");
}

QString BinDir() {
    return qEnvironmentVariable("LUMORA_BIN_DIR");
}

bool IsRoot() {
    return ::geteuid() == 0;
}

uint16_t FreePort() {
    // Below the range the kernel hands out for port 0 and for outgoing
    // connections: a port handed back here is not given to another test's
    // listener or connection before the test binds it.
    int ephemeralLow = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        ephemeralLow = range.readAll().simplified().split(' ').value(0).toInt();
    const int low = 10000;
    const int high = ephemeralLow > low + 1000 ? ephemeralLow - 1 : 65535;
    for (;;) {
        const auto port = static_cast<uint16_t>(QRandomGenerator::system()->bounded(low, high + 1));
        QTcpServer tcp;
        // Busy for either protocol: draw again.
        if (!tcp.listen(QHostAddress::AnyIPv4, port))
            continue;
        QUdpSocket udp;
        if (udp.bind(QHostAddress::AnyIPv4, port))
            return port;
    }
}

int RunWithLittleMemory(qint64 headroom, const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The size of the address space now (the VmSize line, in KiB).
        QFile status(QStringLiteral("/proc/self/status"));
        qint64 size = -1;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                // "VmSize:  204800 kB" gives 209715200 bytes.
                if (line.startsWith("VmSize:"))
                    size = line.mid(7).simplified().split(' ').value(0).toLongLong() * 1024;
            }
        }
        const rlimit limit{rlim_t(size + headroom), rlim_t(size + headroom)};
        // Without a size there is nothing to add the headroom to, so the child gives up with 3.
        if (size < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        // Stays 2 when work throws; _exit ends the child without running exit handlers or
        // destructors inherited from the parent.
        int code = 2;
        try {
            code = work() ? 0 : 1;
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    // Retried while a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a timeout of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

bool SaveArtifact(QWidget* widget, const QString& name) {
    return SaveArtifact(widget->grab().toImage(), name);
}

bool SaveArtifact(const QImage& picture, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    return !picture.isNull() && picture.save(folder + QLatin1Char('/') + name);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString FileSnapshot(const QString& path) {
    // lstat reports a link as present even when its target is gone; the mode is printed in octal,
    // for example 100644 for a plain file.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("%1 %2:%3 %4")
        .arg(QString::fromLatin1(ReadFile(path).toHex()))
        .arg(st.st_uid)
        .arg(st.st_gid)
        .arg(st.st_mode, 0, 8);
}

QStringList BoxTexts() {
    QStringList texts;
    for (const msgbox::ShownBox& box : msgbox::TakeShown())
        texts << box.text;
    return texts;
}

ScopedTimeZone::ScopedTimeZone(const char* zone)
    : m_wasSet(qEnvironmentVariableIsSet("TZ"))
    , m_former(qgetenv("TZ")) {
    qputenv("TZ", zone);
    // tzset makes the C library read TZ again at once.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    // A TZ that was unset is restored as unset, not as an empty value.
    if (m_wasSet)
        qputenv("TZ", m_former);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace testsupport
