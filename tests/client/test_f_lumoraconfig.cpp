// The configuration form under the offscreen platform, found and driven by
// object names: what it shows for a settings file, how its controls enable
// each other, the Ping and Test buttons, browsing, saving and discarding.
#include "client/f_lumoraconfig.h"
#include "client/qklogfile.h"
#include "client/u_clientconfig.h"
#include "common/messagebox.h"
#include "common/u_shared.h"
#include "tests/support/mocklogind.h"
#include "tests/support/testsupport.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using testsupport::ReadFile;

// Writes the bytes over the file, truncating any earlier content. An ASSERT inside a void helper
// only returns from the helper, so the calling test keeps running after a failed write.
void WriteAll(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Searches every level below the form for a child of type T with this object name. A missing name,
// or a widget of another type, is recorded as a non-fatal failure and null is returned, so callers
// that dereference the result at once depend on the widget existing.
template <typename T> T* Find(QWidget& form, const char* name) {
    T* widget = form.findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << "no " << name;
    return widget;
}

// Receives the addresses the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Each address handed to open, in the order it arrived.
    QList<QUrl> urls;
public slots:
    // Named by the string "open" in the setUrlHandler call, so this slot's name and its single
    // QUrl parameter must match that string.
    void open(const QUrl& url) { urls.append(url); }
};

// Points the client settings file and the log file into a fresh temporary folder. Before and after
// each test it also resets the global config, the default server port and the record of message
// boxes shown, so no test sees state left by another.
class ConfigForm : public ::testing::Test {
protected:
    // The file names must be set before a form is built, because the tests expect the form to show
    // what is in the file named here.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ini = folder.filePath(QStringLiteral("lumora.ini"));
        log = folder.filePath(QStringLiteral("lumora.log"));
        SetClientConfigFileName(ini);
        SetLogFileName(log);
        ClientConfig = TClientConfig{};
        DefaultServerPort = 57577;
        // Drops any message boxes recorded before this test; the returned list is ignored.
        msgbox::TakeShown();
    }
    // Clears the global names so they no longer point into the folder that QTemporaryDir deletes
    // when the fixture is destroyed.
    void TearDown() override {
        SetClientConfigFileName(QString());
        SetLogFileName(QString());
        ClientConfig = TClientConfig{};
        DefaultServerPort = 57577;
        msgbox::TakeShown();
    }

    // Created under the test root, with the X's replaced by a unique suffix. It is built before
    // SetUp runs and removed together with its contents when the fixture is destroyed.
    QTemporaryDir folder{testsupport::TempRoot() + QStringLiteral("/form-XXXXXX")};
    QString ini;
    QString log;
};

} // namespace

// Uses an empty settings file. Checks each button's text and each group box's title, including the
// spaces around the titles, and checks that every line edit and both file dialogs exist. Grabbing
// the form checks that it renders to a non-null pixmap.
TEST_F(ConfigForm, ControlsCarryTheirNamesAndTexts) {
    WriteAll(ini, "");
    Tflumoraconfig form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Lumora Client - configuration"));
    const struct {
        const char* name;
        const char* text;
    } buttons[] = {
        {"rbbdefault", "Default picture (Windows wallpaper)"},
        {"rbbcustom", "Custom:"},
        {"bbackground", "Browse"},
        {"rbautodetect", "Autodetect (recomended)"},
        {"rbmanually", "Set IP address or name manually:"},
        {"bping", "Ping"},
        {"rbienabled", "Always visible"},
        {"rbitray", "Show window via tray icon"},
        {"rbidisabled", "Always hidden"},
        {"cblogin", "Show \"Start\" button"},
        {"cblogout", "Show \"Logout\" button"},
        {"cbtime", "Show elapsed time"},
        {"cbprice", "Show price"},
        {"cblimit", "Show limit"},
        {"cbshutdown", "Enable shutdown of the computer"},
        {"bhref", "Test"},
        {"bonlogin", "Browse"},
        {"bonlogout", "Browse"},
        {"bonundo", "Browse"},
        {"bonpay", "Browse"},
        {"bbsave", "Save changes"},
        {"bbdiscard", "Discard changes"},
    };
    // Find has already reported a missing name, so the text check is skipped for it instead of
    // dereferencing null.
    for (const auto& b : buttons) {
        if (auto* w = Find<QAbstractButton>(form, b.name)) {
            EXPECT_EQ(w->text(), QString::fromUtf8(b.text)) << b.name;
        }
    }
    const struct {
        const char* name;
        const char* title;
    } groups[] = {
        {"gbbackground", " Picture in the background "}, {"gbserver", " Lumora Server "},
        {"gbinfo", " Information window in busy mode "}, {"gbother", " Other settings "},
        {"gbevents", " Events (optional settings) "},
    };
    for (const auto& g : groups) {
        if (auto* w = Find<QGroupBox>(form, g.name)) {
            EXPECT_EQ(w->title(), QString::fromUtf8(g.title)) << g.name;
        }
    }
    // Only existence is checked here; Find's own expectation reports any widget that is missing.
    for (const char* name : {"ebackground", "eserver", "ehref", "eonlogin", "eonlogout", "eonundo", "eonpay"})
        Find<QLineEdit>(form, name);
    for (const char* name : {"odbackground", "odevent"})
        Find<QFileDialog>(form, name);
    EXPECT_FALSE(form.grab().isNull());
}

// The lines end in CR LF. The expected texts show that background, server and onlogin lose their
// surrounding spaces, while href keeps its leading space. The value x still checks cblogin, which
// an empty file leaves unchecked. Each value of disable unchecks its box, and keys that are absent
// leave their boxes checked.
TEST_F(ConfigForm, ShowsTheSettingsFile) {
    WriteAll(ini, "background=  /srv/pictures/lock.jpg \r\nserver= 10.0.0.9\r\ninfo=tray\r\nlogin=x\r\n"
                  "showprice=disable\r\nshutdown=disable\r\nhref= www.example.org\r\nonlogin= /bin/a \r\n"
                  "onlogout=b\r\nonundo=c\r\nonpay=d\r\n");
    Tflumoraconfig form;
    form.show();
    // A background value in the file selects Custom and enables its edit and its Browse button.
    EXPECT_TRUE(Find<QRadioButton>(form, "rbbcustom")->isChecked());
    EXPECT_EQ(Find<QLineEdit>(form, "ebackground")->text(), QStringLiteral("/srv/pictures/lock.jpg"));
    EXPECT_TRUE(Find<QLineEdit>(form, "ebackground")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(form, "bbackground")->isEnabled());
    // A server value in the file selects manual entry. Ping is enabled because the edit holds
    // text.
    EXPECT_TRUE(Find<QRadioButton>(form, "rbmanually")->isChecked());
    EXPECT_EQ(Find<QLineEdit>(form, "eserver")->text(), QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(Find<QLineEdit>(form, "eserver")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(form, "bping")->isEnabled());
    EXPECT_TRUE(Find<QRadioButton>(form, "rbitray")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(form, "cblogin")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(form, "cblogout")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(form, "cbtime")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(form, "cbprice")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(form, "cblimit")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(form, "cbshutdown")->isChecked());
    // Unlike the other texts, href is shown untrimmed.
    EXPECT_EQ(Find<QLineEdit>(form, "ehref")->text(), QStringLiteral(" www.example.org"));
    EXPECT_TRUE(Find<QPushButton>(form, "bhref")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(form, "eonlogin")->text(), QStringLiteral("/bin/a"));
    EXPECT_EQ(Find<QLineEdit>(form, "eonlogout")->text(), QStringLiteral("b"));
    EXPECT_EQ(Find<QLineEdit>(form, "eonundo")->text(), QStringLiteral("c"));
    EXPECT_EQ(Find<QLineEdit>(form, "eonpay")->text(), QStringLiteral("d"));
}

// Starting from an empty file, checks the default choices and how the radio buttons and text edits
// switch their partner controls on and off.
TEST_F(ConfigForm, DefaultsAndEnabling) {
    WriteAll(ini, "");
    Tflumoraconfig form;
    form.show();
    auto* rbbdefault = Find<QRadioButton>(form, "rbbdefault");
    auto* rbbcustom = Find<QRadioButton>(form, "rbbcustom");
    auto* ebackground = Find<QLineEdit>(form, "ebackground");
    auto* bbackground = Find<QPushButton>(form, "bbackground");
    auto* rbautodetect = Find<QRadioButton>(form, "rbautodetect");
    auto* rbmanually = Find<QRadioButton>(form, "rbmanually");
    auto* eserver = Find<QLineEdit>(form, "eserver");
    auto* bping = Find<QPushButton>(form, "bping");
    auto* ehref = Find<QLineEdit>(form, "ehref");
    auto* bhref = Find<QPushButton>(form, "bhref");

    // With an empty file: default picture, autodetect, window always visible, Start unchecked and
    // shutdown checked. Every edit and button tied to a text is disabled.
    EXPECT_TRUE(rbbdefault->isChecked());
    EXPECT_FALSE(ebackground->isEnabled());
    EXPECT_FALSE(bbackground->isEnabled());
    EXPECT_TRUE(rbautodetect->isChecked());
    EXPECT_FALSE(eserver->isEnabled());
    EXPECT_FALSE(bping->isEnabled());
    EXPECT_TRUE(Find<QRadioButton>(form, "rbienabled")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(form, "cblogin")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(form, "cbshutdown")->isChecked());
    EXPECT_FALSE(bhref->isEnabled());

    // Choosing Custom enables the picture edit and its Browse button.
    rbbcustom->click();
    EXPECT_TRUE(ebackground->isEnabled());
    EXPECT_TRUE(bbackground->isEnabled());
    // While enabled, the edit's base colour differs from the form's button colour. The check below
    // shows that once disabled, its base takes on the button colour so it looks greyed.
    EXPECT_NE(ebackground->palette().color(QPalette::Base), form.palette().color(QPalette::Button));
    rbbdefault->click();
    EXPECT_FALSE(ebackground->isEnabled());
    EXPECT_FALSE(bbackground->isEnabled());
    EXPECT_EQ(ebackground->palette().color(QPalette::Disabled, QPalette::Base),
              form.palette().color(QPalette::Button));

    // Ping follows the text, whichever server choice is made.
    rbmanually->click();
    // Ping stays off at first because the edit is still empty.
    EXPECT_TRUE(eserver->isEnabled());
    EXPECT_FALSE(bping->isEnabled());
    // Two spaces count as blank, so Ping stays disabled.
    QTest::keyClicks(eserver, QStringLiteral("  "));
    EXPECT_FALSE(bping->isEnabled());
    // keyClicks appends, so the edit now holds "  host", which is not blank and enables Ping.
    QTest::keyClicks(eserver, QStringLiteral("host"));
    EXPECT_TRUE(bping->isEnabled());
    // Autodetect disables the edit, but Ping stays enabled because it depends only on the text.
    rbautodetect->click();
    EXPECT_FALSE(eserver->isEnabled());
    EXPECT_TRUE(bping->isEnabled());

    // The Test button follows the same rule: " " keeps it off, and " x" turns it on.
    QTest::keyClicks(ehref, QStringLiteral(" "));
    EXPECT_FALSE(bhref->isEnabled());
    QTest::keyClicks(ehref, QStringLiteral("x"));
    EXPECT_TRUE(bhref->isEnabled());
}

// Each text typed into the server edit either starts exactly one program with a fixed argument
// list or starts nothing. No message box is shown in either case.
TEST_F(ConfigForm, PingRunsAnArgumentListAndRefusesOptions) {
    WriteAll(ini, "");
    Tflumoraconfig form;
    QList<QPair<QString, QStringList>> started;
    // Replaces the real process start with a recorder that reports success, so no program is run.
    form.SetLauncher([&](const QString& program, const QStringList& arguments) {
        started.append({program, arguments});
        return true;
    });
    form.show();
    Find<QRadioButton>(form, "rbmanually")->click();
    auto* eserver = Find<QLineEdit>(form, "eserver");
    auto* bping = Find<QPushButton>(form, "bping");

    const struct {
        const char* typed;
        const char* host; // nullptr: nothing started
    } cases[] = {
        {" 127.0.0.1 ", "127.0.0.1"}, {"localhost; rm -rf /", "localhost; rm -rf /"},
        {"$(id)", "$(id)"},           {"-x", nullptr},
        {"  -f 127.0.0.1", nullptr},  {"--help", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        started.clear();
        // setText instead of typing. Every case is non-blank, so the ASSERT below expects Ping to
        // be enabled before each click.
        eserver->setText(QString::fromUtf8(c.typed));
        ASSERT_TRUE(bping->isEnabled());
        QTest::mouseClick(bping, Qt::LeftButton);
        if (!c.host) {
            EXPECT_TRUE(started.isEmpty());
            continue;
        }
        ASSERT_EQ(started.size(), 1);
        // The host is trimmed and then passed as a single list element after "--". This holds even
        // when it contains ';', spaces or "$(", so those characters reach ping unchanged.
        EXPECT_EQ(started[0].first, QStringLiteral("x-terminal-emulator"));
        EXPECT_EQ(started[0].second, (QStringList{QStringLiteral("-e"), QStringLiteral("ping"),
                                                  QStringLiteral("--"), QString::fromUtf8(c.host)}));
    }
    // Refused hosts and started pings alike showed no box.
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

TEST_F(ConfigForm, TestOpensTheLinkAsTyped) {
    WriteAll(ini, "");
    UrlCatcher catcher;
    // Routes every http address that the desktop would open to the catcher's open slot.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    Tflumoraconfig form;
    form.show();
    Find<QLineEdit>(form, "ehref")->setText(QStringLiteral("www.example.org/a"));
    QTest::mouseClick(Find<QPushButton>(form, "bhref"), Qt::LeftButton);
    // The handler is removed before the asserts, so a failed ASSERT cannot leave it installed for
    // later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl(QStringLiteral("http://www.example.org/a")));
}

// Browse opens the shared event dialog modally. The chosen file's full path goes into the matching
// edit, and a cancelled dialog leaves that edit unchanged.
TEST_F(ConfigForm, BrowseShowsTheChosenFile) {
    WriteAll(ini, "");
    const QString program = folder.filePath(QStringLiteral("event.sh"));
    WriteAll(program, "#!/bin/sh\n");
    Tflumoraconfig form;
    form.show();
    auto* odevent = Find<QFileDialog>(form, "odevent");
    // Queued before the click, because the click does not return until the dialog closes. With a
    // zero delay and odevent as context, the lambda runs inside the dialog's event loop and
    // accepts with the file selected.
    QTimer::singleShot(0, odevent, [&] {
        odevent->selectFile(program);
        static_cast<QDialog*>(odevent)->accept();
    });
    // bonpay and bonundo both use odevent; only the edit that receives the result differs.
    QTest::mouseClick(Find<QPushButton>(form, "bonpay"), Qt::LeftButton);
    EXPECT_EQ(Find<QLineEdit>(form, "eonpay")->text(), program);

    // Cancelled: the edit keeps its text.
    QTimer::singleShot(0, odevent, [&] { static_cast<QDialog*>(odevent)->reject(); });
    QTest::mouseClick(Find<QPushButton>(form, "bonundo"), Qt::LeftButton);
    // The edit stays empty because the empty settings file gave it no text.
    EXPECT_TRUE(Find<QLineEdit>(form, "eonundo")->text().isEmpty());
}

// Answering No to the save question leaves the file byte for byte as it was, including a key the
// form does not show, and keeps the form open.
TEST_F(ConfigForm, SaveAnsweredNoKeepsFileAndForm) {
    WriteAll(ini, "port=6000\r\n");
    Tflumoraconfig form;
    form.show();
    // The next box shown returns No instead of its default button.
    msgbox::QueueAnswer(QMessageBox::No);
    QTest::mouseClick(Find<QPushButton>(form, "bbsave"), Qt::LeftButton);
    const auto shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("Do you want to save changes?"));
    EXPECT_EQ(shown[0].caption, QStringLiteral("Confirm"));
    EXPECT_EQ(ReadFile(ini), QByteArray("port=6000\r\n"));
    EXPECT_TRUE(form.isVisible());
}

// The settings file name is changed after the form has loaded, to a path under a folder that does
// not exist, so the write after the Yes answer fails.
TEST_F(ConfigForm, FailedWriteKeepsTheFormWithoutMessage) {
    WriteAll(ini, "");
    Tflumoraconfig form;
    form.show();
    SetClientConfigFileName(folder.filePath(QStringLiteral("gone/lumora.ini")));
    msgbox::QueueAnswer(QMessageBox::Yes);
    QTest::mouseClick(Find<QPushButton>(form, "bbsave"), Qt::LeftButton);
    // Only the confirmation box is shown. The failure produces no second box and is written to the
    // log instead, with the file name in it.
    EXPECT_EQ(msgbox::TakeShown().size(), 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(ReadFile(log).contains("gone/lumora.ini"));
}

// Discard asks before closing. Without a queued answer the box returns its default button, No, and
// the form stays open.
TEST_F(ConfigForm, DiscardAsksAndNoKeepsTheForm) {
    WriteAll(ini, "server=a\r\n");
    Tflumoraconfig form;
    form.show();
    Find<QLineEdit>(form, "eserver")->setText(QStringLiteral("changed"));

    QTest::mouseClick(Find<QPushButton>(form, "bbdiscard"), Qt::LeftButton); // Enter: No
    auto shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("Do you want to discard changes?"));
    EXPECT_TRUE(form.isVisible());

    msgbox::QueueAnswer(QMessageBox::Yes);
    // With Yes queued, close() succeeds and hides the form. The file still holds its original
    // bytes, so the changed server text is never written.
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(ReadFile(ini), QByteArray("server=a\r\n"));
}

// Uses a mock logind. The test is skipped when the mock's error begins with "needs", and otherwise
// must run on the private system bus so the reboot request reaches only the mock.
TEST_F(ConfigForm, SaveThenRebootAsksLogindOnce) {
    testsupport::MockLogind logind;
    if (!logind.Ready() && logind.Error().startsWith(QLatin1String("needs")))
        GTEST_SKIP() << logind.Error().toStdString();
    ASSERT_TRUE(logind.Ready()) << logind.Error().toStdString();
    ASSERT_TRUE(logind.SystemBusIsPrivate());

    WriteAll(ini, "");
    Tflumoraconfig form;
    form.show();
    // The first Yes answers the save question and the second answers the reboot question.
    msgbox::QueueAnswer(QMessageBox::Yes);
    msgbox::QueueAnswer(QMessageBox::Yes);
    QTest::mouseClick(Find<QPushButton>(form, "bbsave"), Qt::LeftButton);
    const auto shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].text, QStringLiteral("Configuration has been saved\r\n\r\nReboot the computer now?"));
    // After a confirmed reboot the form is hidden, and exactly one Reboot call reaches logind with
    // the single argument false.
    EXPECT_FALSE(form.isVisible());
    const auto calls = logind.Calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].first, QStringLiteral("Reboot"));
    EXPECT_EQ(calls[0].second, QVariantList{false});
    // Shutdown, checked by default for an empty file, is written first in the saved file, in upper
    // case and with a CR LF line end.
    EXPECT_TRUE(ReadFile(ini).startsWith("shutdown=ENABLE\r\n"));
}

#include "test_f_lumoraconfig.moc"
