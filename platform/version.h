#pragma once

#include <QString>
#include <cstdint>

// The version block every program file carries in the ELF section below:
// a magic text, the four parts of the file version and the file flags.
#define LUMORA_VERSION_SECTION ".lumora_version"

extern "C" {
struct lumora_version_block {
    char magic[8];     // "LUMORAV1"
    uint16_t parts[4]; // major, minor, patch, build
    uint32_t flags;
};
}

namespace platform {

// Reads the version block of any file without running it. Returns false, and
// leaves block as it was, when the file has no block (not a regular file, not
// an ELF file, no section, unreadable, truncated or damaged).
bool ReadVersionBlock(const QString& fileName, lumora_version_block& block);

} // namespace platform
