#pragma once

#include <QByteArray>
#include <QString>

// The password of the server's database. It is stored enciphered: the
// setting DBKEY of lumorasrv.ini holds the hexadecimal text that Decipher
// turns into the password under the cipher key (the setting CIPHERKEY).
// Server, installer and tools read it through this unit. The password is
// handed to the database engine only; it is never logged or shown.

// The built-in DBKEY: a 32-character password enciphered under
// DefaultCipherKey.
inline constexpr char DefaultDatabaseKey[] =
    "31A8F0ED3FB3F0A51BE9D0D3EEEC88AFF0F0F7D1FFD89DA1E5C5C2C0F0C78897";

struct DatabaseKeySettings {
    QByteArray dbKey;     // DBKEY, the enciphered password
    QByteArray cipherKey; // CIPHERKEY
};

// DBKEY and CIPHERKEY from a settings file of "KEY=value" lines: the key is
// trimmed and compared case-insensitively, the value is everything after the
// first "=" (without the line end), and the last line of a key wins. A
// missing file or key gives the built-in value.
DatabaseKeySettings ReadDatabaseKeySettings(const QString& iniPath);
// The same from the text of such a file.
DatabaseKeySettings ParseDatabaseKeySettings(const QByteArray& text);

// Decipher(DBKEY, CIPHERKEY) for the settings file.
QByteArray DatabasePasswordFor(const QString& iniPath);
QByteArray DatabasePasswordOf(const DatabaseKeySettings& settings);
