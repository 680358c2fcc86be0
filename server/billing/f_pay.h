#pragma once

#include "common/clock.h"
#include "server/core/money.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Tfbill;

// Paying a bill and its receipt.

// --- payment ---

// The pay dialog: shows the amount due and helps with the change. The tip
// and the cash are only shown, never stored. Pay is enabled only while the
// total covers the amount due and the cash covers the total. Neither button
// is the default or the cancel button: Enter and Esc do nothing, and there
// is no close box.
class Tfpay : public QDialog {
    Q_OBJECT
public:
    explicit Tfpay(QWidget* parent = nullptr);

    QLineEdit* eprice = nullptr;  // the amount due, read-only
    QLineEdit* etotal = nullptr;  // what the customer pays, tip included
    QLineEdit* etip = nullptr;    // read-only
    QLineEdit* ecash = nullptr;   // the money handed over
    QLineEdit* ereturn = nullptr; // the change, read-only
    QLabel* lcurrency[5] = {};    // the currency symbol beside each edit
    QCheckBox* cbprint = nullptr;
    QPushButton* bbpay = nullptr;
    QPushButton* bbcancel = nullptr;

    // The amount due the dialog shows.
    money Amount = 0;
    // The bill being paid. When set, Pay first recomputes its total from
    // the database; a total that changed meanwhile (pages reported while the
    // dialog was open) becomes the new amount due and the dialog stays open.
    // A bill window that goes while the dialog is open (paid or merged
    // elsewhere) leaves it empty, and Pay then does nothing.
    QPointer<Tfbill> Bill;

    // Price, Total and Cash show the amount; then change.
    void SetAmount(money amount);
    // Only Price and the amount due change (what was typed stays); then
    // change.
    void UpdateAmount(money amount);

public slots:
    void FormCreate();
    void FormShow();
    void etotalChange();
    void ecashChange();
    void change();
    void bbpayClick();
    void bbcancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    friend void ExecutePayDialog(Tfbill* bill);
    // A bill was given (Bill then empty means that its window went).
    bool m_billGiven = false;
};

// The amount due of an open bill from its rows as stored now (NUMBER x
// PRICE), plus, for a computer bill, the session price and the printed
// pages. Database errors are raised.
money CurrentBillTotal(const Tfbill* bill);

// Runs the pay dialog for the bill; on Pay, CloseBill with the state of
// "Print receipt", then PrintBill takes that state. An error of the payment
// is raised after the dialog has been freed (PrintBill is then unchanged);
// the bill stays open. One pay dialog per bill: while the bill's dialog is
// open, another call only brings it to the front. A bill window closed
// while its dialog is open is never used again: the dialog's Pay then pays
// nothing.
void ExecutePayDialog(Tfbill* bill);

// The pay dialog open for the bill, or none.
Tfpay* OpenPayDialog(const Tfbill* bill);

// CloseBill's refusal of a bill that is no longer open.
class EBillNotOpen : public std::runtime_error {
public:
    explicit EBillNotOpen(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Pays the bill in one database transaction: for a computer bill its
// computer-time and printed-page items, then the paid number, BILLPAYMENT,
// the session's TRANSACTION row and the cards' balances and history; a
// plain bill without items is deleted instead. Any database error rolls
// everything back and is raised, leaving the bill open and memory
// unchanged. A bill that is no longer open is refused (raised) and nothing
// is written. After the commit the computer is freed, its state saved and
// its station sent PAY and ONPAY; the receipt is printed when asked; the
// window is always released. Failures after the commit do not touch the
// payment: they are shown once the window has been released. Returns the
// paid number (0 for a deleted plain bill).
int32_t CloseBill(Tfbill* bill, bool print);

// --- receipt ---

// The receipt is fixed-width text, 40 characters to the line, CR LF line
// ends. It is built either from a paid bill (its rows and the current
// settings) or, for the configuration dialog's preview, from the dialog's
// unsaved controls and a sample bill numbered 123.

constexpr int ReceiptWidth = 40;
constexpr int64_t ReceiptPreviewNumber = 123;

// What the preview takes from the open configuration dialog, as its controls
// stand: texts as typed (numbers are read by the receipt with its own
// fallbacks), check boxes and chosen list entries (-1 for none).
struct treceiptpreview {
    QString mbheader, mbfooter;
    QString ervat, erquantity, erpriceunit, erpricetotal, eramountdue, ervatbase, ervatrate, erpaid, ercash;
    bool cbvat = false;
    QString evat1, evat2;
    bool cbdualcurrency = false;
    QString edccurrency, edcrate;
    int dcrounding = 0; // the rounding mode held by the chosen cbdcrounding entry
    QString eititle;
    int cbivat = -1;
    bool cbprintedpages = false;
    QString epriceperpagem, eptitlem;
    int cbpvat = -1;
    QString cbfont; // the chosen font name, empty for none
    QString esize;
};

// Set by the configuration dialog while it is open, cleared when it closes:
// reads its controls for the preview. Preview mode needs it.
extern std::function<treceiptpreview()> ReceiptPreviewControls;

// One line of goods on a receipt.
struct treceiptitem {
    QString Item;
    int64_t Number = 0;
    int VAT = 0; // VAT class: 1, 2, anything else without VAT
    money Price = 0;
};

// One payment line of a receipt.
struct treceiptpayment {
    QString Payment;
    money Amount = 0;
};

// Everything one receipt shows.
struct treceiptinput {
    QString Header, Footer;
    QString LabelVAT, LabelQuantity, LabelPriceUnit, LabelPriceTotal, LabelAmountDue, LabelVATBase,
        LabelVATRate, LabelPaid, LabelCash;
    QString UserName;
    timestamp Time = 0;
    bool VAT = false;
    money VAT1 = 0, VAT2 = 0;
    bool DualCurrency = false;
    QString DCCurrency;
    money DCRate = 0;
    int DCRounding = 0;
    std::vector<treceiptitem> Items;
    // The paid bill's payments; the preview shows one cash line with the
    // grand total instead.
    std::vector<treceiptpayment> Payments;
    bool PayTotalAsCash = false;
    // The font of the printed receipt.
    QString FontName;
    int FontSize = 10;
};

// The text followed by blanks up to the width; never shortened; empty for a
// width below 1.
QString PadRight(const QString& text, int width);
// Blanks up to the width, then the text; never shortened; empty for a width
// below 1.
QString PadLeft(const QString& text, int width);
// Every CR LF line of the text with (40 - length) div 2 leading blanks when
// shorter than 40, each ended by CR LF; the empty text gives nothing.
QString CenterLines(const QString& text);

// The receipt's inputs: the paid bill's rows and the current settings, or
// the open configuration dialog's controls and the sample items. Database
// errors are raised (db::Error).
treceiptinput ReceiptInput(int64_t billNo, bool preview);
// The receipt text of the inputs for a bill number.
QString ReceiptText(int64_t billNo, const treceiptinput& input);
// ReceiptText of ReceiptInput.
QString BuildReceipt(int64_t billNo, bool preview);

// Prints the receipt on the receipt printer, portrait, in the receipt font,
// followed by one empty line. Choosing the printer raises its errors
// (EPrinter) to the caller; every later error is swallowed and the job is
// ended in every case. Returns false when such an error stopped the receipt,
// its text then in reason. The print service is asked with bounded waits
// (u_print): one that does not answer gives an error within seconds.
bool PrintReceipt(int64_t billNo, bool preview, QString* reason = nullptr);
