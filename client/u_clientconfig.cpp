/*
 * Loads and saves the station's settings file of key=value lines into the global ClientConfig.
 * ReadClientConfig reads it line by line, strips the line ends and hands each line to ApplyLine.
 * ApplyLine matches the key case-insensitively in ASCII and sets one field, skipping unknown keys
 * and empty keys, and a later line overrides an earlier one. Read and write failures are thrown,
 * then caught and logged, so neither function throws to its caller. Saving writes one prepared
 * text through QSaveFile, and AddConfigLine and BoolToSetting help build that text.
 */
#include "client/u_clientconfig.h"
#include "client/qklogfile.h"
#include "common/qkutils.h"
#include "common/u_common.h"
#include "common/u_shared.h"
#include "platform/durable.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

TClientConfig ClientConfig;

namespace {

// When empty, ClientConfigFileName falls back to lumora.ini beside the program.
QString configFileName;

// Upper-cases ASCII letters only, so that no other letter (a dotless i, say)
// can turn into one of the keywords.
QString AsciiUpper(const QString& s) {
    QString result = s;
    for (QChar& c : result)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return result;
}

// A decimal number with optional leading blanks and sign; anything else (or a
// number outside the 32-bit range) gives the default. Only the low 16 bits of
// the number are kept.
uint16_t ParsePort(const QString& value, uint16_t fallback) {
    qsizetype i = 0;
    while (i < value.size() && value[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == QLatin1Char('-') || value[i] == QLatin1Char('+')))
        negative = value[i++] == QLatin1Char('-');
    if (i == value.size())
        return fallback;
    int64_t number = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < QLatin1Char('0') || value[i] > QLatin1Char('9'))
            return fallback;
        number = number * 10 + (value[i].unicode() - '0');
        // Stopping at INT32_MAX+1 keeps the running value from overflowing and still admits
        // -2147483648. Positive values above INT32_MAX are rejected after the sign is applied.
        if (number > int64_t(INT32_MAX) + 1)
            return fallback;
    }
    if (negative)
        number = -number;
    if (number > INT32_MAX)
        return fallback;
    // For example, " 8080" gives 8080, "-1" gives 65535 and "70000" gives 70000-65536 = 4464.
    // "8080x", "+" or "" give the fallback.
    return static_cast<uint16_t>(static_cast<uint32_t>(number) & 0xFFFF);
}

void ApplyLine(const QString& line) {
    QString value = line;
    QString key;
    // The key receives the part before the separator, and the value keeps the rest.
    SplitAt(value, QStringLiteral("="), key);
    if (key.isEmpty())
        return;
    key = AsciiUpper(key);
    const QString upper = AsciiUpper(value);
    // Any value other than DISABLE, even an empty or misspelt one, turns a switch on. XDNSLS works
    // the other way and is on only for ENABLE.
    const bool notDisabled = upper != QLatin1String("DISABLE");
    TClientConfig& c = ClientConfig;
    if (key == QLatin1String("BACKGROUND"))
        c.BACKGROUND = value;
    else if (key == QLatin1String("ONLOGIN"))
        c.ONLOGIN = value;
    else if (key == QLatin1String("ONLOGOUT"))
        c.ONLOGOUT = value;
    else if (key == QLatin1String("ONUNDO"))
        c.ONUNDO = value;
    else if (key == QLatin1String("ONPAY"))
        c.ONPAY = value;
    else if (key == QLatin1String("SHUTDOWN"))
        c.SHUTDOWN = notDisabled;
    else if (key == QLatin1String("LOGIN"))
        c.LOGIN = notDisabled;
    else if (key == QLatin1String("LOGOUT"))
        c.LOGOUT = notDisabled;
    else if (key == QLatin1String("HREF"))
        c.HREF = value;
    else if (key == QLatin1String("INFO"))
        c.INFO = ParseInfoMode(upper);
    else if (key == QLatin1String("SERVER"))
        c.SERVER = value;
    else if (key == QLatin1String("SHOWTIME"))
        c.SHOWTIME = notDisabled;
    else if (key == QLatin1String("SHOWPRICE"))
        c.SHOWPRICE = notDisabled;
    else if (key == QLatin1String("SHOWLIMIT"))
        c.SHOWLIMIT = notDisabled;
    else if (key == QLatin1String("XDNSLS"))
        c.XDNSLS = upper == QLatin1String("ENABLE");
    else if (key == QLatin1String("PORT")) {
        // A bad port gives 57577, and the result also goes into DefaultServerPort so that code
        // reading that global sees the configured port.
        c.PORT = ParsePort(value, 57577);
        DefaultServerPort = c.PORT;
    } else if (key == QLatin1String("CIPHERKEY")) {
        // A key cannot be empty (it would switch the cipher off) and blanks
        // around it would not survive a save, so both are taken out.
        const QByteArray cipherKey = TrimControl(value).toUtf8();
        if (!cipherKey.isEmpty())
            c.cipherkey = cipherKey;
    }
}

} // namespace

QString ClientConfigFileName() {
    if (!configFileName.isEmpty())
        return configFileName;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/lumora.ini");
}

void SetClientConfigFileName(const QString& fileName) {
    configFileName = fileName;
}

int ParseInfoMode(const QString& upperValue) {
    if (upperValue == QLatin1String("DISABLE"))
        return InfoHidden;
    if (upperValue == QLatin1String("TRAY"))
        return InfoViaTray;
    // Any value other than DISABLE or TRAY, empty included, keeps the window always visible.
    return InfoAlwaysVisible;
}

QString BoolToSetting(bool value) {
    return value ? QStringLiteral("ENABLE") : QStringLiteral("DISABLE");
}

void AddConfigLine(const QString& key, const QString& value, QString& text) {
    const QString trimmed = TrimControl(value);
    // An empty value after trimming is left out, so a later read keeps the field's default. The
    // key is written in lower case, which ApplyLine accepts because it upper-cases keys.
    if (trimmed.isEmpty())
        return;
    text += key.toLower() + QLatin1Char('=') + trimmed + QStringLiteral("\r\n");
}

void ReadClientConfig() {
    try {
        QFile file(ClientConfigFileName());
        if (!file.open(QIODevice::ReadOnly))
            throw EInOutError(
                QCoreApplication::translate("u_clientconfig", "Cannot read the settings file %1: %2")
                    .arg(file.fileName(), file.errorString()));
        while (!file.atEnd()) {
            QByteArray line = file.readLine();
            // An empty read with an error stops reading. The exception is caught below, and the
            // fields already applied keep their new values.
            if (line.isEmpty() && file.error() != QFileDevice::NoError)
                throw EInOutError(
                    QCoreApplication::translate("u_clientconfig", "Cannot read the settings file %1: %2")
                        .arg(file.fileName(), file.errorString()));
            // LF is removed before CR, so both LF and CR LF line ends are handled.
            if (line.endsWith('\n'))
                line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
            ApplyLine(QString::fromUtf8(line));
        }
    } catch (const std::exception& e) {
        LogException(e, StationLogLimit);
    }
}

bool SaveClientConfigText(const QString& text) {
    try {
        QSaveFile file(ClientConfigFileName());
        // Where no temporary file can be made beside it, the file is written
        // in place rather than not at all.
        file.setDirectWriteFallback(true);
        const QByteArray bytes = text.toUtf8();
        // A failed open, a short write or a failed commit throws. The catch logs it and returns
        // false.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !durable::Commit(file))
            throw EInOutError(
                QCoreApplication::translate("u_clientconfig", "Cannot write the settings file %1: %2")
                    .arg(file.fileName(), file.errorString()));
        return true;
    } catch (const std::exception& e) {
        LogException(e, StationLogLimit);
        return false;
    }
}
