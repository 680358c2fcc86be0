// Two operators' consoles on one server folder, each as its own user: while
// the first runs and holds the database, the second's start says in a box
// that the server is already running for the first user, by name, and ends;
// the first runs on and closes cleanly.
#include "tests/e2e/e2esupport.h"
#include "tests/setup/setupfixture.h"
#include "tests/support/xscreen.h"

#include <gtest/gtest.h>

namespace {

using e2e::boundMs;
using setuptest::TestUser;

// The surroundings of a user's console: a home, runtime folder and registry
// of its own; the display given, or none (offscreen); English texts.
QProcessEnvironment ConsoleEnvironment(e2e::ProgramFolder& home, const TestUser& user,
                                       const QString& display) {
    QProcessEnvironment environment =
        e2e::StationEnvironment(home, {user.Uid(), user.Gid()}, QStringLiteral("unix:path=/nonexistent"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    if (!display.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
    }
    return environment;
}

std::unique_ptr<QProcess> StartConsole(const QString& program, const QProcessEnvironment& environment,
                                       const TestUser& user, int netFd) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    e2e::SetUpChild(*process, {netFd, {}, true, {user.Uid(), user.Gid()}});
    process->start(program, {});
    return process;
}

TEST(SecondConsoleTest, SaysForWhomTheServerRunsAndEnds) {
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
    e2e::ProgramFolder firstHome;
    std::unique_ptr<QProcess> running =
        StartConsole(program, ConsoleEnvironment(firstHome, first, {}), first, network.Fd(0));
    {
        e2e::EnterNamespace inside(network.Fd(0));
        ASSERT_TRUE(inside.Entered());
        ASSERT_TRUE(e2e::WaitListening(57577));
    }

    // The second user's console shows one box and no window of its own, and
    // ends as the other refusals do once the box is answered.
    e2e::ProgramFolder secondHome;
    std::unique_ptr<QProcess> refused =
        StartConsole(program, ConsoleEnvironment(secondHome, second, display.Display()), second, -1);
    e2e::XWindow box;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const QList<e2e::XWindow> boxes = display.Windows(QStringLiteral("^Information$"));
            if (!boxes.isEmpty())
                box = boxes.first();
            return !boxes.isEmpty() || refused->state() == QProcess::NotRunning;
        },
        boundMs));
    EXPECT_TRUE(display.Windows(QStringLiteral("^Lumora Server")).isEmpty());
    ASSERT_FALSE(box.id.isEmpty()) << refused->readAllStandardError().toStdString();
    testsupport::SaveArtifact(testsupport::GrabXScreen(display.Display()),
                              QStringLiteral("second-console-refused.png"));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            display.Keys(box.id, {QStringLiteral("Return")});
            return refused->waitForFinished(1000);
        },
        boundMs));
    EXPECT_EQ(refused->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(refused->exitCode(), 1);
    const QString said = QString::fromUtf8(refused->readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("The Lumora Server is already running for another user on this "
                                             "computer: ") +
                              first.Name() + QLatin1Char('.')))
        << said.toStdString();

    // The first runs on, and closes cleanly at the end of its session.
    ASSERT_EQ(running->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(running->processId()), SIGTERM);
    ASSERT_TRUE(running->waitForFinished(boundMs)) << running->readAllStandardError().toStdString();
    EXPECT_EQ(running->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running->exitCode(), 0) << running->readAllStandardError().toStdString();
}

} // namespace
