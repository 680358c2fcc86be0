#include "common/clock.h"

#include <cmath>
#include <optional>

namespace lumoraclock {
namespace {
std::optional<QDateTime> fixedNow;

constexpr int64_t MsPerDay = 86400000;

// 1899-12-30 00:00 local time as a naive (time-zone free) reference: the
// timestamp counts calendar days and the wall-clock time of day.
const QDate Epoch(1899, 12, 30);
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

void SetFixed(const QDateTime& now) {
    fixedNow = now;
}

void Advance(int64_t ms) {
    if (fixedNow)
        fixedNow = fixedNow->addMSecs(ms);
}

void Release() {
    fixedNow.reset();
}

} // namespace lumoraclock
