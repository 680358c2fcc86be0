#pragma once

#include <QDateTime>
#include <cstdint>

// The system's one point-in-time type: days since 1899-12-30 (local time),
// the fraction being the time of day. It is what DATETIME columns and the
// computer-state text store. Durations are computed on whole milliseconds.
using timestamp = double;

namespace lumoraclock {

// The current local time. Billing and timers read it here, never from the
// wall clock directly, so that tests can set and move it.
timestamp Now();
QDateTime NowDateTime();

// Conversions between the timestamp, Qt's local date-time and whole
// milliseconds since 1899-12-30 00:00 (rounded to the nearest millisecond).
timestamp FromDateTime(const QDateTime& dateTime);
QDateTime ToDateTime(timestamp t);
int64_t ToMs(timestamp t);
timestamp FromMs(int64_t ms);

// How far the local wall-clock time moved other than the steady clock
// since the previous call: a step of the system clock or a change of the
// local time's UTC offset (daylight saving, another time zone). 0 at the
// first call and after the clock was fixed or released. The steady clock
// counts the time the machine was suspended, so a suspend is no change.
// With offsetChangeMs, the part of the shift that is a change of the UTC
// offset is given there (the rest is a step of the clock).
int64_t TakeWallClockShift(int64_t* offsetChangeMs = nullptr);

// Session times (logins, logouts) are local times in the UTC offset in
// force now: a change of the offset shifts them like a step of the clock.
// The wall clock at session time ms: the local time it read then, and the
// milliseconds from then until its UTC offset changed next (-1: unknown).
struct twallclock {
    int64_t localMs = 0;
    int64_t untilChangeMs = -1;
};
twallclock WallClockAt(int64_t ms);
// The session time of a reading of the wall clock (in its own UTC offset).
timestamp SessionTime(const QDateTime& wallClock);
// The UTC offset (ms) of the session times held now: the offset at the last
// TakeWallClockShift, whose corrections brought them into it (the offset in
// force now when the clock was not read yet, which then counts as read).
int64_t SessionOffsetMs();
// The UTC offset of the local time ms (on the timestamp's scale) in the
// system's time zone, in ms: the one in force then, or the one after the
// change when the clock showed that time twice (autumn) or skipped it
// (spring). Earlier is the offset of its first showing when it was shown
// twice, else the same.
struct tlocaloffset {
    int64_t offsetMs = 0;
    int64_t earlierMs = 0;
    bool skipped = false;
};
tlocaloffset OffsetAtLocalTime(int64_t ms);

// Whether time synchronisation has set the clock (see
// platform::ClockSynchronized); the fixed clock tells what SetSynchronized
// said, true unless told otherwise.
bool IsSynchronized();

// Test seam: a fixed clock that only moves when told to. Advance lets time
// pass; Step sets the clock as an operator or time synchronisation does
// (the steady clock does not move).
void SetFixed(const QDateTime& now);
void Advance(int64_t ms);
void Step(int64_t ms);
void SetSynchronized(bool synchronized);
void Release(); // back to the real clock

} // namespace lumoraclock
