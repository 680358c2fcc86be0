/*
 * Sells one prepaid card from a modal dialog whose state is kept in ecid's text: NoCard before a
 * sale, the card's number after it. Every close goes through done and FormClose. An OK before a
 * sale runs Sell, which writes the card number, the CARD row and the bill item in one transaction.
 * The dialog then stays open to show the number until OK is pressed again.
 */
#include "server/billing/f_cardnew.h"

#include "platform/database/database.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_cards.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// The placeholder ecid shows before a sale; Created compares ecid's text with it.
const QString NoCard = QStringLiteral("**********");

} // namespace

Tfcardnew::Tfcardnew(QWidget* parent)
    : QDialog(parent ? parent : QApplication::activeWindow()) {
    setObjectName(QStringLiteral("fcardnew"));
    setWindowTitle(tr("New prepaid card"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    ecid = new QLineEdit(this);
    ecid->setObjectName(QStringLiteral("ecid"));
    ecid->setReadOnly(true);
    ecid->setFocusPolicy(Qt::NoFocus);
    QFont big = ecid->font();
    big.setBold(true);
    big.setPixelSize(16);
    ecid->setFont(big);
    // The number box takes the button colour as its background, so it looks like a display and not
    // like an input.
    QPalette face = ecid->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    ecid->setPalette(face);
    cbtype = new QComboBox(this);
    cbtype->setObjectName(QStringLiteral("cbtype"));
    // CARD.HOLDER and CARD.NOTE hold 40 characters.
    eholder = new QLineEdit(this);
    eholder->setObjectName(QStringLiteral("eholder"));
    eholder->setMaxLength(40);
    enote = new QLineEdit(this);
    enote->setObjectName(QStringLiteral("enote"));
    enote->setMaxLength(40);
    cbbill = new QComboBox(this);
    cbbill->setObjectName(QStringLiteral("cbbill"));

    auto* form = new QFormLayout;
    form->addRow(tr("Card number:"), ecid);
    form->addRow(tr("Card type:"), cbtype);
    form->addRow(tr("Holder:"), eholder);
    form->addRow(tr("Note:"), enote);
    form->addRow(tr("Add on bill:"), cbbill);

    QDialogButtonBox* buttons = OkCancelButtons(this, bok, bcancel);
    connect(cbtype, &QComboBox::currentIndexChanged, this, &Tfcardnew::cbtypeSelect);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(380);

    FormCreate();
    setFixedSize(sizeHint().expandedTo(minimumSize()));
}

bool Tfcardnew::Created() const {
    return ecid->text() != NoCard;
}

void Tfcardnew::FormCreate() {
    ecid->setText(NoCard);
    for (const tcard& type : CardTypeList)
        cbtype->addItem(
            FormatText(QStringLiteral("%d min. - %s"), {QString::number(type.Amount), type.Description}));
    // No type is preselected, so OK stays disabled until one is chosen.
    cbtype->setCurrentIndex(-1);
    // The first entry carries a null window and stands for a bill that is created during the sale.
    cbbill->addItem(ResText(rsCreateNewBill), QVariant::fromValue(quintptr(0)));
    for (Tfbill* bill : BillList)
        cbbill->addItem(bill->BillName, QVariant::fromValue(reinterpret_cast<quintptr>(bill)));
    cbbill->setCurrentIndex(0);
    cbtypeSelect();
}

void Tfcardnew::cbtypeSelect() {
    bok->setEnabled(Created() || cbtype->currentIndex() >= 0);
}

void Tfcardnew::done(int result) {
    if (FormClose(result))
        QDialog::done(result);
}

bool Tfcardnew::FormClose(int result) {
    // Cancel, Esc and the close box are refused once a card is sold, since it is already written.
    if (result != QDialog::Accepted)
        return !Created(); // after a sale only OK closes
    if (Created())
        return true;
    // Errors from Sell are handled by Guarded. The dialog stays open either way: after a
    // successful sale it shows the number, and the next OK closes it through the branch above.
    Guarded([this] { Sell(); });
    return false;
}

void Tfcardnew::Sell() {
    const int typeIndex = cbtype->currentIndex();
    if (typeIndex < 0 || typeIndex >= int(CardTypeList.size()))
        return;
    // FormCreate added the type entries in CardTypeList's order, so the combo index selects the
    // matching type.
    const tcard type = CardTypeList[size_t(typeIndex)];
    auto* bill = reinterpret_cast<Tfbill*>(cbbill->currentData().value<quintptr>());
    QString newName;
    if (!bill) {
        newName = AskNewBillName();
        if (newName.isEmpty())
            return; // no bill: nothing sold, nothing written
    } else if (BillList.IndexOf(bill) < 0) {
        throw std::runtime_error(tr("The bill is no longer open.").toStdString());
    }

    // The card's number, its CARD row and its item on the bill (a new bill's
    // row included) are written together or not at all.
    Tfbill* created = nullptr;
    int32_t cid = 0;
    try {
        ::data->Connect();
        db::Transaction transaction(::data->database);
        if (!bill)
            bill = created = CreateBill(nullptr, newName);
        cid = ::data->NextId(QStringLiteral("CARD"), QStringLiteral("CID"), true);
        InsertCard(cid, type.Amount, type.Description, eholder->text(), enote->text());
        // The card is added as one item of kind 2 at the type's price, with the computer VAT
        // class; AddBillItem also refreshes the bill window.
        AddBillItem(bill, type.Description, 2, ServerConfig.ComputerVAT, type.Price, 1);
        transaction.Commit();
    } catch (...) {
        // Rolled back: the window of a new bill goes, the others and the
        // card lists show the rows as they are again.
        delete created;
        // AddBillItem and InsertCard already showed the rolled-back rows, so the surviving bill
        // and the card lists are reloaded. A deleted new window is skipped.
        if (bill && bill != created && BillList.IndexOf(bill) >= 0)
            RefreshBill(bill);
        RefreshCardLists();
        ecid->setText(NoCard);
        throw;
    }
    CID = cid;
    ecid->setText(FormatCardNumber(cid));
    // Everything except OK is disabled, so the sold card's details cannot change and Cancel cannot
    // be used.
    for (QWidget* input :
         {static_cast<QWidget*>(cbtype), static_cast<QWidget*>(eholder), static_cast<QWidget*>(enote),
          static_cast<QWidget*>(cbbill), static_cast<QWidget*>(bcancel)})
        input->setEnabled(false);
    bok->setEnabled(true);
    bok->setFocus();
}
