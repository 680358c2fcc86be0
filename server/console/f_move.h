#pragma once

#include "server/core/u_computer.h"

#include <QDialog>

class QComboBox;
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
// its window; then tells both stations. Grids and both states follow on
// every path.
void MoveSession(tcomputer& source, tcomputer& target);

// What travels with a session between computers: the session fields, the
// page counts with their corrections and the customer's name. The MAC
// address stays with the machine.
struct tsessionfields {
    timestamp Login = 0;
    tlimittype LimitT = ltNone;
    money LimitV = 0;
    tdiscount Discount;
    tcards Cards;
    timestamp LastT = 0;
    money LastP = 0;
    timestamp CurrentT = 0;
    money CurrentP = 0;
    int32_t BillNo = 0;
    bool Warned = false;
    int32_t PrnPagesMono = 0;
    int32_t PrnPagesColor = 0;
    int32_t CorrectionMono = 0;
    int32_t CorrectionColor = 0;
    QString CustomerName;
};
tsessionfields SessionFieldsOf(const tcomputer& computer);
void SetSessionFields(tcomputer& computer, const tsessionfields& fields);
