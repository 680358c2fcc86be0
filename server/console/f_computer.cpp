/*
 * Runs the dialog that starts or changes a computer's session. In it the operator picks the
 * computer, a discount from the DISCOUNT table, a limit (none, minutes, an amount or the prepaid
 * card balance), prepaid cards and, when customers are registered, a customer name. FormCreate
 * loads the discounts once, so combo index i+1 stands for m_discounts[i] and index 0 means no
 * discount. ExecuteComputerDialog fills the computer list and runs exec. Its showEvent calls
 * FormShow, which loads the chosen computer's session state through cbcomputerChange and
 * rblimitClick. accept validates the choices, and only after acceptance is the result read back
 * from the widgets.
 */
#include "server/console/f_computer.h"

#include "common/qkutils.h"
#include "server/billing/f_cards.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_cards.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_messages.h"
#include "server/core/u_session.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

// The single instance used by RunComputerDialog; the destructor clears it only when it still
// points at this dialog.
Tfcomputer* fcomputer = nullptr;

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("f_computer", text);
}

// On cancel the value is left as it was; the return value tells whether OK was pressed.
bool AskCardNumber(QWidget* parent, const QString& caption, const QString& prompt, QString& value) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = text;
    return ok;
}

// Formats rsCardBalance with the formatted card number and the balance.
QString CardLine(int32_t cid, int32_t balance) {
    return ResFormat(rsCardBalance, {FormatCardNumber(cid), QString::number(balance)});
}

// A disabled field gets the button colour as its background instead of the base colour, so it
// looks dimmed in every style.
void SetFieldColour(QWidget* field, bool active) {
    QPalette colours = field->palette();
    colours.setColor(QPalette::Base, active ? QApplication::palette().color(QPalette::Base)
                                            : QApplication::palette().color(QPalette::Button));
    field->setPalette(colours);
}

} // namespace

// Replaceable so tests can supply card numbers without showing a dialog; defaults to
// AskCardNumber.
bool (*Tfcomputer::InputCardNumber)(QWidget*, const QString&, const QString&, QString&) = AskCardNumber;

// The text is trimmed and read as a base-10 number; anything else gives 0. For example " 45 "
// gives 45, while "4x" and "" give 0, which accept then rejects for a time limit.
int32_t LimitMinutesOf(const QString& text) {
    bool ok = false;
    const int32_t minutes = text.trimmed().toInt(&ok, 10);
    return ok ? minutes : 0;
}

// Text that is not a currency amount gives 0, which accept rejects for a price limit.
money LimitAmountOf(const QString& text) {
    money value = 0;
    return TryStrToCurr(text, value) ? value : 0;
}

Tfcomputer::Tfcomputer(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("fcomputer"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* top = new QGridLayout();
    auto* lcomputer = new QLabel(Tr("Computer:"), this);
    cbcomputer = named(new QComboBox(this), "cbcomputer");
    QFont big = cbcomputer->font();
    big.setPointSize(12);
    cbcomputer->setFont(big);
    cbcomputer->setMinimumWidth(240);
    lcomputer->setBuddy(cbcomputer);
    ldiscount = named(new QLabel(Tr("Discount:"), this), "ldiscount");
    cbdiscount = named(new QComboBox(this), "cbdiscount");
    ldiscount->setBuddy(cbdiscount);
    top->addWidget(lcomputer, 0, 0);
    top->addWidget(cbcomputer, 0, 1);
    top->addWidget(ldiscount, 1, 0);
    top->addWidget(cbdiscount, 1, 1);
    top->setColumnStretch(1, 1);
    layout->addLayout(top);

    gbregisteredcustomers = named(new QGroupBox(Tr(" Registered customers "), this), "gbregisteredcustomers");
    auto* customers = new QHBoxLayout(gbregisteredcustomers);
    auto* lname = new QLabel(Tr("Customer's name:"), gbregisteredcustomers);
    ercname = named(new QLineEdit(gbregisteredcustomers), "ercname");
    // The payment's row holds at most 40 characters.
    ercname->setMaxLength(40);
    lname->setBuddy(ercname);
    customers->addWidget(lname);
    customers->addWidget(ercname, 1);
    layout->addWidget(gbregisteredcustomers);

    gblimit = named(new QGroupBox(Tr(" Limit "), this), "gblimit");
    auto* limit = new QGridLayout(gblimit);
    rblimitnone = named(new QRadioButton(Tr("No limit"), gblimit), "rblimitnone");
    rblimitt = named(new QRadioButton(Tr("Time limit"), gblimit), "rblimitt");
    rblimitp = named(new QRadioButton(Tr("Price limit"), gblimit), "rblimitp");
    rblimitc = named(new QRadioButton(Tr("Limit by the balance on the prepaid card"), gblimit), "rblimitc");
    auto* group = new QButtonGroup(gblimit);
    for (QRadioButton* radio : {rblimitnone, rblimitt, rblimitp, rblimitc}) {
        group->addButton(radio);
        // Each click goes through Guarded and recomputes which limit fields are usable and
        // focused.
        connect(radio, &QRadioButton::clicked, this, [this] { Guarded([this] { rblimitClick(); }); });
    }
    cblimitt = named(new QComboBox(gblimit), "cblimitt");
    cblimitt->setEditable(true);
    // At most three digits, so a typed time limit cannot exceed 999 minutes. With no completer and
    // NoInsert, typed values are never added to the preset list.
    cblimitt->lineEdit()->setMaxLength(3);
    cblimitt->setCompleter(nullptr);
    cblimitt->setInsertPolicy(QComboBox::NoInsert);
    cblimitt->setMaxVisibleItems(10);
    cblimitt->addItems({QStringLiteral("15"), QStringLiteral("30"), QStringLiteral("45"),
                        QStringLiteral("60"), QStringLiteral("75"), QStringLiteral("90"),
                        QStringLiteral("120"), QStringLiteral("150"), QStringLiteral("180")});
    cblimitt->setFixedWidth(80);
    llimitt = named(new QLabel(Tr("minutes"), gblimit), "llimitt");
    elimitp = named(new QLineEdit(gblimit), "elimitp");
    elimitp->setMaxLength(6);
    elimitp->setFixedWidth(80);
    llimitp = named(new QLabel(gblimit), "llimitp");
    llimitp->setTextFormat(Qt::PlainText);
    limit->addWidget(rblimitnone, 0, 0, 1, 3);
    limit->addWidget(rblimitt, 1, 0);
    limit->addWidget(cblimitt, 1, 1);
    limit->addWidget(llimitt, 1, 2);
    limit->addWidget(rblimitp, 2, 0);
    limit->addWidget(elimitp, 2, 1);
    limit->addWidget(llimitp, 2, 2);
    limit->addWidget(rblimitc, 3, 0, 1, 3);
    limit->setColumnStretch(2, 1);
    layout->addWidget(gblimit);

    gbcards = named(new QGroupBox(Tr(" Prepaid cards "), this), "gbcards");
    auto* cards = new QGridLayout(gbcards);
    lbcards = named(new QListWidget(gbcards), "lbcards");
    lbcards->setFixedHeight(72);
    bbcardadd = named(new QPushButton(Tr("Add"), gbcards), "bbcardadd");
    bbcardremove = named(new QPushButton(Tr("Remove"), gbcards), "bbcardremove");
    // Without auto-default, Enter in any field triggers OK rather than the card buttons.
    bbcardadd->setAutoDefault(false);
    bbcardremove->setAutoDefault(false);
    cards->addWidget(lbcards, 0, 0, 3, 1);
    cards->addWidget(bbcardadd, 0, 1);
    cards->addWidget(bbcardremove, 1, 1);
    cards->setRowStretch(2, 1);
    layout->addWidget(gbcards);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    bok = named(new QPushButton(Tr("OK"), this), "bok");
    bok->setDefault(true);
    bcancel = named(new QPushButton(Tr("Cancel"), this), "bcancel");
    bcancel->setAutoDefault(false);
    buttons->addWidget(bok);
    buttons->addWidget(bcancel);
    layout->addLayout(buttons);

    // activated fires only on a user's choice, not on setCurrentIndex, so FormShow calls
    // cbcomputerChange itself.
    connect(cbcomputer, qOverload<int>(&QComboBox::activated), this,
            [this] { Guarded([this] { cbcomputerChange(); }); });
    connect(bbcardadd, &QPushButton::clicked, this, [this] { Guarded([this] { bbcardaddClick(); }); });
    connect(bbcardremove, &QPushButton::clicked, this, [this] { Guarded([this] { bbcardremoveClick(); }); });
    connect(bok, &QPushButton::clicked, this, [this] { Guarded([this] { accept(); }); });
    connect(bcancel, &QPushButton::clicked, this, &QDialog::reject);

    llimitp->setText(QLocale::system().currencySymbol(QLocale::CurrencySymbol));
    // Until FormCreate runs, the discount list holds only the "none" entry.
    cbdiscount->addItem(ResText(rsNoneItem));
    rblimitnone->setChecked(true);
}

Tfcomputer::~Tfcomputer() {
    if (fcomputer == this)
        fcomputer = nullptr;
}

// Clears and reloads the discounts in description order, keeping the combo one entry ahead of
// m_discounts because of the leading "none" entry.
void Tfcomputer::FormCreate() {
    cbdiscount->clear();
    m_discounts.clear();
    cbdiscount->addItem(ResText(rsNoneItem));
    ::data->Connect();
    db::Query query(::data->database,
                    QStringLiteral("select DESCRIPTION, DISCOUNT from DISCOUNT order by DESCRIPTION"));
    query.Open();
    for (; !query.Eof(); query.Next()) {
        tdiscount discount;
        discount.Description = query.Text(QStringLiteral("DESCRIPTION"));
        discount.Rate = query.Money(QStringLiteral("DISCOUNT"));
        m_discounts.push_back(discount);
        cbdiscount->addItem(DiscountText(discount));
    }
    // Without registered customers the name group goes and the dialog
    // becomes shorter by its height.
    gbregisteredcustomers->setVisible(ServerConfig.RegisteredCustomers);
    adjustSize();
}

bool Tfcomputer::ExecuteComputerDialog(const QStringList& computers, const QString& caption, bool editable,
                                       tcomputerdialogresult& result) {
    // These are cleared first, so a false return leaves the discount and the name empty; the other
    // result fields keep their old values.
    result.Discount = tdiscount{};
    result.CustomerName.clear();
    setWindowTitle(caption);
    m_editable = editable;
    ldiscount->setEnabled(editable);
    cbdiscount->setEnabled(editable);
    gblimit->setEnabled(editable);
    cbcomputer->clear();
    cbcomputer->addItems(computers);
    // With no computers the dialog is not shown at all.
    if (cbcomputer->count() == 0)
        return false;
    if (exec() != QDialog::Accepted)
        return false;
    result.Computer = FindComputer(cbcomputer->currentText());
    const int discount = cbdiscount->currentIndex();
    // Combo index 0, or any index out of range, gives NoDiscount; index 2 gives m_discounts[1].
    result.Discount =
        discount > 0 && discount <= int(m_discounts.size()) ? m_discounts[size_t(discount - 1)] : NoDiscount;
    result.LimitType = ChosenLimitType();
    result.LimitValue = ChosenLimitValue();
    result.Cards.clear();
    for (int i = 0; i < lbcards->count(); ++i)
        result.Cards.push_back(lbcards->item(i)->data(Qt::UserRole).toInt());
    result.CustomerName = SqueezeSpaces(ercname->text());
    return true;
}

tlimittype Tfcomputer::ChosenLimitType() const {
    if (rblimitt->isChecked())
        return ltTime;
    if (rblimitp->isChecked())
        return ltPrice;
    if (rblimitc->isChecked())
        return ltCards;
    return ltNone;
}

money Tfcomputer::ChosenLimitValue() const {
    switch (ChosenLimitType()) {
    case ltTime:
        // Minutes are stored scaled by MoneyOne, so "45" becomes 45 * MoneyOne; cbcomputerChange
        // divides by MoneyOne to show them again. Card and no-limit choices give 0.
        return money(LimitMinutesOf(cblimitt->currentText())) * MoneyOne;
    case ltPrice:
        return LimitAmountOf(elimitp->text());
    default:
        return 0;
    }
}

void Tfcomputer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs after the base showEvent on every exec, so each run starts from the chosen computer's
    // current state.
    Guarded([this] { FormShow(); });
}

void Tfcomputer::FormShow() {
    const int index = cbcomputer->findText(SelectedComputerName());
    // Falls back to the first entry when no computer is selected or the selected one is not in the
    // list.
    cbcomputer->setCurrentIndex(HasSelectedComputer() && index >= 0 ? index : 0);
    cbcomputerChange();
    cbcomputer->setFocus();
}

// Clears the limit fields and the card list first. For a computer in session it then loads that
// computer's discount, limit, cards and customer name; any other computer gets no discount and no
// limit.
void Tfcomputer::cbcomputerChange() {
    cblimitt->setEditText(QString());
    elimitp->clear();
    lbcards->clear();
    const tcomputer* computer = FindComputer(cbcomputer->currentText());
    if (computer && IsInSession(*computer)) {
        cbdiscount->setCurrentIndex(0);
        // A discount is matched on both rate and description; a session discount no longer in the
        // table shows as "none".
        for (size_t i = 0; i < m_discounts.size(); ++i)
            if (m_discounts[i].Rate == computer->Discount.Rate &&
                m_discounts[i].Description == computer->Discount.Description) {
                cbdiscount->setCurrentIndex(int(i) + 1);
                break;
            }
        switch (computer->LimitT) {
        case ltTime:
            rblimitt->setChecked(true);
            cblimitt->setEditText(QString::number(computer->LimitV / MoneyOne));
            break;
        case ltPrice:
            rblimitp->setChecked(true);
            elimitp->setText(CurrToStr(computer->LimitV));
            break;
        case ltCards:
            rblimitc->setChecked(true);
            break;
        default:
            rblimitnone->setChecked(true);
            break;
        }
        for (const tcard& card : computer->Cards) {
            auto* item = new QListWidgetItem(CardLine(card.CID, card.Balance), lbcards);
            item->setData(Qt::UserRole, card.CID);
        }
        ercname->setText(computer->CustomerName);
    } else {
        cbdiscount->setCurrentIndex(0);
        rblimitnone->setChecked(true);
    }
    // Called last so the enabled state and focus of the limit fields follow the radio button just
    // checked.
    rblimitClick();
}

// When editable, the none, time and price choices are all enabled. Otherwise only the checked
// choice stays enabled, and "No limit" stays enabled whenever neither time nor price is checked.
// The minutes and amount fields are enabled and coloured only when their own choice is checked.
void Tfcomputer::rblimitClick() {
    if (m_editable) {
        rblimitnone->setEnabled(true);
        rblimitt->setEnabled(true);
        rblimitp->setEnabled(true);
    } else {
        // The current choice shows undimmed among the dimmed ones.
        rblimitnone->setEnabled(!rblimitt->isChecked() && !rblimitp->isChecked());
        rblimitt->setEnabled(rblimitt->isChecked());
        rblimitp->setEnabled(rblimitp->isChecked());
    }
    const bool time = rblimitt->isChecked();
    const bool price = rblimitp->isChecked();
    cblimitt->setEnabled(time);
    llimitt->setEnabled(time);
    elimitp->setEnabled(price);
    llimitp->setEnabled(price);
    SetFieldColour(cblimitt, time);
    SetFieldColour(elimitp, price);
    // isEnabledTo also checks the parent group box, which ExecuteComputerDialog disables when the
    // dialog is not editable.
    if (time && cblimitt->isEnabledTo(this) && m_editable)
        cblimitt->setFocus();
    if (price && elimitp->isEnabledTo(this) && m_editable)
        elimitp->setFocus();
}

// A card is refused with an error when its number does not parse to a positive id, when its
// balance is zero or less, or when any computer already holds it. A card already in the list is
// silently ignored, so no id appears twice.
void Tfcomputer::bbcardaddClick() {
    QString text;
    if (!InputCardNumber(this, ResText(rsAddPrepaidCard), ResText(rsEnterCardNumber), text))
        return;
    const int32_t cid = ParseCardNumber(text);
    if (cid <= 0) {
        ShowError(ResText(rsInvalidCardNumber));
        return;
    }
    const int32_t balance = GetCardBalance(cid);
    if (balance <= 0) {
        ShowError(ResText(rsInvalidCardNumber));
        return;
    }
    if (const tcomputer* holder = FindComputerByCard(cid)) {
        ShowError(ResFormat(rsCardAssigned, {FormatCardNumber(cid), holder->ComputerName}));
        return;
    }
    for (int i = 0; i < lbcards->count(); ++i)
        if (lbcards->item(i)->data(Qt::UserRole).toInt() == cid)
            return;
    auto* item = new QListWidgetItem(CardLine(cid, balance), lbcards);
    item->setData(Qt::UserRole, cid);
}

void Tfcomputer::bbcardremoveClick() {
    // Deleting the item also removes it from the list widget; nothing happens when no row is
    // current.
    if (QListWidgetItem* item = lbcards->currentItem())
        delete item;
}

void Tfcomputer::FocusLimitField() {
    if (rblimitt->isChecked())
        cblimitt->setFocus();
    else if (rblimitp->isChecked())
        elimitp->setFocus();
}

// On failure the dialog stays open and focus moves to the field at fault. In editable mode a time
// or price limit must be above zero and, for a computer in session, must not already be reached.
// In the other mode a name is required when customers are registered. The editable branch never
// checks the name.
void Tfcomputer::accept() {
    if (m_editable) {
        const tlimittype type = ChosenLimitType();
        const money value = ChosenLimitValue();
        if ((type == ltTime || type == ltPrice) && value <= 0) {
            ShowError(ResText(rsLimitGreaterThanZero));
            FocusLimitField();
            return;
        }
        const tcomputer* computer = FindComputer(cbcomputer->currentText());
        if (computer && IsInSession(*computer) && IsLimitReached(*computer, type, value)) {
            ShowError(ResText(rsLimitAboveCurrent));
            FocusLimitField();
            return;
        }
    } else if (ServerConfig.RegisteredCustomers && ercname->text().trimmed().isEmpty()) {
        ShowError(ResText(rsEnterCustomerName));
        ercname->setFocus();
        return;
    }
    QDialog::accept();
}

bool RunComputerDialog(const QStringList& computers, const QString& caption, bool editable,
                       tcomputerdialogresult& result) {
    // Returns false without showing anything when no dialog instance exists.
    return fcomputer && fcomputer->ExecuteComputerDialog(computers, caption, editable, result);
}
