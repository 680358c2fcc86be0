#include "server/billing/u_print.h"
#include "server/core/dm_lumorasrv.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

int PrintLeftMargin = 0;
int PrintLineTop = 0;

namespace {

// --- the print service's own thread ---

// Every request to the print service runs in this thread, one after the
// other; the main thread waits for the answer a few seconds at most, serving
// the stations and the clock meanwhile. A request the print service never
// answers holds only this thread (and the requests queued behind it).
class tprintservice final : public QThread {
public:
    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(m_lock);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }
    void Stop() {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_one();
    }

protected:
    void run() override {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
                if (m_stopping)
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
};

tprintservice* Service = nullptr;

// What a request that was given up still uses: kept to the very end of the
// process (never destroyed), since the print service's thread may come back
// to it any time.
void Abandon(std::shared_ptr<void> object) {
    static auto* abandoned = new std::vector<std::shared_ptr<void>>;
    abandoned->push_back(std::move(object));
}

void StopPrintService() {
    if (!Service)
        return;
    Service->Stop();
    // A request the print service does not answer may hold the thread: the
    // process then ends around it rather than waiting.
    if (Service->wait(1000))
        delete Service;
    Service = nullptr;
}

tprintservice& PrintService() {
    if (!Service) {
        Service = new tprintservice;
        Service->start();
        static const bool cleanup = [] {
            qAddPostRoutine(StopPrintService);
            return true;
        }();
        Q_UNUSED(cleanup);
    }
    return *Service;
}

// Runs the work in the print service's thread and waits for its answer at
// most PrintServiceWaitMs, handling every event but the operator's input
// meanwhile. Raises what the work raised, and EPrinter when there was no
// answer in time; keep then stays alive for the work until the process ends.
template <class T> T AskPrintService(std::function<T()> work, std::shared_ptr<void> keep = nullptr) {
    struct tanswer {
        std::mutex lock;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        QEventLoop* loop = nullptr; // main thread only
    };
    auto answer = std::make_shared<tanswer>();
    PrintService().Post([answer, work = std::move(work)] {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(answer->lock);
            answer->value = std::move(value);
            answer->error = error;
            answer->done = true;
        }
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [answer] {
                    if (answer->loop)
                        answer->loop->quit();
                },
                Qt::QueuedConnection);
    });
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    bool done = false;
    {
        std::lock_guard lock(answer->lock);
        done = answer->done;
        if (!done)
            answer->loop = &loop;
    }
    if (!done) {
        limit.start(PrintServiceWaitMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    std::lock_guard lock(answer->lock);
    answer->loop = nullptr;
    if (!answer->done) {
        if (keep)
            Abandon(std::move(keep));
        throw EPrinter(PrintServiceSilentText());
    }
    if (answer->error)
        std::rethrow_exception(answer->error);
    return std::move(*answer->value);
}

// The installed printers and the default printer, asked in one request.
struct tprinterlist {
    QStringList names;
    QString defaultName;
};

tprinterlist PrinterList() {
    return AskPrintService<tprinterlist>([] {
        return tprinterlist{QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName()};
    });
}

// One printer object per installed printer for the whole run.
std::map<QString, std::shared_ptr<QPrinter>> printers;
// The printer made current; empty while the default printer stands in.
QString currentName;

// The job in progress.
std::shared_ptr<QPainter> painter;
std::shared_ptr<QPrinter> jobPrinter;
QFont jobFont;

std::shared_ptr<QPrinter> PrinterObject(const QString& name) {
    auto found = printers.find(name);
    if (found == printers.end()) {
        // The printer objects go while the application object still exists.
        static const bool cleanup = [] {
            qAddPostRoutine(ResetPrinters);
            return true;
        }();
        Q_UNUSED(cleanup);
        // Made by the print service's thread: Qt asks the print service
        // about the printer.
        auto printer = AskPrintService<std::shared_ptr<QPrinter>>([name] {
            return std::make_shared<QPrinter>(QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
        });
        found = printers.emplace(name, std::move(printer)).first;
    }
    return found->second;
}

QString CurrentName() {
    const tprinterlist list = PrinterList();
    if (!currentName.isEmpty() && list.names.contains(currentName))
        return currentName;
    return list.defaultName;
}

// A printer whose request was given up is no longer used here: the next use
// makes a new object, so that the print service's thread is the only one
// still at the old one.
void ForgetPrinter(const std::shared_ptr<QPrinter>& printer) {
    for (auto it = printers.begin(); it != printers.end(); ++it) {
        if (it->second == printer) {
            printers.erase(it);
            return;
        }
    }
}

QFont StandardFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(10);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

// MulDiv(point size, vertical resolution, 72): the product divided with
// rounding half away from zero.
int LineHeight(const QFont& font, const QPrinter& printer) {
    const int64_t points = qRound(font.pointSizeF());
    return int((points * printer.logicalDpiY() + 36) / 72);
}

} // namespace

EPrinter::EPrinter(const QString& message)
    : std::runtime_error(message.toStdString()) {}

QString NoDefaultPrinterText() {
    return QCoreApplication::translate("u_print", "There is no default printer currently selected");
}

QString PrintServiceSilentText() {
    return QCoreApplication::translate("u_print", "The print service did not answer within %1 seconds.")
        .arg(PrintServiceWaitMs / 1000);
}

QStringList InstalledPrinters() {
    return PrinterList().names;
}

QString DefaultPrinterName() {
    return PrinterList().defaultName;
}

QPrinter& CurrentPrinter() {
    const QString name = CurrentName();
    if (name.isEmpty())
        throw EPrinter(NoDefaultPrinterText());
    return *PrinterObject(name);
}

bool HasCurrentPrinter() {
    return !CurrentName().isEmpty();
}

void SetCurrentPrinter(const QString& name) {
    const tprinterlist list = PrinterList();
    if (name.isEmpty() || !list.names.contains(name)) {
        if (list.defaultName.isEmpty())
            throw EPrinter(NoDefaultPrinterText());
        currentName.clear();
        return;
    }
    currentName = name;
}

void ResetPrinters() {
    if (painter && painter->isActive()) {
        // A job left open is dropped, not sent: ending it would ask the
        // print service.
        Abandon(painter);
        Abandon(jobPrinter);
    }
    painter.reset();
    jobPrinter.reset();
    printers.clear();
    currentName.clear();
}

void SelectPrinter(bool receipt) {
    const QString wanted = receipt ? ServerConfig.Printer2 : ServerConfig.Printer1;
    QString chosen;
    if (!wanted.isEmpty()) {
        for (const QString& name : InstalledPrinters()) {
            if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
                chosen = name;
                break;
            }
        }
    }
    SetCurrentPrinter(chosen);
}

int PrintLineHeight(const QFont& font) {
    return LineHeight(font, CurrentPrinter());
}

int PrintMargin(int dpiX, double offsetPixels) {
    const long double perCentimetre = (long double)dpiX * (1.0L / 2.54L);
    return std::max(0, int(perCentimetre - (long double)offsetPixels));
}

int PrintMarginOf(QPrinter& printer) {
    const qreal offset =
        printer.pageRect(QPrinter::DevicePixel).left() - printer.paperRect(QPrinter::DevicePixel).left();
    return PrintMargin(printer.logicalDpiX(), offset);
}

void BeginPrint(const QString& title) {
    // One job at a time: a job left open is ended first.
    if (painter && painter->isActive())
        EndPrint();
    const QString name = CurrentName();
    if (name.isEmpty())
        throw EPrinter(NoDefaultPrinterText());
    const std::shared_ptr<QPrinter> printer = PrinterObject(name);
    printer->setDocName(title);
    painter = std::make_shared<QPainter>();
    // The job is drawn into a file of this computer; only its end goes to
    // the print service.
    if (!painter->begin(printer.get())) {
        painter.reset();
        throw EPrinter(QCoreApplication::translate("u_print", "The print job could not be started"));
    }
    jobPrinter = printer;
    jobFont = StandardFont();
    painter->setFont(jobFont);
    painter->setPen(Qt::black);
    PrintLeftMargin = PrintMarginOf(*printer);
    PrintLineTop = 0;
}

QFont PrintFont() {
    return painter ? jobFont : StandardFont();
}

void SetPrintFont(const QFont& font) {
    jobFont = font;
    if (painter && painter->isActive())
        painter->setFont(jobFont);
}

void PrintLine(const QString& text) {
    if (!painter || !painter->isActive() || !jobPrinter)
        throw EPrinter(QCoreApplication::translate("u_print", "No print job is in progress"));
    const int h = LineHeight(jobFont, *jobPrinter);
    if (PrintLineTop + h > jobPrinter->height()) {
        if (!jobPrinter->newPage())
            throw EPrinter(QCoreApplication::translate("u_print", "A new page could not be started"));
        PrintLineTop = 0;
    }
    // The text's cell starts at the line top; Qt draws from the baseline.
    painter->drawText(QPoint(PrintLeftMargin, PrintLineTop + painter->fontMetrics().ascent()), text);
    PrintLineTop += h;
}

void EndPrint() {
    if (!painter)
        return;
    const std::shared_ptr<QPainter> job = std::exchange(painter, nullptr);
    const std::shared_ptr<QPrinter> printer = std::exchange(jobPrinter, nullptr);
    if (!job->isActive())
        return;
    EndPainting(job, printer);
}

void EndPainting(const std::shared_ptr<QPainter>& job, const std::shared_ptr<QPrinter>& printer) {
    bool ended = false;
    try {
        // The end hands the document to the print service.
        ended = AskPrintService<bool>(
            [job, printer] { return job->end(); },
            std::make_shared<std::pair<std::shared_ptr<QPainter>, std::shared_ptr<QPrinter>>>(job, printer));
    } catch (const EPrinter&) {
        ForgetPrinter(printer);
        throw;
    }
    if (!ended)
        throw EPrinter(QCoreApplication::translate("u_print", "The print job could not be ended"));
}

std::shared_ptr<QPrinter> CurrentPrinterObject() {
    const QString name = CurrentName();
    if (name.isEmpty())
        throw EPrinter(NoDefaultPrinterText());
    return PrinterObject(name);
}

bool Printing() {
    return painter && painter->isActive();
}
