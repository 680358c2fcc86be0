#include "server/billing/u_print.h"
#include "server/core/dm_lumorasrv.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <map>
#include <memory>

int PrintLeftMargin = 0;
int PrintLineTop = 0;

namespace {

// One printer object per installed printer for the whole run.
std::map<QString, std::unique_ptr<QPrinter>> printers;
// The printer made current; empty while the default printer stands in.
QString currentName;

// The job in progress.
std::unique_ptr<QPainter> painter;
QPrinter* jobPrinter = nullptr;
QFont jobFont;

QPrinter& PrinterObject(const QString& name) {
    auto found = printers.find(name);
    if (found == printers.end()) {
        // The printer objects go while the application object still exists.
        static const bool cleanup = [] {
            qAddPostRoutine(ResetPrinters);
            return true;
        }();
        Q_UNUSED(cleanup);
        auto printer = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
        found = printers.emplace(name, std::move(printer)).first;
    }
    return *found->second;
}

QString CurrentName() {
    if (!currentName.isEmpty() && InstalledPrinters().contains(currentName))
        return currentName;
    return DefaultPrinterName();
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

QStringList InstalledPrinters() {
    return QPrinterInfo::availablePrinterNames();
}

QString DefaultPrinterName() {
    return QPrinterInfo::defaultPrinterName();
}

QPrinter& CurrentPrinter() {
    const QString name = CurrentName();
    if (name.isEmpty())
        throw EPrinter(NoDefaultPrinterText());
    return PrinterObject(name);
}

bool HasCurrentPrinter() {
    return !CurrentName().isEmpty();
}

void SetCurrentPrinter(const QString& name) {
    if (name.isEmpty() || !InstalledPrinters().contains(name)) {
        if (DefaultPrinterName().isEmpty())
            throw EPrinter(NoDefaultPrinterText());
        currentName.clear();
        return;
    }
    currentName = name;
}

void ResetPrinters() {
    if (painter && painter->isActive())
        painter->end();
    painter.reset();
    jobPrinter = nullptr;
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
        painter->end();
    QPrinter& printer = CurrentPrinter();
    printer.setDocName(title);
    painter = std::make_unique<QPainter>();
    if (!painter->begin(&printer)) {
        painter.reset();
        throw EPrinter(QCoreApplication::translate("u_print", "The print job could not be started"));
    }
    jobPrinter = &printer;
    jobFont = StandardFont();
    painter->setFont(jobFont);
    painter->setPen(Qt::black);
    PrintLeftMargin = PrintMarginOf(printer);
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
    const bool active = painter->isActive();
    const bool ended = active && painter->end();
    painter.reset();
    jobPrinter = nullptr;
    if (active && !ended)
        throw EPrinter(QCoreApplication::translate("u_print", "The print job could not be ended"));
}

bool Printing() {
    return painter && painter->isActive();
}
