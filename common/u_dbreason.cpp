#include "common/u_dbreason.h"

#include <QCoreApplication>

namespace {

struct tenginereason {
    int code; // the engine's primary result code
    const char* message;
};

// SQLite's texts for its primary result codes (sqlite3_errstr), with the
// older wording of "not a database" as the engine built here gives it.
constexpr tenginereason EngineReasons[] = {
    {13, QT_TRANSLATE_NOOP("dbreason", "database or disk is full")},
    {8, QT_TRANSLATE_NOOP("dbreason", "attempt to write a readonly database")},
    {5, QT_TRANSLATE_NOOP("dbreason", "database is locked")},
    {6, QT_TRANSLATE_NOOP("dbreason", "database table is locked")},
    {26, QT_TRANSLATE_NOOP("dbreason", "file is encrypted or is not a database")},
    {26, QT_TRANSLATE_NOOP("dbreason", "file is not a database")},
    {10, QT_TRANSLATE_NOOP("dbreason", "disk I/O error")},
    {14, QT_TRANSLATE_NOOP("dbreason", "unable to open database file")},
    {11, QT_TRANSLATE_NOOP("dbreason", "database disk image is malformed")},
};

} // namespace

QString DatabaseReasonText(int code, const QString& message) {
    // Extended result codes keep the primary code in their low byte.
    for (const tenginereason& reason : EngineReasons)
        if (reason.code == (code & 0xff) && message == QLatin1String(reason.message))
            return QCoreApplication::translate("dbreason", reason.message);
    return message;
}
