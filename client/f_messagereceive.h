#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// A message from the operator: one window per message, not modal, freed when
// it is closed. Sender and text are shown as plain text, never as markup.
//
// A message that arrives while the lock window covers the screen is shown
// above it: out of the window manager's hands like the lock window (which
// keeps its keyboard and mouse grab), with its caption and a Close button
// inside, since it has no frame there.
class Tfmessagereceive : public QDialog {
    Q_OBJECT
public:
    explicit Tfmessagereceive(QWidget* parent = nullptr);

    QPlainTextEdit* mmessage;
    QLabel* lcaption;    // the caption, shown inside only above the lock
    QPushButton* bclose; // shown only above the lock

    // Puts the window above the lock window, centred on its screen.
    void ShowAboveLock(QWidget* lockWindow);
    // 0 for an ordinary window, else its place in the order of showing.
    quint64 AboveLock() const { return m_aboveLock; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    quint64 m_aboveLock = 0;
};

// Opens a message window for a MESSAGE argument: the sender up to the first
// CR LF (trimmed), the message after it. An argument without CR LF shows
// neither. While the lock window is visible the message is shown above it.
// Returns the window (it frees itself when closed).
Tfmessagereceive* ShowMessageWindow(const QByteArray& argument, QWidget* lockWindow = nullptr);

// The message windows shown above the lock (visible), oldest first.
QList<Tfmessagereceive*> MessagesAboveLock();

// Puts the messages above the lock again after the lock window was raised:
// the newest on top, with the keyboard focus. True when there is one.
bool RaiseMessagesAboveLock();

// Frees the messages shown above the lock: they told of the locked station
// (a login that could not start, say) and must not stay over a session.
void FreeMessagesAboveLock();
