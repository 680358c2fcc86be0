/*
 * Defines the computer entry's lifetime and its derived state tests. The destructor reaches the
 * station server and the registry only through the two hooks, each called only when set, so an
 * entry that was never connected or registered frees without them. The state follows from
 * PeerThread and the session times: with no connection the computer is offline; otherwise Login
 * set with Logout 0 means in session.
 */
#include "server/core/u_computer.h"

#include <algorithm>
#include <limits>

const tdiscount NoDiscount{};

namespace computerhooks {
void (*DisconnectPeer)(tcomputer& computer) = nullptr;
void (*LeaveRegistry)(tcomputer& computer) = nullptr;
} // namespace computerhooks

tcomputer::tcomputer(const QString& name)
    : ComputerName(name)
    , Discount(NoDiscount) {}

tcomputer::~tcomputer() {
    if (PeerThread && computerhooks::DisconnectPeer)
        computerhooks::DisconnectPeer(*this);
    PeerThread = nullptr;
    if (computerhooks::LeaveRegistry)
        computerhooks::LeaveRegistry(*this);
    Cards.clear();
}

bool IsInSession(const tcomputer& computer) {
    return computer.Login != 0 && computer.Logout == 0;
}

tcomputerstate GetComputerState(const tcomputer& computer) {
    if (!computer.PeerThread)
        return csOffline;
    return IsInSession(computer) ? csInSession : csConnected;
}

bool IsReadyForLogin(const tcomputer& computer) {
    return GetComputerState(computer) == csConnected && computer.BillNo == 0;
}

bool IsRemovable(const tcomputer& computer) {
    return GetComputerState(computer) == csOffline && computer.BillNo == 0;
}

int32_t CardsBalance(const tcomputer& computer) {
    int64_t sum = 0;
    for (const tcard& card : computer.Cards)
        sum += card.Balance;
    // Summed in 64 bits and clamped to the int32 range, so many large balances saturate instead of
    // wrapping.
    return static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
