// The real server program with its folder on a small disk that fills up (a
// tmpfs the test mounts): a logout its station was told is stored once there
// is room again, without a restart, so a console killed afterwards tells the
// station LOGOUT again; a login that cannot be stored is refused, and the
// operator and the station are told.
#include "tests/e2e/e2esupport.h"
#include "tests/support/smalldisk.h"
#include "tests/support/teststation.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

namespace {

using e2e::boundMs;
using testsupport::TestStation;

bool Has(const TestStation& station, const QByteArray& word) {
    return testsupport::WordsOf(station.lines).contains(word);
}

bool WaitWord(TestStation& station, const QByteArray& word) {
    return testsupport::WaitFor([&] { return Has(station, word); }, boundMs);
}

// The console started from the folder, its error output kept; killed at the
// end whatever happens.
class Console {
public:
    Console(const QString& folder, uint16_t port)
        : m_folder(folder)
        , m_port(port) {}
    ~Console() { Kill(); }
    bool Start() {
        m_errors.clear();
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process->setProcessEnvironment(environment);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(m_process.get(), &QProcess::readyReadStandardError,
                         [this] { m_errors += m_process->readAllStandardError(); });
        m_process->start(m_folder + QStringLiteral("/lumorasrv"), {});
        return m_process->waitForStarted(boundMs) && e2e::WaitListening(m_port);
    }
    void Kill() {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill(); // SIGKILL: nothing is saved on the way out
            m_process->waitForFinished(boundMs);
        }
    }
    // Ends the console as the end of the session does (SIGTERM); true when
    // it ended by itself.
    bool Terminate() {
        m_process->terminate();
        return m_process->waitForFinished(boundMs);
    }
    // Waits until the error output holds the text.
    bool WaitError(const QString& text) {
        return testsupport::WaitFor([&] { return Errors().contains(text); }, boundMs);
    }
    QString Errors() const { return QString::fromUtf8(m_errors); }

private:
    QString m_folder;
    uint16_t m_port;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_errors;
};

TEST(FullDisk, TheConsoleStoresWhatStationsWereToldOnceThereIsRoomAgain) {
    // The program without its debugging sections, so that a small disk holds
    // it with its database.
    const QString program = testsupport::TempRoot() + QStringLiteral("/lumorasrv-fulldisk");
    QFile::remove(program);
    ASSERT_TRUE(QFile::copy(testsupport::BinDir() + QStringLiteral("/lumorasrv"), program));
    QProcess strip;
    strip.start(QStringLiteral("strip"), {QStringLiteral("--strip-debug"), program});
    ASSERT_TRUE(strip.waitForFinished(boundMs) && strip.exitCode() == 0);
    testsupport::SmallDisk disk(int(QFileInfo(program).size() / 1024) + 3072);
    if (!disk.Ready())
        GTEST_SKIP() << "no small disk: " << disk.Error().toStdString();
    ASSERT_TRUE(QFile::copy(program, disk.File(QStringLiteral("lumorasrv"))));
    QFile::remove(program);
    QFile::setPermissions(disk.File(QStringLiteral("lumorasrv")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess makedb;
    makedb.start(
        testsupport::BinDir() + QStringLiteral("/makedb"),
        {disk.File(QStringLiteral("lumorasrv.cdb")), QStringLiteral("Acme"), QStringLiteral("secret")});
    ASSERT_TRUE(makedb.waitForFinished(boundMs) && makedb.exitCode() == 0);
    const uint16_t port = testsupport::FreePort();
    ASSERT_TRUE(e2e::WriteFile(disk.File(QStringLiteral("lumorasrv.ini")),
                               "PORT=" + QByteArray::number(port) + "\r\n"));
    const QString database = disk.File(QStringLiteral("lumorasrv.cdb"));

    Console console(disk.Path(), port);
    ASSERT_TRUE(console.Start());
    {
        TestStation pc1(port, "PC1");
        ASSERT_TRUE(WaitWord(pc1, "PAY"));
        pc1.Send("LOGINREQ");
        ASSERT_TRUE(WaitWord(pc1, "ONLOGIN"));
        pc1.Take();

        // The customer leaves while the disk is full: the station is told,
        // the state cannot be stored, and the operator sees it.
        ASSERT_TRUE(disk.Fill());
        pc1.Send("LOGOUT");
        ASSERT_TRUE(WaitWord(pc1, "ONLOGOUT"));
        ASSERT_TRUE(console.WaitError(QStringLiteral("Not stored in the database ") + database))
            << console.Errors().toStdString();
        EXPECT_TRUE(console.Errors().contains(QStringLiteral("the state of PC1")));

        // Room again: stored by the console itself, no restart.
        disk.Free();
        ASSERT_TRUE(console.WaitError(QStringLiteral("Everything is stored in the database ") + database))
            << console.Errors().toStdString();
    }
    console.Kill();

    // Started again after a crash, the console tells the station the logout.
    ASSERT_TRUE(console.Start());
    {
        TestStation pc1(port, "PC1");
        ASSERT_TRUE(WaitWord(pc1, "LIMIT"));
        ASSERT_TRUE(testsupport::WaitFor([&] { return Has(pc1, "LOGOUT") || Has(pc1, "LOGIN"); }, boundMs));
        EXPECT_TRUE(Has(pc1, "LOGOUT"));
        EXPECT_FALSE(Has(pc1, "LOGIN")) << testsupport::WordsOf(pc1.lines).join(' ').toStdString();

        // A login on a full disk: refused, the station stays locked and is
        // told, and so is the operator.
        TestStation pc2(port, "PC2");
        ASSERT_TRUE(WaitWord(pc2, "PAY"));
        pc2.Take();
        ASSERT_TRUE(disk.Fill());
        pc2.Send("LOGINREQ");
        ASSERT_TRUE(WaitWord(pc2, "MESSAGE")) << testsupport::WordsOf(pc2.lines).join(' ').toStdString();
        EXPECT_TRUE(console.WaitError(QStringLiteral("Login refused, the station stays locked: PC2.")))
            << console.Errors().toStdString();
        EXPECT_FALSE(Has(pc2, "LOGIN"));
        disk.Free();
    }

    // The end of the session (SIGTERM) while a computer's state cannot be
    // stored: nobody is there to answer a box, so the console says so on its
    // error output and ends.
    {
        TestStation pc3(port, "PC3");
        ASSERT_TRUE(WaitWord(pc3, "PAY"));
        pc3.Send("LOGINREQ");
        ASSERT_TRUE(WaitWord(pc3, "ONLOGIN"));
        ASSERT_TRUE(disk.Fill());
        pc3.Send("LOGOUT");
        ASSERT_TRUE(WaitWord(pc3, "ONLOGOUT"));
        ASSERT_TRUE(console.WaitError(QStringLiteral("PC3"))) << console.Errors().toStdString();
        EXPECT_TRUE(console.Terminate());
        EXPECT_TRUE(
            console.Errors().contains(QStringLiteral("The console ends without having stored everything.")))
            << console.Errors().toStdString();
        disk.Free();
    }
}

} // namespace
