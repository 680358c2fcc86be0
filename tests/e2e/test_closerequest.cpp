// The server and the station as real processes: the single-instance test at
// start, the ADMIN switch, and the installer's close request.
#include "common/u_shared.h"
#include "platform/winmsg.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Generous bounds for a process to start or end; they only limit how long a
// broken build makes the test wait.
constexpr int startBoundMs = 30000;

// Every process a test starts, killed at the end whatever happened.
class Programs {
public:
    ~Programs() {
        for (const auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(startBoundMs);
            }
        }
    }

    QProcess* Start(const QString& program, const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(testsupport::BinDir() + QLatin1Char('/') + program, arguments);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// Posts a message and waits until the receiver has handled it and closed the
// connection.
bool PostAndWaitForHandling(const QString& windowClass, uint32_t msg, int32_t wparam, int32_t lparam) {
    const QByteArray path = QFile::encodeName(winmsg::EndpointPath(windowClass));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const QByteArray bytes = winmsg::EncodeMessage(msg, wparam, lparam);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) != bytes.size()) {
        ::close(fd);
        return false;
    }
    ::shutdown(fd, SHUT_WR);
    const bool handled = testsupport::WaitFor(
        [fd] {
            char buffer[16];
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        startBoundMs);
    ::close(fd);
    return handled;
}

int32_t CheckValue(int32_t wparam) {
    return static_cast<int32_t>(static_cast<uint32_t>(CloseCheckValue(wparam)));
}

struct ProgramCase {
    const char* program;
    QString windowClass;
    const char* adminSwitch;
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.program;
}

class CloseRequestTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(CloseRequestTest, SingleInstanceAdminAndCloseRequest) {
    const ProgramCase& c = GetParam();
    const QString program = QString::fromLatin1(c.program);
    ASSERT_TRUE(QFile::exists(testsupport::BinDir() + QLatin1Char('/') + program));
    ASSERT_FALSE(winmsg::FindWindow(c.windowClass));
    Programs programs;

    QProcess* first = programs.Start(program, {});
    ASSERT_TRUE(testsupport::WaitFor([&] { return winmsg::FindWindow(c.windowClass); }, startBoundMs));

    // A second start ends at once while the first runs.
    QProcess* second = programs.Start(program, {});
    ASSERT_TRUE(second->waitForFinished(startBoundMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);

    // With ADMIN a further one starts all the same.
    QProcess* admin = programs.Start(program, {QString::fromLatin1(c.adminSwitch)});
    ASSERT_TRUE(admin->waitForStarted(startBoundMs));

    // Close requests that do not carry the check value are handled and
    // ignored: afterwards the first still holds the window, so another start
    // still ends at once.
    const int32_t wparam = 0x1234567;
    struct Wrong {
        uint32_t msg;
        int32_t wparam;
        int32_t lparam;
    };
    const Wrong wrong[] = {
        {WM_QUITREQUEST, wparam, CheckValue(wparam) ^ 1},
        {WM_QUITREQUEST, wparam, CheckValue(wparam) ^ static_cast<int32_t>(0x80000000u)},
        {WM_QUITREQUEST, wparam + 1, CheckValue(wparam)},
        {WM_QUITREQUEST, wparam, 0},
        {WM_QUITREQUEST + 1, wparam, CheckValue(wparam)},
    };
    for (const Wrong& w : wrong)
        ASSERT_TRUE(PostAndWaitForHandling(c.windowClass, w.msg, w.wparam, w.lparam));
    QProcess* third = programs.Start(program, {});
    ASSERT_TRUE(third->waitForFinished(startBoundMs));
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(winmsg::FindWindow(c.windowClass));

    // The right one ends it.
    ASSERT_TRUE(winmsg::PostMessage(c.windowClass, WM_QUITREQUEST, wparam, CheckValue(wparam)));
    ASSERT_TRUE(first->waitForFinished(startBoundMs));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_FALSE(winmsg::FindWindow(c.windowClass));

    // The ADMIN instance lived through all of that.
    EXPECT_EQ(admin->state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Programs, CloseRequestTest,
                         ::testing::Values(ProgramCase{"lumorasrv", ServerWindowClass, "/ADMIN"},
                                           ProgramCase{"lumora", StationWindowClass, "-admin"}),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                             return std::string(info.param.program);
                         });

} // namespace
