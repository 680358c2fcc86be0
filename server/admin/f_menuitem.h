#pragma once

#include "server/core/money.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

// The editor of one price-list item. OK checks the name and the price and
// writes the row: an update of the edited item (so a rename changes its
// row) or an insert of a new one. A statement the database refuses (an item
// name that exists already) is raised by the function that showed it.
class Tfmenuitem : public QDialog {
    Q_OBJECT
public:
    explicit Tfmenuitem(QWidget* parent = nullptr);

    QComboBox* cbcategory = nullptr; // free text, the existing categories listed
    QLineEdit* eitem = nullptr;
    QLineEdit* eabbrev = nullptr;
    QLineEdit* eprice = nullptr;
    QComboBox* cbvat = nullptr; // the three VAT classes with the rates in force
    QPushButton* bok = nullptr;
    QPushButton* bcancel = nullptr;

    // The ITEM of the row being edited; empty for a new item.
    QString OriginalItem;

public slots:
    void FormCreate();
    // True when the editor may close with this result.
    bool FormCloseQuery(int result);
    // Writes the item (OK only).
    void FormClose(int result);

protected:
    void done(int result) override;
};

// Shows the editor for a new item in the category; true when it was saved.
bool NewPriceListItem(const QString& category);
// Shows the editor over an item; true when it was saved.
bool EditPriceListItem(const QString& category, const QString& item, const QString& abbreviation,
                       int vatClass, money price);
void DeletePriceListItem(const QString& item);
