#pragma once

#include "server/core/money.h"

#include <QString>
#include <cstdint>
#include <vector>

// A prepaid card as the server carries it. The same record serves as a card
// type (Description, Amount and Price filled, the rest 0) and as a card
// attached to a session (CID, Amount and Balance from the CARD row, Used set
// by the session price, Description empty and Price 0).
struct tcard {
    int32_t CID = 0;     // card id (CARD.CID); 0 in a card type
    QString Description; // card-type name; empty in an attached card
    int32_t Amount = 0;  // minutes the card or card type holds
    int32_t Balance = 0; // minutes left on the card when it was attached
    int32_t Used = 0;    // minutes of the running session charged to this card
    money Price = 0;     // sale price of the card type; 0 in an attached card
};

// The cards attached to one session, in the order they were given.
using tcards = std::vector<tcard>;

// The Luhn sum of the text modulo 10, the last character being position 1;
// a character that is not a decimal digit counts as 0. 0 means the text
// carries a valid check digit.
int CardCheckRemainder(const QString& text);

// The card number of a card id: its decimal digits, one check digit, padded
// with "0" in front to at least 8 characters (never cut).
QString FormatCardNumber(int32_t cid);

// The card id of a card number, or 0 when the text is not a valid number.
// Blanks and control characters around the text are ignored.
int32_t ParseCardNumber(const QString& text);
