#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>

// What the station owes the server: printed-page counts and a customer's
// confirmed logout that the server has not yet confirmed taking. Each item
// carries a number of the station's own sequence (increasing, never reused
// within the sequence's epoch) and the token of the session it belongs to:
// the session the station was told of (LOGIN or LOGOUT) when the pages were
// counted or the logout confirmed. The server applies each number once and
// names the highest number it has taken, so an item sent on several
// connections is charged once, and to its own session.
//
// Everything is kept in a small file of the station's own, rewritten whole
// and synced with its folder at every change, so a station that is killed or
// loses power goes on with what it owed.
struct toweditem {
    enum tkind : char { MonoPages = 'M', ColorPages = 'C', Logout = 'L' };
    int64_t Seq = 0;
    tkind Kind = MonoPages;
    int32_t Pages = 0;  // above 0 for page counts, 0 for a logout
    QByteArray Session; // the session token, empty when none was known
    // Written to a connection since it was made or loaded (then it may have
    // been taken, and is never merged with later pages). Not stored.
    bool Written = false;
    // When the customer confirmed a logout (wall clock, ms since 1970 UTC);
    // 0 for page counts.
    int64_t ConfirmedMs = 0;
};

class toutstanding {
public:
    // Reads the file; lines that cannot be right are refused one by one and
    // logged. A missing file starts a new sequence.
    explicit toutstanding(const QString& fileName = DefaultFileName());

    // $XDG_STATE_HOME/lumora/outstanding (~/.local/state/lumora/outstanding).
    static QString DefaultFileName();
    QString FileName() const { return m_fileName; }

    // The sequence's random name: a station whose file was lost starts a new
    // sequence, which the server tells apart from the old one.
    QByteArray Epoch() const { return m_epoch; }
    int64_t LastSeq() const { return m_lastSeq; }
    // The session the server last told of.
    QByteArray Session() const { return m_session; }
    const std::deque<toweditem>& Items() const { return m_items; }

    // Takes the session the server tells of (a token that is not one is
    // taken as none).
    void SetSession(const QByteArray& token);
    // Adds pages of the current session: merged into the last item when that
    // is of the same kind and session and not written yet, else a new item.
    // Returns the item that holds them.
    toweditem& AddPages(toweditem::tkind kind, int64_t pages);
    // The customer of the current session confirmed his logout (once per
    // session).
    toweditem& AddLogout();
    // Whether a logout is owed for the session.
    bool LogoutOwedFor(const QByteArray& session) const;
    bool LogoutOwed() const;
    // Removes every item up to and including the number; true when any went.
    bool SettleUpTo(int64_t seq);
    // Removes the items of a kind (the plain protocol of an older server).
    void Remove(toweditem::tkind kind);
    void RemoveItem(int64_t seq);
    void MarkWritten(int64_t seq);

    // "epoch:seq" of an item, as the station stamps it.
    QByteArray StampOf(const toweditem& item) const;

private:
    void Load();
    void Save();
    void NewEpoch();

    QString m_fileName;
    QByteArray m_epoch;
    int64_t m_lastSeq = 0;
    QByteArray m_session;
    std::deque<toweditem> m_items;
    bool m_saveFailureLogged = false;
};

// A session token as the server gives it: 1 to 32 letters and digits.
bool IsSessionToken(const QByteArray& text);
