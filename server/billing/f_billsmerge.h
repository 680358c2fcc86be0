#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;
class Tfbill;

// Joining two open bills into one.

// The dialog that offers the other open bills to merge with Bill: every
// other bill when Bill is a plain bill, only plain bills when Bill carries
// a computer. OK is enabled only with a bill chosen.
class Tfbillsmerge : public QDialog {
    Q_OBJECT
public:
    explicit Tfbillsmerge(QWidget* parent = nullptr);

    QComboBox* cbbill = nullptr; // entries carry their bill windows
    QPushButton* bok = nullptr;
    QPushButton* bcancel = nullptr;

    Tfbill* Bill = nullptr; // the window that opened the dialog
    // The window chosen, or null.
    Tfbill* Chosen() const;

public slots:
    void FormShow();
    void cbbillSelect();

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows the merge dialog for the bill; on OK merges the chosen bill with it.
// A database error of the merge is raised after the dialog has been freed.
void ExecuteMergeDialog(Tfbill* bill);

// Moves every item of one bill onto the other in one transaction and deletes
// the emptied bill, whose window is then released. A computer bill always
// survives; of two plain bills, self survives. Nothing happens for the same
// window twice or two computer bills. An item on both bills gets the summed
// amount at the surviving row's price, kind and VAT class. A database error
// rolls everything back and is raised; both bills stay as they were.
void MergeBills(Tfbill* self, Tfbill* chosen);
