#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <unordered_set>
#include <vector>

// Counts the pages that this computer's users print, so that the server can
// charge them. Every print queue of the print server (CUPS) present when the
// station starts gets one monitor thread; the thread follows the queue's job
// events, keeps a table of the jobs that come from this computer and hands
// the pages not yet reported to the main thread through PageReports().

typedef struct _http_s http_t;

// One job followed by a monitor. PagesTotal is the print server's count of
// impressions, which already includes every copy.
struct tprintjob {
    uint32_t JobId = 0;
    int32_t Copies = 1;
    bool Color = false;
    uint32_t PagesReported = 0;
    int32_t PagesTotal = 0;
};

// Names of printers that write files rather than paper; a queue whose name
// begins with one of them (case-sensitive) is not watched. Queue names cannot
// hold blanks, so a name with blanks is also listed with underscores, the
// form such a queue gets when it is set up on this system.
extern const QStringList SkippedPrinterPrefixes;

// Carries the page counts from the monitor threads to the main thread. The
// signal is always emitted in the main thread.
class tpagereports : public QObject {
    Q_OBJECT
public:
    tpagereports();

signals:
    void PagesPrinted(quint32 pages, bool color);
};

// The one carrier; first call it from the main thread.
tpagereports* PageReports();

class tprintermonitor : public QThread {
    Q_OBJECT
public:
    // Connects to the print server and subscribes to the queue's job events;
    // Opened() tells whether that worked. The thread is not started here.
    explicit tprintermonitor(const QString& printerName);
    ~tprintermonitor() override;

    bool Opened() const { return SubscriptionId > 0; }
    const QString& PrinterName() const { return Name; }

    // Asks the thread to end and wakes its wait at once.
    void RequestStop();
    bool StopRequested() const { return Stopping.load(); }

protected:
    void run() override;

private:
    enum class tpoll { Ok, Lost, Failed };

    bool Subscribe();
    bool Renew();
    void CancelSubscription();
    tpoll Poll();
    void HandleEvent(const QByteArray& event, uint32_t jobId, int impressions);
    void AddJob(uint32_t jobId);
    bool ReadNewestJob();
    void ReportPages();
    bool WaitStop(int ms);
    void Fail(const QString& what);

    QString Name;
    QByteArray PrinterUri;
    QByteArray User;
    http_t* PrinterHandle = nullptr;
    int SubscriptionId = 0;
    int NextSequence = 1;
    qint64 RenewAt = 0;
    int CurrentJob = -1;
    std::vector<tprintjob> Jobs;
    // The newest job the queue held when the subscription began: a job
    // after it whose job-created event was dropped (the server keeps a
    // limited number of events per subscription) is taken up from its later
    // events.
    uint32_t NewestOldJob = 0;
    // Jobs already dealt with (counted to the end, or not this computer's).
    std::unordered_set<uint32_t> Handled;
    std::atomic<bool> Stopping{false};
};

// The print server the monitors talk to: a socket path ("/run/cups/cups.sock"),
// a host or host:port. Empty (the default) means libcups' own choice
// (CUPS_SERVER, client.conf, the local socket).
void SetPrintServer(const QString& server);
QString PrintServer();

// Starts a monitor for every queue present now, in list order, except the
// skipped ones; returns the names of the queues being watched. Monitors are
// stopped by StopPrinterMonitors, which also runs when the application quits.
QStringList StartPrinterMonitors();

// Starts one monitor; true when the printer could be opened and watched.
bool StartPrinterMonitor(const QString& printerName);

// Wakes every monitor, asks it to end and waits for all of them, at most
// timeoutMs in total; true when every monitor ended in time.
bool StopPrinterMonitors(int timeoutMs = 5000);

// True when a job's originating host names this computer: "localhost", a
// loopback address, one of this computer's addresses, or its name in any
// letter case (a leading "\\" is ignored).
bool IsLocalMachine(const QString& name);

// Whether a job comes from this computer, from its job-originating-host-name
// (empty when the server did not send it) and whether the server sent its
// job-originating-user-name. The server hides both from anyone not the job's
// owner: a job without a host is this computer's only when its user name was
// sent.
bool IsLocalJob(const QString& originatingHost, bool userNameSent);

// Whether a job prints in colour, from its ColorModel when it has one, else
// from its print-color-mode; a job with neither prints in monochrome.
bool IsColorJob(const QString& colorModel, const QString& printColorMode);

// Whether a queue is left unwatched (its name begins with a skipped prefix).
bool IsSkippedPrinter(const QString& name);
