#pragma once

#include "setup/u_setupdb.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <sys/types.h>

// Installing and removing the two roles: the server (lumorasrv, on the
// operator's computer) and the client (lumora, on each customer computer).

// --- installer state, set by InitInstallerState at program start ---

extern QString SourceDir;        // the folder the program files are copied from: the installer's own
extern QString SourceVersion;    // version of lumorasrv there; empty: nothing to install
extern QString InstallDir;       // installation folder (ends in "/")
extern QString SetupDir;         // folder of the kept installer copy
extern QString StartMenuDir;     // folder of the menu shortcut
extern QString DesktopDir;       // folder of the desktop shortcut
extern uint32_t SetupLanguage;   // 2057 English, 1029 Czech, 0 not chosen
extern QString InstalledVersion; // version of the installed server
extern bool FirstShow;

// Sets the state from the installer's own folder, which holds the files it
// installs whatever the working folder (pkexec starts in "/"), and from the
// system (under the system root, Sysroot()).
void InitInstallerState();

// --- names ---

inline const QString ServerProgram = QStringLiteral("lumorasrv");
inline const QString ClientProgram = QStringLiteral("lumora");
inline const QString SetupProgram = QStringLiteral("setup");
inline const QString ServerRunName = QStringLiteral("LumoraServer");
inline const QString ClientRunName = QStringLiteral("LumoraClient");
inline const QString RunKey = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
inline const QString ServerShortcut = QStringLiteral("Lumora Server.desktop");
// The menu sections of the programs' desktop entries.
inline const QString ServerCategories = QStringLiteral("Office;Finance;");
inline const QString ClientCategories = QStringLiteral("System;");
// The publisher text of the wizard's link and of the uninstall entries.
inline const QString PublisherText = QStringLiteral("https://www.lumora.example/");

// Modes of what the installer puts in place.
// The server's folder belongs to root and the operators' group: set-group-id
// (what an operator creates there, the journal and the backup, stays the
// group's), sticky (nobody removes what another put there), no rights for
// others but passing through to start the program, which then tells a user
// who is not an operator how to become one.
inline constexpr mode_t ServerFolderMode = 03771;
inline constexpr mode_t ClientFolderMode = 0755;
inline constexpr mode_t SetupFolderMode = 0755;
inline constexpr mode_t ProgramMode = 0755;
inline constexpr mode_t ModuleMode = 0644;
inline constexpr mode_t ClientIniMode = 0644;
inline constexpr mode_t ClientLogMode = 0666; // the station logs as its user

// --- the actions ---

enum class SetupAction { None, Server, Client, Uninstall };

// Runs the action; company trimmed and password as typed for the server.
// False when a step failed (it has shown its message) or nothing was done.
bool PerformSelected(SetupAction action, const QString& company, const QString& password,
                     SetupDatabases connections);

bool InstallServer(const QString& company, const QString& password, SetupDatabases connections);
bool InstallClient();
bool UninstallServer();
bool UninstallClient();

bool AddServerRunValue();
bool AddClientRunValue();
bool RemoveServerRunValue();
bool RemoveClientRunValue();
bool FindInstalledServer();
bool FindInstalledClient();

bool SetInstalledLanguage(const QString& programPath);
bool InstallFile(const QString& name, const QString& folder, mode_t mode);
bool CreateEmptyFile(const QString& path, mode_t mode);
bool CreateFolder(const QString& folder, mode_t mode);

// Asks a running server and station of every user to close. Returns the
// number of requests handed over.
int PostCloseRequest();

// The completion boxes; then the program ends (InstallerHooks::terminate).
void ShowInstallCompleted(bool client);
void ShowUninstallCompleted();

// The completion text of an installation.
QString InstallCompletedText(bool client);

// True when the installer may install: it runs as root (it writes system
// folders).
bool HasInstallRights();

namespace installerhooks {
// Ends the program after a completed action (the wizard sets it).
inline std::function<void()> terminate;
// Test seam of HasInstallRights.
inline std::function<bool()> hasInstallRights;
} // namespace installerhooks
