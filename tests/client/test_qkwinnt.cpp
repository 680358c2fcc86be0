// The administrator test, the process protection, the question box, and the
// power actions against a mock logind on a private bus (never the real one).
#include "client/qkwinnt.h"
#include "common/messagebox.h"
#include "tests/support/mocklogind.h"
#include "tests/support/testsupport.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

// The platform checks report NT, but not NT4.
TEST(Platform, IsNT) {
    EXPECT_TRUE(IsNT());
    EXPECT_FALSE(IsNT4());
}

// IsAdministrator is only checked when the test runs as root. The account with uid 0 always counts
// as an administrator.
TEST(Administrator, RootAndAdministratorGroups) {
    if (::geteuid() == 0) {
        EXPECT_TRUE(IsAdministrator());
    }
    EXPECT_TRUE(IsAdministratorAccount(0));

    // nobody is in no administrator group, unless the process's groups say so.
    const uid_t nobody = 65534;
    // Uid 65534 alone is not an administrator. Any of the named groups present on the system makes
    // it one when that group is inside the counted part of the list: a count of 1 covers only
    // 65534.
    EXPECT_FALSE(IsAdministratorAccount(nobody));
    for (const char* name : {"sudo", "wheel", "admin"}) {
        const struct group* g = ::getgrnam(name);
        if (!g)
            continue;
        SCOPED_TRACE(name);
        const gid_t groups[] = {65534, g->gr_gid};
        EXPECT_TRUE(IsAdministratorAccount(nobody, groups, 2));
        EXPECT_FALSE(IsAdministratorAccount(nobody, groups, 1));
    }
    // Membership of the users group does not make an account an administrator.
    const struct group* other = ::getgrnam("users");
    if (other) {
        const gid_t groups[] = {other->gr_gid};
        EXPECT_FALSE(IsAdministratorAccount(nobody, groups, 1));
    }
    // An account that does not exist is no administrator.
    EXPECT_FALSE(IsAdministratorAccount(4000000000u));
}

// ProtectProcess clears the process's dumpable flag. The flag is set back to 1 afterwards so that
// later tests run as usual.
TEST(Protection, ProcessBecomesNonDumpable) {
    ASSERT_TRUE(ProtectProcess());
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
}

// A null window gives false. A minimized window is restored, and activation is polled with WaitFor
// because the window manager applies it later. Once the window is active, the call returns true.
TEST(Foreground, ShownWindowBecomesActive) {
    EXPECT_FALSE(ForceForegroundWindow(nullptr));
    QWidget window;
    window.show();
    window.showMinimized();
    ForceForegroundWindow(&window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(testsupport::WaitFor([&] { return window.isActiveWindow(); }));
    EXPECT_TRUE(ForceForegroundWindow(&window));
}

// With no queued answer, the box returns its default button: Yes when the second argument is true,
// No when it is false. A queued answer overrides the default, and each of the four calls records
// one Question box captioned Confirm.
TEST(Confirm, DefaultButtonAndAnswers) {
    msgbox::TakeShown();
    EXPECT_TRUE(ConfirmBox(QStringLiteral("Save?"), true));     // Enter on Yes
    EXPECT_FALSE(ConfirmBox(QStringLiteral("Reboot?"), false)); // Enter on No
    msgbox::QueueAnswer(QMessageBox::No);
    EXPECT_FALSE(ConfirmBox(QStringLiteral("q"), true));
    msgbox::QueueAnswer(QMessageBox::Yes);
    EXPECT_TRUE(ConfirmBox(QStringLiteral("q"), false));
    const auto shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0].caption, QStringLiteral("Confirm"));
    EXPECT_EQ(shown[0].text, QStringLiteral("Save?"));
    EXPECT_EQ(shown[0].kind, msgbox::Kind::Question);
}

namespace {

// One mock logind is shared by every test in this suite. It is created before the first test and
// deleted after the last, so state such as refusals carries over from one test to the next.
class Power : public ::testing::Test {
protected:
    static void SetUpTestSuite() { logind = new testsupport::MockLogind; }
    static void TearDownTestSuite() {
        delete logind;
        logind = nullptr;
    }
    // A mock that is missing a prerequisite skips the test. Any other failure, or a system bus
    // that is not the private one, stops the test before any power action is sent.
    void SetUp() override {
        if (!logind->Ready() && logind->Error().startsWith(QLatin1String("needs")))
            GTEST_SKIP() << logind->Error().toStdString();
        ASSERT_TRUE(logind->Ready()) << logind->Error().toStdString();
        ASSERT_TRUE(logind->SystemBusIsPrivate()) << "the system bus is not the private bus";
    }
    static inline testsupport::MockLogind* logind = nullptr;
};

// The force flag does not change the call. LogOff becomes TerminateSession with "auto", and the
// other actions pass false.
const struct {
    const char* name;
    std::function<bool()> action;
    const char* method;
    QVariant argument;
} actions[] = {
    {"LogOff", [] { return LogOff(false); }, "TerminateSession", QStringLiteral("auto")},
    {"LogOff forced", [] { return LogOff(true); }, "TerminateSession", QStringLiteral("auto")},
    {"RebootWindows", [] { return RebootWindows(false); }, "Reboot", false},
    {"RebootWindows forced", [] { return RebootWindows(true); }, "Reboot", false},
    {"PowerOff", [] { return PowerOff(false); }, "PowerOff", false},
    {"PowerOff forced", [] { return PowerOff(true); }, "PowerOff", false},
    {"Hibernate", [] { return Hibernate(false); }, "Hibernate", false},
    {"Hibernate forced", [] { return Hibernate(true); }, "Hibernate", false},
};

} // namespace

// Calls are cleared before each action, so exactly one call with one argument must follow it.
TEST_F(Power, EachActionIsOneLogindCall) {
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        logind->ClearCalls();
        EXPECT_TRUE(a.action());
        const auto calls = logind->Calls();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].first, QLatin1String(a.method));
        ASSERT_EQ(calls[0].second.size(), 1);
        EXPECT_EQ(calls[0].second[0], a.argument);
    }
}

// Runs last in this suite: the refusals stay in the mock.
TEST_F(Power, RefusalIsFalse) {
    // The D-Bus signatures, s for a string and b for a boolean, match the arguments that each
    // action sends.
    const struct {
        const char* method;
        const char* signature;
    } methods[] = {{"TerminateSession", "s"}, {"Reboot", "b"}, {"PowerOff", "b"}, {"Hibernate", "b"}};
    for (const auto& m : methods)
        ASSERT_TRUE(logind->Refuse(QLatin1String(m.method), QLatin1String(m.signature))) << m.method;
    // Once all four methods are refused, every action returns false. The refusals are never
    // lifted, which is why this test must stay after EachActionIsOneLogindCall, in the order
    // GoogleTest runs tests when shuffling is off.
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        EXPECT_FALSE(a.action());
    }
}
