// The server and the station as real processes: the single-instance test at
// start, the ADMIN switch, and the installer's close request. Each program
// runs from a copy of its own in a network namespace made by the test: the
// server with its database, the station as an ordinary user (an
// administrator would get the configuration form) dialling a server on its
// namespace's loopback.
#include "common/u_shared.h"
#include "platform/winmsg.h"
#include "tests/e2e/e2esupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

using e2e::boundMs;

int Connect(const QString& path, bool nonBlocking) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof(address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when a window listens at the endpoint.
bool Answers(const QString& path) {
    const int fd = Connect(path, false);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Posts a message and waits until the receiver has handled it and closed the
// connection.
bool PostAndWaitForHandling(const QString& path, uint32_t msg, int32_t wparam, int32_t lparam) {
    const int fd = Connect(path, true);
    if (fd < 0)
        return false;
    const QByteArray bytes = winmsg::EncodeMessage(msg, wparam, lparam);
    if (::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) != bytes.size()) {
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
        boundMs);
    ::close(fd);
    return handled;
}

int32_t CheckValue(int32_t wparam) {
    return static_cast<int32_t>(static_cast<uint32_t>(CloseCheckValue(wparam)));
}

struct ProgramCase {
    const char* program;
    bool station;
    const char* adminSwitch;
    int secondStatus; // the exit status of a second start that ends at once
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.program;
}

class CloseRequestTest : public ::testing::TestWithParam<ProgramCase> {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT("a network namespace of its own");
        const ProgramCase& c = GetParam();
        m_program = QString::fromLatin1(c.program);
        ASSERT_TRUE(m_namespace.Ready()) << m_namespace.Error().toStdString();
        ASSERT_TRUE(m_folder.CopyProgram(m_program));
        m_options.netFd = m_namespace.Fd(0);
        if (c.station) {
            // An ordinary user's station; no bus, print server or display of
            // the machine; the server it dials on the namespace's loopback
            // is simply not there.
            m_options.asUser = true;
            m_options.user = e2e::Nobody();
            m_environment = e2e::StationEnvironment(m_folder, m_options.user,
                                                    QStringLiteral("unix:path=") +
                                                        m_folder.File(QStringLiteral("no-system-bus")));
            ASSERT_TRUE(e2e::WriteFile(m_folder.File(QStringLiteral("lumora.ini")),
                                       "server=127.0.0.1\r\nport=57577\r\n"));
            ASSERT_TRUE(e2e::PrepareStationLog(m_folder, m_options.user));
            m_endpoint = m_environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/lumora/") +
                         StationWindowClass;
        } else {
            ASSERT_TRUE(e2e::MakeServerFiles(m_folder, 57577));
            m_environment = QProcessEnvironment::systemEnvironment();
            m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            m_endpoint = winmsg::EndpointPath(ServerWindowClass);
        }
    }

    QProcess* Start(const QStringList& arguments) {
        return m_processes.Start(m_folder.File(m_program), arguments, m_environment, m_options);
    }

    e2e::Namespaces m_namespace{1};
    e2e::ProgramFolder m_folder;
    e2e::Processes m_processes;
    e2e::ChildOptions m_options;
    QProcessEnvironment m_environment;
    QString m_program;
    QString m_endpoint;
};

TEST_P(CloseRequestTest, SingleInstanceAdminAndCloseRequest) {
    const ProgramCase& c = GetParam();
    ASSERT_FALSE(Answers(m_endpoint));

    QProcess* first = Start({});
    ASSERT_TRUE(testsupport::WaitFor([&] { return Answers(m_endpoint); }, boundMs));

    // A second start ends at once while the first runs.
    QProcess* second = Start({});
    ASSERT_TRUE(second->waitForFinished(boundMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), c.secondStatus);

    // With ADMIN a further one starts all the same.
    QProcess* admin = Start({QString::fromLatin1(c.adminSwitch)});
    ASSERT_TRUE(admin->waitForStarted(boundMs));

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
        ASSERT_TRUE(PostAndWaitForHandling(m_endpoint, w.msg, w.wparam, w.lparam));
    QProcess* third = Start({});
    ASSERT_TRUE(third->waitForFinished(boundMs));
    EXPECT_EQ(third->exitCode(), c.secondStatus);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(Answers(m_endpoint));

    // The right one ends it.
    if (c.station) {
        // As the installer does it: to every user's station.
        EXPECT_EQ(winmsg::PostMessageToAllUsers(StationWindowClass, WM_QUITREQUEST, wparam,
                                                CheckValue(wparam), m_folder.File(QStringLiteral("run"))),
                  1);
    } else {
        ASSERT_TRUE(winmsg::PostMessage(ServerWindowClass, WM_QUITREQUEST, wparam, CheckValue(wparam)));
    }
    ASSERT_TRUE(first->waitForFinished(boundMs));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);

    // The ADMIN instance lived through all of that: a station as a window of
    // the same class, which may answer in the first one's place once it has
    // gone; a server in the box saying that the first holds the database.
    // When it ends too, nothing is left that answers.
    EXPECT_EQ(admin->state(), QProcess::Running);
    admin->kill();
    ASSERT_TRUE(admin->waitForFinished(boundMs));
    EXPECT_TRUE(testsupport::WaitFor([&] { return !Answers(m_endpoint); }, boundMs));
}

INSTANTIATE_TEST_SUITE_P(Programs, CloseRequestTest,
                         ::testing::Values(ProgramCase{"lumorasrv", false, "/ADMIN", 3},
                                           ProgramCase{"lumora", true, "-admin", 0}),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                             return std::string(info.param.program);
                         });

} // namespace
