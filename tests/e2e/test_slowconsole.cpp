// The station link between the real console and real stations, each side in
// a network namespace of its own: a console stopped for minutes keeps every
// station on its first connection, a link that is really cut is noticed on
// both ends within about half a minute, and two stations with one name do
// not take the computer from each other.
#include "tests/e2e/e2esupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using e2e::ConsoleRoom;

// How long a dead link may take to be noticed: the kernel's limit on
// unanswered data plus the time until the next line or probe is due, with
// room for a loaded machine.
constexpr int noticedWithinMs = 50000;

class SlowConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = m_room.Open();
        if (why.startsWith(QStringLiteral("needs root")))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    }

    // Starts the stations and waits until each holds one connection.
    void StartStations(const QList<QByteArray>& names, int netIndex = 1) {
        for (const QByteArray& name : names)
            ASSERT_EQ(m_room.StartStation(name, netIndex), QString());
        ASSERT_TRUE(testsupport::WaitFor([&] { return m_room.AllConnected(); }, e2e::boundMs));
    }

    // Watches every connection for the time; the number of times a station
    // or the console held another set of connections than at the start.
    int ChangesOver(int ms) {
        std::vector<QSet<quint64>> stations;
        for (int i = 0; i < m_room.StationCount(); ++i)
            stations.push_back(m_room.StationLinks(i));
        QSet<quint64> console = m_room.ConsoleLinks();
        int changes = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QThread::msleep(250);
            QCoreApplication::processEvents();
            for (int i = 0; i < m_room.StationCount(); ++i) {
                const QSet<quint64> now = m_room.StationLinks(i);
                if (now != stations[size_t(i)]) {
                    ++changes;
                    stations[size_t(i)] = now;
                }
            }
        }
        // The console is read at the end only: while it is stopped, the
        // kernel holds new connections in its listen queue.
        if (m_room.ConsoleLinks() != console)
            ++changes;
        return changes;
    }

    // Takes the console's end of the link down or up, without a word to
    // either end.
    void SetLink(const char* state) {
        e2e::EnterNamespace inside(m_room.NetFd(0));
        ASSERT_TRUE(inside.Entered());
        QString error;
        ASSERT_TRUE(e2e::RunIp(
            {QStringLiteral("link"), QStringLiteral("set"), ConsoleRoom::ConsoleLink(), QLatin1String(state)},
            &error))
            << error.toStdString();
    }

    ConsoleRoom m_room;
};

TEST_F(SlowConsoleTest, AStoppedConsoleKeepsItsStationsAndACutLinkIsNoticedOnBothEnds) {
    StartStations({"pc01", "pc02", "pc03"});
    if (HasFatalFailure())
        return;

    // Stopped for longer than any quiet spell a station could take for a
    // dead link, then working again: nobody dials again, nothing is
    // dropped.
    m_room.StopConsole();
    EXPECT_EQ(ChangesOver(75000), 0) << "a station dialled again while the console was stopped";
    m_room.ContinueConsole();
    EXPECT_EQ(ChangesOver(10000), 0) << "a connection ended after the console went on";
    EXPECT_TRUE(m_room.AllConnected());
    EXPECT_EQ(m_room.Console()->state(), QProcess::Running);

    // The network goes: both ends notice it, and the stations come back
    // once it returns.
    SetLink("down");
    if (HasFatalFailure())
        return;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(testsupport::WaitFor([&] { return m_room.ConsoleLinks().isEmpty(); }, noticedWithinMs))
        << "the console still holds its stations after " << clock.elapsed() << " ms";
    RecordProperty("console_noticed_ms", int(clock.elapsed()));
    for (int i = 0; i < m_room.StationCount(); ++i)
        EXPECT_TRUE(testsupport::WaitFor([&] { return m_room.StationLinks(i).isEmpty(); },
                                         noticedWithinMs - int(clock.elapsed())))
            << "station " << i << " still holds its link after " << clock.elapsed() << " ms";
    RecordProperty("stations_noticed_ms", int(clock.elapsed()));
    SetLink("up");
    EXPECT_TRUE(testsupport::WaitFor([&] { return m_room.AllConnected(); }, 2 * e2e::boundMs));
}

// A copy of one disk: two stations called PC07 at 10.77.0.2 and 10.77.0.1.
// The first keeps the computer, the second stays connected and locked, the
// console names both addresses, and neither takes the computer from the
// other in turns.
TEST_F(SlowConsoleTest, TwoStationsWithOneNameAreNamedAndKeepTheirConnections) {
    StartStations({"pc07"});
    if (HasFatalFailure())
        return;
    StartStations({"pc07"}, 0);
    if (HasFatalFailure())
        return;
    const QByteArray notice =
        "The stations at 10.77.0.2, 10.77.0.1 all use the name PC07: the one at 10.77.0.2 "
        "keeps it, the others stay locked.";
    EXPECT_TRUE(testsupport::WaitFor([&] { return m_room.ConsoleErrors().contains(notice); }, e2e::boundMs))
        << m_room.ConsoleErrors().toStdString();
    EXPECT_EQ(ChangesOver(40000), 0) << "the stations took the computer from each other";

    // The second one goes: the first keeps its connection.
    const QSet<quint64> first = m_room.StationLinks(0);
    e2e::Processes::Kill(*m_room.Station(1));
    EXPECT_TRUE(testsupport::WaitFor([&] { return m_room.ConsoleLinks().size() == 1; }, e2e::boundMs));
    EXPECT_EQ(m_room.StationLinks(0), first);
}

} // namespace
