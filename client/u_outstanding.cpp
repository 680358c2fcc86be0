/*
 * Keeps what the station owes the server in memory and mirrors it to a small text file. The
 * constructor loads the file, repairing or refusing what cannot be right. Each change that must
 * outlive the process then rewrites the whole file through Save: a new session, added pages or a
 * logout, and settled or removed items. New items take the next number after m_lastSeq within the
 * current epoch, and StampOf joins the two for the server. MarkWritten changes only a flag that is
 * never stored, so it does not save.
 */
#include "client/u_outstanding.h"

#include "client/qklogfile.h"
#include "platform/durable.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <limits>

// The file holds one value per line, a key and its fields separated by
// blanks:
//   epoch <16 hex digits>
//   seq <the last number given out>
//   session <token, or - for none>
//   item <number> <M|C|L> <pages> <token, or -> <logout confirmed, ms since
//        1970 UTC; 0 for pages>
// Items are in increasing number order; none is above seq.

namespace {

// Sixteen hex digits hold the 64 random bits NewEpoch draws.
constexpr int EpochLength = 16;

bool IsHex(const QByteArray& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

// An empty token is written as "-" so that an item line always splits into exactly six
// blank-separated fields.
QByteArray TokenField(const QByteArray& token) {
    return token.isEmpty() ? QByteArrayLiteral("-") : token;
}

// A token field read back: "-" is none; anything else must be a token.
bool ReadToken(const QByteArray& field, QByteArray& token) {
    if (field == "-") {
        token.clear();
        return true;
    }
    if (!IsSessionToken(field))
        return false;
    token = field;
    return true;
}

// toLongLong also takes a leading '+' and negative numbers; both are refused here, as is a number
// out of range, so "+5" and "-1" fail.
bool ReadNumber(const QByteArray& field, int64_t& value) {
    bool ok = false;
    value = field.toLongLong(&ok, 10);
    return ok && value >= 0 && !field.startsWith('+');
}

void Log(const QString& text) {
    LogText(text, StationLogLimit);
}

} // namespace

// Only ASCII letters and digits, so a token can never contain a blank, a newline or the "-" that
// marks no session in the file.
bool IsSessionToken(const QByteArray& text) {
    return !text.isEmpty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

toutstanding::toutstanding(const QString& fileName)
    : m_fileName(fileName) {
    Load();
}

// An unset or relative XDG_STATE_HOME is ignored, and the home folder's .local/state is used
// instead.
QString toutstanding::DefaultFileName() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/lumora/outstanding");
}

// For example, 0xABC drawn becomes "0000000000000ABC". The count is reset, so the first item of
// the new epoch is numbered 1.
void toutstanding::NewEpoch() {
    m_epoch = QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                  .rightJustified(EpochLength, '0')
                  .toUpper();
    m_lastSeq = 0;
}

void toutstanding::Load() {
    QFile file(m_fileName);
    // A file that does not exist starts a new sequence without a log line; one that exists but
    // cannot be opened is logged as lost.
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.exists())
            Log(QStringLiteral("Cannot read %1: %2; what was owed to the server is lost")
                    .arg(m_fileName, file.errorString()));
        NewEpoch();
        return;
    }
    // A trailing newline yields an empty last element, which the loop skips.
    const QList<QByteArray> lines = file.readAll().split('\n');
    int number = 0;
    int64_t highestItem = 0;
    const auto refuse = [&](const QString& why) {
        Log(QStringLiteral("%1, line %2 refused: %3").arg(m_fileName).arg(number).arg(why));
    };
    for (const QByteArray& line : lines) {
        ++number;
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        const QByteArray& key = fields[0];
        // Upper-cased so that a read epoch has the same form NewEpoch produces and StampOf sends.
        if (key == "epoch" && fields.size() == 2 && fields[1].size() == EpochLength && IsHex(fields[1])) {
            m_epoch = fields[1].toUpper();
        } else if (key == "seq" && fields.size() == 2 && ReadNumber(fields[1], m_lastSeq)) {
        } else if (key == "session" && fields.size() == 2 && ReadToken(fields[1], m_session)) {
        } else if (key == "item" && fields.size() == 6) {
            toweditem item;
            int64_t pages = 0;
            const QByteArray& kind = fields[2];
            // Numbers must rise strictly from line to line: in items 3, 5, 4 the 4 is refused
            // because it is not above 5. Zero is refused because numbering starts at 1.
            if (!ReadNumber(fields[1], item.Seq) || item.Seq == 0 || item.Seq <= highestItem) {
                refuse(QStringLiteral("not a number above the one before"));
                continue;
            }
            if (kind != "M" && kind != "C" && kind != "L") {
                refuse(QStringLiteral("unknown kind"));
                continue;
            }
            item.Kind = toweditem::tkind(kind[0]);
            const bool logout = item.Kind == toweditem::Logout;
            // A logout must carry 0 pages; a page count must be between 1 and the int32 maximum.
            if (!ReadNumber(fields[3], pages) || (logout ? pages != 0 : pages <= 0) ||
                pages > std::numeric_limits<int32_t>::max()) {
                refuse(QStringLiteral("not a page count"));
                continue;
            }
            item.Pages = int32_t(pages);
            if (!ReadToken(fields[4], item.Session)) {
                refuse(QStringLiteral("not a session"));
                continue;
            }
            if (!ReadNumber(fields[5], item.ConfirmedMs) || (!logout && item.ConfirmedMs != 0)) {
                refuse(QStringLiteral("not a time of confirmation"));
                continue;
            }
            // Read back, an item may have reached the server before.
            item.Written = true;
            highestItem = item.Seq;
            m_items.push_back(item);
        } else {
            refuse(QStringLiteral("not a value the station writes"));
        }
    }
    // With no epoch line the read items are renumbered from 1, so items 7 and 9 become 1 and 2,
    // and highestItem follows.
    if (m_epoch.isEmpty()) {
        // Without its name the sequence cannot go on: a new one starts, and
        // what was owed is sent in it.
        Log(QStringLiteral("%1 has no sequence; a new one starts").arg(m_fileName));
        NewEpoch();
        int64_t seq = 0;
        for (toweditem& item : m_items)
            item.Seq = ++seq;
        highestItem = seq;
    }
    // A missing or low seq line is raised so that the next ++m_lastSeq never hands out a number an
    // item already holds.
    if (m_lastSeq < highestItem) {
        Log(QStringLiteral("%1: the last number is below an item's; it is raised").arg(m_fileName));
        m_lastSeq = highestItem;
    }
}

void toutstanding::Save() {
    QByteArray text = "epoch " + m_epoch + "\nseq " + QByteArray::number(m_lastSeq) + "\nsession " +
                      TokenField(m_session) + '\n';
    for (const toweditem& item : m_items)
        text += "item " + QByteArray::number(item.Seq) + ' ' + char(item.Kind) + ' ' +
                QByteArray::number(item.Pages) + ' ' + TokenField(item.Session) + ' ' +
                QByteArray::number(item.ConfirmedMs) + '\n';
    // QSaveFile writes beside the target and replaces it only on commit, so the folder must exist
    // first.
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    QSaveFile file(m_fileName);
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && durable::Commit(file);
    // Logged only on the first failure in a row; a successful save clears the flag, so the next
    // failure is logged again.
    if (!written && !m_saveFailureLogged)
        Log(QStringLiteral("Cannot keep what is owed to the server in %1: %2")
                .arg(m_fileName, file.errorString()));
    m_saveFailureLogged = !written;
}

void toutstanding::SetSession(const QByteArray& token) {
    // A token that is not valid is stored as none, and the file is rewritten only when the session
    // actually changes.
    const QByteArray session = IsSessionToken(token) ? token : QByteArray();
    if (session == m_session)
        return;
    m_session = session;
    Save();
}

toweditem& toutstanding::AddPages(toweditem::tkind kind, int64_t pages) {
    // Negative counts become 0, and counts above the int32 maximum are capped there.
    pages = std::clamp<int64_t>(pages, 0, std::numeric_limits<int32_t>::max());
    if (!m_items.empty()) {
        toweditem& last = m_items.back();
        // Merging stops before overflow: with last.Pages at 2147483600, adding 100 pages starts a
        // new item.
        if (!last.Written && last.Kind == kind && last.Session == m_session &&
            pages <= std::numeric_limits<int32_t>::max() - last.Pages) {
            last.Pages += int32_t(pages);
            Save();
            return last;
        }
    }
    m_items.push_back({++m_lastSeq, kind, int32_t(pages), m_session, false, 0});
    Save();
    return m_items.back();
}

toweditem& toutstanding::AddLogout() {
    // A second confirmation in the same session returns the existing logout unchanged and writes
    // nothing.
    for (toweditem& item : m_items)
        if (item.Kind == toweditem::Logout && item.Session == m_session)
            return item;
    m_items.push_back(
        {++m_lastSeq, toweditem::Logout, 0, m_session, false, QDateTime::currentMSecsSinceEpoch()});
    Save();
    return m_items.back();
}

bool toutstanding::LogoutOwedFor(const QByteArray& session) const {
    // Normalised as SetSession does, so an invalid token matches the items that were stored with
    // no session.
    const QByteArray token = IsSessionToken(session) ? session : QByteArray();
    return std::any_of(m_items.begin(), m_items.end(), [&](const toweditem& item) {
        return item.Kind == toweditem::Logout && item.Session == token;
    });
}

bool toutstanding::LogoutOwed() const {
    return std::any_of(m_items.begin(), m_items.end(),
                       [](const toweditem& item) { return item.Kind == toweditem::Logout; });
}

// The server names the highest number it has taken. Items are kept in ascending order, so this
// removes a leading run of them.
bool toutstanding::SettleUpTo(int64_t seq) {
    const auto before = m_items.size();
    std::erase_if(m_items, [seq](const toweditem& item) { return item.Seq <= seq; });
    if (m_items.size() == before)
        return false;
    Save();
    return true;
}

void toutstanding::Remove(toweditem::tkind kind) {
    if (std::erase_if(m_items, [kind](const toweditem& item) { return item.Kind == kind; }) > 0)
        Save();
}

void toutstanding::RemoveItem(int64_t seq) {
    if (std::erase_if(m_items, [seq](const toweditem& item) { return item.Seq == seq; }) > 0)
        Save();
}

// Not saved: Written is not part of the file, and Load marks every read item as written anyway.
void toutstanding::MarkWritten(int64_t seq) {
    for (toweditem& item : m_items)
        if (item.Seq == seq)
            item.Written = true;
}

// For example "0000000000000ABC:5" for item 5 of that epoch.
QByteArray toutstanding::StampOf(const toweditem& item) const {
    return m_epoch + ':' + QByteArray::number(item.Seq);
}
