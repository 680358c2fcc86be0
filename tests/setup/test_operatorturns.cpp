// Two operators take turns at the installed console on a machine with
// Debian's link protections (fs.protected_regular=2, fs.protected_symlinks=1):
// after the other's console ran, made the journal itself, or was killed in
// the middle of a write, each console opens, stores its stations' sessions and
// ends on SIGTERM. A journal left by an operator who then leaves the group
// stops the consoles, which say why, until the installer runs again.
#include "common/messagebox.h"
#include "platform/operators.h"
#include "tests/e2e/e2esupport.h"
#include "tests/setup/installedconsole.h"
#include "tests/setup/setupfixture.h"
#include "tests/support/teststation.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

using e2e::boundMs;
using setuptest::Console;
using setuptest::SetupRoot;
using setuptest::TestUser;
using setuptest::WriteAll;

// Sets a kernel setting for the test's run and puts back what it found.
class KernelSetting {
public:
    KernelSetting(const char* name, const QByteArray& value)
        : m_path(QStringLiteral("/proc/sys/fs/") + QLatin1String(name)) {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        m_saved = file.readAll().trimmed();
        m_set = Write(value) && testsupport::ReadFile(m_path).trimmed() == value;
    }
    ~KernelSetting() {
        if (!m_saved.isEmpty())
            Write(m_saved);
    }
    KernelSetting(const KernelSetting&) = delete;
    KernelSetting& operator=(const KernelSetting&) = delete;
    bool Set() const { return m_set; }

private:
    bool Write(const QByteArray& value) const {
        QFile file(m_path);
        return file.open(QIODevice::WriteOnly) && file.write(value + '\n') == value.size() + 1 &&
               file.flush();
    }

    QString m_path;
    QByteArray m_saved;
    bool m_set = false;
};

class OperatorTurnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.CopyMedia() && m_root.StripMedia());
        ASSERT_TRUE(m_first.Exists() && m_second.Exists());
        ASSERT_TRUE(m_network.Ready()) << m_network.Error().toStdString();
        ASSERT_FALSE(m_root.MakeInvokingUser(m_first.Uid()).isEmpty()); // lets them pass to the folder
        m_port = testsupport::FreePort();
        ASSERT_TRUE(WriteAll(Installed(QStringLiteral("lumorasrv.ini")),
                             "PORT=" + QByteArray::number(m_port) + "\n"));
        m_root.InitState();
        installerhooks::terminate = [] {
        };
        ASSERT_TRUE(Install());
        for (const TestUser* user : {&m_first, &m_second})
            ASSERT_TRUE(setuptest::RunTool(QStringLiteral("usermod"),
                                           {QStringLiteral("-aG"), m_root.Group(), user->Name()}));
    }

    void TearDown() override { installerhooks::terminate = nullptr; }

    QString Installed(const QString& name) const { return m_root.Installed(name); }
    QString Journal() const { return Installed(QStringLiteral("lumorasrv.cdb-journal")); }

    // The server installed (or installed again) by root.
    bool Install() {
        msgbox::QueueAnswer(QMessageBox::No);
        InitInstallerState();
        db::Database database, databasebak;
        const bool done = PerformSelected(SetupAction::Server, QStringLiteral("Cafe"), QStringLiteral("pw"),
                                          {&database, &databasebak});
        msgbox::TakeShown();
        return done;
    }

    // A station of the name opens a session at the console; true once the
    // console has granted it.
    bool OpenSession(const QByteArray& name) {
        const e2e::EnterNamespace inside(m_network.Fd(0));
        if (!inside.Entered() || !e2e::WaitListening(m_port))
            return false;
        testsupport::TestStation station(m_port, name);
        if (!station.WaitFor("PAY"))
            return false;
        station.Send("LOGINREQ");
        return station.WaitFor("LOGIN");
    }

    // A turn: the user's console (with the groups of a new login) serves a
    // station and ends on SIGTERM, saving, with exit code 0.
    void Turn(const TestUser& user, const QByteArray& station) {
        Console console(user, m_homes, Installed(QStringLiteral("lumorasrv")));
        console.Start(true, QString(), m_network.Fd(0));
        ASSERT_TRUE(OpenSession(station)) << console.ErrorOutput().toStdString();
        ASSERT_TRUE(console.Signal(SIGTERM));
        EXPECT_EQ(console.Ended(false), 0) << console.ErrorOutput().toStdString();
    }

    // The stations whose state the database holds, read from a copy (the
    // installed files stay as the consoles left them).
    QStringList StoredStations() {
        QTemporaryDir copy(testsupport::TempRoot() + QStringLiteral("/stored-XXXXXX"));
        const QString file = copy.filePath(QStringLiteral("lumorasrv.cdb"));
        if (!QFile::copy(Installed(QStringLiteral("lumorasrv.cdb")), file))
            return {};
        db::Database database;
        database.SetFile(file);
        database.SetPassword(SetupDatabasePassword(Installed(QString())));
        database.Open();
        QStringList names;
        db::Query query(database, QStringLiteral("select CNAME from COMPUTER order by CNAME"));
        for (query.Open(); !query.Eof(); query.Next())
            names << query.Text(QStringLiteral("CNAME"));
        return names;
    }

    // The processes that run the installed console.
    QList<pid_t> RunningConsoles() const {
        QList<pid_t> pids;
        const QString program = QFileInfo(Installed(QStringLiteral("lumorasrv"))).canonicalFilePath();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool numeric = false;
            const pid_t pid = entry.toInt(&numeric);
            if (numeric && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == program)
                pids << pid;
        }
        return pids;
    }

    uid_t JournalOwner() const {
        struct stat st {};
        return ::lstat(QFile::encodeName(Journal()).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
    }

    SetupRoot m_root;
    TestUser m_first;
    TestUser m_second;
    e2e::Namespaces m_network{1};
    e2e::ProgramFolder m_homes;
    uint16_t m_port = 0;
};

TEST_F(OperatorTurnsTest, EachOperatorsConsoleWorksAfterTheOthers) {
    const KernelSetting regular("protected_regular", "2");
    const KernelSetting symlinks("protected_symlinks", "1");
    if (!regular.Set() || !symlinks.Set())
        GTEST_SKIP() << "fs.protected_regular and fs.protected_symlinks cannot be set here";

    // After an administrator removed the journal, the first operator's
    // console makes it: it is that operator's file.
    ASSERT_EQ(::unlink(QFile::encodeName(Journal()).constData()), 0);
    Turn(m_first, "PC1");
    ASSERT_EQ(JournalOwner(), m_first.Uid());
    Turn(m_second, "PC2");
    EXPECT_EQ(StoredStations(), (QStringList{QStringLiteral("PC1"), QStringLiteral("PC2")}));

    // The first operator's program is killed in the middle of a write: its
    // journal is hot. The second's console plays it back and works on.
    const QByteArray password = SetupDatabasePassword(Installed(QString()));
    const QString file = Installed(QStringLiteral("lumorasrv.cdb"));
    const gid_t group = m_root.GroupId();
    const uid_t uid = m_first.Uid();
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(uid) != 0)
            ::_exit(1);
        db::Database database;
        database.SetFile(file);
        database.SetPassword(password);
        database.Open();
        database.Begin();
        db::Query(database, QStringLiteral("insert into CONFIG (CKEY, CVALUE) values ('Unfinished', 'x')"))
            .Execute();
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended without its kill";
    ASSERT_GT(QFileInfo(Journal()).size(), 0);
    Turn(m_second, "PC3");
    EXPECT_EQ(StoredStations(),
              (QStringList{QStringLiteral("PC1"), QStringLiteral("PC2"), QStringLiteral("PC3")}));

    // The first operator leaves the group; the journal that is still theirs
    // is a file someone outside can change: the console refuses it, by name,
    // until the installer runs again and makes it root's.
    ASSERT_TRUE(setuptest::RunTool(QStringLiteral("gpasswd"),
                                   {QStringLiteral("-d"), m_first.Name(), m_root.Group()}));
    {
        Console refused(m_second, m_homes, Installed(QStringLiteral("lumorasrv")));
        refused.Start(true, QString(), m_network.Fd(0));
        EXPECT_TRUE(refused.Says(Journal()));
    }
    ASSERT_TRUE(Install());
    EXPECT_EQ(JournalOwner(), 0u);
    Turn(m_second, "PC4");
}

// A member whose session lacks the group: the console runs again with it
// (through sg, which forks and waits on Debian). The signals that end a
// console, sent to the process that was started, end the console as they do
// without the run again: it closes cleanly, writing its settings, and the
// started process ends with its status. Qt's own options reach the console
// run again: with -platform offscreen and no display it serves.
TEST_F(OperatorTurnsTest, ConsoleRunAgainWithTheGroupEndsAsAsked) {
    const struct {
        int signal;
        QStringList arguments;
    } cases[] = {
        {SIGTERM, {}},
        {SIGINT, {QStringLiteral("-platform"), QStringLiteral("offscreen")}},
        {SIGHUP,
         {QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-platform"),
          QStringLiteral("offscreen")}},
    };
    int turn = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        // The settings a clean close writes, taken away first.
        {
            db::Database database;
            database.SetFile(Installed(QStringLiteral("lumorasrv.cdb")));
            database.SetPassword(SetupDatabasePassword(Installed(QString())));
            database.Open();
            db::Query(database, QStringLiteral("delete from CONFIG where CKEY='WindowState'")).Execute();
        }
        const QByteArray station = "RUN" + QByteArray::number(++turn);
        Console console(m_first, m_homes, Installed(QStringLiteral("lumorasrv")));
        console.Start(false, QString(), m_network.Fd(0), c.arguments);
        ASSERT_TRUE(OpenSession(station)) << console.ErrorOutput().toStdString();
        ASSERT_TRUE(console.Signal(c.signal));
        EXPECT_EQ(console.Ended(false), 0) << console.ErrorOutput().toStdString();
        EXPECT_TRUE(RunningConsoles().isEmpty());
        EXPECT_TRUE(StoredStations().contains(QString::fromLatin1(station)));
        db::Database database;
        database.SetFile(Installed(QStringLiteral("lumorasrv.cdb")));
        database.SetPassword(SetupDatabasePassword(Installed(QString())));
        database.Open();
        EXPECT_FALSE(ReadSetupConfig(database, QStringLiteral("WindowState")).isEmpty());
    }

    // A console that cannot serve (its port taken) ends the started process
    // with its own status once its box is answered, and its reason reaches
    // the error output.
    e2e::VirtualDisplay display{-1};
    ASSERT_TRUE(display.Ready()) << "needs Xvfb and xdotool";
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, m_port));
    Console refused(m_first, m_homes, Installed(QStringLiteral("lumorasrv")));
    refused.Start(false, display.Display(), -1);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const QList<e2e::XWindow> boxes = display.Windows(QStringLiteral("^Error$"));
            if (!boxes.isEmpty())
                display.Keys(boxes.first().id, {QStringLiteral("Return")});
            return refused.Finished(500);
        },
        boundMs));
    EXPECT_EQ(refused.Ended(false), 1);
    EXPECT_TRUE(refused.ErrorOutput().contains(QStringLiteral("The port %1 cannot be used").arg(m_port)));
    EXPECT_TRUE(RunningConsoles().isEmpty());
}

} // namespace
