// Two operators take turns at the installed console on a machine with
// Debian's link protections (fs.protected_regular=2, fs.protected_symlinks=1):
// after the other's console ran, made the journal itself, or was killed in
// the middle of a write, each console opens, stores its stations' sessions and
// ends on SIGTERM. A journal left by an operator who then leaves the group
// stops the consoles, which say why, until the installer runs again.
#include "common/messagebox.h"
#include "platform/operators.h"
#include "setup/f_main.h"
#include "tests/e2e/e2esupport.h"
#include "tests/setup/installedconsole.h"
#include "tests/setup/setupfixture.h"
#include "tests/support/teststation.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <QLineEdit>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/prctl.h>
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
        SKIP_UNLESS_ROOT("operators are accounts the test adds");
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

    // The server installed (or installed again) by root; the texts of the
    // boxes it showed are kept.
    bool Install(const QString& company = QStringLiteral("Cafe")) {
        // A console that has just ended may keep its program busy for a
        // moment under load; the installer would then refuse to replace it.
        // One left running on purpose only costs the wait.
        Console::WaitProgramFree(Installed(QStringLiteral("lumorasrv")));
        msgbox::QueueAnswer(QMessageBox::No);
        InitInstallerState();
        db::Database database, databasebak;
        const bool done =
            PerformSelected(SetupAction::Server, company, QStringLiteral("pw"), {&database, &databasebak});
        m_boxes.clear();
        for (const msgbox::ShownBox& box : msgbox::TakeShown())
            m_boxes << box.text;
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

    // The values of the query's first column in the database of the file,
    // read from a copy (the installed files stay as the consoles left them).
    QStringList Stored(const QString& sql, const QString& file = QStringLiteral("lumorasrv.cdb")) {
        QTemporaryDir copy(testsupport::TempRoot() + QStringLiteral("/stored-XXXXXX"));
        const QString path = copy.filePath(QStringLiteral("lumorasrv.cdb"));
        if (!QFile::copy(Installed(file), path))
            return {};
        db::Database database;
        database.SetFile(path);
        database.SetPassword(SetupDatabasePassword(Installed(QString())));
        database.Open();
        QStringList values;
        db::Query query(database, sql);
        for (query.Open(); !query.Eof(); query.Next())
            values << query.Text(query.FieldNames().first());
        return values;
    }

    // The stations whose state the database holds.
    QStringList StoredStations() {
        return Stored(QStringLiteral("select CNAME from COMPUTER order by CNAME"));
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
    QStringList m_boxes;
};

// Runs the steps in a child process as the user with the groups (plain
// system calls only); true when every step succeeded.
bool AsUser(const TestUser& user, std::vector<gid_t> groups, const std::function<bool()>& steps) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(groups.front()) != 0 ||
            ::setuid(user.Uid()) != 0)
            ::_exit(2);
        ::_exit(steps() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The number of names of the file.
nlink_t Links(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_nlink : 0;
}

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
        EXPECT_TRUE(refused.Says(Journal() + QStringLiteral(" belongs to ") + m_first.Name()));
        EXPECT_TRUE(refused.Says(QStringLiteral("installs the Lumora Server again")))
            << refused.ErrorOutput().toStdString();
    }
    ASSERT_TRUE(Install());
    EXPECT_EQ(JournalOwner(), 0u);
    Turn(m_second, "PC4");
}

TEST_F(OperatorTurnsTest, AnOperatorsHotJournalIsPlayedBackAfterRootTakesItOver) {
    const QString file = Installed(QStringLiteral("lumorasrv.cdb"));
    const QByteArray password = SetupDatabasePassword(Installed(QString()));
    const auto rows = [&] {
        db::Database database;
        database.SetFile(file);
        database.SetPassword(password);
        database.Open();
        return setuptest::TableRows(database, QStringLiteral("CONFIG"), QStringLiteral("CKEY")) +
               setuptest::TableRows(database, QStringLiteral("COMPUTER"), QStringLiteral("CNAME"));
    };
    {
        db::Database database;
        database.SetFile(file);
        database.SetPassword(password);
        database.Open();
        for (int i = 0; i < 20; ++i)
            db::Query(
                database,
                QStringLiteral("insert into COMPUTER (CNAME, CSTATE) values ('PC%1', 'state %1')").arg(i))
                .Execute();
    }
    const QStringList before = rows();
    const QByteArray bytes = testsupport::ReadFile(file);

    // After an administrator removed the journal, an operator's program
    // makes it anew and is killed in the middle of a large write: the pages
    // that did not fit its cache went to the database after the journal was
    // synced, so the journal is hot. The operator then lets everyone write it.
    ASSERT_EQ(::unlink(QFile::encodeName(Journal()).constData()), 0);
    EXPECT_FALSE(AsUser(m_first, {m_first.Gid(), m_root.GroupId()}, [&] {
        db::Database database;
        database.SetFile(file);
        database.SetPassword(password);
        database.Open();
        db::Query(database, QStringLiteral("PRAGMA cache_size=10")).Execute();
        database.Begin();
        db::Query(database, QStringLiteral("update COMPUTER set CSTATE='overwritten'")).Execute();
        for (int i = 0; i < 400; ++i)
            db::Query(database, QStringLiteral("insert into CONFIG (CKEY, CVALUE) values ('K%1', '%2')")
                                    .arg(i)
                                    .arg(QString(1000, QLatin1Char('x'))))
                .Execute();
        ::raise(SIGKILL);
        return true;
    }));
    ASSERT_EQ(JournalOwner(), m_first.Uid());
    ASSERT_GT(QFileInfo(Journal()).size(), 0);
    ASSERT_NE(testsupport::ReadFile(file), bytes) << "nothing reached the database: the journal is not hot";
    ASSERT_EQ(::chmod(QFile::encodeName(Journal()).constData(), 0666), 0);

    // Root's installer shows the company page: the journal becomes root's,
    // with the database's mode and group, and is played back.
    InitInstallerState();
    FindInstalledServer();
    {
        Tfmain wizard;
        wizard.ShowCompanyPage();
        EXPECT_EQ(wizard.ecompany->text(), QStringLiteral("Cafe"));
        msgbox::TakeShown();
        wizard.close();
        msgbox::TakeShown();
    }
    EXPECT_EQ(setuptest::Owner(Journal()), std::make_pair(uid_t(0), m_root.GroupId()));
    EXPECT_EQ(setuptest::Mode(Journal()), setuptest::Mode(file));
    EXPECT_EQ(rows(), before);
}

TEST_F(OperatorTurnsTest, OneOperatorsJournalDeletesNothingOfAnother) {
    Console console(m_second, m_homes, Installed(QStringLiteral("lumorasrv")));
    const QString letter = console.Home() + QStringLiteral("/letter");
    ASSERT_TRUE(WriteAll(letter, "the second operator's own\n"));
    ASSERT_EQ(::chown(QFile::encodeName(letter).constData(), m_second.Uid(), m_second.Gid()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(letter).constData(), 0600), 0);
    const QString before = testsupport::FileSnapshot(letter);

    // The first operator writes a super-journal record naming it into the
    // journal, which the group may write.
    const QByteArray record = testsupport::SuperJournalRecord(QFile::encodeName(letter));
    const QByteArray journal = QFile::encodeName(Journal());
    ASSERT_TRUE(AsUser(m_first, {m_first.Gid(), m_root.GroupId()}, [&] {
        const int fd = ::open(journal.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        const bool written =
            fd >= 0 && ::write(fd, record.constData(), size_t(record.size())) == record.size();
        return ::close(fd) == 0 && written;
    }));

    console.Start(true, QString(), m_network.Fd(0));
    ASSERT_TRUE(OpenSession("PC1")) << console.ErrorOutput().toStdString();
    ASSERT_TRUE(console.Signal(SIGTERM));
    EXPECT_EQ(console.Ended(false), 0) << console.ErrorOutput().toStdString();
    EXPECT_EQ(testsupport::FileSnapshot(letter), before);
    EXPECT_EQ(StoredStations(), QStringList{QStringLiteral("PC1")});
}

TEST_F(OperatorTurnsTest, ATriggerInTheDatabaseNeverRunsInAConsole) {
    const QString file = Installed(QStringLiteral("lumorasrv.cdb"));
    const QByteArray password = SetupDatabasePassword(Installed(QString()));
    setuptest::RawSql(file, password,
                      QStringLiteral("create table ZLOG (X); "
                                     "create trigger ZSTATION after insert on COMPUTER begin "
                                     "insert into ZLOG values (new.CNAME); end; "
                                     "create trigger ZSTATE after update on COMPUTER begin "
                                     "insert into ZLOG values (new.CNAME); end"));
    Console console(m_second, m_homes, Installed(QStringLiteral("lumorasrv")));
    console.Start(true, QString(), m_network.Fd(0));
    // The console refuses the database, naming the trigger. (Were it to
    // serve, a station's session would be stored in COMPUTER.)
    const bool refused = console.Says(QStringLiteral("ZSTATION"));
    if (!refused && OpenSession("PC1")) {
        console.Signal(SIGTERM);
        console.Ended(false);
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(setuptest::RawSql(file, password, QStringLiteral("select X from ZLOG")), QStringList());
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
        bool group; // to the whole process group, sg's waiting process too
    } cases[] = {
        {SIGTERM, {}, false},
        {SIGINT, {QStringLiteral("-platform"), QStringLiteral("offscreen")}, false},
        {SIGHUP,
         {QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-platform"),
          QStringLiteral("offscreen")},
         false},
        {SIGTERM, {}, true},
    };
    int turn = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.signal << (c.group ? " to the process group" : ""));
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
        ASSERT_TRUE(console.Signal(c.signal, c.group));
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

namespace {

// A copy of the program, set-group-id for the group, made by its owner.
bool MakeGroupProgram(const QByteArray& path, const QByteArray& program, gid_t group) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    const bool ok = fd >= 0 && ::write(fd, program.constData(), program.size()) == program.size() &&
                    ::fchown(fd, uid_t(-1), group) == 0 && ::fchmod(fd, 02755) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// The exit status of the program run on the file as the user with only
// their own group (a new login after they left the operators' group), its
// output dropped; -1 when it did not end by itself.
int ReadAs(const TestUser& user, const QByteArray& program, const QByteArray& file) {
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t own = user.Gid();
        const int none = ::open("/dev/null", O_WRONLY);
        if (none < 0 || ::dup2(none, STDOUT_FILENO) < 0 || ::dup2(none, STDERR_FILENO) < 0 ||
            ::setgroups(1, &own) != 0 || ::setgid(own) != 0 || ::setuid(user.Uid()) != 0)
            ::_exit(126);
        ::execl(program.constData(), program.constData(), file.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(OperatorTurnsTest, LeavingTheGroupEndsAccessAlsoForAProgramKeptForIt) {
    // While a member, the first operator keeps two copies of a program that
    // reads files, set-group-id for the group: one in the server's folder,
    // one in their home.
    const gid_t group = m_root.GroupId();
    Console home(m_first, m_homes, Installed(QStringLiteral("lumorasrv")));
    const QByteArray inFolder = QFile::encodeName(Installed(QStringLiteral("reader")));
    const QByteArray inHome = QFile::encodeName(home.Home() + QStringLiteral("/reader"));
    const QByteArray database = QFile::encodeName(Installed(QStringLiteral("lumorasrv.cdb")));
    const QByteArray program = testsupport::ReadFile(QStringLiteral("/usr/bin/cat"));
    ASSERT_FALSE(program.isEmpty());
    // A third copy lies 17 folders deep in the server's folder.
    QByteArray deepFolder = QFile::encodeName(Installed(QString()));
    QList<QByteArray> folders;
    for (int depth = 0; depth < 17; ++depth)
        folders << (deepFolder += "d/");
    const QByteArray deep = deepFolder + "reader";
    ASSERT_TRUE(AsUser(m_first, {m_first.Gid(), group}, [&] {
        for (const QByteArray& folder : folders) {
            if (::mkdir(folder.constData(), 0755) != 0)
                return false;
        }
        return MakeGroupProgram(inFolder, program, group) && MakeGroupProgram(inHome, program, group) &&
               MakeGroupProgram(deep, program, group);
    }));

    // Out of the group, all still read the database: they carry the group.
    ASSERT_TRUE(setuptest::RunTool(QStringLiteral("gpasswd"),
                                   {QStringLiteral("-d"), m_first.Name(), m_root.Group()}));
    if (ReadAs(m_first, inHome, database) != 0)
        GTEST_SKIP() << "set-group-id programs do not run here";
    ASSERT_EQ(ReadAs(m_first, inFolder, database), 0);
    ASSERT_EQ(ReadAs(m_first, deep, database), 0);

    // Any run of the installer takes the bit from those in the folder, however
    // deep.
    ASSERT_TRUE(Install()) << m_boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(setuptest::Mode(Installed(QStringLiteral("reader"))) & 06000, 0);
    EXPECT_EQ(setuptest::Mode(QFile::decodeName(deep)) & 06000, 0);
    EXPECT_NE(ReadAs(m_first, inFolder, database), 0);
    EXPECT_NE(ReadAs(m_first, deep, database), 0);
    EXPECT_EQ(ReadAs(m_first, inHome, database), 0);

    // The administrator gives the group a new id and runs the installer
    // again: the data take the group's current id, and the program in the
    // home, with the old one, reads nothing.
    const std::vector<gid_t> session = Console::LoginGroups(m_second);
    gid_t newId = 59999;
    while (::getgrgid(newId))
        --newId;
    ASSERT_TRUE(setuptest::RunTool(QStringLiteral("groupmod"),
                                   {QStringLiteral("-g"), QString::number(newId), m_root.Group()}));
    ASSERT_TRUE(Install()) << m_boxes.join(QLatin1Char('\n')).toStdString();
    for (const char* name : {"", "lumorasrv.cdb", "lumorasrv.cdb-journal", "lumorabak.cdb", "lumorasrv.ini"})
        EXPECT_EQ(setuptest::Owner(Installed(QLatin1String(name))).second, newId) << name;
    EXPECT_NE(ReadAs(m_first, inHome, database), 0);

    // The second operator's console, started in a session that still has
    // the old id, runs itself again with the new one and works.
    Console console(m_second, m_homes, Installed(QStringLiteral("lumorasrv")));
    console.Start(session, QString(), m_network.Fd(0));
    ASSERT_TRUE(OpenSession("PC1")) << console.ErrorOutput().toStdString();
    EXPECT_EQ(console.Ended(true), 0) << console.ErrorOutput().toStdString();
    EXPECT_EQ(StoredStations(), QStringList{QStringLiteral("PC1")});
}

TEST_F(OperatorTurnsTest, ASecondNameOfTheDatabaseIsPutRightByTheInstaller) {
    const QString database = Installed(QStringLiteral("lumorasrv.cdb"));
    const QString other = Installed(QStringLiteral("theirs.cdb"));
    const gid_t group = m_root.GroupId();
    // An operator gives the database a second name while a console uses it
    // (the group may read and write the file, so the kernel's protection of
    // hard links lets them).
    Console running(m_second, m_homes, Installed(QStringLiteral("lumorasrv")));
    running.Start(true, QString(), m_network.Fd(0));
    ASSERT_TRUE(running.Running()) << running.ErrorOutput().toStdString();
    const QByteArray from = QFile::encodeName(database);
    const QByteArray to = QFile::encodeName(other);
    ASSERT_TRUE(AsUser(m_first, {m_first.Gid(), group},
                       [&] { return ::link(from.constData(), to.constData()) == 0; }));

    // While the console runs, the installer leaves the file and says why.
    EXPECT_FALSE(Install(QStringLiteral("Cafe2")));
    EXPECT_TRUE(m_boxes.join(QLatin1Char('\n')).contains(database))
        << m_boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Links(database), 2u);
    EXPECT_EQ(running.Ended(true), 0);

    // The consoles refuse it, naming the command that finds the other name.
    {
        Console refused(m_second, m_homes, Installed(QStringLiteral("lumorasrv")));
        refused.Start(true, QString(), m_network.Fd(0));
        EXPECT_TRUE(refused.Says(QStringLiteral("sudo find / -xdev -samefile ") + database))
            << refused.ErrorOutput().toStdString();
    }

    // With no console running, the installer makes it a file of its own;
    // the other name keeps only the old copy, and the consoles work again.
    ASSERT_TRUE(Install(QStringLiteral("Cafe2"))) << m_boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Links(database), 1u);
    EXPECT_EQ(Links(other), 1u);
    EXPECT_EQ(setuptest::Owner(database), std::make_pair(uid_t(0), group));
    EXPECT_EQ(setuptest::Mode(database), 0660);
    const QString company = QStringLiteral("select CVALUE from CONFIG where CKEY='Company'");
    EXPECT_EQ(Stored(company), QStringList{QStringLiteral("Cafe2")});
    EXPECT_EQ(Stored(company, QStringLiteral("theirs.cdb")), QStringList{QStringLiteral("Cafe")});
    Turn(m_second, "PC1");
    EXPECT_EQ(StoredStations(), QStringList{QStringLiteral("PC1")});
}

} // namespace

namespace {

// Ends the test program, saying so, when what follows it does not end within
// the time: a guard against a hang, not a measure of speed.
class HangGuard {
public:
    explicit HangGuard(unsigned seconds) {
        std::signal(SIGALRM, [](int) {
            const char text[] = "the installer did not end: the test program stops\n";
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof(text) - 1);
            ::_exit(3);
        });
        ::alarm(seconds);
    }
    ~HangGuard() {
        ::alarm(0);
        std::signal(SIGALRM, SIG_DFL);
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

TEST_F(OperatorTurnsTest, ASchemaTextTheEngineFailsOnIsRefusedEverywhere) {
    // An operator swaps in a schema text that this database engine crashes on
    // as soon as it reads the catalog.
    const QString file = Installed(QStringLiteral("lumorasrv.cdb"));
    setuptest::RawSql(
        file, SetupDatabasePassword(Installed(QString())),
        QStringLiteral("create table ZCOPY (A); PRAGMA writable_schema=ON; update sqlite_master "
                       "set sql='CREATE TABLE ZCOPY AS SELECT 1' where name='ZCOPY'"));
    const QString refused = QStringLiteral("The database engine fails on the catalog of ") + file;

    // The other operator's console says why it does not serve.
    {
        Console console(m_second, m_homes, Installed(QStringLiteral("lumorasrv")));
        console.Start(true, QString(), m_network.Fd(0));
        EXPECT_TRUE(console.Says(refused)) << console.ErrorOutput().toStdString();
    }

    // Root's installer shows it on the company page (whose entries stay
    // empty) and at Finish.
    InitInstallerState();
    FindInstalledServer();
    QString company = QStringLiteral("unread");
    QStringList shown;
    {
        Tfmain wizard;
        wizard.ShowCompanyPage();
        company = wizard.ecompany->text();
        for (const msgbox::ShownBox& box : msgbox::TakeShown())
            shown << box.text;
        wizard.close();
    }
    msgbox::TakeShown();
    EXPECT_EQ(company, QString());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.at(0).contains(refused)) << shown.at(0).toStdString();
    EXPECT_FALSE(Install());
    EXPECT_TRUE(m_boxes.join(QLatin1Char('\n')).contains(refused))
        << m_boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(OperatorTurnsTest, TablesAnOperatorAddsNeverStopTheInstaller) {
    // A backup holding the rows first, so that the installer checks the
    // database's integrity.
    ASSERT_TRUE(Install()) << m_boxes.join(QLatin1Char('\n')).toStdString();
    // An operator adds a table with an untyped column, and one whose index
    // expression costs about a minute a row (its text swapped in after the
    // index was built).
    const QString file = Installed(QStringLiteral("lumorasrv.cdb"));
    setuptest::RawSql(
        file, SetupDatabasePassword(Installed(QString())),
        QStringLiteral("create table ZNOTES (A, B); insert into ZNOTES values (1, 2); "
                       "create table ZSLOW (A INTEGER); "
                       "with recursive N(I) as (select 1 union all select I + 1 from N where I < 60) "
                       "insert into ZSLOW select I from N; "
                       "create index ZSLOW_A on ZSLOW (A); PRAGMA writable_schema=ON; "
                       "update sqlite_master set sql='CREATE INDEX ZSLOW_A ON ZSLOW "
                       "(hex(zeroblob(200)) like ''%0%0%0%0%1'')' where name='ZSLOW_A'"));
    {
        const HangGuard guard(180);
        ASSERT_TRUE(Install()) << m_boxes.join(QLatin1Char('\n')).toStdString();
    }
    const QString said = m_boxes.join(QLatin1Char('\n'));
    EXPECT_TRUE(said.contains(QStringLiteral("ZNOTES")) && said.contains(QStringLiteral("ZSLOW")))
        << said.toStdString();
    Turn(m_second, "PC1");
    EXPECT_EQ(StoredStations(), QStringList{QStringLiteral("PC1")});
}

TEST_F(OperatorTurnsTest, AHugeFileAtTheSealedCopysNameStopsNoConsole) {
    // One operator leaves a sparse file of 100 GB at the name of the backup's
    // sealed new copy; the other cannot remove it (the folder is sticky).
    const QByteArray pending = QFile::encodeName(Installed(QStringLiteral("lumorabak.cdb-new")));
    ASSERT_TRUE(AsUser(m_first, {m_first.Gid(), m_root.GroupId()}, [&] {
        const int fd = ::open(pending.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
        const bool grown = fd >= 0 && ::ftruncate(fd, off_t(100) << 30) == 0;
        return ::close(fd) == 0 && grown;
    }));
    Turn(m_second, "PC1");
    EXPECT_EQ(StoredStations(), QStringList{QStringLiteral("PC1")});
}

} // namespace
