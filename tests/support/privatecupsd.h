#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// A print server of the test's own: a cupsd with its configuration, spool,
// state, logs and printcap (every file it writes) below a temporary folder,
// reached only through a Unix socket in that folder. It needs root (cupsd drops to lp for its filters) and
// the cups package; the daemon ends with the test program even when the program dies, and the folder is
// removed by Stop.
//
// The folder, and so the socket, keeps one path for the whole test program,
// because libcups reads CUPS_SERVER once: a daemon started again listens
// where the first one did, in a fresh tree. One daemon runs at a time in a
// program; Start fails while another one holds the folder.
class PrivateCupsd {
public:
    PrivateCupsd() = default;
    ~PrivateCupsd() { Stop(); }
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    // Why a private cupsd cannot run here (not root, no cupsd), or empty.
    static QString Unavailable();

    // Writes the configuration, starts the daemon and waits until it
    // answers a request; false with the reason otherwise.
    bool Start(QString* error);
    // Ends the daemon and removes the folder.
    void Stop();

    // The most events the daemon keeps per subscription, from the next
    // Start on; 0 (the default) leaves cupsd's own limit.
    void SetMaxEvents(int count) { MaxEvents = count; }

    // Keeps cupsd's own settings from the next Start on (by default the
    // daemon writes its state files at once, not half a minute later).
    void SetStockSettings(bool stock) { StockSettings = stock; }

    // Kills the daemon (SIGKILL), leaving its folder as it is.
    void Kill();
    // Ends the daemon the normal way (it then writes all its state), leaving
    // its folder.
    void Terminate();
    // Kills the daemon if it runs and starts it again on the same folder, its
    // queues, jobs and state as the killed one left them; true once it
    // answers.
    bool Restart(QString* error);

    // Freezes or thaws the daemon (it then accepts connections but answers
    // nothing).
    void Freeze(bool frozen);

    QString Socket() const;
    QString Folder() const;

    // Runs a CUPS command line tool against this daemon; true when it ended
    // with 0. Its output goes to output.
    bool Run(const QString& tool, const QStringList& arguments, QString* output = nullptr) const;

    // The job-event subscriptions the daemon holds for a queue; -1 on error.
    int Subscriptions(const QString& queue) const;

    // A queue printing to /dev/null with the given driver.
    bool AddQueue(const QString& name, const QString& driver) const;

    // A queue for an A4 page with 0.25 inch unprintable borders whose only
    // filter hands the PDF it gets on unchanged: every job replaces the file
    // Output(name).
    bool AddCaptureQueue(const QString& name) const;
    // Where a capture queue writes its jobs.
    QString Output(const QString& queue) const;

    // A queue that prints one line per PostScript page into a file of the
    // folder (the same file for every paper queue), as far as the pages
    // allowed reach.
    bool AddPaperQueue(const QString& name) const;
    // The lines the paper queues may have printed in all, from now on; a
    // negative number: any number.
    bool AllowPages(int pages) const;
    // The lines the paper queues have printed; -1 on error.
    int PaperPrinted() const;
    // True when the daemon has no job left to print.
    bool Idle() const;

    // Makes a queue the default printer.
    bool SetDefault(const QString& name) const;
    // Deletes a queue.
    bool Remove(const QString& name) const;

    // Prints a file; the job's name ("ps-4"), empty on failure.
    QString Print(const QString& queue, const QString& file, const QStringList& options) const;

    // Writes a PostScript document of the given number of pages into the
    // folder; its full path, empty on failure.
    QString WriteDocument(const QString& name, int pages) const;

private:
    bool Launch(QString* error);

    QString Root; // the folder while it exists
    int MaxEvents = 0;
    bool StockSettings = false;
    QProcess Daemon;
};

// A document of the given number of pages, with the page comments the
// PostScript filters count pages by.
QByteArray PostScript(int pages);

// Writes the bytes to the file, replacing it; true when all were written.
bool WriteText(const QString& fileName, const QByteArray& text);

} // namespace testsupport
