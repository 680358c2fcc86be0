#include "platform/clockwatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <sys/timex.h>
#include <unistd.h>

namespace platform {

ClockWatch::ClockWatch(QObject* parent)
    : QObject(parent) {}

ClockWatch::~ClockWatch() {
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ClockWatch::Start() {
    if (m_fd >= 0)
        return true;
    m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        return false;
    Arm();
    if (m_fd < 0)
        return false;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ClockWatch::Readable);
    return true;
}

void ClockWatch::Arm() {
    // An absolute expiry far beyond any real date: the timer never fires,
    // it only gets cancelled when the clock is set.
    itimerspec expiry{};
    expiry.it_value.tv_sec = time_t(7258118400); // 2200-01-01
    if (::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr) != 0) {
        // Without an armed timer nothing can be noticed any more.
        if (m_notifier)
            m_notifier->setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
    }
}

bool ClockWatch::TakeChange() {
    if (m_fd < 0)
        return false;
    uint64_t expirations = 0;
    const ssize_t n = ::read(m_fd, &expirations, sizeof(expirations));
    if (n >= 0)
        return false; // an expiry cannot happen; nothing to report
    if (errno != ECANCELED)
        return false; // EAGAIN: nothing happened
    Arm();
    return true;
}

void ClockWatch::Readable() {
    if (TakeChange())
        emit ClockChanged();
}

bool ClockSynchronized() {
    timex reading{}; // modes 0: only reads
    return ::adjtimex(&reading) != TIME_ERROR;
}

int64_t BootTimeMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace platform
