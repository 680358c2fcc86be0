#pragma once

#include <QString>
#include <sys/types.h>

class QWidget;

// Small system helpers of the station that the installer links as well:
// the platform and administrator tests, the protection of the own process,
// the question box, and the power and session actions. None of them keeps
// state or needs a station window.

// True on the platform family whose process protection applies (always here).
bool IsNT();
// True only on the oldest member of that family (never here).
bool IsNT4();

// True when the process runs as root or its user belongs to one of the
// administrator groups sudo, wheel or admin, whether or not the membership is
// in use right now (listed in the group database or held by the process).
// Any failure gives false.
bool IsAdministrator();
// The same test for any account: root, or a member of an administrator group
// by the group database or by the supplementary groups passed.
bool IsAdministratorAccount(uid_t uid, const gid_t* groups = nullptr, int groupCount = 0);

// Makes the own process non-dumpable: no core file, no ptrace attach and no
// /proc/<pid>/mem reads by other processes of the same user, so nothing can
// lift the exit password out of memory. It cannot stop a same-user kill.
// True when the setting took.
bool ProtectProcess();

// Brings a window to the front: restored when minimized, raised and
// activated. True when it is the active window afterwards.
bool ForceForegroundWindow(QWidget* window);

// A Yes/No question box captioned "Confirm", kept above stay-on-top windows;
// Enter answers Yes when yesDefault, else No. True when the answer is Yes.
bool ConfirmBox(const QString& text, bool yesDefault);

// Power and session actions through the login manager. A forced request is
// asked the same way as a plain one (programs are always ended in order).
// True when the request was accepted.
bool LogOff(bool force);
bool RebootWindows(bool force);
bool PowerOff(bool force);
// Hibernation (never stand-by).
bool Hibernate(bool force);
