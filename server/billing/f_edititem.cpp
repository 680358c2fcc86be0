/*
 * Builds the item amount dialog: read-only item, price and total edits around one editable amount
 * edit. Each change of the amount recomputes the total and enables OK only for a whole number of
 * at least 0. done refuses an accept that fails the same test, and EditItemAmount runs the dialog
 * modally and returns the amount typed.
 */
#include "server/billing/f_edititem.h"

#include "server/billing/f_bill.h"
#include "server/core/u_messages.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    return edit;
}

} // namespace

Tfedititem::Tfedititem(const QString& item, int64_t amount, money price, QWidget* parent)
    : QDialog(parent ? parent : QApplication::activeWindow())
    , Price(price) {
    setObjectName(QStringLiteral("fedititem"));
    setWindowTitle(tr("Item"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowStaysOnTopHint);

    eitem = ReadOnlyEdit(this, "eitem");
    eitem->setText(item);
    // Shows the start of a long item name rather than its end.
    eitem->setCursorPosition(0);
    eprice = ReadOnlyEdit(this, "eprice");
    eprice->setText(MoneyText(price));
    eamount = new QLineEdit(this);
    eamount->setObjectName(QStringLiteral("eamount"));
    // Five characters bound the amount to at most 99999.
    eamount->setMaxLength(5);
    eamount->setText(QString::number(amount));
    etotal = ReadOnlyEdit(this, "etotal");

    auto* form = new QFormLayout;
    form->addRow(tr("Item name:"), eitem);
    form->addRow(tr("Price:"), eprice);
    form->addRow(tr("Amount:"), eamount);
    form->addRow(tr("Total:"), etotal);

    QDialogButtonBox* buttons = OkCancelButtons(this, bok, bcancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(320);
    // The height is fixed to the filled layout's hint, so only the width can be resized.
    setFixedHeight(sizeHint().height());

    connect(eamount, &QLineEdit::textChanged, this, &Tfedititem::eamountChange);
    // Sets the total and OK before any typing.
    eamountChange();
}

int64_t Tfedititem::Amount(int64_t fallback) const {
    bool ok = false;
    const int64_t value = eamount->text().trimmed().toLongLong(&ok);
    return ok ? value : fallback;
}

void Tfedititem::eamountChange() {
    // Unreadable text counts as 0 for the total but as -1 for OK, so "abc" shows a total of 0 with
    // OK disabled.
    etotal->setText(MoneyText(Amount(0) * Price));
    bok->setEnabled(Amount(-1) >= 0);
}

void Tfedititem::FormShow() {
    eamountChange();
    eamount->setFocus();
    eamount->selectAll();
}

bool Tfedititem::FormCloseQuery() {
    if (Amount(-1) >= 0)
        return true;
    eamount->setFocus();
    return false;
}

void Tfedititem::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void Tfedititem::done(int result) {
    // Any accept, including Enter on the default button, passes this check. Cancel always closes.
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    QDialog::done(result);
}

bool EditItemAmount(const QString& item, int64_t& amount, money price) {
    const auto dialog = std::make_unique<Tfedititem>(item, amount, price);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // Accept only got here with a readable amount, so the fallback is never returned.
    amount = dialog->Amount(0);
    return true;
}
