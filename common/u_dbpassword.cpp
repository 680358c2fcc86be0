/*
 * Gets the database password in three steps. The settings file's text is read, DBKEY and CIPHERKEY
 * are picked out of it with built-in defaults, and DBKEY is deciphered under CIPHERKEY.
 */
#include "common/u_dbpassword.h"

#include "common/qkxh2.h"

#include <QFile>

DatabaseKeySettings ReadDatabaseKeySettings(const QString& iniPath) {
    QFile file(iniPath);
    // A file that cannot be opened is parsed as the empty text, so both settings keep their
    // defaults.
    return ParseDatabaseKeySettings(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

DatabaseKeySettings ParseDatabaseKeySettings(const QByteArray& text) {
    DatabaseKeySettings settings{QByteArray(DefaultDatabaseKey), QByteArray(DefaultCipherKey)};
    for (QByteArray line : text.split('\n')) {
        // Handles files with CR LF line ends.
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed().toUpper();
        // The value stays untrimmed, and any later "=" stays part of it: "DbKey = AB=C" gives key
        // DBKEY and value " AB=C".
        const QByteArray value = line.mid(equals + 1);
        if (key == "DBKEY")
            settings.dbKey = value;
        else if (key == "CIPHERKEY")
            settings.cipherKey = value;
    }
    return settings;
}

QByteArray DatabasePasswordFor(const QString& iniPath) {
    return DatabasePasswordOf(ReadDatabaseKeySettings(iniPath));
}

QByteArray DatabasePasswordOf(const DatabaseKeySettings& settings) {
    return Decipher(settings.dbKey, settings.cipherKey);
}
