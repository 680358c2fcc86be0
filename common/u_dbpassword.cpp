#include "common/u_dbpassword.h"

#include "common/qkxh2.h"

#include <QFile>

DatabaseKeySettings ReadDatabaseKeySettings(const QString& iniPath) {
    DatabaseKeySettings settings{QByteArray(DefaultDatabaseKey), QByteArray(DefaultCipherKey)};
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed().toUpper();
        const QByteArray value = line.mid(equals + 1);
        if (key == "DBKEY")
            settings.dbKey = value;
        else if (key == "CIPHERKEY")
            settings.cipherKey = value;
    }
    return settings;
}

QByteArray DatabasePasswordFor(const QString& iniPath) {
    const DatabaseKeySettings settings = ReadDatabaseKeySettings(iniPath);
    return Decipher(settings.dbKey, settings.cipherKey);
}
