#pragma once

#include <QString>
#include <cstdint>

// Access rights for everyone on a file or folder, the way the station's
// configuration form and the installer grant them. "Everyone" is the POSIX
// "other" class: a grant adds its bits and never takes any away.

// Generic access masks.
inline constexpr uint32_t GENERIC_READ = 0x80000000;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr uint32_t GENERIC_EXECUTE = 0x20000000;
inline constexpr uint32_t GENERIC_ALL = 0x10000000;

// The "other" permission bits a mask grants: read r, write w, all rwx, and
// execute r-x (a program, a script or a folder is of no use to someone who
// cannot read it).
uint32_t EveryoneModeBits(uint32_t mask);

// Adds EveryoneModeBits(mask) to the permissions of a regular file or a
// folder. A symbolic link (as the last part of the name) is never followed
// and never changed; a missing name, a device, a pipe or a socket is refused.
// True when the permissions now hold the bits.
bool SetEveryoneAccess(const QString& name, uint32_t mask);
