#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <vector>

// Counts the pages that this computer's users print, so that the server can
// charge them. Every print queue of the print server (CUPS) present when the
// station starts gets one monitor thread. The thread follows the queue's job
// events as a hint of when to look, and counts from the jobs themselves: each
// job's own count of pages printed, compared with what has already been
// counted for that job. The pages not yet counted go to the main thread
// through PageReports(). So every printed page is counted once, whatever
// events the print server drops, repeats or numbers anew after a restart.
// What has been counted per job is kept in a small file, so a restarted
// station goes on with the jobs it was counting. A print server that does
// not answer is asked again and again (a short pause between tries); the
// pages printed meanwhile are counted once it answers.

typedef struct _http_s http_t;
struct _ipp_s;

// One job of the queue, as the monitor knows it. A job is named by its id
// together with its creation time: the print server may give an id again
// after a crash, never with the same creation time.
struct tprintjob {
    uint32_t JobId = 0;
    int32_t CreatedAt = 0;
    // Counted: a job of this computer that arrived while the station ran;
    // the others (older jobs, other computers' jobs) are only remembered.
    bool Counted = false;
    bool Color = false;
    // The job's pages printed (the print server's impressions, which already
    // include every copy) up to which the pages have been handed over.
    int32_t PagesReported = 0;
    uint64_t Touched = 0; // when last seen, for keeping the table small
    // Read from the counted-jobs file and not looked at since: a kept count
    // above the pages the job has printed is refused at the first look.
    bool Kept = false;
    // The kept count was refused: the job's count at the next look becomes
    // the mark, and nothing is charged for the pages before it.
    bool Resync = false;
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
    // Connects to the print server, takes note of the jobs the queue holds
    // (they are not counted, unless the station was counting them when it
    // last ran) and subscribes to the queue's job events; Opened() tells
    // whether that worked. The thread is not started here.
    explicit tprintermonitor(const QString& printerName);
    ~tprintermonitor() override;

    bool Opened() const { return SubscriptionId > 0; }
    const QString& PrinterName() const { return Name; }

    // Asks the thread to end and wakes its wait at once.
    void RequestStop();
    bool StopRequested() const { return Stopping.load(); }
    // Whether a request still waiting for the server is given up: when the
    // thread is to end, or the server has not answered for a long time.
    bool GivesUp() const;

protected:
    void run() override;

private:
    enum class tpoll { Ok, Events, Lost, Failed };
    // A job as the print server describes it.
    struct tjobstate {
        uint32_t JobId = 0;
        int32_t CreatedAt = 0;
        int32_t CompletedAt = 0;
        int State = 0;
        int32_t Impressions = 0;
        QString Host;
        bool UserNameSent = false;
        QString ColorModel;
        QString PrintColorMode;
    };

    _ipp_s* NewRequest(int operation) const;
    _ipp_s* Request(_ipp_s* request);
    bool Connect();
    void Disconnect();
    bool Subscribe();
    bool Renew();
    void CancelSubscription(int id);
    tpoll Poll();
    bool Cycle();
    bool ScanJobs(bool start);
    bool GetJobs(const char* which, int limit, std::vector<tjobstate>* jobs);
    const tprintjob& Count(const tjobstate& job, bool start);
    void Forget();
    bool WaitStop(int ms);

    QString Name;
    QByteArray PrinterUri;
    QByteArray User;
    http_t* PrinterHandle = nullptr;
    std::atomic<qint64> RequestStarted{0};
    int SubscriptionId = 0;
    // A subscription left behind when the server stopped answering; it is
    // cancelled once the server answers again.
    int StaleSubscription = 0;
    int NextSequence = 1;
    qint64 RenewAt = 0;
    // The jobs known, by id and creation time.
    std::vector<tprintjob> Jobs;
    uint64_t Clock = 0;
    uint64_t Polls = 0;
    // The newest completion time seen: finished jobs are looked at back to
    // it, so a job that ends between two looks is still counted whole.
    int32_t CompletedSince = 0;
    // A job of this computer was not finished at the last look.
    bool Printing = false;
    bool LookAgain = true;
    std::atomic<bool> Stopping{false};
};

// Sets the file that keeps, across restarts of the station, how far each
// recent job of this computer has been counted; by default
// $XDG_STATE_HOME/lumora/printedjobs ($HOME/.local/state when XDG_STATE_HOME
// is not set).
void SetCountedJobsFileName(const QString& fileName);

// The print server the monitors talk to: a socket path ("/run/cups/cups.sock"),
// a host or host:port. Empty (the default) means libcups' own choice
// (CUPS_SERVER, client.conf, the local socket).
void SetPrintServer(const QString& server);
QString PrintServer();

// Starts a monitor for every queue present now, in list order, except the
// skipped ones; returns the names of the queues being watched. Monitors are
// stopped by StopPrinterMonitors, which also runs when the application quits.
// The counted-jobs file is read anew, as at a start of the station. The
// print server is asked in the caller's thread (each request bounded by a
// few seconds).
QStringList StartPrinterMonitors();

// StartPrinterMonitors in a thread of its own, so that a print server that
// does not answer never holds the caller (the station's main thread); the
// monitors start as soon as they are opened. StopPrinterMonitors also stops
// a start still under way.
void StartPrinterMonitorsInBackground();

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
