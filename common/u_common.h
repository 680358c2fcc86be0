#pragma once

#include <QByteArray>
#include <QString>

// Text helpers of the station protocol and the settings files, shared by the
// server and the station.

// Splits S at the first occurrence of separator (case-sensitive): token gets
// the text before it with leading and trailing bytes <= 32 removed, and S keeps
// only the text after the separator, untrimmed. Without the separator both
// become empty (a last item not followed by the separator is dropped).
void SplitAt(QByteArray& S, const QByteArray& separator, QByteArray& token);
void SplitAt(QString& S, const QString& separator, QString& token);

// Splits a line at its first blank into the command word and the argument,
// both trimmed of bytes <= 32. A line without a blank is the whole command,
// untrimmed, with an empty argument.
void SplitCommand(const QByteArray& line, QByteArray& command, QByteArray& argument);
void SplitCommand(const QString& line, QString& command, QString& argument);

// Removes leading and trailing characters <= 32 (blanks and control characters
// only; unlike QString::trimmed(), which keeps \x01 and strips Unicode spaces).
QByteArray TrimControl(const QByteArray& s);
QString TrimControl(const QString& s);

// Every IPv4 address of the interfaces that are up, loopback excluded, in
// interface order, each followed by CR LF; empty when there is none.
QByteArray LocalAddressList();

// The computer's name as GetComputerNameText gives it, read once at the first
// call and never refreshed.
const QString& LocalComputerName();

// How long a station link may go without the peer's kernel acknowledging
// anything before it is taken for dead: both ends hand this to the kernel
// (unacknowledged data, and keep-alive probes once the link is idle), so a
// peer that is merely slow, busy or stopped keeps its link, whatever its
// program writes or fails to write. With the station's ECHO every 5 s and
// the console's TIME or ECHO about every 10 s, each end notices a dead link
// within about 25 to 30 s.
inline constexpr int LinkDeadAfterMs = 20000;
// Keep-alive on an idle link: the first probe after this many seconds
// without traffic, then one every LinkProbeIntervalS.
inline constexpr int LinkIdleBeforeProbeS = 10;
inline constexpr int LinkProbeIntervalS = 5;

// Has the kernel watch a connected TCP socket of the station link:
// keep-alive probes and a limit on unacknowledged data (TCP_USER_TIMEOUT),
// so that a dead peer ends the connection with ETIMEDOUT about
// LinkDeadAfterMs after it stopped answering. False when an option could not
// be set.
bool WatchLinkLiveness(int socket);
