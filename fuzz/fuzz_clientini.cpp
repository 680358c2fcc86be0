// lumora.ini as the station reads it.
#include "client/u_clientconfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static QTemporaryDir folder;
    // The path is chosen and handed to the station's config reader once, at the first input; later
    // inputs overwrite the same file.
    static const QString path = [] {
        const QString name = folder.filePath(QStringLiteral("lumora.ini"));
        SetClientConfigFileName(name);
        return name;
    }();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(bytes), qint64(size));
    }
    // Resets the global settings so no value from a previous input carries over.
    ClientConfig = TClientConfig();
    ReadClientConfig();
    return 0;
}
