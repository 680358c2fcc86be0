/*
 * Tests platform::StartProgram by starting small shell scripts written into a per-test temporary
 * folder, then reading back the files those scripts write. Each script receives its output paths
 * as arguments. Script makes the file executable by its owner. ArgsScript writes through a .tmp
 * file and renames it, so a finished output appears all at once. With wait set, the exit code
 * comes back through the out parameter. Detached starts report -1 and are checked by polling for a
 * file the child creates.
 */
#include "platform/process.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

namespace {

class Process : public ::testing::Test {
protected:
    // The folder and all the scripts in it are removed when the fixture is destroyed.
    QTemporaryDir dir{testsupport::TempRoot() + QStringLiteral("/process-XXXXXX")};

    QString Path(const QString& name) const { return dir.filePath(name); }

    // An executable shell script in the test folder.
    QString Script(const QString& name, const QByteArray& body) const {
        const QString path = Path(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        // The permissions are set after close. Without ExeOwner the start fails, as it does for
        // plain.txt below.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    static QByteArray Read(const QString& path) {
        QFile file(path);
        // A missing or unreadable file reads as empty, so a child that never wrote simply fails
        // the comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Writes its arguments one a line to the file named first, atomically.
    QString ArgsScript() const {
        // printf '%s\n' puts each remaining argument on its own line. An empty argument therefore
        // shows as an empty line, and the first argument, the output path, is dropped by shift.
        return Script(QStringLiteral("args.sh"),
                      "out=\"$1\"; shift; printf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"");
    }
};

} // namespace

TEST_F(Process, WaitReturnsTheExitCode) {
    struct Case {
        const char* name;
        QString program;
        int exitCode;
    } cases[] = {
        {"true", QStringLiteral("/bin/true"), 0},
        {"false", QStringLiteral("/bin/false"), 1},
        {"exit 7", Script(QStringLiteral("exit7.sh"), "exit 7"), 7},
        {"exit 255", Script(QStringLiteral("exit255.sh"), "exit 255"), 255},
        {"killed by a signal", Script(QStringLiteral("kill.sh"), "kill -9 $$"), -1},
    };
    for (const auto& c : cases) {
        // 12345 is a sentinel: it proves StartProgram writes the exit code in every case.
        int exitCode = 12345;
        // A child killed by kill -9 still counts as started, but its exit code is reported as -1.
        EXPECT_TRUE(platform::StartProgram(c.program, {}, true, &exitCode)) << c.name;
        EXPECT_EQ(exitCode, c.exitCode) << c.name;
    }
}

TEST_F(Process, NothingStartedGivesFalse) {
    // Three names that cannot start: an empty string, a missing file, and what Path gives for an
    // empty name. Each is tried both waiting and detached.
    for (const QString& program : {QString(), Path(QStringLiteral("missing")), Path(QString())}) {
        for (const bool wait : {false, true}) {
            int exitCode = 12345;
            EXPECT_FALSE(platform::StartProgram(program, {}, wait, &exitCode)) << program.toStdString();
            // Even a failed start must set the exit code to -1.
            EXPECT_EQ(exitCode, -1);
        }
    }
    // A file that is not executable does not start either.
    const QString plain = Path(QStringLiteral("plain.txt"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // No exit code pointer is passed here, so the out parameter must be optional.
    EXPECT_FALSE(platform::StartProgram(plain, {}, true));
}

TEST_F(Process, ArgumentsArePassedAsTheyAre) {
    const QString out = Path(QStringLiteral("out.txt"));
    // A shell would change each of these: it would split the words, expand $HOME and `id`, and run
    // the touch after the ;. They must arrive literally, and the empty argument must not be
    // dropped.
    const QStringList arguments = {out,
                                   QStringLiteral("two words"),
                                   QStringLiteral("$HOME"),
                                   QStringLiteral("; touch ") + Path(QStringLiteral("pwned")),
                                   QStringLiteral("`id`"),
                                   QString(),
                                   QStringLiteral("\"quoted\"")};
    ASSERT_TRUE(platform::StartProgram(ArgsScript(), arguments, true));
    const QByteArray expected =
        "two words\n$HOME\n; touch " + Path(QStringLiteral("pwned")).toUtf8() + "\n`id`\n\n\"quoted\"\n";
    EXPECT_EQ(Read(out), expected);
    // If pwned existed, an argument would have been run as a command.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("pwned"))));
}

TEST_F(Process, DetachedStartReturnsWhileTheProgramRuns) {
    // The program waits for a file that only appears after the start returned
    // (for at most a minute, so that a failed test leaves nothing running).
    const QString go = Path(QStringLiteral("go"));
    const QString done = Path(QStringLiteral("done"));
    // The loop sleeps at most 1200 × 0.05 s = 60 s. It touches done only if go appeared, so a
    // child that timed out leaves no false success.
    const QString script =
        Script(QStringLiteral("wait.sh"),
               "i=0; while [ ! -e \"$1\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; "
               "[ -e \"$1\" ] && touch \"$2\"");
    int exitCode = 12345;
    ASSERT_TRUE(platform::StartProgram(script, {go, done}, false, &exitCode));
    EXPECT_EQ(exitCode, -1);
    // go does not exist yet, so done can only be absent. The start must therefore have returned
    // before the child finished.
    EXPECT_FALSE(QFile::exists(done));
    // Creating go releases the child. Up to 20 s is then allowed for done to appear.
    QFile(go).open(QIODevice::WriteOnly);
    EXPECT_TRUE(testsupport::WaitFor([&] { return QFile::exists(done); }, 20000));
}

TEST_F(Process, ChildGetsCurrentFolderAndEnvironment) {
    const QString out = Path(QStringLiteral("env.txt"));
    const QString script =
        Script(QStringLiteral("env.sh"), "printf '%s\\n%s\\n' \"$PWD\" \"$LUMORA_PROCESS_TEST\" > \"$1\"");
    const QString before = QDir::currentPath();
    // The folder and the variable are restored before any ASSERT, so a failure leaves this process
    // unchanged for later tests.
    QDir::setCurrent(dir.path());
    qputenv("LUMORA_PROCESS_TEST", "inherited");
    const bool started = platform::StartProgram(script, {out}, true);
    qunsetenv("LUMORA_PROCESS_TEST");
    QDir::setCurrent(before);
    ASSERT_TRUE(started);
    // The expected folder is the canonical path of the test folder, followed by the inherited
    // variable.
    EXPECT_EQ(Read(out), QDir(dir.path()).canonicalPath().toUtf8() + "\ninherited\n");
}

TEST_F(Process, ChildRunsAtNormalPriority) {
    // Only root may lower a nice value again, so only root can check that the
    // child is put back to 0 from a niced caller.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to lower the nice value";
    const QString script = Script(QStringLiteral("nice.sh"), "nice > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"");
    // The test process is niced to 5, and a child would normally inherit that. StartProgram must
    // bring both kinds of start back to 0. The nice value is reset before any ASSERT.
    ASSERT_EQ(setpriority(PRIO_PROCESS, 0, 5), 0);
    const QString waited = Path(QStringLiteral("nice-waited.txt"));
    const QString detached = Path(QStringLiteral("nice-detached.txt"));
    const bool startedWaiting = platform::StartProgram(script, {waited}, true);
    const bool startedDetached = platform::StartProgram(script, {detached}, false);
    setpriority(PRIO_PROCESS, 0, 0);
    ASSERT_TRUE(startedWaiting);
    ASSERT_TRUE(startedDetached);
    // nice with no arguments prints the current nice value.
    EXPECT_EQ(Read(waited), QByteArray("0\n"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return QFile::exists(detached); }, 20000));
    EXPECT_EQ(Read(detached), QByteArray("0\n"));
}
