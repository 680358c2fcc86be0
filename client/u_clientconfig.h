#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The station's settings file lumora.ini beside the program: one line per
// setting, "key=value" ended by CR LF, no sections. The reader takes keys and
// flag words in any letter case; the writer writes keys in lower case.

// Info window modes (INFO).
inline constexpr int InfoAlwaysVisible = 0;
inline constexpr int InfoHidden = 1;
inline constexpr int InfoViaTray = 2;

// One value per key, with the defaults the station starts with.
struct TClientConfig {
    QString BACKGROUND; // lock-screen picture; empty: the desktop wallpaper
    QString ONLOGIN;    // command lines run on the server's events
    QString ONLOGOUT;
    QString ONUNDO;
    QString ONPAY;
    bool SHUTDOWN = true; // the user may end the session or shut down
    bool LOGIN = false;   // Start button after PAY
    bool LOGOUT = true;   // Logout button and tray item enabled
    QString HREF;         // link text of the info window
    int INFO = InfoAlwaysVisible;
    QString SERVER; // host name or address; empty: discovery
    bool SHOWTIME = true;
    bool SHOWPRICE = true;
    bool SHOWLIMIT = true;
    bool XDNSLS = false; // keep the lock screen hidden at all times
    uint16_t PORT = 57577;
    QByteArray cipherkey = "Qorb"; // the protocol's first key
};

extern TClientConfig ClientConfig;

// The settings file: the program's folder + "lumora.ini" unless set
// otherwise (tests point it elsewhere; an empty name restores the default).
QString ClientConfigFileName();
void SetClientConfigFileName(const QString& fileName);

// 1 for "DISABLE", 2 for "TRAY", 0 otherwise (the value already upper-cased).
int ParseInfoMode(const QString& upperValue);

// "ENABLE" for true, "DISABLE" for false.
QString BoolToSetting(bool value);

// Appends the lower-case key, "=", the trimmed value and CR LF to text, unless
// the trimmed value is empty.
void AddConfigLine(const QString& key, const QString& value, QString& text);

// Reads the settings file into ClientConfig. Lines without "=" and unknown
// keys are skipped; a later line of the same key wins. A missing or unreadable
// file is logged and the values not read keep what they held. PORT also
// becomes the program's working port (DefaultServerPort).
void ReadClientConfig();

// Replaces the settings file with text (UTF-8) by writing a temporary file
// beside it and renaming it over the old one, so a failed write leaves the old
// file whole; permissions of the old file are kept. True on success; a
// failure is logged.
bool SaveClientConfigText(const QString& text);
