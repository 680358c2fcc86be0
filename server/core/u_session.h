#pragma once

#include "common/clock.h"
#include "server/core/money.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

class QTimer;

// The session engine: the operations that open, end, resume and change a
// computer's session, its price, limit, cards and page counters, the
// pushes of the session's texts to the station, and the session tick.
// Main thread only. Every operation that changes a session ends with the
// registry's change notice (the grids' refresh) and SaveComputerState, also
// when a step failed; database errors are raised to the caller after that.
// A login stores its bill and the computer's state in one transaction
// instead, and changes nothing when that fails.

// What the bill windows do for the session engine (set by the bill
// windows' unit). Unset, a hook does nothing.
namespace sessionhooks {
// Refreshes the computer's bill window's computer panel and total; nothing
// when it has no bill window.
extern void (*UpdateBillInfo)(tcomputer& computer);
// Refreshes the computer's bill window's card list (which recalculates and
// pushes); nothing when it has no bill window.
extern void (*UpdateBillCards)(tcomputer& computer);
// Opens a new open bill for the computer: its BILL row and hidden window,
// the computer's BillNo set to its number. Database errors are raised.
extern void (*NewBill)(tcomputer& computer);
// Shows the computer's bill window in front (opening a new bill first when
// it has none).
extern void (*ShowBill)(tcomputer& computer);
// Frees the computer's bill window whose BILL row was rolled back, unbinding
// the computer; nothing when it has none.
extern void (*DiscardBill)(tcomputer& computer);
} // namespace sessionhooks

// What travels with a session between computers: the session fields, the
// page counts with their corrections and the customer's name. The MAC
// address stays with the machine.
struct tsessionfields {
    timestamp Login = 0;
    tlimittype LimitT = ltNone;
    money LimitV = 0;
    tdiscount Discount;
    tcards Cards;
    timestamp LastT = 0;
    money LastP = 0;
    timestamp CurrentT = 0;
    money CurrentP = 0;
    int32_t BillNo = 0;
    bool Warned = false;
    int32_t PrnPagesMono = 0;
    int32_t PrnPagesColor = 0;
    int32_t CorrectionMono = 0;
    int32_t CorrectionColor = 0;
    QString CustomerName;
    QString SessionToken;
};
tsessionfields SessionFieldsOf(const tcomputer& computer);
void SetSessionFields(tcomputer& computer, const tsessionfields& fields);

// A computer's whole session as it was when taken, to be put back when the
// writes of an operation were rolled back: the computer in memory then
// agrees with what is stored.
struct tsessionsnapshot {
    explicit tsessionsnapshot(const tcomputer& computer)
        : Fields(SessionFieldsOf(computer))
        , Logout(computer.Logout) {}
    void Restore(tcomputer& computer) const {
        SetSessionFields(computer, Fields);
        computer.Logout = Logout;
    }
    tsessionfields Fields;
    timestamp Logout = 0;
};

// The position in ComputerList handled by the last session tick; -1 at
// start.
extern int SessionTickIndex;

// Brings LastT/LastP, CurrentT and CurrentP up to date. LastT/LastP keep
// the last state that stayed within a price limit.
void RecalcComputer(tcomputer& computer);
// Sends TIME, PRICE and LIMIT to the station.
void PushSessionInfo(tcomputer& computer);
// These three change nothing else and send nothing themselves.
void SetDiscount(tcomputer& computer, const tdiscount& discount);
void SetLimit(tcomputer& computer, tlimittype limitType, money limitValue);
// Replaces the attached cards by those of the numbers that are above 0, not
// held by another registered computer, not given twice, and whose CARD row
// exists with a balance above 0, in the given order; then refreshes the
// bill window's card list.
void SetCards(tcomputer& computer, const std::vector<int32_t>& cardNumbers);
// The display text of the computer's limit, "" for none.
QString LimitText(const tcomputer& computer);

// Whether the session at CurrentT is over the limit: more billed minutes
// than the limit's whole minutes (time), a price above it (price), more
// billed minutes than a card balance above 0 (cards). Never for no limit.
bool IsLimitReached(const tcomputer& computer, tlimittype limitType, money limitValue);
bool IsOwnLimitReached(const tcomputer& computer);

// Opens a session on a computer that is ready for one (connected, not in
// session, no open bill); nothing otherwise. A new open bill is made for
// it; loginTime 0 means now. The bill and the computer's state are stored
// in one transaction; when that fails, the bill window goes again, the
// computer stays as stored and the error is raised. The station receives
// TIME, PRICE, LIMIT three times, then LOGIN and ONLOGIN once the session
// is stored.
void LoginComputer(tcomputer& computer, const tdiscount& discount, tlimittype limitType,
                   const QString& customerName, const std::vector<int32_t>& cardNumbers, money limitValue,
                   timestamp loginTime);
// Ends a running session (nothing otherwise), cut back to its limit when it
// went over it; the station receives TIME, PRICE, LIMIT, LOGOUT, ONLOGOUT.
// With showBill the computer's bill window is shown afterwards. endedAt, when
// not 0, is when the customer asked for the end (kept between the login and
// now); else the session ends now.
void LogoutComputer(tcomputer& computer, bool showBill, timestamp endedAt = 0);
// Resumes the last session of a computer with an open bill (nothing for one
// without): a limit it is over is dropped; the station receives TIME,
// PRICE, LIMIT, LOGIN and ONUNDO.
void UndoLogout(tcomputer& computer);
// Changes a running session's customer, discount, limit and cards, then
// recalculates and pushes TIME, PRICE, LIMIT; no LOGIN is sent.
void ChangeSession(tcomputer& computer, const tdiscount& discount, tlimittype limitType,
                   const QString& customerName, const std::vector<int32_t>& cardNumbers, money limitValue);

// Printed pages reported by the station, counted only while the computer
// has an open bill (dropped otherwise). A negative count lowers the counter;
// the counter stays within the 32-bit range. Then recalculates and pushes.
void AddPrintedPagesMono(tcomputer& computer, int32_t count);
void AddPrintedPagesColor(tcomputer& computer, int32_t count);
// The pages are charged: the PrintedPages setting is on, the page price is
// above 0 and pages plus correction are above 0.
bool HasChargeablePagesMono(const tcomputer& computer);
bool HasChargeablePagesColor(const tcomputer& computer);

// One session tick: the next computer in ComputerList (round robin) is
// recalculated and sent TIME and PRICE when in session (or logged out at
// its limit, or sent the five-minute warning), ECHO when it is connected
// and not in session.
void SessionTick();

// The system clock was stepped by stepMs and its UTC offset changed by
// offsetChangeMs: every session's Login and Logout (and the times of its
// last recalculations) move with it, so the jump is not billed; every
// computer is recalculated and the whole registry saved. Times restored at
// start-up on a clock that time synchronisation had not set yet, and not
// changed since, move with the offset only: they were read on an earlier
// run's clock, and a step of the new clock is taken as that clock being put
// right. Once the clock is synchronised, they move like all others.
void ApplyClockChange(int64_t stepMs, int64_t offsetChangeMs = 0);

// Compares how far the local wall-clock time and the steady clock moved
// since the last check and applies the difference as a clock change: a
// change of the UTC offset (daylight saving, another time zone) always, a
// step of the clock of any size when the clock is known to have been set
// (clockSet), else one beyond a two-second tolerance (a step nobody
// reported). The session tick, the console's clock tick and every login and
// logout check first, so no session time is taken from a clock whose change
// is not yet corrected. Once time synchronisation has set the clock, the
// times restored at start-up are no longer kept apart.
void CorrectClockChange(bool clockSet);

// --- the identity of sessions and the station's numbered lines ---

// A new session token: 16 upper-case hexadecimal digits, random.
QString NewSessionToken();
// Sends LOGIN or LOGOUT with the token of the session on the computer (empty
// when none is on it), so the station knows which session it shows.
bool SendSessionWord(const tcomputer& computer, const QString& word);
// Takes a stored session token and station numbering; an open bill stored
// without a token gets a new one.
void RestoreSessionIdentity(tcomputer& computer, const tstoredstate& stored);

// A page count or logout the station numbered: stamp is "epoch:number
// session" (session "-" when the station knew none; a logout's stamp may add
// the seconds since the customer confirmed it), word its line's word,
// count the line's count. Each number of the station's sequence is applied
// once, however often and on however many connections it arrives: pages go
// to the open bill of the session they were printed in, wherever that
// session is now (nowhere when it was paid or none was known); a logout ends
// the session the customer confirmed it for, wherever it is, when he
// confirmed it, and never another (a station that knew no session ends the
// one on its computer). A
// stamp that cannot be right applies nothing.
void TakeStampedLine(tcomputer& station, const QString& stamp, const QString& word, int32_t count);

// Makes the station server's LOGINREQ, LOGOUT and PRINTPAGESMONO/COLOR
// reach this engine.
void InstallStationCommands();

// The session tick's timer (the main window's timer1). It follows the
// registry's tick interval; the console starts it. Creating the engine
// installs the station commands.
class tsessionengine : public QObject {
    Q_OBJECT
public:
    explicit tsessionengine(QObject* parent = nullptr);
    ~tsessionengine() override;

    QTimer* timer1 = nullptr;
    void Start();

public slots:
    // Runs SessionTick; an error is shown in the error box, never raised.
    void timer1Timer();
};
