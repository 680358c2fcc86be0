/*
 * Lays out the change-password dialog with two masked fields and pre-fills the first with the
 * current operator password on each showing. OK goes through accept, where a matching pair is
 * stored and sent out. A mismatch shows an error and keeps the dialog open with both fields
 * untouched.
 */
#include "server/console/f_passwordchange.h"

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
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString Tr(const char* text) {
    return QCoreApplication::translate("f_passwordchange", text);
}
} // namespace

Tfpasswordchange::Tfpasswordchange(QWidget* parent)
    : QDialog(parent) {
    SetDialogStyle(this, "fpasswordchange", Tr("Change password"));
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* grid = new QGridLayout();
    // Each call puts a label and a masked edit on one grid row and returns the edit: row 0 is the
    // new password, row 1 the confirmation.
    const auto field = [&](int row, const QString& label, const char* name) {
        auto* text = new QLabel(label, this);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setEchoMode(QLineEdit::Password);
        edit->setMinimumWidth(180);
        text->setBuddy(edit);
        grid->addWidget(text, row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    epassword = field(0, Tr("New password:"), "epassword");
    econfirmation = field(1, Tr("Confirmation:"), "econfirmation");
    layout->addLayout(grid);
    bok = AddButtonRow(this, layout, Tr("OK"), bcancel);
    connect(bok, &QPushButton::clicked, this, [this] { Guarded([this] { accept(); }); });
}

void Tfpasswordchange::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The old password is selected, so typing replaces it, while the confirmation starts empty.
    // Pressing OK without typing therefore compares the old password with an empty field, which
    // passes only when the old one is empty.
    epassword->setText(ServerConfig.Password);
    epassword->selectAll();
    epassword->setFocus();
    econfirmation->clear();
}

void Tfpasswordchange::accept() {
    const QString password = epassword->text();
    if (password != econfirmation->text()) {
        ShowError(ResText(rsPasswordConfirmation));
        return;
    }
    ::data->WriteConfig(QStringLiteral("Password"), password);
    ServerConfig.Password = password;
    // Every computer in ComputerList gets the PASSWORD command with the new text as its argument.
    for (const tcomputer* computer : ComputerList)
        SendCommand(*computer, QStringLiteral("PASSWORD"), password);
    ShowInformation(ResText(rsPasswordChanged));
    QDialog::accept();
}
