#pragma once

#include "server/core/money.h"

#include <QDialog>
#include <QString>
#include <cstdint>

class QLineEdit;
class QPushButton;

// The item amount dialog of a bill window: shows one row's text and unit
// price and asks for its new amount, with the total as it would be.
class Tfedititem : public QDialog {
    Q_OBJECT
public:
    Tfedititem(const QString& item, int64_t amount, money price, QWidget* parent = nullptr);

    QLineEdit* eitem = nullptr;   // read-only
    QLineEdit* eprice = nullptr;  // read-only
    QLineEdit* eamount = nullptr; // at most 5 characters
    QLineEdit* etotal = nullptr;  // read-only
    QPushButton* bok = nullptr;   // default button
    QPushButton* bcancel = nullptr;

    money Price = 0; // the unit price the dialog was given

    // The trimmed amount as a whole number; fallback when it is not one.
    int64_t Amount(int64_t fallback) const;

public slots:
    // Total and the enabling of OK follow the amount.
    void eamountChange();
    void FormShow();
    // Closing with OK only with an amount of at least 0.
    bool FormCloseQuery();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
};

// Asks for the amount of an item row; true on OK with amount set to the
// amount typed. The dialog lives only while this runs.
bool EditItemAmount(const QString& item, int64_t& amount, money price);
