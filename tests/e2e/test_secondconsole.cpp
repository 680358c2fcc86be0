// Two operators' consoles on one server folder, each as its own user: while
// the first runs and holds the database, the second's start says in a box
// that the server is already running for the first user, by name, and ends;
// the first runs on and closes cleanly.
#include "tests/e2e/e2esupport.h"
#include "tests/setup/installedconsole.h"
#include "tests/setup/setupfixture.h"
#include "tests/support/xscreen.h"

#include <gtest/gtest.h>

namespace {

using e2e::boundMs;
using setuptest::Console;
using setuptest::TestUser;

TEST(SecondConsoleTest, SaysForWhomTheServerRunsAndEnds) {
    SKIP_UNLESS_ROOT("the second console runs as an account the test adds");
    TestUser first;
    TestUser second;
    ASSERT_TRUE(first.Exists() && second.Exists());
    e2e::Namespaces network{1};
    ASSERT_TRUE(network.Ready()) << network.Error().toStdString();
    e2e::VirtualDisplay display{-1};
    ASSERT_TRUE(display.Ready()) << "needs Xvfb and xdotool";

    // A server folder that both users can write.
    e2e::ProgramFolder folder;
    ASSERT_TRUE(folder.CopyProgram(QStringLiteral("lumorasrv")));
    ASSERT_TRUE(e2e::MakeServerFiles(folder, 57577));
    ASSERT_EQ(::chmod(QFile::encodeName(folder.Path()).constData(), 0777), 0);
    for (const char* name : {"lumorasrv.cdb", "lumorasrv.cdb-journal"}) {
        const QByteArray path = QFile::encodeName(folder.File(QLatin1String(name)));
        ASSERT_TRUE(::chmod(path.constData(), 0666) == 0 || errno == ENOENT) << name;
    }
    const QString program = folder.File(QStringLiteral("lumorasrv"));

    // The first user's console holds the database once it listens.
    e2e::ProgramFolder homes;
    Console running(first, homes, program);
    running.Start(true, QString(), network.Fd(0));
    {
        e2e::EnterNamespace inside(network.Fd(0));
        ASSERT_TRUE(inside.Entered());
        ASSERT_TRUE(e2e::WaitListening(57577));
    }

    // The second user's console shows one box and no window of its own, and
    // ends as the other refusals do once the box is answered.
    Console refused(second, homes, program);
    refused.Start(true, display.Display(), -1);
    e2e::XWindow box;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const QList<e2e::XWindow> boxes = display.Windows(QStringLiteral("^Information$"));
            if (!boxes.isEmpty())
                box = boxes.first();
            return !boxes.isEmpty() || refused.Finished(0);
        },
        boundMs));
    EXPECT_TRUE(display.Windows(QStringLiteral("^Lumora Server")).isEmpty());
    ASSERT_FALSE(box.id.isEmpty()) << refused.ErrorOutput().toStdString();
    testsupport::SaveArtifact(testsupport::GrabXScreen(display.Display()),
                              QStringLiteral("second-console-refused.png"));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            display.Keys(box.id, {QStringLiteral("Return")});
            return refused.Finished(1000);
        },
        boundMs));
    EXPECT_EQ(refused.Ended(false), 1);
    const QString said = refused.ErrorOutput();
    EXPECT_TRUE(said.contains(QStringLiteral("The Lumora Server is already running for another user on this "
                                             "computer: ") +
                              first.Name() + QLatin1Char('.')))
        << said.toStdString();

    // The first runs on, and closes cleanly at the end of its session.
    ASSERT_TRUE(running.Signal(SIGTERM));
    EXPECT_EQ(running.Ended(false), 0) << running.ErrorOutput().toStdString();
}

} // namespace
