// The whole station (lock screen, info, message and logout windows) driven
// by a fake server on loopback, widgets found by name under the offscreen
// platform, power actions seen by a mock logind on a private bus.
#include "client/f_logout.h"
#include "client/f_lumora.h"
#include "client/f_lumoraout.h"
#include "client/f_messagereceive.h"
#include "client/qklogfile.h"
#include "client/u_clientconfig.h"
#include "client/u_printmonitor.h"
#include "client/u_stationclient.h"
#include "common/u_common.h"
#include "common/u_shared.h"
#include "tests/client/fakestationserver.h"
#include "tests/support/mocklogind.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The one mock logind shared by all tests. The global environment sets it before the first test
// and deletes it after the last, so it is null outside that span.
testsupport::MockLogind* logind = nullptr;

// One mock logind for the whole program, made before any power request.
class LogindEnvironment : public ::testing::Environment {
public:
    // A global environment's SetUp runs once before any test, so every Station test sees the same
    // mock and its private bus.
    void SetUp() override { logind = new testsupport::MockLogind; }
    void TearDown() override {
        delete logind;
        logind = nullptr;
    }
};
// Registering during static initialisation gives gtest ownership of the environment. The returned
// pointer is kept only so the call happens.
const auto* const logindEnvironment = ::testing::AddGlobalTestEnvironment(new LogindEnvironment);

// Joins a file name onto the test temporary root with a slash. Every file these tests write or
// read is placed through here.
QString Temp(const QString& name) {
    return testsupport::TempRoot() + QLatin1Char('/') + name;
}

// Reads the whole station log. A missing or unreadable file gives an empty array, so a check that
// some text is absent also passes when nothing was logged.
QByteArray LogContents() {
    QFile file(Temp(QStringLiteral("lumora.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects every top-level widget that is a message window, in the order Qt lists them. That order
// need not match arrival, so callers tell windows apart by content.
QList<Tfmessagereceive*> MessageWindows() {
    QList<Tfmessagereceive*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<Tfmessagereceive*>(w))
            windows << m;
    return windows;
}

// Sends only a key press, with no release, straight to the target without going through focus. The
// shortcut handling of that widget itself is what reacts.
void PressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
}

// Each test owns its own fake server and builds the form through Create or Start. TearDown
// destroys the form before the server member is destroyed.
class Station : public ::testing::Test {
protected:
    // Printing is pointed once per suite at a socket path nothing listens on, so no test reaches a
    // real print server.
    static void SetUpTestSuite() { SetPrintServer(Temp(QStringLiteral("no-print-server.sock"))); }

    // The global config, log file and outstanding-logout file are reset before each test.
    // Otherwise settings, log lines or a logout still owed from an earlier test would carry into
    // this one.
    void SetUp() override {
        ClientConfig = TClientConfig{};
        QFile::remove(Temp(QStringLiteral("lumora.log")));
        SetLogFileName(Temp(QStringLiteral("lumora.log")));
        QFile::remove(toutstanding::DefaultFileName());
        // Recorded calls are cleared only when the mock came up; when it did not, the power tests
        // stop in NeedLogind.
        if (logind->Ready())
            logind->ClearCalls();
    }
    // The form goes first, so its client shuts down while the fake server still exists. Clearing
    // the config file name keeps later code from reading this test's lumora.ini.
    void TearDown() override {
        form.reset();
        SetClientConfigFileName(QString());
    }

public:
    // Writes lumora.ini and creates the lock screen (not yet shown).
    void Create(const QByteArray& settings, bool withServer = true) {
        QByteArray ini = settings;
        if (withServer)
            ini += "server=127.0.0.1\r\n";
        ini += "port=" + QByteArray::number(server.Port()) + "\r\n";
        QFile file(Temp(QStringLiteral("lumora.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ini);
        file.close();
        // The config file name is set before the form is constructed.
        SetClientConfigFileName(file.fileName());
        form = std::make_unique<Tflumora>();
        // The spy counts clientQuit emissions from creation on, so quit->size() is how many times
        // the form asked to quit.
        quit = std::make_unique<QSignalSpy>(form.get(), &Tflumora::clientQuit);
    }
    // Shows it (the start step follows) and waits until it has registered.
    void Start(const QByteArray& settings = QByteArray()) {
        Create(settings);
        // The connection count is taken first, so that waiting needs a new connection as well as a
        // NAME line.
        const int before = server.connections;
        form->show();
        ASSERT_TRUE(
            testsupport::WaitFor([&] { return server.connections > before && server.HasLine("NAME "); }));
    }
    // Sends a command and waits until the station has read it.
    void Command(const QByteArray& command, const QByteArray& argument = QByteArray()) {
        // The trailing ECHO is a marker. Waiting until the server socket has nothing left to write
        // proves only that the bytes left, not that the station handled them.
        server.Send(command, argument);
        server.Send("ECHO", "");
        ASSERT_TRUE(testsupport::WaitFor([&] { return server.peer && server.peer->bytesToWrite() == 0; }));
        // The station answers each tick with ECHO; one round trip proves our
        // lines before it were handled.
        const int before = server.lines.count("ECHO ");
        // Driving the tick by hand makes the station answer with ECHO now instead of at its timer.
        // The wait also ends on a lost connection, so commands that drop the link do not time out
        // here.
        form->client->WMClientTick();
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return server.lines.count("ECHO ") > before || !server.Connected(); }));
    }
    // True if the mock recorded any call of that method since its calls were last cleared.
    bool PowerCalled(const QString& method) const {
        for (const auto& call : logind->Calls())
            if (call.first == method)
                return true;
        return false;
    }
    // A mock whose error starts with "needs" skips the test. Any other failure fails it. A system
    // bus that is not private also fails it, so power calls never go to the machine's real logind.
    void NeedLogind() {
        if (!logind->Ready() && logind->Error().startsWith(QLatin1String("needs")))
            GTEST_SKIP() << logind->Error().toStdString();
        ASSERT_TRUE(logind->Ready()) << logind->Error().toStdString();
        ASSERT_TRUE(logind->SystemBusIsPrivate());
    }

    FakeStationServer server;
    std::unique_ptr<Tflumora> form;
    std::unique_ptr<QSignalSpy> quit;
};

} // namespace

TEST_F(Station, StartsLockedAndRegisters) {
    // Create alone builds the form without showing it, so the start step has not run yet. The
    // status reads Offline and the wait panel is shown.
    Create(QByteArray());
    EXPECT_EQ(form->lstatus->text(), QStringLiteral(" * Offline * "));
    EXPECT_FALSE(form->pwait->isHidden());
    EXPECT_TRUE(form->sbx->isHidden()); // no ADMIN
    form->show();
    // Showing runs the start step, which connects and registers. After that StartPending is
    // cleared and the wait panel is hidden.
    ASSERT_TRUE(server.WaitForStation());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->StartPending);
    EXPECT_TRUE(form->pwait->isHidden());
    EXPECT_TRUE(form->sbshutdownmenu->isHidden());
    EXPECT_EQ(form->lstatus->text(), QLatin1Char(' ') + LocalComputerName() + QLatin1Char(' '));
    // The first line the station sends starts with XHKEY, and its NAME comes second.
    EXPECT_TRUE(server.lines[0].startsWith("XHKEY "));
    EXPECT_EQ(server.lines[1], "NAME " + LocalComputerName().toUtf8());
    // The screenshot is kept as a test artifact. The check is only that saving worked.
    EXPECT_TRUE(testsupport::SaveArtifact(form.get(), QStringLiteral("lockscreen.png")));
}

TEST_F(Station, PanelsReadableOnTheBlackFormAndPictureStretched) {
    Create(QByteArray());
    // At 1024x768 the sampled points below are known: the left and right edges at mid height, and
    // the top edge at mid width.
    form->resize(1024, 768);
    form->show();
    // The panels have the ordinary panel colour with its text colour; the
    // form around them stays black.
    const QPalette ordinary = QApplication::palette();
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::black));
    for (QWidget* panel : {static_cast<QWidget*>(form->pwait), static_cast<QWidget*>(form->ppassword),
                           static_cast<QWidget*>(form->pshutdownmenu)}) {
        SCOPED_TRACE(panel->objectName().toStdString());
        EXPECT_EQ(panel->palette().color(QPalette::Window), ordinary.color(QPalette::Window));
        EXPECT_EQ(panel->palette().color(QPalette::WindowText), ordinary.color(QPalette::WindowText));
    }
    EXPECT_EQ(form->lwait->palette().color(QPalette::WindowText), ordinary.color(QPalette::WindowText));
    // The starting picture fills the whole form.
    EXPECT_TRUE(form->image->Stretch);
    EXPECT_EQ(form->image->geometry(), form->rect());
    const QImage shown = form->grab().toImage();
    // Each sampled point lies one pixel from an edge. It stays non-black only if the picture is
    // stretched over the whole form rather than leaving a black border.
    for (const QPoint& edge : {QPoint(1, 384), QPoint(1022, 384), QPoint(512, 1)})
        EXPECT_NE(shown.pixelColor(edge), QColor(Qt::black)) << edge.x() << "," << edge.y();

    // The shutdown menu: the same picture size for all three, captions on
    // one line.
    form->sbshutdownmenu->click();
    // Clicking the menu button opens the shutdown panel.
    ASSERT_FALSE(form->pshutdownmenu->isHidden());
    // The reboot and log-off buttons share the shutdown button's row and size.
    for (QToolButton* button : {form->sbreboot, form->sblogoff}) {
        EXPECT_EQ(button->y(), form->sbshutdown->y());
        EXPECT_EQ(button->size(), form->sbshutdown->size());
    }
    // The shutdown button's icon renders at 32x32.
    EXPECT_FALSE(form->sbshutdown->icon().pixmap(32, 32).isNull());
    EXPECT_TRUE(testsupport::SaveArtifact(form.get(), QStringLiteral("lockscreen-offline.png")));
}

TEST_F(Station, SessionShowsServerTextsAsPlainText) {
    Start();
    Tflumoraout* info = form->flumoraout;
    // TIME carries markup and PRICE carries UTF-8 bytes. The labels below must show the markup
    // literally and decode the bytes as UTF-8.
    Command("TIME", "<b>0:42</b>");
    Command("PRICE", "12,50 K\xc4\x8d");
    // An empty LIMIT shows a dash and disables the limit label; a later non-empty LIMIT shows its
    // text and enables the caption.
    Command("LIMIT", "");
    // LOGIN unlocks: the lock screen hides and the info window shows.
    Command("LOGIN");
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(info->isVisible());
    for (QLabel* label : {info->ltime, info->lprice, info->llimit})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(info->ltime->text(), QStringLiteral("<b>0:42</b>"));
    EXPECT_EQ(info->lprice->text(), QStringLiteral("12,50 Kč"));
    EXPECT_EQ(info->llimit->text(), QStringLiteral("-"));
    EXPECT_FALSE(info->llimit->isEnabled());
    Command("LIMIT", "1:00");
    EXPECT_EQ(info->llimit->text(), QStringLiteral("1:00"));
    EXPECT_TRUE(info->lllimit->isEnabled());
    EXPECT_TRUE(testsupport::SaveArtifact(info, QStringLiteral("infowindow.png")));

    // LOGOUT locks again, bringing back the lock screen and hiding the info window.
    Command("LOGOUT");
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(info->isVisible());
}

TEST_F(Station, PayShowsStartOnlyWithLoginSetting) {
    const struct {
        QByteArray setting;
        bool shown;
    } cases[] = {{"", false}, {"login=enable\r\n", true}, {"login=DISABLE\r\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        // The fixture SetUp runs once for the whole loop, so the config is reset here for each
        // case.
        ClientConfig = TClientConfig{};
        Start(c.setting);
        Command("PAY");
        EXPECT_EQ(!form->sbstart->isHidden(), c.shown);
        if (c.shown) {
            // Clicking start makes the station send LOGINREQ to the server.
            form->sbstart->click();
            EXPECT_TRUE(server.WaitForLine("LOGINREQ "));
        }
        // Destroying the form ends its connection, so the next Start waits for a fresh one.
        form.reset();
    }
}

TEST_F(Station, WrongCaseAndUnknownWordsAreIgnored) {
    Start();
    // These lines have the wrong case, a trailing space, a leading space, a trailing tab, a word
    // with an argument and a longer word. The station must ignore each one and stay locked and
    // connected.
    for (const QByteArray& plain : {QByteArray("login "), QByteArray(" LOGIN"), QByteArray("LOGIN\t"),
                                    QByteArray("NAME x"), QByteArray("LOGINX")})
        server.SendPlain(plain);
    Command("ECHO");
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(server.Connected());
    // The bare word acts.
    server.SendPlain("LOGIN");
    Command("ECHO");
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Station, MessagesAreShownLiterallyAndFreedByLogout) {
    Start();
    Command("LOGIN");
    // The first line of the argument becomes the sender in the title and the rest becomes the
    // body, with CRLF shown as LF. An argument with no line break gives an empty sender and an
    // empty body.
    Command("MESSAGE", "Operator\r\n<b>x</b>\r\nline 2");
    Command("MESSAGE", "no line break");
    const auto windows = MessageWindows();
    ASSERT_EQ(windows.size(), 2);
    // Qt's window order is not arrival order, so the window whose title names the sender is taken
    // as the first message.
    Tfmessagereceive* first =
        windows[0]->windowTitle().contains(QLatin1String("Operator")) ? windows[0] : windows[1];
    Tfmessagereceive* second = first == windows[0] ? windows[1] : windows[0];
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Message from: Operator"));
    EXPECT_EQ(first->mmessage->toPlainText(), QStringLiteral("<b>x</b>\nline 2"));
    EXPECT_TRUE(first->mmessage->isReadOnly());
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Message from: "));
    EXPECT_TRUE(second->mmessage->toPlainText().isEmpty());

    // LOGOUT closes and frees every open message window.
    Command("LOGOUT");
    EXPECT_TRUE(MessageWindows().isEmpty());
}

TEST_F(Station, LogoutQuestionSendsOnlyOnYes) {
    Start();
    Command("LOGIN");
    Tflumoraout* info = form->flumoraout;
    const struct {
        const char* name;
        std::function<void(Tflogout*)> answer;
        bool sent;
    } cases[] = {
        {"No", [](Tflogout* d) { d->bbcancel->click(); }, false},
        {"Yes", [](Tflogout* d) { d->bbok->click(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.lines.clear();
        bool askedTwice = false;
        // The question runs modally inside click(), so the answer is queued on a zero timer that
        // fires inside the dialog's own event loop.
        QTimer::singleShot(0, form.get(), [&] {
            // A second click while the question shows does nothing.
            info->sblogoutClick();
            askedTwice = !form->flogout->isVisible();
            c.answer(form->flogout);
        });
        info->sblogout->click();
        EXPECT_FALSE(askedTwice);
        // An ECHO round trip means any LOGOUT sent after the answer has reached the server before
        // the line is checked.
        Command("ECHO");
        EXPECT_EQ(server.HasLine("LOGOUT "), c.sent);
    }
    // A LOGOUT from the server ends a showing question with No.
    server.lines.clear();
    // A LOGOUT from the server arrives while the question is open. It closes the question as No,
    // the station locks, and no LOGOUT is sent back.
    QTimer::singleShot(0, form.get(), [&] { server.Send("LOGOUT", ""); });
    info->sblogout->click();
    EXPECT_FALSE(form->flogout->isVisible());
    EXPECT_TRUE(form->isVisible());
    Command("ECHO");
    EXPECT_FALSE(server.HasLine("LOGOUT "));
}

TEST_F(Station, ConfirmedLogoutLocksUntilTheServerHasTakenItAlsoAcrossARestart) {
    // A server that numbers what it takes (its answer to NAME starts with
    // TAKEN, LOGIN and LOGOUT name the session) and one that does not.
    const struct {
        const char* name;
        bool numbered;
    } kinds[] = {{"numbered", true}, {"plain", false}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Each kind starts with no logout owed from the previous kind.
        QFile::remove(toutstanding::DefaultFileName());
        // Answers the station's NAME. A numbering server first sends TAKEN with what it has taken,
        // then the word naming session S1; a plain server sends the bare word.
        const auto answerName = [&](const QByteArray& word, const QByteArray& taken = QByteArray()) {
            if (kind.numbered)
                Command("TAKEN", taken);
            Command(word, kind.numbered ? QByteArray("S1") : QByteArray());
        };
        Start();
        answerName("LOGIN");
        ASSERT_FALSE(form->isVisible());
        // The LOGOUT reaches the server's socket, which is reset with it
        // unread.
        server.deaf = true;
        // The Yes answer is queued before the click because the question blocks in its own event
        // loop.
        QTimer::singleShot(0, form.get(), [&] { form->flogout->bbok->click(); });
        form->flumoraout->sblogout->click();
        // Unread bytes on the server side prove the station wrote its LOGOUT.
        ASSERT_TRUE(testsupport::WaitFor([&] { return server.Unread() > 0; }));
        // Nobody goes on in the leaving customer's session meanwhile.
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->flumoraout->isVisible());

        // Resets the server connection and waits until the station shows Offline and is
        // disconnected. Then it ticks by hand and waits for a new connection carrying NAME.
        const auto reconnect = [&] {
            server.Reset();
            ASSERT_TRUE(testsupport::WaitFor([&] {
                return form->lstatus->text() == QStringLiteral(" * Offline * ") && !server.Connected();
            }));
            const int before = server.connections;
            form->client->WMClientTick();
            ASSERT_TRUE(
                testsupport::WaitFor([&] { return server.connections > before && server.HasLine("NAME "); }));
        };
        // Cut before the server took it, and then the station killed: each
        // time the server answers NAME as for the session still running,
        // the station stays locked and sends the logout again.
        for (const bool restart : {false, true}) {
            SCOPED_TRACE(restart ? "restarted" : "reconnected");
            // The restart destroys the form and starts a new one. The owed logout then has to come
            // from the outstanding file on disk.
            if (restart) {
                form.reset();
                Start();
            } else {
                reconnect();
            }
            // Until the server answers NAME, the station sends no LOGOUT.
            EXPECT_FALSE(server.HasLine("LOGOUT"));
            // The server answers as if session S1 still runs. The station stays locked and sends
            // the logout again, with a STAMP line for a numbering server.
            answerName("LOGIN");
            EXPECT_TRUE(form->isVisible());
            EXPECT_TRUE(server.HasLine(kind.numbered ? "STAMP " : "LOGOUT "));
            EXPECT_TRUE(server.HasLine("LOGOUT "));
        }
        // The server takes it and ends the session: done, not sent again.
        const toutstanding& owed = form->client->Outstanding();
        // The epoch and last sequence number of the owed logout, joined as "epoch:seq", form the
        // TAKEN answer that covers everything the station sent.
        const QByteArray taken = owed.Epoch() + ':' + QByteArray::number(owed.LastSeq());
        if (kind.numbered)
            Command("TAKEN", taken);
        Command("LOGOUT", kind.numbered ? QByteArray("S1") : QByteArray());
        // Once the server has taken the logout, a reconnect answered with LOGOUT must not send
        // another LOGOUT.
        reconnect();
        answerName("LOGOUT", taken);
        EXPECT_FALSE(server.HasLine("LOGOUT "));
        // The next customer's session opens.
        Command("LOGIN", "S2");
        EXPECT_FALSE(form->isVisible());
        // The form is destroyed so the next kind starts from a fresh station.
        form.reset();
    }
}

TEST_F(Station, ServerLossKeepsTheLockState) {
    Start();
    Command("LOGIN");
    // Closing the server's side drops the link. The station shows Offline but stays unlocked, with
    // the info window and shutdown menu.
    server.Close();
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return form->lstatus->text() == QStringLiteral(" * Offline * "); }));
    EXPECT_FALSE(form->isVisible()); // still unlocked
    EXPECT_TRUE(form->flumoraout->isVisible());
    EXPECT_FALSE(form->sbshutdownmenu->isHidden());
    // Back at the next tick, still unlocked until the server says otherwise.
    form->client->WMClientTick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return server.connections == 2 && server.HasLine("NAME "); }));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Station, PowerCommandsReachLogind) {
    NeedLogind();
    const struct {
        const char* name;
        std::function<void(Station&)> act;
        const char* method;
    } cases[] = {
        {"SHUTDOWN", [](Station& s) { s.Command("SHUTDOWN"); }, "PowerOff"},
        {"REBOOT", [](Station& s) { s.Command("REBOOT"); }, "Reboot"},
        {"SUSPEND", [](Station& s) { s.Command("SUSPEND"); }, "Hibernate"},
        {"log-off button", [](Station& s) { s.form->sblogoff->click(); }, "TerminateSession"},
        {"shutdown button", [](Station& s) { s.form->sbshutdown->click(); }, "PowerOff"},
    };
    // The station starts once; the recorded calls are cleared before each case.
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logind->ClearCalls();
        c.act(*this);
        EXPECT_TRUE(PowerCalled(QLatin1String(c.method)));
    }
    // After every power action the lock screen is still shown and no quit was requested.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(quit->size(), 0);
}

TEST_F(Station, ShutdownSettingOffBlocksUntilStationPowersOff) {
    NeedLogind();
    // True while logind lists the station's shutdown block.
    auto blocks = []() -> bool {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors"));
        const QDBusMessage reply = QDBusConnection::systemBus().call(call);
        // A failed call or a reply of another shape counts as no block.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
            return false;
        const QDBusArgument list = reply.arguments()[0].value<QDBusArgument>();
        bool found = false;
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            list.beginStructure();
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            // Scanning goes on to the end of the array and ORs each match, so the entry's position
            // does not matter.
            found |= what == QLatin1String("shutdown") && who == QLatin1String("Lumora") &&
                     mode == QLatin1String("block");
        }
        list.endArray();
        return found;
    };
    // The shutdown=disable setting clears SHUTDOWN, and the station holds a shutdown block.
    Start("shutdown=disable\r\n");
    EXPECT_FALSE(ClientConfig.SHUTDOWN);
    EXPECT_TRUE(blocks());
    // REBOOT turns SHUTDOWN back on. The block's release is awaited rather than checked at once.
    Command("REBOOT");
    EXPECT_TRUE(ClientConfig.SHUTDOWN);
    EXPECT_TRUE(testsupport::WaitFor([&]() -> bool { return !blocks(); }));
}

TEST_F(Station, KillQuits) {
    Start();
    // KILL emits clientQuit once, marks the form as quitting, closes the connection and stops
    // timer2.
    Command("KILL");
    EXPECT_EQ(quit->size(), 1);
    EXPECT_TRUE(form->Quitting());
    EXPECT_TRUE(server.WaitForClose());
    EXPECT_FALSE(form->client->timer2->isActive());
}

TEST_F(Station, ExitPasswordPanel) {
    Start();
    // Ctrl+Alt+F4 does nothing while no exit password is set.
    PressKey(form.get(), Qt::Key_F4, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(form->ppassword->isHidden()); // no password yet
    // PASSWORD from the server sets the exit password.
    Command("PASSWORD", "s3cret");
    EXPECT_TRUE(form->HasExitPassword());
    PressKey(form.get(), Qt::Key_F4, Qt::AltModifier); // Alt+F4 alone: nothing
    EXPECT_TRUE(form->ppassword->isHidden());
    // Closing the form is refused; it stays visible.
    form->close();
    EXPECT_TRUE(form->isVisible());
    // Shift held as well still opens the panel; Alt+F4 alone did not.
    PressKey(form.get(), Qt::Key_F4, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_FALSE(form->ppassword->isHidden());

    // Typed text shows as stars; Escape in the edit is Cancel.
    QTest::keyClicks(form->epassword, QStringLiteral("abc"));
    EXPECT_EQ(form->epassword->displayText(), QStringLiteral("***"));
    QTest::keyClick(form->epassword, Qt::Key_Escape);
    EXPECT_TRUE(form->ppassword->isHidden());
    EXPECT_TRUE(form->epassword->text().isEmpty());
    EXPECT_EQ(quit->size(), 0);
    PressKey(form.get(), Qt::Key_F4, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_FALSE(form->ppassword->isHidden());

    const struct {
        const char* typed;
        bool quits;
    } attempts[] = {{"S3cret", false}, {"s3cret ", false}, {"", false}, {"s3cret", true}};
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.typed);
        form->epassword->setText(QString::fromUtf8(a.typed));
        form->bok->click();
        EXPECT_EQ(quit->size(), a.quits ? 1 : 0);
        EXPECT_TRUE(form->epassword->text().isEmpty());
    }
    // The password never reaches the log.
    EXPECT_FALSE(LogContents().contains("s3cret"));
}

TEST_F(Station, CloseRequestNeedsTheCheckValue) {
    Start();
    // A check value one higher than CloseCheckValue(1234) is ignored; the exact value quits.
    form->WMQuitRequest(WM_QUITREQUEST, 1234, static_cast<int32_t>(CloseCheckValue(1234) + 1));
    EXPECT_EQ(quit->size(), 0);
    form->WMQuitRequest(WM_QUITREQUEST, 1234, static_cast<int32_t>(CloseCheckValue(1234)));
    EXPECT_EQ(quit->size(), 1);
}

TEST_F(Station, EventProgramsRunTheOwnSettingWithoutShell) {
    const QString script = Temp(QStringLiteral("event.sh"));
    const QString marker = Temp(QStringLiteral("event.out"));
    QFile::remove(marker);
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The script writes its arguments one per line to a temporary file and then renames it to
        // the first argument. The marker therefore appears only once it is complete.
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The onpay setting holds the script, the marker path, a quoted argument containing a
    // semicolon and a command, and $HOME. Run without a shell, the quotes group one argument while
    // the semicolon and $HOME stay literal.
    const QByteArray setting = "onpay=" + script.toUtf8() + " " + marker.toUtf8() + " \"a;touch " +
                               marker.toUtf8() + ".shell\" $HOME\r\n";
    Start(setting);
    // ONLOGIN has no setting, so nothing runs. ONPAY runs its own setting and ignores the command
    // sent as its argument.
    Command("ONLOGIN", "/bin/touch " + marker.toUtf8() + ".network"); // no setting: nothing
    Command("ONPAY", "/bin/touch " + marker.toUtf8() + ".network");   // the argument is not run
    ASSERT_TRUE(testsupport::WaitFor([&] { return QFile::exists(marker); }));
    QFile out(marker);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // Expected output: the marker path, the quoted text without its quotes, and a literal $HOME,
    // each on its own line.
    EXPECT_EQ(out.readAll(), marker.toUtf8() + "\na;touch " + marker.toUtf8() + ".shell\n$HOME\n");
    EXPECT_FALSE(QFile::exists(marker + QStringLiteral(".shell")));
    EXPECT_FALSE(QFile::exists(marker + QStringLiteral(".network")));
}

TEST_F(Station, FindsTheServerByDiscovery) {
    // A loopback UDP socket on a free port receives the station's discovery query.
    QUdpSocket responder;
    ASSERT_TRUE(responder.bind(QHostAddress::LocalHost, 0));
    // Without a server line, the station has to find the server by discovery.
    Create(QByteArray(), false);
    form->client->SetDiscoveryTarget(QHostAddress::LocalHost, responder.localPort());
    form->show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return responder.hasPendingDatagrams(); }));
    const QNetworkDatagram query = responder.receiveDatagram();
    // The discovery query starts with "?\r\n".
    EXPECT_TRUE(query.data().startsWith("?\r\n"));
    // The answer goes to the configured port, which the station binds for UDP (the next test shows
    // that binding is part of the start step). The station then connects there and registers.
    responder.writeDatagram("@", QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(server.WaitForStation());
    // The address the answer came from is logged as the server IP.
    EXPECT_TRUE(LogContents().contains("Server IP: 127.0.0.1"));
}

TEST_F(Station, StartStepRunsOnceEvenAfterAnError) {
    // The discovery port is taken: the start step logs and stops there.
    QUdpSocket taken;
    Create(QByteArray());
    // The port is taken after Create but before show, since the start step runs only when the form
    // is shown.
    ASSERT_TRUE(taken.bind(QHostAddress::AnyIPv4, server.Port()));
    form->show();
    // StartPending clears even though the step stopped on the port error.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !form->StartPending; }));
    EXPECT_TRUE(LogContents().contains("UDP port"));
    // The log size is noted. Unlocking, locking and processing events must not run the start step
    // again, so the size stays the same.
    const qsizetype logged = LogContents().size();
    form->UnlockStation();
    form->LockStation();
    QCoreApplication::processEvents();
    EXPECT_EQ(LogContents().size(), logged);
}

TEST_F(Station, InfoRowsAndTray) {
    // These settings hide the time, price and limit rows, put the info window in the tray, disable
    // logout and give a link address without a scheme.
    Create("showtime=disable\r\nshowprice=disable\r\nshowlimit=disable\r\ninfo=tray\r\nlogout=disable\r\n"
           "href=example.org\r\n");
    // The size hint is taken before show. The shown info window is expected to be shorter than
    // this hint.
    const int full = form->flumoraout->sizeHint().height();
    form->show();
    ASSERT_TRUE(server.WaitForStation());
    Tflumoraout* info = form->flumoraout;
    EXPECT_LT(info->height(), full);
    EXPECT_TRUE(info->ltime->isHidden());
    EXPECT_FALSE(info->sblogout->isEnabled());
    EXPECT_FALSE(form->Logout1->isEnabled());
    EXPECT_EQ(info->LinkAddress(), QStringLiteral("http://example.org"));
    // The tray's Info action becomes visible only after login.
    EXPECT_FALSE(form->Info1->isVisible());
    Command("LOGIN");
    EXPECT_TRUE(form->Info1->isVisible());
    EXPECT_FALSE(info->isVisible()); // tray mode: only a click shows it
    // In tray mode the info window appears only on a tray click or the Info action.
    form->trayClick();
    EXPECT_TRUE(info->isVisible());
    info->close(); // hides in tray mode
    EXPECT_FALSE(info->isVisible());
    form->Info1->trigger();
    EXPECT_TRUE(info->isVisible());

    // A tool window in front with only a close button; minimized by a window
    // manager anyway, it comes back at the next turn of the front keeping.
    const Qt::WindowFlags flags = info->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // The window is minimized by hand. The next front-keeping turn of timer1 must restore and show
    // it.
    info->showMinimized();
    ASSERT_TRUE(info->isMinimized());
    form->timer1Timer();
    EXPECT_FALSE(info->isMinimized());
    EXPECT_TRUE(info->isVisible());
}
