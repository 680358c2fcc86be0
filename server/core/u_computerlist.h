#pragma once

#include "common/clock.h"
#include "server/core/money.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <vector>

class tcomputer;
class tthreadext;

// The registry of the room's computers: every entry in natural name order,
// each persisted as one COMPUTER row whose CSTATE column holds its computer
// state text. Main thread only.

// The owning list of entries. An entry leaves the list when it is freed
// (delete), so freeing an entry is all it takes to remove it.
class tcomputerlist {
public:
    tcomputerlist() = default;
    ~tcomputerlist(); // frees every entry
    tcomputerlist(const tcomputerlist&) = delete;
    tcomputerlist& operator=(const tcomputerlist&) = delete;

    int Count() const { return int(m_items.size()); }
    tcomputer* At(int index) const { return m_items.at(size_t(index)); }
    // The position of an entry, -1 when it is not listed.
    int IndexOf(const tcomputer* computer) const;
    // Takes ownership of the entry at the position.
    void Insert(int index, tcomputer* computer);
    // Removes the entry from the list without freeing it; nothing when it
    // is not listed.
    void Detach(const tcomputer* computer);
    // Frees every entry.
    void Clear();

    std::vector<tcomputer*>::const_iterator begin() const { return m_items.begin(); }
    std::vector<tcomputer*>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<tcomputer*> m_items;
};

extern tcomputerlist ComputerList;

// The registry's change notice. The console connects its grid refresh to
// RegistryChanged and its session tick timer to TickIntervalChanged.
class tregistrynotifier : public QObject {
    Q_OBJECT
signals:
    // Entries were added, removed, connected, disconnected or changed.
    void RegistryChanged();
    // The session tick's interval after an entry was added, in ms.
    void TickIntervalChanged(int ms);
    // The set of entries whose state the database did not take changed
    // (UnsavedText tells it).
    void StorageChanged();
};
tregistrynotifier& RegistryNotifier();
// Emits RegistryChanged.
void NotifyRegistryChanged();

// The session tick's interval for the number of entries: 10000 div count
// ms, at least 1; 1000 ms while the registry is empty.
int SessionTickInterval(int count);

// A name split into its prefix and the number of its trailing decimal
// digits (0 when there are none or they do not fit a signed 32-bit value;
// the prefix never holds the trailing digits).
struct tcomputername {
    QString Prefix;
    int32_t Number = 0;
};
tcomputername SplitComputerName(const QString& name);
// True when a sorts strictly before b: prefixes by their UTF-8 bytes, then
// the numbers. PC2 before PC10, PC10 before Pc1; PC01 and PC1 are equal.
bool ComputerNameBefore(const QString& a, const QString& b);

// The stored fields of an entry, as the computer state text holds them.
struct tstoredstate {
    timestamp Login = 0;
    timestamp Logout = 0;
    uint8_t LimitT = 0;
    money LimitV = 0;
    timestamp LastT = 0;
    // The UTC offset in seconds in which Login, Logout and LastT were taken;
    // none in a state without times and in the states of older versions.
    std::optional<int32_t> UTCOffset;
    money LastP = 0;
    QString DiscountD;
    money DiscountR = 0;
    QString MACAddress;
    int32_t PrnPagesMono = 0;
    int32_t PrnPagesColor = 0;
    int32_t CorrectionMono = 0;
    int32_t CorrectionColor = 0;
    QString CustomerName;
    int32_t BillNo = 0;
    std::vector<int32_t> Cards;
    // The session's token and the station's numbering (see tcomputer);
    // written only when set.
    QString SessionToken;
    QString StampEpoch;
    int64_t StampSeq = 0;
    bool operator==(const tstoredstate&) const = default;
};

// The stored fields of an entry.
tstoredstate StoredStateOf(const tcomputer& computer);
// The computer state text: sixteen "key=value" lines, each ended by CR LF,
// in a fixed order (with a UTCOffset line after LastT when the state holds
// an offset), then SessionToken and Stamp ("epoch:number") when they are
// set; numbers with the locale's decimal separator; CR and LF inside the
// texts become blanks.
QString ComputerStateText(const tstoredstate& state);
// Reads a computer state text. Never fails: a line without "=" or with an
// unknown key is ignored, a key given twice takes its last value, a value
// that does not read gives 0 (no offset for UTCOffset, nor for one beyond a
// day), text after the last CR LF is ignored. Numbers may use "." or "," as
// the decimal separator; amounts read exactly across the whole money range
// (an exponent form too), outside it they give 0.
tstoredstate ReadComputerState(const QString& text);

// Adds an entry or updates the entry of the same name, then pushes its
// state to the station. With a connection (a station's NAME): binds it, sets
// a non-empty MAC text, sends PASSWORD, TIME, PRICE, LIMIT, LOGOUT or LOGIN
// and PAY when the computer is ready for a login. Without a connection
// (start-up): the fields come from stored, its times moved from the UTC
// offset they were taken in to the one in force now (see
// RestoredSessionTimes), and nothing is sent. The registry's change is
// announced also when a step fails. Returns the entry.
tcomputer* RegisterComputer(tthreadext* connection, const QString& name, const QString& macAddress,
                            const tstoredstate& stored = {});
// The stored times in the UTC offset of the session times held now, so that
// they stand for the same instants whatever the offset or the time zone did
// meanwhile. A state without its offset (an older version's) is taken to be
// in the offset in force at its latest time (of a time the clock showed
// twice, its second showing unless that is still to come); when that is not
// the offset now, or the time was shown twice or never, the log says what
// was assumed for the computer of that name.
void RestoredSessionTimes(tstoredstate& state, const QString& name);
// The entry of exactly this name (letter case counts), or null.
tcomputer* FindComputer(const QString& name);
// The first entry holding the card, or null.
tcomputer* FindComputerByCard(int32_t cid);
// Frees an entry that is not in session, then saves the registry (which
// deletes its row). Nothing for an entry in session.
void RemoveComputer(tcomputer* computer);

// True once LoadComputers has restored the whole registry. Until then
// SaveAllComputers deletes no rows, so a failed start-up loses nothing.
extern bool ComputersLoaded;
// Restores the registry from the COMPUTER table (rows with an empty name
// are skipped).
void LoadComputers();
// Stores one entry's state text. When the database does not take it, the
// entry stays marked as unsaved (RetryUnsavedComputers stores it later) and
// a db::Error naming the computer and the database file is raised.
void SaveComputerState(const tcomputer& computer);
// Writes one entry's state text as a statement of the caller's transaction;
// the database's error is raised, so that the caller's transaction stores
// all of its writes or none.
void StoreComputerState(const tcomputer& computer);
// Stores every entry, then deletes the rows of names no longer registered.
// An entry that fails does not stop the others; the first failure is raised
// at the end.
void SaveAllComputers();

// The entries whose state the database has not taken yet, by name.
struct tunsaved {
    QString Reason;            // the engine's last reason
    bool LoginRefused = false; // a station's login was refused for it
};
const std::map<QString, tunsaved>& UnsavedComputers();
// Marks an entry whose station's login could not be stored (no session
// was started); it stays listed until its state is stored again.
void MarkLoginRefused(const tcomputer& computer, const std::exception& error);
// Tries to store every unsaved entry again; entries no longer registered
// are dropped. Never raises.
void RetryUnsavedComputers();
// What is not stored, for the console's window and the error output; empty
// when everything is stored. With retrying, it adds that the console keeps
// trying.
QString UnsavedText(bool retrying = true);
