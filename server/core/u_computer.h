#pragma once

#include "common/clock.h"
#include "server/core/money.h"
#include "server/core/u_cards.h"

#include <QString>
#include <cstdint>

// The per-connection state of the station server (one per live connection).
class tthreadext;

// Limit of a session. Stored as one byte, so any value 0..255 can come back
// from a stored state; values other than these four mean no limit.
enum tlimittype : uint8_t {
    ltNone = 0,
    ltTime = 1,  // LimitV holds minutes, 1.0 per minute
    ltPrice = 2, // LimitV holds the price limit
    ltCards = 3, // the session is limited to the attached cards' balance
};

// Connection and session state of a computer, derived from its fields.
enum tcomputerstate { csOffline, csConnected, csInSession };

// A session's discount: description and rate in percent (as money, so 10 %
// is 10.0000).
struct tdiscount {
    QString Description;
    money Rate = 0;
};

// The discount of new entries and of logins without discount; never changed.
extern const tdiscount NoDiscount;

// One client computer of the room.
class tcomputer {
public:
    explicit tcomputer(const QString& name);
    ~tcomputer();
    tcomputer(const tcomputer&) = delete;
    tcomputer& operator=(const tcomputer&) = delete;

    QString ComputerName; // the station's name; compared exactly
    timestamp Login = 0;  // start of the current or last session; 0 = none
    timestamp Logout = 0; // end of the last session; 0 while it runs
    tlimittype LimitT = ltNone;
    money LimitV = 0; // minutes (ltTime) or money (ltPrice)
    tdiscount Discount;
    tcards Cards;             // prepaid cards attached to the session
    timestamp LastT = 0;      // last recalculation that stayed within a price limit
    money LastP = 0;          // the price at LastT
    timestamp CurrentT = 0;   // time up to which the session is priced
    money CurrentP = 0;       // the session price at CurrentT
    int32_t BillNo = 0;       // open bill (negative), 0 = none
    bool Warned = false;      // the five-minute warning was sent
    QString MACAddress;       // six upper-case hex pairs joined by "-", or empty
    int32_t PrnPagesMono = 0; // pages reported during the open bill
    int32_t PrnPagesColor = 0;
    int32_t CorrectionMono = 0; // operator's corrections (may be negative)
    int32_t CorrectionColor = 0;
    QString CustomerName;
    // Login, Logout and LastT as they were restored from the stored state at
    // start-up on a clock that time synchronisation had not set yet (0:
    // none, also once it has). They were read on the clock of an earlier
    // run, so while a time still holds its restored value, a step of this
    // run's clock (the wrong clock it started on being put right) does not
    // move it; a change of the UTC offset does.
    struct {
        timestamp Login = 0;
        timestamp Logout = 0;
        timestamp LastT = 0;
    } Restored;
    // The identity of the session on this computer, given to its station
    // with LOGIN and LOGOUT: a new one at every login; it travels with the
    // session when it is moved or switched. Empty when none is on it.
    QString SessionToken;
    // The station's own numbering of what it reports (page counts, a
    // confirmed logout): the sequence's name and the highest number applied
    // from it. Stays with the machine.
    QString StampEpoch;
    int64_t StampSeq = 0;
    // The live connection, or null when offline. Not owned: the connection
    // registry clears it when the connection ends.
    tthreadext* PeerThread = nullptr;
};

// Hooks through which freeing an entry reaches the station server and the
// computer registry. Each is called from the destructor when set; unset, it
// does nothing (an entry that was never registered or connected).
namespace computerhooks {
// Clears the connection's bound computer, then disconnects it.
extern void (*DisconnectPeer)(tcomputer& computer);
// Removes the entry from the registry by identity; an entry that is not
// listed (a temporary one of the same name) leaves the registry unchanged.
extern void (*LeaveRegistry)(tcomputer& computer);
} // namespace computerhooks

// A session runs (whether or not the station is connected).
bool IsInSession(const tcomputer& computer);
tcomputerstate GetComputerState(const tcomputer& computer);
// Connected, not in session and without an open bill.
bool IsReadyForLogin(const tcomputer& computer);
// Offline and without an open bill.
bool IsRemovable(const tcomputer& computer);
// The minutes left on the attached cards when they were attached.
int32_t CardsBalance(const tcomputer& computer);
