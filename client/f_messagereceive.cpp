#include "client/f_messagereceive.h"

#include "common/u_common.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QVBoxLayout>

Tfmessagereceive::Tfmessagereceive(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("fmessagereceive"));
    setAttribute(Qt::WA_DeleteOnClose);
    mmessage = new QPlainTextEdit(this);
    mmessage->setObjectName(QStringLiteral("mmessage"));
    mmessage->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mmessage);
    resize(312, 213);
}

void Tfmessagereceive::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QApplication::beep();
}

Tfmessagereceive* ShowMessageWindow(const QByteArray& argument) {
    auto* window = new Tfmessagereceive;
    QByteArray text = argument;
    QByteArray sender;
    SplitAt(text, QByteArrayLiteral("\r\n"), sender);
    window->setWindowTitle(Tfmessagereceive::tr("Message from: ") + QString::fromUtf8(sender));
    window->mmessage->setPlainText(QString::fromUtf8(text));
    window->show();
    return window;
}
