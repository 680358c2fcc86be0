// The stored tariff text, then a price over it for a few session lengths:
// no text may crash, hang or overflow the pricing.
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_price.h"

#include <QString>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(size));
    ResetPriceScheme();
    ParsePriceScheme(text);
    tcomputer computer(QStringLiteral("FUZZ"));
    computer.Login = 45000.25; // a quarter past six in the morning
    for (const int64_t minutes : {int64_t(1), int64_t(59), int64_t(61), int64_t(24 * 60 + 7)}) {
        computer.CurrentT = computer.Login + double(minutes) / (24 * 60);
        SessionPrice(computer);
    }
    return 0;
}
