// The server's folder is shared with its operators, who may put anything at
// any free name there. Whatever they planted — a symbolic link to a file only
// root may touch, a link to a name that does not exist yet in such a folder,
// a hard link — the installer running as root never writes, creates, empties,
// chowns, chmods or gives an access list to anything but the file meant: on an
// installation over an existing folder, an upgrade, a switch to the station
// and a removal, and while an operator keeps planting links during an
// upgrade. It completes, or stops naming the file.
#include "common/messagebox.h"
#include "platform/database/safefile.h"
#include "platform/operators.h"
#include "setup/f_main.h"
#include "tests/setup/setupfixture.h"

#include <QDir>
#include <QLineEdit>
#include <functional>
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <sys/acl.h>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

using setuptest::OldScript;
using setuptest::SetupRoot;
using setuptest::TestUser;
using setuptest::WriteAll;
using testsupport::ReadFile;

// Everything the installer could change about a file, or "missing".
QString Snapshot(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return QStringLiteral("missing");
    QString acl;
    if (acl_t list = acl_get_file(name.constData(), ACL_TYPE_ACCESS)) {
        char* text = acl_to_any_text(list, nullptr, ',', 0);
        acl = QString::fromLocal8Bit(text);
        acl_free(text);
        acl_free(list);
    }
    return QStringLiteral("%1 %2:%3 %4 [%5]")
        .arg(QString::fromLatin1(ReadFile(path).toHex()))
        .arg(st.st_uid)
        .arg(st.st_gid)
        .arg(st.st_mode, 0, 8)
        .arg(acl);
}

enum class Plant { LinkToFile, LinkToNothing, HardLink };
enum class Action { InstallOverFolder, Upgrade, ToStation, Uninstall };

const char* PlantName(Plant plant) {
    switch (plant) {
    case Plant::LinkToFile:
        return "link to a root-only file";
    case Plant::LinkToNothing:
        return "link to a new name in a root-only folder";
    case Plant::HardLink:
        return "hard link to a root-only file";
    }
    return "";
}

const char* ActionName(Action action) {
    switch (action) {
    case Action::InstallOverFolder:
        return "installation over an existing folder";
    case Action::Upgrade:
        return "upgrade";
    case Action::ToStation:
        return "switch to the station";
    case Action::Uninstall:
        return "removal";
    }
    return "";
}

class PlantedNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT("the operator is an account the test adds");
        ASSERT_TRUE(m_root.CopyMedia() && m_root.StripMedia());
        ASSERT_TRUE(m_operator.Exists());
        // The operator passes through the test root to the folder; the
        // folder outside stays root's alone.
        ASSERT_FALSE(m_root.MakeInvokingUser(m_operator.Uid()).isEmpty());
        m_secret = m_root.Path(QStringLiteral("/secret/"));
        ASSERT_TRUE(WriteAll(m_secret + QStringLiteral("victim"), "root's own\n"));
        ASSERT_EQ(::chmod(QFile::encodeName(m_secret).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(m_secret + QStringLiteral("victim")).constData(), 0600), 0);
        m_root.InitState();
        installerhooks::terminate = [] {
        };
        msgbox::TakeShown();
    }

    void TearDown() override {
        installerhooks::terminate = nullptr;
        msgbox::TakeShown();
    }

    QString Installed(const QString& name) const { return m_root.Installed(name); }

    // Runs the action through the installer's core, as Finish does, and
    // tells whether it completed; every box shown is kept.
    bool Perform(SetupAction action) {
        msgbox::QueueAnswer(QMessageBox::No); // no restart after an installation
        InitInstallerState();
        db::Database database, databasebak;
        const bool done =
            PerformSelected(action, QStringLiteral("Cafe"), QStringLiteral("pw"), {&database, &databasebak});
        m_boxes = msgbox::TakeShown();
        return done;
    }

    // A server installed in the folder, its operator in the group.
    void InstallServer() {
        ASSERT_TRUE(Perform(SetupAction::Server)) << BoxTexts().toStdString();
        if (!operators::IsMember(m_operator.Uid(), m_root.GroupId())) {
            ASSERT_TRUE(setuptest::RunTool(QStringLiteral("usermod"),
                                           {QStringLiteral("-aG"), m_root.Group(), m_operator.Name()}));
        }
    }

    // The state each action starts from.
    void Prepare(Action action) {
        InstallServer();
        if (action == Action::InstallOverFolder) {
            ASSERT_TRUE(Perform(SetupAction::Uninstall)) << BoxTexts().toStdString();
        } else if (action == Action::Upgrade) {
            // The database of an older version, with a row.
            db::Database old;
            old.SetFile(Installed(QStringLiteral("lumorasrv.cdb")));
            old.SetPassword(SetupDatabasePassword(Installed(QString())));
            old.CreateEmpty();
            old.ExecuteScript(OldScript());
            db::Query(old, QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (5, 'kept')"))
                .Execute();
        }
    }

    // Nothing installed, the folder gone.
    void Reset() {
        Perform(SetupAction::Uninstall);
        QDir(Installed(QString())).removeRecursively();
    }

    // What an operator puts at the name (whatever stood there gone first: a
    // name root holds cannot be taken, so the tests free it).
    void PlantAt(const QString& name, Plant plant) {
        const QString path = Installed(name);
        const QByteArray target = QFile::encodeName(
            m_secret + (plant == Plant::LinkToNothing ? QStringLiteral("new") : QStringLiteral("victim")));
        ::unlink(QFile::encodeName(path).constData());
        const QByteArray at = QFile::encodeName(path);
        if (plant == Plant::HardLink) {
            ASSERT_EQ(::link(target.constData(), at.constData()), 0) << name.toStdString();
        } else {
            ASSERT_EQ(::symlink(target.constData(), at.constData()), 0) << name.toStdString();
            ASSERT_EQ(::lchown(at.constData(), m_operator.Uid(), m_root.GroupId()), 0);
        }
    }

    SetupAction ActionOf(Action action) const {
        switch (action) {
        case Action::ToStation:
            return SetupAction::Client;
        case Action::Uninstall:
            return SetupAction::Uninstall;
        case Action::InstallOverFolder:
        case Action::Upgrade:
            break;
        }
        return SetupAction::Server;
    }

    QString BoxTexts() const {
        QStringList texts;
        for (const msgbox::ShownBox& box : m_boxes)
            texts << box.text;
        return texts.join(QStringLiteral(" | "));
    }

    // Completed, or stopped with a box naming the file.
    void ExpectCompletedOrNamed(bool completed, const QString& name) {
        if (completed)
            return;
        EXPECT_TRUE(BoxTexts().contains(Installed(name))) << BoxTexts().toStdString();
    }

    SetupRoot m_root;
    TestUser m_operator;
    QString m_secret;
    QList<msgbox::ShownBox> m_boxes;
};

TEST_F(PlantedNamesTest, RootNeverActsOnAPlantedName) {
    const QStringList names{
        QStringLiteral("lumorasrv.cdb"), QStringLiteral("lumorasrv.cdb-journal"),
        QStringLiteral("lumorabak.cdb"), QStringLiteral("lumorabak.cdb-journal"),
        QStringLiteral("lumorasrv.ini"), QStringLiteral("lumora.ini"),
        QStringLiteral("lumora.log"),    QStringLiteral("lumorasrv"),
        QStringLiteral("lumorasrv.eng"), QStringLiteral("lumora"),
    };
    const QString victim = m_secret + QStringLiteral("victim");
    const QString newName = m_secret + QStringLiteral("new");
    const QString before = Snapshot(victim);
    for (const Action action :
         {Action::InstallOverFolder, Action::Upgrade, Action::ToStation, Action::Uninstall}) {
        for (const QString& name : names) {
            for (const Plant plant : {Plant::LinkToFile, Plant::LinkToNothing, Plant::HardLink}) {
                SCOPED_TRACE(
                    QStringLiteral("%1 at %2 before the %3")
                        .arg(QLatin1String(PlantName(plant)), name, QLatin1String(ActionName(action)))
                        .toStdString());
                Prepare(action);
                PlantAt(name, plant);
                const bool completed = Perform(ActionOf(action));
                EXPECT_EQ(Snapshot(victim), before);
                EXPECT_FALSE(QFileInfo::exists(newName));
                ExpectCompletedOrNamed(completed, name);
                if (HasFailure())
                    return;
                Reset();
            }
        }
    }
}

TEST_F(PlantedNamesTest, RootNeverActsOnALinkAnOperatorKeepsPlanting) {
    Prepare(Action::Upgrade);
    const QString target = m_secret + QStringLiteral("raced");
    // The journals: root's database library opens them by name, and the
    // rebuild of an upgrade frees the database's journal for a moment.
    const QStringList names{QStringLiteral("lumorasrv.cdb-journal"), QStringLiteral("lumorabak.cdb-journal")};
    QList<QByteArray> paths;
    for (const QString& name : names)
        paths << QFile::encodeName(Installed(name));

    // An operator's process that puts a link at every free name, again and
    // again, until it is stopped.
    const QByteArray targetName = QFile::encodeName(target);
    const uid_t uid = m_operator.Uid();
    const gid_t gid = m_root.GroupId();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(1);
        for (;;) {
            for (const QByteArray& path : paths)
                ::symlink(targetName.constData(), path.constData());
        }
    }
    const bool completed = Perform(SetupAction::Server);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the operator's process could not start";
    EXPECT_FALSE(QFileInfo::exists(target));
    if (!completed) {
        bool named = false;
        for (const QString& name : names)
            named = named || BoxTexts().contains(Installed(name));
        EXPECT_TRUE(named) << BoxTexts().toStdString();
    }
}

TEST_F(PlantedNamesTest, TheCompanyPageOpensNothingPlanted) {
    // The wizard reads the stored company before Finish, and may be left
    // there; links at the journals' names never lead root outside.
    InstallServer();
    const QString victim = m_secret + QStringLiteral("victim");
    const QString before = Snapshot(victim);
    for (const Plant plant : {Plant::LinkToFile, Plant::LinkToNothing}) {
        SCOPED_TRACE(PlantName(plant));
        PlantAt(QStringLiteral("lumorasrv.cdb-journal"), plant);
        PlantAt(QStringLiteral("lumorabak.cdb-journal"), plant);
        InitInstallerState();
        FindInstalledServer();
        Tfmain wizard;
        wizard.ShowCompanyPage();
        EXPECT_EQ(wizard.ecompany->text(), QStringLiteral("Cafe"));
        wizard.close();
        EXPECT_EQ(Snapshot(victim), before);
        EXPECT_FALSE(QFileInfo::exists(m_secret + QStringLiteral("new")));
    }
}

// Where an operator can write a journal the installer may play back.
enum class Holder { RootsJournal, BackupJournal, OperatorsJournal };

const char* HolderName(Holder holder) {
    switch (holder) {
    case Holder::RootsJournal:
        return "root's lumorasrv.cdb-journal";
    case Holder::BackupJournal:
        return "lumorabak.cdb-journal";
    case Holder::OperatorsJournal:
        return "an operator's own lumorasrv.cdb-journal";
    }
    return "";
}

TEST_F(PlantedNamesTest, ASuperJournalRecordTouchesNothingOutside) {
    // A journal that holds only the name of a super-journal counts as hot;
    // the engine would open, read and delete the file it names.
    const QString victim = m_secret + QStringLiteral("victim");
    const QString before = Snapshot(victim);
    const QByteArray record = testsupport::SuperJournalRecord(QFile::encodeName(victim));
    for (const Holder holder : {Holder::RootsJournal, Holder::BackupJournal, Holder::OperatorsJournal}) {
        // No action: the wizard's company page, then Exit.
        for (const std::optional<Action> action :
             {std::optional<Action>(), std::optional(Action::InstallOverFolder),
              std::optional(Action::Upgrade), std::optional(Action::ToStation),
              std::optional(Action::Uninstall)}) {
            SCOPED_TRACE(QStringLiteral("%1 before the %2")
                             .arg(QLatin1String(HolderName(holder)), action
                                                                         ? QLatin1String(ActionName(*action))
                                                                         : QStringLiteral("company page"))
                             .toStdString());
            if (action)
                Prepare(*action);
            else
                InstallServer();
            const QString journal =
                Installed(holder == Holder::BackupJournal ? QStringLiteral("lumorabak.cdb-journal")
                                                          : QStringLiteral("lumorasrv.cdb-journal"));
            if (holder == Holder::OperatorsJournal)
                ::unlink(QFile::encodeName(journal).constData());
            ASSERT_TRUE(WriteAll(journal, record));
            if (holder == Holder::OperatorsJournal) {
                ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), m_operator.Uid(), m_root.GroupId()),
                          0);
                ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), 0660), 0);
            }
            if (!action) {
                InitInstallerState();
                FindInstalledServer();
                Tfmain wizard;
                wizard.ShowCompanyPage();
                EXPECT_EQ(wizard.ecompany->text(), QStringLiteral("Cafe"));
                EXPECT_TRUE(msgbox::TakeShown().isEmpty());
                wizard.close();
            } else {
                EXPECT_TRUE(Perform(ActionOf(*action))) << BoxTexts().toStdString();
            }
            EXPECT_EQ(Snapshot(victim), before);
            // The database is whole and keeps its data (read from a copy: the
            // journal, an operator's, may now be refused).
            QTemporaryDir copy(testsupport::TempRoot() + QStringLiteral("/copy-XXXXXX"));
            const QString file = copy.filePath(QStringLiteral("lumorasrv.cdb"));
            ASSERT_TRUE(QFile::copy(Installed(QStringLiteral("lumorasrv.cdb")), file));
            db::Database database;
            database.SetFile(file);
            database.SetPassword(SetupDatabasePassword(Installed(QString())));
            database.Open();
            EXPECT_EQ(ReadSetupConfig(database, QStringLiteral("Company")), QStringLiteral("Cafe"));
            if (action == Action::Upgrade) {
                EXPECT_EQ(
                    setuptest::TableRows(database, QStringLiteral("BILL"), QStringLiteral("BILLNO")).size(),
                    1);
            }
            database.Close();
            if (HasFailure())
                return;
            Reset();
        }
    }
}

TEST_F(PlantedNamesTest, TheCompanyPageShowsWhatItRefuses) {
    InstallServer();
    const QString file = Installed(QStringLiteral("lumorasrv.cdb"));
    const QString journal = Installed(QStringLiteral("lumorasrv.cdb-journal"));
    const QByteArray password = SetupDatabasePassword(Installed(QString()));
    const auto companyPage = [&](const QString& named) {
        InitInstallerState();
        FindInstalledServer();
        Tfmain wizard;
        wizard.ShowCompanyPage();
        EXPECT_TRUE(wizard.ecompany->text().isEmpty());
        const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
        wizard.close();
        msgbox::TakeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.at(0).text.contains(named)) << shown.at(0).text.toStdString();
    };

    // A journal someone outside the group wrote is not played back.
    const QByteArray database = ReadFile(file);
    ASSERT_TRUE(WriteAll(journal, QByteArray(1024, 'j')));
    ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), 65534, 65534), 0);
    companyPage(journal);
    EXPECT_EQ(ReadFile(file), database);
    EXPECT_EQ(ReadFile(journal), QByteArray(1024, 'j'));
    ASSERT_EQ(::unlink(QFile::encodeName(journal).constData()), 0);

    // A member's journal far larger than any journal of the database (a
    // sparse file) is not read to be made root's.
    ASSERT_TRUE(WriteAll(journal, QByteArray(1024, 'j')));
    ASSERT_EQ(::truncate(QFile::encodeName(journal).constData(), off_t(64) << 20), 0);
    ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), m_operator.Uid(), m_root.GroupId()), 0);
    companyPage(journal);
    EXPECT_EQ(ReadFile(file), database);
    EXPECT_EQ(setuptest::Owner(journal).first, m_operator.Uid());
    ASSERT_EQ(::unlink(QFile::encodeName(journal).constData()), 0);

    // A view at the name of one of the program's tables.
    setuptest::RawSql(file, password,
                      QStringLiteral("create table ZCONFIG as select * from CONFIG; drop table CONFIG; "
                                     "create view CONFIG as select * from ZCONFIG"));
    companyPage(QStringLiteral("CONFIG"));

    // A link at the database's name, to a database only root may reach: it
    // is not opened, and nothing is made beside it.
    const QString target = m_secret + QStringLiteral("target.cdb");
    ASSERT_TRUE(QFile::rename(file, target));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(file).constData()), 0);
    const QString targetBefore = Snapshot(target);
    companyPage(file);
    EXPECT_EQ(Snapshot(target), targetBefore);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("-journal")));
}

TEST_F(PlantedNamesTest, ATriggerInTheDatabaseNeverRunsAsRoot) {
    // Triggers do not count in the definitions the installer compares, so
    // the database is kept and Finish writes CONFIG.
    InstallServer();
    const QString file = Installed(QStringLiteral("lumorasrv.cdb"));
    const QByteArray password = SetupDatabasePassword(Installed(QString()));
    setuptest::RawSql(
        file, password,
        QStringLiteral("create trigger ZUPDATE after update on CONFIG begin "
                       "insert into GENERATOR (GENNAME, GENVALUE) values ('update ' || new.CKEY, 1); end; "
                       "create trigger ZINSERT after insert on CONFIG begin "
                       "insert into GENERATOR (GENNAME, GENVALUE) values ('insert ' || new.CKEY, 1); end"));
    EXPECT_FALSE(Perform(SetupAction::Server));
    EXPECT_TRUE(BoxTexts().contains(QStringLiteral("ZUPDATE")) ||
                BoxTexts().contains(QStringLiteral("ZINSERT")))
        << BoxTexts().toStdString();
    EXPECT_EQ(setuptest::RawSql(file, password, QStringLiteral("select GENNAME from GENERATOR")),
              QStringList());
}

// Runs the steps as the operator, a member of the group (in a child process,
// with plain system calls only); true when every step succeeded.
bool AsOperator(const TestUser& user, gid_t group, const std::function<bool()>& steps) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const gid_t groups[] = {user.Gid(), group};
        if (::setgroups(2, groups) != 0 || ::setgid(group) != 0 || ::setuid(user.Uid()) != 0)
            ::_exit(2);
        ::_exit(steps() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Makes the file as the caller, with the content and the mode.
bool MakeFile(const QByteArray& path, const QByteArray& content, mode_t mode) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool ok = fd >= 0 && ::write(fd, content.constData(), content.size()) == content.size() &&
                    ::fchmod(fd, mode) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

TEST_F(PlantedNamesTest, TheStationTakesNothingAnOperatorWrote) {
    // While the folder is the server's, an operator leaves station settings
    // that would run a program of theirs at every customer's login and
    // choose the server, a log and a file of their own that anyone may
    // write.
    InstallServer();
    const QString settings = Installed(QStringLiteral("lumora.ini"));
    const QString log = Installed(QStringLiteral("lumora.log"));
    const QString notes = Installed(QStringLiteral("notes"));
    const QByteArray names[] = {QFile::encodeName(settings), QFile::encodeName(log),
                                QFile::encodeName(notes)};
    ASSERT_TRUE(AsOperator(m_operator, m_root.GroupId(), [&] {
        return MakeFile(names[0], "ONLOGIN=/tmp/theirs\nSERVER=192.0.2.66\n", 0644) &&
               MakeFile(names[1], "theirs\n", 0666) && MakeFile(names[2], "theirs\n", 0666);
    }));
    ASSERT_EQ(setuptest::Owner(settings).first, m_operator.Uid());

    // The station's settings and log are new files of root's, the settings
    // empty as on a first installation.
    ASSERT_TRUE(Perform(SetupAction::Client)) << BoxTexts().toStdString();
    EXPECT_EQ(setuptest::Owner(settings), std::make_pair(uid_t(0), gid_t(0)));
    EXPECT_EQ(setuptest::Mode(settings), 0644);
    EXPECT_EQ(ReadFile(settings), QByteArray());
    EXPECT_EQ(setuptest::Owner(log).first, 0u);
    EXPECT_EQ(setuptest::Mode(log), 0666);
    EXPECT_EQ(ReadFile(log), QByteArray());
    EXPECT_EQ(setuptest::Mode(notes) & 0002, 0);

    // Back to the server: no file in its folder is left to others.
    ASSERT_TRUE(Perform(SetupAction::Server)) << BoxTexts().toStdString();
    const QStringList files = QDir(Installed(QString())).entryList(QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_TRUE(files.contains(QStringLiteral("lumora.log")) && files.contains(QStringLiteral("notes")));
    for (const QString& file : files)
        EXPECT_EQ(setuptest::Mode(Installed(file)) & 07002, 0) << file.toStdString();
}

TEST(SingleFiles, AFileWithAnotherNameIsNeitherChangedNorTakenOver) {
    // The kernel may forbid such links to users (fs.protected_hardlinks);
    // root can make them, and the checks must hold all the same.
    QTemporaryDir dir(testsupport::TempRoot() + QStringLiteral("/links-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("file"));
    const QString second = dir.filePath(QStringLiteral("second"));
    ASSERT_TRUE(WriteAll(file, "content"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(second).constData()), 0);
    const QString before = Snapshot(file);

    db::FileKind kind = db::FileKind::Missing;
    EXPECT_LT(db::OpenSingleFile(second, O_RDONLY, nullptr, &kind), 0);
    EXPECT_EQ(kind, db::FileKind::SeveralLinks);
    EXPECT_FALSE(SetMode(second, 0666, 0));
    EXPECT_FALSE(MakeRootFile(second, 0666, 0, &kind));
    EXPECT_EQ(kind, db::FileKind::SeveralLinks);
    db::Database database;
    database.SetFile(second);
    database.SetPassword("pw");
    EXPECT_THROW(database.CreateEmpty(), db::Error);
    EXPECT_THROW(database.Open(), db::Error);
    EXPECT_EQ(Snapshot(file), before);
}

} // namespace
