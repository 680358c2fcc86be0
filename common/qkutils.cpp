#include "common/qkutils.h"

#include "platform/durable.h"
#include "platform/power.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "platform/version.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <cstring>

EConvertError::EConvertError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message) {}

EInOutError::EInOutError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message) {}

namespace {

[[noreturn]] void RaiseHexError() {
    throw EConvertError(QCoreApplication::translate("qkutils", "Hexadecimal conversion error"));
}

bool IsBlank(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

} // namespace

// --- hexadecimal text ---

char HexDigit(uint8_t value) {
    const uint8_t v = value & 0x0F;
    return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10);
}

QByteArray ByteToHex(uint8_t value) {
    QByteArray result(2, Qt::Uninitialized);
    result[0] = HexDigit(value >> 4);
    result[1] = HexDigit(value);
    return result;
}

QByteArray WordToHex(uint16_t value) {
    return ByteToHex(static_cast<uint8_t>(value >> 8)) + ByteToHex(static_cast<uint8_t>(value));
}

QByteArray IntToHex8(int32_t value) {
    // Sign and magnitude, not two's complement. The magnitude is taken in 64
    // bits so that INT32_MIN gives 2^31 (bit 31 set, low bits 0) without
    // overflowing.
    const int64_t wide = value;
    const auto magnitude = static_cast<uint32_t>(wide < 0 ? -wide : wide);
    auto high = static_cast<uint16_t>(magnitude >> 16);
    if (value < 0)
        high |= 0x8000;
    return WordToHex(high) + WordToHex(static_cast<uint16_t>(magnitude & 0xFFFF));
}

uint8_t HexCharToByte(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    RaiseHexError();
}

uint8_t HexToByte(const QByteArray& text) {
    if (text.size() != 2)
        RaiseHexError();
    return static_cast<uint8_t>(HexCharToByte(text[0]) * 16 + HexCharToByte(text[1]));
}

uint8_t HexToByte(const QString& text) {
    // A character outside ASCII becomes two or more bytes or a non-digit
    // byte, so it fails the same way.
    return HexToByte(text.toUtf8());
}

// --- names and versions ---

QString GetUserNameText() {
    return platform::UserName();
}

QString GetComputerNameText() {
    QByteArray name = platform::HostName().toUtf8();
    const qsizetype dot = name.indexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // A NetBIOS name holds at most 15 bytes. Cut there, but never inside a
    // UTF-8 sequence (continuation bytes are 10xxxxxx).
    constexpr qsizetype maxBytes = 15;
    if (name.size() > maxBytes) {
        qsizetype cut = maxBytes;
        while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return QString::fromUtf8(name);
}

QString GetFileVersionTextEx(const QString& fileName, uint32_t* flags) {
    if (flags)
        *flags = 0;
    lumora_version_block block{};
    if (!platform::ReadVersionBlock(fileName, block))
        return QString();
    if (flags)
        *flags = block.flags;
    return QStringLiteral("%1.%2.%3.%4")
        .arg(block.parts[0])
        .arg(block.parts[1])
        .arg(block.parts[2])
        .arg(block.parts[3]);
}

QString GetFileVersionText(const QString& fileName) {
    return GetFileVersionTextEx(fileName, nullptr);
}

QString ShortVersion(const QString& version) {
    const qsizetype first = version.indexOf(QLatin1Char('.'));
    if (first < 0)
        return version;
    const qsizetype second = version.indexOf(QLatin1Char('.'), first + 1);
    if (second < 0)
        return version;
    return version.left(second);
}

// --- starting programs and opening documents ---

bool RunProcess(const QString& commandLine, int mode, int* exitCode) {
    if (exitCode)
        *exitCode = -1;
    // Words are split as a shell would (blanks, double quotes), but the
    // program is executed directly: $, ;, | and the like stay plain text.
    QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty())
        return false;
    const QString program = words.takeFirst();
    // Mode 1 waited until a Windows program was idle for input; Linux has no
    // such state, and a detached start returns once the program runs.
    return platform::StartProgram(program, words, mode == 2, exitCode);
}

bool RunCommandEx(const QString& commandLine, bool wait, int* exitCode) {
    return RunProcess(commandLine, wait ? 2 : 0, exitCode);
}

bool RunCommand(const QString& commandLine, bool wait) {
    return RunCommandEx(commandLine, wait, nullptr);
}

bool ShellOpen(const QString& text) {
    // A relative name of an existing file is resolved against the current
    // folder, as the Windows shell does; anything else is read as an address.
    const QUrl url = QUrl::fromUserInput(text, QDir::currentPath());
    if (!url.isValid() || url.isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

bool OpenURL(const QString& text) {
    if (IsBlank(text))
        return false;
    return ShellOpen(text);
}

// --- power and session ---

bool SetPrivilege(const QString& privilegeName, bool enable) {
    Q_UNUSED(privilegeName);
    Q_UNUSED(enable);
    return true;
}

bool ExitWindowsPrivileged(uint32_t flags) {
    // EWX_FORCE and EWX_FORCEIFHUNG change nothing: the session and the
    // system always go down in order.
    platform::PowerAction action = platform::PowerAction::LogOff;
    if (flags & EWX_REBOOT)
        action = platform::PowerAction::Reboot;
    else if (flags & (EWX_SHUTDOWN | EWX_POWEROFF))
        action = platform::PowerAction::PowerOff;
    SetPrivilege(QStringLiteral("SeShutdownPrivilege"), true);
    const bool ok = platform::RequestPowerAction(action);
    SetPrivilege(QStringLiteral("SeShutdownPrivilege"), false);
    return ok;
}

// --- text helpers ---

void AppendText(const QByteArray& text, QByteArray& s) {
    s += text;
}

void AppendLine(const QByteArray& text, QByteArray& s) {
    s += text;
    s += "\r\n";
}

void AppendText(const QString& text, QString& s) {
    s += text;
}

void AppendLine(const QString& text, QString& s) {
    s += text;
    s += QLatin1String("\r\n");
}

QByteArray SqueezeSpaces(const QByteArray& s) {
    QByteArray result;
    result.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const auto b = static_cast<uint8_t>(s[i]);
        if (b > 32)
            result += s[i];
        else if (i > 0 && static_cast<uint8_t>(s[i - 1]) > 32)
            result += ' ';
    }
    if (result.endsWith(' '))
        result.chop(1);
    return result;
}

QString SqueezeSpaces(const QString& s) {
    return QString::fromUtf8(SqueezeSpaces(s.toUtf8()));
}

QString TimeFormatWithoutZone(const QString& format) {
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.trimmed();
}

void SaveTextToFile(const QString& fileName, const QByteArray& text, bool createFolders) {
    if (createFolders && !fileName.isEmpty())
        durable::MakeFolders(QFileInfo(fileName).absolutePath());
    // A new file beside the name takes its place once whole and synced; in a
    // folder where no file can be made the file is written in place.
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw EInOutError(QCoreApplication::translate("qkutils", "Cannot write file %1: %2")
                              .arg(fileName, file.errorString()));
    if (file.write(text) != text.size() || !durable::Commit(file)) {
        const int code = errno;
        const QString error = file.error() != QFileDevice::NoError
                                  ? file.errorString()
                                  : QString::fromLocal8Bit(std::strerror(code));
        if (file.isOpen()) {
            file.cancelWriting();
            file.commit();
        }
        throw EInOutError(
            QCoreApplication::translate("qkutils", "Cannot write file %1: %2").arg(fileName, error));
    }
}

void SaveTextToFile(const QString& fileName, const QString& text, bool createFolders) {
    SaveTextToFile(fileName, text.toUtf8(), createFolders);
}
