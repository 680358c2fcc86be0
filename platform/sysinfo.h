#pragma once

#include <QString>
#include <sys/types.h>
#include <vector>

// Names of the process's user and of the host, the stand-ins for
// GetUserName and GetComputerName, and the groups of a user.
namespace platform {

// The name of the effective user (the password database, then $USER);
// empty when neither knows it.
QString UserName();

// The login name of a user by the password database; empty when unknown.
QString UserNameOf(uid_t uid);

// The groups of a user by the group database: the primary group first, then
// the supplementary ones. Empty when the user is unknown.
std::vector<gid_t> UserGroups(uid_t uid);

// The host name as the kernel reports it (gethostname), whole; empty on
// failure.
QString HostName();

} // namespace platform
