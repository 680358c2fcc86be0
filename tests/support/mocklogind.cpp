/*
 * Runs a private dbus-daemon from a config written into a temporary folder, reads its address from
 * the daemon's standard output, points this process's system bus address at it and opens a named
 * control connection; then runs python3-dbusmock's logind template against that bus. Private holds
 * both processes, the address, the last error and the busUp and ready flags, and MockLogind's
 * methods forward to it. Every request to the mock goes over the control connection to the
 * org.freedesktop.DBus.Mock interface. StartBus must succeed before StartLogind does anything, and
 * the destructor ends logind before the bus.
 */
#include "tests/support/mocklogind.h"
#include "tests/support/testsupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

namespace testsupport {

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString controlName = QStringLiteral("lumora-mocklogind-control");

// Asks the process to end, waits up to five seconds, then kills it and waits with no limit; a
// process that is not running is left alone.
void Stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(-1);
    }
}

// Asks the bus daemon for its id; a failed call gives an empty string.
QString BusId(const QDBusConnection& c) {
    return QDBusReply<QString>(c.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                                     QStringLiteral("org.freedesktop.DBus"),
                                                                     QStringLiteral("GetId"))))
        .value();
}

} // namespace

struct MockLogind::Private {
    // Holds bus.conf and the bus socket.
    QTemporaryDir folder{TempRoot() + QStringLiteral("/logind-XXXXXX")};
    QProcess daemon;
    QProcess logind;
    QString address;
    QString error;
    // Set once by the constructor from StartBus; LogindOnBus, StopLogind and StartLogind check it
    // before touching the bus.
    bool busUp = false;
    bool ready = false;

    // The connection that StartBus opened under controlName; it is not connected before then.
    QDBusConnection Control() const { return QDBusConnection(controlName); }

    QDBusMessage CallMock(const QString& method, const QVariantList& arguments = {}) const {
        QDBusMessage call = QDBusMessage::createMethodCall(loginService, loginPath, mockInterface, method);
        call.setArguments(arguments);
        return Control().call(call);
    }

    // Stops at the first failing step, with the reason in error.
    bool StartBus() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
            !QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/dbusmock/__init__.py"))) {
            error = QStringLiteral("needs dbus-daemon and python3-dbusmock");
            return false;
        }
        // A bus of its own: no service activation, anyone may own any name.
        QFile config(folder.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write ") + config.fileName();
            return false;
        }
        // The socket goes in the temporary folder, and the policy lets any client own any name, so
        // the mock may take org.freedesktop.login1.
        config.write(
            QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=%1/socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                .arg(folder.path())
                .toUtf8());
        config.close();

        for (QProcess* p : {&daemon, &logind}) {
            // If the test program dies, the kernel kills both children.
            p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address")});
        // With --print-address the daemon writes its address as its first line; this waits up to
        // 20 seconds for that line.
        if (!daemon.waitForStarted() || !WaitFor([&] { return daemon.canReadLine(); }, 20000)) {
            error = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        if (address.isEmpty()) {
            error = QStringLiteral("dbus-daemon gave no address");
            return false;
        }
        // Must be set before Qt's first system bus connection, because Qt keeps that connection
        // for the whole process.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        QDBusConnection::connectToBus(address, controlName);
        if (!Control().isConnected()) {
            error = QStringLiteral("cannot connect to the private bus");
            return false;
        }
        return true;
    }

    bool LogindOnBus() const {
        // Checking busUp first keeps an unconnected control connection from being queried.
        return busUp && Control().interface()->isServiceRegistered(loginService).value();
    }

    bool StopLogind() {
        Stop(logind);
        // The bus drops the name when it sees the mock gone.
        return !busUp || WaitFor([&] { return !LogindOnBus(); }, 30000);
    }

    bool StartLogind() {
        if (!busUp)
            return false;
        // Ends any earlier mock first, so the new one starts with no logged calls and no refusals.
        if (!StopLogind()) {
            error = QStringLiteral("the earlier mock logind kept its name");
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        // The child gets only the private bus address; the session bus address is removed from its
        // environment.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        logind.setProcessEnvironment(env);
        // Debian's interpreter, where the python3-dbusmock package lives.
        logind.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                      QStringLiteral("--template"), QStringLiteral("logind")});
        if (!logind.waitForStarted() || !WaitFor([&] { return LogindOnBus(); }, 30000)) {
            error = QStringLiteral("the mock logind did not start");
            return false;
        }
        return true;
    }
};

MockLogind::MockLogind(Start start)
    : d(std::make_unique<Private>()) {
    d->busUp = d->StartBus();
    // Ready means the bus came up and, unless BusOnly was asked for, the mock logind owns its
    // name.
    d->ready = d->busUp && (start == Start::BusOnly || d->StartLogind());
}

// Logind ends while the bus still runs; the control connection closes before the daemon stops.
MockLogind::~MockLogind() {
    Stop(d->logind);
    QDBusConnection::disconnectFromBus(controlName);
    Stop(d->daemon);
}

bool MockLogind::Ready() const {
    return d->ready;
}

QString MockLogind::Error() const {
    return d->error;
}

bool MockLogind::StartLogind() {
    return d->StartLogind();
}

bool MockLogind::StopLogind() {
    return d->StopLogind();
}

bool MockLogind::LogindOnBus() const {
    return d->LogindOnBus();
}

bool MockLogind::SystemBusIsPrivate() const {
    const QDBusConnection system = QDBusConnection::systemBus();
    if (!d->busUp || !system.isConnected())
        return false;
    // Both connections reach the same daemon when the ids match; an empty id is excluded so that
    // two failed calls do not count as a match.
    const QString id = BusId(d->Control());
    return !id.isEmpty() && id == BusId(system);
}

QList<QPair<QString, QVariantList>> MockLogind::Calls() const {
    QList<QPair<QString, QVariantList>> result;
    // The reply holds one array of structures, each a timestamp, a method name and its arguments.
    const QDBusMessage reply = d->CallMock(QStringLiteral("GetCalls"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return result;
    const QDBusArgument log = reply.arguments().first().value<QDBusArgument>();
    log.beginArray();
    while (!log.atEnd()) {
        quint64 when;
        QString name;
        QVariantList arguments;
        log.beginStructure();
        log >> when >> name >> arguments;
        log.endStructure();
        // Unwraps D-Bus variants so tests compare plain values.
        for (QVariant& a : arguments)
            if (a.canConvert<QDBusVariant>())
                a = a.value<QDBusVariant>().variant();
        result.append({name, arguments});
    }
    log.endArray();
    return result;
}

void MockLogind::ClearCalls() {
    d->CallMock(QStringLiteral("ClearCalls"));
}

bool MockLogind::Refuse(const QString& method, const QString& signature) {
    const QDBusMessage reply =
        d->CallMock(QStringLiteral("AddMethod"),
                    {QStringLiteral("org.freedesktop.login1.Manager"), method, signature, QString(),
                     QStringLiteral("raise dbus.exceptions.DBusException('Refused by the test', "
                                    "name='org.freedesktop.DBus.Error.AccessDenied')")});
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    // The mock's error message becomes the reason reported by Error.
    d->error = reply.errorMessage();
    return false;
}

} // namespace testsupport
