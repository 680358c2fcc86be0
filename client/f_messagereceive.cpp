/*
 * Creates, shows and tracks the operator's message windows. ShowMessageWindow splits the argument
 * into sender and text and creates a self-freeing dialog. It then shows the dialog normally, or
 * through ShowAboveLock when the lock window is visible, which stamps it with a rising serial.
 * That serial is the state the free functions share. MessagesAboveLock gathers the visible stamped
 * windows in showing order, RaiseMessagesAboveLock restacks them over the lock, and
 * FreeMessagesAboveLock deletes every stamped window, hidden or not.
 */
#include "client/f_messagereceive.h"

#include "client/u_x11lock.h"
#include "common/u_common.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

Tfmessagereceive::Tfmessagereceive(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("fmessagereceive"));
    // Close frees the window through WA_DeleteOnClose, and any other way of finishing frees it
    // through the deleteLater connection below.
    setAttribute(Qt::WA_DeleteOnClose);
    lcaption = new QLabel(this);
    lcaption->setObjectName(QStringLiteral("lcaption"));
    lcaption->setTextFormat(Qt::PlainText);
    QFont bold = lcaption->font();
    bold.setBold(true);
    lcaption->setFont(bold);
    lcaption->setContentsMargins(6, 4, 6, 0);
    lcaption->hide();
    mmessage = new QPlainTextEdit(this);
    mmessage->setObjectName(QStringLiteral("mmessage"));
    mmessage->setReadOnly(true);
    bclose = new QPushButton(tr("Close"), this);
    bclose->setObjectName(QStringLiteral("bclose"));
    bclose->setDefault(true);
    bclose->hide();
    connect(bclose, &QPushButton::clicked, this, &QWidget::close);
    // Escape ends the dialog without closing it: freed all the same.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    // The inner caption follows the window title, so setting the title also fills the caption that
    // is shown above the lock.
    connect(this, &QWidget::windowTitleChanged, lcaption, &QLabel::setText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lcaption);
    layout->addWidget(mmessage, 1);
    layout->addWidget(bclose, 0, Qt::AlignRight);
    resize(312, 213);
}

void Tfmessagereceive::ShowAboveLock(QWidget* lockWindow) {
    static quint64 serial = 0;
    // The serial is function-static and only grows, so a later window always gets a larger value,
    // and 0 stays free for ordinary windows.
    m_aboveLock = ++serial;
    PrepareLockWindow(this);
    // Without a frame: a border of its own, the caption and Close inside.
    setStyleSheet(QStringLiteral("Tfmessagereceive { border: 2px solid palette(dark); }"));
    layout()->setContentsMargins(2, 2, 2, 6);
    lcaption->show();
    bclose->show();
    const QRect screen =
        lockWindow->screen() ? lockWindow->screen()->geometry() : QRect(QPoint(0, 0), lockWindow->size());
    // The caption, the button and 6 pixels are added to the ordinary 213 height. For example, a
    // caption hint of 20 and a button hint of 30 give 213+20+30+6 = 269.
    resize(312, 213 + lcaption->sizeHint().height() + bclose->sizeHint().height() + 6);
    move(screen.center() - rect().center());
    show();
    raise();
    activateWindow();
}

void Tfmessagereceive::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Every show, above the lock or not, beeps once.
    QApplication::beep();
}

Tfmessagereceive* ShowMessageWindow(const QByteArray& argument, QWidget* lockWindow) {
    auto* window = new Tfmessagereceive;
    QByteArray text = argument;
    QByteArray sender;
    SplitAt(text, QByteArrayLiteral("\r\n"), sender);
    window->setWindowTitle(Tfmessagereceive::tr("Message from: ") + QString::fromUtf8(sender));
    window->mmessage->setPlainText(QString::fromUtf8(text));
    // A hidden lock window counts as none, so the message is shown ordinarily.
    if (lockWindow && lockWindow->isVisible())
        window->ShowAboveLock(lockWindow);
    else
        window->show();
    return window;
}

QList<Tfmessagereceive*> MessagesAboveLock() {
    QList<Tfmessagereceive*> messages;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* message = qobject_cast<Tfmessagereceive*>(window))
            if (message->AboveLock() && message->isVisible())
                messages.append(message);
    // Ascending serials put the oldest first, so the last entry is the newest.
    std::sort(messages.begin(), messages.end(), [](const Tfmessagereceive* a, const Tfmessagereceive* b) {
        return a->AboveLock() < b->AboveLock();
    });
    return messages;
}

bool RaiseMessagesAboveLock() {
    const QList<Tfmessagereceive*> messages = MessagesAboveLock();
    // Each raise puts its window above those raised before, so the newest ends on top.
    for (Tfmessagereceive* message : messages)
        message->raise();
    if (messages.isEmpty())
        return false;
    // Activation only when needed avoids moving the focus that the newest message already has.
    if (!messages.last()->isActiveWindow())
        messages.last()->activateWindow();
    return true;
}

void FreeMessagesAboveLock() {
    // Direct delete, not deleteLater, so the windows are gone on return. Stamped windows are freed
    // even when hidden.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* message = qobject_cast<Tfmessagereceive*>(window))
            if (message->AboveLock())
                delete message;
}
