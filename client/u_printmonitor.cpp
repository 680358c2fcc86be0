#include "client/u_printmonitor.h"

#include "client/qklogfile.h"
#include "common/u_common.h"
#include "platform/durable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QMutex>
#include <QNetworkInterface>
#include <QSaveFile>
#include <algorithm>
#include <condition_variable>
#include <cups/cups.h>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

const QStringList SkippedPrinterPrefixes = {QStringLiteral("doPDF"), QStringLiteral("PDFCreator"),
                                            QStringLiteral("Microsoft XPS Document Writer"),
                                            QStringLiteral("Microsoft_XPS_Document_Writer")};

namespace {

// Get-Notifications is answered at once (cupsd does not hold the request
// open), so the events are pulled at this interval.
constexpr int PollIntervalMs = 1000;
// Without events the jobs are looked at every this many polls.
constexpr uint64_t LookEveryPolls = 5;
// Finished jobs looked at first in one look; doubled until the look
// reaches back to the last one, up to the most.
constexpr int FinishedLookStart = 32;
constexpr int FinishedLookMost = 4096;
// Jobs the monitor remembers (the print server keeps far fewer).
constexpr size_t MaxKnownJobs = 4096;
// Jobs whose count is kept in the file across restarts of the station.
constexpr size_t MaxStoredJobs = 256;
// Pauses between tries while the print server does not answer.
constexpr int FirstRetryMs = 500;
constexpr int MostRetryMs = 5000;
// Subscriptions outlive a station that dies, so they get a finite lease,
// renewed at half time.
constexpr int LeaseSeconds = 3600;
// How long a request may wait for the server before the stop flag is looked
// at again, and how long in all before it is given up.
constexpr double RequestWaitSeconds = 0.5;
constexpr qint64 RequestLimitMs = 60000;
constexpr int ConnectTimeoutMs = 5000;
constexpr double OpenTimeoutSeconds = 10;

QMutex ServerLock;
QString ServerText;

// The stop flags of all monitors are set under this lock, and each monitor
// sleeps on the condition between two polls, so a stop wakes it at once.
std::mutex StopLock;
std::condition_variable StopEvent;

// Every monitor started, ended or not; under MonitorsLock, since a start in
// the background adds to it from its own thread.
QMutex MonitorsLock;
std::vector<std::unique_ptr<tprintermonitor>>& Monitors() {
    static std::vector<std::unique_ptr<tprintermonitor>> monitors;
    return monitors;
}
// A start of the monitors under way in the background, and whether it is to
// give up (StopPrinterMonitors was called); both under MonitorsLock.
QThread* Starter = nullptr;
bool StarterStopped = false;

// Runs a function in the main thread, later (the caller never waits for it).
template <typename F> void InMainThread(F&& function) {
    QMetaObject::invokeMethod(PageReports(), std::forward<F>(function), Qt::QueuedConnection);
}

// The station's log is written by the main thread only.
void LogFromMonitor(const QString& text) {
    InMainThread([text] { LogText(text, StationLogLimit); });
}

// What has been counted of recent jobs, kept in a file so that a station
// that restarts goes on where it was. One line per job, the most recently
// counted last: queue, job id, creation time, pages counted, colour (0/1),
// separated by tabs (queue names hold no blanks).
QMutex StoreLock;
QString StoreFileName;
struct tstoredjob {
    QString Printer;
    tprintjob Job;
};
std::vector<tstoredjob> Stored;
QString StoredFrom; // the file Stored was read from
bool StoreFailureLogged = false;

// Called with StoreLock held.
QString StoreFile() {
    if (!StoreFileName.isEmpty())
        return StoreFileName;
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/lumora/printedjobs");
}

// One kept line, or why it is refused.
struct tkeptline {
    tstoredjob Stored;
    QString Refused;
};

tkeptline ParseKeptLine(const QByteArray& line) {
    tkeptline kept;
    const QList<QByteArray> fields = line.split('\t');
    bool ok[4] = {};
    if (fields.size() == 5) {
        kept.Stored.Printer = QString::fromUtf8(fields[0]);
        kept.Stored.Job.JobId = fields[1].toUInt(&ok[0]);
        kept.Stored.Job.CreatedAt = fields[2].toInt(&ok[1]);
        kept.Stored.Job.PagesReported = fields[3].toInt(&ok[2]);
        ok[3] = fields[4] == "0" || fields[4] == "1";
        kept.Stored.Job.Color = fields[4] == "1";
    }
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || kept.Stored.Printer.isEmpty() || kept.Stored.Job.JobId == 0 ||
        kept.Stored.Job.CreatedAt < 0) {
        kept.Refused = QStringLiteral("it cannot be read");
        return kept;
    }
    kept.Stored.Job.Counted = true;
    kept.Stored.Job.Kept = true;
    if (kept.Stored.Job.PagesReported < 0) {
        // No job printed fewer than no pages: the job goes on being counted
        // from what it has printed when it is next looked at.
        kept.Refused = QStringLiteral("a negative page count");
        kept.Stored.Job.Resync = true;
        kept.Stored.Job.PagesReported = 0;
    }
    return kept;
}

// Reads the file once; called with StoreLock held. A line that cannot be
// right is refused and logged, and charges nothing: one that cannot be read
// is left out, a job with an impossible count is counted on from the pages
// it has printed when it is next looked at.
void LoadStored() {
    const QString fileName = StoreFile();
    if (StoredFrom == fileName)
        return;
    StoredFrom = fileName;
    Stored.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    int number = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        ++number;
        if (line.isEmpty())
            continue;
        const tkeptline kept = ParseKeptLine(line);
        if (!kept.Refused.isEmpty())
            LogFromMonitor(
                QStringLiteral("Refused line %1 of %2 (%3): %4")
                    .arg(QString::number(number), fileName, kept.Refused, QString::fromUtf8(line.left(200))));
        if (kept.Stored.Job.Counted)
            Stored.push_back(kept.Stored);
    }
    if (Stored.size() > MaxStoredJobs)
        Stored.erase(Stored.begin(), Stored.end() - MaxStoredJobs);
}

std::vector<tprintjob> StoredJobs(const QString& printer) {
    QMutexLocker lock(&StoreLock);
    LoadStored();
    std::vector<tprintjob> jobs;
    for (const tstoredjob& stored : Stored)
        if (stored.Printer == printer)
            jobs.push_back(stored.Job);
    return jobs;
}

void StoreJob(const QString& printer, const tprintjob& job) {
    QMutexLocker lock(&StoreLock);
    LoadStored();
    std::erase_if(Stored, [&](const tstoredjob& stored) {
        return stored.Printer == printer && stored.Job.JobId == job.JobId &&
               stored.Job.CreatedAt == job.CreatedAt;
    });
    Stored.push_back({printer, job});
    if (Stored.size() > MaxStoredJobs)
        Stored.erase(Stored.begin(), Stored.end() - MaxStoredJobs);
    QByteArray text;
    for (const tstoredjob& stored : Stored)
        text += stored.Printer.toUtf8() + '\t' + QByteArray::number(stored.Job.JobId) + '\t' +
                QByteArray::number(stored.Job.CreatedAt) + '\t' +
                QByteArray::number(stored.Job.PagesReported) + '\t' + (stored.Job.Color ? '1' : '0') + '\n';
    const QString fileName = StoreFile();
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    // Synced with its folder, so that a power cut never brings the old counts
    // back.
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && durable::Commit(file);
    if (!written && !StoreFailureLogged)
        LogFromMonitor(QStringLiteral("Cannot keep the printed pages counted in %1: %2")
                           .arg(fileName, file.errorString()));
    StoreFailureLogged = !written;
}

// The next StoredJobs reads the file again, as a station that starts does.
void ReadStoredAgain() {
    QMutexLocker lock(&StoreLock);
    StoredFrom.clear();
}

http_t* ConnectPrintServer() {
    QByteArray host = PrintServer().toUtf8();
    int port = ippPort();
    if (host.isEmpty())
        host = cupsServer();
    if (!host.startsWith('/')) {
        // host:port, but not an IPv6 address in brackets or without a port.
        const int colon = host.lastIndexOf(':');
        if (colon > 0 && host.indexOf(':') == colon) {
            bool ok = false;
            const int given = host.mid(colon + 1).toInt(&ok);
            if (ok && given > 0 && given < 65536) {
                port = given;
                host.truncate(colon);
            }
        }
    }
    return httpConnect2(host.constData(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, ConnectTimeoutMs,
                        nullptr);
}

int KeepWaiting(http_t*, void* monitor) {
    return static_cast<tprintermonitor*>(monitor)->GivesUp() ? 0 : 1;
}

QString AttributeText(ipp_attribute_t* attribute) {
    if (ippGetCount(attribute) < 1)
        return QString();
    const char* text = ippGetString(attribute, 0, nullptr);
    return text ? QString::fromUtf8(text) : QString();
}

bool Succeeded(ipp_t* response) {
    return response && ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

QString ErrorText() {
    return QString::fromUtf8(cupsLastErrorString());
}

} // namespace

tpagereports::tpagereports() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && thread() != app->thread())
        moveToThread(app->thread());
}

tpagereports* PageReports() {
    static tpagereports reports;
    return &reports;
}

void SetCountedJobsFileName(const QString& fileName) {
    QMutexLocker lock(&StoreLock);
    StoreFileName = fileName;
}

void SetPrintServer(const QString& server) {
    QMutexLocker lock(&ServerLock);
    ServerText = server;
}

QString PrintServer() {
    QMutexLocker lock(&ServerLock);
    return ServerText;
}

bool IsSkippedPrinter(const QString& name) {
    for (const QString& prefix : SkippedPrinterPrefixes)
        if (name.startsWith(prefix, Qt::CaseSensitive))
            return true;
    return false;
}

bool IsLocalMachine(const QString& name) {
    QString machine = TrimControl(name);
    if (machine.startsWith(QLatin1String("\\\\")))
        machine.remove(0, 2);
    if (machine.compare(LocalComputerName(), Qt::CaseInsensitive) == 0 ||
        machine.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        machine.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) == 0)
        return true;
    QString text = machine;
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    const QHostAddress address(text);
    if (address.isNull())
        return false;
    if (address.isLoopback())
        return true;
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress& local : own)
        if (local.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    return false;
}

bool IsLocalJob(const QString& originatingHost, bool userNameSent) {
    if (TrimControl(originatingHost).isEmpty())
        return userNameSent;
    return IsLocalMachine(originatingHost);
}

bool IsColorJob(const QString& colorModel, const QString& printColorMode) {
    const QString model = colorModel.trimmed().toLower();
    if (!model.isEmpty())
        return !(model.contains(QLatin1String("gray")) || model.contains(QLatin1String("grey")) ||
                 model.startsWith(QLatin1String("mono")) || model == QLatin1String("black") ||
                 model == QLatin1String("blackwhite") || model == QLatin1String("bw"));
    const QString mode = printColorMode.trimmed().toLower();
    if (mode.isEmpty())
        return false;
    return !(mode == QLatin1String("monochrome") || mode == QLatin1String("process-monochrome") ||
             mode == QLatin1String("bi-level") || mode == QLatin1String("process-bi-level") ||
             mode == QLatin1String("auto-monochrome"));
}

tprintermonitor::tprintermonitor(const QString& printerName)
    : Name(printerName) {
    User = cupsUser();
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                         "/printers/%s", printerName.toUtf8().constData()) < HTTP_URI_STATUS_OK)
        return;
    PrinterUri = uri;
    for (const tprintjob& job : StoredJobs(Name))
        Jobs.push_back(job);
    // Opening runs in the caller's thread: a server that does not answer
    // must not hold it up for long.
    PrinterHandle = ConnectPrintServer();
    if (!PrinterHandle)
        return;
    httpSetTimeout(PrinterHandle, OpenTimeoutSeconds, nullptr, nullptr);
    // The jobs already there are looked at before subscribing, so that a job
    // arriving in between is counted.
    if (ScanJobs(true) && Subscribe())
        httpSetTimeout(PrinterHandle, RequestWaitSeconds, KeepWaiting, this);
}

tprintermonitor::~tprintermonitor() {
    RequestStop();
    wait();
    Disconnect();
}

void tprintermonitor::RequestStop() {
    {
        std::lock_guard lock(StopLock);
        Stopping = true;
    }
    StopEvent.notify_all();
}

bool tprintermonitor::WaitStop(int ms) {
    std::unique_lock lock(StopLock);
    return StopEvent.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Stopping.load(); });
}

bool tprintermonitor::GivesUp() const {
    return StopRequested() || QDateTime::currentMSecsSinceEpoch() - RequestStarted > RequestLimitMs;
}

ipp_t* tprintermonitor::NewRequest(int operation) const {
    ipp_t* request = ippNewRequest(ipp_op_t(operation));
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri.constData());
    // The owner's name, or the server hides where the jobs come from.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, User.constData());
    return request;
}

ipp_t* tprintermonitor::Request(ipp_t* request) {
    RequestStarted = QDateTime::currentMSecsSinceEpoch();
    return cupsDoRequest(PrinterHandle, request, "/");
}

bool tprintermonitor::Connect() {
    PrinterHandle = ConnectPrintServer();
    if (PrinterHandle)
        httpSetTimeout(PrinterHandle, RequestWaitSeconds, KeepWaiting, this);
    return PrinterHandle != nullptr;
}

void tprintermonitor::Disconnect() {
    if (SubscriptionId > 0)
        StaleSubscription = SubscriptionId;
    SubscriptionId = 0;
    if (PrinterHandle)
        httpClose(PrinterHandle);
    PrinterHandle = nullptr;
}

bool tprintermonitor::Subscribe() {
    ipp_t* request = NewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    static const char* const events[] = {"job-created", "job-progress", "job-completed"};
    ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", 3, nullptr, events);
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", LeaseSeconds);
    ipp_t* response = Request(request);
    int id = 0;
    if (Succeeded(response)) {
        ipp_attribute_t* attribute = ippFindAttribute(response, "notify-subscription-id", IPP_TAG_INTEGER);
        if (attribute)
            id = ippGetInteger(attribute, 0);
    }
    ippDelete(response);
    SubscriptionId = id;
    NextSequence = 1;
    RenewAt = QDateTime::currentSecsSinceEpoch() + LeaseSeconds / 2;
    return id > 0;
}

bool tprintermonitor::Renew() {
    ipp_t* request = NewRequest(IPP_OP_RENEW_SUBSCRIPTION);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", SubscriptionId);
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", LeaseSeconds);
    ipp_t* response = Request(request);
    const bool ok = Succeeded(response);
    ippDelete(response);
    if (ok)
        RenewAt = QDateTime::currentSecsSinceEpoch() + LeaseSeconds / 2;
    return ok;
}

void tprintermonitor::CancelSubscription(int id) {
    ipp_t* request = NewRequest(IPP_OP_CANCEL_SUBSCRIPTION);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id);
    ippDelete(Request(request));
}

tprintermonitor::tpoll tprintermonitor::Poll() {
    if (QDateTime::currentSecsSinceEpoch() >= RenewAt && !Renew())
        return tpoll::Lost;
    ipp_t* request = NewRequest(IPP_OP_GET_NOTIFICATIONS);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", SubscriptionId);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers", NextSequence);
    ipp_t* response = Request(request);
    if (!response)
        return tpoll::Failed;
    const ipp_status_t status = ippGetStatusCode(response);
    if (status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_OK_EVENTS_COMPLETE) {
        // The subscription has gone (its lease ran out while the computer
        // slept, or the server restarted): subscribe anew.
        ippDelete(response);
        return tpoll::Lost;
    }
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        ippDelete(response);
        return tpoll::Failed;
    }
    // The events only say that something happened: what is counted comes
    // from the jobs.
    bool events = false;
    for (ipp_attribute_t* attribute = ippFindAttribute(response, "notify-sequence-number", IPP_TAG_INTEGER);
         attribute; attribute = ippFindNextAttribute(response, "notify-sequence-number", IPP_TAG_INTEGER)) {
        const int sequence = ippGetInteger(attribute, 0);
        if (sequence >= NextSequence) {
            NextSequence = sequence + 1;
            events = true;
        }
    }
    ippDelete(response);
    return events ? tpoll::Events : tpoll::Ok;
}

bool tprintermonitor::GetJobs(const char* which, int limit, std::vector<tjobstate>* jobs) {
    ipp_t* request = NewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
    if (limit > 0)
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", limit);
    static const char* const wanted[] = {"job-id",
                                         "job-state",
                                         "time-at-creation",
                                         "time-at-completed",
                                         "job-impressions-completed",
                                         "job-originating-host-name",
                                         "job-originating-user-name",
                                         "ColorModel",
                                         "print-color-mode"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)),
                  nullptr, wanted);
    ipp_t* response = Request(request);
    // A queue without jobs answers "not found".
    const bool ok =
        Succeeded(response) || (response && ippGetStatusCode(response) == IPP_STATUS_ERROR_NOT_FOUND);
    if (ok) {
        // One group of attributes per job.
        tjobstate job;
        auto flush = [&] {
            if (job.JobId > 0)
                jobs->push_back(job);
            job = tjobstate{};
        };
        for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute;
             attribute = ippNextAttribute(response)) {
            const char* name = ippGetName(attribute);
            if (!name || ippGetGroupTag(attribute) != IPP_TAG_JOB) {
                flush();
                continue;
            }
            const QByteArray key(name);
            const ipp_tag_t tag = ippGetValueTag(attribute);
            const int number =
                tag == IPP_TAG_INTEGER || tag == IPP_TAG_ENUM ? ippGetInteger(attribute, 0) : 0;
            if (key == "job-id")
                job.JobId = uint32_t(std::max(number, 0));
            else if (key == "job-state")
                job.State = number;
            else if (key == "time-at-creation")
                job.CreatedAt = number;
            else if (key == "time-at-completed")
                job.CompletedAt = number;
            else if (key == "job-impressions-completed")
                job.Impressions = std::max(number, 0);
            else if (key == "job-originating-host-name")
                job.Host = AttributeText(attribute);
            else if (key == "job-originating-user-name")
                job.UserNameSent = true;
            else if (key == "ColorModel")
                job.ColorModel = AttributeText(attribute);
            else if (key == "print-color-mode")
                job.PrintColorMode = AttributeText(attribute);
        }
        flush();
    }
    ippDelete(response);
    return ok;
}

bool tprintermonitor::ScanJobs(bool start) {
    std::vector<tjobstate> jobs;
    if (start) {
        if (!GetJobs("all", 0, &jobs))
            return false;
    } else {
        // Finished jobs come newest first: enough of them to reach back to
        // the last look, so that none that ended in between is missed. They
        // are asked for before the unfinished ones, so a job that ends in
        // between is seen at the next look rather than twice with counts
        // out of order.
        const auto finishedBefore = [](const tjobstate& a, const tjobstate& b) {
            return a.CompletedAt < b.CompletedAt || (a.CompletedAt == b.CompletedAt && a.JobId < b.JobId);
        };
        for (int limit = FinishedLookStart;; limit *= 2) {
            jobs.clear();
            if (!GetJobs("completed", limit, &jobs))
                return false;
            if (int(jobs.size()) < limit || limit >= FinishedLookMost ||
                std::min_element(jobs.begin(), jobs.end(), finishedBefore)->CompletedAt < CompletedSince)
                break;
        }
        // Counted in the order printed.
        std::sort(jobs.begin(), jobs.end(), finishedBefore);
        if (!GetJobs("not-completed", 0, &jobs))
            return false;
    }
    Printing = false;
    for (const tjobstate& job : jobs) {
        const tprintjob& known = Count(job, start);
        if (known.Counted && job.State < IPP_JSTATE_CANCELED)
            Printing = true;
        if (job.State >= IPP_JSTATE_CANCELED)
            CompletedSince = std::max(CompletedSince, job.CompletedAt);
    }
    return true;
}

const tprintjob& tprintermonitor::Count(const tjobstate& job, bool start) {
    ++Clock;
    auto known = std::find_if(Jobs.begin(), Jobs.end(), [&](const tprintjob& entry) {
        return entry.JobId == job.JobId && entry.CreatedAt == job.CreatedAt;
    });
    const bool isNew = known == Jobs.end();
    if (isNew) {
        // A job that was already there when the monitor started is never
        // counted, nor is another computer's.
        if (Jobs.size() >= MaxKnownJobs)
            Forget();
        tprintjob entry;
        entry.JobId = job.JobId;
        entry.CreatedAt = job.CreatedAt;
        entry.Counted = !start && IsLocalJob(job.Host, job.UserNameSent);
        entry.Color = IsColorJob(job.ColorModel, job.PrintColorMode);
        Jobs.push_back(entry);
        known = Jobs.end() - 1;
    }
    known->Touched = Clock;
    if (known->Kept) {
        known->Kept = false;
        if (known->PagesReported > job.Impressions) {
            // More pages counted than the job has printed: the kept count is
            // refused, and the count goes on from what the job printed.
            LogFromMonitor(QStringLiteral("Refused the kept count of job %1 on \"%2\": %3 pages counted, "
                                          "the job has printed %4")
                               .arg(QString::number(job.JobId), Name, QString::number(known->PagesReported),
                                    QString::number(job.Impressions)));
            known->Resync = true;
        }
    }
    if (known->Resync) {
        known->Resync = false;
        known->PagesReported = job.Impressions;
        StoreJob(Name, *known);
    } else if (known->Counted && isNew && job.Impressions == known->PagesReported) {
        // Kept at once, also before it prints a page: a station that
        // restarts while the job waits counts it when it prints.
        StoreJob(Name, *known);
    }
    if (known->Counted && job.Impressions != known->PagesReported) {
        // A lower count becomes the new mark as well (the server printed the
        // job again from a count it had kept), so a later rise is counted.
        const int32_t before = known->PagesReported;
        known->PagesReported = job.Impressions;
        // Kept before the pages are handed over: a station that dies in
        // between loses them rather than counting them twice.
        StoreJob(Name, *known);
        if (job.Impressions > before) {
            const quint32 pages = quint32(job.Impressions - before);
            const bool color = known->Color;
            InMainThread([pages, color] { emit PageReports()->PagesPrinted(pages, color); });
        }
    }
    return *known;
}

void tprintermonitor::Forget() {
    // The jobs looked at longest ago go; the print server's own history is
    // far shorter than the table.
    std::sort(Jobs.begin(), Jobs.end(),
              [](const tprintjob& a, const tprintjob& b) { return a.Touched > b.Touched; });
    Jobs.resize(MaxKnownJobs * 3 / 4);
}

bool tprintermonitor::Cycle() {
    if (!PrinterHandle && !Connect())
        return false;
    if (SubscriptionId <= 0) {
        if (StaleSubscription > 0)
            CancelSubscription(std::exchange(StaleSubscription, 0));
        if (!Subscribe())
            return false;
        LookAgain = true;
    }
    const tpoll result = Poll();
    if (result == tpoll::Failed)
        return false;
    if (result == tpoll::Lost) {
        if (!Subscribe())
            return false;
        LookAgain = true;
    }
    // The jobs are looked at after events, while a job of this computer
    // prints, and now and then in any case: a server that restarted may
    // number its events anew, below the numbers already seen.
    if (result == tpoll::Events || Printing || ++Polls % LookEveryPolls == 0)
        LookAgain = true;
    if (LookAgain) {
        if (!ScanJobs(false))
            return false;
        LookAgain = false;
    }
    return true;
}

void tprintermonitor::run() {
    bool down = false;
    int pauseMs = 0;
    while (!StopRequested()) {
        bool ok = false;
        QString error;
        try {
            ok = Cycle();
            if (!ok)
                error = ErrorText();
        } catch (const std::exception& exception) {
            error = QString::fromUtf8(exception.what());
        }
        if (StopRequested())
            break;
        if (ok) {
            if (down)
                LogFromMonitor(
                    QStringLiteral("Printer monitor of \"%1\" counts printed pages again").arg(Name));
            down = false;
            pauseMs = 0;
            if (WaitStop(PollIntervalMs))
                break;
            continue;
        }
        // Said once for each time the server goes away, not for every try.
        if (!down)
            LogFromMonitor(
                QStringLiteral("Printer monitor of \"%1\" cannot count printed pages (%2); it tries "
                               "again until the print server answers")
                    .arg(Name, error));
        down = true;
        // A new connection and a new subscription once the server answers.
        Disconnect();
        pauseMs = std::min(pauseMs > 0 ? pauseMs * 2 : FirstRetryMs, MostRetryMs);
        if (WaitStop(pauseMs))
            break;
    }
    if (PrinterHandle && SubscriptionId > 0) {
        // Sent also after a stop; the server then has RequestWaitSeconds to answer.
        httpSetTimeout(PrinterHandle, RequestWaitSeconds, nullptr, nullptr);
        CancelSubscription(std::exchange(SubscriptionId, 0));
    }
}

namespace {

// Opens and starts one monitor; false when the printer could not be opened
// or the start has been stopped meanwhile.
bool OpenMonitor(const QString& printerName, bool background) {
    auto monitor = std::make_unique<tprintermonitor>(printerName);
    if (!monitor->Opened()) {
        LogFromMonitor(
            QStringLiteral("Printer monitor of \"%1\" not started: %2").arg(printerName, ErrorText()));
        return false;
    }
    QMutexLocker lock(&MonitorsLock);
    if (background && StarterStopped)
        return false;
    monitor->start(QThread::LowPriority);
    Monitors().push_back(std::move(monitor));
    return true;
}

void StopAtQuit() {
    static bool connected = false;
    if (!connected && QCoreApplication::instance()) {
        connected = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, PageReports(),
                         [] { StopPrinterMonitors(); });
    }
}

QStringList OpenMonitors(bool background) {
    ReadStoredAgain();
    QStringList names;
    http_t* http = ConnectPrintServer();
    if (!http) {
        LogFromMonitor(QStringLiteral("Printer monitors not started: ") + ErrorText());
        return names;
    }
    httpSetTimeout(http, OpenTimeoutSeconds, nullptr, nullptr);
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http, &dests);
    for (int i = 0; i < count; ++i) {
        // Instances are option sets of a queue, not printers of their own.
        if (dests[i].instance)
            continue;
        const QString name = QString::fromUtf8(dests[i].name);
        if (IsSkippedPrinter(name))
            continue;
        if (OpenMonitor(name, background))
            names.append(name);
    }
    cupsFreeDests(count, dests);
    httpClose(http);
    return names;
}

} // namespace

bool StartPrinterMonitor(const QString& printerName) {
    PageReports();
    return OpenMonitor(printerName, false);
}

QStringList StartPrinterMonitors() {
    PageReports();
    StopAtQuit();
    return OpenMonitors(false);
}

void StartPrinterMonitorsInBackground() {
    PageReports();
    StopAtQuit();
    QMutexLocker lock(&MonitorsLock);
    if (Starter)
        return;
    StarterStopped = false;
    Starter = QThread::create([] { OpenMonitors(true); });
    Starter->start(QThread::LowPriority);
}

bool StopPrinterMonitors(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    bool all = true;
    QThread* starter = nullptr;
    {
        QMutexLocker lock(&MonitorsLock);
        StarterStopped = true;
        starter = std::exchange(Starter, nullptr);
    }
    if (starter) {
        // It starts no monitor from now on; its requests end within their
        // own few seconds.
        if (starter->wait(deadline)) {
            delete starter;
        } else {
            all = false;
            QObject::connect(starter, &QThread::finished, starter, &QObject::deleteLater);
        }
    }
    std::vector<std::unique_ptr<tprintermonitor>> monitors;
    {
        QMutexLocker lock(&MonitorsLock);
        monitors.swap(Monitors());
    }
    for (auto& monitor : monitors)
        monitor->RequestStop();
    for (auto& monitor : monitors) {
        if (!monitor->wait(deadline)) {
            // Still inside a request to a server that does not answer:
            // destroying a running thread would crash, so it is left to the
            // end of the process.
            all = false;
            (void)monitor.release();
        }
    }
    return all;
}
