/*
 * Checks the computer record on its own, with no database or registry. A new record is free, and
 * its derived state comes only from four fields: whether it has a connection, Login, Logout and
 * BillNo. Its card balance is the sum of its cards' Balance fields. Destroying it calls two
 * replaceable hooks in a fixed order. Connections are faked by a non-null pointer. Each test that
 * sets a fake connection must clear it, or swap the hooks, before the record is destroyed.
 */
#include "server/core/u_computer.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

// Stands for a live connection: the computer record only tests it for null.
tthreadext* FakeConnection() {
    // A function-local static has the same non-null address on every call. The pointer is never a
    // real tthreadext.
    static int token;
    return reinterpret_cast<tthreadext*>(&token);
}

TEST(ComputerRecord, NewEntryIsFree) {
    tcomputer c(QStringLiteral("PC1"));
    EXPECT_EQ(c.ComputerName, QStringLiteral("PC1"));
    EXPECT_EQ(c.Login, 0);
    EXPECT_EQ(c.Logout, 0);
    EXPECT_EQ(c.LimitT, ltNone);
    EXPECT_EQ(c.LimitV, 0);
    EXPECT_TRUE(c.Discount.Description.isEmpty());
    EXPECT_EQ(c.Discount.Rate, 0);
    EXPECT_TRUE(c.Cards.empty());
    EXPECT_EQ(c.LastT, 0);
    EXPECT_EQ(c.LastP, 0);
    EXPECT_EQ(c.CurrentT, 0);
    EXPECT_EQ(c.CurrentP, 0);
    EXPECT_EQ(c.BillNo, 0);
    EXPECT_FALSE(c.Warned);
    EXPECT_TRUE(c.MACAddress.isEmpty());
    EXPECT_EQ(c.PrnPagesMono + c.PrnPagesColor + c.CorrectionMono + c.CorrectionColor, 0);
    EXPECT_TRUE(c.CustomerName.isEmpty());
    EXPECT_EQ(c.PeerThread, nullptr);

    // With no connection and no session, the record reads as offline and is the only kind in these
    // tests that may be removed.
    EXPECT_EQ(GetComputerState(c), csOffline);
    EXPECT_FALSE(IsInSession(c));
    EXPECT_FALSE(IsReadyForLogin(c));
    EXPECT_TRUE(IsRemovable(c));
    EXPECT_EQ(CardsBalance(c), 0);
}

struct StateCase {
    const char* name;
    bool connected;
    timestamp login;
    timestamp logout;
    int32_t billNo;
    tcomputerstate state;
    bool inSession;
    bool readyForLogin;
    bool removable;
};

TEST(ComputerRecord, DerivedState) {
    // In this table, a session means Login is set and Logout is 0. Only a connected record with
    // BillNo 0 is ready for login. Only an offline record with no session and no bill is
    // removable.
    const StateCase cases[] = {
        {"offline free", false, 0, 0, 0, csOffline, false, false, true},
        {"connected free", true, 0, 0, 0, csConnected, false, true, false},
        {"connected after a paid session", true, 45000.5, 45000.6, 0, csConnected, false, true, false},
        {"offline in session", false, 45000.5, 0, -3, csOffline, true, false, false},
        {"connected in session", true, 45000.5, 0, -3, csInSession, true, false, false},
        {"connected, ended, unpaid", true, 45000.5, 45000.6, -3, csConnected, false, false, false},
        {"offline, ended, unpaid", false, 45000.5, 45000.6, -3, csOffline, false, false, false},
        {"connected, plain open bill", true, 0, 0, -7, csConnected, false, false, false},
    };
    for (const StateCase& s : cases) {
        tcomputer c(QStringLiteral("PC"));
        c.PeerThread = s.connected ? FakeConnection() : nullptr;
        c.Login = s.login;
        c.Logout = s.logout;
        c.BillNo = s.billNo;
        EXPECT_EQ(GetComputerState(c), s.state) << s.name;
        EXPECT_EQ(IsInSession(c), s.inSession) << s.name;
        EXPECT_EQ(IsReadyForLogin(c), s.readyForLogin) << s.name;
        EXPECT_EQ(IsRemovable(c), s.removable) << s.name;
        // The destructor hands a live PeerThread to its disconnect step. The fake token must not
        // get there.
        c.PeerThread = nullptr; // nothing to disconnect
    }
}

TEST(ComputerRecord, CardsBalanceSumsAttachedCards) {
    tcomputer c(QStringLiteral("PC"));
    // Fields follow tcard's order: CID, description, Amount, Balance. The sum uses Balance only,
    // so 30 + 45 = 75 and the Amount of 60 does not count.
    c.Cards.push_back(tcard{12, QString(), 60, 30, 0, 0});
    c.Cards.push_back(tcard{15, QString(), 60, 45, 0, 0});
    EXPECT_EQ(CardsBalance(c), 75);
}

// The destructor disconnects a live connection and then leaves the registry.
std::vector<QString> hookCalls;

// PC1 has a connection, so it is disconnected before it leaves the registry. PC2 only leaves.
TEST(ComputerRecord, DestructionDisconnectsThenLeavesRegistry) {
    hookCalls.clear();
    computerhooks::DisconnectPeer = [](tcomputer& c) {
        hookCalls.push_back(QStringLiteral("disconnect ") + c.ComputerName);
    };
    computerhooks::LeaveRegistry = [](tcomputer& c) {
        hookCalls.push_back(QStringLiteral("leave ") + c.ComputerName);
    };
    {
        tcomputer live(QStringLiteral("PC1"));
        live.PeerThread = FakeConnection();
    }
    { tcomputer offline(QStringLiteral("PC2")); }
    // The hooks are reset before checking, so records destroyed later do not append to hookCalls.
    computerhooks::DisconnectPeer = nullptr;
    computerhooks::LeaveRegistry = nullptr;
    const std::vector<QString> expected{QStringLiteral("disconnect PC1"), QStringLiteral("leave PC1"),
                                        QStringLiteral("leave PC2")};
    EXPECT_EQ(hookCalls, expected);
}

TEST(ComputerRecord, NoDiscountIsEmpty) {
    EXPECT_TRUE(NoDiscount.Description.isEmpty());
    EXPECT_EQ(NoDiscount.Rate, 0);
}

} // namespace
