/*
 * Handles the station log file: where it lives, how its time stamps read, and how each entry is
 * appended while the file stays under a byte limit. LogFileName derives the default path lazily
 * from the program path and caches it in a file-local string, which SetLogFileName replaces.
 * AppendLog does all the work. The LogText and LogException functions only pick the file and pass
 * spaced and dated as true.
 */
#include "client/qklogfile.h"
#include "common/clock.h"
#include "common/qkutils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

QString logFileName;

} // namespace

QString ProgramLogFileName(const QString& programPath) {
    // Only the file name's extension counts: a dot in a folder name
    // (/opt/lumora-1.2/lumora) is left alone.
    const int slash = programPath.lastIndexOf(QLatin1Char('/'));
    const int dot = programPath.lastIndexOf(QLatin1Char('.'));
    // A dot counts only when it lies after the last slash with at least one character between
    // them. In /opt/lumora-1.2/lumora the dot comes before the slash, so .log is appended, and
    // /x/a.bin gives /x/a.log, but /x/.cfg gives /x/.cfg.log.
    if (dot > slash + 1)
        return programPath.left(dot) + QStringLiteral(".log");
    return programPath + QStringLiteral(".log");
}

QString LogFileName() {
    // Without a QCoreApplication nothing is cached and the name stays empty, so AppendLog writes
    // nothing.
    if (logFileName.isEmpty() && QCoreApplication::instance())
        logFileName = ProgramLogFileName(QCoreApplication::applicationFilePath());
    return logFileName;
}

void SetLogFileName(const QString& fileName) {
    logFileName = fileName;
}

QString LogDateTimeText(const QDateTime& dateTime) {
    const QLocale locale = QLocale::system();
    QString text = locale.toString(dateTime.date(), QLocale::ShortFormat);
    if (dateTime.time() != QTime(0, 0))
        text +=
            QLatin1Char(' ') +
            locale.toString(dateTime.time(), TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
    return text;
}

bool AppendLog(const QString& fileName, const QString& text, int64_t limit, bool spaced, bool dated) {
    try {
        if (fileName.isEmpty())
            return false;
        QFile file(fileName);
        // The file is opened ReadWrite because trimming reads the old content before rewriting it.
        if (!file.open(QIODevice::ReadWrite))
            return false;
        const int64_t size = file.size();

        QByteArray entry;
        if (dated) {
            entry = LogDateTimeText(lumoraclock::NowDateTime()).toUtf8();
            entry += spaced ? QByteArray("\r\n") : QByteArray("  ");
        }
        entry += text.toUtf8();
        if (!entry.endsWith("\r\n"))
            entry += "\r\n";
        if (spaced)
            entry += "\r\n";

        // For example, with limit 100, size 90 and entry 30, cut = 90-100+30 = 20. At least 20
        // bytes go, up to the end of the line holding byte 20.
        if (limit > 0 && size + entry.size() > limit) {
            const QByteArray old = file.readAll();
            // A short read leaves the file untouched and the entry unwritten.
            if (old.size() != size)
                return false;
            // The bytes that must go so that the rest and the entry together
            // fill the limit; the cut moves on to the next line end.
            const int64_t cut = size - limit + entry.size();
            QByteArray kept;
            // When the cut reaches the last two bytes, all old content goes. With no CR LF after
            // the cut, exactly cut bytes go.
            if (cut <= size - 2) {
                const qsizetype lineEnd = old.indexOf("\r\n", cut);
                qsizetype start = lineEnd >= 0 ? lineEnd + 2 : cut;
                // Blank lines after the cut are skipped so that the kept part starts with text.
                while (old.mid(start, 2) == "\r\n")
                    start += 2;
                kept = old.mid(start);
            }
            if (!file.resize(0) || !file.seek(0) || file.write(kept) != kept.size())
                return false;
        }
        // The position is at 0 after open when no trim happened, so the seek to the end is what
        // makes this an append.
        if (!file.seek(file.size()) || file.write(entry) != entry.size())
            return false;
        return file.flush();
    } catch (...) {
        return false;
    }
}

bool LogTextTo(const QString& fileName, const QString& text, int64_t limit) {
    return AppendLog(fileName, text, limit, true, true);
}

bool LogText(const QString& text, int64_t limit) {
    return LogTextTo(LogFileName(), text, limit);
}

bool LogExceptionTo(const QString& fileName, const std::exception& error, int64_t limit) {
    return LogTextTo(fileName, QString::fromUtf8(error.what()), limit);
}

bool LogException(const std::exception& error, int64_t limit) {
    return LogExceptionTo(LogFileName(), error, limit);
}
