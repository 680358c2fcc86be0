#pragma once

#include "server/core/money.h"
#include "server/core/u_computer.h"

#include <QString>
#include <cstdint>
#include <vector>

// The session engine: the operations that change a computer's session,
// its price and its limit, and push the session's texts to the station.
// Main thread only.

// What the bill windows do for the session engine. Each is called with the
// computer when set; it does nothing when the computer has no bill window.
namespace sessionhooks {
// Refreshes the bill window's computer panel and total.
extern void (*UpdateBillInfo)(tcomputer& computer);
// Refreshes the bill window's card list (which recalculates and pushes).
extern void (*UpdateBillCards)(tcomputer& computer);
} // namespace sessionhooks

// Brings LastT/LastP, CurrentT and CurrentP up to date. LastT/LastP keep
// the last state that stayed within a price limit.
void RecalcComputer(tcomputer& computer);
// Sends TIME, PRICE and LIMIT to the station.
void PushSessionInfo(tcomputer& computer);
// Sets the limit; changes nothing else and sends nothing.
void SetLimit(tcomputer& computer, tlimittype limitType, money limitValue);
// Replaces the attached cards by those of the numbers that are above 0, not
// held by another registered computer, not given twice, and whose CARD row
// exists with a balance above 0, in the given order.
void SetCards(tcomputer& computer, const std::vector<int32_t>& cardNumbers);
// The display text of the computer's limit, "" for none.
QString LimitText(const tcomputer& computer);
