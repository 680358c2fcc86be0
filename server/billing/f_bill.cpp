#include "server/billing/f_bill.h"

#include "common/u_shared.h"
#include "platform/database/database.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_cards.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "server/core/u_session.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

tbilllist BillList;

namespace billhooks {
bool (*InputBillName)(const QString& caption, QString& value) = nullptr;
} // namespace billhooks

// The item grid's rows: Item, Nr., Price, Total (NUMBER x PRICE).
class tbillitemsmodel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    std::vector<Tfbill::tbillrow> rows;

    void Load(std::vector<Tfbill::tbillrow> newRows) {
        beginResetModel();
        rows = std::move(newRows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(rows.size()))
            return {};
        const Tfbill::tbillrow& row = rows[size_t(index.row())];
        if (role == Qt::TextAlignmentRole)
            return index.column() == 0 ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter))
                                       : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0:
            return row.Item;
        case 1:
            return QString::number(row.Number);
        case 2:
            return row.PriceNull ? QString() : MoneyText(row.Price);
        case 3:
            return row.PriceNull ? QString() : MoneyText(row.Number * row.Price);
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
        case 0:
            return Tfbill::tr("Item");
        case 1:
            return Tfbill::tr("Nr.");
        case 2:
            return Tfbill::tr("Price");
        case 3:
            return Tfbill::tr("Total");
        default:
            return {};
        }
    }
};

// The card list: as many lines as UpdateBillCards set, each produced from
// the computer's attached card when it is drawn.
class tbillcardsmodel : public QAbstractListModel {
public:
    explicit tbillcardsmodel(Tfbill* bill)
        : QAbstractListModel(bill)
        , m_bill(bill) {}

    void SetCount(int count) {
        beginResetModel();
        m_count = std::max(0, count);
        endResetModel();
    }
    void Repaint() {
        if (m_count > 0)
            emit dataChanged(index(0), index(m_count - 1));
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || !m_bill->Computer)
            return {};
        const tcards& cards = m_bill->Computer->Cards;
        if (index.row() >= int(cards.size()))
            return QString();
        const tcard& card = cards[size_t(index.row())];
        return ResFormat(rsCardBalanceUsed, {FormatCardNumber(card.CID), QString::number(card.Balance),
                                             QString::number(card.Used)});
    }

private:
    Tfbill* m_bill;
    int m_count = 0;
};

namespace {

QLabel* PlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The data module's first scratch query, with the database open.
db::Query& Sql() {
    data->Connect();
    return data->sql;
}

bool AskBillName(const QString& caption, QString& value) {
    if (billhooks::InputBillName)
        return billhooks::InputBillName(caption, value);
    QInputDialog dialog;
    dialog.setWindowTitle(caption);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(QString());
    dialog.setTextValue(value);
    // BILL.BILLNAME holds 20 characters.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMaxLength(20);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.textValue();
    return true;
}

void HookUpdateBillInfo(tcomputer& computer) {
    if (Tfbill* bill = FindBillByComputer(&computer))
        UpdateBillInfo(bill);
}

void HookUpdateBillCards(tcomputer& computer) {
    if (Tfbill* bill = FindBillByComputer(&computer))
        UpdateBillCards(bill);
}

void HookNewBill(tcomputer& computer) {
    NewBill(&computer);
}

void HookShowBill(tcomputer& computer) {
    Tfbill* bill = FindBillByComputer(&computer);
    if (!bill)
        bill = NewBill(&computer);
    if (bill)
        ShowBill(bill);
}

} // namespace

// --- the window ---

Tfbill::Tfbill(int32_t billNo, tcomputer* computer, const QString& billName)
    : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , BillNo(billNo)
    , BillName(billName)
    , Computer(computer) {
    InstallBillHooks();
    setObjectName(QStringLiteral("fbill"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(440, 456);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    // Computer panel.
    pcomputer = Named(new QFrame(this), "pcomputer");
    pcomputer->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(pcomputer);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setVerticalSpacing(1);
    lcomputer = Named(PlainLabel(QString(), pcomputer), "lcomputer");
    lprice = Named(PlainLabel(QString(), pcomputer), "lprice");
    ltime = Named(PlainLabel(QString(), pcomputer), "ltime");
    llimit = Named(PlainLabel(QStringLiteral("-"), pcomputer), "llimit");
    ldiscount = Named(PlainLabel(QString(), pcomputer), "ldiscount");
    lprintm = Named(PlainLabel(QString(), pcomputer), "lprintm");
    lprintc = Named(PlainLabel(QString(), pcomputer), "lprintc");
    const auto pageButton = [this](const char* name, Qt::ArrowType arrow) {
        auto* button = Named(new QToolButton(pcomputer), name);
        button->setArrowType(arrow);
        button->setFixedSize(16, 16);
        return button;
    };
    sbupm = pageButton("sbupm", Qt::UpArrow);
    sbdownm = pageButton("sbdownm", Qt::DownArrow);
    sbupc = pageButton("sbupc", Qt::UpArrow);
    sbdownc = pageButton("sbdownc", Qt::DownArrow);
    const auto pageRow = [this](QToolButton* up, QToolButton* down, QLabel* text) {
        auto* row = new QHBoxLayout;
        row->setSpacing(2);
        row->addWidget(up);
        row->addWidget(down);
        row->addWidget(text, 1);
        return row;
    };
    grid->addWidget(PlainLabel(tr("Computer:"), pcomputer), 0, 0);
    grid->addWidget(lcomputer, 0, 1);
    grid->addWidget(PlainLabel(tr("Price:"), pcomputer), 1, 0);
    grid->addWidget(lprice, 1, 1);
    grid->addWidget(PlainLabel(tr("Time:"), pcomputer), 2, 0);
    grid->addWidget(ltime, 2, 1);
    grid->addWidget(PlainLabel(tr("Limit:"), pcomputer), 3, 0);
    grid->addWidget(llimit, 3, 1);
    grid->addWidget(PlainLabel(tr("Discount:"), pcomputer), 4, 0);
    grid->addWidget(ldiscount, 4, 1);
    grid->addWidget(PlainLabel(tr("Print (BW):"), pcomputer), 5, 0);
    grid->addLayout(pageRow(sbupm, sbdownm, lprintm), 5, 1);
    grid->addWidget(PlainLabel(tr("Print (Color):"), pcomputer), 6, 0);
    grid->addLayout(pageRow(sbupc, sbdownc, lprintc), 6, 1);
    grid->addWidget(PlainLabel(tr("Prepaid cards:"), pcomputer), 0, 2);
    lbcards = Named(new QListView(pcomputer), "lbcards");
    lbcards->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_cards = new tbillcardsmodel(this);
    lbcards->setModel(m_cards);
    grid->addWidget(lbcards, 1, 2, 5, 1);
    auto* sessionButtons = new QHBoxLayout;
    bbchange = Named(new QPushButton(tr("Change"), pcomputer), "bbchange");
    bblogout = Named(new QPushButton(tr("Logout"), pcomputer), "bblogout");
    bbundo = Named(new QPushButton(tr("Undo"), pcomputer), "bbundo");
    sessionButtons->addWidget(bbchange);
    sessionButtons->addWidget(bblogout);
    sessionButtons->addWidget(bbundo);
    grid->addLayout(sessionButtons, 6, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    layout->addWidget(pcomputer);

    // Add panel.
    auto* addPanel = new QHBoxLayout;
    eabbrev = Named(new QLineEdit(this), "eabbrev");
    eabbrev->setMaxLength(5);
    eabbrev->setFixedWidth(48);
    cbitem = Named(new QComboBox(this), "cbitem");
    cbitem->setEditable(false);
    enumber = Named(new QLineEdit(this), "enumber");
    enumber->setMaxLength(5);
    enumber->setFixedWidth(48);
    bbadd = Named(new QPushButton(tr("Add"), this), "bbadd");
    bbsubtract = Named(new QPushButton(tr("Subtract"), this), "bbsubtract");
    addPanel->addWidget(PlainLabel(tr("Abbrev."), this));
    addPanel->addWidget(eabbrev);
    addPanel->addWidget(PlainLabel(tr("Item"), this));
    addPanel->addWidget(cbitem, 1);
    addPanel->addWidget(PlainLabel(tr("Number"), this));
    addPanel->addWidget(enumber);
    addPanel->addWidget(bbadd);
    addPanel->addWidget(bbsubtract);
    layout->addLayout(addPanel);

    // Item grid.
    dbgbill = Named(new QTableView(this), "dbgbill");
    m_items = new tbillitemsmodel(this);
    dbgbill->setModel(m_items);
    dbgbill->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgbill->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgbill->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgbill->verticalHeader()->hide();
    dbgbill->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(dbgbill, 1);

    // Total panel.
    auto* totalPanel = new QHBoxLayout;
    ltotal = Named(PlainLabel(QString(), this), "ltotal");
    QFont big = ltotal->font();
    big.setBold(true);
    big.setPointSize(std::max(big.pointSize(), 9) * 2);
    ltotal->setFont(big);
    bbmerge = Named(new QPushButton(tr("Merge bills"), this), "bbmerge");
    bbpay = Named(new QPushButton(tr("Pay"), this), "bbpay");
    QFont bold = bbpay->font();
    bold.setBold(true);
    bbpay->setFont(bold);
    totalPanel->addWidget(PlainLabel(tr("Total:"), this));
    totalPanel->addWidget(ltotal, 1);
    totalPanel->addWidget(bbmerge);
    totalPanel->addWidget(bbpay);
    layout->addLayout(totalPanel);

    pcomputer->setVisible(Computer != nullptr);
    if (Computer) {
        Computer->BillNo = BillNo;
        lcomputer->setText(Computer->ComputerName);
    }
    setWindowTitle(ResFormat(rsBillCaption, {BillName}));
    if (::data)
        qbill = std::make_unique<db::Query>(
            ::data->database,
            QStringLiteral("select ITEM, ITEMTYPE, NUMBER, PRICE from BILLITEM where BILLNO=:BILLNO"));

    BillList.Append(this);
    try {
        RefreshBill(this);
        UpdateBillCards(this);
        UpdateBillsGrid();
    } catch (...) {
        // A window that is not made leaves no trace in the list or binding.
        BillList.Remove(this);
        if (Computer)
            Computer->BillNo = 0;
        throw;
    }
}

Tfbill::~Tfbill() {
    if (Computer) {
        Computer->BillNo = 0;
        Computer->Cards.clear();
    }
    BillList.Remove(this);
    UpdateBillsGrid();
}

const std::vector<Tfbill::tbillrow>& Tfbill::Rows() const {
    return m_items->rows;
}

void Tfbill::SetCardLineCount(int count) {
    m_cards->SetCount(count);
}

void Tfbill::RepaintCards() {
    m_cards->Repaint();
    lbcards->viewport()->update();
}

void Tfbill::LoadItems(std::vector<tbillrow> rows) {
    const int current = dbgbill->currentIndex().row();
    m_items->Load(std::move(rows));
    if (current >= 0 && m_items->rowCount() > 0)
        dbgbill->setCurrentIndex(m_items->index(std::min(current, m_items->rowCount() - 1), 0));
}

void Tfbill::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Tfbill::closeEvent(QCloseEvent* event) {
    // The bill stays open: closing only hides the window.
    event->ignore();
    hide();
}

// --- the list of windows ---

tbilllist::~tbilllist() {
    // Widgets can only be freed while the application object lives.
    if (QApplication::instance())
        Clear();
}

int tbilllist::IndexOf(const Tfbill* bill) const {
    const auto it = std::find(m_items.begin(), m_items.end(), bill);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

void tbilllist::Append(Tfbill* bill) {
    m_items.push_back(bill);
    if (bill->Computer)
        m_byComputer.try_emplace(bill->Computer, bill); // an earlier window stays the first
}

void tbilllist::Remove(const Tfbill* bill) {
    const auto it = std::find(m_items.begin(), m_items.end(), bill);
    if (it != m_items.end())
        m_items.erase(it);
    // The window may have let go of its computer already: every entry that
    // names it goes.
    std::erase_if(m_byComputer, [bill](const auto& entry) { return entry.second == bill; });
}

Tfbill* tbilllist::FindByComputer(const tcomputer* computer) {
    const auto it = m_byComputer.find(computer);
    if (it != m_byComputer.end()) {
        if (it->second->Computer == computer)
            return it->second;
        m_byComputer.erase(it);
    }
    if (computer->BillNo == 0)
        return nullptr;
    for (Tfbill* bill : m_items) {
        if (bill->Computer == computer) {
            m_byComputer[computer] = bill;
            return bill;
        }
    }
    return nullptr;
}

void tbilllist::Clear() {
    while (!m_items.empty())
        delete m_items.back(); // the destructor takes it off the list
}

tbillsnotifier& BillsNotifier() {
    static tbillsnotifier notifier;
    return notifier;
}

int BillsGridRowCount() {
    return std::max(2, BillList.Count() + 1);
}

void InstallBillHooks() {
    sessionhooks::UpdateBillInfo = &HookUpdateBillInfo;
    sessionhooks::UpdateBillCards = &HookUpdateBillCards;
    sessionhooks::NewBill = &HookNewBill;
    sessionhooks::ShowBill = &HookShowBill;
}

// --- operations ---

Tfbill* NewBill(tcomputer* computer) {
    QString name;
    if (computer) {
        name = computer->ComputerName;
    } else {
        QString value;
        for (;;) {
            if (!AskBillName(ResText(rsEnterBillName), value)) {
                name.clear();
                break;
            }
            value = value.trimmed();
            if (FindBillByName(value)) {
                ErrorBox(ResFormat(rsBillExists, {value}));
                continue;
            }
            if (FindComputer(value)) {
                ErrorBox(ResFormat(rsNameIsComputer, {value}));
                continue;
            }
            name = value;
            break;
        }
    }
    if (name.isEmpty())
        return nullptr;
    // The number and the row in one commit: a login waits for one write to
    // the disk, not two.
    data->Connect();
    std::optional<db::Transaction> transaction;
    if (!data->database.InTransaction())
        transaction.emplace(data->database);
    const int32_t billNo = data->NextBillNo(false);
    db::Query& sql = Sql();
    sql.SetSql(QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (:BILLNO, :BILLNAME)"));
    sql.BindInt(QStringLiteral("BILLNO"), billNo);
    sql.BindText(QStringLiteral("BILLNAME"), name);
    sql.Execute();
    sql.Close();
    if (transaction)
        transaction->Commit();
    return new Tfbill(billNo, computer, name);
}

void AddBillItem(Tfbill* bill, const QString& item, int itemType, int vat, money price, int64_t amount) {
    if (!bill || amount == 0)
        return;
    struct trefresh {
        Tfbill* bill;
        ~trefresh() { RefreshBill(bill); } // never raises
    } refresh{bill};

    db::Query& sql = Sql();
    sql.SetSql(QStringLiteral("select NUMBER from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM"));
    sql.BindInt(QStringLiteral("BILLNO"), bill->BillNo);
    sql.BindText(QStringLiteral("ITEM"), item);
    sql.Open();
    const bool exists = !sql.Eof();
    const int64_t number = exists ? sql.Int(QStringLiteral("NUMBER")) + amount : amount;
    sql.Close();
    if (exists) {
        if (number <= 0) {
            sql.SetSql(QStringLiteral("delete from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM"));
        } else {
            sql.SetSql(
                QStringLiteral("update BILLITEM set NUMBER=:NUMBER where BILLNO=:BILLNO and ITEM=:ITEM"));
            sql.BindInt(QStringLiteral("NUMBER"), number);
        }
    } else if (amount > 0) {
        sql.SetSql(QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                                  "values (:BILLNO, :ITEM, :ITEMTYPE, :NUMBER, :PRICE, :VAT)"));
        sql.BindInt(QStringLiteral("ITEMTYPE"), itemType);
        sql.BindInt(QStringLiteral("NUMBER"), amount);
        sql.BindMoney(QStringLiteral("PRICE"), price);
        sql.BindInt(QStringLiteral("VAT"), vat);
    } else {
        return; // nothing to take away
    }
    sql.BindInt(QStringLiteral("BILLNO"), bill->BillNo);
    sql.BindText(QStringLiteral("ITEM"), item);
    sql.Execute();
    sql.Close();
}

void SetBillItemAmount(int32_t billNo, const QString& item, int64_t amount) {
    db::Query& sql = Sql();
    if (amount <= 0) {
        sql.SetSql(QStringLiteral("delete from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM"));
    } else {
        sql.SetSql(QStringLiteral("update BILLITEM set NUMBER=:NUMBER where BILLNO=:BILLNO and ITEM=:ITEM"));
        sql.BindInt(QStringLiteral("NUMBER"), amount);
    }
    sql.BindInt(QStringLiteral("BILLNO"), billNo);
    sql.BindText(QStringLiteral("ITEM"), item);
    sql.Execute();
    sql.Close();
}

void DeleteBillItem(int32_t billNo, const QString& item) {
    db::Query& sql = Sql();
    sql.SetSql(QStringLiteral("delete from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM"));
    sql.BindInt(QStringLiteral("BILLNO"), billNo);
    sql.BindText(QStringLiteral("ITEM"), item);
    sql.Execute();
    sql.Close();
}

void RefreshBill(Tfbill* bill) {
    if (!bill)
        return;
    bill->dbgbill->setUpdatesEnabled(false);
    std::vector<Tfbill::tbillrow> rows;
    try {
        bill->ItemsTotal = 0;
        if (!bill->qbill)
            throw db::Error(QStringLiteral("No database"));
        db::Query& q = *bill->qbill;
        q.Close();
        q.BindInt(QStringLiteral("BILLNO"), bill->BillNo);
        q.Open();
        for (; !q.Eof(); q.Next()) {
            Tfbill::tbillrow row;
            row.Item = q.Text(QStringLiteral("ITEM"));
            row.ItemType = int(q.Int(QStringLiteral("ITEMTYPE")));
            row.Number = q.Int(QStringLiteral("NUMBER"));
            row.PriceNull = q.IsNull(QStringLiteral("PRICE"));
            row.Price = q.Money(QStringLiteral("PRICE"));
            bill->ItemsTotal = MoneyAdd(bill->ItemsTotal, MoneyTimes(row.Number, row.Price));
            rows.push_back(std::move(row));
        }
    } catch (...) {
        // The panel and total show what was computed.
    }
    try {
        bill->LoadItems(std::move(rows));
    } catch (...) {
    }
    bill->dbgbill->setUpdatesEnabled(true);
    try {
        UpdateBillInfo(bill);
    } catch (...) {
    }
}

money BillTotal(const Tfbill* bill) {
    if (!bill)
        return 0;
    money total = bill->ItemsTotal;
    if (const tcomputer* computer = bill->Computer)
        total = MoneyAdd(MoneyAdd(total, computer->CurrentP),
                         MoneyAdd(PagesPriceMono(*computer), PagesPriceColor(*computer)));
    return total;
}

void UpdateBillInfo(Tfbill* bill) {
    if (!bill)
        return;
    if (const tcomputer* computer = bill->Computer) {
        bill->lcomputer->setText(computer->ComputerName);
        bill->lprice->setText(MoneyText(computer->CurrentP));
        bill->ldiscount->setText(DiscountText(computer->Discount));
        const QString pages = ResText(rsPages);
        bill->lprintm->setText(FormatText(QStringLiteral("%s %s / %s"),
                                          {PageCountText(computer->PrnPagesMono, computer->CorrectionMono),
                                           pages, MoneyText(PagesPriceMono(*computer))}));
        bill->lprintc->setText(FormatText(QStringLiteral("%s %s / %s"),
                                          {PageCountText(computer->PrnPagesColor, computer->CorrectionColor),
                                           pages, MoneyText(PagesPriceColor(*computer))}));
        bill->ltime->setText(DurationText(computer->CurrentT, computer->Login));
        bill->llimit->setText(QStringLiteral("-"));
        bill->RepaintCards();
        const bool inSession = IsInSession(*computer);
        bill->bbchange->setEnabled(inSession);
        bill->bblogout->setEnabled(inSession);
        bill->bbundo->setEnabled(!inSession && ServerConfig.Undo);
    }
    bill->ltotal->setText(MoneyText(BillTotal(bill)));
    emit BillsNotifier().BillsGridChanged();
}

void UpdateBillCards(Tfbill* bill) {
    if (!bill || !bill->Computer)
        return;
    tcomputer& computer = *bill->Computer;
    bill->SetCardLineCount(int(computer.Cards.size()));
    RecalcComputer(computer);
    PushSessionInfo(computer);
}

void UpdateBillsGrid() {
    emit BillsNotifier().BillsGridChanged();
}

void ShowBill(Tfbill* bill) {
    if (!bill)
        return;
    if (bill->isHidden())
        bill->show();
    if (!bill->isActiveWindow())
        bill->activateWindow();
    bill->raise();
}

void SaveBillName(const Tfbill* bill) {
    if (!bill)
        return;
    db::Query& sql = Sql();
    sql.SetSql(QStringLiteral("update BILL set BILLNAME=:BILLNAME where BILLNO=:BILLNO"));
    sql.BindText(QStringLiteral("BILLNAME"), bill->BillName);
    sql.BindInt(QStringLiteral("BILLNO"), bill->BillNo);
    sql.Execute();
    sql.Close();
}

Tfbill* FindBillByName(const QString& name) {
    for (Tfbill* bill : BillList)
        if (bill->BillName == name)
            return bill;
    return nullptr;
}

Tfbill* FindBillByComputer(const tcomputer* computer) {
    return computer ? BillList.FindByComputer(computer) : nullptr;
}

void LoadOpenBills() {
    std::vector<std::pair<int32_t, QString>> rows;
    {
        db::Query& sql = Sql();
        sql.SetSql(QStringLiteral("select BILLNO, BILLNAME from BILL where BILLNO<0 order by BILLNO"));
        sql.Open();
        for (; !sql.Eof(); sql.Next())
            rows.emplace_back(int32_t(sql.Int(QStringLiteral("BILLNO"))),
                              sql.Text(QStringLiteral("BILLNAME")));
        sql.Close();
    }
    for (const auto& [billNo, billName] : rows) {
        tcomputer* holder = nullptr;
        for (int i = ComputerList.Count() - 1; i >= 0 && !holder; --i)
            if (ComputerList.At(i)->BillNo == billNo)
                holder = ComputerList.At(i);
        new Tfbill(billNo, holder, billName); // owned by BillList
    }
    const std::vector<tcomputer*> computers(ComputerList.begin(), ComputerList.end());
    for (tcomputer* computer : computers) {
        if (computer->BillNo == 0 || FindBillByComputer(computer))
            continue;
        if (IsInSession(*computer)) {
            NewBill(computer);
        } else {
            // The bill is gone (paid just before the state was saved): the
            // computer is free again, its cards included.
            computer->BillNo = 0;
            computer->Cards.clear();
        }
    }
}
