/*
 * Moves a guest's session from one computer to another. The dialog offers computers in session as
 * sources and computers ready for login as targets. After the dialog it checks both again and
 * calls MoveSession. MoveSession copies the session fields to the target, clears them on the
 * source, rebinds the bill window, and stores the bill name and both computers in one transaction.
 * Snapshots taken first restore both computers and the bill's binding if storing fails; the
 * stations are told only after the commit.
 */
#include "server/console/f_move.h"

#include "server/billing/f_bill.h"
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

namespace {
QString Tr(const char* text) {
    return QCoreApplication::translate("f_move", text);
}
} // namespace

// A null bill, for a session with no bill window, is skipped. Otherwise the window moves to the
// computer and takes its name, caption and info.
void RebindBill(Tfbill* bill, tcomputer& computer) {
    if (!bill)
        return;
    bill->Computer = &computer;
    bill->BillName = computer.ComputerName;
    bill->setWindowTitle(ResFormat(rsBillCaption, {bill->BillName}));
    UpdateBillInfo(bill);
}

Tfmove::Tfmove(QWidget* parent)
    : QDialog(parent) {
    SetDialogStyle(this, "fmove", Tr("Move guest"));
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* grid = new QGridLayout();
    cbfrom = AddChoice(this, grid, 0, Tr("From computer:"), "cbfrom");
    cbto = AddChoice(this, grid, 1, Tr("To computer:"), "cbto");
    layout->addLayout(grid);
    bok = AddButtonRow(this, layout, Tr("OK"), bcancel);
    connect(bok, &QPushButton::clicked, this, &QDialog::accept);
}

void Tfmove::ExecuteMoveDialog() {
    QStringList targets, sources;
    for (const tcomputer* computer : ComputerList)
        if (IsReadyForLogin(*computer))
            targets << computer->ComputerName;
    // Without any target or any source the dialog is never shown.
    if (targets.isEmpty())
        return;
    for (const tcomputer* computer : ComputerList)
        if (IsInSession(*computer))
            sources << computer->ComputerName;
    if (sources.isEmpty())
        return;
    cbto->addItems(targets);
    cbfrom->addItems(sources);
    // The selected computer is preselected as the source if it is in session, else as the target
    // if it is ready for login.
    if (HasSelectedComputer()) {
        const QString selected = SelectedComputerName();
        if (cbfrom->findText(selected) >= 0)
            cbfrom->setCurrentIndex(cbfrom->findText(selected));
        else if (cbto->findText(selected) >= 0)
            cbto->setCurrentIndex(cbto->findText(selected));
    }
    if (exec() != QDialog::Accepted)
        return;
    // The stations may have changed while the dialog was open.
    tcomputer* source = FindComputer(cbfrom->currentText());
    tcomputer* target = FindComputer(cbto->currentText());
    if (!source || !target || !IsInSession(*source) || !IsReadyForLogin(*target))
        return;
    MoveSession(*source, *target);
}

void MoveSession(tcomputer& source, tcomputer& target) {
    const tsessionsnapshot sourceBefore(source);
    const tsessionsnapshot targetBefore(target);
    Tfbill* bill = FindBillByComputer(&source);
    // stored becomes true only after the commit. Until then any throw, the tnotstored below
    // included, leaves it false, so the cleanup restores both snapshots and the bill's binding. A
    // failure while notifying the stations keeps the move.
    bool stored = false;
    WithFinally(
        [&] {
            SetSessionFields(target, SessionFieldsOf(source));
            target.Logout = 0;
            RecalcComputer(target);
            source.Logout = source.CurrentT;
            source.Cards.clear();
            source.BillNo = 0;
            source.PrnPagesMono = 0;
            source.PrnPagesColor = 0;
            source.CorrectionMono = 0;
            source.CorrectionColor = 0;
            source.CustomerName.clear();
            source.SessionToken.clear();
            // Rebinding before the commit means SaveBillName stores the target's name.
            RebindBill(bill, target);
            try {
                // The bill's name and both computers in one commit: a crash
                // leaves the session on exactly one computer and its bill.
                ::data->Connect();
                db::Transaction transaction(::data->database);
                SaveBillName(bill);
                StoreComputerState(source);
                StoreComputerState(target);
                transaction.Commit();
            } catch (const db::Error& error) {
                throw tnotstored(
                    Tr("The move of the session from %1 to %2").arg(source.ComputerName, target.ComputerName),
                    error, Tr("The session stays on %1.").arg(source.ComputerName));
            }
            stored = true;
            // The target is told of its new session first. Then the source gets LOGOUT, followed
            // by PAY, ONLOGOUT and ONPAY.
            PushSessionInfo(target);
            SendSessionWord(target, QStringLiteral("LOGIN"));
            SendCommand(target, QStringLiteral("ONLOGIN"));
            SendSessionWord(source, QStringLiteral("LOGOUT"));
            for (const char* word : {"PAY", "ONLOGOUT", "ONPAY"})
                SendCommand(source, QLatin1String(word));
        },
        [&] {
            if (!stored) {
                sourceBefore.Restore(source);
                targetBefore.Restore(target);
                RebindBill(bill, source);
            }
            // The grids are refreshed whether the move was kept or undone.
            RefreshGrids();
        });
}
