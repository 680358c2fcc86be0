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

// Test seam: a fixed clock that only moves when told to.
void SetFixed(const QDateTime& now);
void Advance(int64_t ms);
void Release(); // back to the real clock

} // namespace lumoraclock
