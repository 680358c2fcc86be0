#pragma once

#include "server/core/u_cards.h"

#include <QDialog>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

class QPushButton;
class QTableView;
class tcardsmodel;

// Prepaid cards: the card types on sale, the CARD rows and the window that
// lists the cards sold.

// The card types as read at start (Description, Amount, Price), in order
// of description. Filled once by LoadCardTypes; changes to the card types
// take effect at the next start.
extern std::vector<tcard> CardTypeList;

// Appends the CARDTYPE rows to CardTypeList. Errors are swallowed: the list
// keeps what was read before the error.
void LoadCardTypes();
// BALANCE of the card, 0 when there is no such card. Database errors are
// raised.
int32_t GetCardBalance(int32_t cid);
// A new CARD row, created now, its balance the amount; then the open card
// lists are refreshed. Runs inside the caller's transaction, if any;
// database errors are raised.
void InsertCard(int32_t cid, int32_t amount, const QString& description, const QString& holder,
                const QString& note);

// Reads the cards again in every open card list.
void RefreshCardLists();

// The list of the cards sold, newest first, with "New card" to sell one.
class Tfcards : public QDialog {
    Q_OBJECT
public:
    explicit Tfcards(QWidget* parent = nullptr);
    ~Tfcards() override;

    QTableView* dbgcard = nullptr; // card number, created, amount, balance, holder, note
    QPushButton* bbnew = nullptr;
    QPushButton* bclose = nullptr;

    // Reads the cards again, staying on the same card.
    void RefreshCards();

public slots:
    void FormCreate();
    void FormDestroy();
    void bbnewClick();

private:
    tcardsmodel* m_cards = nullptr;
};

// The console's "Prepaid cards" action: shows the card list modally and
// frees it. Given an area of the screen (the console's grids), the window
// opens centred on it and never above its top, so that it leaves the bars
// above the area in view.
void ShowCards(const QRect& over = QRect());
