// The real setup program on a private X display, driven by mouse and keys
// The real setup program on a private X display, driven by mouse and keys
// under a temporary system root: started from the medium in another working
// folder (as sudo and pkexec start it), it installs, reinstalls, upgrades and
// removes each role with its desktop entries and icons, asks running programs
// to close, puts the backup back when the database cannot be prepared, and
// gives the server's data to its operators only.
#include "common/qklang.h"
#include "common/u_shared.h"
#include "platform/operators.h"
#include "platform/winmsg.h"
#include "setup/f_main.h"
#include "setup/qklink.h"
#include "setup/qkwpfapi.h"
#include "tests/e2e/e2esupport.h"
#include "tests/setup/installedconsole.h"
#include "tests/setup/setupfixture.h"
#include "tests/support/xscreen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLayout>
#include <QLocalSocket>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

using e2e::boundMs;
using setuptest::Mode;
using setuptest::Owner;
using setuptest::SetupRoot;
using setuptest::TableRows;
using setuptest::TestUser;
using testsupport::ReadFile;

// Where each control of the wizard lies in its window, taken from the same
// form laid out in this process.
QHash<QString, QPoint> ControlPositions() {
    QHash<QString, QPoint> positions;
    FirstShow = false;
    Tfmain form;
    form.show();
    for (QWidget* page : {form.planguage, form.pselect, form.plicense, form.pcompany}) {
        form.ShowPage(page);
        form.layout()->activate();
        page->layout()->activate();
        for (QWidget* child : form.findChildren<QWidget*>()) {
            if (!child->objectName().isEmpty() && child->isVisibleTo(&form) &&
                !positions.contains(child->objectName()))
                // A radio button takes clicks on its circle and its text only.
                positions.insert(child->objectName(), child->mapTo(&form, qobject_cast<QRadioButton*>(child)
                                                                              ? QPoint(8, child->height() / 2)
                                                                              : child->rect().center()));
        }
    }
    return positions;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT("the installer refuses to run without it");
        ASSERT_TRUE(m_display.Ready()) << "needs Xvfb and xdotool";
        ASSERT_TRUE(m_root.CopyMedia());
        m_positions = ControlPositions();
    }

    // Starts the installer on the medium, in the working folder (the
    // checkout's root, as "sudo build/bin/setup" is typed there), as the only
    // program on the display, and waits for its window.
    void Start(const QString& workingFolder = testsupport::SourceDir()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display.Display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LUMORA_SYSROOT"), m_root.Root());
        environment.insert(QStringLiteral("LUMORA_REGISTRY_ROOT"),
                           m_root.Path(QStringLiteral("/etc/lumora/registry")));
        environment.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (!m_invokingUid.isEmpty())
            environment.insert(QStringLiteral("SUDO_UID"), m_invokingUid);
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(environment);
        m_process->setWorkingDirectory(workingFolder);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->start(m_root.Media() + QStringLiteral("setup"), {});
        ASSERT_TRUE(m_process->waitForStarted(boundMs));
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                const QList<e2e::XWindow> windows =
                    m_display.Windows(QStringLiteral("^Lumora setup \\(version"));
                if (windows.isEmpty())
                    return false;
                m_window = windows.first();
                return true;
            },
            boundMs));
        Settle();
    }

    void TearDown() override {
        if (m_process)
            e2e::Processes::Kill(*m_process);
    }

    // Lets the program handle what it was sent.
    void Settle(int ms = 400) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    void Click(const char* control) {
        ASSERT_TRUE(m_positions.contains(QLatin1String(control))) << control;
        const QPoint at = m_window.geometry.topLeft() + m_positions.value(QLatin1String(control));
        ASSERT_TRUE(m_display.Click(at.x(), at.y())) << control;
        Settle();
    }

    void Type(const char* control, const QString& text) {
        Click(control);
        ASSERT_FALSE(
            m_display.Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text})
                .isNull());
        Settle(200);
    }

    // Waits for a box captioned by the pattern and answers it with the keys.
    void Answer(const QString& caption, const QStringList& keys) {
        e2e::XWindow box;
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                const QList<e2e::XWindow> windows = m_display.Windows(caption);
                if (windows.isEmpty())
                    return false;
                box = windows.first();
                return true;
            },
            boundMs))
            << caption.toStdString();
        // Keys through the input device, to the window given the focus, once
        // the box is ready for them: again until the box has gone.
        const auto shown = [&] {
            for (const e2e::XWindow& window : m_display.Windows(caption)) {
                if (window.id == box.id)
                    return true;
            }
            return false;
        };
        for (int attempt = 0; attempt < 5 && shown(); ++attempt) {
            Settle(500);
            m_display.Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box.id});
            m_display.Xdotool(QStringList{QStringLiteral("key")} + keys);
            Settle(500);
        }
        ASSERT_FALSE(shown()) << caption.toStdString();
    }

    void ExpectEnded() {
        // The program may have ended while this process handled its events.
        const bool ended = m_process->state() == QProcess::NotRunning || m_process->waitForFinished(boundMs);
        if (!ended) {
            for (const e2e::XWindow& window : m_display.Windows(QStringLiteral(".")))
                ADD_FAILURE() << "still shown: " << window.name.toStdString();
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(m_process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process->exitCode(), 0);
    }

    void InstallServer(const QString& company, const QString& password, bool prefilled) {
        Start();
        Click("bnext");
        if (!prefilled)
            Click("rbserver");
        Click("bnext");
        Click("rbagree");
        Click("bnext");
        if (!prefilled) {
            Type("ecompany", company);
            Type("epasswordp", password);
        }
        Type("epasswordc", password);
        Click("bfinish");
    }

    // The database of an older version in the installation folder, with a
    // bill and what the statement adds.
    void MakeOldDatabase(const QString& statement) {
        QDir().mkpath(Installed(QString()));
        db::Database old;
        old.SetFile(Installed(QStringLiteral("lumorasrv.cdb")));
        old.SetPassword(SetupDatabasePassword(Installed(QString())));
        old.CreateEmpty();
        old.ExecuteScript(setuptest::OldScript());
        db::Query(old, QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (5, 'kept')")).Execute();
        db::Query(old, statement).Execute();
    }

    // A removal of the installed role through the wizard.
    void Uninstall() {
        Start();
        Click("bnext");
        Click("rbuninstall");
        Click("bfinish");
        Answer(QStringLiteral("^Information$"), {QStringLiteral("Return")});
        ExpectEnded();
    }

    QString Installed(const QString& name) const { return m_root.Installed(name); }

    // The installed desktop entries name the icon and the menu sections, and
    // the desktop's own checker finds nothing to report.
    static void ExpectDesktopEntries(const QStringList& files, const QString& icon,
                                     const QString& categories) {
        for (const QString& file : files) {
            const QString text = QString::fromUtf8(ReadFile(file));
            EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=") + icon + QLatin1Char('\n')))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("\nCategories=") + categories + QLatin1Char('\n')))
                << text.toStdString();
        }
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral("desktop-file-validate"), files);
        ASSERT_TRUE(validate.waitForStarted(boundMs)) << "needs desktop-file-validate (desktop-file-utils)";
        ASSERT_TRUE(validate.waitForFinished(boundMs));
        EXPECT_EQ(validate.exitCode(), 0);
        EXPECT_EQ(validate.readAll(), QByteArray());
    }

    QString Icon(const QString& name) const {
        return m_root.Path(QStringLiteral("/usr/local/share/icons/hicolor/scalable/apps/")) + name +
               QStringLiteral(".svg");
    }

    SetupRoot m_root;
    QString m_invokingUid; // SUDO_UID of the installer
    e2e::VirtualDisplay m_display{-1};
    QHash<QString, QPoint> m_positions;
    std::unique_ptr<QProcess> m_process;
    e2e::XWindow m_window;
};

TEST_F(ProgramTest, ServerInstalledUpgradedAndRemoved) {
    // Started through sudo by a user who keeps the desktop under another name.
    const QString desktop = m_root.MakeInvokingUser(65534);
    ASSERT_FALSE(desktop.isEmpty());
    m_invokingUid = QStringLiteral("65534");

    // A running server (the real program, with a database of its own, in a
    // network of its own) and a station window of this user get the close
    // request.
    const QString runtime = m_root.Path(QStringLiteral("/run/user/%1").arg(::getuid()));
    ASSERT_TRUE(QDir().mkpath(runtime));
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    winmsg::WindowEndpoint station(StationWindowClass);
    ASSERT_TRUE(station.Listen());
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    int closeRequests = 0;
    QObject::connect(&station, &winmsg::WindowEndpoint::messageReceived,
                     [&closeRequests](uint32_t msg, int32_t w, int32_t l) {
                         closeRequests += msg == WM_QUITREQUEST && CloseRequestValid(w, l) ? 1 : 0;
                     });
    e2e::Namespaces network{1};
    ASSERT_TRUE(network.Ready()) << network.Error().toStdString();
    e2e::ProgramFolder serverFolder;
    ASSERT_TRUE(serverFolder.CopyProgram(QStringLiteral("lumorasrv")));
    ASSERT_TRUE(e2e::MakeServerFiles(serverFolder, 57577));
    QProcessEnvironment serverEnvironment = QProcessEnvironment::systemEnvironment();
    serverEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    serverEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    serverEnvironment.insert(QStringLiteral("LUMORA_REGISTRY_ROOT"),
                             serverFolder.File(QStringLiteral("registry")));
    e2e::Processes processes;
    e2e::ChildOptions serverOptions;
    serverOptions.netFd = network.Fd(0);
    QProcess* server =
        processes.Start(serverFolder.File(QStringLiteral("lumorasrv")), {}, serverEnvironment, serverOptions);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            QLocalSocket probe;
            probe.connectToServer(runtime + QStringLiteral("/lumora/") + ServerWindowClass);
            return probe.waitForConnected(1000);
        },
        boundMs));

    // An installation with a database of an older version and its rows.
    MakeOldDatabase(QStringLiteral("insert into ZOLD (ZID, ZTEXT) values (1, 'old')"));
    const QByteArray oldBytes = ReadFile(Installed(QStringLiteral("lumorasrv.cdb")));

    InstallServer(QStringLiteral("Cafe"), QStringLiteral("pw"), false);
    Answer(QStringLiteral("^Confirm$"), {QStringLiteral("n")}); // no reboot
    ExpectEnded();
    EXPECT_TRUE(testsupport::WaitFor([&] { return closeRequests == 1; }));
    ASSERT_TRUE(server->state() == QProcess::NotRunning || server->waitForFinished(boundMs));
    EXPECT_EQ(server->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server->exitCode(), 0);

    EXPECT_EQ(ReadFile(Installed(QStringLiteral("lumorabak.cdb"))), oldBytes);
    {
        db::Database database;
        database.SetFile(Installed(QStringLiteral("lumorasrv.cdb")));
        database.SetPassword(SetupDatabasePassword(Installed(QString())));
        database.Open();
        EXPECT_EQ(TableRows(database, QStringLiteral("BILL"), QStringLiteral("BILLNO")),
                  QStringList{QStringLiteral("5|kept|<null>|<null>|<null>|<null>|<null>|<null>|<null>")});
        EXPECT_EQ(TableRows(database, QStringLiteral("ZOLD"), QStringLiteral("ZID")),
                  QStringList{QStringLiteral("1|old")});
        EXPECT_EQ(TableRows(database, QStringLiteral("CONFIG"), QStringLiteral("CKEY")),
                  (QStringList{QStringLiteral("Company|Cafe"), QStringLiteral("Password|pw")}));
    }
    const QString program = Installed(QStringLiteral("lumorasrv"));
    EXPECT_EQ(m_root.RunValue(QStringLiteral("LumoraServer")), program);
    EXPECT_EQ(Mode(Installed(QString())), 03771);
    EXPECT_EQ(Mode(program), 0755);
    EXPECT_EQ(Mode(Installed(QStringLiteral("lumorasrv.cdb"))), 0660);
    const QString menuEntry =
        m_root.Path(QStringLiteral("/usr/local/share/applications/Lumora Server.desktop"));
    const QString shortcut = desktop + QStringLiteral("Lumora Server.desktop");
    const QStringList entries{menuEntry, shortcut, AutostartFile(QStringLiteral("LumoraServer"))};
    ExpectDesktopEntries(entries, QStringLiteral("lumorasrv"), QStringLiteral("Office;Finance;"));
    EXPECT_EQ(ReadFile(Icon(QStringLiteral("lumorasrv"))), ReadFile(QStringLiteral(":/icons/lumorasrv.svg")));
    EXPECT_EQ(Mode(Icon(QStringLiteral("lumorasrv"))), 0644);
    // The shortcut is the user's, in the user's desktop folder, and starts.
    for (const QString& path : {desktop, shortcut})
        EXPECT_EQ(QFileInfo(path).ownerId(), 65534u) << path.toStdString();
    EXPECT_EQ(Mode(shortcut), 0755);
    EXPECT_FALSE(QFileInfo::exists(m_root.Path(QStringLiteral("/root"))));
    EXPECT_EQ(FileFirewall(FirewallRuleFile()).Rules().size(), 4);
    EXPECT_EQ(ReadLocaleValue(registry::Root::LocalMachine, program), QStringLiteral("eng"));
    EXPECT_EQ(Mode(m_root.SetupCopy(QStringLiteral("setup"))), 0755);
    EXPECT_TRUE(
        registry::KeyExists(registry::Root::LocalMachine, UninstallKey + QStringLiteral("LumoraServer")));

    // A reinstallation: the entries are prefilled, the confirmation is typed.
    InstallServer(QStringLiteral("Cafe"), QStringLiteral("pw"), true);
    Answer(QStringLiteral("^Confirm$"), {QStringLiteral("n")});
    ExpectEnded();
    EXPECT_EQ(FileFirewall(FirewallRuleFile()).Rules().size(), 4);

    // Removal.
    Uninstall();
    EXPECT_TRUE(m_root.RunValue(QStringLiteral("LumoraServer")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(program));
    for (const QString& file : entries + QStringList{Icon(QStringLiteral("lumorasrv"))})
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Installed(QStringLiteral("lumorasrv.cdb"))));
    EXPECT_TRUE(FileFirewall(FirewallRuleFile()).Rules().isEmpty());
    EXPECT_EQ(m_root.PendingList().size(), 8);
    EXPECT_EQ(ReadFile(PendingDeletesConfFile()).count("\nr \""), 4);
}

TEST_F(ProgramTest, ClientInstalledAndRemoved) {
    // Started as pkexec starts it, in "/".
    Start(QStringLiteral("/"));
    Click("bnext");
    Click("rbclient");
    Click("bnext");
    Click("rbagree");
    Click("bfinish");
    Answer(QStringLiteral("^Confirm$"), {QStringLiteral("n")});
    ExpectEnded();
    const QString program = Installed(QStringLiteral("lumora"));
    EXPECT_EQ(m_root.RunValue(QStringLiteral("LumoraClient")), program);
    EXPECT_EQ(Mode(Installed(QString())), 0755);
    EXPECT_EQ(Mode(program), 0755);
    EXPECT_EQ(Mode(Installed(QStringLiteral("lumora.ini"))), 0644);
    EXPECT_EQ(Mode(Installed(QStringLiteral("lumora.log"))), 0666);
    ExpectDesktopEntries({AutostartFile(QStringLiteral("LumoraClient"))}, QStringLiteral("lumora"),
                         QStringLiteral("System;"));
    EXPECT_EQ(ReadFile(Icon(QStringLiteral("lumora"))), ReadFile(QStringLiteral(":/icons/lumora.svg")));
    EXPECT_EQ(FileFirewall(FirewallRuleFile()).Rules().size(), 4);
    EXPECT_TRUE(m_root.PendingList().isEmpty());

    Uninstall();
    EXPECT_TRUE(m_root.RunValue(QStringLiteral("LumoraClient")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(program));
    EXPECT_FALSE(QFileInfo::exists(AutostartFile(QStringLiteral("LumoraClient"))));
    EXPECT_FALSE(QFileInfo::exists(Icon(QStringLiteral("lumora"))));
    EXPECT_TRUE(QFileInfo::exists(Installed(QStringLiteral("lumora.ini"))));
    EXPECT_TRUE(FileFirewall(FirewallRuleFile()).Rules().isEmpty());
}

TEST_F(ProgramTest, AFailedUpgradePutsTheBackupBack) {
    // An old database the upgrade cannot carry over.
    MakeOldDatabase(QString::fromLatin1(setuptest::UncopiableTable));
    const QByteArray oldBytes = ReadFile(Installed(QStringLiteral("lumorasrv.cdb")));
    InstallServer(QStringLiteral("Cafe"), QStringLiteral("pw"), false);
    Answer(QStringLiteral("^Lumora Setup$"), {QStringLiteral("Return")});
    EXPECT_EQ(m_process->state(), QProcess::Running); // the wizard stays
    EXPECT_EQ(ReadFile(Installed(QStringLiteral("lumorasrv.cdb"))), oldBytes);
    EXPECT_TRUE(m_root.RunValue(QStringLiteral("LumoraServer")).isEmpty());

    // Exit, confirmed.
    Click("bexit");
    Answer(QStringLiteral("^Confirm$"), {QStringLiteral("y")});
    ExpectEnded();
}

using setuptest::Console;

// The access list of a file or folder (or a folder's default list) in
// short form, such as "u::rw-,g::rw-,o::---".
QString AccessList(const QString& path, acl_type_t type = ACL_TYPE_ACCESS) {
    acl_t acl = acl_get_file(QFile::encodeName(path).constData(), type);
    if (!acl)
        return QStringLiteral("unreadable");
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE);
    const QString list = QString::fromLatin1(text);
    acl_free(text);
    acl_free(acl);
    return list;
}

// Gives a file or folder the access list (or the default list) of the text.
bool SetAccessList(const QString& path, const QString& text, acl_type_t type = ACL_TYPE_ACCESS) {
    acl_t acl = acl_from_text(text.toLatin1().constData());
    const bool ok = acl && acl_set_file(QFile::encodeName(path).constData(), type, acl) == 0;
    if (acl)
        acl_free(acl);
    return ok;
}

// The error of opening the file as the user with the groups; 0 when it
// opened.
int OpenErrorAs(const TestUser& user, const std::vector<gid_t>& groups, const QString& path, int flags) {
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(user.Gid()) != 0 ||
            ::setuid(user.Uid()) != 0)
            ::_exit(255);
        ::_exit(::open(name.constData(), flags | O_CLOEXEC) >= 0 ? 0 : errno);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(ProgramTest, OnlyOperatorsReachTheServersData) {
    // The user who starts the installer through sudo, and a user who is not
    // an operator; the test root is open for them to pass through.
    TestUser starter;
    TestUser outsider;
    TestUser stranger; // never an operator
    ASSERT_TRUE(starter.Exists() && outsider.Exists() && stranger.Exists());
    ASSERT_FALSE(m_root.MakeInvokingUser(starter.Uid()).isEmpty());
    m_invokingUid = QString::number(starter.Uid());
    ASSERT_EQ(::getgrnam(QFile::encodeName(m_root.Group()).constData()), nullptr);

    // An upgrade (so a backup is made) with the settings file an
    // administrator wrote.
    MakeOldDatabase(QStringLiteral("insert into ZOLD (ZID, ZTEXT) values (1, 'old')"));
    const QString settings = Installed(QStringLiteral("lumorasrv.ini"));
    ASSERT_TRUE(setuptest::WriteAll(settings, "PORT=57577\n"));
    // An earlier version gave the starter access entries of its own on the
    // folder (also as its default entry) and on the data.
    const QString folderList = QStringLiteral("u::rwx,u:%1:rwx,g::r-x,m::rwx,o::r-x").arg(starter.Name());
    ASSERT_TRUE(SetAccessList(Installed(QString()), folderList));
    ASSERT_TRUE(SetAccessList(Installed(QString()), folderList, ACL_TYPE_DEFAULT));
    for (const char* file : {"lumorasrv.cdb", "lumorasrv.ini"})
        ASSERT_TRUE(
            SetAccessList(Installed(QLatin1String(file)),
                          QStringLiteral("u::rw-,u:%1:rw-,g::r--,m::rw-,o::r--").arg(starter.Name())));
    InstallServer(QStringLiteral("Cafe"), QStringLiteral("pw"), false);
    Answer(QStringLiteral("^Confirm$"), {QStringLiteral("n")});
    ExpectEnded();

    // The group is made, with the starter in it; the folder and the data are
    // root's and the group's, with no rights for others but passing through
    // to the program, and no user has rights of their own (the earlier
    // entries are gone); the programs are root's.
    const gid_t group = m_root.GroupId();
    ASSERT_NE(group, gid_t(-1));
    EXPECT_TRUE(operators::IsMember(starter.Uid(), group));
    EXPECT_FALSE(operators::IsMember(outsider.Uid(), group));
    const std::pair<uid_t, gid_t> root{0, 0};
    const std::pair<uid_t, gid_t> operatorsOwn{0, group};
    const struct {
        const char* name;
        int mode;
        std::pair<uid_t, gid_t> owner;
        const char* list;
    } installed[] = {
        {"", 03771, operatorsOwn, "u::rwx,g::rwx,o::--x"},
        {"lumorasrv", 0755, root, "u::rwx,g::r-x,o::r-x"},
        {"lumorasrv.eng", 0644, root, "u::rw-,g::r--,o::r--"},
        {"lumorasrv.csy", 0644, root, "u::rw-,g::r--,o::r--"},
        {"lumorasrv.cdb", 0660, operatorsOwn, "u::rw-,g::rw-,o::---"},
        {"lumorasrv.cdb-journal", 0660, operatorsOwn, "u::rw-,g::rw-,o::---"},
        {"lumorabak.cdb", 0660, operatorsOwn, "u::rw-,g::rw-,o::---"},
        {"lumorasrv.ini", 0640, operatorsOwn, "u::rw-,g::r--,o::---"},
    };
    for (const auto& file : installed) {
        const QString path = Installed(QLatin1String(file.name));
        EXPECT_EQ(Mode(path), file.mode) << file.name;
        EXPECT_EQ(Owner(path), file.owner) << file.name;
        EXPECT_EQ(AccessList(path).toStdString(), file.list) << file.name;
    }
    // What operators' consoles make there later is the group's alone.
    EXPECT_EQ(AccessList(Installed(QString()), ACL_TYPE_DEFAULT).toStdString(), "u::rwx,g::rwx,o::---");
    QDir folder(Installed(QString()));
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden | QDir::System).size(), std::size(installed) - 1)
        << folder.entryList(QDir::Files | QDir::Hidden | QDir::System).join(QLatin1Char(' ')).toStdString();

    e2e::ProgramFolder homes;
    e2e::Namespaces network{1};
    ASSERT_TRUE(network.Ready()) << network.Error().toStdString();
    const QString program = Installed(QStringLiteral("lumorasrv"));
    const auto written = [&](const char* key) {
        db::Database database;
        database.SetFile(Installed(QStringLiteral("lumorasrv.cdb")));
        database.SetPassword(SetupDatabasePassword(Installed(QString())));
        database.Open();
        return !ReadSetupConfig(database, QLatin1String(key)).isEmpty();
    };

    // The starter runs the console at once, in the session that started the
    // installer (without the group; the console gets it as sg does): it opens
    // and writes the database.
    {
        Console console(starter, homes, program);
        console.Start(false, QString(), network.Fd(0));
        ASSERT_TRUE(console.Running()) << console.ErrorOutput().toStdString();
        EXPECT_EQ(console.Ended(true), 0) << console.ErrorOutput().toStdString();
        EXPECT_TRUE(written("WindowState"));
    }

    // A user who is not an operator gets one box that names the command
    // letting them in, and the console ends.
    Console outsiders(outsider, homes, program);
    outsiders.Start(true, m_display.Display(), -1);
    e2e::XWindow box;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const QList<e2e::XWindow> boxes = m_display.Windows(QStringLiteral("^Information$"));
            if (!boxes.isEmpty())
                box = boxes.first();
            return !boxes.isEmpty();
        },
        boundMs));
    EXPECT_TRUE(m_display.Windows(QStringLiteral("^Lumora Server")).isEmpty());
    testsupport::SaveArtifact(testsupport::GrabXScreen(m_display.Display()),
                              QStringLiteral("operators-not-an-operator.png"));
    Answer(QStringLiteral("^Information$"), {QStringLiteral("Return")});
    EXPECT_EQ(outsiders.Ended(false), 1);
    const QString command = QStringLiteral("sudo usermod -aG %1 %2").arg(m_root.Group(), outsider.Name());
    EXPECT_TRUE(outsiders.ErrorOutput().contains(command)) << outsiders.ErrorOutput().toStdString();

    // That command (as root) makes them an operator from their next start
    // of the console, in the session they have.
    ASSERT_TRUE(setuptest::RunTool(QStringLiteral("usermod"), command.split(QLatin1Char(' ')).mid(2)));
    {
        Console console(outsider, homes, program);
        console.Start(false, QString(), network.Fd(0));
        ASSERT_TRUE(console.Running()) << console.ErrorOutput().toStdString();
        EXPECT_EQ(console.Ended(true), 0);
    }

    // Data that users outside the group can change, and a settings file they
    // can read (it names the database key), are refused by name, each with
    // its cause and the remedy that works for it: installing the server
    // again puts right a second name and a settings file others can read;
    // what others could write into the data an administrator judges. Last a
    // settings file that others can change, which the installer refuses too,
    // leaving the database as it is.
    const QString secondName = m_root.Path(QStringLiteral("/lumorabak.cdb"));
    const QString install = QStringLiteral("installs the Lumora Server again");
    const QString judge = QStringLiteral("If its content can be trusted");
    const struct {
        const char* file;
        QString list; // the access list planted; none: a second name elsewhere
        QStringList said;
    } plants[] = {
        {"lumorasrv.cdb",
         QStringLiteral("u::rw-,u:%1:rw-,g::rw-,m::rw-,o::---").arg(stranger.Name()),
         {judge}},
        {"lumorasrv.cdb",
         QStringLiteral("u::rw-,g::rw-,g:%1:-w-,m::rw-,o::---").arg(stranger.Name()),
         {judge}},
        {"lumorabak.cdb",
         QString(),
         {QStringLiteral("has another name"),
          QStringLiteral("sudo find / -xdev -samefile ") + Installed(QStringLiteral("lumorabak.cdb")),
          install}},
        {"lumorasrv.ini",
         QStringLiteral("u::rw-,u:%1:r--,g::r--,m::r--,o::---").arg(stranger.Name()),
         {install}},
        {"lumorasrv.ini", QStringLiteral("u::rw-,g::r--,o::r--"), {install}},
        {"lumorasrv.ini", QStringLiteral("u::rw-,g::rw-,o::rw-"), {judge}},
    };
    QString settingsBefore;
    for (const auto& plant : plants) {
        const QString path = Installed(QLatin1String(plant.file));
        const QString listBefore = AccessList(path);
        settingsBefore = AccessList(settings);
        if (plant.list.isEmpty())
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(secondName).constData()),
                      0);
        else
            ASSERT_TRUE(SetAccessList(path, plant.list)) << plant.list.toStdString();
        Console console(starter, homes, program);
        console.Start(false, m_display.Display(), -1);
        Answer(QStringLiteral("^Error$"), {QStringLiteral("Return")});
        EXPECT_EQ(console.Ended(false), 1) << plant.list.toStdString();
        const QString output = console.ErrorOutput();
        EXPECT_TRUE(output.contains(path)) << output.toStdString();
        for (const QString& said : plant.said)
            EXPECT_TRUE(output.contains(said)) << said.toStdString() << "\n" << output.toStdString();
        if (&plant == &plants[std::size(plants) - 1])
            break;
        QFile::remove(secondName);
        ASSERT_TRUE(SetAccessList(path, listBefore));
    }
    const QByteArray before = ReadFile(Installed(QStringLiteral("lumorasrv.cdb")));
    InstallServer(QStringLiteral("Cafe"), QStringLiteral("pw"), true);
    Answer(QStringLiteral("^Lumora Setup$"), {QStringLiteral("Return")});
    EXPECT_EQ(m_process->state(), QProcess::Running); // the wizard stays
    EXPECT_EQ(ReadFile(Installed(QStringLiteral("lumorasrv.cdb"))), before);
    Click("bexit");
    Answer(QStringLiteral("^Confirm$"), {QStringLiteral("y")});
    ExpectEnded();
    ASSERT_TRUE(SetAccessList(settings, settingsBefore));

    // Taken out of the group, the starter gets the box that says how to
    // become an operator, also in a session that still carries the group,
    // and a new login can neither read nor write the data.
    const std::vector<gid_t> operatorsLogin = Console::LoginGroups(starter);
    const QStringList data{Installed(QStringLiteral("lumorasrv.cdb")),
                           Installed(QStringLiteral("lumorabak.cdb")), settings};
    for (const QString& file : data)
        ASSERT_EQ(OpenErrorAs(starter, operatorsLogin, file, O_RDONLY), 0) << file.toStdString();
    ASSERT_TRUE(setuptest::RunTool(QStringLiteral("gpasswd"),
                                   {QStringLiteral("-d"), starter.Name(), m_root.Group()}));
    for (const bool oldSession : {false, true}) {
        Console console(starter, homes, program);
        if (oldSession)
            console.Start(operatorsLogin, m_display.Display(), -1);
        else
            console.Start(true, m_display.Display(), -1);
        Answer(QStringLiteral("^Information$"), {QStringLiteral("Return")});
        EXPECT_EQ(console.Ended(false), 1) << oldSession;
        EXPECT_TRUE(console.ErrorOutput().contains(
            QStringLiteral("sudo usermod -aG %1 %2").arg(m_root.Group(), starter.Name())))
            << console.ErrorOutput().toStdString();
    }
    const std::vector<gid_t> newLogin = Console::LoginGroups(starter);
    for (const QString& file : data) {
        for (const int flags : {O_RDONLY, O_WRONLY})
            EXPECT_EQ(OpenErrorAs(starter, newLogin, file, flags), EACCES)
                << file.toStdString() << " " << flags;
    }
}

} // namespace
