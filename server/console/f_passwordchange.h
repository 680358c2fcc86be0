#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// "Change password": the new operator password, stored, then sent to every
// connected station.
class Tfpasswordchange : public QDialog {
    Q_OBJECT
public:
    explicit Tfpasswordchange(QWidget* parent = nullptr);

    QLineEdit* epassword = nullptr;
    QLineEdit* econfirmation = nullptr;
    QPushButton* bok = nullptr;
    QPushButton* bcancel = nullptr;

    // The confirmation must match; the database is written first, memory,
    // the stations and the confirmation box follow only after it succeeded.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
};
