#include "server/billing/f_pay.h"
#include "common/qkutils.h"
#include "server/billing/u_print.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPageLayout>
#include <QPrinter>
#include <cmath>
#include <exception>
#include <stdexcept>

std::function<treceiptpreview()> ReceiptPreviewControls;

// --- receipt ---

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The running program's version up to its second dot.
QString ShortVersionText() {
    return ShortVersion(GetFileVersionText(QCoreApplication::applicationFilePath()));
}

// A Qt date or time format without its time-zone token, so a receipt shows
// the clock time alone.
QString WithoutZone(const QString& format) {
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.trimmed();
}

QString ShortDateText(timestamp t) {
    const QLocale locale;
    return locale.toString(lumoraclock::ToDateTime(t).date(), locale.dateFormat(QLocale::ShortFormat));
}

QString LongTimeText(timestamp t) {
    const QLocale locale;
    return locale.toString(lumoraclock::ToDateTime(t).time(),
                           WithoutZone(locale.timeFormat(QLocale::LongFormat)));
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
        const money lineTotal = item.Number * item.Price;
        const int vatClass = item.VAT == 1 || item.VAT == 2 ? item.VAT : 0;
        const money rate = vatClass == 1 ? in.VAT1 : vatClass == 2 ? in.VAT2 : 0;
        AddLine(item.Item);
        AddLine(PadRight(PercentText(rate), w1) + PadRight(QString::number(item.Number), w2) +
                PadLeft(MoneyText(item.Price), 13) + PadLeft(MoneyText(lineTotal), 13));
        total += lineTotal;
        if (in.DualCurrency) {
            const money secondPrice = SecondCurrencyPrice(in.DCRounding, in.DCRate, item.Price);
            const money secondLine = item.Number * secondPrice;
            AddLine(PadRight(QString(), w1 + w2) +
                    PadLeft(SecondCurrencyText(in.DCCurrency, secondPrice), 13) +
                    PadLeft(SecondCurrencyText(in.DCCurrency, secondLine), 13));
            secondTotal += secondLine;
        }
        gross[vatClass] += lineTotal;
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
                    PadLeft(MoneyText(gross[vatClass] - vat), 13));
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

bool PrintReceipt(int64_t billNo, bool preview) {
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
    } catch (const std::exception&) {
        // The payment is done; a receipt that could not be printed is only
        // reported to the caller.
    }
    try {
        EndPrint();
    } catch (const std::exception&) {
        printed = false;
    }
    return printed;
}
