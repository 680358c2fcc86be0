// Power requests against a mock logind (python3-dbusmock) on a private bus
// that this test starts and stops itself. The real system bus is never used:
// DBUS_SYSTEM_BUS_ADDRESS is pointed at the private bus before the first use
// of the system bus connection, and every test checks that it really is.
#include "platform/power.h"
#include "tests/support/mocklogind.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

class Power : public ::testing::Test {
protected:
    // The bus alone: each test that wants logind starts a fresh one.
    static void SetUpTestSuite() {
        bus = new testsupport::MockLogind(testsupport::MockLogind::Start::BusOnly);
    }

    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(bus->Ready()) << "the private bus did not start: " << bus->Error().toStdString();
        // The system bus connection of this process must be the private bus:
        // both ends report the same bus id.
        ASSERT_TRUE(bus->SystemBusIsPrivate()) << "the system bus is not the private bus";
    }

    // Each test leaves the bus without logind, as it found it.
    void TearDown() override { EXPECT_TRUE(bus->StopLogind()); }

    static inline testsupport::MockLogind* bus = nullptr;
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
    ASSERT_TRUE(bus->StartLogind()) << bus->Error().toStdString();
    for (const auto& a : actions) {
        SCOPED_TRACE(a.method);
        bus->ClearCalls();
        QString error = QStringLiteral("stale");
        EXPECT_TRUE(platform::RequestPowerAction(a.action, &error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        const auto calls = bus->Calls();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].first, QLatin1String(a.method));
        ASSERT_EQ(calls[0].second.size(), 1);
        EXPECT_EQ(calls[0].second[0], a.argument);
    }
}

TEST_F(Power, RefusalIsReportedWithItsReason) {
    ASSERT_TRUE(bus->StartLogind()) << bus->Error().toStdString();
    for (const auto& a : actions) {
        SCOPED_TRACE(a.method);
        ASSERT_TRUE(bus->Refuse(QLatin1String(a.method), QLatin1String(a.signature)))
            << bus->Error().toStdString();
        QString error;
        EXPECT_FALSE(platform::RequestPowerAction(a.action, &error));
        EXPECT_TRUE(error.contains(QLatin1String("Refused by the test"))) << error.toStdString();
    }
}

TEST_F(Power, NoLogindIsAFailureWithAReason) {
    ASSERT_FALSE(bus->LogindOnBus());
    for (const auto& a : actions) {
        SCOPED_TRACE(a.method);
        QString error;
        EXPECT_FALSE(platform::RequestPowerAction(a.action, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}
