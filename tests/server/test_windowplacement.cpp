// Where the bill windows open and how they stack with modal dialogs, on a
// real X server with a window manager: keeping a window above others and
// placing it are the window manager's work. The test starts a private
// display with openbox and runs its cases in a child of itself that shows
// its windows there; the X server itself reports the frames' places and
// their stacking order.
#include "server/admin/f_configuration.h"
#include "server/billing/f_pay.h"
#include "server/console/f_password.h"
#include "tests/e2e/e2esupport.h"
#include "tests/server/billingtest.h"
#include "tests/support/testsupport.h"
#include "tests/support/xscreen.h"

#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Readable places in failure messages.
inline std::ostream& operator<<(std::ostream& os, const QPoint& p) {
    return os << "(" << p.x() << "," << p.y() << ")";
}
inline std::ostream& operator<<(std::ostream& os, const QRect& r) {
    return os << r.topLeft() << " " << r.width() << "x" << r.height();
}

namespace {

const char* const DesktopVariable = "LUMORA_TEST_DESKTOP";

bool OnDesktop() {
    return !qEnvironmentVariableIsEmpty(DesktopVariable);
}

// The X window of a widget's window as it is now (Qt makes a window anew
// when its "above" state changes while it is hidden).
Window IdOf(const QWidget& widget) {
    return widget.windowHandle() ? Window(widget.windowHandle()->winId()) : 0;
}

// A connection of the test's own to the X server.
class XServer {
public:
    explicit XServer(const QString& display)
        : m_x(XOpenDisplay(display.toLocal8Bit().constData())) {}
    ~XServer() {
        if (m_x)
            XCloseDisplay(m_x);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool Open() const { return m_x != nullptr; }

    // The top-level windows, bottom to top.
    std::vector<Window> Stacking() const {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<Window> windows;
        if (XQueryTree(m_x, DefaultRootWindow(m_x), &root, &parent, &children, &count)) {
            windows.assign(children, children + count);
            XFree(children);
        }
        return windows;
    }
    // The top-level window that holds a client window: the window manager's
    // frame, or the window itself while it is not managed.
    Window FrameOf(Window window) const {
        for (;;) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_x, window, &root, &parent, &children, &count))
                return 0;
            if (children)
                XFree(children);
            if (parent == root)
                return window;
            window = parent;
        }
    }
    QRect Geometry(Window window) const {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_x, window, &attributes))
            return {};
        return QRect(attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                     attributes.height + 2 * attributes.border_width);
    }
    // Where the widget's window (inside its frame) is on the screen.
    QPoint ClientOrigin(const QWidget& widget) const {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_x, IdOf(widget), DefaultRootWindow(m_x), 0, 0, &x, &y, &child);
        return {x, y};
    }
    // Whether the window is framed by the window manager and on screen.
    bool Managed(const QWidget& widget) const {
        const Window client = IdOf(widget);
        const Window frame = FrameOf(client);
        XWindowAttributes attributes{};
        return frame && frame != client && XGetWindowAttributes(m_x, frame, &attributes) &&
               attributes.map_state == IsViewable;
    }
    // Where the widget's frame is in the stacking order (higher is above).
    int Level(const QWidget& widget) const {
        const std::vector<Window> windows = Stacking();
        const auto at = std::find(windows.begin(), windows.end(), FrameOf(IdOf(widget)));
        return at == windows.end() ? -1 : int(at - windows.begin());
    }
    // Whether the window manager keeps the widget's window above others.
    bool KeptAbove(const QWidget& widget) const {
        const Atom state = XInternAtom(m_x, "_NET_WM_STATE", False);
        const Atom above = XInternAtom(m_x, "_NET_WM_STATE_ABOVE", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(m_x, IdOf(widget), state, 0, 64, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            found = std::find(atoms, atoms + count, above) != atoms + count;
            XFree(data);
        }
        return found;
    }
    // Whether a window manager runs on the display.
    bool HasWindowManager() const {
        const Atom check = XInternAtom(m_x, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(m_x, DefaultRootWindow(m_x), check, 0, 1, False, XA_WINDOW,
                                              &type, &format, &count, &after, &data) == Success &&
                           count == 1;
        if (data)
            XFree(data);
        return found;
    }

private:
    Display* m_x;
};

// The cases below, run in a child on the private display.
class DesktopTest : public BillingTest {
protected:
    void SetUp() override {
        if (!OnDesktop())
            GTEST_SKIP() << "runs on the private display of WindowsOnADesktop";
        BillingTest::SetUp();
        ASSERT_TRUE(m_x.Open());
        // A stand-in for the console, which the bill windows stay above.
        m_console.setWindowTitle(QStringLiteral("Console"));
        m_console.setGeometry(40, 40, 800, 571);
        m_console.show();
        ASSERT_TRUE(testsupport::WaitFor([this] { return m_x.Managed(m_console); }));
    }

    Tfbill* Bill(const QString& name) {
        NameAnswers.push_back(name);
        Tfbill* bill = NewBill(nullptr);
        EXPECT_NE(bill, nullptr);
        return bill;
    }
    // Shows the bill window and waits until the window manager has framed
    // it and taken it above the others, and then, for a while, until the
    // program has heard where the frame is. A window shown again may never
    // hear of its frame (Qt keeps the margins it read while the window was
    // not yet framed); the program then steps by a title bar's height, and
    // the places the tests check tell whether that went right.
    bool Show(Tfbill* bill) {
        ShowBill(bill);
        if (!testsupport::WaitFor([&] { return m_x.Managed(*bill) && m_x.KeptAbove(*bill); }, e2e::boundMs))
            return false;
        testsupport::WaitFor([&] { return bill->frameGeometry() == Frame(*bill); });
        return true;
    }
    QRect Frame(const QWidget& widget) const { return m_x.Geometry(m_x.FrameOf(IdOf(widget))); }
    // Waits until the widget's frame is at the place; false when it does
    // not get there.
    bool FrameAt(const QWidget& widget, const QPoint& place) const {
        return testsupport::WaitFor([&] { return Frame(widget).topLeft() == place; }, e2e::boundMs);
    }
    static QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    XServer m_x{qEnvironmentVariable("DISPLAY")};
    QMainWindow m_console;
};

// A bill window shown while another is on screen opens one title bar lower
// and further right, and where that would leave the work area, at its top
// left corner; each inside the work area.
TEST_F(DesktopTest, BillWindowsCascadeInsideTheWorkArea) {
    Tfbill* first = Bill(QStringLiteral("Coffee"));
    Tfbill* second = Bill(QStringLiteral("Tea"));
    Tfbill* third = Bill(QStringLiteral("Cake"));
    ASSERT_TRUE(first && second && third);
    ASSERT_TRUE(Show(first));
    const QRect a = Frame(*first);
    const int titleBar = m_x.ClientOrigin(*first).y() - a.top();
    ASSERT_GT(titleBar, 0);
    ASSERT_TRUE(Show(second));
    EXPECT_TRUE(FrameAt(*second, a.topLeft() + QPoint(titleBar, titleBar))) << Frame(*second) << a;
    EXPECT_TRUE(WorkArea().contains(a));
    EXPECT_TRUE(WorkArea().contains(Frame(*second)));
    testsupport::SaveArtifact(testsupport::GrabXScreen(qEnvironmentVariable("DISPLAY")),
                              QStringLiteral("bill-windows-cascaded.png"));

    // Both closed (they only hide); the second shown alone again, near the
    // bottom right corner: the next starts over at the top left corner.
    first->close();
    second->close();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !m_x.Managed(*first) && !m_x.Managed(*second); }));
    const QPoint corner(WorkArea().right() - a.width() - 4, WorkArea().bottom() - a.height() - 4);
    second->move(corner);
    ASSERT_TRUE(Show(second));
    // A hidden window's place is set before it is framed again, so it may
    // land up to a title bar off the corner, which changes nothing below.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const QPoint off = Frame(*second).topLeft() - corner;
            return std::abs(off.x()) <= titleBar && std::abs(off.y()) <= titleBar;
        },
        e2e::boundMs))
        << Frame(*second);
    ASSERT_TRUE(Show(third));
    EXPECT_TRUE(FrameAt(*third, WorkArea().topLeft())) << Frame(*third);
    // And the next cascades from there.
    ASSERT_TRUE(Show(first));
    EXPECT_TRUE(FrameAt(*first, WorkArea().topLeft() + QPoint(titleBar, titleBar))) << Frame(*first);
}

// A modal dialog opened while bill windows are on screen is above them,
// also above one shown while it is open; they are kept above the console
// again once it is gone.
TEST_F(DesktopTest, ModalDialogsStayAboveBillWindows) {
    Tfbill* bill = Bill(QStringLiteral("Coffee"));
    Tfbill* later = Bill(QStringLiteral("Tea"));
    ASSERT_TRUE(bill && later);
    struct Case {
        const char* dialog;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"Configuration",
         [] {
             ExecuteConfigDialog();
         }},
        {"pay dialog",
         [bill] {
             ExecutePayDialog(bill);
         }},
        {"password box",
         [] {
             ExecutePasswordDialog();
         }},
    };
    // Out at the right, where the dialogs leave a part of it in view.
    bill->move(560, 250);
    ASSERT_TRUE(Show(bill));
    ASSERT_TRUE(FrameAt(*bill, QPoint(560, 250))) << Frame(*bill);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        later->hide();
        ASSERT_TRUE(Show(bill));
        bool seen = false;
        testsupport::WhenModalShown<QDialog>([&](QDialog& dialog) {
            seen = true;
            const auto above = [&](const Tfbill* shown) {
                return m_x.Managed(dialog) && m_x.Managed(*shown) && m_x.Level(dialog) > m_x.Level(*shown);
            };
            EXPECT_TRUE(testsupport::WaitFor([&] { return above(bill); }));
            if (QByteArray(c.dialog) == "Configuration")
                testsupport::SaveArtifact(testsupport::GrabXScreen(qEnvironmentVariable("DISPLAY")),
                                          QStringLiteral("configuration-above-bill-window.png"));
            // A bill window shown meanwhile, say at a station's logout.
            ShowBill(later);
            EXPECT_TRUE(testsupport::WaitFor([&] { return above(later) && above(bill); }));
            dialog.done(QDialog::Rejected);
        });
        c.open();
        ASSERT_TRUE(seen);
        // Above the console again, also when the console is raised.
        EXPECT_TRUE(testsupport::WaitFor([&] { return m_x.KeptAbove(*bill) && m_x.KeptAbove(*later); }));
        m_console.raise();
        m_console.activateWindow();
        EXPECT_TRUE(testsupport::WaitFor([&] {
            return m_x.Level(*bill) > m_x.Level(m_console) && m_x.Level(*later) > m_x.Level(m_console);
        }));
    }
}

} // namespace

// Starts the private display with its window manager and runs the cases
// above in a child of this test program shown there.
TEST(WindowsOnADesktop, BillWindowsAndModalDialogs) {
    if (OnDesktop())
        GTEST_SKIP() << "the child itself";
    e2e::VirtualDisplay display(-1);
    ASSERT_TRUE(display.Ready());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.Display());
    e2e::Processes processes;
    QProcess* manager =
        processes.Start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, environment);
    ASSERT_TRUE(manager->waitForStarted(e2e::boundMs));
    XServer x(display.Display());
    ASSERT_TRUE(x.Open());
    ASSERT_TRUE(testsupport::WaitFor([&] { return x.HasWindowManager(); }, e2e::boundMs));

    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QLatin1String(DesktopVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DesktopTest.*")});
    ASSERT_TRUE(child.waitForFinished(300000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}
