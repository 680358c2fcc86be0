#pragma once

#include "server/core/u_computer.h"

#include <QDialog>

class QComboBox;
class Tfbill;
class QPushButton;

// "Move guest": carries a running session with its bill to a free computer.
class Tfmove : public QDialog {
    Q_OBJECT
public:
    explicit Tfmove(QWidget* parent = nullptr);

    QComboBox* cbfrom = nullptr;
    QComboBox* cbto = nullptr;
    QPushButton* bok = nullptr;
    QPushButton* bcancel = nullptr;

    // Runs one move, or nothing.
    void ExecuteMoveDialog();
};

// Moves the session of source (in session) to target (ready for login):
// the session fields, the page counts and the customer name, the bill and
// its window; then tells both stations. The bill's name and both states are
// stored in one transaction before the stations hear of it; when that
// fails, both computers and the window stay as stored and the error is
// raised. The grids follow on every path.
void MoveSession(tcomputer& source, tcomputer& target);

// Binds a bill window to a computer and names it after it (in memory; the
// BILL row is written by SaveBillName). Nothing for no window.
void RebindBill(Tfbill* bill, tcomputer& computer);
