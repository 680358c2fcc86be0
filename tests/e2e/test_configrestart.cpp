// The configuration saved by the dialog is what the real server program
// runs with after its restart: a station on loopback gets the operator
// password and prices by the new settings.
#include "common/messagebox.h"
#include "common/u_dbpassword.h"
#include "common/u_shared.h"
#include "platform/winmsg.h"
#include "server/admin/f_configuration.h"
#include "server/console/f_lumoraserver.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "tests/e2e/e2esupport.h"
#include "tests/support/teststation.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using e2e::boundMs;
using e2e::Listening;
using e2e::WaitListening;
using testsupport::FreePort;
using testsupport::TestStation;

// What a new station is sent when it logs in at once: the PRICE line of
// its login.
QByteArray LoginPrice(uint16_t port, const QByteArray& name, QByteArray* password) {
    // Returns an empty array when either wait runs out; *password gets the last PASSWORD line seen
    // before the login and stays as it was if none arrived.
    TestStation station(port, name);
    if (!testsupport::WaitFor([&] { return station.Words().contains("PAY"); }, boundMs))
        return {};
    for (const QByteArray& line : station.lines)
        if (line.startsWith("PASSWORD "))
            *password = line;
    // Dropping the greeting lines means the PRICE line found below can only come from the reply to
    // LOGINREQ.
    station.lines.clear();
    station.Send("LOGINREQ");
    if (!testsupport::WaitFor([&] { return station.Words().contains("ONLOGIN"); }, boundMs))
        return {};
    QByteArray price;
    for (const QByteArray& line : station.lines)
        if (line.startsWith("PRICE "))
            price = line;
    return price;
}

// True only if the server, sent a quit request carrying the right check value, ends with a normal
// exit within the bound.
bool QuitServer(QProcess* server) {
    const int32_t wparam = 7;
    // The round trip through uint32_t keeps the check value's bits when it does not fit in a
    // positive int32_t.
    return winmsg::PostMessage(ServerWindowClass, WM_QUITREQUEST, wparam,
                               int32_t(uint32_t(CloseCheckValue(wparam)))) &&
           server->waitForFinished(boundMs) && server->exitStatus() == QProcess::NormalExit;
}

TEST(ConfigRestart, TheServerStartsAgainWithTheSavedSettings) {
    e2e::ProgramFolder folder;
    ASSERT_TRUE(folder.CopyProgram(QStringLiteral("lumorasrv")));
    const uint16_t port = FreePort();
    ASSERT_TRUE(e2e::MakeServerFiles(folder, port));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e2e::Processes processes;
    // EXPECT rather than ASSERT because gtest's ASSERT macros need a function that returns void,
    // and this lambda returns the process.
    const auto start = [&] {
        QProcess* server = processes.Start(folder.File(QStringLiteral("lumorasrv")), {}, environment);
        EXPECT_TRUE(server->waitForStarted(boundMs));
        EXPECT_TRUE(WaitListening(port));
        return server;
    };

    // As installed: 15 minutes at least, 60.00 an hour.
    QProcess* server = start();
    QByteArray password;
    // The installed minimum of 15 minutes at 60.00 an hour gives 15 × 60 / 60 = 15.00 on login.
    EXPECT_EQ(LoginPrice(port, "PC1", &password), "PRICE " + MoneyText(15 * MoneyOne).toUtf8());
    EXPECT_EQ(password, QByteArray("PASSWORD secret"));
    ASSERT_TRUE(QuitServer(server));

    // The operator saves new prices in the dialog; it asks for the restart.
    {
        // The dialog works on the global data and ServerConfig, so both are pointed at the
        // folder's database and reloaded from it before it opens.
        Tdata store(folder.File(QStringLiteral("lumorasrv.cdb")),
                    folder.File(QStringLiteral("lumorabak.cdb")),
                    DatabasePasswordFor(folder.File(QStringLiteral("lumorasrv.ini"))));
        data = &store;
        ResetServerConfig();
        ResetPriceScheme();
        data->ReadServerConfig(ServerConfig);
        ParsePriceScheme(ServerConfig.Price);
        // Static so that the capture-less lambda can count the restart requests.
        static int restarts = 0;
        consolehooks::CloseApplication = [](bool restart) {
            restarts += restart ? 1 : 0;
        };
        {
            // Its own scope closes the dialog before the restart count is checked and the globals
            // are reset.
            Tfconfig dialog;
            dialog.findChild<QLineEdit*>(QStringLiteral("emin"))->setText(QStringLiteral("30"));
            dialog.findChild<QRadioButton*>(QStringLiteral("rbprice1"))->click();
            dialog.findChild<QLineEdit*>(QStringLiteral("epriceperhour"))->setText(QStringLiteral("90"));
            dialog.findChild<QPushButton*>(QStringLiteral("bok"))->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
        EXPECT_EQ(restarts, 1);
        // Putting the hook, the globals and the price scheme back keeps this in-process state from
        // reaching later tests.
        consolehooks::CloseApplication = nullptr;
        data = nullptr;
        ResetServerConfig();
        ResetPriceScheme();
        msgbox::TakeShown();
    }

    // The server started again prices by them; the operator password is
    // untouched.
    server = start();
    // The new minimum of 30 minutes at 90 an hour gives 30 × 90 / 60 = 45.00.
    EXPECT_EQ(LoginPrice(port, "PC2", &password), "PRICE " + MoneyText(45 * MoneyOne).toUtf8());
    EXPECT_EQ(password, QByteArray("PASSWORD secret"));
    EXPECT_TRUE(QuitServer(server));
}

// Here the console runs inside the test process and uses the same global data, so saving must shut
// its listener down before the restart.
TEST(ConfigRestart, SavingFromTheConsoleReleasesItsPortAndRestarts) {
    e2e::ProgramFolder folder;
    const uint16_t port = FreePort();
    ASSERT_TRUE(e2e::MakeServerFiles(folder, port));
    const QString ini = folder.File(QStringLiteral("lumorasrv.ini"));
    data = new Tdata(folder.File(QStringLiteral("lumorasrv.cdb")),
                     folder.File(QStringLiteral("lumorabak.cdb")), DatabasePasswordFor(ini));
    RestartFlag = false;
    {
        Tflumorasrv console(ini);
        ASSERT_TRUE(Listening(port));
        // ExecuteConfigDialog blocks in the modal loop, so a zero-delay timer is what fills in and
        // accepts the dialog once that loop is running.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<Tfconfig*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->ecompany->setText(QStringLiteral("Restarted"));
            dialog->bok->click();
        });
        ExecuteConfigDialog();
        // Accepting the dialog from the console sets RestartFlag, closes the console and frees its
        // port.
        EXPECT_TRUE(RestartFlag);
        EXPECT_TRUE(console.IsClosed());
        EXPECT_FALSE(Listening(port));
    }
    // The company entered in the dialog has reached the database.
    EXPECT_EQ(data->ReadConfigDef(QStringLiteral("Company"), QString()), QStringLiteral("Restarted"));
    delete data;
    data = nullptr;
    RestartFlag = false;
    ResetServerConfig();
    ResetPriceScheme();
    msgbox::TakeShown();
}

} // namespace
