// demologind <bus address>
//
// The login manager of the station that scripts/run starts: it owns
// org.freedesktop.login1 on the private bus given (never on the machine's
// system bus) and answers the station's power and log-off requests by
// printing one line each on its output, doing nothing else. The station's
// shutdown block gets a descriptor that blocks nothing.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");

void Report(const char* request) {
    std::printf("the demo station asked to %s; nothing was done\n", request);
    std::fflush(stdout);
}

class Manager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public slots:
    void PowerOff(bool) { Report("power off"); }
    void Reboot(bool) { Report("reboot"); }
    void Suspend(bool) { Report("suspend"); }
    void Hibernate(bool) { Report("hibernate"); }
    void TerminateSession(const QString&) { Report("log off"); }
    QDBusUnixFileDescriptor Inhibit(const QString&, const QString&, const QString&, const QString&) {
        // The descriptor is copied into the answer; ours is closed at once.
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QDBusUnixFileDescriptor block(fd);
        if (fd >= 0)
            ::close(fd);
        return block;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fputs("usage: demologind <bus address>\n", stderr);
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(args.at(1), QStringLiteral("demo"));
    Manager manager;
    if (!bus.isConnected() || !bus.registerObject(loginPath, &manager, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(loginService)) {
        std::fprintf(stderr, "demologind: cannot serve %s on %s: %s\n", qPrintable(loginService),
                     qPrintable(args.at(1)), qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "demologind.moc"
