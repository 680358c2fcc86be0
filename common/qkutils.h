#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

// Hexadecimal helpers, names of the user and the computer, program versions,
// starting programs, opening documents, power and session actions, and a few
// text helpers shared by the three programs.

// The conversion error of the strict hexadecimal parsers. message() is the
// translated text; what() is the same text in UTF-8.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// An input/output error of a file operation (SaveTextToFile).
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// --- hexadecimal text ---

char HexDigit(uint8_t value);         // low 4 bits -> one upper-case digit
QByteArray ByteToHex(uint8_t value);  // two digits, high nibble first
QByteArray WordToHex(uint16_t value); // four digits, high byte first
// Eight digits in sign and magnitude: -1 gives 80000001, INT32_MIN 80000000.
QByteArray IntToHex8(int32_t value);
// '0'-'9', 'A'-'F', 'a'-'f' -> 0-15; anything else raises EConvertError.
uint8_t HexCharToByte(char c);
// Exactly two digits -> their byte; anything else raises EConvertError.
uint8_t HexToByte(const QByteArray& text);
uint8_t HexToByte(const QString& text);

// --- names and versions ---

// The user name of the process; empty when it cannot be found.
QString GetUserNameText();
// The computer name: the host name up to its first ".", ASCII upper-cased,
// at most 15 bytes; empty when the host name cannot be read.
QString GetComputerNameText();

// The version stamped into a program file as four decimal numbers joined by
// "." and its file flags; the empty text and flags 0 when it has none.
QString GetFileVersionTextEx(const QString& fileName, uint32_t* flags);
QString GetFileVersionText(const QString& fileName);
// The text before its second "." ("4.1.69.282" -> "4.1").
QString ShortVersion(const QString& version);

// --- starting programs and opening documents ---

// Starts a command line as a program and its arguments (split like a shell
// would split words, but never run through a shell), at normal priority.
// Mode 0 and 1 do not wait; mode 2 waits for the end without a time limit and
// sets *exitCode. Returns false when nothing was started (an empty command
// line included). *exitCode is -1 when it is not known.
bool RunProcess(const QString& commandLine, int mode, int* exitCode = nullptr);
bool RunCommandEx(const QString& commandLine, bool wait, int* exitCode);
bool RunCommand(const QString& commandLine, bool wait);

// Opens a file, folder or address with the desktop's default handler.
bool ShellOpen(const QString& text);
// False for a text that is blank after trimming; else ShellOpen.
bool OpenURL(const QString& text);

// --- power and session ---

// Power and session rights are decided by logind and polkit, so there is no
// privilege to switch: always true.
bool SetPrivilege(const QString& privilegeName, bool enable);

// Flags of ExitWindowsPrivileged, with their Windows values.
inline constexpr uint32_t EWX_LOGOFF = 0;
inline constexpr uint32_t EWX_SHUTDOWN = 1;
inline constexpr uint32_t EWX_REBOOT = 2;
inline constexpr uint32_t EWX_FORCE = 4;
inline constexpr uint32_t EWX_POWEROFF = 8;
inline constexpr uint32_t EWX_FORCEIFHUNG = 0x10;

// Asks for the log-off, reboot or power-off the flags name (a forced request
// is asked the same way). True when the request was accepted.
bool ExitWindowsPrivileged(uint32_t flags);

// --- text helpers ---

void AppendText(const QByteArray& text, QByteArray& s);
void AppendLine(const QByteArray& text, QByteArray& s); // text and CR LF
void AppendText(const QString& text, QString& s);
void AppendLine(const QString& text, QString& s);

// Runs of bytes <= 32 (blanks, tabs, line breaks) become one blank, leading and
// trailing ones disappear; bytes 128-255 count as printable.
QByteArray SqueezeSpaces(const QByteArray& s);
QString SqueezeSpaces(const QString& s); // on the UTF-8 bytes

// A Qt date or time format without its time-zone token ("t" outside quoted
// literals), trimmed, so the text shows the clock time alone.
QString TimeFormatWithoutZone(const QString& format);

// Writes text as the whole file, first creating its folder with all parents
// when createFolders is set. The text goes to a new file beside the name,
// which replaces the old file once written and synced, with its folder
// synced: after a power cut the name holds the old file or the whole new
// one (in a folder where no file can be made, the file is rewritten in place
// and synced). Raises EInOutError when the file cannot be written; the old
// file is then left as it was, unless it was being rewritten in place.
void SaveTextToFile(const QString& fileName, const QByteArray& text, bool createFolders);
void SaveTextToFile(const QString& fileName, const QString& text, bool createFolders); // as UTF-8
