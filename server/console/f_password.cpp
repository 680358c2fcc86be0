/*
 * Builds the operator password prompt, checks each entry against ServerConfig.Password and offers
 * a modal entry point. The constructor lays out one masked field and the shared button row. Every
 * showing and every refused entry empties the field again, so a wrong attempt leaves no text
 * behind. Only a match calls accept, which ends exec with Accepted; Cancel rejects.
 */
#include "server/console/f_password.h"

#include "server/console/u_consoleforms.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
// Texts are looked up under the f_password context.
QString Tr(const char* text) {
    return QCoreApplication::translate("f_password", text);
}
} // namespace

Tfpassword::Tfpassword(QWidget* parent)
    : QDialog(parent) {
    SetDialogStyle(this, "fpassword", Tr("Enter password"));
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(Tr("Password:"), this);
    epassword = new QLineEdit(this);
    epassword->setObjectName(QStringLiteral("epassword"));
    epassword->setEchoMode(QLineEdit::Password);
    epassword->setMinimumWidth(180);
    label->setBuddy(epassword);
    row->addWidget(label);
    row->addWidget(epassword, 1);
    layout->addLayout(row);
    bok = AddButtonRow(this, layout, Tr("OK"), bcancel);
    connect(bok, &QPushButton::clicked, this, [this] { Guarded([this] { bokClick(); }); });
}

void Tfpassword::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void Tfpassword::FormShow() {
    epassword->clear();
    epassword->setFocus();
}

void Tfpassword::bokClick() {
    // Exact and case-sensitive; an empty operator password accepts an empty
    // entry.
    if (epassword->text() != ServerConfig.Password) {
        ShowError(ResText(rsInvalidPassword));
        // Clears the wrong entry and refocuses the field; the dialog stays open for another try.
        FormShow();
        return;
    }
    accept();
}

bool ExecutePasswordDialog() {
    // The dialog is parented to the active window, or has no parent when there is none, and is
    // freed when the function returns.
    Tfpassword dialog(QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}
