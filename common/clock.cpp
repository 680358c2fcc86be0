#include "common/clock.h"

#include "platform/clockwatch.h"

#include <QTimeZone>
#include <cmath>
#include <optional>

namespace lumoraclock {
namespace {
std::optional<QDateTime> fixedNow;

constexpr int64_t MsPerDay = 86400000;

// 1899-12-30 00:00 local time as a naive (time-zone free) reference: the
// timestamp counts calendar days and the wall-clock time of day.
const QDate Epoch(1899, 12, 30);
// 1970-01-01 00:00 on the same scale.
const int64_t UnixEpochMs = Epoch.daysTo(QDate(1970, 1, 1)) * MsPerDay;

// What the fixed clock says of its synchronisation.
bool fixedSynchronized = true;

// How far Step moved the fixed clock beyond the time that passed.
int64_t stepped = 0;

// The wall clock (ms of local time) and the steady clock at the last
// TakeWallClockShift.
struct treading {
    int64_t wallMs;
    int64_t steadyMs;
    int64_t offsetMs;
};
std::optional<treading> lastReading;

// The fixed clock's steady clock moves with the time that passes on it.
int64_t SteadyMs() {
    return fixedNow ? fixedNow->toMSecsSinceEpoch() - stepped : platform::BootTimeMs();
}

// The UTC offset in force now, in ms.
int64_t OffsetNowMs() {
    return int64_t(NowDateTime().offsetFromUtc()) * 1000;
}
} // namespace

QDateTime NowDateTime() {
    return fixedNow ? *fixedNow : QDateTime::currentDateTime();
}

timestamp Now() {
    return FromDateTime(NowDateTime());
}

int64_t ToMs(timestamp t) {
    return static_cast<int64_t>(std::llround(t * MsPerDay));
}

timestamp FromMs(int64_t ms) {
    return static_cast<double>(ms) / MsPerDay;
}

timestamp FromDateTime(const QDateTime& dateTime) {
    const int64_t days = Epoch.daysTo(dateTime.date());
    const int64_t msOfDay = dateTime.time().msecsSinceStartOfDay();
    return FromMs(days * MsPerDay + msOfDay);
}

QDateTime ToDateTime(timestamp t) {
    const int64_t ms = ToMs(t);
    int64_t days = ms / MsPerDay;
    int64_t rest = ms % MsPerDay;
    if (rest < 0) {
        rest += MsPerDay;
        --days;
    }
    return QDateTime(Epoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest)));
}

int64_t TakeWallClockShift(int64_t* offsetChangeMs) {
    const QDateTime wall = NowDateTime();
    const treading now{ToMs(FromDateTime(wall)), SteadyMs(), int64_t(wall.offsetFromUtc()) * 1000};
    const int64_t shift =
        lastReading ? (now.wallMs - lastReading->wallMs) - (now.steadyMs - lastReading->steadyMs) : 0;
    if (offsetChangeMs)
        *offsetChangeMs = lastReading ? now.offsetMs - lastReading->offsetMs : 0;
    lastReading = now;
    return shift;
}

int64_t SessionOffsetMs() {
    if (!lastReading)
        TakeWallClockShift();
    return lastReading->offsetMs;
}

tlocaloffset OffsetAtLocalTime(int64_t ms) {
    const auto offsetAt = [](int64_t utcMs) {
        return int64_t(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
    };
    // The offsets in force a day before and a day after are the candidates;
    // one fits when the local time read in it comes out in it again.
    const int64_t asUtc = ms - UnixEpochMs;
    const int64_t before = offsetAt(asUtc - MsPerDay);
    const int64_t after = offsetAt(asUtc + MsPerDay);
    const bool beforeFits = offsetAt(asUtc - before) == before;
    const bool afterFits = offsetAt(asUtc - after) == after;
    tlocaloffset local;
    local.offsetMs = beforeFits && !afterFits ? before : after;
    local.earlierMs = beforeFits && afterFits ? before : local.offsetMs;
    local.skipped = !beforeFits && !afterFits;
    return local;
}

twallclock WallClockAt(int64_t ms) {
    const int64_t utcMs = ms - UnixEpochMs - OffsetNowMs();
    twallclock wall;
    wall.localMs =
        utcMs + UnixEpochMs + int64_t(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (zone.hasTransitions()) {
        const QTimeZone::OffsetData next =
            zone.nextTransition(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC));
        if (next.atUtc.isValid())
            wall.untilChangeMs = next.atUtc.toMSecsSinceEpoch() - utcMs;
    }
    return wall;
}

timestamp SessionTime(const QDateTime& wallClock) {
    return FromMs(wallClock.toMSecsSinceEpoch() + UnixEpochMs + OffsetNowMs());
}

void SetFixed(const QDateTime& now) {
    fixedNow = now;
    lastReading.reset();
}

void Advance(int64_t ms) {
    if (fixedNow)
        fixedNow = fixedNow->addMSecs(ms);
}

void Step(int64_t ms) {
    if (!fixedNow)
        return;
    fixedNow = fixedNow->addMSecs(ms);
    stepped += ms;
}

bool IsSynchronized() {
    return fixedNow ? fixedSynchronized : platform::ClockSynchronized();
}

void SetSynchronized(bool synchronized) {
    fixedSynchronized = synchronized;
}

void Release() {
    fixedNow.reset();
    fixedSynchronized = true;
    stepped = 0;
    lastReading.reset();
}

} // namespace lumoraclock
