#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The operator password prompt: stays open until the exact operator
// password is entered or it is cancelled.
class Tfpassword : public QDialog {
    Q_OBJECT
public:
    explicit Tfpassword(QWidget* parent = nullptr);

    QLineEdit* epassword = nullptr;
    QPushButton* bok = nullptr;
    QPushButton* bcancel = nullptr;

    // Empties the field and gives it the focus.
    void FormShow();

public slots:
    void bokClick();

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows the prompt modal; true when it closed with the right password. The
// console sets it as consolehooks::AskPassword.
bool ExecutePasswordDialog();
