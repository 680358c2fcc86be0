#pragma once

#include <QByteArray>
#include <QDialog>

class QPlainTextEdit;

// A message from the operator: one window per message, not modal, freed when
// it is closed. Sender and text are shown as plain text, never as markup.
class Tfmessagereceive : public QDialog {
    Q_OBJECT
public:
    explicit Tfmessagereceive(QWidget* parent = nullptr);

    QPlainTextEdit* mmessage;

protected:
    void showEvent(QShowEvent* event) override;
};

// Opens a message window for a MESSAGE argument: the sender up to the first
// CR LF (trimmed), the message after it. An argument without CR LF shows
// neither. Returns the window (it frees itself when closed).
Tfmessagereceive* ShowMessageWindow(const QByteArray& argument);
