// The wizard driven by its widgets: pages, buttons, checks and prefill, and
// whole installations, reinstallations, role changes and removals of the
// real programs under a temporary system root.
#include "common/messagebox.h"
#include "common/qklang.h"
#include "common/qkutils.h"
#include "common/u_shared.h"
#include "platform/winmsg.h"
#include "setup/f_main.h"
#include "setup/qklink.h"
#include "setup/qkwpfapi.h"
#include "tests/setup/setupfixture.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

using setuptest::Mode;
using setuptest::Owner;
using setuptest::SetupRoot;
using setuptest::TableRows;
using setuptest::WriteAll;
using testsupport::BoxTexts;
using testsupport::ReadFile;

// Each test gets a fresh SetupRoot, a temporary system root with the programs' medium, and a
// window made lazily by Window(). m_root is declared before m_window, so the window is destroyed
// before the root and its environment go away.
class WizardTest : public ::testing::Test {
protected:
    // CopyMedia fails the test when a program itself is not built. InitState points the installer
    // at the medium's setup. TakeShown empties the message boxes recorded so far, so BoxTexts in a
    // test sees only the boxes that test caused.
    void SetUp() override {
        ASSERT_TRUE(m_root.CopyMedia());
        m_root.InitState();
        msgbox::TakeShown();
    }
    // The window goes first, then the language module is unloaded. The install-rights hook is
    // cleared so that the override in WithoutRootTheSetupEnds does not reach later tests.
    void TearDown() override {
        m_window.reset();
        UnloadLanguageModule();
        installerhooks::hasInstallRights = nullptr;
    }

    // FirstShow is set to true before every new window is made, so a window made after Restart
    // starts with the same flag as the first one.
    Tfmain& Window() {
        if (!m_window) {
            FirstShow = true;
            m_window = std::make_unique<Tfmain>();
            m_window->show();
        }
        return *m_window;
    }

    // Looks the widget up by object name among the window's children. A missing one records a
    // non-fatal failure and yields nullptr.
    template <class T> T* Find(const char* name) {
        T* widget = Window().findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // A click on a disabled button does nothing in Qt, so the assertion turns that silent no-op
    // into a failure. As an ASSERT in a helper, it returns only from Click and the test goes on.
    void Click(const char* name) {
        QAbstractButton* button = Find<QAbstractButton>(name);
        ASSERT_TRUE(button->isEnabled()) << name << " is disabled";
        button->click();
    }
    bool Enabled(const char* name) { return Find<QWidget>(name)->isEnabled(); }
    // setText replaces the whole field, as pasting would, and emits textChanged rather than
    // textEdited.
    void Type(const char* name, const QString& text) { Find<QLineEdit>(name)->setText(text); }

    // From the language page to the company page of a server installation.
    void ToCompanyPage() {
        // The path runs language page, type page (server), agreement page (accepted), then company
        // page. Each Click needs its button enabled at that point.
        Click("bnext");
        Click("rbserver");
        Click("bnext");
        Click("rbagree");
        Click("bnext");
        ASSERT_EQ(Window().CurrentPage(), Window().pcompany);
    }

    // A whole server installation through the wizard; the completion box is
    // answered with No.
    void InstallServerByWizard(const QString& company, const QString& password) {
        ToCompanyPage();
        Type("ecompany", company);
        Type("epasswordp", password);
        Type("epasswordc", password);
        // The completion box appears during the Finish click, so its answer must be queued before
        // it. No declines the reboot the box offers.
        msgbox::QueueAnswer(QMessageBox::No);
        Click("bfinish");
    }

    void InstallClientByWizard() {
        Click("bnext");
        // A client has no company page: once the agreement is accepted, Finish installs straight
        // away.
        Click("rbclient");
        Click("bnext");
        Click("rbagree");
        msgbox::QueueAnswer(QMessageBox::No);
        Click("bfinish");
    }

    // Acts like a new run of the installer: the window is destroyed and the state is read again
    // from the medium. The next Window() therefore sees what the previous run installed.
    void Restart() {
        m_window.reset();
        m_root.InitState();
    }

    SetupRoot m_root;
    std::unique_ptr<Tfmain> m_window;
};

TEST_F(WizardTest, PagesButtonsAndScreenshots) {
    // Without root the installer stops at the rights check, as WithoutRootTheSetupEnds shows, so
    // the later pages cannot be reached.
    SKIP_UNLESS_ROOT("the installer goes on to its type page only as root");
    Tfmain& w = Window();
    EXPECT_EQ(w.size(), QSize(424, 320));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Lumora setup (version %1)").arg(SourceVersion));
    // The title's version comes from the version block of the server program on the medium, so the
    // real built program must be there.
    EXPECT_EQ(SourceVersion, GetFileVersionText(m_root.Media() + QStringLiteral("lumorasrv")));
    EXPECT_FALSE(SourceVersion.isEmpty());

    // Language page.
    EXPECT_EQ(w.CurrentPage(), w.planguage);
    EXPECT_EQ(w.llabel->text(), QStringLiteral("Select language"));
    EXPECT_TRUE(w.rbenglish->isChecked());
    EXPECT_FALSE(Enabled("bback"));
    EXPECT_TRUE(Enabled("bnext"));
    EXPECT_FALSE(Enabled("bfinish"));
    // Clicking the flag icons selects the matching language radio button.
    emit w.iczech->clicked();
    EXPECT_TRUE(w.rbczech->isChecked());
    emit w.ienglish->clicked();
    EXPECT_TRUE(w.rbenglish->isChecked());
    testsupport::SaveArtifact(&w, QStringLiteral("setup-language.png"));

    // Type page, nothing installed: Uninstall cannot be chosen.
    Click("bnext");
    // Leaving the language page with English chosen fixes the installer's language.
    EXPECT_EQ(SetupLanguage, LCID_ENGLISH_UK);
    EXPECT_EQ(w.CurrentPage(), w.pselect);
    EXPECT_EQ(w.llabel->text(), QStringLiteral("Select installation type"));
    // Nothing is installed yet, so Uninstall is disabled and the status box stays hidden.
    EXPECT_FALSE(Enabled("rbuninstall"));
    EXPECT_TRUE(w.gbstatus->isHidden());
    // Next stays disabled until an installation type is picked.
    EXPECT_FALSE(Enabled("bnext"));
    EXPECT_FALSE(Enabled("bfinish"));
    Click("rbclient");
    EXPECT_TRUE(Enabled("bnext"));
    EXPECT_FALSE(Enabled("bfinish"));
    testsupport::SaveArtifact(&w, QStringLiteral("setup-type.png"));

    // Agreement page: a client is installed by Finish once accepted.
    Click("bnext");
    EXPECT_EQ(w.CurrentPage(), w.plicense);
    EXPECT_TRUE(w.rbdonotagree->isChecked());
    EXPECT_TRUE(w.relicense->toPlainText().contains(QStringLiteral("License Agreement")));
    EXPECT_FALSE(Enabled("bnext"));
    EXPECT_FALSE(Enabled("bfinish"));
    Click("rbagree");
    EXPECT_FALSE(Enabled("bnext"));
    EXPECT_TRUE(Enabled("bfinish"));
    testsupport::SaveArtifact(&w, QStringLiteral("setup-license.png"));

    // Back to the type page, the server, and on to the company page.
    Click("bback");
    EXPECT_EQ(w.CurrentPage(), w.pselect);
    Click("rbserver");
    Click("bnext");
    EXPECT_TRUE(w.rbdonotagree->isChecked());
    Click("rbagree");
    EXPECT_TRUE(Enabled("bnext"));
    EXPECT_FALSE(Enabled("bfinish"));
    Click("bnext");
    EXPECT_EQ(w.CurrentPage(), w.pcompany);
    EXPECT_FALSE(Enabled("bnext"));
    EXPECT_TRUE(Enabled("bfinish"));
    EXPECT_EQ(w.epasswordp->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.epasswordc->echoMode(), QLineEdit::Password);
    // The company name uses a non-ASCII character, so saving the artifact exercises that text.
    Type("ecompany", QStringLiteral("Internet Café"));
    Type("epasswordp", QStringLiteral("secret"));
    testsupport::SaveArtifact(&w, QStringLiteral("setup-company.png"));

    // The entry checks, each leaving the page as it is.
    struct Check {
        QString company, password, confirmation, box;
    };
    // Company and password made only of spaces count as empty. The confirmation must match
    // exactly, including case and leading spaces: "A" versus "a" and " a" versus "a" both fail.
    const Check checks[] = {
        {QString(), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("You must enter company name")},
        {QStringLiteral("   "), QStringLiteral("a"), QStringLiteral("a"),
         QStringLiteral("You must enter company name")},
        {QStringLiteral("C"), QStringLiteral("   "), QStringLiteral("   "),
         QStringLiteral("You must enter password")},
        {QStringLiteral("C"), QStringLiteral("a"), QStringLiteral("A"),
         QStringLiteral("Invalid password confirmation")},
        {QStringLiteral("C"), QStringLiteral(" a"), QStringLiteral("a"),
         QStringLiteral("Invalid password confirmation")},
    };
    for (const Check& c : checks) {
        Type("ecompany", c.company);
        Type("epasswordp", c.password);
        Type("epasswordc", c.confirmation);
        Click("bfinish");
        EXPECT_EQ(BoxTexts(), QStringList{c.box});
        EXPECT_EQ(w.CurrentPage(), w.pcompany);
    }
    EXPECT_FALSE(QFileInfo::exists(m_root.Installed(QStringLiteral("lumorasrv"))));

    // Back from the company page leaves no password in the window.
    Click("bback");
    // Going back empties both password fields.
    EXPECT_TRUE(w.epasswordp->text().isEmpty());
    EXPECT_TRUE(w.epasswordc->text().isEmpty());
}

TEST_F(WizardTest, ServerInstallationReinstallationAndUninstallation) {
    SKIP_UNLESS_ROOT("the installer goes on to its type page only as root");
    InstallServerByWizard(QStringLiteral("  Internet Café  "), QStringLiteral(" pass word"));
    const QList<QString> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.at(0),
              QStringLiteral("Installation completed\r\n\r\nDo not forget allow communication on port "
                             "57577 (TCP+UDP)\r\n\r\nReboot the computer now?"));
    // Terminated() is true once a completed installation has been answered.
    EXPECT_TRUE(Window().Terminated());

    // Program files and modes: the folder and the data are root's and the
    // operators' group's, the programs root's.
    const QString dir = m_root.Path(QStringLiteral("/opt/lumora/"));
    // Root's uid 0 with the operators' group that the installer made under the name SetupRoot set.
    const std::pair<uid_t, gid_t> operators{0, m_root.GroupId()};
    // 03771 is setgid (02000) plus sticky (01000) plus rwxrwx--x (0771).
    EXPECT_EQ(Mode(dir), 03771);
    EXPECT_EQ(Owner(dir), operators);
    EXPECT_EQ(Mode(dir + QStringLiteral("lumorasrv")), 0755);
    EXPECT_EQ(Mode(dir + QStringLiteral("lumorasrv.eng")), 0644);
    EXPECT_EQ(Mode(dir + QStringLiteral("lumorasrv.csy")), 0644);
    for (const char* program : {"lumorasrv", "lumorasrv.eng", "lumorasrv.csy"})
        EXPECT_EQ(Owner(dir + QLatin1String(program)), (std::pair<uid_t, gid_t>{0, 0})) << program;
    EXPECT_EQ(Mode(dir + QStringLiteral("lumorasrv.cdb")), 0660);
    EXPECT_EQ(Owner(dir + QStringLiteral("lumorasrv.cdb")), operators);
    // The first installation has no earlier database, so no backup is made.
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("lumorabak.cdb")));
    EXPECT_EQ(ReadFile(dir + QStringLiteral("lumorasrv")),
              ReadFile(m_root.Media() + QStringLiteral("lumorasrv")));
    // SetupCopy with an empty name gives the setup copy's folder itself.
    EXPECT_EQ(Mode(m_root.SetupCopy(QString())), 0755);
    EXPECT_EQ(Mode(m_root.SetupCopy(QStringLiteral("setup"))), 0755);
    EXPECT_EQ(Mode(m_root.SetupCopy(QStringLiteral("setup.eng"))), 0644);
    EXPECT_EQ(Mode(m_root.SetupCopy(QStringLiteral("setup.csy"))), 0644);

    // The database.
    {
        db::Database database;
        database.SetFile(dir + QStringLiteral("lumorasrv.cdb"));
        // The database opens only with the password SetupDatabasePassword derives for this folder.
        database.SetPassword(SetupDatabasePassword(dir));
        database.Open();
        // A freshly created database holds 15 tables. Its CONFIG table holds just the company and
        // the password, in key order.
        EXPECT_EQ(database.TableNames().size(), 15);
        EXPECT_EQ(
            TableRows(database, QStringLiteral("CONFIG"), QStringLiteral("CKEY")),
            (QStringList{QStringLiteral("Company|Internet Café"), QStringLiteral("Password| pass word")}));
    }

    // Registry, autostart, shortcuts, firewall, language, uninstall entry.
    const QString program = dir + QStringLiteral("lumorasrv");
    EXPECT_EQ(m_root.RunValue(QStringLiteral("LumoraServer")), program);
    // The autostart entry is compared byte for byte, so its keys and their order are fixed.
    EXPECT_EQ(ReadFile(AutostartFile(QStringLiteral("LumoraServer"))),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=LumoraServer\nExec=%1\nIcon=lumorasrv\n"
                             "Categories=Office;Finance;\nTerminal=false\nX-GNOME-Autostart-enabled=true\n")
                  .arg(DesktopExec(program))
                  .toUtf8());
    const QString menuShortcut =
        m_root.Path(QStringLiteral("/usr/local/share/applications/Lumora Server.desktop"));
    const QString desktopShortcut = m_root.Desktop() + QStringLiteral("Lumora Server.desktop");
    for (const QString& shortcut : {menuShortcut, desktopShortcut})
        EXPECT_TRUE(ReadFile(shortcut).contains(
            (QStringLiteral("Exec=") + DesktopExec(program) + QLatin1Char('\n')).toUtf8()))
            << shortcut.toStdString();
    // The installation writes four firewall rules. The first is tied to the server program.
    const QVector<FirewallRule> rules = FileFirewall(FirewallRuleFile()).Rules();
    ASSERT_EQ(rules.size(), 4);
    EXPECT_EQ(rules.at(0).applicationName, program);
    EXPECT_EQ(ReadLocaleValue(registry::Root::LocalMachine, program), QStringLiteral("eng"));
    registry::Key uninstall(registry::Root::LocalMachine, UninstallKey + QStringLiteral("LumoraServer"),
                            false);
    EXPECT_EQ(uninstall.ReadString(QStringLiteral("DisplayVersion")), SourceVersion);
    EXPECT_EQ(uninstall.ReadString(QStringLiteral("UninstallString")),
              m_root.SetupCopy(QStringLiteral("setup")));
    EXPECT_EQ(uninstall.ReadString(QStringLiteral("DisplayIcon")), program);
    // An installation leaves no deletion pending.
    EXPECT_TRUE(m_root.PendingList().isEmpty());

    // Reinstallation: the installed role is preselected, the company and the
    // password are prefilled, the confirmation is not.
    Restart();
    // With a server installed, the type page preselects it, shows its version and enables
    // Uninstall.
    Click("bnext");
    EXPECT_TRUE(Find<QRadioButton>("rbserver")->isChecked());
    EXPECT_FALSE(Window().gbstatus->isHidden());
    EXPECT_EQ(Window().lstatus->text(),
              QStringLiteral("Installed Lumora Server (version %1)").arg(SourceVersion));
    EXPECT_TRUE(Enabled("rbuninstall"));
    testsupport::SaveArtifact(&Window(), QStringLiteral("setup-type-installed.png"));
    Click("bnext");
    Click("rbagree");
    Click("bnext");
    EXPECT_EQ(Window().ecompany->text(), QStringLiteral("Internet Café"));
    EXPECT_EQ(Window().epasswordp->text(), QStringLiteral(" pass word"));
    EXPECT_TRUE(Window().epasswordc->text().isEmpty());
    // The confirmation is not prefilled, so Finish first fails until it is typed again.
    Click("bfinish");
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Invalid password confirmation")});
    Type("epasswordc", QStringLiteral(" pass word"));
    Type("ecompany", QStringLiteral("New name"));
    const QByteArray before = ReadFile(dir + QStringLiteral("lumorasrv.cdb"));
    msgbox::QueueAnswer(QMessageBox::No);
    Click("bfinish");
    EXPECT_TRUE(Window().Terminated());
    EXPECT_EQ(ReadFile(dir + QStringLiteral("lumorabak.cdb")), before);
    // Still four rules: reinstalling replaces the rules instead of adding more.
    EXPECT_EQ(FileFirewall(FirewallRuleFile()).Rules().size(), 4);

    // Uninstallation.
    Restart();
    Click("bnext");
    Click("rbuninstall");
    // Uninstall needs no further page, so only Finish is enabled.
    EXPECT_FALSE(Enabled("bnext"));
    EXPECT_TRUE(Enabled("bfinish"));
    msgbox::TakeShown();
    Click("bfinish");
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Uninstallation completed")});
    EXPECT_TRUE(Window().Terminated());
    EXPECT_TRUE(m_root.RunValue(QStringLiteral("LumoraServer")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(AutostartFile(QStringLiteral("LumoraServer"))));
    EXPECT_FALSE(QFileInfo::exists(menuShortcut));
    EXPECT_FALSE(QFileInfo::exists(desktopShortcut));
    EXPECT_FALSE(QFileInfo::exists(program));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("lumorasrv.eng")));
    // Uninstalling removes programs, shortcuts, autostart, rules and the uninstall entry, but
    // keeps both database files.
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("lumorasrv.cdb")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("lumorabak.cdb")));
    EXPECT_TRUE(FileFirewall(FirewallRuleFile()).Rules().isEmpty());
    EXPECT_FALSE(
        registry::KeyExists(registry::Root::LocalMachine, UninstallKey + QStringLiteral("LumoraServer")));
    EXPECT_EQ(ReadLocaleValue(registry::Root::LocalMachine, program), QStringLiteral("eng")); // left in place
    // The folder without its trailing slash, as it appears in the pending list.
    const QString setupFolder = m_root.SetupCopy(QString()).chopped(1);
    EXPECT_EQ(
        m_root.PendingList(),
        (QStringList{QStringLiteral("\\??\\") + m_root.SetupCopy(QStringLiteral("setup")), QString(),
                     QStringLiteral("\\??\\") + m_root.SetupCopy(QStringLiteral("setup.eng")), QString(),
                     QStringLiteral("\\??\\") + m_root.SetupCopy(QStringLiteral("setup.csy")), QString(),
                     QStringLiteral("\\??\\") + setupFolder, QString()}));
    // The pending-deletes file holds one "r" line for each of the four paths.
    EXPECT_EQ(ReadFile(PendingDeletesConfFile()).count("\nr \""), 4);

    // Nothing installed any more: Uninstall does nothing.
    Restart();
    Click("bnext");
    EXPECT_FALSE(Enabled("rbuninstall"));
    EXPECT_FALSE(
        PerformSelected(SetupAction::Uninstall, {}, {}, {&Window().database, &Window().databasebak}));
    EXPECT_TRUE(BoxTexts().isEmpty());
}

TEST_F(WizardTest, ClientReplacesServerInItsFolderAndKeepsTheDatabase) {
    SKIP_UNLESS_ROOT("the installer goes on to its type page only as root");
    InstallServerByWizard(QStringLiteral("C"), QStringLiteral("p"));
    // Discards the server's completion box.
    BoxTexts();
    // Installed somewhere else than the default: the client follows it.
    const QString dir = m_root.Path(QStringLiteral("/opt/lumora/"));
    ASSERT_TRUE(WriteAll(dir + QStringLiteral("lumora.ini"), "server=10.0.0.1\r\n"));

    Restart();
    InstallClientByWizard();
    const QStringList boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1);
    // The client's completion text is the variant that mentions NON-ADMINISTRATOR.
    EXPECT_EQ(boxes.at(0), InstallCompletedText(true));
    EXPECT_TRUE(boxes.at(0).contains(QStringLiteral("NON-ADMINISTRATOR")));

    EXPECT_TRUE(m_root.RunValue(QStringLiteral("LumoraServer")).isEmpty());
    EXPECT_EQ(m_root.RunValue(QStringLiteral("LumoraClient")), dir + QStringLiteral("lumora"));
    EXPECT_TRUE(QFileInfo::exists(AutostartFile(QStringLiteral("LumoraClient"))));
    EXPECT_FALSE(QFileInfo::exists(AutostartFile(QStringLiteral("LumoraServer"))));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("lumorasrv")));
    EXPECT_FALSE(QFileInfo::exists(m_root.Desktop() + QStringLiteral("Lumora Server.desktop")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("lumorasrv.cdb")));
    // The folder's mode drops from the server's 03771 to 0755, while the server's database stays
    // in it.
    EXPECT_EQ(Mode(dir), 0755);
    EXPECT_EQ(Mode(dir + QStringLiteral("lumora")), 0755);
    EXPECT_EQ(ReadFile(dir + QStringLiteral("lumora.ini")), "server=10.0.0.1\r\n"); // not emptied
    EXPECT_EQ(Mode(dir + QStringLiteral("lumora.ini")), 0644);
    // The client's log file is writable by everyone (0666), and its settings file is 0644.
    EXPECT_EQ(Mode(dir + QStringLiteral("lumora.log")), 0666);
    const QVector<FirewallRule> rules = FileFirewall(FirewallRuleFile()).Rules();
    ASSERT_EQ(rules.size(), 4);
    // The four rules now belong to the client.
    EXPECT_EQ(rules.at(0).name, QStringLiteral("LumoraClient"));
    EXPECT_FALSE(
        registry::KeyExists(registry::Root::LocalMachine, UninstallKey + QStringLiteral("LumoraServer")));
    registry::Key uninstall(registry::Root::LocalMachine, UninstallKey + QStringLiteral("LumoraClient"),
                            false);
    EXPECT_EQ(uninstall.ReadString(QStringLiteral("DisplayVersion")), SourceVersion); // the server's version
    // The removal scheduled the setup copy's deletion; the installation
    // cancelled it again.
    EXPECT_TRUE(m_root.PendingList().isEmpty());
    EXPECT_FALSE(ReadFile(PendingDeletesConfFile()).contains("\nr "));

    // A new client installation makes an empty settings file where none is.
    QFile::remove(dir + QStringLiteral("lumora.ini"));
    Restart();
    Click("bnext");
    EXPECT_TRUE(Find<QRadioButton>("rbclient")->isChecked());
    EXPECT_EQ(Window().lstatus->text(), QStringLiteral("Installed Lumora Client"));
    Click("bnext");
    Click("rbagree");
    msgbox::QueueAnswer(QMessageBox::No);
    Click("bfinish");
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("lumora.ini")));
    EXPECT_EQ(ReadFile(dir + QStringLiteral("lumora.ini")), QByteArray());
}

TEST_F(WizardTest, WithoutAServerProgramOnlyUninstallIsOffered) {
    SKIP_UNLESS_ROOT("the installer goes on to its type page only as root");
    // Without the server program on the medium there is no version block. The state must be read
    // again so that SourceVersion becomes empty and the title loses its version.
    QFile::remove(m_root.Media() + QStringLiteral("lumorasrv"));
    m_root.InitState();
    EXPECT_TRUE(SourceVersion.isEmpty());
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("Lumora setup"));
    Click("bnext");
    // Uninstall is selected but disabled, and so are both install types. Finish then does nothing:
    // no box, no termination.
    EXPECT_TRUE(Window().rbuninstall->isChecked());
    EXPECT_FALSE(Enabled("rbuninstall")); // nothing is installed either
    EXPECT_FALSE(Enabled("rbserver"));
    EXPECT_FALSE(Enabled("rbclient"));
    EXPECT_TRUE(Enabled("bfinish"));
    Click("bfinish");
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_FALSE(Window().Terminated());
}

TEST_F(WizardTest, TheTypePageAsksRunningProgramsToClose) {
    SKIP_UNLESS_ROOT("the installer goes on to its type page only as root");
    // Windows of the server and the station, as a user's session has them.
    const QString runtime = m_root.Path(QStringLiteral("/run/user/%1").arg(::getuid()));
    ASSERT_TRUE(QDir().mkpath(runtime));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    winmsg::WindowEndpoint server(ServerWindowClass);
    winmsg::WindowEndpoint station(StationWindowClass);
    ASSERT_TRUE(server.Listen());
    ASSERT_TRUE(station.Listen());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(testsupport::TempRoot() + QStringLiteral("/run")));
    QList<std::tuple<QString, uint32_t, int32_t, int32_t>> received;
    for (winmsg::WindowEndpoint* endpoint : {&server, &station})
        QObject::connect(endpoint, &winmsg::WindowEndpoint::messageReceived,
                         [&received, endpoint](uint32_t msg, int32_t w, int32_t l) {
                             received << std::make_tuple(endpoint->WindowClass(), msg, w, l);
                         });

    Click("bnext");
    // Next on the language page sends one message to each of the two windows.
    ASSERT_TRUE(testsupport::WaitFor([&] { return received.size() == 2; }));
    for (const auto& [windowClass, msg, w, l] : received) {
        EXPECT_EQ(msg, WM_QUITREQUEST);
        EXPECT_GE(w, 0);
        // Each message is a quit request with a non-negative first value, and its pair of values
        // passes CloseRequestValid.
        EXPECT_TRUE(CloseRequestValid(w, l)) << windowClass.toStdString();
    }
    // Back from the agreement page: once more.
    Click("rbclient");
    Click("bnext");
    Click("bback");
    ASSERT_TRUE(testsupport::WaitFor([&] { return received.size() == 4; }));
}

TEST_F(WizardTest, ExitAsksFirst) {
    // Needs no root: the exit box comes before any rights check.
    Window();
    msgbox::QueueAnswer(QMessageBox::No);
    Click("bexit");
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).text, QStringLiteral("Do you want to terminate the setup"));
    EXPECT_TRUE(Window().isVisible());
    // No keeps the window shown. Yes hides it and ends the setup.
    msgbox::QueueAnswer(QMessageBox::Yes);
    Click("bexit");
    EXPECT_FALSE(Window().isVisible());
    EXPECT_TRUE(Window().Terminated());
}

TEST_F(WizardTest, WithoutRootTheSetupEnds) {
    // The hook replaces the rights check, so the test runs as any user. Next then shows the rights
    // box and ends the setup.
    installerhooks::hasInstallRights = [] {
        return false;
    };
    Click("bnext");
    const QStringList boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.at(0).startsWith(
        QStringLiteral("To install/uninstall Lumora you must have administrators rights\r\n")));
    EXPECT_TRUE(Window().Terminated());
}

TEST_F(WizardTest, TheLanguageChangesAtOnceAndTheVersionStaysOnce) {
    SKIP_UNLESS_ROOT("the installer goes on to its type page only as root");
    // A Czech module beside the program with a few of the wizard's texts.
    const QString ts = m_root.Path(QStringLiteral("/setup_cs.ts"));
    ASSERT_TRUE(
        WriteAll(ts, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" "
                     "language=\"cs\">\n<context><name>Tfmain</name>\n"
                     "<message><source>Next &gt;</source><translation>Další &gt;</translation></message>\n"
                     "<message><source>Lumora setup</source><translation>Instalace Lumora</translation>"
                     "</message>\n<message><source>Select installation type</source>"
                     "<translation>Vyberte typ instalace</translation></message>\n"
                     "</context>\n</TS>\n"));
    QProcess lrelease;
    lrelease.start(
        QStringLiteral("/usr/lib/qt6/bin/lrelease"),
        {QStringLiteral("-silent"), ts, QStringLiteral("-qm"), m_root.Media() + QStringLiteral("setup.csy")});
    ASSERT_TRUE(lrelease.waitForFinished(20000));
    ASSERT_EQ(lrelease.exitCode(), 0);

    Window();
    Click("rbczech");
    Click("bnext");
    // Choosing Czech and pressing Next switches the language at once: the button, the label and
    // the title change, and the window keeps its size.
    EXPECT_EQ(SetupLanguage, LCID_CZECH);
    EXPECT_EQ(Window().bnext->text(), QStringLiteral("Další >"));
    EXPECT_EQ(Window().llabel->text(), QStringLiteral("Vyberte typ instalace"));
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("Instalace Lumora (version %1)").arg(SourceVersion));
    EXPECT_EQ(Window().size(), QSize(424, 320));

    Click("bback");
    EXPECT_TRUE(Window().rbczech->isChecked());
    // Re-entering the type page rebuilds the title, and the version must still appear only once.
    Click("bnext");
    EXPECT_EQ(Window().windowTitle().count(SourceVersion), 1);

    // The Czech agreement.
    Click("rbserver");
    Click("bnext");
    // The agreement text is not among the module's three messages, yet it appears in Czech.
    EXPECT_TRUE(Window().relicense->toPlainText().contains(QStringLiteral("Licenční smlouva")));

    // The installed program's language value follows the choice.
    Click("rbagree");
    Click("bnext");
    Type("ecompany", QStringLiteral("C"));
    Type("epasswordp", QStringLiteral("p"));
    Type("epasswordc", QStringLiteral("p"));
    msgbox::QueueAnswer(QMessageBox::No);
    Click("bfinish");
    // The installed program's language value follows the wizard's language, "csy" here against
    // "eng" in English.
    EXPECT_EQ(ReadLocaleValue(registry::Root::LocalMachine, m_root.Installed(QStringLiteral("lumorasrv"))),
              QStringLiteral("csy"));
}

TEST_F(WizardTest, AShortcutThatCannotBeMadeStopsTheInstallation) {
    SKIP_UNLESS_ROOT("the installer goes on to its type page only as root");
    // An empty common start menu folder makes the menu shortcut impossible. The state is
    // initialised again after the value is written.
    registry::Key(registry::Root::LocalMachine, ShellFoldersKey, true)
        .WriteString(QStringLiteral("Common Start Menu"), QString());
    m_root.InitState();
    InstallServerByWizard(QStringLiteral("C"), QStringLiteral("p"));
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).caption, QStringLiteral("Lumora Setup"));
    // One box with the installer's caption. The window stays on the company page, not terminated.
    EXPECT_TRUE(shown.at(0).text.contains(QStringLiteral("has no folder")));
    EXPECT_FALSE(Window().Terminated());
    EXPECT_EQ(Window().CurrentPage(), Window().pcompany);
    // Program and database are already in place, but the language value, firewall rules, setup
    // copy, uninstall entry and autostart value are absent.
    EXPECT_TRUE(QFileInfo::exists(m_root.Installed(QStringLiteral("lumorasrv"))));
    EXPECT_TRUE(QFileInfo::exists(m_root.Installed(QStringLiteral("lumorasrv.cdb"))));
    EXPECT_TRUE(ReadLocaleValue(registry::Root::LocalMachine, m_root.Installed(QStringLiteral("lumorasrv")))
                    .isEmpty());
    EXPECT_TRUE(FileFirewall(FirewallRuleFile()).Rules().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_root.SetupCopy(QStringLiteral("setup"))));
    EXPECT_FALSE(
        registry::KeyExists(registry::Root::LocalMachine, UninstallKey + QStringLiteral("LumoraServer")));
    EXPECT_TRUE(m_root.RunValue(QStringLiteral("LumoraServer")).isEmpty());
}

TEST_F(WizardTest, ADatabaseThatCannotBeOpenedStopsTheInstallation) {
    SKIP_UNLESS_ROOT("the installer goes on to its type page only as root");
    const QString file = m_root.Installed(QStringLiteral("lumorasrv.cdb"));
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        // A database made with a different password sits where the installation wants to put its
        // own.
        db::Database other;
        other.SetFile(file);
        other.SetPassword("another password");
        other.CreateEmpty();
    }
    const QByteArray before = ReadFile(file);
    InstallServerByWizard(QStringLiteral("C"), QStringLiteral("p"));
    const QStringList boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1);
    // Opening it fails with "not a database". The file stays byte for byte the same and autostart
    // is not set.
    EXPECT_TRUE(boxes.at(0).contains(QStringLiteral("not a database")));
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_FALSE(Window().Terminated());
    EXPECT_TRUE(m_root.RunValue(QStringLiteral("LumoraServer")).isEmpty());
}

TEST_F(WizardTest, ARunningProgramCannotBeReplaced) {
    SKIP_UNLESS_ROOT("the installer goes on to its type page only as root");
    InstallServerByWizard(QStringLiteral("C"), QStringLiteral("p"));
    BoxTexts();
    // The installed server still runs (here: a program of the same file).
    const QString program = m_root.Installed(QStringLiteral("lumorasrv"));
    // /bin/sleep is copied to the installed server's path and run from there for 30 seconds, so
    // that file is in use as a running program.
    QFile::remove(program);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QProcess running;
    running.start(program, {QStringLiteral("30")});
    ASSERT_TRUE(running.waitForStarted());
    Restart();
    InstallServerByWizard(QStringLiteral("C"), QStringLiteral("p"));
    const QStringList boxes = BoxTexts();
    // The process is stopped only after the boxes are taken, so the reinstallation ran while it
    // was still running.
    running.kill();
    running.waitForFinished();
    ASSERT_EQ(boxes.size(), 1);
    // The reinstallation fails with a disk-write error whose path follows the slash, and the
    // window stays open.
    EXPECT_TRUE(boxes.at(0).startsWith(QStringLiteral("Error writing to disk /")))
        << boxes.at(0).toStdString();
    EXPECT_FALSE(Window().Terminated());
}

} // namespace
