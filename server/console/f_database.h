#pragma once

#include <QDialog>

class QPushButton;

// "Database": deleting all movement data (sessions, bills, payments) while
// settings, price list, discounts, cards and numbering stay.
class Tfdatabase : public QDialog {
    Q_OBJECT
public:
    explicit Tfdatabase(QWidget* parent = nullptr);

    QPushButton* bbdeleteall = nullptr;
    QPushButton* bclose = nullptr;

public slots:
    void bbdeleteallClick();
};

// True when no bill is open.
bool NoOpenBills();

// The deletion itself: backup (a failed backup stops with an error, nothing
// deleted), the six tables in one transaction, every computer freed, then
// the server restarts. False when it stopped before deleting.
bool DeleteAllData();
