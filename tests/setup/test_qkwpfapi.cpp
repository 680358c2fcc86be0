// Firewall exceptions: four rules in order, no doubles, every rule of the
// name removed, blanks ignored, failures swallowed.
#include "setup/qkwpfapi.h"
#include "tests/setup/setupfixture.h"
#include "tests/support/mocklogind.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using setuptest::SetupRoot;

// Renders each rule as one line (name, program, direction/protocol, enabled, profiles, action,
// description), so whole rule sets compare as string lists and a mismatch prints readably. Each
// .arg call fills the lowest placeholder still open, so the order of the calls sets the field
// order.
QStringList Describe(const QVector<FirewallRule>& rules) {
    QStringList out;
    for (const FirewallRule& r : rules)
        out << QStringLiteral("%1 %2 %3/%4 %5 %6 %7 %8")
                   .arg(r.name, r.applicationName)
                   .arg(r.direction)
                   .arg(r.protocol)
                   .arg(r.enabled)
                   .arg(r.profiles)
                   .arg(r.action)
                   .arg(r.description);
    return out;
}

TEST(FirewallException, FourRulesInOrderOnceAndAllRemoved) {
    SetupRoot root;
    // A second view of the same rule file. The test reads through it after every change, so it
    // expects Rules() to show the file as it stands at that moment.
    const FileFirewall file(FirewallRuleFile());
    // The rule file sits inside the temporary setup root, so these writes stay away from the
    // machine's own rules.
    EXPECT_TRUE(FirewallRuleFile().startsWith(root.Root()));

    // The path and the name carry spaces at both ends; the expected rules below hold them trimmed.
    AddFirewallException(QStringLiteral("  /opt/lumora/lumorasrv "), QStringLiteral(" LumoraServer"));
    // Two directions times two protocols, direction first: 1/6, 1/17, 2/6, 2/17. Each rule has the
    // name as its description.
    const QStringList four{
        QStringLiteral("LumoraServer /opt/lumora/lumorasrv 1/6 1 7 1 LumoraServer"),
        QStringLiteral("LumoraServer /opt/lumora/lumorasrv 1/17 1 7 1 LumoraServer"),
        QStringLiteral("LumoraServer /opt/lumora/lumorasrv 2/6 1 7 1 LumoraServer"),
        QStringLiteral("LumoraServer /opt/lumora/lumorasrv 2/17 1 7 1 LumoraServer"),
    };
    // QStringList equality is order-sensitive, so this checks the sequence as well as the
    // contents.
    EXPECT_EQ(Describe(file.Rules()), four);

    // Twice: still four.
    AddFirewallException(QStringLiteral("/opt/lumora/lumorasrv"), QStringLiteral("LumoraServer"));
    EXPECT_EQ(Describe(file.Rules()), four);

    // A rule of the same name added by hand goes too; others stay.
    FileFirewall(FirewallRuleFile())
        .AddRule(FirewallRule{QStringLiteral("LumoraServer"), QStringLiteral("hand"), QStringLiteral("/x"), 1,
                              6, true, 1, 1});
    FileFirewall(FirewallRuleFile())
        .AddRule(FirewallRule{QStringLiteral("Other"), QStringLiteral("Other"), QStringLiteral("/y"), 1, 6,
                              true, 7, 1});
    // Removal goes by name: the four added rules and the hand-written one all go (five in total),
    // leaving only the rule named Other.
    RemoveFirewallException(QStringLiteral("/opt/lumora/lumorasrv"), QStringLiteral("LumoraServer"));
    ASSERT_EQ(file.Rules().size(), 1);
    EXPECT_EQ(file.Rules().at(0).name, QStringLiteral("Other"));

    // Blanks only: nothing changes.
    AddFirewallException(QStringLiteral("   "), QStringLiteral("LumoraServer"));
    AddFirewallException(QStringLiteral("/opt/lumora/lumorasrv"), QStringLiteral("  "));
    RemoveFirewallException(QStringLiteral("/opt/lumora/lumorasrv"), QStringLiteral(" "));
    EXPECT_EQ(file.Rules().size(), 1);
}

// A firewall whose removal removes nothing and whose second rule fails.
class StubbornFirewall : public FirewallBackend {
public:
    // Counts every call, throws on the second, and records the protocol only for calls that did
    // not throw.
    void AddRule(const FirewallRule& rule) override {
        ++adds;
        if (adds == 2)
            throw std::runtime_error("refused");
        added << rule.protocol;
    }
    // With HasRule always true and CountRules always one, the rule never appears to go away. A
    // removal repeated until the rule was gone would therefore never end.
    bool HasRule(const QString&) override { return true; }
    void RemoveRule(const QString&) override { ++removals; }
    int CountRules(const QString&) override { return 1; }
    int adds = 0;
    int removals = 0;
    QVector<int> added;
};

TEST(FirewallException, FailuresAreSwallowedAndARemovalLoopEnds) {
    SetupRoot root;
    auto stub = std::make_shared<StubbornFirewall>();
    // Points the exception functions at the stub; it is cleared straight after the call so later
    // tests get the default backend.
    SetFirewallBackendForTesting(stub);
    AddFirewallException(QStringLiteral("/opt/lumora/lumora"), QStringLiteral("LumoraClient"));
    SetFirewallBackendForTesting(nullptr);
    EXPECT_EQ(stub->removals, 1); // the rule that stays does not keep the loop going
    // The throw on the second add does not end the run: all four rules are still attempted.
    EXPECT_EQ(stub->adds, 4);
    // Call 1 adds 6. Call 2 (17) throws and is not recorded. Calls 3 and 4 add 6 and 17, giving
    // {6, 6, 17}.
    EXPECT_EQ(stub->added, (QVector<int>{6, 6, 17}));
}

TEST(FirewallException, AnUnreadableRuleFileChangesNothingAndRaisesNothing) {
    SetupRoot root;
    QDir().mkpath(FirewallRuleFile()); // a folder where the file should be
    // Reading and writing that path must fail, and both calls must swallow the failure instead of
    // letting it escape.
    EXPECT_NO_THROW(
        AddFirewallException(QStringLiteral("/opt/lumora/lumora"), QStringLiteral("LumoraClient")));
    EXPECT_NO_THROW(
        RemoveFirewallException(QStringLiteral("/opt/lumora/lumora"), QStringLiteral("LumoraClient")));
}

} // namespace

namespace {

// firewalld on a private system bus: the stand-in of firewalld_mock.py.
class FirewalldTest : public ::testing::Test {
protected:
    // One private bus is started for the whole suite and shared by every test; only the firewalld
    // process is started per test.
    static void SetUpTestSuite() {
        bus = new testsupport::MockLogind(testsupport::MockLogind::Start::BusOnly);
    }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(bus->Ready()) << bus->Error().toStdString();
        // The child gets this process's environment without the session bus address, and --system
        // sends it to the system bus.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_firewalld.setProcessEnvironment(environment);
        m_firewalld.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_firewalld.start(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                           QStringLiteral("--template"),
                           testsupport::SourceDir() + QStringLiteral("/tests/setup/firewalld_mock.py")});
        ASSERT_TRUE(m_firewalld.waitForStarted());
        // Starting the process is not enough: the test waits, with a limit of 20000, until
        // Running() sees the service on the bus.
        ASSERT_TRUE(testsupport::WaitFor([] { return FirewalldFirewall::Running(); }, 20000));
        // Set only once the mock answers, and unset in TearDown, so only these tests ask for the
        // firewalld backend.
        qputenv("LUMORA_FIREWALL", "firewalld");
    }
    void TearDown() override {
        qunsetenv("LUMORA_FIREWALL");
        m_firewalld.terminate();
        // Terminates first, kills the process if it has not ended within 5000 ms, then reaps it.
        if (!m_firewalld.waitForFinished(5000))
            m_firewalld.kill();
        m_firewalld.waitForFinished();
        // Waits for the service to leave the bus, so the next SetUp's Running() wait cannot be
        // satisfied by this instance.
        testsupport::WaitFor([] { return !FirewalldFirewall::Running(); }, 20000);
    }

    // The services, the default zone's services and the reload count.
    static QJsonObject State() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.fedoraproject.FirewallD1"), QStringLiteral("/org/fedoraproject/FirewallD1"),
            QStringLiteral("org.fedoraproject.FirewallD1"), QStringLiteral("TestState"));
        const QDBusMessage reply = QDBusConnection::systemBus().call(call);
        // The first reply argument is JSON text. If the call failed or the text is not an object,
        // this yields an empty object, and the checks fail instead of crashing.
        return QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).object();
    }

    static testsupport::MockLogind* bus;
    QProcess m_firewalld;
};

testsupport::MockLogind* FirewalldTest::bus = nullptr;

TEST_F(FirewalldTest, AnExceptionIsAServiceWithThePortInTheDefaultZone) {
    SetupRoot root;
    // The service name maps to its port/protocol pairs, one for TCP and one for UDP.
    const QJsonObject service{{QStringLiteral("LumoraServer"),
                               QJsonArray{QJsonArray{QStringLiteral("57577"), QStringLiteral("tcp")},
                                          QJsonArray{QStringLiteral("57577"), QStringLiteral("udp")}}}};
    AddFirewallException(QStringLiteral("/opt/lumora/lumorasrv"), QStringLiteral("LumoraServer"));
    QJsonObject state = State();
    EXPECT_EQ(state.value(QStringLiteral("services")).toObject(), service);
    EXPECT_EQ(state.value(QStringLiteral("zone")).toArray(), QJsonArray{QStringLiteral("LumoraServer")});
    // A positive reload count shows that a reload followed the change.
    EXPECT_GT(state.value(QStringLiteral("reloads")).toInt(), 0);

    // Again: the same service, not a second one.
    AddFirewallException(QStringLiteral("/opt/lumora/lumorasrv"), QStringLiteral("LumoraServer"));
    state = State();
    EXPECT_EQ(state.value(QStringLiteral("services")).toObject(), service);
    EXPECT_EQ(state.value(QStringLiteral("zone")).toArray(), QJsonArray{QStringLiteral("LumoraServer")});

    RemoveFirewallException(QStringLiteral("/opt/lumora/lumorasrv"), QStringLiteral("LumoraServer"));
    state = State();
    // Removal clears both the service and its entry in the default zone.
    EXPECT_TRUE(state.value(QStringLiteral("services")).toObject().isEmpty());
    EXPECT_TRUE(state.value(QStringLiteral("zone")).toArray().isEmpty());
    // Nothing to remove: quiet.
    EXPECT_NO_THROW(
        RemoveFirewallException(QStringLiteral("/opt/lumora/lumorasrv"), QStringLiteral("LumoraServer")));
}

TEST_F(FirewalldTest, AFirewallThatGoesAwayChangesNothingAndRaisesNothing) {
    SetupRoot root;
    m_firewalld.kill();
    m_firewalld.waitForFinished();
    // Waits until the bus no longer shows the service, so the calls below really meet an absent
    // firewall.
    ASSERT_TRUE(testsupport::WaitFor([] { return !FirewalldFirewall::Running(); }, 20000));
    EXPECT_NO_THROW(
        AddFirewallException(QStringLiteral("/opt/lumora/lumora"), QStringLiteral("LumoraClient")));
    EXPECT_NO_THROW(
        RemoveFirewallException(QStringLiteral("/opt/lumora/lumora"), QStringLiteral("LumoraClient")));
    EXPECT_FALSE(QFileInfo::exists(FirewallRuleFile())); // the rule file is not the fallback
}

} // namespace
