// The station's screens as a customer sees them: the real station program on
// a private X display (Xvfb, no window manager) against a fake server. The
// screen is read back from the X server; the hints a window manager would
// follow are read from the windows' properties (xprop).
#include "tests/client/fakestationserver.h"
#include "tests/e2e/e2esupport.h"
#include "tests/support/xscreen.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using e2e::boundMs;

// Panels as the station places them: centred on the 1024 x 768 screen.
const QRect waitPanel((1024 - 289) / 2, (768 - 65) / 2, 289, 65);
const QRect passwordPanel((1024 - 289) / 2, (768 - 105) / 2, 289, 105);

int CountPixels(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& test) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}
bool Light(const QColor& c) {
    return c.lightness() > 180;
}
bool Dark(const QColor& c) {
    return c.lightness() < 90;
}

// A panel in the ordinary panel colour whose text can be read: mostly light,
// with dark text inside (the frame's edge left out).
bool ReadablePanel(const QImage& screen, const QRect& textArea) {
    const int all = textArea.width() * textArea.height();
    return CountPixels(screen, textArea, Light) > all / 2 && CountPixels(screen, textArea, Dark) > 20;
}

class StationScreens : public ::testing::Test {
protected:
    void SetUp() override {
        m_display = std::make_unique<e2e::VirtualDisplay>(-1);
        ASSERT_TRUE(m_display->Ready());
        ASSERT_TRUE(m_folder.CopyProgram(QStringLiteral("lumora")));
        m_environment =
            e2e::StationEnvironment(m_folder, e2e::User{}, m_folder.File(QStringLiteral("no-bus")));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.insert(QStringLiteral("DISPLAY"), m_display->Display());
    }

    QImage Screen() const { return testsupport::GrabXScreen(m_display->Display()); }

    // Waits until the screen shows what the test wants; the last picture.
    QImage WaitForScreen(const std::function<bool(const QImage&)>& shows) const {
        QImage screen;
        testsupport::WaitFor(
            [&] {
                screen = Screen();
                return !screen.isNull() && shows(screen);
            },
            boundMs);
        return screen;
    }

    QString Xprop(const QString& window, const QString& property) const {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-display"), m_display->Display(),
                                              QStringLiteral("-id"), window, property});
        xprop.waitForFinished(boundMs);
        return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    }

    // The ids of the screen's top windows, the topmost first.
    QStringList Stacking() const {
        QProcess xwininfo;
        xwininfo.start(QStringLiteral("xwininfo"),
                       {QStringLiteral("-display"), m_display->Display(), QStringLiteral("-root"),
                        QStringLiteral("-children"), QStringLiteral("-int")});
        xwininfo.waitForFinished(boundMs);
        QStringList ids;
        static const QRegularExpression child(QStringLiteral("^\\s+(\\d+) "));
        for (const QString& line :
             QString::fromUtf8(xwininfo.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (const QRegularExpressionMatch match = child.match(line); match.hasMatch())
                ids << match.captured(1);
        return ids;
    }
    bool Above(const QString& upper, const QString& lower) const {
        const QStringList stack = Stacking();
        return stack.contains(upper) && stack.contains(lower) && stack.indexOf(upper) < stack.indexOf(lower);
    }

    QString StationWindow(const QString& namePattern, bool fullScreen) const {
        for (const e2e::XWindow& window : m_display->Windows(namePattern))
            if ((window.geometry.size() == m_display->ScreenSize()) == fullScreen &&
                !window.geometry.isEmpty())
                return window.id;
        return {};
    }

    // A message to the locked station, as the console sends one when a
    // login cannot be stored: read above the lock screen, closed, and never
    // shown over a session that starts later.
    void MessageAboveTheLock() {
        const quint16 port = testsupport::FreePort();
        ASSERT_TRUE(e2e::WriteFile(m_folder.File(QStringLiteral("lumora.ini")),
                                   "server=127.0.0.1\r\nport=" + QByteArray::number(port) + "\r\n"));
        FakeStationServer server(true, port);
        QProcess* station = m_processes.Start(m_folder.File(QStringLiteral("lumora")),
                                              {QStringLiteral("-admin")}, m_environment);
        ASSERT_TRUE(station->waitForStarted(boundMs));
        ASSERT_TRUE(testsupport::WaitFor([&] { return server.HasLine("NAME "); }, boundMs));
        QString lock;
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return !(lock = StationWindow(QStringLiteral("^Lumora$"), true)).isEmpty(); }, boundMs));

        // What the console sends when a login cannot be stored: the customer
        // reads it above the lock screen, which keeps raising itself.
        server.Send("MESSAGE", "Desk\r\nYour session could not be started. Please ask the staff.");
        QString message;
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                const QList<e2e::XWindow> windows =
                    m_display->Windows(QStringLiteral("^Message from: Desk$"));
                message = windows.isEmpty() ? QString() : windows.first().id;
                return !message.isEmpty() && Above(message, lock);
            },
            boundMs));
        QElapsedTimer ticks; // several turns of the lock's raising
        ticks.start();
        while (ticks.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(Above(message, lock));
        QRect area;
        for (const e2e::XWindow& window : m_display->Windows(QStringLiteral("^Message from: Desk$")))
            area = window.geometry;
        ASSERT_FALSE(area.isEmpty());
        const QImage screen = Screen();
        testsupport::SaveArtifact(screen.copy(area), QStringLiteral("station-message-locked.png"));
        EXPECT_TRUE(ReadablePanel(screen, area.adjusted(8, 30, -8, -40)));

        // Read, it is closed with the keyboard; the lock stays with its grab.
        ASSERT_FALSE(m_display->Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}).isNull());
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return m_display->Windows(QStringLiteral("^Message from: Desk$")).isEmpty(); }, boundMs));
        EXPECT_EQ(StationWindow(QStringLiteral("^Lumora$"), true), lock);

        // One left open goes with the lock: it does not come up over the
        // session that starts later.
        server.Send("MESSAGE", "Desk\r\nStill locked");
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return !m_display->Windows(QStringLiteral("^Message from: Desk$")).isEmpty(); }, boundMs));
        server.Send("LOGIN", "");
        EXPECT_TRUE(testsupport::WaitFor(
            [&] {
                return StationWindow(QStringLiteral("^Lumora$"), true).isEmpty() &&
                       m_display->Windows(QStringLiteral("^Message from: Desk$")).isEmpty();
            },
            boundMs));
        EXPECT_EQ(station->state(), QProcess::Running);
    }

    std::unique_ptr<e2e::VirtualDisplay> m_display;
    e2e::ProgramFolder m_folder;
    QProcessEnvironment m_environment;
    e2e::Processes m_processes;
};

TEST_F(StationScreens, PanelsPictureInfoWindowAndCaptions) {
    // A port nobody listens on yet: the station waits for its server.
    const quint16 port = testsupport::FreePort();
    ASSERT_TRUE(e2e::WriteFile(m_folder.File(QStringLiteral("lumora.ini")),
                               "server=127.0.0.1\r\nport=" + QByteArray::number(port) + "\r\n"));
    QProcess* station =
        m_processes.Start(m_folder.File(QStringLiteral("lumora")), {QStringLiteral("-admin")}, m_environment);
    ASSERT_TRUE(station->waitForStarted(boundMs));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !StationWindow(QStringLiteral("^Lumora$"), true).isEmpty(); }, boundMs));

    // Waiting for the server: the "Initialization ..." panel reads dark on
    // light, and the picture fills the screen to its edges (no black bands
    // beside a picture of its own size).
    const QRect waitText = waitPanel.adjusted(48, 4, -4, -4); // the animation at its left left out
    QImage screen = WaitForScreen([&](const QImage& s) { return ReadablePanel(s, waitText); });
    testsupport::SaveArtifact(screen, QStringLiteral("station-waiting.png"));
    ASSERT_TRUE(ReadablePanel(screen, waitText));
    for (const QPoint& edge : {QPoint(1022, 384), QPoint(512, 1), QPoint(1022, 1), QPoint(512, 600)})
        EXPECT_NE(screen.pixelColor(edge), QColor(Qt::black)) << edge.x() << "," << edge.y();

    // The shutdown menu: three pictures with their captions.
    ASSERT_TRUE(m_display->Click(24, 768 - 24));
    const QRect menuArea(8, 768 - 200, 280, 140);
    screen = WaitForScreen([&](const QImage& s) { return CountPixels(s, menuArea, Light) > 3000; });
    testsupport::SaveArtifact(screen.copy(0, 768 - 240, 400, 240),
                              QStringLiteral("station-shutdownmenu.png"));
    EXPECT_GT(CountPixels(screen, menuArea, Light), 3000);
    ASSERT_TRUE(m_display->Click(900, 200)); // the picture closes the menu

    // Connected: the server gives the exit password; Ctrl+Alt+F4 opens the
    // exit panel, readable, its password shown as stars; Escape cancels it.
    FakeStationServer server(true, port);
    ASSERT_TRUE(testsupport::WaitFor([&] { return server.HasLine("NAME "); }, boundMs));
    server.Send("PASSWORD", "secret");
    const QRect passwordText = passwordPanel.adjusted(4, 4, -4, -4);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            m_display->Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+F4")});
            return testsupport::WaitFor([&] { return ReadablePanel(Screen(), passwordText); }, 1000);
        },
        boundMs));
    ASSERT_FALSE(m_display->Xdotool({QStringLiteral("type"), QStringLiteral("abc")}).isNull());
    screen = WaitForScreen([&](const QImage& s) { return CountPixels(s, passwordText, Dark) > 200; });
    testsupport::SaveArtifact(screen.copy(passwordPanel.adjusted(-20, -20, 20, 20)),
                              QStringLiteral("station-exitpanel.png"));
    ASSERT_FALSE(m_display->Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}).isNull());
    // Only the picture is left there (its name in light letters).
    const int panelArea = passwordText.width() * passwordText.height();
    screen =
        WaitForScreen([&](const QImage& s) { return CountPixels(s, passwordText, Light) < panelArea / 3; });
    EXPECT_LT(CountPixels(screen, passwordText, Light), panelArea / 3);
    EXPECT_EQ(station->state(), QProcess::Running);

    // A session: the info window is a tool window above the others with
    // only a close button, of a fixed size; a window manager offers neither
    // minimize nor maximize.
    server.Send("TIME", "0:05");
    server.Send("PRICE", "1.00");
    server.Send("LOGIN", "");
    QString info;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            info = StationWindow(QStringLiteral("^Lumora$"), false);
            return !info.isEmpty() && StationWindow(QStringLiteral("^Lumora$"), true).isEmpty();
        },
        boundMs));
    // The utility type first (the normal type after it only for window
    // managers that know no other).
    const QString type = Xprop(info, QStringLiteral("_NET_WM_WINDOW_TYPE"));
    EXPECT_TRUE(type.startsWith(QLatin1String("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_UTILITY")))
        << type.toStdString();
    const QString state = Xprop(info, QStringLiteral("_NET_WM_STATE"));
    EXPECT_TRUE(state.contains(QLatin1String("_NET_WM_STATE_ABOVE"))) << state.toStdString();
    // flags, functions, decorations: the functions are given, and neither
    // minimize (8) nor maximize (16) is among them; no such decoration
    // either (0x20, 0x40).
    const QString motif = Xprop(info, QStringLiteral("_MOTIF_WM_HINTS"));
    const QStringList fields = motif.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    ASSERT_GE(fields.size(), 3) << motif.toStdString();
    bool ok = false;
    const uint flags = fields[0].trimmed().toUInt(&ok, 16);
    const uint functions = fields[1].trimmed().toUInt(&ok, 16);
    const uint decorations = fields[2].trimmed().toUInt(&ok, 16);
    EXPECT_TRUE(flags & 1) << motif.toStdString();
    EXPECT_TRUE(functions & 32) << motif.toStdString();
    EXPECT_EQ(functions & (1 | 8 | 16), 0u) << motif.toStdString();
    EXPECT_EQ(decorations & (0x20 | 0x40), 0u) << motif.toStdString();
    const QString sizes = Xprop(info, QStringLiteral("WM_NORMAL_HINTS"));
    const QRegularExpression minimum(QStringLiteral("minimum size: (\\d+) by (\\d+)"));
    const QRegularExpression maximum(QStringLiteral("maximum size: (\\d+) by (\\d+)"));
    EXPECT_EQ(minimum.match(sizes).captured(0).mid(8), maximum.match(sizes).captured(0).mid(8))
        << sizes.toStdString();
    screen = Screen();
    for (const e2e::XWindow& window : m_display->Windows(QStringLiteral("^Lumora$")))
        if (window.id == info)
            testsupport::SaveArtifact(screen.copy(window.geometry), QStringLiteral("station-info.png"));

    // The captions are exactly the station's own, nothing appended.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            m_display->Keys(info, {QStringLiteral("space")}); // Logout has the focus
            return testsupport::WaitFor(
                [&] { return !m_display->Windows(QStringLiteral("^Confirmation$")).isEmpty(); }, 1000);
        },
        boundMs));
    server.Send("MESSAGE", "Desk\r\nHello");
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return !m_display->Windows(QStringLiteral("^Message from: Desk$")).isEmpty(); }, boundMs));
    QProcess* configuration =
        m_processes.Start(m_folder.File(QStringLiteral("lumora")),
                          {QStringLiteral("-admin"), QStringLiteral("-config")}, m_environment);
    ASSERT_TRUE(configuration->waitForStarted(boundMs));
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return !m_display->Windows(QStringLiteral("^Lumora Client - configuration$")).isEmpty(); },
        boundMs));
}

TEST_F(StationScreens, AMessageToTheLockedStationIsShownAboveTheLock) {
    MessageAboveTheLock();
}

TEST_F(StationScreens, AMessageToTheLockedStationIsShownAboveTheLockUnderAWindowManager) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display->Display());
    QProcess* manager =
        m_processes.Start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, environment);
    ASSERT_TRUE(manager->waitForStarted(boundMs));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"),
                        {QStringLiteral("-display"), m_display->Display(), QStringLiteral("-root"),
                         QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            xprop.waitForFinished(boundMs);
            return xprop.readAllStandardOutput().contains("window id");
        },
        boundMs));
    MessageAboveTheLock();
}

} // namespace
