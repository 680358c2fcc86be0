#pragma once

#include <QString>

// Names of the process's user and of the host, the stand-ins for
// GetUserName and GetComputerName.
namespace platform {

// The name of the effective user (the password database, then $USER);
// empty when neither knows it.
QString UserName();

// The host name as the kernel reports it (gethostname), whole; empty on
// failure.
QString HostName();

} // namespace platform
