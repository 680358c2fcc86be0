/*
 * Holds the catalogue of user-visible texts indexed by tres, and the display formatting of
 * amounts, rates, times, page counts and bill numbers. ResText translates a catalogue row under
 * the u_messages context, passing its comment as the disambiguation when it is set. ResFormat then
 * fills the text with FormatText, which replaces %s and %d in order with ready-made strings.
 * Amounts are money values counted in ten-thousandths. CurrToStr and TryStrToCurr convert them to
 * and from plain text, and CurrencyText puts them into the locale's currency pattern using integer
 * arithmetic. The time helpers build hh:mm texts with the locale's separator.
 */
#include "server/core/u_messages.h"

#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_price.h"

#include <QCoreApplication>
#include <QLocale>
#include <array>
#include <cstdlib>

namespace {

// One catalogue row: the English source text and the translation disambiguation, which is empty
// when the row needs none.
struct tresentry {
    const char* source;
    const char* comment;
};

// The catalogue; the comment tells apart texts that are equal in English.
constexpr tresentry Catalogue[] = {
    QT_TRANSLATE_NOOP3("u_messages", "First you must define some prepaid card in Configuration",
                       ""),                                     // rsNoCardTypes
    QT_TRANSLATE_NOOP3("u_messages", "Add prepaid card", ""),   // rsAddPrepaidCard
    QT_TRANSLATE_NOOP3("u_messages", "Enter card number:", ""), // rsEnterCardNumber
    QT_TRANSLATE_NOOP3("u_messages", "Card number %s is already assigned to computer %s",
                       ""),                                              // rsCardAssigned
    QT_TRANSLATE_NOOP3("u_messages", "Invalid card number", ""),         // rsInvalidCardNumber
    QT_TRANSLATE_NOOP3("u_messages", "%s (Balance: %d)", ""),            // rsCardBalance
    QT_TRANSLATE_NOOP3("u_messages", "%s (Balance: %d / used: %d)", ""), // rsCardBalanceUsed
    QT_TRANSLATE_NOOP3(
        "u_messages",
        "The computer must be logged off before payment\r\nDo you want to continue and log the computer off?",
        ""), // rsLogoffBeforePayment
    QT_TRANSLATE_NOOP3("u_messages", "Do you really want to cancel the bill \"%s\"?",
                       ""),                            // rsCancelBillQuestion
    QT_TRANSLATE_NOOP3("u_messages", "Cancelled", ""), // rsCancelled
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to remove the item \"%s\"\r\nfrom the bill \"%s\"?",
                       ""), // rsRemoveItemQuestion
    QT_TRANSLATE_NOOP3("u_messages",
                       "Company name\r\nAddress\r\nWeb / Phone\r\nIN: xxxxxxxx   TIN: xxxxxxxxxx",
                       ""),                                                     // rsReceiptHeader
    QT_TRANSLATE_NOOP3("u_messages", "VAT", ""),                                // rsReceiptVAT
    QT_TRANSLATE_NOOP3("u_messages", "Qty", ""),                                // rsReceiptQuantity
    QT_TRANSLATE_NOOP3("u_messages", "Price/unit", ""),                         // rsReceiptPriceUnit
    QT_TRANSLATE_NOOP3("u_messages", "Total", "receipt column"),                // rsReceiptPriceTotal
    QT_TRANSLATE_NOOP3("u_messages", "Amount due", ""),                         // rsReceiptAmountDue
    QT_TRANSLATE_NOOP3("u_messages", "Base", ""),                               // rsReceiptVATBase
    QT_TRANSLATE_NOOP3("u_messages", "VAT rate", ""),                           // rsReceiptVATRate
    QT_TRANSLATE_NOOP3("u_messages", "Paid", ""),                               // rsReceiptPaid
    QT_TRANSLATE_NOOP3("u_messages", "Cash", ""),                               // rsReceiptCash
    QT_TRANSLATE_NOOP3("u_messages", "Thank you for your visit", ""),           // rsReceiptFooter
    QT_TRANSLATE_NOOP3("u_messages", "Computed by Lumora Server %s", ""),       // rsComputedBy
    QT_TRANSLATE_NOOP3("u_messages", "Total", "report sum row"),                // rsReportTotal
    QT_TRANSLATE_NOOP3("u_messages", "Avg.", ""),                               // rsReportAverage
    QT_TRANSLATE_NOOP3("u_messages", "Enter item name", ""),                    // rsEnterItemName
    QT_TRANSLATE_NOOP3("u_messages", "Price must be greater than 0", ""),       // rsPriceGreaterThanZero
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to delete item\r\n%s ?", ""), // rsDeleteItemQuestion
    QT_TRANSLATE_NOOP3("u_messages", "*Create new bill*", ""),                  // rsCreateNewBill
    QT_TRANSLATE_NOOP3("u_messages", "Bill \"%s\"", ""),                        // rsBillCaption
    QT_TRANSLATE_NOOP3("u_messages", "Bill \"%s\" already exists", ""),         // rsBillExists
    QT_TRANSLATE_NOOP3("u_messages", "\"%s\" is name of computer", ""),         // rsNameIsComputer
    QT_TRANSLATE_NOOP3("u_messages", "Enter bill name", ""),                    // rsEnterBillName
    QT_TRANSLATE_NOOP3("u_messages", "Bill name", ""),                          // rsBillName
    QT_TRANSLATE_NOOP3("u_messages", "Total", "bill window sum"),               // rsBillTotal
    QT_TRANSLATE_NOOP3("u_messages", "Internet", ""),                           // rsComputerItem
    QT_TRANSLATE_NOOP3("u_messages", "Tisk (ČB)", ""),                          // rsPrintItemMono
    QT_TRANSLATE_NOOP3("u_messages", "Tisk (Barevně)", ""),                     // rsPrintItemColor
    QT_TRANSLATE_NOOP3("u_messages", "Espresso", ""),                           // rsEspresso
    QT_TRANSLATE_NOOP3("u_messages", "Export has been successful", ""),         // rsExportSuccessful
    QT_TRANSLATE_NOOP3("u_messages", "Export failed", ""),                      // rsExportFailed
    QT_TRANSLATE_NOOP3("u_messages", "File already exists\r\nOverwrite?", ""),  // rsFileExistsOverwrite
    QT_TRANSLATE_NOOP3("u_messages", "All bills must be closed and paid before deleting data",
                       ""), // rsBillsOpenBeforeDelete
    QT_TRANSLATE_NOOP3("u_messages", "Are you sure you want to delete all data?", ""), // rsDeleteAllQuestion
    QT_TRANSLATE_NOOP3("u_messages",
                       "Are you sure you want to delete all data?\r\nYou can not take this operation back!",
                       ""),                                                // rsDeleteAllQuestion2
    QT_TRANSLATE_NOOP3("u_messages", "Text files", ""),                    // rsFilterText
    QT_TRANSLATE_NOOP3("u_messages", "CSV files", ""),                     // rsFilterCsv
    QT_TRANSLATE_NOOP3("u_messages", "HTML files", ""),                    // rsFilterHtml
    QT_TRANSLATE_NOOP3("u_messages", "MS Excel sheets", ""),               // rsFilterExcel
    QT_TRANSLATE_NOOP3("u_messages", "Bitmap files", ""),                  // rsFilterBitmap
    QT_TRANSLATE_NOOP3("u_messages", "WMF files", ""),                     // rsFilterWmf
    QT_TRANSLATE_NOOP3("u_messages", "EMF files", ""),                     // rsFilterEmf
    QT_TRANSLATE_NOOP3("u_messages", "All files", ""),                     // rsFilterAll
    QT_TRANSLATE_NOOP3("u_messages", "*All*", ""),                         // rsAllItems
    QT_TRANSLATE_NOOP3("u_messages", "Current state", ""),                 // rsCurrentState
    QT_TRANSLATE_NOOP3("u_messages", "Price [%s/h]", "price list column"), // rsPricePerHourCol
    QT_TRANSLATE_NOOP3("u_messages", "*None*", ""),                        // rsNoneItem
    QT_TRANSLATE_NOOP3("u_messages", "Limit must be greater than 0", ""),  // rsLimitGreaterThanZero
    QT_TRANSLATE_NOOP3("u_messages", "The new limit must be greater than the current state",
                       ""),                                                  // rsLimitAboveCurrent
    QT_TRANSLATE_NOOP3("u_messages", "Enter a name of the customer", ""),    // rsEnterCustomerName
    QT_TRANSLATE_NOOP3("u_messages", "Computers must be different", ""),     // rsComputersDifferent
    QT_TRANSLATE_NOOP3("u_messages", "Error in configuration", ""),          // rsConfigurationError
    QT_TRANSLATE_NOOP3("u_messages", "Configuration has been saved", ""),    // rsConfigurationSaved
    QT_TRANSLATE_NOOP3("u_messages", "Invalid password", ""),                // rsInvalidPassword
    QT_TRANSLATE_NOOP3("u_messages", "Password has been changed", ""),       // rsPasswordChanged
    QT_TRANSLATE_NOOP3("u_messages", "Incorrect password confirmation", ""), // rsPasswordConfirmation
    QT_TRANSLATE_NOOP3("u_messages", "No text to send", ""),                 // rsNoTextToSend
    QT_TRANSLATE_NOOP3("u_messages", "Message has not been sent\r\nThere is no computer logged in",
                       ""),                                              // rsMessageNotSent
    QT_TRANSLATE_NOOP3("u_messages", "Message has been sent (%dx)", ""), // rsMessageSent
    QT_TRANSLATE_NOOP3("u_messages", "No selected computer", ""),        // rsNoSelectedComputer
    QT_TRANSLATE_NOOP3("u_messages", "Unknown file extension", ""),      // rsUnknownExtension
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to terminate the Lumora Client on %s",
                       ""), // rsTerminateClient
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to terminate the Lumora Client on all computers",
                       ""), // rsTerminateClientAll
    QT_TRANSLATE_NOOP3("u_messages",
                       "The computer must be logged out and paid before terminating the Lumora Client",
                       ""), // rsTerminateNeedsPaid
    QT_TRANSLATE_NOOP3("u_messages", "Computer name: %s\r\n\r\nIP address: %s\r\n\r\nMAC address: %s",
                       ""),                                                          // rsComputerInfo
    QT_TRANSLATE_NOOP3("u_messages", "5 minutes left to the end of the limit.", ""), // rsLimitWarning
    QT_TRANSLATE_NOOP3("u_messages", "Free: %d min", ""),                            // rsFreeMinutes
    QT_TRANSLATE_NOOP3("u_messages", "Min.: %d min", ""),                            // rsMinMinutes
    QT_TRANSLATE_NOOP3("u_messages", "Price per hour: %s", ""),                      // rsPricePerHour
    QT_TRANSLATE_NOOP3("u_messages", "Custom price calculation", ""),       // rsCustomPriceCalculation
    QT_TRANSLATE_NOOP3("u_messages", "From [min]", ""),                     // rsFromMinutes
    QT_TRANSLATE_NOOP3("u_messages", "To [min]", ""),                       // rsToMinutes
    QT_TRANSLATE_NOOP3("u_messages", "Price [%s/h]", "tariff rows column"), // rsPricePerHourTariff
    QT_TRANSLATE_NOOP3("u_messages", "From [h]", ""),                       // rsFromHours
    QT_TRANSLATE_NOOP3("u_messages", "To [h]", ""),                         // rsToHours
    QT_TRANSLATE_NOOP3("u_messages", "Price", ""),                          // rsPrice
    QT_TRANSLATE_NOOP3("u_messages", "Discount", ""),                       // rsDiscount
    QT_TRANSLATE_NOOP3("u_messages", "Print", ""),                          // rsPrint
    QT_TRANSLATE_NOOP3("u_messages", "Pages", ""),                          // rsPages
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to close the Lumora Server?", ""), // rsCloseServerQuestion
    QT_TRANSLATE_NOOP3(
        "u_messages",
        "There is some computer logged in:\r\n\r\n%s\r\nDo you really want to close the Lumora Server?",
        ""),                                                                        // rsCloseWithSessions
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to shutdown %s?", ""),            // rsShutdownQuestion
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to shutdown all computers?", ""), // rsShutdownAllQuestion
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to reboot %s?", ""),              // rsRebootQuestion
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to reboot all computers?", ""),   // rsRebootAllQuestion
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to sleep %s?", ""),               // rsSleepQuestion
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to sleep all computers?", ""),    // rsSleepAllQuestion
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to wake up %s?", ""),             // rsWakeQuestion
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to wake up all computers?", ""),  // rsWakeAllQuestion
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to logoff and logon as a different user?",
                       ""),                                            // rsLogoffQuestion
    QT_TRANSLATE_NOOP3("u_messages", "Do you want to remove %s?", ""), // rsRemoveQuestion
    QT_TRANSLATE_NOOP3("u_messages", "Bar", ""),                       // rsChartBar
    QT_TRANSLATE_NOOP3("u_messages", "Angle", ""),                     // rsChartAngle
    QT_TRANSLATE_NOOP3("u_messages", "Error", ""),                     // rsCaptionError
    QT_TRANSLATE_NOOP3("u_messages", "Information", ""),               // rsCaptionInformation
    QT_TRANSLATE_NOOP3("u_messages", "Confirmation", ""),              // rsCaptionConfirmation
    QT_TRANSLATE_NOOP3("u_messages", "Offline", ""),                   // rsStateOffline
    QT_TRANSLATE_NOOP3("u_messages", "Logged out", ""),                // rsStateLoggedOut
    QT_TRANSLATE_NOOP3("u_messages", "Logged in", ""),                 // rsStateLoggedIn
    QT_TRANSLATE_NOOP3("u_messages", "Waiting...", ""),                // rsStateWaiting
    QT_TRANSLATE_NOOP3("u_messages", "Login", ""),                     // rsColumnLogin
    QT_TRANSLATE_NOOP3("u_messages", "Logout", ""),                    // rsColumnLogout
    QT_TRANSLATE_NOOP3("u_messages", "Change", ""),                    // rsColumnChange
    QT_TRANSLATE_NOOP3("u_messages", "Computer", ""),                  // rsColumnComputer
    QT_TRANSLATE_NOOP3("u_messages", "Status", ""),                    // rsColumnStatus
    QT_TRANSLATE_NOOP3("u_messages", "Time", ""),                      // rsColumnTime
    QT_TRANSLATE_NOOP3("u_messages", "Limit", ""),                     // rsColumnLimit
};

// Only the count is checked; the order of the rows must follow the tres order by hand, as the
// trailing comments mark.
static_assert(sizeof(Catalogue) / sizeof(Catalogue[0]) == rsCount, "one catalogue text per identifier");

// Ten to the power n (n in 0..18).
int64_t Pow10(int n) {
    // The callers in this file pass 0 to 4, so the result stays well inside int64.
    int64_t result = 1;
    while (n-- > 0)
        result *= 10;
    return result;
}

// The number of decimals the locale shows in amounts of its currency.
int CurrencyDigits(const QLocale& locale) {
    // Formats 1.0 with a placeholder symbol and counts the digits after the decimal point: "1.00
    // X" gives 2, and a format without a point gives 0.
    const QString probe = locale.toCurrencyString(1.0, QStringLiteral("X"));
    const int point = probe.indexOf(locale.decimalPoint());
    if (point < 0)
        return 0;
    int digits = 0;
    // The count stops at the first non-digit, so symbol letters after the number are not counted.
    while (point + 1 + digits < probe.size() && probe.at(point + 1 + digits).isDigit())
        ++digits;
    // The count is capped at 4, the number of decimals money carries.
    return qMin(digits, 4);
}

// The amount in the locale's currency format with the given symbol (the
// locale's own when empty). The value is rounded half away from zero to the
// currency's decimals on the integer, then put into the locale's pattern in
// place of the number, so no amount goes through a double.
QString CurrencyText(const QLocale& locale, const QString& symbol, money value) {
    const int digits = CurrencyDigits(locale);
    // factor is the number of ten-thousandths in one shown unit: 2 decimals give 100, 0 decimals
    // give 10000.
    const uint64_t factor = uint64_t(Pow10(4 - digits));
    const bool negative = value < 0;
    // Negation in unsigned arithmetic gives the magnitude even for INT64_MIN, whose negation does
    // not fit int64.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    uint64_t units = magnitude / factor;
    // Rounds half away from zero on the magnitude. With 2 decimals, 12345 (1.2345) gives 123 with
    // rest 45, and 90 < 100 keeps 123, shown as 1.23. 12350 gives rest 50, and 100 >= 100 makes
    // 124.
    if ((magnitude % factor) * 2 >= factor)
        ++units;
    const uint64_t scale = uint64_t(Pow10(digits));
    const uint64_t whole = units / scale;
    const uint64_t fraction = units % scale;

    QLocale plain = locale;
    // Group separators are switched on for the whole part by clearing OmitGroupSeparator; the same
    // locale copy builds the pattern, so the probe number matches.
    plain.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString number = plain.toString(qulonglong(whole));
    // The fraction is zero-padded to the digit count: fraction 5 with 2 decimals gives "05".
    if (digits > 0)
        number += locale.decimalPoint() + QString::number(fraction).rightJustified(digits, QLatin1Char('0'));

    // An amount that rounds to zero is shown without a minus sign.
    const bool showNegative = negative && units != 0;
    // Builds the locale's pattern for plus or minus one with this symbol and digit count. The
    // probe number ("1.00" for 2 digits) is found in it and replaced by the exact text, which
    // keeps the symbol, the sign and their placement.
    QString pattern = plain.toCurrencyString(showNegative ? -1.0 : 1.0, symbol, digits);
    const QString probeNumber = plain.toString(1.0, 'f', digits);
    const int at = pattern.indexOf(probeNumber);
    // When the probe text is not found in the pattern, the rounded value is formatted through a
    // double instead.
    if (at < 0)
        return plain.toCurrencyString((showNegative ? -1.0 : 1.0) * double(units) / double(scale), symbol,
                                      digits);
    pattern.replace(at, probeNumber.size(), number);
    return pattern;
}

} // namespace

const char* ResSource(tres id) {
    // An id outside the catalogue gives an empty source.
    if (id < 0 || id >= rsCount)
        return "";
    return Catalogue[id].source;
}

QString ResText(tres id) {
    if (id < 0 || id >= rsCount)
        return {};
    // An empty comment is passed as null, so the text is looked up by its source alone. Rows that
    // share a source, such as the three "Total" rows, each carry their own comment.
    const char* comment = Catalogue[id].comment;
    return QCoreApplication::translate("u_messages", Catalogue[id].source,
                                       comment && *comment ? comment : nullptr);
}

QString FormatText(const QString& pattern, const QStringList& args) {
    QString result;
    result.reserve(pattern.size());
    int next = 0;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A "%" as the last character is copied as it is.
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const QChar kind = pattern.at(i + 1);
            // "%%" gives one "%" and uses no argument.
            if (kind == QLatin1Char('%')) {
                result += c;
                ++i;
                continue;
            }
            // %s and %d both take the next string from args. Once args run out, the markers stay
            // in the text: "%s of %d" with {"3"} gives "3 of %d". Any other character after "%" is
            // copied unchanged.
            if ((kind == QLatin1Char('s') || kind == QLatin1Char('d')) && next < args.size()) {
                result += args.at(next++);
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

QString ResFormat(tres id, const QStringList& args) {
    return FormatText(ResText(id), args);
}

QString CurrToStr(money value) {
    // A default-constructed QLocale follows the process's default locale at each call.
    const QLocale locale;
    const bool negative = value < 0;
    // The unsigned negation gives the magnitude even for INT64_MIN.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    QString text = QString::number(magnitude / uint64_t(MoneyOne));
    uint64_t fraction = magnitude % uint64_t(MoneyOne);
    if (fraction != 0) {
        // The fraction is padded to four digits, then trailing zeros are trimmed: 15000 gives
        // "1.5", and 500 gives "0500", then "05", so "0.05". No group separators are added.
        QString digits = QString::number(fraction).rightJustified(4, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += locale.decimalPoint() + digits;
    }
    // The locale's own negative sign is used, which need not be "-".
    return negative ? locale.negativeSign() + text : text;
}

bool TryStrToCurr(const QString& text, money& value) {
    // Uses the locale's decimal point; the overload below accepts any point text.
    return TryStrToCurr(text, QLocale().decimalPoint(), value);
}

bool TryStrToCurr(const QString& text, const QString& point, money& value) {
    const QLocale locale;
    const QString s = text.trimmed();
    int i = 0;
    bool negative = false;
    // Both the locale's sign and an ASCII "-" are taken. "-" is tested first to decide how many
    // characters to skip, and "+" is accepted and skipped.
    if (s.startsWith(locale.negativeSign()) || s.startsWith(QLatin1Char('-'))) {
        negative = true;
        i = s.startsWith(QLatin1Char('-')) ? 1 : int(locale.negativeSign().size());
    } else if (s.startsWith(QLatin1Char('+'))) {
        i = 1;
    }
    // Significant digits of the mantissa and the power of ten they carry.
    __int128 mantissa = 0;
    int exponent = 0;
    int digitCount = 0;
    bool afterPoint = false;
    bool droppedNonZero = false; // a digit too many to hold was not 0
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            // Digits are added only while the mantissa is below 2^100, so one more step stays far
            // inside __int128.
            if (mantissa < (__int128(1) << 100)) {
                mantissa = mantissa * 10 + (c.unicode() - '0');
                if (afterPoint)
                    --exponent;
            } else {
                // Too many digits to hold: they only matter for a tie when
                // rounding to four decimals.
                droppedNonZero = droppedNonZero || c != QLatin1Char('0');
                // A dropped integer digit still multiplies the value by ten; a dropped fraction
                // digit changes nothing but the tie flag.
                if (!afterPoint)
                    ++exponent;
            }
            ++digitCount;
            ++i;
        } else if (!afterPoint && s.mid(i, point.size()) == point) {
            // Only the first point is taken; the !afterPoint test stops a second one from matching
            // here.
            afterPoint = true;
            i += int(point.size());
        } else {
            // Any other character ends the digits, a second point or a group separator among them.
            // Unless it starts an exponent, the final check refuses the text, so "1,234" with
            // point "." fails.
            break;
        }
    }
    // A text without digits, such as "", "-" or ".", is refused; ".5" and "5." are accepted.
    if (digitCount == 0)
        return false;
    if (i < s.size() && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-'))) {
            expNegative = s.at(i) == QLatin1Char('-');
            ++i;
        }
        int expValue = 0;
        int expDigits = 0;
        // isDigit alone also accepts digits of other scripts; the <= '9' test keeps only ASCII
        // digits.
        while (i < s.size() && s.at(i).isDigit() && s.at(i).unicode() <= '9') {
            // The exponent is clamped at 10000 so that a long run of digits cannot overflow int.
            // At that size the result is already 0 or out of range.
            expValue = qMin(expValue * 10 + (s.at(i).unicode() - '0'), 10000);
            ++expDigits;
            ++i;
        }
        // "1e" or "1e+" without exponent digits is refused.
        if (expDigits == 0)
            return false;
        exponent += expNegative ? -expValue : expValue;
    }
    // Anything left after the number, including text after the exponent, makes the whole text
    // invalid; blanks at the ends were trimmed before parsing.
    if (i != s.size())
        return false;

    // The value in ten-thousandths: mantissa * 10^(exponent + 4), rounded
    // half to even when digits fall off.
    const int shift = exponent + 4;
    // Example: "12.345" gives mantissa 12345 and exponent -3, so shift is 1 and the result is
    // 123450 ten-thousandths.
    __int128 result = mantissa;
    if (shift > 0) {
        for (int k = 0; k < shift; ++k) {
            // Each multiplication starts from at most 2^80, so the product stays far inside
            // __int128. Anything that large is already beyond int64, so the text is refused.
            if (result != 0 && result > (__int128(1) << 80))
                return false;
            result *= 10;
        }
    } else if (shift < 0) {
        // The mantissa stays below about 1.3e31, which is under half of any divisor above 10^36,
        // so the result rounds to 0. 10^36 itself still fits __int128.
        if (-shift > 36) {
            result = 0;
        } else {
            __int128 divisor = 1;
            for (int k = 0; k < -shift; ++k)
                divisor *= 10;
            const __int128 quotient = result / divisor;
            const __int128 rest = result % divisor;
            result = quotient;
            // Rounds half to even. "0.00005" gives quotient 0 and rest 5 of 10, a tie with an even
            // quotient, so 0. "0.00015" gives quotient 1, odd, so 2. A dropped non-zero digit
            // turns a tie into more than half.
            if (rest * 2 > divisor || (rest * 2 == divisor && (droppedNonZero || (quotient & 1) != 0)))
                ++result;
        }
    }
    // The sign is applied after rounding, so rounding is symmetric around zero.
    if (negative)
        result = -result;
    // The whole int64 range is accepted, INT64_MIN included, because the range check comes after
    // the negation.
    if (result > __int128(INT64_MAX) || result < __int128(INT64_MIN))
        return false;
    value = money(result);
    return true;
}

QString TwoDigits(int64_t n) {
    // Pads to two characters, then turns a leading blank into "0": 5 gives "05", and 123 stays
    // "123".
    QString text = QString::number(n).rightJustified(2, QLatin1Char(' '));
    if (text.startsWith(QLatin1Char(' ')))
        text[0] = QLatin1Char('0');
    return text;
}

QString TimeSeparator() {
    // The characters between the hours and the minutes of the locale's
    // short time format.
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    int i = 0;
    // Skips to the first hour letter, past all hour letters, then takes everything up to the next
    // "m" as the separator: "HH.mm" gives ".".
    while (i < format.size() && format.at(i) != QLatin1Char('h') && format.at(i) != QLatin1Char('H'))
        ++i;
    while (i < format.size() && (format.at(i) == QLatin1Char('h') || format.at(i) == QLatin1Char('H')))
        ++i;
    const int start = i;
    while (i < format.size() && format.at(i) != QLatin1Char('m'))
        ++i;
    QString separator = format.mid(start, i - start);
    // Quote characters, which the format uses to escape literal text, are removed.
    separator.remove(QLatin1Char('\''));
    // With an empty separator or no minutes field after the hours, ":" is used.
    return separator.isEmpty() || i >= format.size() ? QStringLiteral(":") : separator;
}

QString MinutesText(int64_t minutes) {
    // Hours do not wrap at 24: 125 gives "02:05", and 1500 gives "25:00".
    return TwoDigits(minutes / 60) + TimeSeparator() + TwoDigits(minutes % 60);
}

QString SecondsText(int64_t seconds) {
    // Seconds are cut to whole minutes: 119 gives "00:01".
    return MinutesText(seconds / 60);
}

QString DurationText(timestamp t1, timestamp t2) {
    return MinutesText(BilledMinutes(t2, t1));
}

QString MoneyText(money value) {
    return CurrencyText(QLocale(), QString(), value);
}

// An empty code becomes a single blank, because CurrencyText treats an empty symbol as the
// locale's own. trimmed() then strips that blank when it sits at either end of the text.
QString SecondCurrencyText(const QString& code, money value) {
    // The server's one process locale stands for the system default locale;
    // only the symbol is replaced, and only for this call.
    return CurrencyText(QLocale(), code.isEmpty() ? QStringLiteral(" ") : code, value).trimmed();
}

QString PercentText(money rate) {
    // The rate is a money value shown as a plain number: 210000 (21.0000) gives "21%".
    return CurrToStr(rate) + QLatin1Char('%');
}

QString PercentTextOrEmpty(money rate) {
    // A zero rate gives an empty text, so DiscountText then shows " - description".
    return rate == 0 ? QString() : PercentText(rate);
}

QString DiscountText(const tdiscount& discount) {
    return FormatText(QStringLiteral("%s - %s"), {PercentTextOrEmpty(discount.Rate), discount.Description});
}

QString PageCountText(int64_t pages, int64_t correction) {
    // A corrected count shows the corrected total first and the counted pages in parentheses: 10
    // pages with correction -2 give "8 (10)".
    if (correction != 0)
        return QString::number(pages + correction) + QStringLiteral(" (") + QString::number(pages) +
               QLatin1Char(')');
    return QString::number(pages);
}

QString BillNumberText(int64_t billNo, bool cancelled) {
    // Zero-padded to ten digits: 42 gives "0000000042". Longer numbers are not cut.
    const QString number = QString::number(billNo).rightJustified(10, QLatin1Char('0'));
    if (cancelled)
        return number + QLatin1Char(' ') + ResText(rsCancelled);
    return number;
}

QString VATRateText(int vatClass) {
    // Class 0 is always 0%. Classes 1 and 2 read the current ServerConfig rates at each call, and
    // any other class gives an empty text.
    switch (vatClass) {
    case 0:
        return PercentText(0);
    case 1:
        return PercentText(ServerConfig.VAT1);
    case 2:
        return PercentText(ServerConfig.VAT2);
    default:
        return {};
    }
}

QString LimitMessageText() {
    // The configured limit message is used when it is not empty; otherwise the catalogue warning
    // in the current translation is used.
    return ServerConfig.LimitMessage.isEmpty() ? ResText(rsLimitWarning) : ServerConfig.LimitMessage;
}
