// The real server program with its database: a station's session survives
// the server being killed and started again, and nothing is billed twice.
#include "common/qkxh2.h"
#include "common/u_dbpassword.h"
#include "common/u_shared.h"
#include "platform/winmsg.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "tests/e2e/e2esupport.h"
#include "tests/support/teststation.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

constexpr int boundMs = 30000; // only limits how long a broken build waits

// A station speaking the protocol on loopback with the project's cipher.
class Station {
public:
    // Connecting readyRead before connecting the socket means no early line is missed. The key
    // announcement goes out under the default send key and only then is m_sendKey switched, so
    // NAME and every later line use the new key; swapping the two steps would encipher the
    // announcement with a key the server does not yet know.
    Station(uint16_t port, const QByteArray& name) {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { Read(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(boundMs);
        Send("XHKEY", QByteArrayLiteral("5E6F7A8B"));
        m_sendKey = QByteArrayLiteral("5E6F7A8B");
        Send("NAME", name);
    }
    // Each line is the word, one space and the argument, enciphered whole and ended by CRLF;
    // without an argument the trailing space is still sent. flush pushes the bytes at once instead
    // of waiting for an event loop.
    void Send(const char* word, const QByteArray& argument = {}) {
        m_socket.write(Encipher(QByteArray(word) + ' ' + argument, m_sendKey) + "\r\n");
        m_socket.flush();
    }
    // The word must be followed by a space, so for "LOGIN" a line "LOGIN 00:01" counts but
    // "ONLOGIN 00:01" does not.
    int Count(const QByteArray& word) const {
        int n = 0;
        for (const QByteArray& line : lines)
            n += line.startsWith(QByteArray(word + ' ')) ? 1 : 0;
        return n;
    }
    // True once at least count such lines have arrived, false if boundMs runs out first; lines
    // from earlier calls still count.
    bool WaitCount(const QByteArray& word, int count) {
        return testsupport::WaitFor([&] { return Count(word) >= count; }, boundMs);
    }
    QList<QByteArray> Words() const { return testsupport::WordsOf(lines); }
    QList<QByteArray> lines;

private:
    // Data can arrive split or joined, so it is buffered and cut at each LF; trimmed drops the CR.
    // While the receive key is still the default, a deciphered XHKEY line switches the key and is
    // not stored, so lines begins with the first protocol line after the key exchange, as the
    // Words lists starting at TAKEN expect.
    void Read() {
        m_buffer += m_socket.readAll();
        qsizetype lf;
        while ((lf = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(lf).trimmed();
            m_buffer.remove(0, lf + 1);
            const QByteArray plain = Decipher(line, m_receiveKey);
            if (m_receiveKey == DefaultCipherKey && plain.startsWith("XHKEY "))
                m_receiveKey = plain.mid(6);
            else
                lines << plain;
        }
    }
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QByteArray m_sendKey = DefaultCipherKey;
    QByteArray m_receiveKey = DefaultCipherKey;
};

// The server started from its own folder; killed at the end whatever happens.
class Server {
public:
    Server(const QString& folder, uint16_t port)
        : m_folder(folder)
        , m_port(port) {}
    // A failed ASSERT leaves the test early; killing here keeps the port and database from being
    // held by a leftover server.
    ~Server() { Kill(); }
    // In the time zone given (as TZ names it), else in the test's own.
    bool Start(const QString& zone = QString()) {
        // Each call makes a new QProcess, so after a restart process() refers to the latest run
        // only.
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!zone.isEmpty())
            environment.insert(QStringLiteral("TZ"), zone);
        m_process->setProcessEnvironment(environment);
        // The server's errors reach the test log; its standard output is discarded.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->start(m_folder + QStringLiteral("/lumorasrv"), {});
        // True only when the process started and the port accepts connections.
        return m_process->waitForStarted(boundMs) && e2e::WaitListening(m_port);
    }
    void Kill() {
        // Does nothing if never started or already ended, so the destructor may follow CloseServer
        // or an earlier Kill.
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill(); // SIGKILL
            m_process->waitForFinished(boundMs);
        }
    }
    QProcess* process() { return m_process.get(); }

private:
    QString m_folder;
    uint16_t m_port;
    std::unique_ptr<QProcess> m_process;
};

// A server folder of its own: the program, a new database and the port.
void MakeServerFolder(const QString& folder, uint16_t port) {
    // ASSERT here only returns from this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(testsupport::BinDir() + QStringLiteral("/lumorasrv"),
                            folder + QStringLiteral("/lumorasrv")));
    QProcess makedb;
    makedb.start(
        testsupport::BinDir() + QStringLiteral("/makedb"),
        {folder + QStringLiteral("/lumorasrv.cdb"), QStringLiteral("Acme"), QStringLiteral("secret")});
    ASSERT_TRUE(makedb.waitForFinished(boundMs));
    ASSERT_EQ(makedb.exitCode(), 0);
    QFile file(folder + QStringLiteral("/lumorasrv.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The ini holds only the port; QFile closes the file when it goes out of scope.
    file.write("PORT=" + QByteArray::number(port) + "\r\n");
}

// Closes the server as the installer's close request does; it saves every
// computer on the way out.
void CloseServer(Server& server) {
    const int32_t wparam = 99;
    // The check value derived from wparam travels as lparam; the uint32_t cast keeps its bits when
    // it is stored in the signed parameter.
    ASSERT_TRUE(winmsg::PostMessage(ServerWindowClass, WM_QUITREQUEST, wparam,
                                    int32_t(uint32_t(CloseCheckValue(wparam)))));
    // A normal exit here shows the server left through its own close path, not by a kill.
    ASSERT_TRUE(server.process()->waitForFinished(boundMs));
    EXPECT_EQ(server.process()->exitStatus(), QProcess::NormalExit);
}

TEST(ServerRestart, KilledMidSessionRestoresEverythingAndBillsNothingTwice) {
    const QString folder = testsupport::TempRoot() + QStringLiteral("/server");
    const QString database = folder + QStringLiteral("/lumorasrv.cdb");
    const QString ini = folder + QStringLiteral("/lumorasrv.ini");
    const uint16_t port = testsupport::FreePort();
    ASSERT_NO_FATAL_FAILURE(MakeServerFolder(folder, port));

    // PC3 is in session since 20 minutes with a 90-minute limit and a
    // prepaid card; a plain bill holds two coffees.
    const int64_t pc3Login = lumoraclock::ToMs(lumoraclock::Now()) - 20 * 60000;
    {
        // The store lives in its own block so the database is closed before the server opens it.
        Tdata store(database, folder + QStringLiteral("/lumorabak.cdb"), DatabasePasswordFor(ini));
        store.Connect();
        db::Query query(store.database);
        query.SetSql(QStringLiteral("insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) "
                                    "values (5, :NOW, 'Two hours', 120, 120)"));
        query.BindDateTime(QStringLiteral("NOW"), lumoraclock::Now());
        query.Execute();
        query.SetSql(QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (-1, 'PC3')"));
        query.Execute();
        query.SetSql(QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (-2, 'Coffee')"));
        query.Execute();
        query.SetSql(QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                                    "values (-2, 'Espresso', 0, 2, 2.5, 2)"));
        query.Execute();
        tstoredstate pc3;
        pc3.Login = lumoraclock::FromMs(pc3Login);
        pc3.LimitT = ltTime;
        // The 90-minute limit is held as 90 * MoneyOne and shows on the wire as "LIMIT 01:30"
        // after the restart.
        pc3.LimitV = 90 * MoneyOne;
        pc3.BillNo = -1;
        pc3.Cards = {5};
        store.WriteComputerState(QStringLiteral("PC3"), ComputerStateText(pc3));
    }

    Server server(folder, port);
    ASSERT_TRUE(server.Start());
    // t0 and t1 bracket the LOGINREQ round trip; the saved Login must fall inside them, with 1000
    // ms slack.
    int64_t t0 = 0, t1 = 0;
    {
        Station pc1(port, "PC1");
        ASSERT_TRUE(pc1.WaitCount("PAY", 1));
        t0 = lumoraclock::ToMs(lumoraclock::Now());
        pc1.Send("LOGINREQ");
        ASSERT_TRUE(pc1.WaitCount("ONLOGIN", 1)) << pc1.lines.join("|").toStdString();
        t1 = lumoraclock::ToMs(lumoraclock::Now());
        // Pages; each report's push comes after the previous one was saved.
        pc1.Send("PRINTPAGESMONO", "3");
        pc1.Send("PRINTPAGESMONO", "0");
        ASSERT_TRUE(pc1.WaitCount("LIMIT", 6));

        Station pc3(port, "PC3");
        ASSERT_TRUE(pc3.WaitCount("LOGIN", 1));
        // The stored state makes PC3 an open session, so it gets LOGIN and never PAY.
        EXPECT_EQ(pc3.Count("PAY"), 0);

        server.Kill(); // mid-session, nothing saved on the way out
        ASSERT_EQ(server.process()->exitStatus(), QProcess::CrashExit);
    }

    ASSERT_TRUE(server.Start());
    {
        Station pc1(port, "PC1");
        ASSERT_TRUE(pc1.WaitCount("LOGIN", 1));
        EXPECT_EQ(pc1.Words(), QList<QByteArray>({"TAKEN", "PASSWORD", "TIME", "PRICE", "LIMIT", "LOGIN"}));
        // The running session's index follows the order TAKEN, PASSWORD, TIME, so index 2 is its
        // time.
        EXPECT_EQ(pc1.lines.at(2), QByteArray("TIME 00:01")); // the running session, not a new one
        Station pc3(port, "PC3");
        ASSERT_TRUE(pc3.WaitCount("LOGIN", 1));
        // Index 4 is LIMIT, restored from the state written before the first start.
        EXPECT_EQ(pc3.lines.at(4), QByteArray("LIMIT 01:30"));
    }
    ASSERT_NO_FATAL_FAILURE(CloseServer(server));

    // What the database holds after a clean stop.
    Tdata store(database, folder + QStringLiteral("/lumorabak.cdb"), DatabasePasswordFor(ini));
    store.Connect();
    db::Query query(store.database);
    query.SetSql(QStringLiteral("select CNAME, CSTATE from COMPUTER order by CNAME"));
    query.Open();
    std::map<QString, tstoredstate> stored;
    for (; !query.Eof(); query.Next())
        stored[query.Text(QStringLiteral("CNAME"))] = ReadComputerState(query.Text(QStringLiteral("CSTATE")));
    // Only PC1 and PC3 took part; no further COMPUTER row may appear.
    ASSERT_EQ(stored.size(), 2u);
    const tstoredstate& pc1 = stored[QStringLiteral("PC1")];
    EXPECT_GE(lumoraclock::ToMs(pc1.Login), t0 - 1000);
    EXPECT_LE(lumoraclock::ToMs(pc1.Login), t1 + 1000);
    EXPECT_EQ(pc1.Logout, 0);
    EXPECT_EQ(pc1.PrnPagesMono, 3);
    // PC1's session opened a bill of its own, found below by its name.
    EXPECT_LT(pc1.BillNo, 0);
    const tstoredstate& pc3 = stored[QStringLiteral("PC3")];
    EXPECT_EQ(lumoraclock::ToMs(pc3.Login), pc3Login);
    EXPECT_EQ(pc3.Logout, 0);
    EXPECT_EQ(pc3.LimitT, ltTime);
    EXPECT_EQ(pc3.LimitV, 90 * MoneyOne);
    EXPECT_EQ(pc3.Cards, std::vector<int32_t>({5}));
    EXPECT_EQ(pc3.BillNo, -1);

    // One open bill per session, none made twice; the plain bill kept.
    query.SetSql(QStringLiteral("select BILLNO, BILLNAME from BILL where BILLNO<0 order by BILLNO"));
    query.Open();
    std::map<QString, int64_t> bills;
    int count = 0;
    for (; !query.Eof(); query.Next(), ++count)
        bills[query.Text(QStringLiteral("BILLNAME"))] = query.Int(QStringLiteral("BILLNO"));
    // Three open bills: PC1's, PC3's -1 and Coffee's -2; a second bill for either session would
    // raise the count.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(bills[QStringLiteral("PC1")], pc1.BillNo);
    EXPECT_EQ(bills[QStringLiteral("PC3")], -1);
    EXPECT_EQ(bills[QStringLiteral("Coffee")], -2);
    query.SetSql(QStringLiteral("select NUMBER from BILLITEM where BILLNO=-2"));
    query.Open();
    ASSERT_FALSE(query.Eof());
    // The plain bill's item is left as inserted, two espressos.
    EXPECT_EQ(query.Int(QStringLiteral("NUMBER")), 2);
    // The clean stop wrote the window settings.
    EXPECT_EQ(store.ReadConfigIntDef(QStringLiteral("WindowState"), -1), 0);
}

// The café's computer is moved from Prague to New York between two runs:
// the running session goes on with its real length, not six hours off.
TEST(ServerRestart, ATimeZoneChangeAcrossARestartBillsTheTimeUsed) {
    const QString folder = testsupport::TempRoot() + QStringLiteral("/zoned");
    const uint16_t port = testsupport::FreePort();
    ASSERT_NO_FATAL_FAILURE(MakeServerFolder(folder, port));
    Server server(folder, port);
    ASSERT_TRUE(server.Start(QStringLiteral("Europe/Prague")));
    {
        // The station ends with this block, so the session is still running when the server
        // closes.
        Station pc1(port, "PC1");
        ASSERT_TRUE(pc1.WaitCount("PAY", 1));
        pc1.Send("LOGINREQ");
        ASSERT_TRUE(pc1.WaitCount("ONLOGIN", 1)) << pc1.lines.join("|").toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(CloseServer(server));

    // The stored login instant is read back under another zone; TIME 00:01 shows the duration is
    // reckoned from that instant, not shifted by the zone offset.
    ASSERT_TRUE(server.Start(QStringLiteral("America/New_York")));
    Station pc1(port, "PC1");
    ASSERT_TRUE(pc1.WaitCount("LOGIN", 1));
    EXPECT_EQ(pc1.Words(), QList<QByteArray>({"TAKEN", "PASSWORD", "TIME", "PRICE", "LIMIT", "LOGIN"}));
    EXPECT_EQ(pc1.lines.at(2), QByteArray("TIME 00:01"));
    pc1.Send("LOGOUT");
    ASSERT_TRUE(pc1.WaitCount("ONLOGOUT", 1)) << pc1.lines.join("|").toStdString();
    // Among the lines the logout brought, the one five from the end still reads TIME 00:01, so the
    // billed time is the time used.
    EXPECT_EQ(pc1.lines.at(pc1.lines.size() - 5), QByteArray("TIME 00:01"));
    ASSERT_NO_FATAL_FAILURE(CloseServer(server));
}

} // namespace
