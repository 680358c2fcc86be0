/*
 * Lets the operator pick a second open bill and folds its items into one surviving bill.
 * ExecuteMergeDialog runs Tfbillsmerge modally. On every show the dialog lists candidate windows
 * from BillList, storing each window's address in its combo entry, and Chosen hands back the
 * picked window only while BillList still holds it. MergeBills then moves the source's BILLITEM
 * rows onto the target and deletes the source's BILL row in one transaction, using the shared
 * data->sql and data->sql2 queries. Only after the commit does it refresh the target and retire
 * the source window.
 */
#include "server/billing/f_billsmerge.h"

#include "platform/database/database.h"
#include "server/billing/f_bill.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <vector>

Tfbillsmerge::Tfbillsmerge(QWidget* parent)
    : QDialog(parent ? parent : QApplication::activeWindow()) {
    setObjectName(QStringLiteral("fbillsmerge"));
    setWindowTitle(tr("Merge two bills"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("Select bill:"), this);
    cbbill = new QComboBox(this);
    cbbill->setObjectName(QStringLiteral("cbbill"));
    cbbill->setMinimumWidth(240);
    label->setBuddy(cbbill);
    QDialogButtonBox* buttons = OkCancelButtons(this, bok, bcancel);
    connect(cbbill, &QComboBox::currentIndexChanged, this, &Tfbillsmerge::cbbillSelect);
    layout->addWidget(label);
    layout->addWidget(cbbill);
    layout->addWidget(buttons);
    setFixedSize(sizeHint());
}

Tfbill* Tfbillsmerge::Chosen() const {
    const int index = cbbill->currentIndex();
    if (index < 0)
        return nullptr;
    // The entry holds the window address stored by FormShow; it is returned only while BillList
    // still lists it, since the window may have gone while the dialog was open.
    auto* bill = reinterpret_cast<Tfbill*>(cbbill->itemData(index).value<quintptr>());
    // Only a window that is still open.
    return BillList.IndexOf(bill) >= 0 ? bill : nullptr;
}

void Tfbillsmerge::FormShow() {
    // Signals are blocked during the rebuild, so cbbillSelect runs once at the end instead of once
    // per added entry.
    cbbill->blockSignals(true);
    cbbill->clear();
    for (Tfbill* bill : BillList) {
        // Skips the asking bill itself and, when that bill carries a computer, every other
        // computer bill, which MergeBills would refuse.
        if (bill == Bill || (Bill && Bill->Computer && bill->Computer))
            continue;
        cbbill->addItem(bill->BillName, QVariant::fromValue(reinterpret_cast<quintptr>(bill)));
    }
    // Nothing is preselected, so OK starts disabled until a bill is picked.
    cbbill->setCurrentIndex(-1);
    cbbill->blockSignals(false);
    cbbillSelect();
}

void Tfbillsmerge::cbbillSelect() {
    bok->setEnabled(cbbill->currentIndex() >= 0);
}

void Tfbillsmerge::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void ExecuteMergeDialog(Tfbill* bill) {
    if (!bill)
        return;
    Tfbill* chosen = nullptr;
    {
        // The dialog is freed at the end of this block, before MergeBills runs, so an error raised
        // by the merge leaves no dialog behind.
        const auto dialog = std::make_unique<Tfbillsmerge>();
        dialog->Bill = bill;
        if (dialog->exec() == QDialog::Accepted)
            chosen = dialog->Chosen();
    }
    // The modal loop may have freed the asking window meanwhile, so it must still be in BillList.
    if (chosen && BillList.IndexOf(bill) >= 0)
        MergeBills(bill, chosen);
}

namespace {

// One source row; the NULL flags let a NULL PRICE or VAT be copied as NULL rather than as 0.
struct tsourceitem {
    QString Item;
    int64_t ItemType = 0;
    int64_t Number = 0;
    int64_t Price = 0;
    bool PriceNull = false;
    int64_t Vat = 0;
    bool VatNull = false;
};

// Binds NULL to name when isNull, otherwise runs bind to bind the real value.
void BindOrNull(db::Query& q, const QString& name, bool isNull, auto bind) {
    if (isNull)
        q.BindNull(name);
    else
        bind();
}

} // namespace

void MergeBills(Tfbill* self, Tfbill* chosen) {
    if (!self || !chosen || self == chosen || (self->Computer && chosen->Computer))
        return;
    Tfbill* target = self;
    Tfbill* source = chosen;
    // A computer bill always survives. After this step the source is a plain bill in every case
    // that gets this far.
    if (!self->Computer && chosen->Computer)
        std::swap(target, source);

    data->Connect();
    {
        db::Transaction transaction(data->database);
        db::Query& sql = data->sql;
        db::Query& sql2 = data->sql2;
        try {
            // The source rows are read whole before anything is written.
            std::vector<tsourceitem> items;
            sql2.SetSql(QStringLiteral(
                "select ITEM, ITEMTYPE, NUMBER, PRICE, VAT from BILLITEM where BILLNO=:BILLNO"));
            sql2.BindInt(QStringLiteral("BILLNO"), source->BillNo);
            sql2.Open();
            for (; !sql2.Eof(); sql2.Next())
                items.push_back({sql2.Text(QStringLiteral("ITEM")), sql2.Int(QStringLiteral("ITEMTYPE")),
                                 sql2.Int(QStringLiteral("NUMBER")), sql2.Money(QStringLiteral("PRICE")),
                                 sql2.IsNull(QStringLiteral("PRICE")), sql2.Int(QStringLiteral("VAT")),
                                 sql2.IsNull(QStringLiteral("VAT"))});
            sql2.Close();

            for (const tsourceitem& item : items) {
                sql.SetSql(QStringLiteral("select NUMBER from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM"));
                sql.BindInt(QStringLiteral("BILLNO"), target->BillNo);
                sql.BindText(QStringLiteral("ITEM"), item.Item);
                sql.Open();
                // Example: the target holds 2 of an item and the source holds 3; found is true and
                // the row becomes 5, keeping the target's price, kind and VAT. A missing row is
                // inserted with the source's own values.
                const bool found = !sql.Eof();
                const int64_t number = found ? sql.Int(QStringLiteral("NUMBER")) : 0;
                sql.Close();
                if (found) {
                    sql.SetSql(QStringLiteral(
                        "update BILLITEM set NUMBER=:NUMBER where BILLNO=:BILLNO and ITEM=:ITEM"));
                    sql.BindInt(QStringLiteral("NUMBER"), number + item.Number);
                } else {
                    sql.SetSql(
                        QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                                       "values (:BILLNO, :ITEM, :ITEMTYPE, :NUMBER, :PRICE, :VAT)"));
                    sql.BindInt(QStringLiteral("ITEMTYPE"), item.ItemType);
                    sql.BindInt(QStringLiteral("NUMBER"), item.Number);
                    BindOrNull(sql, QStringLiteral("PRICE"), item.PriceNull,
                               [&] { sql.BindMoney(QStringLiteral("PRICE"), item.Price); });
                    BindOrNull(sql, QStringLiteral("VAT"), item.VatNull,
                               [&] { sql.BindInt(QStringLiteral("VAT"), item.Vat); });
                }
                // The update and the insert both need BILLNO and ITEM, so these are bound once
                // after either statement is set.
                sql.BindInt(QStringLiteral("BILLNO"), target->BillNo);
                sql.BindText(QStringLiteral("ITEM"), item.Item);
                sql.Execute();
                sql.Close();

                // Each source row is removed as soon as it is on the target, so the source has no
                // items left when its BILL row is deleted.
                sql.SetSql(QStringLiteral("delete from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM"));
                sql.BindInt(QStringLiteral("BILLNO"), source->BillNo);
                sql.BindText(QStringLiteral("ITEM"), item.Item);
                sql.Execute();
                sql.Close();
            }
            sql.SetSql(QStringLiteral("delete from BILL where BILLNO=:BILLNO"));
            sql.BindInt(QStringLiteral("BILLNO"), source->BillNo);
            sql.Execute();
            sql.Close();
        } catch (...) {
            // Both shared queries are closed so that their next user finds them free.
            sql.Close();
            sql2.Close();
            throw; // rolled back as the transaction ends
        }
        transaction.Commit();
    }

    // The windows are touched only after the commit, so on a rollback both still match the
    // database.
    RefreshBill(target);
    // The emptied bill's window goes: out of the list at once, freed by the
    // event loop (it may be the window whose button started the merge).
    source->hide();
    BillList.Remove(source);
    UpdateBillsGrid();
    source->deleteLater();
}
