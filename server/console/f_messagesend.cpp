/*
 * Lets the operator type a text and tick computers, then sends it to the ticked ones that are in
 * session. Each show rebuilds the list from the registry in registry order, with every item ticked
 * and the last saved message selected in the memo. accept checks the text, the selection and the
 * encoded length, then sends, and closes only when at least one computer took the message. Every
 * failed check shows an error and leaves the dialog open.
 */
#include "server/console/f_messagesend.h"

#include "common/u_common.h"
#include "server/console/u_consoleforms.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"
#include "server/core/u_stationlink.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString Tr(const char* text) {
    return QCoreApplication::translate("f_messagesend", text);
}
} // namespace

Tfmessagesend::Tfmessagesend(QWidget* parent)
    : QDialog(parent) {
    SetDialogStyle(this, "fmessagesend", Tr("Send message"));
    resize(520, 320);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    grid->addWidget(new QLabel(Tr("Text:"), this), 0, 0);
    grid->addWidget(new QLabel(Tr("Computers:"), this), 0, 1);
    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("memo"));
    grid->addWidget(memo, 1, 0, 2, 1);
    clbcomputers = new QListWidget(this);
    clbcomputers->setObjectName(QStringLiteral("clbcomputers"));
    clbcomputers->setFixedWidth(150);
    grid->addWidget(clbcomputers, 1, 1);
    auto* choice = new QHBoxLayout();
    bball = new QPushButton(Tr("All"), this);
    bball->setObjectName(QStringLiteral("bball"));
    bbnone = new QPushButton(Tr("None"), this);
    bbnone->setObjectName(QStringLiteral("bbnone"));
    for (QPushButton* button : {bball, bbnone}) {
        button->setAutoDefault(false);
        choice->addWidget(button);
    }
    grid->addLayout(choice, 2, 1);
    grid->setColumnStretch(0, 1);
    layout->addLayout(grid, 1);
    bsend = AddButtonRow(this, layout, Tr("Send"), bcancel, "bsend");
    // In the memo Enter starts a new line; Send is a click.
    bsend->setDefault(false);
    bsend->setAutoDefault(false);
    // The click reaches accept through Guarded, and every check and send below runs inside it.
    connect(bsend, &QPushButton::clicked, this, [this] { Guarded([this] { accept(); }); });
    connect(bball, &QPushButton::clicked, this, &Tfmessagesend::bballClick);
    connect(bbnone, &QPushButton::clicked, this, &Tfmessagesend::bbnoneClick);
}

void Tfmessagesend::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void Tfmessagesend::FormShow() {
    // Every computer is listed, whatever its state; the in-session test waits until the send.
    clbcomputers->clear();
    for (const tcomputer* computer : ComputerList) {
        auto* item = new QListWidgetItem(computer->ComputerName, clbcomputers);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    CheckAll(true);
    memo->setPlainText(ServerConfig.Message);
    // The old text is selected, so typing replaces it.
    memo->selectAll();
    memo->setFocus();
}

void Tfmessagesend::CheckAll(bool checked) {
    for (int i = 0; i < clbcomputers->count(); ++i)
        clbcomputers->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void Tfmessagesend::bballClick() {
    CheckAll(true);
}

void Tfmessagesend::bbnoneClick() {
    CheckAll(false);
}

void Tfmessagesend::accept() {
    const QString text = memo->toPlainText();
    // Text of only whitespace is refused, but an accepted text is sent as typed, without trimming.
    if (text.trimmed().isEmpty()) {
        ShowError(ResText(rsNoTextToSend));
        return;
    }
    QStringList names;
    for (int i = 0; i < clbcomputers->count(); ++i)
        if (clbcomputers->item(i)->checkState() == Qt::Checked)
            names << clbcomputers->item(i)->text();
    if (names.isEmpty()) {
        ShowError(ResText(rsNoSelectedComputer));
        return;
    }
    // The text is saved before the length check, so even a text refused as too long is offered
    // again the next time the dialog opens.
    ServerConfig.Message = text;
    // The station reads lines up to a fixed length; a longer message would
    // be lost there, so it is refused here.
    QString wire = text;
    wire.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    const QByteArray plain = "MESSAGE " + (LocalComputerName() + QStringLiteral("\r\n") + wire).toUtf8();
    if (plain.size() > MaxPlainLength) {
        ShowError(Tr("The message is too long: a message can hold at most %1 bytes.")
                      .arg(MaxPlainLength - (plain.size() - wire.toUtf8().size())));
        return;
    }
    int count = 0;
    // Each name is looked up again. A computer that is gone, is out of session or whose send fails
    // is not counted, and a count of zero keeps the dialog open.
    for (const QString& name : names) {
        const tcomputer* computer = FindComputer(name);
        if (computer && GetComputerState(*computer) == csInSession && SendTextMessage(*computer, wire))
            ++count;
    }
    if (count == 0) {
        ShowError(ResText(rsMessageNotSent));
        return;
    }
    ShowInformation(ResFormat(rsMessageSent, {QString::number(count)}));
    QDialog::accept();
}
