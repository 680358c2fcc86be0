#include "server/billing/f_pay.h"
#include "common/messagebox.h"
#include "common/qkutils.h"
#include "common/u_shared.h"
#include "server/billing/f_bill.h"
#include "server/billing/u_print.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

std::function<treceiptpreview()> ReceiptPreviewControls;

// --- receipt ---

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The running program's version up to its second dot.
QString ShortVersionText() {
    return ShortVersion(GetFileVersionText(QCoreApplication::applicationFilePath()));
}

QString ShortDateText(timestamp t) {
    const QLocale locale;
    return locale.toString(lumoraclock::ToDateTime(t).date(), locale.dateFormat(QLocale::ShortFormat));
}

QString LongTimeText(timestamp t) {
    const QLocale locale;
    return locale.toString(lumoraclock::ToDateTime(t).time(),
                           TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

// Money typed into an edit, or the fallback when it does not read.
money MoneyOr(const QString& text, money fallback) {
    money value = 0;
    return TryStrToCurr(text, value) ? value : fallback;
}

// A memo's text with CR LF line ends (an edit control gives bare LF).
QString WithCRLF(QString text) {
    text.replace(CRLF, QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), CRLF);
    return text;
}

treceiptinput PreviewInput() {
    if (!ReceiptPreviewControls)
        throw std::logic_error("the receipt preview needs the open configuration dialog");
    const treceiptpreview c = ReceiptPreviewControls();
    treceiptinput in;
    in.Header = WithCRLF(c.mbheader);
    in.Footer = WithCRLF(c.mbfooter);
    in.LabelVAT = c.ervat;
    in.LabelQuantity = c.erquantity;
    in.LabelPriceUnit = c.erpriceunit;
    in.LabelPriceTotal = c.erpricetotal;
    in.LabelAmountDue = c.eramountdue;
    in.LabelVATBase = c.ervatbase;
    in.LabelVATRate = c.ervatrate;
    in.LabelPaid = c.erpaid;
    in.LabelCash = c.ercash;
    in.UserName = GetUserNameText();
    in.Time = lumoraclock::Now();
    in.VAT = c.cbvat;
    in.VAT1 = MoneyOr(c.evat1, 0);
    in.VAT2 = MoneyOr(c.evat2, 0);
    in.DualCurrency = c.cbdualcurrency;
    in.DCCurrency = c.edccurrency;
    in.DCRate = MoneyOr(c.edcrate, MoneyOne);
    in.DCRounding = c.dcrounding;
    in.Items.push_back({ResText(rsEspresso), 2, 2, 15 * MoneyOne});
    in.Items.push_back({c.eititle, 1, c.cbivat, 60 * MoneyOne});
    if (c.cbprintedpages && MoneyOr(c.epriceperpagem, 0) > 0)
        in.Items.push_back({c.eptitlem, 10, c.cbpvat, 1 * MoneyOne});
    in.PayTotalAsCash = true;
    in.FontName = c.cbfont.isEmpty() ? QStringLiteral("Courier New") : c.cbfont;
    bool ok = false;
    const int size = c.esize.toInt(&ok);
    in.FontSize = ok ? size : 10;
    return in;
}

treceiptinput PaidInput(int64_t billNo) {
    const tserverconfig& s = ServerConfig;
    treceiptinput in;
    in.Header = s.ReceiptHeader;
    in.Footer = s.ReceiptFooter;
    in.LabelVAT = s.ReceiptVAT;
    in.LabelQuantity = s.ReceiptQuantity;
    in.LabelPriceUnit = s.ReceiptPriceUnit;
    in.LabelPriceTotal = s.ReceiptPriceTotal;
    in.LabelAmountDue = s.ReceiptAmountDue;
    in.LabelVATBase = s.ReceiptVATBase;
    in.LabelVATRate = s.ReceiptVATRate;
    in.LabelPaid = s.ReceiptPaid;
    in.LabelCash = s.ReceiptCash;
    // The second currency is the one set now, not the one of the payment.
    in.DualCurrency = s.DualCurrency;
    in.DCCurrency = s.DCCurrency;
    in.DCRate = s.DCRate;
    in.DCRounding = s.DCRounding;
    in.FontName = s.ReceiptFontName.isEmpty() ? QStringLiteral("Courier New") : s.ReceiptFontName;
    in.FontSize = s.ReceiptFontSize;

    data->Connect();
    db::Query q(data->database);
    q.SetSql(QStringLiteral("select USERNAME, PTIME, VAT, VAT1, VAT2 from BILL where BILLNO=:BILLNO"));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    q.Open();
    in.Time = lumoraclock::Now();
    if (!q.Eof()) {
        in.UserName = q.Text(QStringLiteral("USERNAME"));
        if (!q.IsNull(QStringLiteral("PTIME")))
            in.Time = q.DateTime(QStringLiteral("PTIME"));
        in.VAT = q.Bool(QStringLiteral("VAT"));
        in.VAT1 = q.Money(QStringLiteral("VAT1"));
        in.VAT2 = q.Money(QStringLiteral("VAT2"));
    }
    q.Close();

    q.SetSql(QStringLiteral("select ITEM, ITEMTYPE, NUMBER, PRICE, VAT from BILLITEM where BILLNO=:BILLNO"));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    for (q.Open(); !q.Eof(); q.Next())
        in.Items.push_back({q.Text(QStringLiteral("ITEM")), q.Int(QStringLiteral("NUMBER")),
                            q.IsNull(QStringLiteral("VAT")) ? 0 : int(q.Int(QStringLiteral("VAT"))),
                            q.Money(QStringLiteral("PRICE"))});
    q.Close();

    q.SetSql(QStringLiteral(
        "select PAYMENT, AMOUNT from BILLPAYMENT where BILLNO=:BILLNO order by BILLNO, PORDER"));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    for (q.Open(); !q.Eof(); q.Next())
        in.Payments.push_back({q.Text(QStringLiteral("PAYMENT")), q.Money(QStringLiteral("AMOUNT"))});
    q.Close();
    return in;
}

// The VAT contained in a gross sum at a rate, in binary floating point,
// rounded half to even to one decimal place.
money VATOf(money rate, money gross) {
    const double r = MoneyToDouble(rate);
    const double vat = std::nearbyint(r / (100 + r) * MoneyToDouble(gross) * 10) / 10;
    return MoneyFromDouble(vat);
}

} // namespace

QString PadRight(const QString& text, int width) {
    if (width < 1)
        return {};
    return text.size() >= width ? text : text + QString(width - text.size(), QLatin1Char(' '));
}

QString PadLeft(const QString& text, int width) {
    if (width < 1)
        return {};
    return text.size() >= width ? text : QString(width - text.size(), QLatin1Char(' ')) + text;
}

QString CenterLines(const QString& text) {
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(CRLF);
    if (text.endsWith(CRLF))
        lines.removeLast();
    QString result;
    for (const QString& line : lines) {
        if (line.size() < ReceiptWidth)
            result += QString((ReceiptWidth - line.size()) / 2, QLatin1Char(' '));
        result += line + CRLF;
    }
    return result;
}

treceiptinput ReceiptInput(int64_t billNo, bool preview) {
    return preview ? PreviewInput() : PaidInput(billNo);
}

QString ReceiptText(int64_t billNo, const treceiptinput& in) {
    QString text;
    const auto AddLine = [&text](const QString& line) {
        text += line + CRLF;
    };
    const int w1 = in.VAT ? 5 : 0;
    const int w2 = in.VAT ? 9 : 14;
    const QString rule(ReceiptWidth, QLatin1Char('-'));

    AddLine(CenterLines(in.Header));
    AddLine(PadRight(QLatin1Char('#') + BillNumberText(billNo, false), 24) +
            PadLeft(ShortDateText(in.Time), 16));
    AddLine(PadRight(in.UserName, 24) + PadLeft(LongTimeText(in.Time), 16));
    AddLine(QString());
    AddLine(PadRight(in.LabelVAT, w1) + PadRight(in.LabelQuantity, w2) + PadLeft(in.LabelPriceUnit, 13) +
            PadLeft(in.LabelPriceTotal, 13));
    AddLine(rule);

    money total = 0;
    money secondTotal = 0;
    money gross[3] = {0, 0, 0}; // without VAT, class 1, class 2
    for (const treceiptitem& item : in.Items) {
        const money lineTotal = MoneyTimes(item.Number, item.Price);
        const int vatClass = item.VAT == 1 || item.VAT == 2 ? item.VAT : 0;
        const money rate = vatClass == 1 ? in.VAT1 : vatClass == 2 ? in.VAT2 : 0;
        AddLine(item.Item);
        AddLine(PadRight(PercentText(rate), w1) + PadRight(QString::number(item.Number), w2) +
                PadLeft(MoneyText(item.Price), 13) + PadLeft(MoneyText(lineTotal), 13));
        total = MoneyAdd(total, lineTotal);
        if (in.DualCurrency) {
            const money secondPrice = SecondCurrencyPrice(in.DCRounding, in.DCRate, item.Price);
            const money secondLine = MoneyTimes(item.Number, secondPrice);
            AddLine(PadRight(QString(), w1 + w2) +
                    PadLeft(SecondCurrencyText(in.DCCurrency, secondPrice), 13) +
                    PadLeft(SecondCurrencyText(in.DCCurrency, secondLine), 13));
            secondTotal = MoneyAdd(secondTotal, secondLine);
        }
        gross[vatClass] = MoneyAdd(gross[vatClass], lineTotal);
    }

    AddLine(QString());
    AddLine(PadRight(in.LabelAmountDue, w1 + w2 + 13) + PadLeft(MoneyText(total), 13));
    if (in.DualCurrency)
        AddLine(PadRight(QString(), 27) + PadLeft(SecondCurrencyText(in.DCCurrency, secondTotal), 13));
    if (in.VAT) {
        AddLine(rule);
        AddLine(PadRight(QString(), 14) + PadLeft(in.LabelVAT, 13) + PadLeft(in.LabelVATBase, 13));
        for (const int vatClass : {2, 1, 0}) {
            const money rate = vatClass == 1 ? in.VAT1 : vatClass == 2 ? in.VAT2 : 0;
            const QString rateText = in.LabelVATRate + QLatin1Char(' ') + PercentText(rate);
            const money vat = vatClass == 0 ? 0 : VATOf(rate, gross[vatClass]);
            AddLine(PadRight(rateText, 14) +
                    (vatClass == 0 ? QString(13, QLatin1Char(' ')) : PadLeft(MoneyText(vat), 13)) +
                    PadLeft(MoneyText(MoneySub(gross[vatClass], vat)), 13));
        }
    }
    AddLine(rule);
    AddLine(in.LabelPaid);
    if (in.PayTotalAsCash) {
        AddLine(PadRight(in.LabelCash, 27) + PadLeft(MoneyText(total), 13));
    } else {
        for (const treceiptpayment& payment : in.Payments)
            AddLine(PadRight(payment.Payment, 27) + PadLeft(MoneyText(payment.Amount), 13));
    }
    AddLine(QString());
    AddLine(CenterLines(in.Footer));
    // The catalogue text is the pattern; the version is the only value put in.
    AddLine(CenterLines(ResFormat(rsComputedBy, {ShortVersionText()})));
    return text;
}

QString BuildReceipt(int64_t billNo, bool preview) {
    return ReceiptText(billNo, ReceiptInput(billNo, preview));
}

bool PrintReceipt(int64_t billNo, bool preview, QString* reason) {
    SelectPrinter(true);
    CurrentPrinter().setPageOrientation(QPageLayout::Portrait);
    bool printed = false;
    try {
        // The text is built before the job starts, so a bill that cannot be
        // read does not leave an empty page in the printer.
        const treceiptinput in = ReceiptInput(billNo, preview);
        QStringList lines = QString(ReceiptText(billNo, in) + CRLF).split(CRLF);
        lines.removeLast(); // every CR LF line, then one empty line

        BeginPrint(QLatin1Char('#') + BillNumberText(billNo, false));
        QFont font = PrintFont();
        font.setFamily(in.FontName);
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        font.setBold(false);
        font.setItalic(false);
        font.setUnderline(false);
        font.setStrikeOut(false);
        if (in.FontSize > 0)
            font.setPointSize(in.FontSize);
        SetPrintFont(font);
        for (const QString& line : lines)
            PrintLine(line);
        EndPrint();
        printed = true;
    } catch (const std::exception& e) {
        // The payment is done; a receipt that could not be printed is only
        // reported to the caller.
        if (reason)
            *reason = ExceptionText(e);
    }
    try {
        EndPrint();
    } catch (const std::exception& e) {
        printed = false;
        if (reason && reason->isEmpty())
            *reason = ExceptionText(e);
    }
    return printed;
}

// --- payment ---

namespace {

const QString Unknown = QStringLiteral("???");

// Runs a function when the scope ends, however it ends.
template <class F> class tatexit {
public:
    explicit tatexit(F f)
        : m_f(std::move(f)) {}
    ~tatexit() { m_f(); }
    tatexit(const tatexit&) = delete;
    tatexit& operator=(const tatexit&) = delete;

private:
    F m_f;
};

// The sum of NUMBER x PRICE over the bill's rows as stored now.
money StoredItemsTotal(int32_t billNo) {
    db::Query q(data->database, QStringLiteral("select NUMBER, PRICE from BILLITEM where BILLNO=:BILLNO"));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    money total = 0;
    for (q.Open(); !q.Eof(); q.Next())
        total =
            MoneyAdd(total, MoneyTimes(q.Int(QStringLiteral("NUMBER")), q.Money(QStringLiteral("PRICE"))));
    q.Close();
    return total;
}

// Refuses a bill that is no longer open: a number that is not negative, a
// BILL row that is gone, a computer that no longer holds the bill, or a
// session that still runs. A paid bill's window can then never pay twice.
void RequireOpenBill(const Tfbill* bill) {
    if (!bill)
        throw EBillNotOpen(Tfpay::tr("The bill is no longer open."));
    data->Connect();
    bool open = bill->BillNo < 0 && (!bill->Computer || bill->Computer->BillNo == bill->BillNo);
    if (open) {
        db::Query q(data->database, QStringLiteral("select BILLNO from BILL where BILLNO=:BILLNO"));
        q.BindInt(QStringLiteral("BILLNO"), bill->BillNo);
        q.Open();
        open = !q.Eof();
        q.Close();
    }
    if (!open)
        throw EBillNotOpen(Tfpay::tr("The bill is no longer open."));
    if (bill->Computer && IsInSession(*bill->Computer))
        throw EBillNotOpen(Tfpay::tr("The computer must be logged off before payment."));
}

void InsertBillItem(int32_t billNo, const QString& item, int itemType, int64_t number, money price, int vat) {
    db::Query q(data->database,
                QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                               "values (:BILLNO, :ITEM, :ITEMTYPE, :NUMBER, :PRICE, :VAT)"));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    q.BindText(QStringLiteral("ITEM"), item);
    q.BindInt(QStringLiteral("ITEMTYPE"), itemType);
    q.BindInt(QStringLiteral("NUMBER"), number);
    q.BindMoney(QStringLiteral("PRICE"), price);
    q.BindInt(QStringLiteral("VAT"), vat);
    q.Execute();
}

// Everything CloseBill writes, in one transaction. Returns the paid number,
// 0 when a plain bill without items was deleted. Nothing in memory changes.
int32_t WritePayment(const Tfbill* bill, const QString& userName, timestamp paidAt) {
    const tserverconfig& s = ServerConfig;
    const tcomputer* computer = bill->Computer;
    const int32_t billNo = bill->BillNo;
    db::Transaction transaction(data->database);

    // The amount paid is the bill's total before the computer-time and page
    // items join its rows (they are already part of it).
    money amount = StoredItemsTotal(billNo);
    if (computer)
        amount = MoneyAdd(MoneyAdd(amount, computer->CurrentP),
                          MoneyAdd(PagesPriceMono(*computer), PagesPriceColor(*computer)));
    // A sum beyond the range of money (page counts or prices out of all
    // measure) cannot be paid correctly: nothing is written.
    if (MoneySaturated(amount))
        throw std::runtime_error(Tfpay::tr("The amount of the bill is too large to be paid.").toStdString());

    if (computer) {
        // Plain concatenation: the setting and the name are never patterns.
        const QString item = s.ComputerItem + QStringLiteral(" (") +
                             DurationText(computer->Logout, computer->Login) + QStringLiteral(", ") +
                             computer->ComputerName + QLatin1Char(')');
        InsertBillItem(billNo, item, 1, 1, computer->CurrentP, s.ComputerVAT);
        if (HasChargeablePagesMono(*computer))
            InsertBillItem(billNo, s.PrintItemMono, 3,
                           int64_t(computer->PrnPagesMono) + computer->CorrectionMono, s.PricePerPageM,
                           s.PrintVAT);
        if (HasChargeablePagesColor(*computer))
            InsertBillItem(billNo, s.PrintItemColor, 3,
                           int64_t(computer->PrnPagesColor) + computer->CorrectionColor, s.PricePerPageC,
                           s.PrintVAT);
    }

    db::Query q(data->database,
                QStringLiteral("select count(*) as ITEMS from BILLITEM where BILLNO=:BILLNO"));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    q.Open();
    const int64_t items = q.Int(QStringLiteral("ITEMS"));
    q.Close();

    int32_t paidNo = 0;
    if (items != 0) {
        paidNo = data->NextBillNo(true);
        q.SetSql(QStringLiteral("update BILLITEM set BILLNO=:NEWBILLNO where BILLNO=:BILLNO"));
        q.BindInt(QStringLiteral("NEWBILLNO"), paidNo);
        q.BindInt(QStringLiteral("BILLNO"), billNo);
        q.Execute();

        q.SetSql(
            QStringLiteral("update BILL set BILLNO=:NEWBILLNO, BILLNAME=:NEWBILLNAME, USERNAME=:USERNAME, "
                           "PTIME=:PTIME, VAT=:VAT, VAT1=:VAT1, VAT2=:VAT2 where BILLNO=:BILLNO"));
        q.BindInt(QStringLiteral("NEWBILLNO"), paidNo);
        q.BindText(QStringLiteral("NEWBILLNAME"), BillNumberText(paidNo, false));
        q.BindText(QStringLiteral("USERNAME"), userName);
        q.BindDateTime(QStringLiteral("PTIME"), paidAt);
        q.BindBool(QStringLiteral("VAT"), s.VAT);
        q.BindMoney(QStringLiteral("VAT1"), s.VAT1);
        q.BindMoney(QStringLiteral("VAT2"), s.VAT2);
        q.BindInt(QStringLiteral("BILLNO"), billNo);
        q.Execute();

        q.SetSql(QStringLiteral("insert into BILLPAYMENT (BILLNO, PORDER, PAYMENT, AMOUNT) "
                                "values (:BILLNO, :PORDER, :PAYMENT, :AMOUNT)"));
        q.BindInt(QStringLiteral("BILLNO"), paidNo);
        q.BindInt(QStringLiteral("PORDER"), 1);
        q.BindText(QStringLiteral("PAYMENT"), s.ReceiptCash);
        q.BindMoney(QStringLiteral("AMOUNT"), amount);
        q.Execute();
    } else {
        q.SetSql(QStringLiteral("delete from BILL where BILLNO=:BILLNO"));
        q.BindInt(QStringLiteral("BILLNO"), billNo);
        q.Execute();
    }

    if (computer) {
        const int32_t tid = data->NextTransactionId(true);
        q.SetSql(QStringLiteral("insert into TRANSACTION (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, "
                                "PRICE, DISCOUNT, NOTE, BILLNO, CUSTOMERNAME) values (:TID, :USERNAME, "
                                ":COMPUTER, :LOGIN, :LOGOUT, :DURATION, :PRICE, :DISCOUNT, :NOTE, :BILLNO, "
                                ":CUSTOMERNAME)"));
        q.BindInt(QStringLiteral("TID"), tid);
        q.BindText(QStringLiteral("USERNAME"), userName);
        q.BindText(QStringLiteral("COMPUTER"), computer->ComputerName);
        q.BindDateTime(QStringLiteral("LOGIN"), computer->Login);
        q.BindDateTime(QStringLiteral("LOGOUT"), computer->Logout);
        // Whole seconds from whole milliseconds, the fraction dropped. A
        // session whose times straddle a clock change the console did not
        // see (it was not running) can end before it began: it lasted no
        // time rather than a negative one, so the bill can still be paid.
        q.BindInt(QStringLiteral("DURATION"), std::max<int64_t>(0, lumoraclock::ToMs(computer->Logout) -
                                                                       lumoraclock::ToMs(computer->Login)) /
                                                  1000);
        q.BindMoney(QStringLiteral("PRICE"), computer->CurrentP);
        if (computer->Discount.Description.isEmpty()) {
            q.BindNull(QStringLiteral("DISCOUNT"));
            q.BindNull(QStringLiteral("NOTE"));
        } else {
            q.BindMoney(QStringLiteral("DISCOUNT"), computer->Discount.Rate);
            q.BindText(QStringLiteral("NOTE"), computer->Discount.Description);
        }
        q.BindInt(QStringLiteral("BILLNO"), paidNo);
        q.BindText(QStringLiteral("CUSTOMERNAME"), computer->CustomerName);
        q.Execute();

        for (const tcard& card : computer->Cards) {
            q.SetSql(QStringLiteral("update CARD set BALANCE=:BALANCE where CID=:CID"));
            q.BindInt(QStringLiteral("BALANCE"), int64_t(card.Balance) - card.Used);
            q.BindInt(QStringLiteral("CID"), card.CID);
            q.Execute();
            // A card the session did not draw on has nothing to record.
            if (card.Used <= 0)
                continue;
            q.SetSql(QStringLiteral("insert into CARDHISTORY (CID, BILLNO, BALANCE, USED) "
                                    "values (:CID, :BILLNO, :BALANCE, :USED)"));
            q.BindInt(QStringLiteral("CID"), card.CID);
            q.BindInt(QStringLiteral("BILLNO"), paidNo);
            q.BindInt(QStringLiteral("BALANCE"), card.Balance);
            q.BindInt(QStringLiteral("USED"), card.Used);
            q.Execute();
        }
    }

    // The computer without its bill, in the same commit: a crash never leaves
    // a paid bill bound to the computer or the customer's name on it.
    if (computer) {
        tstoredstate state = StoredStateOf(*computer);
        state.BillNo = 0;
        state.Cards.clear();
        state.CustomerName.clear();
        data->WriteComputerState(computer->ComputerName, ComputerStateText(state));
    }

    transaction.Commit();
    return paidNo;
}

} // namespace

EBillNotOpen::EBillNotOpen(const QString& message)
    : std::runtime_error(message.toStdString()) {}

money CurrentBillTotal(const Tfbill* bill) {
    if (!bill)
        return 0;
    data->Connect();
    money total = StoredItemsTotal(bill->BillNo);
    if (const tcomputer* computer = bill->Computer)
        total = MoneyAdd(MoneyAdd(total, computer->CurrentP),
                         MoneyAdd(PagesPriceMono(*computer), PagesPriceColor(*computer)));
    return total;
}

int32_t CloseBill(Tfbill* bill, bool print) {
    RequireOpenBill(bill);
    int32_t paidNo = 0;
    try {
        paidNo = WritePayment(bill, GetUserNameText(), lumoraclock::Now());
    } catch (const db::Error& error) {
        throw tnotstored(Tfpay::tr("The payment of the bill %1").arg(bill->BillName), error,
                         Tfpay::tr("The bill stays open."));
    }

    // The payment is committed. Whatever fails from here on, the window is
    // released; the failures are shown afterwards.
    QStringList errors;
    bool receiptFailed = false;
    {
        tcomputer* computer = bill->Computer;
        const tatexit release([bill, computer] {
            // Detached at once, so that the window can neither be paid again
            // nor, when it is finally deleted, unbind a computer that has
            // started a new session meanwhile.
            bill->Computer = nullptr;
            bill->hide();
            BillList.Remove(bill);
            UpdateBillsGrid();
            if (computer)
                NotifyRegistryChanged();
            bill->deleteLater();
        });
        if (computer) {
            computer->BillNo = 0;
            computer->Cards.clear();
            computer->CustomerName.clear(); // as stored with the payment
            SendCommand(*computer, QStringLiteral("PAY"));
            SendCommand(*computer, QStringLiteral("ONPAY"));
        }
    }
    // Printed once the window is gone: the console serves on while it waits
    // for the print service, and the paid bill cannot be reached meanwhile.
    if (print && paidNo != 0) {
        try {
            QString reason;
            receiptFailed = !PrintReceipt(paidNo, false, &reason);
            if (!reason.isEmpty())
                errors << reason;
        } catch (const std::exception& e) {
            receiptFailed = true;
            errors << ExceptionText(e);
        }
    }

    if (receiptFailed) {
        QString text = Tfpay::tr("The receipt could not be printed.");
        if (!errors.isEmpty())
            text += QStringLiteral("\n\n") + errors.join(QLatin1Char('\n'));
        msgbox::Options options;
        options.stayOnTop = true;
        msgbox::Show(msgbox::Kind::Warning, ResText(rsCaptionError), text, options);
    } else if (!errors.isEmpty()) {
        ErrorBox(errors.join(QLatin1Char('\n')));
    }
    return paidNo;
}

Tfpay::Tfpay(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("fpay"));
    setWindowTitle(tr("Pay"));
    setModal(true);

    auto* grid = new QGridLayout;
    const auto Row = [this, grid](int row, const QString& caption, const char* name, bool readOnly) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setReadOnly(readOnly);
        edit->setAlignment(Qt::AlignRight);
        auto* label = new QLabel(caption, this);
        label->setBuddy(edit);
        lcurrency[row] = new QLabel(this);
        lcurrency[row]->setTextFormat(Qt::PlainText);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(lcurrency[row], row, 2);
        return edit;
    };
    eprice = Row(0, tr("Price:"), "eprice", true);
    etotal = Row(1, tr("Total:"), "etotal", false);
    etip = Row(2, tr("Tip:"), "etip", true);
    ecash = Row(3, tr("Cash:"), "ecash", false);
    ereturn = Row(4, tr("Return:"), "ereturn", true);

    cbprint = new QCheckBox(tr("Print receipt"), this);
    cbprint->setObjectName(QStringLiteral("cbprint"));
    bbpay = new QPushButton(tr("Pay"), this);
    bbpay->setObjectName(QStringLiteral("bbpay"));
    bbcancel = new QPushButton(tr("Cancel"), this);
    bbcancel->setObjectName(QStringLiteral("bbcancel"));
    // Neither button is pressed by Enter.
    for (QPushButton* button : {bbpay, bbcancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbpay);
    buttons->addWidget(bbcancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(cbprint);
    layout->addLayout(buttons);

    connect(etotal, &QLineEdit::textChanged, this, &Tfpay::etotalChange);
    connect(ecash, &QLineEdit::textChanged, this, &Tfpay::ecashChange);
    connect(bbpay, &QPushButton::clicked, this, &Tfpay::bbpayClick);
    connect(bbcancel, &QPushButton::clicked, this, &Tfpay::bbcancelClick);
    FormCreate();
}

void Tfpay::FormCreate() {
    const QString symbol = QLocale().currencySymbol();
    for (QLabel* label : lcurrency)
        label->setText(symbol);
    cbprint->setChecked(ServerConfig.PrintBill);
}

void Tfpay::FormShow() {
    const auto caretAtEnd = [this] {
        etotal->deselect();
        etotal->setCursorPosition(int(etotal->text().size()));
    };
    etotal->setFocus(Qt::OtherFocusReason);
    caretAtEnd();
    // The window's activation may focus the edit once more and select its
    // text: put the caret back at the end after it.
    QMetaObject::invokeMethod(this, caretAtEnd, Qt::QueuedConnection);
}

void Tfpay::SetAmount(money amount) {
    Amount = amount;
    eprice->setText(CurrToStr(amount));
    etotal->setText(eprice->text());
    ecash->setText(eprice->text());
    change();
}

void Tfpay::UpdateAmount(money amount) {
    Amount = amount;
    eprice->setText(CurrToStr(amount));
    change();
}

void Tfpay::etotalChange() {
    ecash->setText(etotal->text());
    change();
}

void Tfpay::ecashChange() {
    change();
}

void Tfpay::change() {
    money total = 0;
    if (!TryStrToCurr(etotal->text(), total))
        total = -1;
    if (Amount > total) {
        etip->setText(Unknown);
        ereturn->setText(Unknown);
        bbpay->setEnabled(false);
        return;
    }
    etip->setText(CurrToStr(total - Amount));
    money cash = 0;
    if (!TryStrToCurr(ecash->text(), cash))
        cash = -2;
    if (total > cash) {
        ereturn->setText(Unknown);
        bbpay->setEnabled(false);
        return;
    }
    ereturn->setText(CurrToStr(cash - total));
    bbpay->setEnabled(true);
}

void Tfpay::bbpayClick() {
    if (!bbpay->isEnabled())
        return;
    if (Bill.isNull() && m_billGiven) {
        // The bill's window went while the dialog was open (paid or merged
        // elsewhere): there is nothing left to pay here.
        done(QDialog::Rejected);
        return;
    }
    if (Bill) {
        // What the dialog shows must be what is recorded: pages reported
        // while it was open change the amount, and the operator sees it first.
        money current = 0;
        try {
            current = CurrentBillTotal(Bill);
        } catch (const std::exception& e) {
            ErrorBox(ExceptionText(e));
            return;
        }
        if (current != Amount) {
            UpdateAmount(current);
            return;
        }
    }
    done(QDialog::Accepted);
}

void Tfpay::bbcancelClick() {
    done(QDialog::Rejected);
}

void Tfpay::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void Tfpay::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void Tfpay::closeEvent(QCloseEvent* event) {
    // No close box: only Pay and Cancel end the dialog.
    event->ignore();
}

void Tfpay::reject() {
    // Esc and the window manager's close do not cancel; Cancel does.
}

namespace {

// The pay dialogs open now, one per bill.
std::vector<std::pair<QPointer<Tfbill>, QPointer<Tfpay>>> OpenPayDialogs;

} // namespace

Tfpay* OpenPayDialog(const Tfbill* bill) {
    std::erase_if(OpenPayDialogs,
                  [](const auto& open) { return open.first.isNull() || open.second.isNull(); });
    for (const auto& [payBill, dialog] : OpenPayDialogs)
        if (payBill == bill)
            return dialog;
    return nullptr;
}

void ExecutePayDialog(Tfbill* bill) {
    if (!bill)
        return;
    if (Tfpay* open = OpenPayDialog(bill)) {
        // Pay pressed again while the bill's dialog is open (an automation
        // tool reaches the window the dialog blocks): the open one comes to
        // the front, and no second dialog pays the same bill.
        open->raise();
        open->activateWindow();
        return;
    }
    const QPointer<Tfbill> window(bill);
    const auto dialog = std::make_unique<Tfpay>();
    dialog->Bill = bill;
    dialog->m_billGiven = true;
    OpenPayDialogs.emplace_back(window, dialog.get());
    const auto unregister = qScopeGuard([&dialog] {
        std::erase_if(OpenPayDialogs, [&dialog](const auto& open) { return open.second == dialog.get(); });
    });
    dialog->SetAmount(CurrentBillTotal(bill));
    for (;;) {
        if (dialog->exec() != QDialog::Accepted || window.isNull())
            break;
        // Events handled while the dialog closed may still have changed the
        // bill: pay only the amount that was shown.
        const money current = CurrentBillTotal(window);
        if (current != dialog->Amount) {
            dialog->UpdateAmount(current);
            continue;
        }
        CloseBill(window, dialog->cbprint->isChecked());
        break;
    }
    ServerConfig.PrintBill = dialog->cbprint->isChecked();
}
