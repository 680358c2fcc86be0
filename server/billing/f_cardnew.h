#pragma once

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;
class Tfbill;

// Selling one prepaid card. The first OK sells (a card number, its CARD row
// and its item on the chosen or a new bill, all in one transaction); the
// dialog then shows the number and only OK closes it.
class Tfcardnew : public QDialog {
    Q_OBJECT
public:
    explicit Tfcardnew(QWidget* parent = nullptr);

    QLineEdit* ecid = nullptr;   // "**********" until a card is sold, then its number
    QComboBox* cbtype = nullptr; // the entries of CardTypeList
    QLineEdit* eholder = nullptr;
    QLineEdit* enote = nullptr;
    QComboBox* cbbill = nullptr; // "*Create new bill*", then the open bills
    QPushButton* bok = nullptr;
    QPushButton* bcancel = nullptr;

    // A card has been sold in this dialog.
    bool Created() const;
    // The card id sold, 0 before.
    int32_t CID = 0;

public slots:
    void FormCreate();
    void cbtypeSelect();
    // Whether the dialog may close with this result; OK before a sale sells.
    bool FormClose(int result);

protected:
    void done(int result) override;

private:
    void Sell();
};
