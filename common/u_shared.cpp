/*
 * Holds the helpers the server, station and installer share: the working port, session key
 * generation, the error box, command-line switch lookup and the close-request check. The installer
 * computes CloseCheckValue for a fresh wparam and sends it as lparam; the receiver accepts the
 * request only when CloseRequestValid matches the two.
 */
#include "common/u_shared.h"

#include "common/messagebox.h"
#include "common/qkutils.h"

#include <QCoreApplication>
#include <QRandomGenerator>

uint16_t DefaultServerPort = 57577;

namespace {
constexpr int64_t closeCheckMultiplier = 2654435761;
constexpr int64_t closeCheckModulus = 2147483629;
} // namespace

QByteArray NewSessionKey() {
    // QRandomGenerator::global() is seeded by the system once per process.
    return IntToHex8(static_cast<int32_t>(QRandomGenerator::global()->generate()));
}

void ErrorBox(const QString& text) {
    msgbox::Options options;
    options.buttons = QMessageBox::Ok;
    options.stayOnTop = true;
    msgbox::Show(msgbox::Kind::Error, QCoreApplication::translate("u_shared", "Error"), text, options);
}

// For example, x = 1 gives 2654435761 mod 2147483629 = 506952132.
int64_t CloseCheckValue(int32_t x) {
    // |x| * M stays below 2^31 * 2^32 = 2^63, so the product cannot overflow.
    return static_cast<int64_t>(x) * closeCheckMultiplier % closeCheckModulus;
}

bool CloseRequestValid(int32_t wparam, int32_t lparam) {
    // The casts keep only the low 32 bits, so negative results compare as their two's-complement
    // words.
    return static_cast<int32_t>(static_cast<uint32_t>(CloseCheckValue(wparam))) == lparam;
}

bool FindCmdLineSwitch(const QStringList& arguments, const QString& name) {
    // Index 0 is the program name and is skipped.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // mid(1) drops only one sign character, so "--admin" does not match "admin".
        if ((argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1Char('/'))) &&
            argument.mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
