#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

class QPainter;
class QPrinter;

// The server's printers and its small line printer. The printers are the
// system's print queues (CUPS), reached through Qt PrintSupport only; the
// current printer is the one every print job goes to. Each installed printer
// keeps one printer object for the run, so settings changed in its
// properties dialog last until the program ends. Main thread only.
//
// The print service is asked from a thread of its own: the main thread waits
// for an answer at most PrintServiceWaitMs, serving the stations, the clock
// and the windows meanwhile (the operator's input waits until then). A print
// service that does not answer in time gives EPrinter with
// PrintServiceSilentText(), and the printer object the request was using is
// replaced by a new one at its next use.

constexpr int PrintServiceWaitMs = 8000;

// A printing failure raised to the caller: no printer, a job that could not
// be started or ended.
class EPrinter : public std::runtime_error {
public:
    explicit EPrinter(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The text raised when no printer is named and the system has no default.
QString NoDefaultPrinterText();
// The text raised when the print service does not answer in time.
QString PrintServiceSilentText();

// The names of the installed printers, in the system's order.
QStringList InstalledPrinters();
// The system's default printer; empty when there is none.
QString DefaultPrinterName();

// The current printer: the one last made current, else the system's default
// printer. Raises EPrinter when there is neither.
QPrinter& CurrentPrinter();
// True when a printer is current or the system has a default printer.
bool HasCurrentPrinter();
// Makes the installed printer of that exact name current; an empty name
// makes the default printer current (EPrinter when there is none).
void SetCurrentPrinter(const QString& name);
// Forgets the printer objects and the current printer (the next use starts
// from the system's list again).
void ResetPrinters();

// Makes the receipt printer (Printer2) or the general printer (Printer1)
// current: the first installed printer whose name equals the setting without
// regard to case; the default printer when the setting is empty or names no
// installed printer. Raises EPrinter when there is no default printer either.
void SelectPrinter(bool receipt);

// The line printer's state: the left margin of the job and the top of the
// next line on the page, both in device pixels.
extern int PrintLeftMargin;
extern int PrintLineTop;

// Starts a document with this title on the current printer, with the canvas
// font fixed pitch "Courier New" 10 point regular, black; the left margin one
// centimetre from the paper edge less the unprintable offset, the first line
// at the top of the printable area. Raises EPrinter when the job cannot start.
void BeginPrint(const QString& title);
// The canvas font of the job in progress; a new font is used by the lines
// printed after it.
QFont PrintFont();
void SetPrintFont(const QFont& font);
// Prints one line at the margin, one font height (the point size at the
// printer's vertical resolution) below the previous one; a line that would
// pass the bottom of the page starts a new page first. The text is neither
// wrapped nor cut.
void PrintLine(const QString& text);
// Ends the document (it goes to the spooler). Does nothing without a job, so
// callers may call it after any error. Raises EPrinter when the document
// could not be handed over.
void EndPrint();
// True from BeginPrint to EndPrint.
bool Printing();

// Ends a painting on a printer object (handing the document to the print
// service) with the bounded wait; EPrinter when it fails or there is no
// answer in time.
void EndPainting(const std::shared_ptr<QPainter>& painter, const std::shared_ptr<QPrinter>& printer);
// The current printer's object, for a painting of its own (CurrentPrinter).
std::shared_ptr<QPrinter> CurrentPrinterObject();

// The line height of a font on the current printer: MulDiv(point size,
// vertical resolution, 72), rounded to the nearest pixel.
int PrintLineHeight(const QFont& font);
// The left margin of the current printer: one centimetre at its horizontal
// resolution less its physical offset, truncated.
int PrintMarginOf(QPrinter& printer);
// The same from the resolution and the offset in pixels; never below 0, so a
// printer whose unprintable border is wider than a centimetre loses nothing
// on the left.
int PrintMargin(int dpiX, double offsetPixels);
