#include "tests/support/privatecupsd.h"

#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cups/cups.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

const QString Cupsd = QStringLiteral("/usr/sbin/cupsd");

bool Fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

http_t* Connect(const QString& socket, int timeoutMs) {
    return httpConnect2(socket.toUtf8().constData(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                        timeoutMs, nullptr);
}

} // namespace

bool WriteText(const QString& fileName, const QByteArray& text) {
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QByteArray PostScript(int pages) {
    QByteArray text = "%!PS-Adobe-3.0\n%%Pages: " + QByteArray::number(pages) + "\n%%EndComments\n";
    for (int page = 1; page <= pages; ++page)
        text += "%%Page: " + QByteArray::number(page) + ' ' + QByteArray::number(page) +
                "\n/Helvetica findfont 24 scalefont setfont\n72 720 moveto (Page " +
                QByteArray::number(page) + ") show showpage\n";
    return text + "%%EOF\n";
}

QString PrivateCupsd::Unavailable() {
    if (geteuid() != 0 || !QFile::exists(Cupsd))
        return QStringLiteral("a private cupsd needs root and the cups package");
    return QString();
}

bool PrivateCupsd::Start(QString* error) {
    Dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lumora-cupsd-XXXXXX"));
    if (!Dir->isValid())
        return Fail(error, QStringLiteral("no temporary folder"));
    const QString root = Dir->path();
    for (const char* sub : {"conf/ppd", "spool/tmp", "cache", "state", "log"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    const QByteArray r = root.toUtf8();
    const QByteArray files = "ServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nTempDir " + r +
                             "/spool/tmp\nCacheDir " + r + "/cache\nStateDir " + r + "/state\nAccessLog " +
                             r + "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r +
                             "/log/page_log\nFileDevice Yes\nUser lp\nGroup lp\nSystemGroup root\n";
    const QByteArray conf = "Listen " + r +
                            "/cups.sock\nBrowsing No\nWebInterface No\nPreserveJobHistory Yes\n"
                            "LogLevel warn\n<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                            "    Allow all\n  </Limit>\n</Policy>\n";
    if (!WriteText(root + QStringLiteral("/conf/cups-files.conf"), files) ||
        !WriteText(root + QStringLiteral("/conf/cupsd.conf"), conf))
        return Fail(error, QStringLiteral("cannot write the configuration"));

    // cupsd runs its filters as lp: the spool belongs to group lp, the rest
    // must be readable by everyone.
    const group* lp = getgrnam("lp");
    if (!lp)
        return Fail(error, QStringLiteral("no group lp"));
    for (const char* sub : {"spool", "spool/tmp"}) {
        const QByteArray path = r + '/' + sub;
        if (chown(path.constData(), uid_t(-1), lp->gr_gid) != 0 || chmod(path.constData(), 01770) != 0)
            return Fail(error, QStringLiteral("cannot prepare the spool"));
    }
    for (const char* sub : {"", "/conf", "/conf/ppd", "/cache", "/state", "/log"})
        chmod(QByteArray(r + sub).constData(), 0755);

    Daemon.setProgram(Cupsd);
    Daemon.setArguments({QStringLiteral("-f"), QStringLiteral("-c"),
                         root + QStringLiteral("/conf/cupsd.conf"), QStringLiteral("-s"),
                         root + QStringLiteral("/conf/cups-files.conf")});
    Daemon.setProcessChannelMode(QProcess::MergedChannels);
    // The daemon ends with the test program, even when the program dies.
    Daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    Daemon.start();
    if (!Daemon.waitForStarted(10000))
        return Fail(error, QStringLiteral("cupsd did not start"));
    const bool up = WaitFor(
        [this] {
            if (Daemon.state() != QProcess::Running || !QFile::exists(Socket()))
                return false;
            http_t* http = Connect(Socket(), 1000);
            if (http)
                httpClose(http);
            return http != nullptr;
        },
        20000);
    if (!up)
        return Fail(error, QStringLiteral("cupsd is not answering: ") + QString::fromUtf8(Daemon.readAll()));
    return true;
}

void PrivateCupsd::Stop() {
    if (Daemon.state() != QProcess::NotRunning) {
        // A frozen daemon would never see the TERM.
        kill(pid_t(Daemon.processId()), SIGCONT);
        Daemon.terminate();
        if (!Daemon.waitForFinished(15000)) {
            Daemon.kill();
            Daemon.waitForFinished(5000);
        }
    }
    Dir.reset();
}

void PrivateCupsd::Freeze(bool frozen) {
    if (Daemon.state() == QProcess::Running)
        kill(pid_t(Daemon.processId()), frozen ? SIGSTOP : SIGCONT);
}

QString PrivateCupsd::Socket() const {
    return Dir ? Dir->path() + QStringLiteral("/cups.sock") : QString();
}

QString PrivateCupsd::Folder() const {
    return Dir ? Dir->path() : QString();
}

bool PrivateCupsd::Run(const QString& tool, const QStringList& arguments, QString* output) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, QStringList{QStringLiteral("-h"), Socket()} + arguments);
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
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 631, "/printers/%s",
                     queue.toUtf8().constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_SUBSCRIPTIONS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t* response = cupsDoRequest(http, request, "/");
    int count = -1;
    if (response && ippGetStatusCode(response) == IPP_STATUS_ERROR_NOT_FOUND) {
        count = 0;
    } else if (response && ippGetStatusCode(response) == IPP_STATUS_OK) {
        count = 0;
        for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response))
            if (ippGetName(a) && QByteArray(ippGetName(a)) == "notify-subscription-id")
                ++count;
    }
    ippDelete(response);
    httpClose(http);
    return count;
}

bool PrivateCupsd::AddQueue(const QString& name, const QString& driver) const {
    return Run(QStringLiteral("lpadmin"),
               {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                QStringLiteral("file:///dev/null"), QStringLiteral("-m"), driver});
}

QString PrivateCupsd::Print(const QString& queue, const QString& file, const QStringList& options) const {
    QString output;
    if (!Run(QStringLiteral("lp"), QStringList{QStringLiteral("-d"), queue} + options + QStringList{file},
             &output))
        return QString();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("request id is (\\S+)")).match(output);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString PrivateCupsd::WriteDocument(const QString& name, int pages) const {
    const QString path = Folder() + u'/' + name;
    return !Folder().isEmpty() && WriteText(path, PostScript(pages)) ? path : QString();
}

} // namespace testsupport
