/*
 * Holds the Database dialog, which can delete all recorded activity. Its one action button runs
 * bbdeleteallClick, which refuses while any bill is open and asks two confirmations. It then calls
 * DeleteAllData, which checks for open bills again and makes a database backup. Only then does it
 * empty the tables in one transaction, free every computer entry and restart the console through
 * CloseApplication.
 */
#include "server/console/f_database.h"

#include "server/billing/f_bill.h"
#include "server/console/u_consoleforms.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
QString Tr(const char* text) {
    return QCoreApplication::translate("f_database", text);
}
} // namespace

// BillList holds the open bills, so an empty list means no bill is open.
bool NoOpenBills() {
    return BillList.Count() == 0;
}

Tfdatabase::Tfdatabase(QWidget* parent)
    : QDialog(parent) {
    // Applies the shared dialog look and title under the object name used for this dialog.
    SetDialogStyle(this, "fdatabase", Tr("Database"));
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    bbdeleteall = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), Tr("Delete all data"), this);
    bbdeleteall->setObjectName(QStringLiteral("bbdeleteall"));
    bbdeleteall->setAutoDefault(false);
    bbdeleteall->setMinimumSize(200, 32);
    layout->addWidget(bbdeleteall);
    auto* row = new QHBoxLayout();
    row->addStretch();
    bclose = new QPushButton(Tr("Close"), this);
    bclose->setObjectName(QStringLiteral("bclose"));
    row->addWidget(bclose);
    layout->addLayout(row);
    connect(bclose, &QPushButton::clicked, this, &QDialog::reject);
    // Guarded wraps the click, so an error raised by the deletion is handled there and not passed
    // to the button's signal.
    connect(bbdeleteall, &QPushButton::clicked, this, [this] { Guarded([this] { bbdeleteallClick(); }); });
}

void Tfdatabase::bbdeleteallClick() {
    if (!NoOpenBills()) {
        ShowError(ResText(rsBillsOpenBeforeDelete));
        return;
    }
    // Both questions must be answered yes. A no to the first stops before the second is asked.
    if (!Confirm(ResText(rsDeleteAllQuestion)) || !Confirm(ResText(rsDeleteAllQuestion2)))
        return;
    DeleteAllData();
}

bool DeleteAllData() {
    // A bill may have been opened while the questions were asked.
    if (!NoOpenBills()) {
        ShowError(ResText(rsBillsOpenBeforeDelete));
        return false;
    }
    // Nothing goes without a copy to go back to.
    QString reason;
    if (!::data->BackupDatabase(&reason)) {
        ShowError(Tr("The backup copy of the database could not be made; no data has been deleted.") +
                  QStringLiteral("\n\n") + Tr("Backup: %1").arg(::data->BackupPath()) + QLatin1Char('\n') +
                  reason);
        return false;
    }
    {
        db::Transaction transaction(::data->database);
        // All six DELETE statements run inside one transaction and are committed together after
        // the last one.
        for (const char* table :
             {"TRANSACTION", "COMPUTER", "CARDHISTORY", "BILLPAYMENT", "BILLITEM", "BILL"})
            ::data->ExecuteStatement(QStringLiteral("DELETE FROM ") + QLatin1String(table), false);
        transaction.Commit();
    }
    // Each entry drops its connection and leaves the registry.
    for (int i = ComputerList.Count() - 1; i >= 0; --i)
        delete ComputerList.At(i);
    // Restarts the console (restart is true), so the server starts again with the emptied tables.
    CloseApplication(true);
    return true;
}
