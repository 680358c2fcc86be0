// Power requests against a mock logind (python3-dbusmock) on a private bus
// that this test starts and stops itself. The real system bus is never used:
// DBUS_SYSTEM_BUS_ADDRESS is pointed at the private bus before the first use
// of the system bus connection, and every test checks that it really is.
#include "platform/power.h"
#include "tests/support/testsupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString controlName = QStringLiteral("lumora-test-control");

// A child process that is ended when its guard goes, and by the kernel should
// this test program die first.
class Child {
public:
    Child() {
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    ~Child() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(-1);
        }
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

QDBusConnection Control() {
    return QDBusConnection(controlName);
}

bool LogindOnBus() {
    return Control().interface()->isServiceRegistered(loginService).value();
}

// The logind template of python3-dbusmock, owning org.freedesktop.login1 on
// the private bus until the guard goes.
class MockLogind {
public:
    explicit MockLogind(const QString& busAddress) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess& p = m_child->process();
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's interpreter, where the python3-dbusmock package lives.
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                 QStringLiteral("--template"), QStringLiteral("logind"), QStringLiteral("--logfile"),
                 testsupport::TempRoot() + QStringLiteral("/logind.log")});
        m_ready = p.waitForStarted() && testsupport::WaitFor(&LogindOnBus, 30000);
    }
    ~MockLogind() {
        const bool wasRunning = m_child->process().state() != QProcess::NotRunning;
        m_child.reset();
        // The bus drops the name when it sees the mock gone; wait for that so
        // the next test starts from an empty bus.
        if (wasRunning)
            testsupport::WaitFor([] { return !LogindOnBus(); }, 30000);
    }
    bool ready() const { return m_ready; }

    QDBusMessage callMock(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(loginService, loginPath, mockInterface, method);
        call.setArguments(arguments);
        return Control().call(call);
    }

    // The calls logged since the last ClearCalls: method name and arguments.
    QList<QPair<QString, QVariantList>> calls() {
        QList<QPair<QString, QVariantList>> result;
        const QDBusMessage reply = callMock(QStringLiteral("GetCalls"));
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
            for (QVariant& a : arguments)
                if (a.canConvert<QDBusVariant>())
                    a = a.value<QDBusVariant>().variant();
            result.append({name, arguments});
        }
        log.endArray();
        return result;
    }

private:
    std::unique_ptr<Child> m_child = std::make_unique<Child>();
    bool m_ready = false;
};

class Power : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString folder = testsupport::TempRoot() + QStringLiteral("/bus");
        QDir().mkpath(folder);
        QFile config(folder + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        // A bus of its own: no service activation, anyone may own any name.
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
                .arg(folder)
                .toUtf8());
        config.close();

        bus = new Child;
        QProcess& p = bus->process();
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address")});
        if (!p.waitForStarted())
            return;
        while (!p.canReadLine() && p.state() == QProcess::Running)
            p.waitForReadyRead(1000);
        busAddress = QString::fromUtf8(p.readLine()).trimmed();
        if (busAddress.isEmpty())
            return;

        qputenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.toUtf8());
        QDBusConnection::connectToBus(busAddress, controlName);
    }

    static void TearDownTestSuite() {
        QDBusConnection::disconnectFromBus(controlName);
        delete bus;
        bus = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(busAddress.isEmpty()) << "the private bus did not start";
        ASSERT_TRUE(Control().isConnected());
        // The system bus connection of this process must be the private bus:
        // both ends report the same bus id.
        const auto id = [](const QDBusConnection& c) {
            return QDBusReply<QString>(
                       c.call(QDBusMessage::createMethodCall(
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"))))
                .value();
        };
        ASSERT_TRUE(QDBusConnection::systemBus().isConnected());
        ASSERT_FALSE(id(Control()).isEmpty());
        ASSERT_EQ(id(QDBusConnection::systemBus()), id(Control())) << "the system bus is not the private bus";
    }

    static inline Child* bus = nullptr;
    static inline QString busAddress;
};

const struct {
    platform::PowerAction action;
    const char* method;
    const char* signature;
    QVariant argument;
} actions[] = {
    {platform::PowerAction::PowerOff, "PowerOff", "b", false},
    {platform::PowerAction::Reboot, "Reboot", "b", false},
    {platform::PowerAction::Hibernate, "Hibernate", "b", false},
    {platform::PowerAction::LogOff, "TerminateSession", "s", QStringLiteral("auto")},
};

} // namespace

TEST_F(Power, EachActionReachesLogind) {
    MockLogind logind(busAddress);
    ASSERT_TRUE(logind.ready());
    for (const auto& a : actions) {
        SCOPED_TRACE(a.method);
        logind.callMock(QStringLiteral("ClearCalls"));
        QString error = QStringLiteral("stale");
        EXPECT_TRUE(platform::RequestPowerAction(a.action, &error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        const auto calls = logind.calls();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].first, QLatin1String(a.method));
        ASSERT_EQ(calls[0].second.size(), 1);
        EXPECT_EQ(calls[0].second[0], a.argument);
    }
}

TEST_F(Power, RefusalIsReportedWithItsReason) {
    MockLogind logind(busAddress);
    ASSERT_TRUE(logind.ready());
    for (const auto& a : actions) {
        SCOPED_TRACE(a.method);
        const QDBusMessage replaced =
            logind.callMock(QStringLiteral("AddMethod"),
                            {managerInterface, QLatin1String(a.method), QLatin1String(a.signature), QString(),
                             QStringLiteral("raise dbus.exceptions.DBusException('Refused by the test', "
                                            "name='org.freedesktop.DBus.Error.AccessDenied')")});
        ASSERT_EQ(replaced.type(), QDBusMessage::ReplyMessage) << replaced.errorMessage().toStdString();
        QString error;
        EXPECT_FALSE(platform::RequestPowerAction(a.action, &error));
        EXPECT_TRUE(error.contains(QLatin1String("Refused by the test"))) << error.toStdString();
    }
}

TEST_F(Power, NoLogindIsAFailureWithAReason) {
    ASSERT_FALSE(LogindOnBus());
    for (const auto& a : actions) {
        SCOPED_TRACE(a.method);
        QString error;
        EXPECT_FALSE(platform::RequestPowerAction(a.action, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}
