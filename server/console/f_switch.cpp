/*
 * Lets the operator pick two computers in session and swaps their sessions and bills.
 * ExecuteSwitchDialog fills both lists, runs the dialog, then looks the chosen names up again
 * before calling SwitchSessions. SwitchSessions snapshots both computers, rewrites them in memory,
 * stores everything in one transaction and only then tells the stations. Its second lambda undoes
 * the in-memory change when storing failed.
 */
#include "server/console/f_switch.h"

#include "server/billing/f_bill.h"
#include "server/console/f_move.h"
#include "server/console/u_consoleforms.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_console.h"
#include "server/core/u_finally.h"
#include "server/core/u_messages.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("f_switch", text);
}

} // namespace

Tfswitch::Tfswitch(QWidget* parent)
    : QDialog(parent) {
    SetDialogStyle(this, "fswitch", Tr("Switch guests"));
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* grid = new QGridLayout();
    cbcomputer1 = AddChoice(this, grid, 0, Tr("Computer 1:"), "cbcomputer1");
    cbcomputer2 = AddChoice(this, grid, 1, Tr("Computer 2:"), "cbcomputer2");
    layout->addLayout(grid);
    bok = AddButtonRow(this, layout, Tr("OK"), bcancel);
    connect(bok, &QPushButton::clicked, this, [this] { Guarded([this] { accept(); }); });
}

void Tfswitch::accept() {
    // List positions are compared: both lists hold the same names in the same order, so equal
    // indexes mean the same computer.
    if (cbcomputer1->currentIndex() == cbcomputer2->currentIndex()) {
        ShowError(ResText(rsComputersDifferent));
        return;
    }
    QDialog::accept();
}

void Tfswitch::ExecuteSwitchDialog() {
    QStringList names;
    for (const tcomputer* computer : ComputerList)
        if (IsInSession(*computer))
            names << computer->ComputerName;
    // With fewer than two computers in session there is nothing to swap, and the dialog is never
    // shown.
    if (names.size() < 2)
        return;
    cbcomputer1->addItems(names);
    cbcomputer2->addItems(names);
    // The selected computer goes first when it is in session; otherwise findText gives -1 and
    // index 0 is used. The second list then takes 1 when the first is at 0, else 0, so the two
    // start different.
    const int selected = HasSelectedComputer() ? cbcomputer1->findText(SelectedComputerName()) : -1;
    cbcomputer1->setCurrentIndex(std::max(selected, 0));
    cbcomputer2->setCurrentIndex(cbcomputer1->currentIndex() == 0 ? 1 : 0);
    if (exec() != QDialog::Accepted)
        return;
    // The lists were filled before the modal wait, so each name is looked up again. Both computers
    // must still exist, differ and be in session, or nothing is done.
    tcomputer* computer1 = FindComputer(cbcomputer1->currentText());
    tcomputer* computer2 = FindComputer(cbcomputer2->currentText());
    if (!computer1 || !computer2 || computer1 == computer2 || !IsInSession(*computer1) ||
        !IsInSession(*computer2))
        return;
    SwitchSessions(*computer1, *computer2);
}

void SwitchSessions(tcomputer& computer1, tcomputer& computer2) {
    // These snapshots are taken before any change: their Fields feed the swap, and Restore undoes
    // it.
    const tsessionsnapshot before1(computer1);
    const tsessionsnapshot before2(computer2);
    // Both are looked up before either is rebound.
    Tfbill* bill1 = FindBillByComputer(&computer1);
    Tfbill* bill2 = FindBillByComputer(&computer2);
    // This flag becomes true only after the commit; the second lambda reads it to decide whether
    // to put both computers and bills back.
    bool stored = false;
    WithFinally(
        [&] {
            SetSessionFields(computer1, before2.Fields);
            RecalcComputer(computer1);
            SetSessionFields(computer2, before1.Fields);
            RecalcComputer(computer2);
            RebindBill(bill1, computer2);
            RebindBill(bill2, computer1);
            try {
                // Both bills' names and both computers in one commit: a crash
                // never leaves one session on two computers.
                ::data->Connect();
                db::Transaction transaction(::data->database);
                SaveBillName(bill1);
                SaveBillName(bill2);
                StoreComputerState(computer1);
                StoreComputerState(computer2);
                transaction.Commit();
            } catch (const db::Error& error) {
                throw tnotstored(Tr("The switch of the sessions of %1 and %2")
                                     .arg(computer1.ComputerName, computer2.ComputerName),
                                 error, Tr("Both sessions stay where they were."));
            }
            stored = true;
            PushSessionInfo(computer1);
            PushSessionInfo(computer2);
            // Each station learns the session it shows now.
            SendSessionWord(computer1, QStringLiteral("LOGIN"));
            SendSessionWord(computer2, QStringLiteral("LOGIN"));
            for (const char* word : {"ONLOGOUT", "ONPAY", "ONLOGIN"}) {
                SendCommand(computer1, QLatin1String(word));
                SendCommand(computer2, QLatin1String(word));
            }
        },
        [&] {
            if (!stored) {
                before1.Restore(computer1);
                before2.Restore(computer2);
                RebindBill(bill1, computer1);
                RebindBill(bill2, computer2);
            }
            RefreshGrids();
        });
}
