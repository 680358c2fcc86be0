/*
 * Provides shared builders for the console dialogs: the window style, the bottom button row and a
 * labelled combo box row. Each builder creates its widgets with the dialog as parent, so Qt frees
 * them along with the dialog.
 */
#include "server/console/u_consoleforms.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

void SetDialogStyle(QDialog* dialog, const char* objectName, const QString& caption) {
    dialog->setObjectName(QLatin1String(objectName));
    dialog->setWindowTitle(caption);
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint);
}

QPushButton* AddButtonRow(QDialog* dialog, QBoxLayout* layout, const QString& okText, QPushButton*& cancel,
                          const char* okName) {
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* ok = new QPushButton(okText, dialog);
    ok->setObjectName(QLatin1String(okName));
    ok->setDefault(true);
    // The Cancel text is translated under the u_consoleforms context. The button is written
    // through the reference, so the caller's bcancel field is set.
    cancel = new QPushButton(QCoreApplication::translate("u_consoleforms", "Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("bcancel"));
    // Auto-default is off, so Cancel never becomes the Enter target when it has focus; Enter stays
    // with the OK button.
    cancel->setAutoDefault(false);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return ok;
}

QComboBox* AddChoice(QDialog* dialog, QGridLayout* grid, int row, const QString& label, const char* name) {
    auto* text = new QLabel(label, dialog);
    auto* choice = new QComboBox(dialog);
    choice->setObjectName(QLatin1String(name));
    choice->setMinimumWidth(180);
    text->setBuddy(choice);
    grid->addWidget(text, row, 0);
    grid->addWidget(choice, row, 1);
    return choice;
}
