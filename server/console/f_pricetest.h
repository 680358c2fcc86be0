#pragma once

#include <QDialog>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;

// "Price calculation test": the price of a session of some minutes from a
// chosen start, with the current tariff.
class Tfpricetest : public QDialog {
    Q_OBJECT
public:
    explicit Tfpricetest(QWidget* parent = nullptr);

    QDateEdit* dtpdate = nullptr;
    QTimeEdit* dtptime = nullptr;
    QLineEdit* eminutes = nullptr;
    QPushButton* bcalc = nullptr;
    QLineEdit* eprice = nullptr;

public slots:
    void bcalcClick();
};
