// lumorasrv.ini as the server reads it: the listening port and the
// database key settings.
#include "common/u_dbpassword.h"
#include "server/console/f_lumoraserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("lumorasrv.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(bytes), qint64(size));
    }
    ReadListenPort(path);
    ReadDatabaseKeySettings(path);
    DatabasePasswordFor(path);
    return 0;
}
