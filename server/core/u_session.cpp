#include "server/core/u_session.h"

#include "common/clock.h"
#include "common/u_shared.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_finally.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "server/core/u_stationlink.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>

namespace sessionhooks {
void (*UpdateBillInfo)(tcomputer& computer) = nullptr;
void (*UpdateBillCards)(tcomputer& computer) = nullptr;
void (*NewBill)(tcomputer& computer) = nullptr;
void (*ShowBill)(tcomputer& computer) = nullptr;
void (*DiscardBill)(tcomputer& computer) = nullptr;
} // namespace sessionhooks

int SessionTickIndex = -1;

tsessionfields SessionFieldsOf(const tcomputer& c) {
    return {c.Login,        c.LimitT,       c.LimitV,        c.Discount,       c.Cards,
            c.LastT,        c.LastP,        c.CurrentT,      c.CurrentP,       c.BillNo,
            c.Warned,       c.PrnPagesMono, c.PrnPagesColor, c.CorrectionMono, c.CorrectionColor,
            c.CustomerName, c.SessionToken};
}

void SetSessionFields(tcomputer& c, const tsessionfields& f) {
    c.Login = f.Login;
    c.LimitT = f.LimitT;
    c.LimitV = f.LimitV;
    c.Discount = f.Discount;
    c.Cards = f.Cards;
    c.LastT = f.LastT;
    c.LastP = f.LastP;
    c.CurrentT = f.CurrentT;
    c.CurrentP = f.CurrentP;
    c.BillNo = f.BillNo;
    c.Warned = f.Warned;
    c.PrnPagesMono = f.PrnPagesMono;
    c.PrnPagesColor = f.PrnPagesColor;
    c.CorrectionMono = f.CorrectionMono;
    c.CorrectionColor = f.CorrectionColor;
    c.CustomerName = f.CustomerName;
    c.SessionToken = f.SessionToken;
}

namespace {

bool HeldByAnother(const tcomputer& computer, int32_t cid) {
    for (const tcomputer* other : ComputerList) {
        if (other == &computer)
            continue;
        for (const tcard& card : other->Cards)
            if (card.CID == cid)
                return true;
    }
    return false;
}

// The end of every operation that changes a session: the grids' refresh,
// then the computer's stored state.
void RefreshAndSave(tcomputer& computer) {
    NotifyRegistryChanged();
    SaveComputerState(computer);
}

// counter + count in 64 bits, kept within the 32-bit range.
int32_t SaturatedAdd(int32_t counter, int32_t count) {
    return int32_t(std::clamp<int64_t>(int64_t(counter) + count, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

timestamp AddMinutes(timestamp t, int64_t minutes) {
    return lumoraclock::FromMs(lumoraclock::ToMs(t) + minutes * 60000);
}

void AddPrintedPages(tcomputer& computer, int32_t tcomputer::*counter, int32_t count) {
    if (computer.BillNo == 0)
        return; // no open bill: the pages are dropped
    WithFinally(
        [&] {
            computer.*counter = SaturatedAdd(computer.*counter, count);
            RecalcComputer(computer);
            PushSessionInfo(computer);
        },
        [&] { RefreshAndSave(computer); });
}

} // namespace

void RecalcComputer(tcomputer& computer) {
    WithFinally(
        [&computer] {
            if (!(computer.LimitT == ltPrice && computer.LimitV < computer.CurrentP)) {
                computer.LastT = computer.CurrentT;
                computer.LastP = computer.CurrentP;
            }
            computer.CurrentT = IsInSession(computer) ? lumoraclock::Now() : computer.Logout;
            computer.CurrentP = SessionPrice(computer);
        },
        [&computer] {
            if (sessionhooks::UpdateBillInfo)
                sessionhooks::UpdateBillInfo(computer);
        });
}

void PushSessionInfo(tcomputer& computer) {
    SendCommand(computer, QStringLiteral("TIME"), DurationText(computer.CurrentT, computer.Login));
    SendCommand(computer, QStringLiteral("PRICE"), MoneyText(computer.CurrentP));
    SendCommand(computer, QStringLiteral("LIMIT"), LimitText(computer));
}

void SetLimit(tcomputer& computer, tlimittype limitType, money limitValue) {
    computer.LimitT = limitType;
    computer.LimitV = limitValue;
}

void SetCards(tcomputer& computer, const std::vector<int32_t>& cardNumbers) {
    tcards accepted;
    accepted.reserve(cardNumbers.size());
    db::Query* sql = nullptr; // opened at the first card looked up
    const auto closeQuery = qScopeGuard([&sql] {
        if (sql)
            sql->Close();
    });
    for (const int32_t cid : cardNumbers) {
        if (cid <= 0 || HeldByAnother(computer, cid))
            continue;
        if (std::any_of(accepted.begin(), accepted.end(),
                        [cid](const tcard& card) { return card.CID == cid; }))
            continue;
        if (!sql) {
            data->Connect();
            sql = &data->sql;
        }
        sql->SetSql(QStringLiteral("select DESCRIPTION, AMOUNT, BALANCE from CARD where CID=:CID"));
        sql->BindInt(QStringLiteral("CID"), cid);
        sql->Open();
        if (!sql->Eof() && sql->Int(QStringLiteral("BALANCE")) > 0) {
            tcard card;
            card.CID = cid;
            card.Amount = int32_t(sql->Int(QStringLiteral("AMOUNT")));
            card.Balance = int32_t(sql->Int(QStringLiteral("BALANCE")));
            accepted.push_back(card);
        }
    }
    computer.Cards = std::move(accepted);
    if (sessionhooks::UpdateBillCards)
        sessionhooks::UpdateBillCards(computer);
}

QString LimitText(const tcomputer& computer) {
    switch (computer.LimitT) {
    case ltTime:
        return MinutesText(computer.LimitV / MoneyOne);
    case ltPrice:
        return MoneyText(computer.LimitV);
    case ltCards: {
        const int32_t balance = CardsBalance(computer);
        return balance > 0 ? MinutesText(balance) : QString();
    }
    default:
        return QString();
    }
}

void SetDiscount(tcomputer& computer, const tdiscount& discount) {
    computer.Discount = discount;
}

bool IsLimitReached(const tcomputer& computer, tlimittype limitType, money limitValue) {
    switch (limitType) {
    case ltTime:
        return limitValue / MoneyOne < BilledMinutes(computer.CurrentT, computer.Login);
    case ltPrice:
        return limitValue < computer.CurrentP;
    case ltCards: {
        const int32_t balance = CardsBalance(computer);
        return balance > 0 && balance < BilledMinutes(computer.CurrentT, computer.Login);
    }
    default:
        return false;
    }
}

bool IsOwnLimitReached(const tcomputer& computer) {
    return IsLimitReached(computer, computer.LimitT, computer.LimitV);
}

void LoginComputer(tcomputer& computer, const tdiscount& discount, tlimittype limitType,
                   const QString& customerName, const std::vector<int32_t>& cardNumbers, money limitValue,
                   timestamp loginTime) {
    if (!IsReadyForLogin(computer))
        return;
    CorrectClockChange(false);
    const tsessionsnapshot before(computer);
    bool stored = false;
    try {
        WithFinally(
            [&] {
                // The bill and the computer's state in one commit: a crash leaves
                // either no session or the session on its bill, never an empty
                // open bill beside a free computer.
                data->Connect();
                db::Transaction transaction(data->database);
                // The new bill window pushes the state the computer still holds
                // (the previous session's).
                if (sessionhooks::NewBill)
                    sessionhooks::NewBill(computer);
                if (computer.BillNo == 0)
                    return; // no open bill could be made: no session without one
                computer.Login = loginTime != 0 ? loginTime : lumoraclock::Now();
                computer.SessionToken = NewSessionToken();
                computer.PrnPagesMono = 0;
                computer.PrnPagesColor = 0;
                computer.CorrectionMono = 0;
                computer.CorrectionColor = 0;
                computer.Warned = false;
                computer.Logout = 0;
                computer.LastT = computer.Login;
                computer.LastP = 0;
                computer.CurrentT = computer.Login;
                computer.CurrentP = 0;
                computer.CustomerName = customerName;
                SetDiscount(computer, discount);
                SetLimit(computer, limitType, limitValue);
                SetCards(computer, cardNumbers); // the bill window recalculates and pushes
                RecalcComputer(computer);
                StoreComputerState(computer);
                transaction.Commit();
                stored = true;
                PushSessionInfo(computer);
                SendSessionWord(computer, QStringLiteral("LOGIN"));
                SendCommand(computer, QStringLiteral("ONLOGIN"));
            },
            [&] {
                if (!stored) {
                    // Nothing was stored: the bill window goes with its rolled
                    // back row, and the computer is free as before.
                    if (computer.BillNo != 0 && sessionhooks::DiscardBill)
                        sessionhooks::DiscardBill(computer);
                    before.Restore(computer);
                }
                NotifyRegistryChanged();
            });
    } catch (const db::Error& error) {
        if (stored)
            throw;
        throw tnotstored(
            QCoreApplication::translate("u_session", "The login of %1").arg(computer.ComputerName), error,
            QCoreApplication::translate("u_session", "No session was started."));
    }
}

void LogoutComputer(tcomputer& computer, bool showBill, timestamp endedAt) {
    if (!IsInSession(computer))
        return;
    // A clock correction whose storing fails still ends the session: the
    // computers it could not store are marked and stored later, and its
    // error is raised once the logout is done.
    std::exception_ptr correctionError;
    try {
        CorrectClockChange(false);
    } catch (...) {
        correctionError = std::current_exception();
    }
    WithFinally(
        [&] {
            const timestamp now = lumoraclock::Now();
            computer.Logout = endedAt != 0 ? std::max(computer.Login, std::min(endedAt, now)) : now;
            RecalcComputer(computer);
            if (IsOwnLimitReached(computer)) {
                // Cut the session back to its limit.
                switch (computer.LimitT) {
                case ltTime:
                    computer.Logout = AddMinutes(computer.Login, computer.LimitV / MoneyOne);
                    break;
                case ltCards:
                    computer.Logout = AddMinutes(computer.Login, CardsBalance(computer));
                    break;
                case ltPrice:
                    // The last recalculation within the limit; never before
                    // the login (an end of 0 would reopen the session).
                    computer.Logout = std::max(computer.LastT, computer.Login);
                    break;
                default:
                    break;
                }
                RecalcComputer(computer);
            }
            PushSessionInfo(computer);
            SendSessionWord(computer, QStringLiteral("LOGOUT"));
            SendCommand(computer, QStringLiteral("ONLOGOUT"));
        },
        [&] {
            WithFinally([&] { RefreshAndSave(computer); },
                        [&] {
                            if (showBill && sessionhooks::ShowBill)
                                sessionhooks::ShowBill(computer);
                        });
        });
    if (correctionError)
        std::rethrow_exception(correctionError);
}

void UndoLogout(tcomputer& computer) {
    // A session resumes on its open bill; without one it could never be paid.
    if (computer.BillNo == 0 || computer.Login == 0)
        return;
    WithFinally(
        [&] {
            if (IsOwnLimitReached(computer))
                SetLimit(computer, ltNone, 0);
            computer.Warned = false;
            computer.Logout = 0;
            RecalcComputer(computer);
            PushSessionInfo(computer);
            SendSessionWord(computer, QStringLiteral("LOGIN"));
            SendCommand(computer, QStringLiteral("ONUNDO"));
        },
        [&] { RefreshAndSave(computer); });
}

void ChangeSession(tcomputer& computer, const tdiscount& discount, tlimittype limitType,
                   const QString& customerName, const std::vector<int32_t>& cardNumbers, money limitValue) {
    WithFinally(
        [&] {
            computer.Warned = false;
            computer.CustomerName = customerName;
            SetDiscount(computer, discount);
            SetLimit(computer, limitType, limitValue);
            SetCards(computer, cardNumbers);
            RecalcComputer(computer);
            PushSessionInfo(computer);
        },
        [&] { RefreshAndSave(computer); });
}

void AddPrintedPagesMono(tcomputer& computer, int32_t count) {
    AddPrintedPages(computer, &tcomputer::PrnPagesMono, count);
}

void AddPrintedPagesColor(tcomputer& computer, int32_t count) {
    AddPrintedPages(computer, &tcomputer::PrnPagesColor, count);
}

bool HasChargeablePagesMono(const tcomputer& computer) {
    return ServerConfig.PrintedPages && ServerConfig.PricePerPageM > 0 &&
           int64_t(computer.PrnPagesMono) + computer.CorrectionMono > 0;
}

bool HasChargeablePagesColor(const tcomputer& computer) {
    return ServerConfig.PrintedPages && ServerConfig.PricePerPageC > 0 &&
           int64_t(computer.PrnPagesColor) + computer.CorrectionColor > 0;
}

// The session tick's work on one computer.
static void TickComputer(tcomputer& computer) {
    if (IsInSession(computer)) {
        RecalcComputer(computer);
        if (IsOwnLimitReached(computer)) {
            LogoutComputer(computer, true);
        } else {
            SendCommand(computer, QStringLiteral("TIME"), DurationText(computer.CurrentT, computer.Login));
            SendCommand(computer, QStringLiteral("PRICE"), MoneyText(computer.CurrentP));
        }
        // Five minutes before a time limit (whole minutes elapsed, not the
        // billed ones), once.
        if (GetComputerState(computer) == csInSession && computer.LimitT == ltTime && !computer.Warned) {
            const int64_t elapsed =
                (lumoraclock::ToMs(lumoraclock::Now()) - lumoraclock::ToMs(computer.Login)) / 60000;
            if (computer.LimitV - 5 * MoneyOne <= elapsed * MoneyOne) {
                SendTextMessage(computer, LimitMessageText());
                computer.Warned = true;
            }
        }
    } else if (computer.PeerThread) {
        SendCommand(computer, QStringLiteral("ECHO"));
    }
}

void SessionTick() {
    CorrectClockChange(false);
    // What the database did not take before is offered to it again first.
    RetryUnsavedComputers();
    const int count = ComputerList.Count();
    if (count == 0)
        return;
    // The position is an index: insertions and removals before it shift
    // which computer comes next.
    if (SessionTickIndex < 0 || SessionTickIndex >= count - 1)
        SessionTickIndex = 0;
    else
        ++SessionTickIndex;
    WithFinally([] { TickComputer(*ComputerList.At(SessionTickIndex)); }, [] { NotifyRegistryChanged(); });
}

void ApplyClockChange(int64_t stepMs, int64_t offsetChangeMs) {
    WithFinally(
        [&] {
            const auto shift = [](timestamp& t, int64_t ms) {
                if (t != 0 && ms != 0)
                    t = lumoraclock::FromMs(lumoraclock::ToMs(t) + ms);
            };
            // A time that still holds its restored value was read on an
            // earlier run's clock: a step of this clock (a wrong clock put
            // right) is not its own, a change of the offset is.
            const auto move = [&](timestamp& t, timestamp& restored) {
                const bool wasRestored = t != 0 && t == restored;
                shift(t, wasRestored ? offsetChangeMs : stepMs + offsetChangeMs);
                shift(restored, offsetChangeMs);
            };
            for (tcomputer* computer : ComputerList) {
                move(computer->Login, computer->Restored.Login);
                move(computer->Logout, computer->Restored.Logout);
                // The last recalculations move too: a price limit cuts the
                // session back to LastT, which must not land a jump away.
                move(computer->LastT, computer->Restored.LastT);
                shift(computer->CurrentT, stepMs + offsetChangeMs);
                RecalcComputer(*computer);
            }
        },
        [] { NotifyRegistryChanged(); });
    SaveAllComputers();
}

void CorrectClockChange(bool clockSet) {
    // Both clocks are read together at every check, so only a change of the
    // clock or of its offset makes them differ by more than the slewing of
    // time synchronisation (at most half a millisecond a second).
    constexpr int64_t ToleranceMs = 2000;
    int64_t offsetChange = 0;
    const int64_t step = lumoraclock::TakeWallClockShift(&offsetChange) - offsetChange;
    if (offsetChange != 0 || (step != 0 && (clockSet || std::abs(step) > ToleranceMs)))
        ApplyClockChange(step, offsetChange);
    // Once time synchronisation has set the clock, the restored times and
    // those read on it stand in the same clock: later steps move them all.
    if (lumoraclock::IsSynchronized())
        for (tcomputer* computer : ComputerList)
            computer->Restored = {};
}

// --- the identity of sessions and the station's numbered lines ---

QString NewSessionToken() {
    return QString::number(QRandomGenerator::system()->generate64(), 16)
        .rightJustified(16, QLatin1Char('0'))
        .toUpper();
}

bool SendSessionWord(const tcomputer& computer, const QString& word) {
    return SendCommand(computer, word, computer.SessionToken);
}

void RestoreSessionIdentity(tcomputer& computer, const tstoredstate& stored) {
    computer.SessionToken = stored.SessionToken;
    if (computer.SessionToken.isEmpty() && stored.BillNo != 0)
        computer.SessionToken = NewSessionToken();
    computer.StampEpoch = stored.StampEpoch;
    computer.StampSeq = stored.StampSeq;
}

namespace {

// 1 to 32 letters and digits, as the station's epochs and the session
// tokens are.
bool IsIdentity(const QString& text) {
    return !text.isEmpty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 128 && c.isLetterOrNumber();
    });
}

struct tstamp {
    QString Epoch;
    int64_t Seq = 0;
    QString Session;        // empty: the station knew no session
    int64_t AgeSeconds = 0; // a logout: since the customer confirmed it
};

bool ParseStamp(const QString& text, tstamp& stamp) {
    const QStringList fields = text.split(QLatin1Char(' '));
    if (fields.size() != 2 && fields.size() != 3)
        return false;
    if (fields.size() == 3) {
        bool ok = false;
        stamp.AgeSeconds = fields[2].toLongLong(&ok, 10);
        if (!ok || stamp.AgeSeconds < 0)
            return false;
    }
    const qsizetype colon = fields[0].indexOf(QLatin1Char(':'));
    bool ok = false;
    stamp.Epoch = fields[0].left(colon).toUpper();
    stamp.Seq = colon > 0 ? fields[0].mid(colon + 1).toLongLong(&ok, 10) : 0;
    stamp.Session = fields[1] == QLatin1String("-") ? QString() : fields[1];
    return ok && stamp.Seq > 0 && IsIdentity(stamp.Epoch) &&
           (stamp.Session.isEmpty() || IsIdentity(stamp.Session));
}

// Whether the station's number is new; it is then recorded as applied. A
// new epoch (a station that lost its own record) starts over.
bool TakeStamp(tcomputer& station, const tstamp& stamp) {
    if (stamp.Epoch == station.StampEpoch && stamp.Seq <= station.StampSeq)
        return false;
    station.StampEpoch = stamp.Epoch;
    station.StampSeq = stamp.Seq;
    return true;
}

// The computer holding the session of the token on its open bill, or null.
tcomputer* SessionHolder(const QString& token) {
    if (token.isEmpty())
        return nullptr;
    for (tcomputer* computer : ComputerList)
        if (computer->BillNo != 0 && computer->SessionToken == token)
            return computer;
    return nullptr;
}

// Stores the station's numbering where nothing else stores it. Never
// raises: a state the database did not take is marked and stored later.
void StoreStamp(const tcomputer& station) {
    try {
        SaveComputerState(station);
    } catch (...) {
    }
}

} // namespace

void TakeStampedLine(tcomputer& station, const QString& stampText, const QString& word, int32_t count) {
    tstamp stamp;
    if (!ParseStamp(stampText, stamp) || !TakeStamp(station, stamp))
        return;
    if (word == QLatin1String("LOGOUT")) {
        tcomputer* holder = stamp.Session.isEmpty() ? &station : SessionHolder(stamp.Session);
        if (!holder || !IsInSession(*holder)) {
            StoreStamp(station); // ended already, by the operator or before
            return;
        }
        if (holder != &station)
            StoreStamp(station);
        // Stores the holder (the numbering with it when it is the station).
        const timestamp confirmed = lumoraclock::FromMs(
            lumoraclock::ToMs(lumoraclock::Now()) - std::min<int64_t>(stamp.AgeSeconds, INT32_MAX) * 1000);
        LogoutComputer(*holder, true, confirmed);
        return;
    }
    const bool color = word == QLatin1String("PRINTPAGESCOLOR");
    if (!color && word != QLatin1String("PRINTPAGESMONO"))
        return;
    tcomputer* holder = SessionHolder(stamp.Session);
    // The numbering is stored before the pages: a crash between the two
    // writes loses the pages rather than charging them twice.
    if (holder != &station)
        StoreStamp(station);
    if (holder)
        AddPrintedPages(*holder, color ? &tcomputer::PrnPagesColor : &tcomputer::PrnPagesMono, count);
}

void InstallStationCommands() {
    StationCommands.LoginRequest = [](tcomputer& computer) {
        try {
            LoginComputer(computer, NoDiscount, ltNone, QString(), {}, 0, lumoraclock::Now());
        } catch (const std::exception& error) {
            // Without a stored bill no session starts: the station stays
            // locked, and its customer and the operator are told. (A session
            // that started keeps running; its unsaved state is retried.)
            if (!IsInSession(computer)) {
                MarkLoginRefused(computer, error);
                SendTextMessage(computer,
                                QCoreApplication::translate(
                                    "u_session", "Your session could not be started. Please ask the staff."));
            }
            throw;
        }
    };
    StationCommands.LogoutRequest = [](tcomputer& computer) {
        LogoutComputer(computer, true);
    };
    StationCommands.PrintedPagesMono = &AddPrintedPagesMono;
    StationCommands.PrintedPagesColor = &AddPrintedPagesColor;
    StationCommands.StampedLine = &TakeStampedLine;
}

// --- the tick timer ---

tsessionengine::tsessionengine(QObject* parent)
    : QObject(parent)
    , timer1(new QTimer(this)) {
    timer1->setObjectName(QStringLiteral("timer1"));
    timer1->setInterval(SessionTickInterval(ComputerList.Count()));
    connect(timer1, &QTimer::timeout, this, &tsessionengine::timer1Timer);
    // A running QTimer restarts with its new interval.
    connect(&RegistryNotifier(), &tregistrynotifier::TickIntervalChanged, timer1,
            qOverload<int>(&QTimer::setInterval));
    InstallStationCommands();
}

tsessionengine::~tsessionengine() = default;

void tsessionengine::Start() {
    timer1->start();
}

void tsessionengine::timer1Timer() {
    // The tick goes on while its error box waits for the operator (the box
    // runs the event loop): every session is still priced, limited and
    // warned. Failures while the box is open go to the log, not to a second
    // box.
    static bool boxOpen = false;
    QString failure;
    try {
        SessionTick();
        return;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    if (boxOpen) {
        qWarning("Session tick: %s", qUtf8Printable(failure));
        return;
    }
    boxOpen = true;
    try {
        ErrorBox(failure);
    } catch (...) {
    }
    boxOpen = false;
}
