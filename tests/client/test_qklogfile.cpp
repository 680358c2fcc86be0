// The station's log file: entry layout, the size cap by whole lines, and a
// log that cannot be written.
#include "client/qklogfile.h"
#include "common/clock.h"
#include "common/qkutils.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testsupport::ReadFile;

void WriteAll(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Fixes the clock at one moment so every dated entry carries a known stamp. TearDown releases the
// clock again.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        log = folder.filePath(QStringLiteral("lumora.log"));
        lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7)));
    }
    void TearDown() override { lumoraclock::Release(); }

    // Formats the stamp with the same function the log uses, so the expected bytes follow the
    // system locale rather than a fixed layout.
    QByteArray Stamp() const { return LogDateTimeText(lumoraclock::NowDateTime()).toUtf8(); }

    QTemporaryDir folder{testsupport::TempRoot() + QStringLiteral("/log-XXXXXX")};
    QString log;
};

} // namespace

// Only the last suffix of the file name is replaced with .log, or .log is appended when there is
// none. Dots in folder names such as lumora-1.2 are ignored, and a leading dot as in .lumora is
// not treated as a suffix.
TEST(LogFileName, ExtensionOfTheFileNameOnly) {
    const struct {
        const char* program;
        const char* log;
    } cases[] = {
        {"/opt/lumora/lumora", "/opt/lumora/lumora.log"},
        {"/opt/lumora-1.2/lumora", "/opt/lumora-1.2/lumora.log"},
        {"/opt/lumora/lumora.exe", "/opt/lumora/lumora.log"},
        {"/opt/lumora-1.2/lumora.bin.x", "/opt/lumora-1.2/lumora.bin.log"},
        {"/opt/lumora/.lumora", "/opt/lumora/.lumora.log"},
        {"lumora", "lumora.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramLogFileName(QString::fromUtf8(c.program)), QString::fromUtf8(c.log));
}

// An empty name falls back to the log name derived from the running program. A name that has been
// set wins, and the name is cleared again at the end.
TEST(LogFileName, DefaultsToTheRunningProgram) {
    SetLogFileName(QString());
    EXPECT_EQ(LogFileName(), ProgramLogFileName(QCoreApplication::applicationFilePath()));
    SetLogFileName(QStringLiteral("/x/y.log"));
    EXPECT_EQ(LogFileName(), QStringLiteral("/x/y.log"));
    SetLogFileName(QString());
}

// Exactly midnight shows only the short date. Any other time shows the short date, one space, and
// a long time that keeps its seconds, with no zone abbreviation and no spaces around it. One
// millisecond past midnight already counts as a time.
TEST(LogDateTime, ShortDateLongTimeWithoutZoneNoTimeAtMidnight) {
    const QLocale locale = QLocale::system();
    const QDate date(2024, 12, 31);
    EXPECT_EQ(LogDateTimeText(QDateTime(date, QTime(0, 0))), locale.toString(date, QLocale::ShortFormat));

    const QDateTime dateTime(date, QTime(23, 59, 58));
    const QString text = LogDateTimeText(dateTime);
    const QString datePart = locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ');
    ASSERT_TRUE(text.startsWith(datePart)) << text.toStdString();
    const QString timePart = text.mid(datePart.size());
    EXPECT_TRUE(timePart.contains(QLatin1String("59")) && timePart.contains(QLatin1String("58")))
        << "long time keeps the seconds: " << timePart.toStdString();
    EXPECT_FALSE(timePart.contains(dateTime.timeZoneAbbreviation())) << timePart.toStdString();
    EXPECT_EQ(timePart, timePart.trimmed());
    // One millisecond past midnight is no longer midnight.
    EXPECT_NE(LogDateTimeText(QDateTime(date, QTime(0, 0, 0, 1))),
              locale.toString(date, QLocale::ShortFormat));
}

// A dated, spaced entry is the stamp, CR LF, the text, CR LF and a blank line. A dated entry
// without spacing puts two spaces between the stamp and the text. Undated entries are the text
// plus CR LF, with one more CR LF when spaced. Text that already ends in CR LF gets no second one,
// but text ending in a bare LF does. The text is written as UTF-8.
TEST_F(LogFile, EntryLayout) {
    const QByteArray d = Stamp();
    const struct {
        const char* text;
        bool spaced;
        bool dated;
        QByteArray entry;
    } cases[] = {
        {"Server IP: 10.0.0.1", true, true, d + "\r\nServer IP: 10.0.0.1\r\n\r\n"},
        {"", true, true, d + "\r\n\r\n"},
        {"ends\r\n", true, true, d + "\r\nends\r\n\r\n"},
        {"ends\n", true, true, d + "\r\nends\n\r\n\r\n"},
        {"a", false, true, d + "  a\r\n"},
        {"a", true, false, "a\r\n\r\n"},
        {"a", false, false, "a\r\n"},
        {"\n", false, false, "\n\r\n"},
        {"", false, false, "\r\n"},
        {"Žluťoučký kůň", false, false, "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts with no file; AppendLog creates it.
        QFile::remove(log);
        // A limit of 0 means no cap.
        ASSERT_TRUE(AppendLog(log, QString::fromUtf8(c.text), 0, c.spaced, c.dated));
        EXPECT_EQ(ReadFile(log), c.entry);
    }
}

// Plain text, a library exception and a standard exception are each written as a dated, spaced
// entry, in the order they were logged.
TEST_F(LogFile, EntriesFollowEachOther) {
    SetLogFileName(log);
    EXPECT_TRUE(LogText(QStringLiteral("one"), StationLogLimit));
    EXPECT_TRUE(LogException(EInOutError(QStringLiteral("two")), StationLogLimit));
    EXPECT_TRUE(LogExceptionTo(log, std::runtime_error("three"), StationLogLimit));
    const QByteArray d = Stamp();
    EXPECT_EQ(ReadFile(log), d + "\r\none\r\n\r\n" + d + "\r\ntwo\r\n\r\n" + d + "\r\nthree\r\n\r\n");
    SetLogFileName(QString());
}

// The cap covers the old bytes plus the new entry. When the total is over the cap, the file is cut
// from the front, and the cut is moved to just after the next CR LF. For example, 12 old bytes
// plus "cc\r\n" make 16, and a limit of 14 needs 2 bytes removed. That cut falls inside "aaaa", so
// it moves to byte 6 and leaves "bbbb\r\ncc\r\n". A limit of 0 or less means no cap.
TEST_F(LogFile, CapCutsWholeLinesFromTheFront) {
    const struct {
        const char* name;
        QByteArray old;
        int64_t limit;
        QByteArray result;
    } cases[] = {
        {"fits exactly", "aaaa\r\n", 10, "aaaa\r\ncc\r\n"},
        {"no limit", "aaaa\r\n", 0, "aaaa\r\ncc\r\n"},
        {"negative limit", "aaaa\r\n", -5, "aaaa\r\ncc\r\n"},
        {"cut moves to the line end", "aaaa\r\nbbbb\r\n", 14, "bbbb\r\ncc\r\n"},
        {"cut on a line end", "aaaa\r\nbbbb\r\n", 12, "bbbb\r\ncc\r\n"},
        {"blank lines at the top go", "aaaa\r\n\r\n\r\nbbbb\r\n", 18, "bbbb\r\ncc\r\n"},
        {"no line end after the cut", "aaaaaaaa", 10, "aaaaaacc\r\n"},
        {"last line end only", "aaaa\r\n", 6, "cc\r\n"},
        {"cut at the last byte", "aaaa\r\n", 5, "cc\r\n"},
        {"entry over the limit", "aaaa\r\n", 3, "cc\r\n"},
        {"lone CR and LF are no line end", "aa\r\nb\rc\nd\r\nee\r\n", 15, "ee\r\ncc\r\n"},
    };
    // In the lone-CR-and-LF case, 20 bytes against a limit of 15 put the cut at byte 5. The first
    // CR LF at or after that point ends at byte 10, so only "ee\r\n" is kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(log, c.old);
        // Undated and unspaced, so the new entry is exactly the 4 bytes "cc\r\n".
        ASSERT_TRUE(AppendLog(log, QStringLiteral("cc"), c.limit, false, false));
        EXPECT_EQ(ReadFile(log), c.result);
    }
}

// Sixty dated entries with a cap of 400 bytes. After every write the file stays within the cap,
// ends with the newest entry, does not start with a blank line, and keeps consecutive numbers up
// to 59.
TEST_F(LogFile, StaysUnderTheCapNewestLast) {
    const int64_t limit = 400;
    for (int i = 0; i < 60; ++i) {
        // The number is padded to three digits, so mid(6, 3) reads it back.
        ASSERT_TRUE(LogTextTo(log, QStringLiteral("entry %1").arg(i, 3, 10, QLatin1Char('0')), limit));
        ASSERT_LE(QFileInfo(log).size(), limit) << i;
    }
    const QByteArray bytes = ReadFile(log);
    EXPECT_TRUE(bytes.endsWith(QByteArray(Stamp() + "\r\nentry 059\r\n\r\n")));
    EXPECT_FALSE(bytes.startsWith("\r\n"));
    // The entries kept are the newest, in order.
    int previous = -1;
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.startsWith("entry "))
            continue;
        const int n = line.mid(6, 3).toInt();
        // The first entry found only sets the starting number. After that, each entry must be one
        // higher than the one before.
        EXPECT_EQ(n, previous < 0 ? n : previous + 1);
        previous = n;
    }
    EXPECT_EQ(previous, 59);

    // One entry larger than the cap leaves just that entry.
    const QString big(500, QLatin1Char('x'));
    // A 500-byte entry is over the cap. Every older byte is dropped, but the new entry is written
    // whole.
    ASSERT_TRUE(LogTextTo(log, big, limit));
    EXPECT_EQ(ReadFile(log), Stamp() + "\r\n" + big.toUtf8() + "\r\n\r\n");
}

// A path under a missing folder, and a folder path, make every call return false, whether the name
// is passed directly or set globally. An empty name fails too, and the missing folder is never
// created.
TEST_F(LogFile, UnwritableLogIsIgnored) {
    const QString cases[] = {
        folder.filePath(QStringLiteral("missing/lumora.log")),
        folder.path(), // a folder
    };
    for (const QString& name : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(LogTextTo(name, QStringLiteral("lost"), StationLogLimit));
        SetLogFileName(name);
        EXPECT_FALSE(LogText(QStringLiteral("lost"), StationLogLimit));
        EXPECT_FALSE(LogException(std::runtime_error("lost"), StationLogLimit));
    }
    SetLogFileName(QString());
    EXPECT_FALSE(LogTextTo(QString(), QStringLiteral("lost"), StationLogLimit));
    EXPECT_FALSE(QDir(folder.filePath(QStringLiteral("missing"))).exists());
}
