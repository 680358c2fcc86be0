#pragma once

#include "server/core/money.h"

#include <QObject>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class QComboBox;
class QDialog;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTableView;
class QToolButton;
class tcomputer;
namespace db {
class Query;
}

// The open bills of the server. Every open bill is a BILL row with a
// negative number and a hidden window of class Tfbill in BillList; a bill
// either carries the session of one computer or is a plain bill for goods
// opened by name. Main thread only.

// One price-list entry offered by a bill window's item choice.
class tbillitem {
public:
    tbillitem(const QString& item, const QString& abbrev, money price, int vat)
        : Item(item)
        , Abbrev(abbrev)
        , Price(price)
        , Vat(vat) {}
    QString Item;   // PRICELIST.ITEM
    QString Abbrev; // PRICELIST.ABBREV, may be empty
    money Price;    // unit price
    int Vat;        // VAT class 0..2
};

class tbillitemsmodel;
class tbillcardsmodel;

// The window of one open bill. Created hidden and without its controls
// (made when it is first shown); closing it (close box or Esc) only hides
// it. It is destroyed only after payment, after a merge as its source, or at
// program end. It stays above the other windows, except while a modal
// dialog is open: then it yields, so that the dialog is never covered.
class Tfbill : public QWidget {
    Q_OBJECT
public:
    // Binds the computer (when given) to the number, appends the window to
    // BillList, loads its items and card list and announces the new row of
    // the bills grid. The window stays hidden.
    Tfbill(int32_t billNo, tcomputer* computer, const QString& billName);
    // Unbinds the computer (BillNo 0, no cards attached), leaves BillList
    // and announces the change. The computer's stored state is not saved.
    ~Tfbill() override;

    int32_t BillNo = 0;            // negative while the bill is open
    QString BillName;              // a computer bill carries the computer's name
    tcomputer* Computer = nullptr; // not owned; null for a plain bill
    money ItemsTotal = 0;          // sum of NUMBER x PRICE at the last RefreshBill

    // The item query: ITEM, ITEMTYPE, NUMBER, PRICE of this bill's rows.
    std::unique_ptr<db::Query> qbill;

    // Computer panel (shown for a computer bill only).
    QFrame* pcomputer = nullptr;
    QLabel* lcomputer = nullptr; // the computer's name
    QLabel* lprice = nullptr;
    QLabel* ltime = nullptr;
    QLabel* llimit = nullptr;
    QLabel* ldiscount = nullptr;
    QLabel* lprintm = nullptr; // monochrome pages
    QLabel* lprintc = nullptr; // colour pages
    QToolButton* sbupm = nullptr;
    QToolButton* sbdownm = nullptr;
    QToolButton* sbupc = nullptr;
    QToolButton* sbdownc = nullptr;
    QListView* lbcards = nullptr;
    QPushButton* bbchange = nullptr;
    QPushButton* bblogout = nullptr;
    QPushButton* bbundo = nullptr;
    // Add panel.
    QLineEdit* eabbrev = nullptr;
    QComboBox* cbitem = nullptr; // entries hold tbillitem
    QLineEdit* enumber = nullptr;
    QPushButton* bbadd = nullptr;
    QPushButton* bbsubtract = nullptr;
    // Items and total.
    QTableView* dbgbill = nullptr;
    QLabel* ltotal = nullptr;
    QPushButton* bbmerge = nullptr;
    QPushButton* bbpay = nullptr;

    // The rows the item grid shows, as last loaded.
    struct tbillrow {
        QString Item;
        int ItemType = 0;
        int64_t Number = 0;
        money Price = 0;
        bool PriceNull = false;
    };
    const std::vector<tbillrow>& Rows() const;

    // Makes the window's controls (once). A window makes them when it is
    // first shown, so an open bill nobody looks at costs little; code that
    // drives the controls of a window never shown calls it first.
    void MakeForm();
    void setVisible(bool visible) override;

    // The card list: its line count as set by UpdateBillCards, and a repaint
    // of its lines from the computer's attached cards.
    void SetCardLineCount(int count);
    void RepaintCards();
    // Loads the item grid from qbill's rows, keeping the current row.
    void LoadItems(std::vector<tbillrow> rows);

    // --- what the operator does in the window ---

    // Empty abbreviation, number "1", Add/Subtract enabled by the rule, the
    // focus on the abbreviation.
    void ResetAddPanel();
    // Asks for the current item row's new amount and writes it.
    void EditCurrentItem();
    // The price-list entry chosen in the item choice, or null.
    const tbillitem* ChosenItem() const;

public slots:
    void FormShow();
    void eabbrevChange();
    void cbitemSelect();
    void enumberChange();
    void bbaddClick();
    void bbsubtractClick();
    void dbgbillDblClick();
    void sbupmClick();
    void sbdownmClick();
    void sbupcClick();
    void sbdowncClick();
    void bbchangeClick();
    void bblogoutClick();
    void bbundoClick();
    void bbmergeClick();
    void bbpayClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Enter in the add panel adds; Enter and Delete in the item grid.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConnectActions();
    void AddChosen(int sign);
    // Places the window before it is shown, cascaded from the bill window
    // shown last that is still on screen.
    void PlaceCascaded();
    // The Delete key in the item grid: asks, then removes the current row.
    void FormShortCut();

    tbillitemsmodel* m_items = nullptr;
    tbillcardsmodel* m_cards = nullptr;
    std::vector<tbillitem> m_entries; // the item choice's entries, in its order
    uint64_t m_shown = 0;             // when the window was last shown (a running count)
};

// The open bill windows in order of creation (the bills grid's rows). A
// window adds itself in its constructor and leaves in its destructor.
class tbilllist {
public:
    tbilllist() = default;
    ~tbilllist(); // frees the windows left while the application still runs
    tbilllist(const tbilllist&) = delete;
    tbilllist& operator=(const tbilllist&) = delete;

    int Count() const { return int(m_items.size()); }
    Tfbill* At(int index) const { return m_items.at(size_t(index)); }
    int IndexOf(const Tfbill* bill) const;
    void Append(Tfbill* bill);
    void Remove(const Tfbill* bill);
    // The first window of the computer, or null, without a scan of the list
    // in the usual case (see FindBillByComputer).
    Tfbill* FindByComputer(const tcomputer* computer);
    // Frees every window (program end: after the computers' states have been
    // saved, before the computers are freed).
    void Clear();

    std::vector<Tfbill*>::const_iterator begin() const { return m_items.begin(); }
    std::vector<Tfbill*>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<Tfbill*> m_items;
    // The window each computer was last found with; checked at every use,
    // since a window may let go of its computer.
    std::unordered_map<const tcomputer*, Tfbill*> m_byComputer;
};

extern tbilllist BillList;

// The bills grid belongs to the console: it follows BillList through this
// notice and takes its row count from BillsGridRowCount().
class tbillsnotifier : public QObject {
    Q_OBJECT
signals:
    // The bills grid must take its row count again and repaint.
    void BillsGridChanged();
};
tbillsnotifier& BillsNotifier();
// Bills plus the header row, at least 2 (a header and one empty row).
int BillsGridRowCount();

// Test seam and hooks of the bill operations.
namespace billhooks {
// Asks for a bill name in a box titled caption, starting with value; true
// on OK with value set to the text typed. Unset: the input box.
extern bool (*InputBillName)(const QString& caption, QString& value);
} // namespace billhooks

// Makes the session engine reach the bill windows (a computer's new bill,
// showing it, and refreshing its computer panel and cards). The start-up
// calls it before the first session; every window's constructor does too.
void InstallBillHooks();

// A new open bill: for a computer named after it, otherwise named by the
// operator (null on Cancel or an empty name; nothing is written then). The
// window is not shown. Database errors are raised.
Tfbill* NewBill(tcomputer* computer);
// The two halves of NewBill: the operator's name for a new plain bill
// (asked again while it is taken; empty on Cancel or an empty name), and
// the BILL row and hidden window of a bill of that name (running inside the
// caller's transaction, if any).
QString AskNewBillName();
Tfbill* CreateBill(tcomputer* computer, const QString& name);
// Adds amount (signed) of the item to the bill: the row of that text gets
// the sum (deleted at 0 or below) or is inserted with kind, VAT class and
// unit price. The bill is refreshed whenever amount is not 0, also when a
// statement fails; the failure is then raised.
void AddBillItem(Tfbill* bill, const QString& item, int itemType, int vat, money price, int64_t amount);
// Sets the amount of a row (0 or below deletes it); no refresh.
void SetBillItemAmount(int32_t billNo, const QString& item, int64_t amount);
// Deletes a row; no refresh.
void DeleteBillItem(int32_t billNo, const QString& item);
// Reloads the item grid and ItemsTotal, then UpdateBillInfo. Never raises.
void RefreshBill(Tfbill* bill);
// The amount to pay: the items plus, for a computer bill, the session price
// and the printed pages.
money BillTotal(const Tfbill* bill);
// Refreshes the computer panel and the total, and repaints the bills grid.
void UpdateBillInfo(Tfbill* bill);
// Computer bills: the card list's length, then RecalcComputer and
// PushSessionInfo.
void UpdateBillCards(Tfbill* bill);
// Announces the bills grid's new row count.
void UpdateBillsGrid();
// Shows the window, focuses it and brings it to the front.
void ShowBill(Tfbill* bill);
// Stores the window's name in its BILL row.
void SaveBillName(const Tfbill* bill);
// The first window of exactly this name (letter case counts), or null.
Tfbill* FindBillByName(const QString& name);
// The first window of the computer, or null. A computer without a bill
// number has none (every window binds its computer's BillNo and clears it
// when it lets go); the others are found through an index, so the lookups of
// the session tick cost the same with a thousand open bills as with one.
Tfbill* FindBillByComputer(const tcomputer* computer);
// Restores the open bills from BILL at start-up, after the computers have
// been loaded. Saves no computer state.
void LoadOpenBills();

// Paid bills.

// A CANCELLED row exists for the bill.
bool IsBillCancelled(int32_t billNo);
// Cancels a paid bill in one transaction: a CANCELLED row (the operator and
// the time), the cancelled name in BILL, its sessions deleted, its items and
// payments moved to CANCELLEDITEM and CANCELLEDPAYMENT. A bill already
// cancelled, or without a row or name, is passed over. A number that is not
// positive (an open bill) raises std::invalid_argument; a database error is
// raised after the rollback.
void CancelBill(int32_t billNo);

// The OK (default) and Cancel buttons of a billing dialog, named bok and
// bcancel, accepting and rejecting it.
QDialogButtonBox* OkCancelButtons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel);
