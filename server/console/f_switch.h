#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;
class tcomputer;

// "Switch guests": swaps the running sessions and bills of two computers.
class Tfswitch : public QDialog {
    Q_OBJECT
public:
    explicit Tfswitch(QWidget* parent = nullptr);

    QComboBox* cbcomputer1 = nullptr;
    QComboBox* cbcomputer2 = nullptr;
    QPushButton* bok = nullptr;
    QPushButton* bcancel = nullptr;

    // Runs one switch, or nothing.
    void ExecuteSwitchDialog();

    // Refuses equal choices.
    void accept() override;
};

// Swaps the sessions, page counts, customer names and bills of two computers
// in session, then tells both stations. Grids and both states follow on
// every path.
void SwitchSessions(tcomputer& computer1, tcomputer& computer2);
