// The console started as a program: whenever it cannot serve its stations
// it says why on its error output (naming the database file or the port) as
// well as in a box, and ends with status 1 once the box is answered, leaving
// no empty window. A second start in the session of a running console ends at
// once, silently, with status 3.
#include "tests/e2e/e2esupport.h"
#include "tests/setup/setupfixture.h"

#include <gtest/gtest.h>

namespace {

using e2e::boundMs;

struct Ending {
    int status = -1;
    QString errors;
    QStringList boxes; // the captions of the boxes answered
};

class NotServingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_display.Ready()) << "needs Xvfb and xdotool";
        ASSERT_TRUE(m_folder.CopyProgram(QStringLiteral("lumorasrv")));
        m_port = testsupport::FreePort();
        ASSERT_TRUE(e2e::MakeServerFiles(m_folder, m_port));
        m_environment = e2e::StationEnvironment(m_homes, e2e::User{}, m_homes.File(QStringLiteral("no-bus")));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Session(QStringLiteral("first")));
    }

    QString Program() const { return m_folder.File(QStringLiteral("lumorasrv")); }
    QString Database() const { return m_folder.File(QStringLiteral("lumorasrv.cdb")); }

    // A runtime folder of a session of the user (the console's single
    // instance is per session).
    QString Session(const QString& name) {
        const QString path = m_homes.File(QStringLiteral("session-") + name);
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), 0700);
        return path;
    }

    // Runs the console on the display, answers every box it shows, and
    // waits for its end.
    Ending Run(const QProcessEnvironment& environment) {
        QProcess console;
        QProcessEnvironment shown = environment;
        shown.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        shown.insert(QStringLiteral("DISPLAY"), m_display.Display());
        console.setProcessEnvironment(shown);
        console.setStandardOutputFile(QProcess::nullDevice());
        e2e::SetUpChild(console, {});
        console.start(Program(), {});
        Ending ending;
        if (!console.waitForStarted(boundMs))
            return ending;
        testsupport::WaitFor(
            [&] {
                for (const QString& caption : {QStringLiteral("Error"), QStringLiteral("Information")}) {
                    const QList<e2e::XWindow> boxes =
                        m_display.Windows(QLatin1Char('^') + caption + QLatin1Char('$'));
                    if (!boxes.isEmpty()) {
                        ending.boxes << caption;
                        m_display.Keys(boxes.first().id, {QStringLiteral("Return")});
                    }
                }
                // An empty console window would wait for good.
                return console.waitForFinished(200) ||
                       !m_display.Windows(QStringLiteral("^Lumora Server")).isEmpty();
            },
            boundMs);
        ending.errors = QString::fromUtf8(console.readAllStandardError());
        if (console.state() != QProcess::NotRunning) {
            console.kill();
            console.waitForFinished(boundMs);
            return ending;
        }
        ending.status = console.exitStatus() == QProcess::NormalExit ? console.exitCode() : -1;
        ending.boxes.removeDuplicates();
        return ending;
    }

    e2e::VirtualDisplay m_display{-1};
    e2e::ProgramFolder m_folder;
    e2e::ProgramFolder m_homes;
    uint16_t m_port = 0;
    QProcessEnvironment m_environment;
};

TEST_F(NotServingTest, SaysWhyAndEnds) {
    // The database cannot be opened: not a database.
    QFile::rename(Database(), Database() + QStringLiteral(".kept"));
    ASSERT_TRUE(e2e::WriteFile(Database(), QByteArray(4096, 'x')));
    Ending ending = Run(m_environment);
    EXPECT_EQ(ending.status, 1);
    EXPECT_TRUE(ending.errors.contains(QStringLiteral("The database %1 cannot be opened: ").arg(Database())))
        << ending.errors.toStdString();

    // Missing.
    QFile::remove(Database());
    ending = Run(m_environment);
    EXPECT_EQ(ending.status, 1);
    EXPECT_TRUE(ending.errors.contains(QStringLiteral("The database %1 cannot be opened: ").arg(Database())))
        << ending.errors.toStdString();
    ASSERT_TRUE(QFile::rename(Database() + QStringLiteral(".kept"), Database()));

    // Refused: root's console in a folder that another user owns (root in a
    // checkout an ordinary user built).
    if (::geteuid() == 0) {
        setuptest::TestUser owner;
        ASSERT_TRUE(owner.Exists());
        const QByteArray folder = QFile::encodeName(m_folder.Path());
        ASSERT_EQ(::chown(folder.constData(), owner.Uid(), owner.Gid()), 0);
        ending = Run(m_environment);
        ASSERT_EQ(::chown(folder.constData(), 0, 0), 0);
        EXPECT_EQ(ending.status, 1);
        EXPECT_TRUE(ending.errors.contains(Database())) << ending.errors.toStdString();
        // With the way out: the console is started as the folder's owner.
        EXPECT_TRUE(
            ending.errors.contains(QStringLiteral("Start the Lumora Server as %1;").arg(owner.Name())))
            << ending.errors.toStdString();
    }

    // The port taken by another program.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, m_port));
    ending = Run(m_environment);
    EXPECT_EQ(ending.status, 1);
    EXPECT_TRUE(ending.errors.contains(QStringLiteral("The port %1 cannot be used: ").arg(m_port)))
        << ending.errors.toStdString();
    taken.close();

    // A console of this user serves: another session's start says that the
    // server runs; a start in its own session ends at once, silently.
    e2e::Processes processes;
    QProcess* first = processes.Start(Program(), {}, m_environment);
    ASSERT_TRUE(e2e::WaitListening(m_port));
    QProcessEnvironment other = m_environment;
    other.insert(QStringLiteral("XDG_RUNTIME_DIR"), Session(QStringLiteral("second")));
    ending = Run(other);
    EXPECT_EQ(ending.status, 1);
    EXPECT_TRUE(
        ending.errors.contains(QStringLiteral("The Lumora Server is already running on this computer.")))
        << ending.errors.toStdString();
    ending = Run(m_environment);
    EXPECT_EQ(ending.status, 3);
    EXPECT_TRUE(ending.boxes.isEmpty());
    EXPECT_FALSE(ending.errors.contains(QStringLiteral("Lumora"))) << ending.errors.toStdString();

    // The first serves on and ends cleanly at the end of its session.
    EXPECT_TRUE(e2e::Listening(m_port));
    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(boundMs));
    EXPECT_EQ(first->exitCode(), 0);
}

} // namespace
