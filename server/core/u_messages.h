#pragma once

#include "common/clock.h"
#include "server/core/money.h"

#include <QString>
#include <QStringList>
#include <cstdint>

struct tdiscount;

// The server's translatable texts and the functions that turn numbers, money
// and durations into display text. Every text is looked up when used, so a
// loaded language module replaces it.

// Identifiers of the server's texts, in catalogue order.
enum tres : int {
    rsNoCardTypes,         // First you must define some prepaid card in Configuration
    rsAddPrepaidCard,      // Add prepaid card
    rsEnterCardNumber,     // Enter card number:
    rsCardAssigned,        // Card number %s is already assigned to computer %s
    rsInvalidCardNumber,   // Invalid card number
    rsCardBalance,         // %s (Balance: %d)
    rsCardBalanceUsed,     // %s (Balance: %d / used: %d)
    rsLogoffBeforePayment, // The computer must be logged off before payment ...
    rsCancelBillQuestion,  // Do you really want to cancel the bill "%s"?
    rsCancelled,           // Cancelled
    rsRemoveItemQuestion,  // Do you want to remove the item "%s" ... from the bill "%s"?
    rsReceiptHeader,       // Company name / Address / Web / Phone / IN ... TIN ...
    rsReceiptVAT,          // VAT
    rsReceiptQuantity,     // Qty
    rsReceiptPriceUnit,    // Price/unit
    rsReceiptPriceTotal,   // Total (receipt column)
    rsReceiptAmountDue,    // Amount due
    rsReceiptVATBase,      // Base
    rsReceiptVATRate,      // VAT rate
    rsReceiptPaid,         // Paid
    rsReceiptCash,         // Cash
    rsReceiptFooter,       // Thank you for your visit
    rsComputedBy,          // Computed by Lumora Server %s
    rsReportTotal,         // Total (report sum)
    rsReportAverage,       // Avg.
    rsEnterItemName,       // Enter item name
    rsPriceGreaterThanZero,
    rsDeleteItemQuestion, // Do you want to delete item ... %s ?
    rsCreateNewBill,      // *Create new bill*
    rsBillCaption,        // Bill "%s"
    rsBillExists,         // Bill "%s" already exists
    rsNameIsComputer,     // "%s" is name of computer
    rsEnterBillName,
    rsBillName,
    rsBillTotal, // Total (bill window)
    rsComputerItem,
    rsPrintItemMono,
    rsPrintItemColor,
    rsEspresso,
    rsExportSuccessful,
    rsExportFailed,
    rsFileExistsOverwrite,
    rsBillsOpenBeforeDelete,
    rsDeleteAllQuestion,
    rsDeleteAllQuestion2,
    rsFilterText,
    rsFilterCsv,
    rsFilterHtml,
    rsFilterExcel,
    rsFilterBitmap,
    rsFilterWmf,
    rsFilterEmf,
    rsFilterAll,
    rsAllItems,        // *All*
    rsCurrentState,    // Current state
    rsPricePerHourCol, // Price [%s/h] (configuration list)
    rsNoneItem,        // *None*
    rsLimitGreaterThanZero,
    rsLimitAboveCurrent,
    rsEnterCustomerName,
    rsComputersDifferent,
    rsConfigurationError,
    rsConfigurationSaved,
    rsInvalidPassword,
    rsPasswordChanged,
    rsPasswordConfirmation,
    rsNoTextToSend,
    rsMessageNotSent,
    rsMessageSent, // Message has been sent (%dx)
    rsNoSelectedComputer,
    rsUnknownExtension,
    rsTerminateClient,
    rsTerminateClientAll,
    rsTerminateNeedsPaid,
    rsComputerInfo,
    rsLimitWarning, // 5 minutes left to the end of the limit.
    rsFreeMinutes,  // Free: %d min
    rsMinMinutes,   // Min.: %d min
    rsPricePerHour, // Price per hour: %s
    rsCustomPriceCalculation,
    rsFromMinutes,
    rsToMinutes,
    rsPricePerHourTariff, // Price [%s/h] (tariff rows)
    rsFromHours,
    rsToHours,
    rsPrice,
    rsDiscount,
    rsPrint,
    rsPages,
    rsCloseServerQuestion,
    rsCloseWithSessions,
    rsShutdownQuestion,
    rsShutdownAllQuestion,
    rsRebootQuestion,
    rsRebootAllQuestion,
    rsSleepQuestion,
    rsSleepAllQuestion,
    rsWakeQuestion,
    rsWakeAllQuestion,
    rsLogoffQuestion,
    rsRemoveQuestion,
    rsChartBar,
    rsChartAngle,
    rsCaptionError,
    rsCaptionInformation,
    rsCaptionConfirmation,
    rsStateOffline,
    rsStateLoggedOut,
    rsStateLoggedIn,
    rsStateWaiting,
    rsColumnLogin,
    rsColumnLogout,
    rsColumnChange,
    rsColumnComputer,
    rsColumnStatus,
    rsColumnTime,
    rsColumnLimit,
    rsCount
};

// The text of an identifier in the current language.
QString ResText(tres id);
// The untranslated (base module) text of an identifier.
const char* ResSource(tres id);

// Fills the placeholders %s and %d of a text, in order, with the arguments
// ("%%" gives "%"). A placeholder without an argument stays as it is.
QString FormatText(const QString& pattern, const QStringList& args);
QString ResFormat(tres id, const QStringList& args);

// --- money as plain decimal text (the configuration store's encoding) ---

// The shortest decimal text of a money value: up to four decimals, trailing
// zeros dropped, the locale's decimal separator, no grouping.
QString CurrToStr(money value);
// Reads what CurrToStr writes: optional blanks, an optional sign, digits with
// the locale's decimal separator; more than four decimals are rounded to
// even. An exponent ("854e11") is read too. False (and value unchanged) for
// anything else and for a value outside the money range.
bool TryStrToCurr(const QString& text, money& value);
// The same with the given decimal separator in place of the locale's.
bool TryStrToCurr(const QString& text, const QString& point, money& value);

// --- display formatting ---

// n right-aligned in two characters, a leading blank becoming "0" (7 -> 07).
QString TwoDigits(int64_t n);
// The locale's time separator (":" for most locales).
QString TimeSeparator();
// Hours, time separator, two-digit minutes; hours are not wrapped at 24.
QString MinutesText(int64_t minutes);
// MinutesText of the whole minutes (seconds truncated).
QString SecondsText(int64_t seconds);
// MinutesText of the billed minutes between two times.
QString DurationText(timestamp t1, timestamp t2);
// The amount in the locale's currency format, rounded half away from zero
// to the currency's decimals.
QString MoneyText(money value);
// The amount in the locale's currency format with code as the symbol.
QString SecondCurrencyText(const QString& code, money value);
// The rate as CurrToStr and "%"; PercentTextOrEmpty gives "" for 0.
QString PercentText(money rate);
QString PercentTextOrEmpty(money rate);
// "<rate> - <description>"; a rate of 0 gives " - <description>".
QString DiscountText(const tdiscount& discount);
// "pages+correction (pages)" with a correction, else "pages".
QString PageCountText(int64_t pages, int64_t correction);
// The number zero-padded in front to ten characters (zeros before a minus
// sign), plus a blank and "Cancelled" when cancelled.
QString BillNumberText(int64_t billNo, bool cancelled);
// The rate of a VAT class: 0 %, VAT1, VAT2; "" for any other class.
QString VATRateText(int vatClass);
// The five-minute warning: the LimitMessage setting, or the built-in text.
QString LimitMessageText();
