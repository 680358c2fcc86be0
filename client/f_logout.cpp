/*
 * Builds the modal question shown before a customer logs out. The dialog has a question icon sized
 * by the style's message-box metric, a plain-text question beside it, and Yes and No centred
 * below. Yes accepts the dialog and No rejects it, so the caller reads the answer from the
 * dialog's result.
 */
#include "client/f_logout.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

Tflogout::Tflogout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("flogout"));
    setWindowTitle(tr("Confirmation"));
    setModal(true);

    iquestion = new QLabel(this);
    iquestion->setObjectName(QStringLiteral("iquestion"));
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    iquestion->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(size, size));
    lquestion = new QLabel(tr("Do you want to logout and pay?"), this);
    lquestion->setObjectName(QStringLiteral("lquestion"));
    // Plain text, so a translation is never read as rich text.
    lquestion->setTextFormat(Qt::PlainText);
    bbok = new QPushButton(tr("Yes"), this);
    bbok->setObjectName(QStringLiteral("bbok"));
    // Default button: Enter answers Yes.
    bbok->setDefault(true);
    bbcancel = new QPushButton(tr("No"), this);
    bbcancel->setObjectName(QStringLiteral("bbcancel"));

    auto* question = new QHBoxLayout;
    question->addWidget(iquestion);
    question->addWidget(lquestion, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bbok);
    buttons->addWidget(bbcancel);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(question);
    layout->addLayout(buttons);
    setMinimumSize(248, 104);

    // Escape answers No (QDialog's reject).
    connect(bbok, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbcancel, &QPushButton::clicked, this, &QDialog::reject);
}
