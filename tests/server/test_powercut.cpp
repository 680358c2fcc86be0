// Test texts are plain ASCII literals.
#undef QT_NO_CAST_FROM_ASCII

// What a power cut leaves of the console's files, read from a trace of the
// real system calls: an export or a chart picture written over an older one
// is the old file or the whole new one, and the first backup of the
// database is on the disk, its sealed copy gone, when the backup reports
// success.
#include "server/admin/f_export.h"

#include "common/clock.h"
#include "server/admin/f_review.h"
#include "server/admin/u_export.h"
#include "server/core/u_backupcopy.h"
#include "server/core/u_messages.h"
#include "tests/server/reviewfixture.h"
#include "tests/support/killpoints.h"
#include "tests/support/testsupport.h"

#include <QChartView>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace reviewfixture;

namespace {

using testsupport::Outcome;
using testsupport::ReadFile;
using testsupport::tfilecall;

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

TEST(PowerCut, ExportsAndChartPicturesReplaceTheOldFileWhole) {
    lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 16), QTime(16, 0)));
    tweekdatabase week;
    ASSERT_NO_FATAL_FAILURE(week.Open(QStringLiteral("powercut-XXXXXX")));
    Tfreview review;
    review.resize(800, 587);
    review.show();
    review.findChild<QDateEdit*>("dtpfrom")->setDate(QDate(2024, 3, 11));
    QTemporaryDir folder(testsupport::TempRoot() + QStringLiteral("/powercut-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const auto report = [&](int format, const QString& file) {
        return ExportReport(ResText(rsAllItems), rkSalesDaily, format, WeekFrom(), WeekTo(), rmFile, file);
    };
    const auto picture = [&](int format, const QString& file) {
        SaveChartPicture(review.Chart(rpCompChart), file, format);
        return true;
    };
    const struct {
        const char* name;
        int format;
        bool chart;
    } sites[] = {
        {"report.txt", rfText, false}, {"report.csv", rfCsv, false}, {"report.htm", rfHtml, false},
        {"report.xls", rfXls, false},  {"chart.bmp", cfBmp, true},   {"chart.wmf", cfWmf, true},
        {"chart.emf", cfEmf, true},
    };
    for (const auto& site : sites) {
        const QString file = folder.filePath(QLatin1String(site.name));
        ASSERT_TRUE(WriteFile(file, "an older export"));
        std::vector<tfilecall> calls;
        int code = -1;
        const Outcome outcome = testsupport::TraceFileCalls(
            [&] { return site.chart ? picture(site.format, file) : report(site.format, file); }, &calls,
            &code);
        if (outcome == Outcome::CannotTrace)
            GTEST_SKIP() << "this process cannot trace its children";
        EXPECT_EQ(code, 0) << site.name;
        const QByteArray written = ReadFile(file);
        EXPECT_GT(written.size(), 30) << site.name;
        EXPECT_NE(written, "an older export") << site.name;
        // Put in place by a rename, never truncated and rewritten, and
        // lasting.
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const tfilecall& c) {
            return c.kind == tfilecall::Kind::Name && c.path == file && c.kept;
        })) << site.name;
        const QStringList unsynced = testsupport::UnsyncedChanges(calls, folder.path());
        EXPECT_TRUE(unsynced.isEmpty()) << site.name << ":\n"
                                        << unsynced.join(QLatin1Char('\n')).toStdString();
    }
    week.Close();
    lumoraclock::Release();
}

TEST(PowerCut, TheFirstBackupIsOnTheDiskAndItsSealedCopyGone) {
    QTemporaryDir folder(testsupport::TempRoot() + QStringLiteral("/powercut-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString database = folder.filePath(QStringLiteral("lumorasrv.cdb"));
    const QString backup = folder.filePath(QStringLiteral("lumorabak.cdb"));
    const QString pending = PendingBackupPath(backup);
    ASSERT_TRUE(WriteFile(database, QByteArray(10000, 'd')));
    std::vector<tfilecall> calls;
    int code = -1;
    const Outcome outcome =
        testsupport::TraceFileCalls([&] { return WriteBackupCopy(database, backup); }, &calls, &code);
    if (outcome == Outcome::CannotTrace)
        GTEST_SKIP() << "this process cannot trace its children";
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ReadFile(backup), QByteArray(10000, 'd'));
    EXPECT_FALSE(QFile::exists(pending));
    // The backup made and synced with its name.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const tfilecall& c) {
        return c.kind == tfilecall::Kind::Name && c.path == backup && c.kept;
    }));
    const QStringList unsynced = testsupport::UnsyncedChanges(calls, folder.path());
    EXPECT_TRUE(unsynced.isEmpty()) << unsynced.join(QLatin1Char('\n')).toStdString();
    // The sealed copy removed once the backup's name lasts (a cut before
    // that finds the sealed copy, which the next opening puts in place), and
    // the removal lasting too.
    const std::vector<tfilecall> beforeRemoval(
        calls.begin(), std::find_if(calls.begin(), calls.end(), [&](const tfilecall& c) {
            return c.kind == tfilecall::Kind::Removal && c.path == pending;
        }));
    EXPECT_TRUE(testsupport::UnsyncedChanges(beforeRemoval, backup).isEmpty())
        << "the sealed copy goes before the backup lasts";
    EXPECT_TRUE(testsupport::RemovalLasts(calls, pending)) << "the sealed copy's removal does not last";
}

} // namespace
