// The stored computer-state text as the registry reads it back; what it
// reads must survive being written and read again unchanged.
#include "server/core/u_computerlist.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const tstoredstate state = ReadComputerState(text);
    const QString written = ComputerStateText(state);
    if (!(ComputerStateText(ReadComputerState(written)) == written))
        std::abort();
    return 0;
}
