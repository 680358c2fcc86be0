#pragma once

#include <QString>

// Power and session actions through systemd-logind on the system bus (the
// bus address comes from DBUS_SYSTEM_BUS_ADDRESS when set, which is how the
// tests point it at a mock logind on a private bus).
namespace platform {

enum class PowerAction {
    LogOff, // end the caller's own login session
    PowerOff,
    Reboot,
    Hibernate,
};

// Asks logind for the action, without waiting for it to happen. Returns false
// (with the bus error in *error) when logind refused or could not be reached.
bool RequestPowerAction(PowerAction action, QString* error = nullptr);

} // namespace platform
