// Speed of the data module on a real encrypted database file: the key
// generator and the configuration store, with and without a surrounding
// transaction. Prints figures; asserts nothing.

#include "server/core/dm_lumorasrv.h"
#include "setup/schema/schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

// Runs step with the indices 0 to count-1 under one timer and prints the total in milliseconds and
// the mean per call in microseconds; for example 2000 calls in 1500 ms print 750.0 us/op.
void Report(const char* what, int count, const std::function<void(int)>& step) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        step(i);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%-44s %7d ops %10.1f ms %10.1f us/op\n", what, count, ms, ms * 1000.0 / count);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The first argument sets the base count (2000 if absent); the later reports take a tenth or a
    // hundredth of it, so 200 and 20 calls by default.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QByteArray password = QByteArrayLiteral("bench-password-of-32-characters!");
    const QString path = dir.filePath(QStringLiteral("lumorasrv.cdb"));
    {
        db::Database maker;
        maker.SetFile(path);
        maker.SetPassword(password);
        maker.CreateEmpty();
        maker.ExecuteScript(DatabaseSchema());
        maker.Close();
    }
    Tdata data(path, dir.filePath(QStringLiteral("lumorabak.cdb")), password);
    QElapsedTimer open;
    open.start();
    data.Connect();
    std::printf("%-44s %10.1f ms\n", "open and key the database", double(open.nsecsElapsed()) / 1e6);

    // Without an outer transaction each call is slower, so only a tenth of the count is run.
    Report("NextId ascending, one transaction each", count / 10, [&](int) { data.NextTransactionId(true); });
    {
        // Every NextTransactionId call in the block runs inside this one transaction, committed
        // before the object leaves scope.
        db::Transaction transaction(data.database);
        Report("NextId ascending, in one transaction", count, [&](int) { data.NextTransactionId(true); });
        transaction.Commit();
    }
    Report("WriteConfig + ReadConfig, autocommit", count / 10, [&](int i) {
        data.WriteConfigInt(QStringLiteral("FreeMinutes"), i);
        data.ReadConfigIntDef(QStringLiteral("FreeMinutes"), 0);
    });
    {
        db::Transaction transaction(data.database);
        Report("WriteConfig + ReadConfig, in one transaction", count, [&](int i) {
            data.WriteConfigCurr(QStringLiteral("DCRate"), i * 125);
            money rate = 0;
            data.ReadConfigCurr(QStringLiteral("DCRate"), rate);
        });
        transaction.Commit();
    }
    tserverconfig config;
    // qMax keeps at least one call when the count is below 100.
    Report("ReadServerConfig (53 keys)", qMax(1, count / 100), [&](int) { data.ReadServerConfig(config); });
    Report("BackupDatabase", 5, [&](int) { data.BackupDatabase(); });
    return 0;
}
