#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <exception>

// The station's log: dated entries appended to a text file beside the
// program, kept below a size limit by cutting whole old lines from its
// front. Nothing reads the file back; it is for the operator. Never pass a
// secret (the exit password, a protocol line) to these functions.

// The limit every station caller uses.
inline constexpr int64_t StationLogLimit = 102400;

// The program's full path with the extension of its file name replaced by
// ".log" (appended when the name has none): /opt/lumora/lumora gives
// /opt/lumora/lumora.log.
QString ProgramLogFileName(const QString& programPath);

// The file LogText and LogException write to: ProgramLogFileName of the
// running program unless set otherwise (tests point it elsewhere).
QString LogFileName();
void SetLogFileName(const QString& fileName);

// The date and time as the entries show them: the locale's short date, a
// blank and its long time without a time zone; the time is left out at
// exactly midnight.
QString LogDateTimeText(const QDateTime& dateTime);

// Appends one entry (the text, UTF-8) to the file, first cutting whole old
// lines from the front when the file would grow over limit bytes (0 or less:
// no limit). Dated and spaced: date line, CR LF, text; dated only: date, two
// blanks, text; the entry then ends with CR LF (unless it already does) and,
// when spaced, one more CR LF. True when the entry was written; never throws.
bool AppendLog(const QString& fileName, const QString& text, int64_t limit, bool spaced, bool dated);
bool LogTextTo(const QString& fileName, const QString& text, int64_t limit);
bool LogText(const QString& text, int64_t limit);
bool LogExceptionTo(const QString& fileName, const std::exception& error, int64_t limit);
bool LogException(const std::exception& error, int64_t limit);
