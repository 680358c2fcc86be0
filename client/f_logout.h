#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The question asked before a customer's logout: "Do you want to logout and
// pay?" with Yes and No. Created once when the station starts.
class Tflogout : public QDialog {
    Q_OBJECT
public:
    explicit Tflogout(QWidget* parent = nullptr);

    QLabel* iquestion;
    QLabel* lquestion;
    QPushButton* bbok;
    QPushButton* bbcancel;
};
