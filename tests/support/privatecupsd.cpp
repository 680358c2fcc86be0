/*
 * Runs a throwaway cupsd for tests. Start makes (or remakes) one temporary folder per program and
 * fills it with a program folder of links to the system's CUPS helpers plus two test filters. It
 * then writes a cups-files.conf and cupsd.conf that keep every path below that folder, and opens
 * the spool to group lp. Launch starts the daemon and waits until an IPP request on the Unix
 * socket gets an answer. The queue helpers and Print run the CUPS command line tools with -h
 * pointed at that socket, while Subscriptions speaks IPP itself. The paper filter and the test
 * share out/paper, out/allow and out/run; Kill, Terminate and Restart keep the folder, and Stop
 * removes it.
 */
#include "tests/support/privatecupsd.h"

#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cups/cups.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

// Unavailable checks that this program exists, and Launch starts it.
const QString Cupsd = QStringLiteral("/usr/sbin/cupsd");

// Stores the reason only when the caller asked for one, so each failure path is a single return of
// false.
bool Fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// Opens an unencrypted connection to the socket path with a timeout in milliseconds; the caller
// closes it.
http_t* Connect(const QString& socket, int timeoutMs) {
    return httpConnect2(socket.toUtf8().constData(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                        timeoutMs, nullptr);
}

// The folder of this program's daemon: its path is chosen by the first
// start and made again, empty, by every later one. It fails while another
// daemon holds it.
bool MakeFolder(QString* path, QString* error) {
    // Lives for the whole program, so every Start gets the same path and the socket stays where
    // CUPS_SERVER was first pointed.
    static QString chosen;
    if (chosen.isEmpty()) {
        // The first start lets QTemporaryDir pick a unique name. Auto-removal is off so the folder
        // outlives the object.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/lumora-cupsd-XXXXXX"));
        if (!dir.isValid())
            return Fail(error, QStringLiteral("no temporary folder"));
        dir.setAutoRemove(false);
        chosen = dir.path();
    } else if (mkdir(QFile::encodeName(chosen).constData(), 0700) != 0) {
        return Fail(error, errno == EEXIST
                               ? QStringLiteral("another private cupsd of this program is running")
                               : QStringLiteral("no temporary folder"));
    }
    *path = chosen;
    return true;
}

// True when the daemon answers a request on the socket (any IPP status).
// The request runs on a thread of its own: libcups keeps its defaults (the
// server from CUPS_SERVER among them) per thread, read once, and a test may
// point CUPS_SERVER at the socket only after the start.
bool Answers(const QString& socket) {
    bool answered = false;
    // The thread is joined before returning, so capturing the locals by reference cannot outlive
    // them.
    std::thread([&answered, &socket] {
        http_t* http = Connect(socket, 1000);
        if (!http)
            return;
        // Bounds the wait for the reply, so a daemon that accepts but never answers makes this
        // return false instead of blocking.
        httpSetTimeout(http, 5.0, nullptr, nullptr);
        ipp_t* response = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
        // Any response counts, an IPP error status included; only a missing reply means the daemon
        // is not up.
        answered = response != nullptr;
        ippDelete(response);
        httpClose(http);
    }).join();
    return answered;
}

// A PPD for an A4 page with 0.25 inch unprintable borders whose only filter
// hands the PDF on unchanged.
const QByteArray CapturePpd = "*PPD-Adobe: \"4.3\"\n"
                              "*FormatVersion: \"4.3\"\n"
                              "*FileVersion: \"1.0\"\n"
                              "*LanguageVersion: English\n"
                              "*LanguageEncoding: ISOLatin1\n"
                              "*PCFileName: \"CAPTURE.PPD\"\n"
                              "*Manufacturer: \"Lumora\"\n"
                              "*Product: \"(Capture)\"\n"
                              "*ModelName: \"Capture\"\n"
                              "*ShortNickName: \"Capture\"\n"
                              "*NickName: \"Capture\"\n"
                              "*PSVersion: \"(3010.000) 0\"\n"
                              "*LanguageLevel: \"3\"\n"
                              "*ColorDevice: False\n"
                              "*DefaultColorSpace: Gray\n"
                              "*FileSystem: False\n"
                              "*Throughput: \"1\"\n"
                              "*LandscapeOrientation: Plus90\n"
                              "*TTRasterizer: Type42\n"
                              "*cupsVersion: 2.4\n"
                              "*cupsFilter2: \"application/pdf application/vnd.cups-pdf 0 passthru\"\n"
                              "*OpenUI *PageSize/Media Size: PickOne\n"
                              "*OrderDependency: 10 AnySetup *PageSize\n"
                              "*DefaultPageSize: A4\n"
                              "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
                              "*CloseUI: *PageSize\n"
                              "*OpenUI *PageRegion/Media Size: PickOne\n"
                              "*OrderDependency: 10 AnySetup *PageRegion\n"
                              "*DefaultPageRegion: A4\n"
                              "*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
                              "*CloseUI: *PageRegion\n"
                              "*DefaultImageableArea: A4\n"
                              "*ImageableArea A4/A4: \"18 18 577 824\"\n"
                              "*DefaultPaperDimension: A4\n"
                              "*PaperDimension A4/A4: \"595 842\"\n";

// The filter of the paper queues: one line per page of the PostScript
// document (its %%Page: comments) goes into the paper file, each only while
// the pages allowed (the number in the allow file; no file: any number) are
// more than the lines in it. A filter left over from a daemon that was
// killed prints nothing more: every start of the daemon writes a new number
// into the run file.
QByteArray PaperFilter(const QByteArray& out) {
    // The filter takes its file from argument six and otherwise copies stdin to a temporary file
    // removed on exit. grep -c counts the %%Page: lines. Before each page it waits while out/allow
    // exists and out/paper already has that many lines; for example allow 2 with two lines written
    // waits until the number rises or the file goes. It exits 1 once out/run no longer holds the
    // number read at its start. The PAGE: line on stderr reports each page to the scheduler.
    return "#!/bin/sh\n"
           "out='" +
           out +
           "'\nrun=$(cat \"$out/run\")\n"
           "file=\"$6\"\n"
           "if [ -z \"$file\" ]; then file=$(mktemp); trap 'rm -f \"$file\"' EXIT; cat > \"$file\"; fi\n"
           "pages=$(grep -c '^%%Page:' \"$file\")\n"
           "page=1\n"
           "while [ \"$page\" -le \"$pages\" ]; do\n"
           "  while [ -f \"$out/allow\" ] && [ \"$(wc -l < \"$out/paper\")\" -ge \"$(cat \"$out/allow\")\" "
           "]; do\n"
           "    [ \"$(cat \"$out/run\")\" = \"$run\" ] || exit 1\n"
           "    sleep 0.05\n"
           "  done\n"
           "  [ \"$(cat \"$out/run\")\" = \"$run\" ] || exit 1\n"
           "  echo \"job $1 page $page\" >> \"$out/paper\"\n"
           "  echo \"PAGE: $page 1\" >&2\n"
           "  page=$((page + 1))\n"
           "done\n";
}

} // namespace

// Truncate replaces any old content. A short write counts as failure, and so does a missing
// folder, because open fails.
bool WriteText(const QString& fileName, const QByteArray& text) {
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// PostScript(2) gives a header with %%Pages: 2, then "%%Page: 1 1" and "%%Page: 2 2", each
// followed by code that shows the page number, and a closing %%EOF. The paper filter counts
// exactly these %%Page: lines.
QByteArray PostScript(int pages) {
    QByteArray text = "%!PS-Adobe-3.0\n%%Pages: " + QByteArray::number(pages) + "\n%%EndComments\n";
    for (int page = 1; page <= pages; ++page)
        text += "%%Page: " + QByteArray::number(page) + ' ' + QByteArray::number(page) +
                "\n/Helvetica findfont 24 scalefont setfont\n72 720 moveto (Page " +
                QByteArray::number(page) + ") show showpage\n";
    return text + "%%EOF\n";
}

QString PrivateCupsd::Unavailable() {
    // An empty result means a private daemon can run here.
    if (geteuid() != 0 || !QFile::exists(Cupsd))
        return QStringLiteral("a private cupsd needs root and the cups package");
    return QString();
}

bool PrivateCupsd::Start(QString* error) {
    // Ends any running daemon and removes its tree first, so that MakeFolder can recreate the
    // folder instead of failing on EEXIST.
    Stop();
    QString root;
    if (!MakeFolder(&root, error))
        return false;
    // Root is set before the remaining steps, so a later failure still leaves the tree for Stop
    // (and the destructor) to remove.
    Root = root;
    for (const char* sub : {"conf/ppd", "spool/tmp", "cache", "state", "log", "out", "bin/filter"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    const QByteArray r = QFile::encodeName(root);

    // The daemon's program folder: the system's, plus the pass-through
    // filter of the capture queues.
    for (const char* sub : {"backend", "cgi-bin", "daemon", "driver", "monitor", "notifier"})
        QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(sub),
                    root + QStringLiteral("/bin/") + QLatin1String(sub));
    // Each system filter is linked one by one rather than linking the whole folder, so the two
    // test filters can sit beside them in bin/filter.
    for (const QFileInfo& filter : QDir(QStringLiteral("/usr/lib/cups/filter")).entryInfoList(QDir::Files))
        QFile::link(filter.absoluteFilePath(), root + QStringLiteral("/bin/filter/") + filter.fileName());
    const QString passthru = root + QStringLiteral("/bin/filter/passthru");
    const QString paper = root + QStringLiteral("/bin/filter/paper");
    // passthru copies its file argument or stdin unchanged. paper.ppd is the capture PPD with its
    // cupsFilter2 line swapped, so PostScript goes through the paper filter. out/paper starts
    // empty and is made 0666 so the filter can append to it whatever user it runs as.
    if (!WriteText(passthru, "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n") ||
        chmod(QFile::encodeName(passthru).constData(), 0755) != 0 ||
        !WriteText(paper, PaperFilter(r + "/out")) ||
        chmod(QFile::encodeName(paper).constData(), 0755) != 0 ||
        !WriteText(root + QStringLiteral("/capture.ppd"), CapturePpd) ||
        !WriteText(root + QStringLiteral("/paper.ppd"),
                   QByteArray(CapturePpd)
                       .replace("application/pdf application/vnd.cups-pdf 0 passthru",
                                "application/postscript application/vnd.cups-raw 0 paper")) ||
        !WriteText(root + QStringLiteral("/out/paper"), {}) ||
        chmod(QByteArray(r + "/out/paper").constData(), 0666) != 0)
        return Fail(error, QStringLiteral("cannot write the filter"));

    // Every file the daemon writes goes below the folder. The printcap must
    // be named here: cupsd takes Printcap only from cups-files.conf (it
    // ignores it in cupsd.conf) and would otherwise rewrite the machine's
    // /run/cups/printcap.
    const QByteArray files =
        "ServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nTempDir " + r + "/spool/tmp\nCacheDir " + r +
        "/cache\nStateDir " + r + "/state\nServerBin " + r + "/bin\nDataDir /usr/share/cups\nAccessLog " + r +
        "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r + "/log/page_log\nPrintcap " + r +
        "/state/printcap\nFileDevice Yes\nUser lp\nGroup lp\nSystemGroup root\n"
        "Sandboxing Relaxed\n";
    // Left out when MaxEvents is 0, so cupsd keeps its own limit.
    const QByteArray events =
        MaxEvents > 0 ? "MaxEvents " + QByteArray::number(MaxEvents) + '\n' : QByteArray();
    // The state files (printers.conf, the printcap) are written as soon as they
    // change, not half a minute later, unless the daemon keeps cupsd's own
    // settings.
    const QByteArray conf = "Listen " + QFile::encodeName(Socket()) +
                            "\nBrowsing No\nWebInterface No\nDefaultAuthType None\nPreserveJobHistory Yes\n"
                            "LogLevel warn\n" +
                            (StockSettings ? QByteArray() : QByteArray("DirtyCleanInterval 0\n")) + events +
                            "<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                            "    Allow all\n  </Limit>\n</Policy>\n";
    // Both files are rewritten on every Start, so SetMaxEvents and SetStockSettings take effect
    // only from the next Start.
    if (!WriteText(root + QStringLiteral("/conf/cups-files.conf"), files) ||
        !WriteText(root + QStringLiteral("/conf/cupsd.conf"), conf))
        return Fail(error, QStringLiteral("cannot write the configuration"));

    // cupsd runs its filters as lp: the spool belongs to group lp, the
    // capture output folder is open to it, the rest must be readable by
    // everyone.
    const group* lp = getgrnam("lp");
    // Without group lp the spool cannot be handed to the filters' user, so Start stops here.
    if (!lp)
        return Fail(error, QStringLiteral("no group lp"));
    for (const char* sub : {"spool", "spool/tmp"}) {
        const QByteArray path = r + '/' + sub;
        // 01770 gives group lp full access, keeps others out, and sets the sticky bit.
        if (chown(path.constData(), uid_t(-1), lp->gr_gid) != 0 || chmod(path.constData(), 01770) != 0)
            return Fail(error, QStringLiteral("cannot prepare the spool"));
    }
    // World-writable, so the file backend and paper filter can write their output into it.
    chmod(QByteArray(r + "/out").constData(), 0777);
    // The empty entry is the root folder itself; the other folders only need to be readable and
    // enterable.
    for (const char* sub : {"", "/conf", "/conf/ppd", "/cache", "/state", "/log", "/bin", "/bin/filter"})
        chmod(QByteArray(r + sub).constData(), 0755);

    // Start ends here after the tree is built; Restart calls Launch directly on the existing tree.
    return Launch(error);
}

bool PrivateCupsd::Launch(QString* error) {
    const QString root = Root;
    // The counter is static so each launch in the program writes a new number. For example the
    // first launch writes 1 and a Restart writes 2, after which a paper filter still running from
    // launch 1 exits.
    static int runs = 0;
    if (!WriteText(root + QStringLiteral("/out/run"), QByteArray::number(++runs) + '\n') ||
        chmod(QFile::encodeName(root + QStringLiteral("/out/run")).constData(), 0644) != 0)
        return Fail(error, QStringLiteral("cannot write the run number"));
    Daemon.setProgram(Cupsd);
    // -f keeps cupsd in the foreground, so QProcess owns it and sees it exit.
    Daemon.setArguments({QStringLiteral("-f"), QStringLiteral("-c"),
                         root + QStringLiteral("/conf/cupsd.conf"), QStringLiteral("-s"),
                         root + QStringLiteral("/conf/cups-files.conf")});
    // Merged channels let the failure message below include everything the daemon printed.
    Daemon.setProcessChannelMode(QProcess::MergedChannels);
    // The daemon ends with the test program, even when the program dies.
    Daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    Daemon.start();
    if (!Daemon.waitForStarted(10000))
        return Fail(error, QStringLiteral("cupsd did not start"));
    // Ready once it answers a request on the socket (a listening socket alone
    // is not enough, and lpstat -r exits 0 even without a scheduler).
    const bool up = WaitFor(
        [this] {
            // The running check comes first, so a daemon that died ends the checks early; Answers
            // is tried only once the socket file exists.
            return Daemon.state() == QProcess::Running && QFile::exists(Socket()) && Answers(Socket());
        },
        20000);
    if (!up)
        return Fail(error, QStringLiteral("cupsd is not answering: ") + QString::fromUtf8(Daemon.readAll()));
    return true;
}

void PrivateCupsd::Stop() {
    // Terminate gets 15 seconds; then the daemon is killed and given 5 more.
    if (Daemon.state() != QProcess::NotRunning) {
        // A frozen daemon would never see the TERM.
        kill(pid_t(Daemon.processId()), SIGCONT);
        Daemon.terminate();
        if (!Daemon.waitForFinished(15000)) {
            Daemon.kill();
            Daemon.waitForFinished(5000);
        }
    }
    // Root is empty when nothing was started or Stop already ran.
    if (!Root.isEmpty())
        QDir(Root).removeRecursively();
    // Clearing Root makes Socket and Output return empty strings and makes Restart refuse.
    Root.clear();
}

void PrivateCupsd::Kill() {
    if (Daemon.state() == QProcess::NotRunning)
        return;
    Daemon.kill();
    // Waits until the process has ended, so a following Launch does not run beside it.
    Daemon.waitForFinished(15000);
}

void PrivateCupsd::Terminate() {
    if (Daemon.state() == QProcess::NotRunning)
        return;
    Daemon.terminate();
    // Waits up to 15 seconds for the normal shutdown, in which cupsd writes its state.
    Daemon.waitForFinished(15000);
}

bool PrivateCupsd::Restart(QString* error) {
    // Uses Kill, not Terminate, so the new daemon finds the state a crash would have left.
    Kill();
    // After Stop there is no folder to restart on.
    if (Root.isEmpty())
        return Fail(error, QStringLiteral("no daemon to restart"));
    return Launch(error);
}

void PrivateCupsd::Freeze(bool frozen) {
    // Only a running daemon gets the signal; Stop sends SIGCONT before terminating, so a frozen
    // daemon still ends.
    if (Daemon.state() == QProcess::Running)
        kill(pid_t(Daemon.processId()), frozen ? SIGSTOP : SIGCONT);
}

QString PrivateCupsd::Socket() const {
    // Derived from Root, so it is empty whenever no folder exists.
    return Root.isEmpty() ? QString() : Root + QStringLiteral("/cups.sock");
}

QString PrivateCupsd::Folder() const {
    return Root;
}

bool PrivateCupsd::Run(const QString& tool, const QStringList& arguments, QString* output) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Puts -h and the socket before the caller's arguments, so every tool talks to this daemon.
    process.start(tool, QStringList{QStringLiteral("-h"), Socket()} + arguments);
    // Success needs a normal exit with code 0 within 60 seconds; a tool still running after that
    // is killed, and its output is read afterwards.
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return ok;
}

int PrivateCupsd::Subscriptions(const QString& queue) const {
    http_t* http = Connect(Socket(), 5000);
    if (!http)
        return -1;
    char uri[HTTP_MAX_URI];
    // The host and port only fill in the printer-uri attribute; the request itself travels over
    // the socket connection.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 631, "/printers/%s",
                     queue.toUtf8().constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_SUBSCRIPTIONS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t* response = cupsDoRequest(http, request, "/");
    int count = -1;
    // A not-found status means the queue has no subscriptions, so the count is 0. Any other
    // status, or no response, leaves -1.
    if (response && ippGetStatusCode(response) == IPP_STATUS_ERROR_NOT_FOUND) {
        count = 0;
    } else if (response && ippGetStatusCode(response) == IPP_STATUS_OK) {
        count = 0;
        // Counts the notify-subscription-id attributes, one per subscription in the response.
        for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response))
            if (ippGetName(a) && QByteArray(ippGetName(a)) == "notify-subscription-id")
                ++count;
    }
    ippDelete(response);
    httpClose(http);
    return count;
}

bool PrivateCupsd::AddQueue(const QString& name, const QString& driver) const {
    // -E enables the queue and lets it accept jobs.
    return Run(QStringLiteral("lpadmin"),
               {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                QStringLiteral("file:///dev/null"), QStringLiteral("-m"), driver});
}

bool PrivateCupsd::AddCaptureQueue(const QString& name) const {
    return Run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-E"),
                                           QStringLiteral("-v"), QStringLiteral("file://") + Output(name),
                                           QStringLiteral("-P"), Root + QStringLiteral("/capture.ppd")});
}

QString PrivateCupsd::Output(const QString& queue) const {
    // Every capture queue writes queue.pdf in out/, so each new job replaces the previous one.
    return Root.isEmpty() ? QString() : Root + QStringLiteral("/out/") + queue + QStringLiteral(".pdf");
}

bool PrivateCupsd::SetDefault(const QString& name) const {
    return Run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), name});
}

bool PrivateCupsd::Remove(const QString& name) const {
    return Run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name});
}

QString PrivateCupsd::Print(const QString& queue, const QString& file, const QStringList& options) const {
    QString output;
    // A failed lp run gives an empty result without any parsing.
    if (!Run(QStringLiteral("lp"), QStringList{QStringLiteral("-d"), queue} + options + QStringList{file},
             &output))
        return QString();
    // Takes the first word after "request id is"; for example the output "request id is ps-4 (1
    // file(s))" gives "ps-4".
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("request id is (\\S+)")).match(output);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool PrivateCupsd::AddPaperQueue(const QString& name) const {
    // Uses paper.ppd, so the paper filter does the printing and its output is discarded by
    // /dev/null.
    return Run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-E"),
                                           QStringLiteral("-v"), QStringLiteral("file:///dev/null"),
                                           QStringLiteral("-P"), Root + QStringLiteral("/paper.ppd")});
}

bool PrivateCupsd::AllowPages(int pages) const {
    const QString allow = Root + QStringLiteral("/out/allow");
    // A negative number removes the limit; a file that is already absent also counts as success.
    if (pages < 0)
        return !QFile::exists(allow) || QFile::remove(allow);
    // Replaced in one step: the filter never reads a half-written number.
    QSaveFile file(allow);
    const QByteArray text = QByteArray::number(pages) + '\n';
    // The chmod after commit lets the filter read the file, because the commit creates a new file.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit() &&
           chmod(QFile::encodeName(allow).constData(), 0644) == 0;
}

int PrivateCupsd::PaperPrinted() const {
    QFile file(Root + QStringLiteral("/out/paper"));
    // Each line written by the filter ends in a newline, so the count of newlines is the count of
    // printed pages.
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : -1;
}

bool PrivateCupsd::Idle() const {
    QString output;
    // lpstat -o lists the jobs not yet completed, so empty output means idle; a failed lpstat
    // counts as not idle.
    return Run(QStringLiteral("lpstat"), {QStringLiteral("-o")}, &output) && output.trimmed().isEmpty();
}

QString PrivateCupsd::WriteDocument(const QString& name, int pages) const {
    const QString path = Folder() + u'/' + name;
    // An empty Folder gives an empty result before anything is written.
    return !Folder().isEmpty() && WriteText(path, PostScript(pages)) ? path : QString();
}

} // namespace testsupport
