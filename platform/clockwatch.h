#pragma once

#include <QObject>
#include <cstdint>

class QSocketNotifier;

// Noticing that the system clock was set (the stand-in for the WM_TIMECHANGE
// message): a timerfd on CLOCK_REALTIME armed far in the future with
// TFD_TIMER_CANCEL_ON_SET. Any discontinuous change of the wall clock (a
// settimeofday, a step by time synchronisation) cancels it, which makes it
// readable; the watch then reports the change once and arms itself again.
// Slewing the clock does not count. Main thread.
namespace platform {

class ClockWatch : public QObject {
    Q_OBJECT
public:
    explicit ClockWatch(QObject* parent = nullptr);
    ~ClockWatch() override;

    // Arms the timer and starts watching. False when the kernel offers no
    // such timer (the watch then never reports anything).
    bool Start();
    bool IsActive() const { return m_fd >= 0; }

    // True when the clock was set since the last call (or since Start);
    // re-arms the timer. Never blocks. The clock tick calls it before it
    // remembers a new moment, so a change is never hidden by a tick that
    // ran between the change and its notification.
    bool TakeChange();

signals:
    // The system clock was set.
    void ClockChanged();

private:
    void Arm();
    void Readable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

// True when time synchronisation has set the system clock and keeps it
// (the kernel reports it synchronised); false on a clock nobody has set
// since the machine started, or one set by hand.
bool ClockSynchronized();

// Milliseconds of CLOCK_BOOTTIME: steady, unaffected by setting the wall
// clock, and counting the time the machine was suspended (so a suspend is
// never mistaken for a clock change).
int64_t BootTimeMs();

} // namespace platform
