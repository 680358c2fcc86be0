/*
 * Keeps the registry of client computers: a list of owned entries, ordered by name prefix and then
 * by trailing number, plus a map of names whose state the database did not take. Registration
 * either binds a live connection to an entry or restores an entry from the stored state text,
 * which ComputerStateText writes and ReadComputerState reads as key=value lines. The first
 * insertion installs the LeaveRegistry hook, so deleting an entry unbinds its connection, removes
 * it from the list and drops its unsaved mark. Failed saves are recorded in that map, printed to
 * the error output and signalled to the notifier, and RetryUnsavedComputers stores them later.
 * LoadComputers must run before SaveAllComputers deletes rows of unregistered names.
 */
#include "server/core/u_computerlist.h"

#include "common/u_common.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_messages.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"

#include <QCoreApplication>
#include <QLocale>
#include <QScopeGuard>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

tcomputerlist ComputerList;
bool ComputersLoaded = false;

namespace {

// The entries whose state the database did not take. Never freed: entries
// leave it when they are freed, also at program exit.
std::map<QString, tunsaved>& Unsaved = *new std::map<QString, tunsaved>;

// Freeing an entry: no live connection may stay bound to it, and it leaves
// the registry.
void LeaveRegistry(tcomputer& computer) {
    // Runs from the tcomputer destructor, so the connection is unbound and the pointer leaves the
    // list before the entry's memory goes.
    if (StationServer)
        StationServer->UnbindComputer(computer);
    ComputerList.Detach(&computer);
    // A freed entry has nothing left to store (its row goes with the next
    // SaveAllComputers); a registered entry of the same name (the price
    // test's temporary computer is not registered) keeps its mark.
    if (FindComputer(computer.ComputerName) == nullptr && Unsaved.erase(computer.ComputerName) > 0)
        emit RegistryNotifier().StorageChanged();
}

QString Tr(const char* text) {
    // Texts are looked up in the "u_computerlist" translation context.
    return QCoreApplication::translate("u_computerlist", text);
}

// Tells the console and the error output what is not stored now; printed
// only when it changed.
void AnnounceStorage() {
    // The last text printed, kept across calls and empty at start, so a first call with nothing
    // unsaved prints nothing; the notifier is still signalled on every call.
    static QString printed;
    const QString text = UnsavedText();
    if (text != printed) {
        const QString line = !text.isEmpty() ? text
                                             : Tr("Everything is stored in the database %1 again.")
                                                   .arg(data ? data->DatabasePath() : QString());
        std::fprintf(stderr, "%s\n", qUtf8Printable(line));
        std::fflush(stderr);
        printed = text;
    }
    emit RegistryNotifier().StorageChanged();
}

// Deletes the COMPUTER rows of names no longer registered.
void DeleteUnregisteredRows() {
    // The listing uses data->sql and each delete uses data->sql2, so a delete does not end the
    // open listing; scope guards close both queries, also when a statement throws.
    data->Connect();
    db::Query& sql = data->sql;
    const auto closeQuery = qScopeGuard([&sql] { sql.Close(); });
    sql.SetSql(QStringLiteral("select CNAME from COMPUTER"));
    sql.Open();
    for (; !sql.Eof(); sql.Next()) {
        const QString name = sql.Text(QStringLiteral("CNAME"));
        if (FindComputer(name))
            continue;
        db::Query& sql2 = data->sql2;
        const auto closeDelete = qScopeGuard([&sql2] { sql2.Close(); });
        sql2.SetSql(QStringLiteral("delete from COMPUTER where CNAME=:CNAME"));
        sql2.BindText(QStringLiteral("CNAME"), name);
        sql2.Execute();
    }
}

// --- the computer state text ---

const QString KeyLogin = QStringLiteral("Login");
const QString KeyLogout = QStringLiteral("Logout");
const QString KeyLimitT = QStringLiteral("LimitT");
const QString KeyLimitV = QStringLiteral("LimitV");
const QString KeyLastT = QStringLiteral("LastT");
const QString KeyUTCOffset = QStringLiteral("UTCOffset");
const QString KeyLastP = QStringLiteral("LastP");
const QString KeyDiscountD = QStringLiteral("DiscountD");
const QString KeyDiscountR = QStringLiteral("DiscountR");
const QString KeyMACAddress = QStringLiteral("MACAddress");
const QString KeyPrnPagesMono = QStringLiteral("PrnPagesMono");
const QString KeyPrnPagesColor = QStringLiteral("PrnPagesColor");
const QString KeyCorrectionMono = QStringLiteral("CorrectionMono");
const QString KeyCorrectionColor = QStringLiteral("CorrectionColor");
const QString KeyCustomerName = QStringLiteral("CustomerName");
const QString KeyBillNo = QStringLiteral("BillNo");
const QString KeyCards = QStringLiteral("Cards");
const QString KeySessionToken = QStringLiteral("SessionToken");
const QString KeyStamp = QStringLiteral("Stamp");
// The line separator of the state text; ReadComputerState splits on the same two characters.
const QString LineEnd = QStringLiteral("\r\n");

// The shortest general form with up to 15 significant digits, with the
// locale's decimal separator ("0" for an unset time).
QString TimestampText(timestamp value) {
    // 15 significant digits keep the value of a timestamp's double, e.g. 45000.5 is written as
    // "45000.5", or "45000,5" in a locale with a comma separator, which PlainNumber turns back.
    QString text = QString::number(value, 'g', 15);
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

// A text on one line: a line break would end the value early.
QString OneLine(QString text) {
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// A number with "." or "," or the locale's own decimal separator, and the
// locale's minus sign (some locales write neither in ASCII).
QString PlainNumber(const QString& value) {
    // After TrimControl, the locale's separator and minus sign are mapped to the C forms, so
    // QLocale::c() and TryStrToCurr read the text whatever locale wrote it.
    const QLocale locale;
    QString text = TrimControl(value);
    text.replace(locale.decimalPoint(), QStringLiteral("."));
    text.replace(locale.negativeSign(), QStringLiteral("-"));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

double ReadDouble(const QString& value) {
    bool ok = false;
    const double number = QLocale::c().toDouble(PlainNumber(value), &ok);
    // A text that does not read, or reads as infinity or NaN, gives 0, the value of an unset time.
    return ok && std::isfinite(number) ? number : 0.0;
}

// Money read exactly across the whole range, also in an exponent form
// ("854e11") that other writers may have left; more than four decimals
// round to the even neighbour. 0 when the text is not a number or lies
// outside the range.
money ReadMoney(const QString& value) {
    money result = 0;
    return TryStrToCurr(PlainNumber(value), QStringLiteral("."), result) ? result : 0;
}

int32_t ReadInt(const QString& value) {
    bool ok = false;
    // Decimal only; a failure, including a value beyond the int range, gives 0.
    const int number = TrimControl(value).toInt(&ok, 10);
    return ok ? number : 0;
}

// A UTC offset in seconds; none when it does not read or lies beyond a day.
std::optional<int32_t> ReadOffset(const QString& value) {
    bool ok = false;
    const int seconds = TrimControl(value).toInt(&ok, 10);
    // One day either way is allowed; an offset outside that range leaves the state without an
    // offset, so RestoredSessionTimes works it out from the times.
    if (!ok || seconds < -86400 || seconds > 86400)
        return std::nullopt;
    return seconds;
}

// "UTC+01:00" for 3600000 ms.
QString OffsetText(int64_t ms) {
    // The sign comes from ms and the size in whole minutes, truncated: -5400000 ms gives 90
    // minutes, written "UTC-01:30".
    const int64_t minutes = std::abs(ms) / 60000;
    return QStringLiteral("UTC%1%2:%3")
        .arg(ms < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// --- the list ---

tcomputerlist::~tcomputerlist() {
    // Deleting each entry runs its destructor, which calls back into Detach through the hook.
    Clear();
}

int tcomputerlist::IndexOf(const tcomputer* computer) const {
    const auto it = std::find(m_items.begin(), m_items.end(), computer);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

void tcomputerlist::Insert(int index, tcomputer* computer) {
    // Entries freed afterwards leave the registry through this hook; an entry freed before any
    // insertion finds it unset.
    computerhooks::LeaveRegistry = &LeaveRegistry;
    // An index outside the list is clamped: -3 inserts at the front, and Count()+5 appends.
    index = std::clamp(index, 0, Count());
    m_items.insert(m_items.begin() + index, computer);
}

void tcomputerlist::Detach(const tcomputer* computer) {
    const auto it = std::find(m_items.begin(), m_items.end(), computer);
    // A pointer that is not listed is ignored; this is what happens for a temporary entry that was
    // never registered.
    if (it != m_items.end())
        m_items.erase(it);
}

void tcomputerlist::Clear() {
    std::vector<tcomputer*> items;
    // The list is emptied before any delete: each destructor's LeaveRegistry calls Detach, which
    // then finds nothing to erase instead of changing the vector being walked.
    items.swap(m_items);
    for (tcomputer* computer : items)
        delete computer;
}

tregistrynotifier& RegistryNotifier() {
    // Never freed: it must outlive every entry, including at program exit.
    static tregistrynotifier* notifier = new tregistrynotifier;
    return *notifier;
}

void NotifyRegistryChanged() {
    emit RegistryNotifier().RegistryChanged();
}

int SessionTickInterval(int count) {
    // Ten seconds are spread over the entries: 4 entries give 2500 ms, 20000 entries give 1 ms
    // (never below), and none give 1000 ms.
    return count <= 0 ? 1000 : std::max(1, 10000 / count);
}

// --- names ---

tcomputername SplitComputerName(const QString& name) {
    // Walks back over trailing ASCII digits: "PC12" splits into prefix "PC" and number 12, "PC"
    // into "PC" and 0, and "PC007" into "PC" and 7.
    qsizetype start = name.size();
    while (start > 0 && name.at(start - 1) >= QLatin1Char('0') && name.at(start - 1) <= QLatin1Char('9'))
        --start;
    tcomputername result;
    result.Prefix = name.left(start);
    int64_t value = 0;
    for (qsizetype i = start; i < name.size(); ++i) {
        value = value * 10 + (name.at(i).unicode() - '0');
        // A number above the int32 maximum returns early with the prefix only and number 0, so
        // "PC9999999999" orders like "PC0".
        if (value > std::numeric_limits<int32_t>::max())
            return result; // does not fit: number 0
    }
    result.Number = int32_t(value);
    return result;
}

bool ComputerNameBefore(const QString& a, const QString& b) {
    const tcomputername na = SplitComputerName(a);
    const tcomputername nb = SplitComputerName(b);
    // Prefixes compare bytewise on their UTF-8 form, so upper-case letters sort before lower-case;
    // equal prefixes compare by number, putting "PC2" before "PC10". "PC07" and "PC7" compare
    // equal.
    const QByteArray pa = na.Prefix.toUtf8();
    const QByteArray pb = nb.Prefix.toUtf8();
    if (pa != pb) {
        const auto* first = reinterpret_cast<const unsigned char*>(pa.constData());
        const auto* second = reinterpret_cast<const unsigned char*>(pb.constData());
        return std::lexicographical_compare(first, first + pa.size(), second, second + pb.size());
    }
    return na.Number < nb.Number;
}

// --- the computer state text ---

tstoredstate StoredStateOf(const tcomputer& computer) {
    tstoredstate state;
    state.Login = computer.Login;
    state.Logout = computer.Logout;
    state.LimitT = uint8_t(computer.LimitT);
    state.LimitV = computer.LimitV;
    state.LastT = computer.LastT;
    // The offset in force now, in whole seconds, is written only when a time is set, so a later
    // read knows in which offset the times were taken.
    if (state.Login != 0 || state.Logout != 0 || state.LastT != 0)
        state.UTCOffset = int32_t(lumoraclock::SessionOffsetMs() / 1000);
    state.LastP = computer.LastP;
    state.DiscountD = computer.Discount.Description;
    state.DiscountR = computer.Discount.Rate;
    state.MACAddress = computer.MACAddress;
    state.PrnPagesMono = computer.PrnPagesMono;
    state.PrnPagesColor = computer.PrnPagesColor;
    state.CorrectionMono = computer.CorrectionMono;
    state.CorrectionColor = computer.CorrectionColor;
    state.CustomerName = computer.CustomerName;
    state.BillNo = computer.BillNo;
    for (const tcard& card : computer.Cards)
        state.Cards.push_back(card.CID);
    state.SessionToken = computer.SessionToken;
    state.StampEpoch = computer.StampEpoch;
    state.StampSeq = computer.StampSeq;
    return state;
}

QString ComputerStateText(const tstoredstate& state) {
    QString cards;
    // Each id is followed by a backslash, e.g. cards 12 and 40 give "12\40\", and no cards give an
    // empty value.
    for (const int32_t cid : state.Cards)
        cards += QString::number(cid) + QLatin1Char('\\');
    // The pairs hold references to the key constants, which lets the loop recognise the LastT line
    // by its address.
    const std::pair<const QString&, QString> lines[] = {
        {KeyLogin, TimestampText(state.Login)},
        {KeyLogout, TimestampText(state.Logout)},
        {KeyLimitT, QString::number(state.LimitT)},
        {KeyLimitV, CurrToStr(state.LimitV)},
        {KeyLastT, TimestampText(state.LastT)},
        {KeyLastP, CurrToStr(state.LastP)},
        {KeyDiscountD, OneLine(state.DiscountD)},
        {KeyDiscountR, CurrToStr(state.DiscountR)},
        {KeyMACAddress, OneLine(state.MACAddress)},
        {KeyPrnPagesMono, QString::number(state.PrnPagesMono)},
        {KeyPrnPagesColor, QString::number(state.PrnPagesColor)},
        {KeyCorrectionMono, QString::number(state.CorrectionMono)},
        {KeyCorrectionColor, QString::number(state.CorrectionColor)},
        {KeyCustomerName, OneLine(state.CustomerName)},
        {KeyBillNo, QString::number(state.BillNo)},
        {KeyCards, cards},
    };
    QString text;
    for (const auto& [key, value] : lines) {
        text += key + QLatin1Char('=') + value + LineEnd;
        // The UTCOffset line goes right after LastT, and only when an offset is set.
        if (&key == &KeyLastT && state.UTCOffset)
            text += KeyUTCOffset + QLatin1Char('=') + QString::number(*state.UTCOffset) + LineEnd;
    }
    // The token and stamp lines are left out when empty, so a reader keeps the tstoredstate
    // defaults for them; a stamp is written as "epoch:number".
    if (!state.SessionToken.isEmpty())
        text += KeySessionToken + QLatin1Char('=') + OneLine(state.SessionToken) + LineEnd;
    if (!state.StampEpoch.isEmpty())
        text += KeyStamp + QLatin1Char('=') + OneLine(state.StampEpoch) + QLatin1Char(':') +
                QString::number(state.StampSeq) + LineEnd;
    return text;
}

tstoredstate ReadComputerState(const QString& text) {
    tstoredstate state;
    QString rest = text;
    QString line;
    for (;;) {
        // The loop ends only when both the line and the rest are empty, so an empty line inside
        // the text is skipped rather than ending the read.
        SplitAt(rest, LineEnd, line);
        if (line.isEmpty() && rest.isEmpty())
            break;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without "=" are skipped; an unknown key falls through every branch, and a repeated
        // key keeps its last value.
        if (equals < 0)
            continue;
        const QString key = TrimControl(line.left(equals));
        // The value keeps its blanks: the numeric readers trim it, while DiscountD, MACAddress and
        // CustomerName are taken exactly as written.
        const QString value = line.mid(equals + 1);
        if (key == KeyLogin)
            state.Login = ReadDouble(value);
        else if (key == KeyLogout)
            state.Logout = ReadDouble(value);
        else if (key == KeyLimitT)
            state.LimitT = uint8_t(ReadInt(value) & 0xFF);
        else if (key == KeyLimitV)
            state.LimitV = ReadMoney(value);
        else if (key == KeyLastT)
            state.LastT = ReadDouble(value);
        else if (key == KeyUTCOffset)
            state.UTCOffset = ReadOffset(value);
        else if (key == KeyLastP)
            state.LastP = ReadMoney(value);
        else if (key == KeyDiscountD)
            state.DiscountD = value;
        else if (key == KeyDiscountR)
            state.DiscountR = ReadMoney(value);
        else if (key == KeyMACAddress)
            state.MACAddress = value;
        else if (key == KeyPrnPagesMono)
            state.PrnPagesMono = ReadInt(value);
        else if (key == KeyPrnPagesColor)
            state.PrnPagesColor = ReadInt(value);
        else if (key == KeyCorrectionMono)
            state.CorrectionMono = ReadInt(value);
        else if (key == KeyCorrectionColor)
            state.CorrectionColor = ReadInt(value);
        else if (key == KeyCustomerName)
            state.CustomerName = value;
        else if (key == KeyBillNo)
            state.BillNo = ReadInt(value);
        else if (key == KeySessionToken)
            state.SessionToken = TrimControl(value);
        else if (key == KeyStamp) {
            // "epoch:number"; anything else is no numbering.
            const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            const qint64 seq = colon > 0 ? TrimControl(value.mid(colon + 1)).toLongLong(&ok) : 0;
            state.StampEpoch = ok && seq >= 0 ? TrimControl(value.left(colon)) : QString();
            state.StampSeq = ok && seq >= 0 ? seq : 0;
        } else if (key == KeyCards) {
            state.Cards.clear();
            QString cards = value;
            QString cardText;
            for (;;) {
                SplitAt(cards, QStringLiteral("\\"), cardText);
                if (cardText.isEmpty() && cards.isEmpty())
                    break;
                const int32_t cid = ReadInt(cardText);
                // Only positive ids are kept, so unreadable pieces and the empty piece after the
                // last backslash drop out.
                if (cid > 0)
                    state.Cards.push_back(cid);
            }
        }
    }
    return state;
}

// --- registration and lookups ---

tcomputer* RegisterComputer(tthreadext* connection, const QString& name, const QString& macAddress,
                            const tstoredstate& stored) {
    // The registry-changed signal is sent on every exit, also when a later step throws.
    const auto announce = qScopeGuard([] { NotifyRegistryChanged(); });
    tcomputer* computer = FindComputer(name);
    if (!computer) {
        auto entry = std::make_unique<tcomputer>(name);
        int index = 0;
        // Linear scan to the first entry that does not sort before the name, keeping the list
        // ordered; the new entry goes before any entry that compares equal to it.
        while (index < ComputerList.Count() && ComputerNameBefore(ComputerList.At(index)->ComputerName, name))
            ++index;
        computer = entry.get();
        // The list owns the entry from here on; RemoveComputer or Clear frees it.
        ComputerList.Insert(index, entry.release());
        // The tick interval depends on the count, so it is announced whenever an entry is added.
        emit RegistryNotifier().TickIntervalChanged(SessionTickInterval(ComputerList.Count()));
    }
    // A station that connects again moves the entry to its newest
    // connection; an earlier one stays open and bound until it ends.
    computer->PeerThread = connection;
    if (connection) {
        // An empty address from the station keeps the one already known.
        if (!macAddress.isEmpty())
            computer->MACAddress = macAddress;
        // A connection that names another computer leaves the previous one.
        tcomputer* previous = connection->BoundComputer;
        // The previous entry is cleared only while it still points at this connection, so a newer
        // connection of that entry stays bound.
        if (previous && previous != computer && previous->PeerThread == connection)
            previous->PeerThread = nullptr;
        connection->BoundComputer = computer;
        // Each connecting station is sent PASSWORD with ServerConfig.Password before the session
        // words below.
        SendCommand(connection, QStringLiteral("PASSWORD"), ServerConfig.Password);
    } else {
        // Without a connection the entry is restored from the stored state, with its times first
        // shifted to the offset in force now.
        tstoredstate restored = stored;
        RestoredSessionTimes(restored, name);
        computer->Login = restored.Login;
        computer->Logout = restored.Logout;
        // On a clock nobody has set yet, the times restored are kept apart
        // from those read on it (see ApplyClockChange).
        if (!lumoraclock::IsSynchronized()) {
            computer->Restored.Login = restored.Login;
            computer->Restored.Logout = restored.Logout;
            computer->Restored.LastT = restored.LastT;
        }
        computer->Discount.Description = stored.DiscountD;
        computer->Discount.Rate = stored.DiscountR;
        computer->LastT = restored.LastT;
        computer->LastP = stored.LastP;
        computer->BillNo = stored.BillNo;
        computer->PrnPagesMono = stored.PrnPagesMono;
        computer->PrnPagesColor = stored.PrnPagesColor;
        computer->CorrectionMono = stored.CorrectionMono;
        computer->CorrectionColor = stored.CorrectionColor;
        computer->CustomerName = stored.CustomerName;
        computer->MACAddress = stored.MACAddress;
        RestoreSessionIdentity(*computer, stored);
        // The first recalculation (here, or already from a bill window's
        // card refresh in SetCards) copies the current state into LastT and
        // LastP: start it from the stored ones, so they survive.
        computer->CurrentT = computer->LastT;
        computer->CurrentP = computer->LastP;
        // The stored byte is cast straight to tlimittype; values other than the four named ones
        // mean no limit.
        SetLimit(*computer, tlimittype(stored.LimitT), stored.LimitV);
        SetCards(*computer, stored.Cards);
    }
    // Both paths end in a recalculation and a push of session info. The station is then told its
    // state: LOGOUT when connected but idle, LOGIN during a session, and nothing while offline.
    RecalcComputer(*computer);
    PushSessionInfo(*computer);
    switch (GetComputerState(*computer)) {
    case csConnected:
        SendSessionWord(*computer, QStringLiteral("LOGOUT"));
        break;
    case csInSession:
        SendSessionWord(*computer, QStringLiteral("LOGIN"));
        break;
    case csOffline:
        break;
    }
    // PAY follows only when the station is connected, idle and without an open bill.
    if (IsReadyForLogin(*computer))
        SendCommand(*computer, QStringLiteral("PAY"));
    return computer;
}

void RestoredSessionTimes(tstoredstate& state, const QString& name) {
    // The latest nonzero time among Login, Logout and LastT; with none set, the state is left as
    // read, its offset included.
    timestamp* const times[] = {&state.Login, &state.Logout, &state.LastT};
    timestamp latest = 0;
    for (const timestamp* t : times)
        if (*t != 0 && (latest == 0 || *t > latest))
            latest = *t;
    if (latest == 0)
        return;
    const int64_t now = lumoraclock::SessionOffsetMs();
    int64_t taken = 0;
    // A stored offset is used as it stands, e.g. 3600 stored with 7200 in force now moves each set
    // time one hour later.
    if (state.UTCOffset) {
        taken = int64_t(*state.UTCOffset) * 1000;
    } else {
        // Saved shortly after its latest time, most likely (every change of
        // a session and every close saves): in the offset in force then. Of
        // a time the clock showed twice, its second showing, unless that
        // is still to come.
        const int64_t latestMs = lumoraclock::ToMs(latest);
        const lumoraclock::tlocaloffset local = lumoraclock::OffsetAtLocalTime(latestMs);
        taken = local.offsetMs;
        // If the latest time, moved to the present offset, would lie after the present, the
        // earlier of its two offsets is taken instead.
        if (latestMs - taken + now > lumoraclock::ToMs(lumoraclock::Now()))
            taken = local.earlierMs;
        // The warning is logged only when the offset used differs from the present one or the
        // latest time falls in a repeated or skipped hour.
        if (taken != now || local.earlierMs != local.offsetMs || local.skipped)
            qWarning("%s", qUtf8Printable(Tr("The stored state of computer %1 does not say in which UTC "
                                             "offset its times were taken: they were read as times of %2, "
                                             "the offset at its latest time %3; the offset now is %4.")
                                              .arg(name, OffsetText(taken),
                                                   lumoraclock::ToDateTime(latest).toString(
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                                   OffsetText(now))));
    }
    // Zero times stay zero, and an unchanged offset moves nothing.
    for (timestamp* t : times)
        if (*t != 0 && now != taken)
            *t = lumoraclock::FromMs(lumoraclock::ToMs(*t) + now - taken);
    // The state now records the present offset, so a second call on it shifts nothing more.
    state.UTCOffset = int32_t(now / 1000);
}

tcomputer* FindComputer(const QString& name) {
    // Searched from the end; names compare exactly, and the match nearest the end is returned.
    for (int i = ComputerList.Count() - 1; i >= 0; --i)
        if (ComputerList.At(i)->ComputerName == name)
            return ComputerList.At(i);
    return nullptr;
}

tcomputer* FindComputerByCard(int32_t cid) {
    // Returns the first entry in list order that holds the card, or nullptr when none does.
    for (tcomputer* computer : ComputerList)
        for (const tcard& card : computer->Cards)
            if (card.CID == cid)
                return computer;
    return nullptr;
}

void RemoveComputer(tcomputer* computer) {
    // An entry with an open bill stays too: its bill window refers to it.
    if (!computer || IsInSession(*computer) || computer->BillNo != 0)
        return;
    // The destructor disconnects a connected peer and, through LeaveRegistry, detaches the entry.
    // The save that follows deletes its row, and a save failure reaches the caller after the entry
    // is gone.
    delete computer;
    NotifyRegistryChanged();
    SaveAllComputers();
}

// --- persistence ---

void LoadComputers() {
    data->Connect();
    std::vector<std::pair<QString, QString>> rows;
    {
        db::Query& sql = data->sql;
        const auto closeQuery = qScopeGuard([&sql] { sql.Close(); });
        sql.SetSql(QStringLiteral("select CNAME, CSTATE from COMPUTER"));
        sql.Open();
        for (; !sql.Eof(); sql.Next())
            rows.emplace_back(sql.Text(QStringLiteral("CNAME")), sql.Text(QStringLiteral("CSTATE")));
    }
    // Registration looks cards up on the same scratch query, so the rows
    // are read first.
    for (const auto& [name, state] : rows) {
        // Rows with an empty name are skipped.
        if (name.isEmpty())
            continue;
        // Each row is registered without a connection, so its entry is restored from the state
        // text.
        RegisterComputer(nullptr, name, QString(), ReadComputerState(state));
    }
    // Only from now on may SaveAllComputers delete rows of unregistered names; before this, every
    // row would look unregistered.
    ComputersLoaded = true;
}

void SaveComputerState(const tcomputer& computer) {
    try {
        StoreComputerState(computer);
    } catch (const std::exception& error) {
        // On failure the name is marked unsaved with the reason and announced, and tnotstored is
        // thrown carrying the original error.
        Unsaved[computer.ComputerName].Reason = ReasonOf(error);
        AnnounceStorage();
        throw tnotstored(Tr("The state of computer %1").arg(computer.ComputerName), error,
                         Tr("The console stores it as soon as the database takes it."));
    }
    // A success clears an earlier mark, and the announcement happens only when there was one.
    if (Unsaved.erase(computer.ComputerName) > 0)
        AnnounceStorage();
}

void StoreComputerState(const tcomputer& computer) {
    data->WriteComputerState(computer.ComputerName, ComputerStateText(StoredStateOf(computer)));
}

void SaveAllComputers() {
    // Every entry gets its chance; the first failure is raised at the end.
    std::exception_ptr failure;
    for (const tcomputer* computer : ComputerList) {
        try {
            SaveComputerState(*computer);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // Rows of unregistered names are deleted only once LoadComputers has run.
    if (ComputersLoaded) {
        try {
            DeleteUnregisteredRows();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

const std::map<QString, tunsaved>& UnsavedComputers() {
    return Unsaved;
}

void MarkLoginRefused(const tcomputer& computer, const std::exception& error) {
    // The mark stays until a later save or retry stores the entry.
    tunsaved& entry = Unsaved[computer.ComputerName];
    entry.Reason = ReasonOf(error);
    entry.LoginRefused = true;
    AnnounceStorage();
}

void RetryUnsavedComputers() {
    // Nothing to do without marks or without the data module.
    if (Unsaved.empty() || !data)
        return;
    bool changed = false;
    // Names are copied first because the loop erases from the map.
    std::vector<QString> names;
    for (const auto& [name, entry] : Unsaved)
        names.push_back(name);
    for (const QString& name : names) {
        const tcomputer* computer = FindComputer(name);
        try {
            // A name no longer registered has nothing to store, so its mark is simply dropped.
            if (computer)
                StoreComputerState(*computer);
            Unsaved.erase(name);
            changed = true;
        } catch (const std::exception& error) {
            QString& reason = Unsaved[name].Reason;
            // A changed reason alone also counts as a change, so the announced text follows it.
            changed = changed || reason != ReasonOf(error);
            reason = ReasonOf(error);
        } catch (...) {
        }
    }
    if (changed)
        AnnounceStorage();
}

QString UnsavedText(bool retrying) {
    // An empty text means everything is stored; AnnounceStorage relies on this.
    if (Unsaved.empty())
        return {};
    QStringList names;
    QStringList refused;
    QStringList reasons;
    for (const auto& [name, entry] : Unsaved) {
        names << name;
        if (entry.LoginRefused)
            refused << name;
        // Only distinct reasons are kept, in the order their names come in the map.
        if (!reasons.contains(entry.Reason))
            reasons << entry.Reason;
    }
    // In the registry's natural order (PC2 before PC10).
    std::stable_sort(names.begin(), names.end(), ComputerNameBefore);
    std::stable_sort(refused.begin(), refused.end(), ComputerNameBefore);
    const QString file = data ? data->DatabasePath() : QString();
    QString text = Tr("Not stored in the database %1 (%2): the state of %3.")
                       .arg(file, reasons.join(QStringLiteral("; ")), names.join(QStringLiteral(", ")));
    if (!refused.isEmpty())
        text += QLatin1Char(' ') +
                Tr("Login refused, the station stays locked: %1.").arg(refused.join(QStringLiteral(", ")));
    // With retrying set, the sentence that the console keeps trying is appended.
    return retrying ? text + QLatin1Char(' ') + Tr("The console keeps trying to store it.") : text;
}
