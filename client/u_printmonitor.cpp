#include "client/u_printmonitor.h"

#include "client/qklogfile.h"
#include "common/u_common.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QMutex>
#include <QNetworkInterface>
#include <algorithm>
#include <condition_variable>
#include <cups/cups.h>
#include <exception>
#include <memory>
#include <mutex>

const QStringList SkippedPrinterPrefixes = {QStringLiteral("doPDF"), QStringLiteral("PDFCreator"),
                                            QStringLiteral("Microsoft XPS Document Writer"),
                                            QStringLiteral("Microsoft_XPS_Document_Writer")};

namespace {

// Get-Notifications is answered at once (cupsd does not hold the request
// open), so the events are pulled at this interval.
constexpr int PollIntervalMs = 1000;
// Subscriptions outlive a station that dies, so they get a finite lease,
// renewed at half time.
constexpr int LeaseSeconds = 3600;
// How long a request may wait for the server before the stop flag is looked
// at again.
constexpr double RequestWaitSeconds = 0.5;
constexpr int ConnectTimeoutMs = 5000;
constexpr double OpenTimeoutSeconds = 10;

QMutex ServerLock;
QString ServerText;

// The stop flags of all monitors are set under this lock, and each monitor
// sleeps on the condition between two polls, so a stop wakes it at once.
std::mutex StopLock;
std::condition_variable StopEvent;

// Owned by the main thread: every monitor started, ended or not.
std::vector<std::unique_ptr<tprintermonitor>>& Monitors() {
    static std::vector<std::unique_ptr<tprintermonitor>> monitors;
    return monitors;
}

// Runs a function in the main thread, later (the caller never waits for it).
template <typename F> void InMainThread(F&& function) {
    QMetaObject::invokeMethod(PageReports(), std::forward<F>(function), Qt::QueuedConnection);
}

// The station's log is written by the main thread only.
void LogFromMonitor(const QString& text) {
    InMainThread([text] { LogText(text, StationLogLimit); });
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
    return static_cast<tprintermonitor*>(monitor)->StopRequested() ? 0 : 1;
}

QString AttributeText(ipp_t* response, const char* name) {
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
    if (!attribute || ippGetCount(attribute) < 1)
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
    PrinterHandle = ConnectPrintServer();
    if (!PrinterHandle)
        return;
    // Opening runs in the caller's thread: a server that does not answer
    // must not hold it up for long.
    httpSetTimeout(PrinterHandle, OpenTimeoutSeconds, nullptr, nullptr);
    if (Subscribe())
        httpSetTimeout(PrinterHandle, RequestWaitSeconds, KeepWaiting, this);
}

tprintermonitor::~tprintermonitor() {
    RequestStop();
    wait();
    if (PrinterHandle)
        httpClose(PrinterHandle);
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

void tprintermonitor::Fail(const QString& what) {
    LogFromMonitor(QStringLiteral("Printer monitor of \"%1\" stopped: %2").arg(Name, what));
}

bool tprintermonitor::Subscribe() {
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, User.constData());
    static const char* const events[] = {"job-created", "job-progress", "job-completed"};
    ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", 3, nullptr, events);
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", LeaseSeconds);
    ipp_t* response = cupsDoRequest(PrinterHandle, request, "/");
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
    if (id <= 0)
        return false;
    // Read after subscribing: a job created in between has its job-created
    // event in the subscription. Without the number no job is taken up from
    // its later events, so that no older job is charged.
    if (!ReadNewestJob())
        NewestOldJob = UINT32_MAX;
    return true;
}

bool tprintermonitor::ReadNewestJob() {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, User.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
    ipp_t* response = cupsDoRequest(PrinterHandle, request, "/");
    const bool ok =
        Succeeded(response) || (response && ippGetStatusCode(response) == IPP_STATUS_ERROR_NOT_FOUND);
    if (ok) {
        uint32_t newest = 0;
        for (ipp_attribute_t* attribute = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER); attribute;
             attribute = ippFindNextAttribute(response, "job-id", IPP_TAG_INTEGER))
            newest = std::max(newest, uint32_t(std::max(ippGetInteger(attribute, 0), 0)));
        NewestOldJob = newest;
    }
    ippDelete(response);
    return ok;
}

bool tprintermonitor::Renew() {
    ipp_t* request = ippNewRequest(IPP_OP_RENEW_SUBSCRIPTION);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, User.constData());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", SubscriptionId);
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", LeaseSeconds);
    ipp_t* response = cupsDoRequest(PrinterHandle, request, "/");
    const bool ok = Succeeded(response);
    ippDelete(response);
    if (ok)
        RenewAt = QDateTime::currentSecsSinceEpoch() + LeaseSeconds / 2;
    return ok;
}

void tprintermonitor::CancelSubscription() {
    if (SubscriptionId <= 0 || !PrinterHandle)
        return;
    // Sent also after a stop; the server then has RequestWaitSeconds to answer.
    httpSetTimeout(PrinterHandle, RequestWaitSeconds, nullptr, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_CANCEL_SUBSCRIPTION);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, User.constData());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", SubscriptionId);
    ippDelete(cupsDoRequest(PrinterHandle, request, "/"));
    SubscriptionId = 0;
}

tprintermonitor::tpoll tprintermonitor::Poll() {
    if (QDateTime::currentSecsSinceEpoch() >= RenewAt && !Renew())
        return tpoll::Lost;
    ipp_t* request = ippNewRequest(IPP_OP_GET_NOTIFICATIONS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, User.constData());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", SubscriptionId);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers", NextSequence);
    ipp_t* response = cupsDoRequest(PrinterHandle, request, "/");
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

    // One group of attributes per event, in sequence order.
    int sequence = 0;
    uint32_t jobId = 0;
    int impressions = -1;
    QByteArray event;
    auto flush = [&] {
        // An event seen in an earlier poll is not handled twice.
        if (sequence >= NextSequence) {
            NextSequence = sequence + 1;
            if (!event.isEmpty() && jobId > 0)
                HandleEvent(event, jobId, impressions);
        }
        sequence = 0;
        jobId = 0;
        impressions = -1;
        event.clear();
    };
    for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute;
         attribute = ippNextAttribute(response)) {
        const char* name = ippGetName(attribute);
        if (!name || ippGetGroupTag(attribute) != IPP_TAG_EVENT_NOTIFICATION) {
            flush();
            continue;
        }
        const QByteArray key(name);
        if (key == "notify-sequence-number")
            sequence = ippGetInteger(attribute, 0);
        else if (key == "notify-subscribed-event")
            event = ippGetString(attribute, 0, nullptr);
        else if (key == "notify-job-id" || key == "job-id")
            jobId = uint32_t(ippGetInteger(attribute, 0));
        else if (key == "job-impressions-completed")
            impressions = ippGetInteger(attribute, 0);
    }
    flush();
    ippDelete(response);
    return tpoll::Ok;
}

void tprintermonitor::AddJob(uint32_t jobId) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri.constData());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", int(jobId));
    // The owner's name, or the server hides the job's originating host.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, User.constData());
    static const char* const wanted[] = {"job-originating-host-name", "job-originating-user-name", "copies",
                                         "ColorModel", "print-color-mode"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 5, nullptr, wanted);
    ipp_t* response = cupsDoRequest(PrinterHandle, request, "/");
    if (!Succeeded(response)) {
        // A job already removed from the server cannot be looked at; it is
        // not counted.
        ippDelete(response);
        if (CurrentJob < int(Jobs.size()))
            Jobs.erase(Jobs.begin() + CurrentJob);
        CurrentJob = int(Jobs.size());
        Handled.insert(jobId);
        return;
    }
    const bool userNameSent =
        ippFindAttribute(response, "job-originating-user-name", IPP_TAG_ZERO) != nullptr;
    if (IsLocalJob(AttributeText(response, "job-originating-host-name"), userNameSent)) {
        if (CurrentJob >= int(Jobs.size())) {
            Jobs.emplace_back();
            CurrentJob = int(Jobs.size()) - 1;
        }
        tprintjob& job = Jobs[size_t(CurrentJob)];
        job = tprintjob{};
        job.JobId = jobId;
        ipp_attribute_t* copies = ippFindAttribute(response, "copies", IPP_TAG_INTEGER);
        if (copies && ippGetInteger(copies, 0) > 1)
            job.Copies = ippGetInteger(copies, 0);
        job.Color =
            IsColorJob(AttributeText(response, "ColorModel"), AttributeText(response, "print-color-mode"));
    } else {
        if (CurrentJob < int(Jobs.size()))
            Jobs.erase(Jobs.begin() + CurrentJob);
        CurrentJob = int(Jobs.size());
        Handled.insert(jobId);
    }
    ippDelete(response);
}

void tprintermonitor::HandleEvent(const QByteArray& event, uint32_t jobId, int impressions) {
    CurrentJob = int(Jobs.size());
    for (size_t i = 0; i < Jobs.size(); ++i)
        if (Jobs[i].JobId == jobId) {
            CurrentJob = int(i);
            break;
        }
    if (event == "job-created") {
        AddJob(jobId);
    } else if (CurrentJob >= int(Jobs.size()) && jobId > NewestOldJob && Handled.count(jobId) == 0 &&
               (event == "job-progress" || event == "job-completed")) {
        // Its job-created event was dropped before it was fetched; the
        // server keeps finished jobs, so it can still be looked at.
        AddJob(jobId);
    }
    if (CurrentJob < 0 || CurrentJob >= int(Jobs.size()))
        return;
    // The server's impressions count already holds every copy.
    if (impressions >= 0) {
        Jobs[size_t(CurrentJob)].PagesTotal = impressions;
        ReportPages();
    }
    if (event == "job-completed") {
        Jobs.erase(Jobs.begin() + CurrentJob);
        Handled.insert(jobId);
    }
}

void tprintermonitor::ReportPages() {
    if (CurrentJob < 0 || CurrentJob >= int(Jobs.size()))
        return;
    tprintjob& job = Jobs[size_t(CurrentJob)];
    const uint32_t total = uint32_t(std::max(job.PagesTotal, 0));
    if (job.PagesReported < total) {
        const quint32 pages = total - job.PagesReported;
        const bool color = job.Color;
        InMainThread([pages, color] { emit PageReports()->PagesPrinted(pages, color); });
    }
    // A lower count becomes the new mark, so a later rise is reported again.
    job.PagesReported = total;
}

void tprintermonitor::run() {
    try {
        while (!StopRequested()) {
            if (SubscriptionId <= 0 && !Subscribe()) {
                Fail(QStringLiteral("cannot watch the printer: ") + ErrorText());
                break;
            }
            bool failed = false;
            while (!StopRequested()) {
                const tpoll result = Poll();
                if (StopRequested())
                    break;
                if (result == tpoll::Failed) {
                    Fail(ErrorText());
                    failed = true;
                    break;
                }
                if (result == tpoll::Lost) {
                    SubscriptionId = 0;
                    break;
                }
                if (WaitStop(PollIntervalMs))
                    break;
            }
            if (failed)
                break;
        }
    } catch (const std::exception& error) {
        Fail(QString::fromUtf8(error.what()));
    }
    CancelSubscription();
    Jobs.clear();
}

bool StartPrinterMonitor(const QString& printerName) {
    PageReports();
    auto monitor = std::make_unique<tprintermonitor>(printerName);
    if (!monitor->Opened()) {
        LogText(QStringLiteral("Printer monitor of \"%1\" not started: %2").arg(printerName, ErrorText()),
                StationLogLimit);
        return false;
    }
    monitor->start(QThread::LowPriority);
    Monitors().push_back(std::move(monitor));
    return true;
}

QStringList StartPrinterMonitors() {
    PageReports();
    static bool stopAtQuit = false;
    if (!stopAtQuit && QCoreApplication::instance()) {
        stopAtQuit = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, PageReports(),
                         [] { StopPrinterMonitors(); });
    }

    QStringList names;
    http_t* http = ConnectPrintServer();
    if (!http) {
        LogText(QStringLiteral("Printer monitors not started: ") + ErrorText(), StationLogLimit);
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
        if (StartPrinterMonitor(name))
            names.append(name);
    }
    cupsFreeDests(count, dests);
    httpClose(http);
    return names;
}

bool StopPrinterMonitors(int timeoutMs) {
    auto& monitors = Monitors();
    for (auto& monitor : monitors)
        monitor->RequestStop();
    const QDeadlineTimer deadline(timeoutMs);
    bool all = true;
    for (auto& monitor : monitors) {
        if (!monitor->wait(deadline)) {
            // Still inside a request to a server that does not answer:
            // destroying a running thread would crash, so it is left to the
            // end of the process.
            all = false;
            (void)monitor.release();
        }
    }
    monitors.clear();
    return all;
}
