/*
 * Tests the local window-message channel. A WindowEndpoint named by a window class listens on a
 * Unix socket in a folder that only its owner may enter. FindWindow and PostMessage reach the
 * endpoint through that socket, and the endpoint raises messageReceived for each twelve-byte
 * encoded message. SendAndWaitForClose talks to the socket directly, so that short, long,
 * half-closed and held-open payloads can be tried. Each test makes its own endpoint, and the
 * fixture removes the socket file after every test. Further tests cover a second listener of the
 * same class, a leftover socket file, a peer running as another user and posting through every
 * user's runtime folder.
 */
#include "platform/winmsg.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using winmsg::WindowEndpoint;

namespace {

// The one window class every test uses; TearDown removes its socket path so a later test starts
// without the file.
const QString testClass = QStringLiteral("Tftestwindow");

// Connects to the endpoint, writes the bytes, closes the sending side and
// waits (running the event loop, so that an endpoint in this process can
// work) until the endpoint closes the connection. False when the connect
// failed or the endpoint never closed.
bool SendAndWaitForClose(const QString& windowClass, const QByteArray& bytes, bool halfClose = true) {
    // The path is copied into sun_path without a terminator; the zero-initialised address supplies
    // it, as long as the path is shorter than sun_path.
    const QByteArray path = QFile::encodeName(winmsg::EndpointPath(windowClass));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Non-blocking, so the recv poll below returns EAGAIN instead of stalling the event loop that
    // an endpoint in this same process needs to accept and answer.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A refused connect or a short send counts as failure; MSG_NOSIGNAL turns a closed peer into
    // an error return instead of SIGPIPE.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) != bytes.size()) {
        ::close(fd);
        return false;
    }
    // With halfClose the endpoint sees end-of-file after the bytes; without it the endpoint must
    // decide on the bytes alone, as in the held-open cases of the drop test.
    if (halfClose)
        ::shutdown(fd, SHUT_WR);
    // Done once recv reports end-of-file (0) or a real error such as a reset; EAGAIN means the
    // endpoint has not closed yet, and any data received also keeps WaitFor polling.
    const bool closed = testsupport::WaitFor([fd] {
        char buffer[16];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    });
    ::close(fd);
    return closed;
}

class WinmsgTest : public ::testing::Test {
protected:
    // Runs after every test, failed ones too, so no socket file of this class reaches the next
    // test.
    void TearDown() override { QFile::remove(winmsg::EndpointPath(testClass)); }
};

TEST_F(WinmsgTest, EndpointFolderIsPrivate) {
    const QString folder = winmsg::EndpointFolder();
    EXPECT_EQ(folder, testsupport::TempRoot() + QStringLiteral("/run/lumora"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Only owner bits may be set: 0700 keeps other users from reaching the socket files in the
    // folder at all.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Three little-endian 32-bit fields in the order msg, wparam, lparam: 0x500 gives 00 05 00 00,
    // -2 gives fe ff ff ff and 0x01020304 gives 04 03 02 01, twelve bytes in all.
    EXPECT_EQ(winmsg::EncodeMessage(0x500, -2, 0x01020304), QByteArray::fromHex("00050000"
                                                                                "feffffff"
                                                                                "04030201"));
}

TEST_F(WinmsgTest, WholeMessageIsDelivered) {
    // Before any endpoint exists, both finding the class and posting to it report failure.
    EXPECT_FALSE(winmsg::FindWindow(testClass));
    EXPECT_FALSE(winmsg::PostMessage(testClass, 0x500, 1, 2));

    WindowEndpoint endpoint(testClass);
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &WindowEndpoint::messageReceived);
    EXPECT_TRUE(winmsg::FindWindow(testClass));

    struct Case {
        uint32_t msg;
        int32_t wparam;
        int32_t lparam;
    };
    // Extremes of each field: the largest unsigned msg and both signed limits show that no sign or
    // byte is lost on the way.
    const Case cases[] = {{0x500, 0, 0}, {0x500, 0x7FFFFFFF, -1}, {0xFFFFFFFF, INT32_MIN, INT32_MAX}};
    for (const Case& c : cases) {
        spy.clear();
        ASSERT_TRUE(winmsg::PostMessage(testClass, c.msg, c.wparam, c.lparam));
        // PostMessage returns once the bytes are sent; delivery happens in this process's event
        // loop, so the spy is polled.
        ASSERT_TRUE(testsupport::WaitFor([&] { return spy.count() == 1; }));
        EXPECT_EQ(spy.at(0).at(0).value<uint32_t>(), c.msg);
        EXPECT_EQ(spy.at(0).at(1).value<int32_t>(), c.wparam);
        EXPECT_EQ(spy.at(0).at(2).value<int32_t>(), c.lparam);
    }
}

TEST_F(WinmsgTest, AnythingButTwelveBytesIsDroppedWithoutSignal) {
    WindowEndpoint endpoint(testClass);
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &WindowEndpoint::messageReceived);

    const QByteArray message = winmsg::EncodeMessage(0x500, 7, 8);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool halfClose;
    };
    // Empty, 11 bytes, 13 bytes and 24 bytes are all refused, two whole messages included; the
    // last two senders never half-close, so the endpoint must close on excess bytes by itself.
    const Case cases[] = {
        {"nothing", QByteArray(), true},
        {"one byte short", message.left(11), true},
        {"one byte more", message + 'x', true},
        {"two messages", message + message, true},
        {"one byte more, sender keeps open", message + 'x', false},
        {"a large block, sender keeps open", QByteArray(4096, 'z'), false},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SendAndWaitForClose(testClass, c.bytes, c.halfClose)) << c.what;
    // Checked after all cases, so a signal raised by any of them would show here.
    EXPECT_EQ(spy.count(), 0);

    // The endpoint still works afterwards, and closes after the message.
    EXPECT_TRUE(SendAndWaitForClose(testClass, message));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(1).value<int32_t>(), 7);
}

TEST_F(WinmsgTest, SecondEndpointOfTheSameClassIsRefused) {
    auto first = std::make_unique<WindowEndpoint>(testClass);
    ASSERT_TRUE(first->Listen());
    WindowEndpoint second(testClass);
    // The first listener holds the name, so the second Listen fails and leaves its object not
    // listening instead of taking over the socket.
    EXPECT_FALSE(second.Listen());
    EXPECT_FALSE(second.IsListening());

    // The first still owns the name and gets the messages.
    QSignalSpy spy(first.get(), &WindowEndpoint::messageReceived);
    EXPECT_TRUE(SendAndWaitForClose(testClass, winmsg::EncodeMessage(1, 2, 3)));
    EXPECT_EQ(spy.count(), 1);

    // Once the first is gone the name is free again.
    first.reset();
    EXPECT_FALSE(winmsg::FindWindow(testClass));
    EXPECT_FALSE(QFileInfo::exists(winmsg::EndpointPath(testClass)));
    EXPECT_TRUE(second.Listen());
    EXPECT_TRUE(winmsg::FindWindow(testClass));
}

TEST_F(WinmsgTest, LeftOverSocketFileIsReplaced) {
    // A socket file whose process died: bound, never listening.
    const QByteArray path = QFile::encodeName(winmsg::EndpointPath(testClass));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Bound but never listening: a connect to this file is refused, which is how FindWindow and
    // PostMessage tell it from a live endpoint.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(QFile::decodeName(path)));

    EXPECT_FALSE(winmsg::FindWindow(testClass));
    EXPECT_FALSE(winmsg::PostMessage(testClass, 0x500, 1, 2));
    WindowEndpoint endpoint(testClass);
    // Listen succeeds although the file already exists at the path.
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &WindowEndpoint::messageReceived);
    EXPECT_TRUE(SendAndWaitForClose(testClass, winmsg::EncodeMessage(1, 2, 3)));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(WinmsgTest, OtherUsersAreRefused) {
    // Root is needed both to change uid in the child and to loosen the folder permissions for it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    WindowEndpoint endpoint(testClass);
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &WindowEndpoint::messageReceived);

    // Let the other user reach the socket; only the peer check stands in
    // the way then.
    // (The path is taken first: looking it up makes the folder private again.)
    const QByteArray path = QFile::encodeName(winmsg::EndpointPath(testClass));
    const QString base = testsupport::TempRoot();
    // Each folder on the way gets execute-only access for others (0711), so the child can reach
    // the socket by path; the socket itself gets 0666 so its connect is permitted.
    const QString folders[] = {base, base + QStringLiteral("/run"), winmsg::EndpointFolder()};
    for (const QString& folder : folders)
        ::chmod(QFile::encodeName(folder).constData(), 0711);
    ::chmod(path.constData(), 0666);
    const QByteArray message = winmsg::EncodeMessage(0x500, 1, 2);

    // The child switches user and runs the whole exchange; it reports through its exit code
    // because gtest assertions do not cross a fork.
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls here. Exit 0: connected and the
        // endpoint closed the connection.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            ::_exit(1);
        // Exactly one well-formed twelve-byte message, so only the check of the peer can explain a
        // refusal.
        if (::send(fd, message.constData(), 12, MSG_NOSIGNAL) != 12)
            ::_exit(1);
        ::shutdown(fd, SHUT_WR);
        char buffer[16];
        // Blocking recv: an endpoint that closes gives 0 or ECONNRESET (exit 0); data or any other
        // error gives exit 2.
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 2);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // Polled with a 20000 limit while the event loop runs, because the endpoint in this process
    // must accept and close the child's connection.
    const bool ended =
        testsupport::WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20000);
    // Permissions go back to 0700 before any assertion can return early, so later tests find
    // private folders again.
    for (const QString& folder : folders)
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    // A child that never ended is killed and reaped, so no stray process is left behind.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The other user's connection reached the endpoint, yet no signal was raised.
    EXPECT_EQ(spy.count(), 0);

    // The same message from this user (root) is taken.
    EXPECT_TRUE(SendAndWaitForClose(testClass, message));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(WinmsgTest, PostToAllUsersUsesOnlyTheUsersOwnSockets) {
    // A run folder like /run/user: one user with a live endpoint, one whose
    // entry is a link to it (refused), one without.
    const QString runBase = testsupport::TempRoot() + QStringLiteral("/allusers");
    // Only the folder named after this process's uid holds a real endpoint.
    const QString own = runBase + QStringLiteral("/%1").arg(::geteuid());
    ASSERT_TRUE(QDir().mkpath(own));
    // A folder for another user id; its entry for the class becomes a link to the real socket
    // below.
    ASSERT_TRUE(QDir().mkpath(runBase + QStringLiteral("/4242/lumora")));
    // A user folder with no endpoint folder inside it, which must simply be passed over.
    ASSERT_TRUE(QDir().mkpath(runBase + QStringLiteral("/4343")));
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR pointing at the own folder makes the endpoint create its socket there; the
    // saved value is put back after the block.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own));
    {
        WindowEndpoint endpoint(testClass);
        ASSERT_TRUE(endpoint.Listen());
        // The link makes the live socket reachable under the other user's folder too; the count of
        // 1 below shows the message is not sent through it.
        ASSERT_TRUE(QFile::link(own + QStringLiteral("/lumora/") + testClass,
                                runBase + QStringLiteral("/4242/lumora/") + testClass));
        QSignalSpy spy(&endpoint, &WindowEndpoint::messageReceived);
        // Returns how many endpoints were posted to: only the own one.
        EXPECT_EQ(winmsg::PostMessageToAllUsers(testClass, 0x500, 5, 6, runBase), 1);
        ASSERT_TRUE(testsupport::WaitFor([&] { return spy.count() == 1; }));
        EXPECT_EQ(spy.at(0).at(1).value<int32_t>(), 5);
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    // Removes the whole fake run folder, link included, so nothing is left for later tests.
    QDir(runBase).removeRecursively();
}

} // namespace
