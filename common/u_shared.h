#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

// What all three programs share: the station protocol's port, session keys,
// the library's error box and the close request that the installer sends to
// the server and the station.

// The TCP and UDP port of the station protocol. Each program keeps its working
// port here; the server's and the station's settings overwrite it.
extern uint16_t DefaultServerPort;

// The close request: message number, wparam a fresh non-negative number of
// the sender, lparam the low 32 bits of CloseCheckValue(wparam).
inline constexpr uint32_t WM_QUITREQUEST = 0x500;

// Window classes of the server's and the station's main windows, the names
// under which they receive the close request.
inline const QString ServerWindowClass = QStringLiteral("Tflumorasrv");
inline const QString StationWindowClass = QStringLiteral("Tflumora");

// Eight upper-case hexadecimal digits (sign and magnitude) of a random number
// drawn uniformly over the whole signed 32-bit range.
QByteArray NewSessionKey();

// A modal error box ("Error", error icon, OK) kept above stay-on-top windows.
void ErrorBox(const QString& text);

// (x * 2654435761) mod 2147483629 in signed 64-bit arithmetic with a
// truncating remainder: from 0 to 2147483628 for x >= 0, negative or zero for
// x < 0. The server, the station and the installer use the same pair.
int64_t CloseCheckValue(int32_t x);

// True when lparam equals the low 32 bits of CloseCheckValue(wparam).
bool CloseRequestValid(int32_t wparam, int32_t lparam);

// True when the command line holds the switch name after "-" or "/", in any
// letter case ("/ADMIN", "-admin"). The program name itself is skipped.
bool FindCmdLineSwitch(const QStringList& arguments, const QString& name);
