// Language switching with the real programs: the server's language menu
// restarts it in Czech, and the station takes the machine's choice over the
// user's at its start. Each runs from a copy of its own with its language
// modules, in a network namespace made by the test.
#include "common/qklang.h"
#include "common/u_dbpassword.h"
#include "common/u_shared.h"
#include "platform/registry.h"
#include "platform/winmsg.h"
#include "server/console/f_lumoraserver.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "tests/e2e/e2esupport.h"
#include "tests/support/testdatabase.h"
#include "tests/support/teststation.h"

#include <QDirIterator>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using e2e::boundMs;

// The processes running the program file, found by their executable; the
// server started again by itself is not a child of the test.
QList<pid_t> ProcessesOf(const QString& program) {
    QList<pid_t> pids;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        bool ok = false;
        const pid_t pid = QFileInfo(dir).fileName().toInt(&ok);
        if (ok && QFile::symLinkTarget(dir + QStringLiteral("/exe")) == program)
            pids << pid;
    }
    return pids;
}

// Where a person clicks on the console to open its language menu, relative
// to its window: read from a console built here (the programs share the
// code, the fonts and the platform style).
QPoint FindLanguageButton() {
    QPoint center;
    testsupport::TestDatabase database;
    const QString ini = testsupport::TempRoot() + QStringLiteral("/clicks.ini");
    e2e::WriteFile(ini, "PORT=" + QByteArray::number(testsupport::FreePort()) + "\r\n");
    if (!database.Create(QStringLiteral("clicks-XXXXXX"), DatabasePasswordFor(ini)))
        return center;
    data = database.Data();
    {
        Tflumorasrv window(ini);
        window.show();
        QApplication::processEvents();
        if (auto* button = window.findChild<QToolButton*>(QStringLiteral("sblanguage")))
            center = button->mapTo(&window, button->rect().center());
    }
    data = nullptr;
    return center;
}

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT("a network namespace of its own");
        ASSERT_TRUE(m_namespace.Ready()) << m_namespace.Error().toStdString();
        registry::DeleteKey(registry::Root::CurrentUser, LanguageKey);
        registry::DeleteKey(registry::Root::LocalMachine, LanguageKey);
    }
    void TearDown() override {
        registry::DeleteKey(registry::Root::CurrentUser, LanguageKey);
        registry::DeleteKey(registry::Root::LocalMachine, LanguageKey);
    }

    e2e::Namespaces m_namespace{1};
    e2e::ProgramFolder m_folder;
    e2e::Processes m_processes;
};

// Lines of a station in the namespace, connected once the server listens.
std::unique_ptr<testsupport::TestStation> ConnectStation(int netFd, const QByteArray& name) {
    e2e::EnterNamespace inside(netFd);
    if (!inside.Entered())
        return nullptr;
    const bool listening = e2e::WaitListening(57577);
    return listening ? std::make_unique<testsupport::TestStation>(57577, name) : nullptr;
}

// The text of the first MESSAGE line the station was sent.
QString MessageText(testsupport::TestStation& station) {
    if (!testsupport::WaitFor(
            [&] {
                for (const QByteArray& line : station.lines)
                    if (line.startsWith("MESSAGE "))
                        return true;
                return false;
            },
            boundMs))
        return {};
    for (const QByteArray& line : station.lines)
        if (line.startsWith("MESSAGE "))
            return QString::fromUtf8(line.mid(line.indexOf('\n') + 1));
    return {};
}

TEST_F(LanguageTest, ServerLanguageMenuRestartsItInCzech) {
    const QPoint button = FindLanguageButton();
    ASSERT_FALSE(button.isNull());

    ASSERT_TRUE(m_folder.CopyProgram(QStringLiteral("lumorasrv")));
    ASSERT_TRUE(QFile::exists(m_folder.File(QStringLiteral("lumorasrv.csy"))));
    ASSERT_TRUE(e2e::MakeServerFiles(m_folder, 57577));
    const QString program = QFileInfo(m_folder.File(QStringLiteral("lumorasrv"))).canonicalFilePath();
    // PC1 has been in session for seven minutes with a ten-minute limit:
    // the server warns it as soon as it connects, in the server's language.
    {
        const QString ini = m_folder.File(QStringLiteral("lumorasrv.ini"));
        Tdata store(m_folder.File(QStringLiteral("lumorasrv.cdb")),
                    m_folder.File(QStringLiteral("lumorabak.cdb")), DatabasePasswordFor(ini));
        store.Connect();
        tstoredstate pc1;
        pc1.Login = lumoraclock::Now() - 7.0 / 1440;
        pc1.LimitT = ltTime;
        pc1.LimitV = 10 * MoneyOne;
        store.WriteComputerState(QStringLiteral("PC1"), ComputerStateText(pc1));
    }

    e2e::VirtualDisplay display(m_namespace.Fd(0));
    ASSERT_TRUE(display.Ready());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display.Display());
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LANGUAGE"));
    QProcess* first = m_processes.Start(program, {}, environment, {m_namespace.Fd(0), {}, false, {}});
    // Whatever happens, the server that restarted itself goes too.
    struct Cleanup {
        QString program;
        ~Cleanup() {
            for (pid_t pid : ProcessesOf(program))
                ::kill(pid, SIGKILL);
        }
    } cleanup{program};

    QList<e2e::XWindow> windows;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !(windows = display.Windows(QStringLiteral("^Lumora Server"))).isEmpty(); }, boundMs));

    // In English first.
    {
        auto station = ConnectStation(m_namespace.Fd(0), "PC1");
        ASSERT_TRUE(station);
        EXPECT_EQ(MessageText(*station), QStringLiteral("5 minutes left to the end of the limit."));
    }
    EXPECT_TRUE(ReadLocaleValue(registry::Root::CurrentUser, program).isEmpty());

    // Language, Czech (the second item of its menu): the server writes the
    // user's choice and starts again.
    const QRect at = windows.first().geometry;
    bool restarted = false;
    for (int attempt = 0; attempt < 3 && !restarted; ++attempt) {
        ASSERT_TRUE(display.Click(at.x() + button.x(), at.y() + button.y()));
        QTest::qWait(500);
        ASSERT_FALSE(display
                         .Xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"),
                                   QStringLiteral("Return")})
                         .isNull());
        restarted = first->waitForFinished(5000);
    }
    ASSERT_TRUE(restarted);
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ReadLocaleValue(registry::Root::CurrentUser, program), QStringLiteral("csy"));

    // The new server speaks Czech.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !ProcessesOf(program).isEmpty(); }, boundMs));
    {
        auto station = ConnectStation(m_namespace.Fd(0), "PC1");
        ASSERT_TRUE(station);
        EXPECT_EQ(MessageText(*station), QStringLiteral("Do konce limitu zbývá 5 minut."));
    }
    ASSERT_TRUE(winmsg::PostMessage(ServerWindowClass, WM_QUITREQUEST, 7,
                                    static_cast<int32_t>(static_cast<uint32_t>(CloseCheckValue(7)))));
    EXPECT_TRUE(testsupport::WaitFor([&] { return ProcessesOf(program).isEmpty(); }, boundMs));
}

// The station at its start: a machine choice that differs from the user's
// replaces it; without a machine choice the user's stays.
TEST_F(LanguageTest, StationFollowsTheMachineChoiceAtItsStart) {
    ASSERT_TRUE(m_folder.CopyProgram(QStringLiteral("lumora")));
    ASSERT_TRUE(QFile::exists(m_folder.File(QStringLiteral("lumora.csy"))));
    const e2e::User user = e2e::Nobody();
    QProcessEnvironment environment = e2e::StationEnvironment(
        m_folder, user, QStringLiteral("unix:path=") + m_folder.File(QStringLiteral("no-system-bus")));
    ASSERT_TRUE(
        e2e::WriteFile(m_folder.File(QStringLiteral("lumora.ini")), "server=127.0.0.1\r\nport=57577\r\n"));
    ASSERT_TRUE(e2e::PrepareStationLog(m_folder, user));
    const QString program = QFileInfo(m_folder.File(QStringLiteral("lumora"))).canonicalFilePath();
    const QString root = environment.value(QStringLiteral("LUMORA_REGISTRY_ROOT"));

    // The station's registry, written here as the installer and an earlier
    // start left it; the user's part belongs to the station's user.
    const QByteArray saved = qgetenv("LUMORA_REGISTRY_ROOT");
    const auto inStationRegistry = [&](const std::function<void()>& work) {
        qputenv("LUMORA_REGISTRY_ROOT", root.toUtf8());
        work();
        qputenv("LUMORA_REGISTRY_ROOT", saved);
    };
    const auto chownTree = [&](const QString& path) {
        ::chown(QFile::encodeName(path).constData(), user.uid, user.gid);
        QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ::chown(QFile::encodeName(it.next()).constData(), user.uid, user.gid);
    };
    struct Case {
        const char* machine;
        const char* user;
        const char* userAfter;
    };
    const Case cases[] = {
        {"csy", "eng", "csy"},
        {"", "csy", "csy"},
        {"eng", "csy", "eng"},
    };
    for (const Case& c : cases) {
        inStationRegistry([&] {
            registry::DeleteKey(registry::Root::CurrentUser, LanguageKey);
            registry::DeleteKey(registry::Root::LocalMachine, LanguageKey);
            WriteLocaleValue(QString::fromLatin1(c.machine), registry::Root::LocalMachine, program);
            registry::Key key;
            ASSERT_TRUE(key.Open(registry::Root::LocalMachine, LanguageKey, true));
            WriteLocaleValue(QString::fromLatin1(c.user), registry::Root::CurrentUser, program);
        });
        chownTree(root);
        QProcess* station = m_processes.Start(program, {}, environment, {m_namespace.Fd(0), {}, true, user});
        ASSERT_TRUE(station->waitForStarted(boundMs));
        // Started: its window endpoint answers.
        const QString endpoint = environment.value(QStringLiteral("XDG_RUNTIME_DIR")) +
                                 QStringLiteral("/lumora/") + StationWindowClass;
        ASSERT_TRUE(testsupport::WaitFor([&] { return QFileInfo::exists(endpoint); }, boundMs)) << c.machine;
        QString after;
        inStationRegistry([&] { after = ReadLocaleValue(registry::Root::CurrentUser, program); });
        EXPECT_EQ(after, QString::fromLatin1(c.userAfter)) << c.machine << " " << c.user;
        e2e::Processes::Kill(*station);
        QFile::remove(endpoint);
    }
}

} // namespace
