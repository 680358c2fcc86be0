/*
 * Handles the bill windows of the billing server. Each Tfbill shows one open bill, a BILL row with
 * its BILLITEM rows, and may be bound to a computer whose session price, printed pages and prepaid
 * cards count toward the total. BillList holds every window and maps computers to their window,
 * and session code reaches the windows through the hooks that InstallBillHooks sets. A window's
 * models exist from construction, but its controls are made on first show, which is why the
 * helpers test pcomputer or dbgbill before touching them. Item changes go through the data
 * module's shared scratch query and end in RefreshBill, which reloads the rows, total and panel.
 * Paid bills are cancelled by moving their items and payments into the cancellation tables in one
 * transaction.
 */
#include "server/billing/f_bill.h"

#include "common/clock.h"
#include "common/qkutils.h"
#include "common/u_shared.h"
#include "platform/database/database.h"
#include "server/billing/f_billsmerge.h"
#include "server/billing/f_edititem.h"
#include "server/billing/f_pay.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_cards.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "server/core/u_session.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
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
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

// Every Tfbill appends itself here on construction and removes itself on destruction.
tbilllist BillList;

namespace billhooks {
// When set, this replaces the input dialog in AskBillName, returning false for cancel and changing
// value on acceptance.
bool (*InputBillName)(const QString& caption, QString& value) = nullptr;
} // namespace billhooks

// The item grid's rows: Item, Nr., Price, Total (NUMBER x PRICE).
class tbillitemsmodel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The grid reads these rows directly, and Tfbill::Rows exposes the same vector to the edit and
    // delete actions.
    std::vector<Tfbill::tbillrow> rows;

    // A full reset drops the view's selection; LoadItems puts it back afterwards.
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
            // A NULL price leaves both money columns empty.
            return row.PriceNull ? QString() : MoneyText(row.Price);
        case 3:
            // The total is Number × Price; for example, 3 × 12.50 shows 37.50.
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

    // Negative counts become 0. Only the number of lines is stored here; their texts are built
    // when they are drawn.
    void SetCount(int count) {
        beginResetModel();
        m_count = std::max(0, count);
        endResetModel();
    }
    // Because data() reads the computer's cards every time, signalling a change over all lines is
    // enough to show new balances without a reset.
    void Repaint() {
        if (m_count > 0)
            emit dataChanged(index(0), index(m_count - 1));
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex& index, int role) const override {
        // A bill without a computer shows no card texts.
        if (role != Qt::DisplayRole || !index.isValid() || !m_bill->Computer)
            return {};
        const tcards& cards = m_bill->Computer->Cards;
        // The count set by UpdateBillCards can be larger than the current card list; the extra
        // lines show empty.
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
    // Every helper in this file shares this one query, so each must close it before returning, and
    // none may call another helper while it is open.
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
    // Computers without a bill window are ignored.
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

void HookDiscardBill(tcomputer& computer) {
    // The destructor also clears the computer's bill number and cards. Without a window, nothing
    // happens.
    delete FindBillByComputer(&computer); // unbinds the computer
}

void HookShowBill(tcomputer& computer) {
    Tfbill* bill = FindBillByComputer(&computer);
    // NewBill returns null when the computer's name is empty, and then nothing is shown.
    if (!bill)
        bill = NewBill(&computer);
    if (bill)
        ShowBill(bill);
}

// Bill windows stay above the other windows; a modal dialog opened while
// one is on screen would be hidden behind it, and the bill window could not
// be moved away while the dialog blocks it. So the bill windows give up
// their place above the others while any modal window is open and take it
// back when the last one has gone. The window manager keeps the dialog above
// the windows of its application in the ordinary layer, which a window kept
// above would leave.
class tmodalwatch : public QObject {
public:
    using QObject::QObject;

    static void Install() {
        // The function-local static keeps one filter for the whole application, even though every
        // bill constructor calls Install. The filter is parented to qApp and is freed with it.
        static tmodalwatch* watch = nullptr;
        if (!watch && qApp) {
            watch = new tmodalwatch(qApp);
            qApp->installEventFilter(watch);
        }
    }

    // Whether a bill window may stay above the others now.
    static bool MayStayAbove() { return QGuiApplication::modalWindow() == nullptr; }

    static void SetAbove(Tfbill* bill, bool above) {
        Qt::WindowFlags flags = bill->windowFlags();
        // Nothing happens when the flag is already in the wanted state, so the window manager is
        // not asked for needless changes.
        if (flags.testFlag(Qt::WindowStaysOnTopHint) == above)
            return;
        flags.setFlag(Qt::WindowStaysOnTopHint, above);
        // Changed in place: setWindowFlags would hide a window on screen.
        // The window manager is asked to change the state of a mapped
        // window; a hidden one takes it when it is shown again.
        bill->overrideWindowFlags(flags);
        if (QWindow* window = bill->windowHandle())
            window->setFlags(flags);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // Because the filter is on the application, it sees every object's events; only modal
        // top-level widgets being shown or hidden count.
        if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType())
            return false;
        const auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || !widget->isModal())
            return false;
        if (type == QEvent::Show) {
            // Before the dialog is mapped, so that it comes up above them.
            for (Tfbill* bill : BillList)
                SetAbove(bill, false);
        } else {
            // The window leaves the list of modal windows as it hides.
            QTimer::singleShot(0, this, [] {
                // This runs on the next turn of the event loop. If another modal window is still
                // open, the bills stay in the ordinary layer.
                if (MayStayAbove())
                    for (Tfbill* bill : BillList)
                        SetAbove(bill, true);
            });
        }
        // Events are never consumed; the dialog shows and hides as usual.
        return false;
    }
};

} // namespace

// --- the window ---

Tfbill::Tfbill(int32_t billNo, tcomputer* computer, const QString& billName)
    : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , BillNo(billNo)
    , BillName(billName)
    , Computer(computer) {
    // Each window installs the hooks again; this only reassigns the same function pointers.
    InstallBillHooks();
    tmodalwatch::Install();
    setObjectName(QStringLiteral("fbill"));
    // Closing only hides the window (see closeEvent). It lives until it is deleted, which happens
    // through HookDiscardBill, BillList.Clear or another owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(440, 456);
    // The controls are made when the window is first shown (MakeForm): an
    // open bill that is never looked at costs its models and little else.
    m_cards = new tbillcardsmodel(this);
    m_items = new tbillitemsmodel(this);
    // The computer records its bill number. FindByComputer searches the windows only for computers
    // with a non-zero number.
    if (Computer)
        Computer->BillNo = BillNo;
    setWindowTitle(ResFormat(rsBillCaption, {BillName}));
    // Without the data module, qbill stays null and RefreshBill shows an empty bill with a zero
    // item total.
    if (::data)
        qbill = std::make_unique<db::Query>(
            ::data->database,
            QStringLiteral("select ITEM, ITEMTYPE, NUMBER, PRICE from BILLITEM where BILLNO=:BILLNO"));

    // The window joins the list before refreshing, so lookups made during RefreshBill and
    // UpdateBillCards already find it.
    BillList.Append(this);
    try {
        RefreshBill(this);
        UpdateBillCards(this);
        UpdateBillsGrid();
    } catch (...) {
        // A window that is not made leaves no trace in the list or binding.
        BillList.Remove(this);
        // The computer is unbound again before the exception passes on.
        if (Computer)
            Computer->BillNo = 0;
        throw;
    }
}

void Tfbill::MakeForm() {
    // pcomputer also serves as the "controls made" flag, so later calls return at once.
    if (pcomputer)
        return;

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
    const auto pageRow = [](QToolButton* up, QToolButton* down, QLabel* text) {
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
    // The session buttons to the right of the texts; the card list below
    // them over the whole width, so that its lines show whole.
    auto* sessionButtons = new QVBoxLayout;
    sessionButtons->setSpacing(4);
    bbchange = Named(new QPushButton(tr("Change"), pcomputer), "bbchange");
    bblogout = Named(new QPushButton(tr("Logout"), pcomputer), "bblogout");
    bbundo = Named(new QPushButton(tr("Undo"), pcomputer), "bbundo");
    sessionButtons->addWidget(bbchange);
    sessionButtons->addWidget(bblogout);
    sessionButtons->addWidget(bbundo);
    sessionButtons->addStretch(1);
    grid->addLayout(sessionButtons, 0, 2, 7, 1);
    auto* cardsLabel = PlainLabel(tr("Prepaid cards:"), pcomputer);
    cardsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(cardsLabel, 7, 0);
    lbcards = Named(new QListView(pcomputer), "lbcards");
    lbcards->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbcards->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Three card lines high; the horizontal scroll bar is off, so the lines must fit the width.
    lbcards->setFixedHeight(3 * lbcards->fontMetrics().height() + 6);
    lbcards->setModel(m_cards);
    grid->addWidget(lbcards, 7, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(pcomputer);

    // Add panel: the captions above their controls.
    auto* addPanel = new QGridLayout;
    addPanel->setVerticalSpacing(1);
    eabbrev = Named(new QLineEdit(this), "eabbrev");
    eabbrev->setMaxLength(5);
    eabbrev->setFixedWidth(56);
    cbitem = Named(new QComboBox(this), "cbitem");
    cbitem->setEditable(false);
    cbitem->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbitem->setMinimumContentsLength(12);
    enumber = Named(new QLineEdit(this), "enumber");
    enumber->setMaxLength(5);
    enumber->setFixedWidth(56);
    bbadd = Named(new QPushButton(tr("Add"), this), "bbadd");
    bbsubtract = Named(new QPushButton(tr("Subtract"), this), "bbsubtract");
    addPanel->addWidget(PlainLabel(tr("Abbrev."), this), 0, 0);
    addPanel->addWidget(eabbrev, 1, 0);
    addPanel->addWidget(PlainLabel(tr("Item"), this), 0, 1);
    addPanel->addWidget(cbitem, 1, 1);
    addPanel->addWidget(PlainLabel(tr("Number"), this), 0, 2);
    addPanel->addWidget(enumber, 1, 2);
    addPanel->addWidget(bbadd, 1, 3);
    addPanel->addWidget(bbsubtract, 1, 4);
    addPanel->setColumnStretch(1, 1);
    layout->addLayout(addPanel);

    // Item grid.
    dbgbill = Named(new QTableView(this), "dbgbill");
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
    // At least 9 points, then doubled. A default of 8 pt gives 18 pt, 10 pt gives 20 pt, and a
    // font sized in pixels (pointSize -1) gives 18 pt.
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

    ConnectActions();

    // A bill without a computer hides the whole computer panel.
    pcomputer->setVisible(Computer != nullptr);
    if (Computer)
        lcomputer->setText(Computer->ComputerName);
    // What the window shows of the bill so far.
    UpdateBillInfo(this);
}

void Tfbill::setVisible(bool visible) {
    // Only the change from hidden to shown does the setup. The controls are made before
    // QWidget::setVisible, so the first showEvent already finds them.
    if (visible && isHidden()) {
        MakeForm();
        tmodalwatch::SetAbove(this, tmodalwatch::MayStayAbove());
        PlaceCascaded();
        // One counter is shared by all windows. m_shown orders them by when they were last shown,
        // which PlaceCascaded uses to find the newest.
        static uint64_t shownCount = 0;
        m_shown = ++shownCount;
    }
    QWidget::setVisible(visible);
}

void Tfbill::PlaceCascaded() {
    const Tfbill* last = nullptr;
    // Finds the other visible window that was shown most recently.
    for (const Tfbill* bill : BillList)
        if (bill != this && bill->isVisible() && (!last || bill->m_shown > last->m_shown))
            last = bill;
    if (!last)
        return; // the first window on screen: placed by the system
    // One title bar lower and further right, as a desktop cascades new
    // windows; back to the work area's top left corner where the window
    // would leave it.
    const QRect frame = last->frameGeometry();
    // The step is the height of the frame above the client area. For example, a frame top of 100
    // with a client top of 130 gives a step of 30, moving the new window by 30 in both directions.
    int step = last->geometry().top() - frame.top();
    // Before the window system reports a frame, the difference is 0, so the style's title bar
    // height is used instead.
    if (step <= 0)
        step = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    QRect next = frame.translated(step, step);
    const QRect area = last->screen()->availableGeometry();
    // If the moved frame would fall partly outside the work area, it goes to the area's top left
    // corner.
    if (!area.contains(next))
        next.moveTopLeft(area.topLeft());
    move(next.topLeft());
}

Tfbill::~Tfbill() {
    // Deleting the window frees its computer: the bill number is cleared and the attached cards
    // are dropped.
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
    if (lbcards)
        lbcards->viewport()->update();
}

void Tfbill::LoadItems(std::vector<tbillrow> rows) {
    // The selected row is kept, clamped to the new count. For example, with row 4 selected and
    // only 3 rows left, row 2 becomes current; with no controls yet, nothing is selected.
    const int current = dbgbill ? dbgbill->currentIndex().row() : -1;
    m_items->Load(std::move(rows));
    if (current >= 0 && m_items->rowCount() > 0)
        dbgbill->setCurrentIndex(m_items->index(std::min(current, m_items->rowCount() - 1), 0));
}

void Tfbill::keyPressEvent(QKeyEvent* event) {
    // Escape hides the window; the bill stays open.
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
    // Returns -1 when the window is not in the list.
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

// A cached entry is checked against the window's current Computer, because a window can let go of
// its computer; a stale entry is dropped.
Tfbill* tbilllist::FindByComputer(const tcomputer* computer) {
    const auto it = m_byComputer.find(computer);
    if (it != m_byComputer.end()) {
        if (it->second->Computer == computer)
            return it->second;
        m_byComputer.erase(it);
    }
    // A computer with bill number 0 has no bill, so the list is not searched.
    if (computer->BillNo == 0)
        return nullptr;
    for (Tfbill* bill : m_items) {
        if (bill->Computer == computer) {
            // The first window in list order that holds the computer is cached for the next
            // lookup.
            m_byComputer[computer] = bill;
            return bill;
        }
    }
    return nullptr;
}

void tbilllist::Clear() {
    // Deleting from the back: each destructor removes its own entry, so the loop ends once the
    // list is empty.
    while (!m_items.empty())
        delete m_items.back(); // the destructor takes it off the list
}

tbillsnotifier& BillsNotifier() {
    // Created on first use and shared by every caller.
    static tbillsnotifier notifier;
    return notifier;
}

int BillsGridRowCount() {
    // One row per bill plus one, with at least 2. For example, 0 bills give 2 rows and 3 bills
    // give 4.
    return std::max(2, BillList.Count() + 1);
}

void InstallBillHooks() {
    // These plain function pointers are the only way the session code reaches the bill windows
    // shown here.
    sessionhooks::UpdateBillInfo = &HookUpdateBillInfo;
    sessionhooks::UpdateBillCards = &HookUpdateBillCards;
    sessionhooks::NewBill = &HookNewBill;
    sessionhooks::ShowBill = &HookShowBill;
    sessionhooks::DiscardBill = &HookDiscardBill;
}

// --- operations ---

QString AskNewBillName() {
    QString value;
    // Asks again until the name is unused or the operator cancels. The rejected text stays in
    // value, so the dialog shows it again.
    for (;;) {
        if (!AskBillName(ResText(rsEnterBillName), value))
            return QString();
        // Blanks at both ends are removed before the checks, so " A" and "A" count as the same
        // name.
        value = value.trimmed();
        if (FindBillByName(value)) {
            ErrorBox(ResFormat(rsBillExists, {value}));
            continue;
        }
        if (FindComputer(value)) {
            ErrorBox(ResFormat(rsNameIsComputer, {value}));
            continue;
        }
        return value;
    }
}

Tfbill* NewBill(tcomputer* computer) {
    // A computer's bill is named after the computer without asking. A bill without a computer asks
    // for a name, and cancelling gives an empty name and so no bill.
    return CreateBill(computer, computer ? computer->ComputerName : AskNewBillName());
}

Tfbill* CreateBill(tcomputer* computer, const QString& name) {
    // Null for an empty name.
    if (name.isEmpty())
        return nullptr;
    // The number and the row in one commit: a login waits for one write to
    // the disk, not two.
    data->Connect();
    std::optional<db::Transaction> transaction;
    // A transaction is started only when none is open. Inside a caller's transaction, the insert
    // is committed with the caller's work.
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
    // Returns at once for no bill or an amount of 0, without any refresh.
    if (!bill || amount == 0)
        return;
    // The refresh runs on every exit past this point, including the early return and any exception
    // from a statement, so the window always matches the database.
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
    // The new count is the stored count plus the amount. For example, 3 stored and -5 gives -2, so
    // the row is deleted; 3 and +2 gives 5, so the row is updated.
    const int64_t number = exists ? sql.Int(QStringLiteral("NUMBER")) + amount : amount;
    sql.Close();
    // An existing row is deleted or updated. A new row is inserted only for a positive amount, so
    // subtracting an item that is not on the bill writes nothing.
    if (exists) {
        if (number <= 0) {
            sql.SetSql(QStringLiteral("delete from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM"));
        } else {
            sql.SetSql(
                QStringLiteral("update BILLITEM set NUMBER=:NUMBER where BILLNO=:BILLNO and ITEM=:ITEM"));
            sql.BindInt(QStringLiteral("NUMBER"), number);
        }
    } else if (amount > 0) {
        // The type, VAT and price are stored only when a row is first inserted. Later changes
        // alter NUMBER alone, so the original price is kept.
        sql.SetSql(QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                                  "values (:BILLNO, :ITEM, :ITEMTYPE, :NUMBER, :PRICE, :VAT)"));
        sql.BindInt(QStringLiteral("ITEMTYPE"), itemType);
        sql.BindInt(QStringLiteral("NUMBER"), amount);
        sql.BindMoney(QStringLiteral("PRICE"), price);
        sql.BindInt(QStringLiteral("VAT"), vat);
    } else {
        return; // nothing to take away
    }
    // The key parameters are bound last, because all three statements use them.
    sql.BindInt(QStringLiteral("BILLNO"), bill->BillNo);
    sql.BindText(QStringLiteral("ITEM"), item);
    sql.Execute();
    sql.Close();
}

void SetBillItemAmount(int32_t billNo, const QString& item, int64_t amount) {
    db::Query& sql = Sql();
    // A count of 0 or less removes the item. This function does not refresh any window; callers
    // use RefreshBill.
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

// Errors are swallowed throughout, so a failed read still leaves the window usable.
void RefreshBill(Tfbill* bill) {
    if (!bill)
        return;
    // Repainting is held off while the model resets and the selection is restored, so the grid is
    // not drawn in between.
    if (bill->dbgbill)
        bill->dbgbill->setUpdatesEnabled(false);
    std::vector<Tfbill::tbillrow> rows;
    try {
        // The total starts again at 0, so after a failed read it covers only the rows read before
        // the failure, the same rows the grid then shows.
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
            // The item total is the sum of Number × Price over the rows.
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
    // Repainting is turned back on even after a failure, since no exception escapes the blocks
    // above.
    if (bill->dbgbill)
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
    // A bill with a computer adds the session's current price and the price of its black-and-white
    // and colour pages to the item total.
    if (const tcomputer* computer = bill->Computer)
        total = MoneyAdd(MoneyAdd(total, computer->CurrentP),
                         MoneyAdd(PagesPriceMono(*computer), PagesPriceColor(*computer)));
    return total;
}

void UpdateBillInfo(Tfbill* bill) {
    if (!bill)
        return;
    // Both paths signal the bills grid, so the grid also follows bills whose windows have not been
    // shown yet.
    if (!bill->pcomputer) {
        // Not shown yet: its texts are set when its controls are made.
        emit BillsNotifier().BillsGridChanged();
        return;
    }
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
        // Change and Logout work only during a session. Undo works only outside one, and only when
        // the server configuration allows it.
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
    // The number of card lines follows the computer's cards first; then the computer is
    // recalculated and its session info is pushed.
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
    // Showing a hidden window goes through setVisible, which builds the controls on the first
    // show.
    if (bill->isHidden())
        bill->show();
    // A modal dialog already on screen is raised again afterwards, so the bill does not cover it.
    if (!bill->isActiveWindow())
        bill->activateWindow();
    bill->raise();
    // An open modal dialog stays above it.
    if (QWindow* modal = QGuiApplication::modalWindow())
        modal->raise();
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
    // Names are compared exactly, case included, and the first match in list order is returned.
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
        // Open bills carry negative numbers and are loaded in the order of those numbers. All rows
        // are read and the shared query is closed before any window is made.
        sql.SetSql(QStringLiteral("select BILLNO, BILLNAME from BILL where BILLNO<0 order by BILLNO"));
        sql.Open();
        for (; !sql.Eof(); sql.Next())
            rows.emplace_back(int32_t(sql.Int(QStringLiteral("BILLNO"))),
                              sql.Text(QStringLiteral("BILLNAME")));
        sql.Close();
    }
    for (const auto& [billNo, billName] : rows) {
        tcomputer* holder = nullptr;
        // Searches from the end, so when several computers hold the same number, the last one in
        // the list gets the bill.
        for (int i = ComputerList.Count() - 1; i >= 0 && !holder; --i)
            if (ComputerList.At(i)->BillNo == billNo)
                holder = ComputerList.At(i);
        new Tfbill(billNo, holder, billName); // owned by BillList
    }
    // The loop runs over a copy, so changes to ComputerList while bills are made do not disturb
    // it.
    const std::vector<tcomputer*> computers(ComputerList.begin(), ComputerList.end());
    for (tcomputer* computer : computers) {
        // Only computers that still carry a bill number but have no window are handled here.
        if (computer->BillNo == 0 || FindBillByComputer(computer))
            continue;
        // A computer still in a session gets a new bill at once.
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

// --- paid bills ---

namespace {

// Binds a value as it was read, NULL staying NULL.
void BindStored(db::Query& q, const QString& name, const QVariant& value) {
    // Each value is bound with the type it was read with; an invalid variant or any other type
    // becomes NULL.
    switch (value.typeId()) {
    case QMetaType::LongLong:
        q.BindInt(name, value.toLongLong());
        break;
    case QMetaType::Double:
        q.BindDouble(name, value.toDouble());
        break;
    case QMetaType::QString:
        q.BindText(name, value.toString());
        break;
    default:
        q.BindNull(name);
    }
}

// Copies the bill's rows of one table into another, value by value; the
// rows are read whole before the first insert.
void CopyBillRows(int32_t billNo, const QString& from, const QString& to, const QStringList& fields) {
    // The statements are built from the names given. For example, fields {A, B} from X to Y give
    // "select A, B from X where BILLNO=:BILLNO" and "insert into Y (BILLNO, A, B) values (:BILLNO,
    // :A, :B)".
    db::Query read(data->database, QStringLiteral("select ") + fields.join(QStringLiteral(", ")) +
                                       QStringLiteral(" from ") + from +
                                       QStringLiteral(" where BILLNO=:BILLNO"));
    read.BindInt(QStringLiteral("BILLNO"), billNo);
    read.Open();
    QStringList params;
    for (const QString& field : fields)
        params << QLatin1Char(':') + field;
    db::Query write(data->database, QStringLiteral("insert into ") + to + QStringLiteral(" (BILLNO, ") +
                                        fields.join(QStringLiteral(", ")) +
                                        QStringLiteral(") values (:BILLNO, ") +
                                        params.join(QStringLiteral(", ")) + QLatin1Char(')'));
    // Each row read is inserted under the same bill number, field by field.
    for (; !read.Eof(); read.Next()) {
        write.BindInt(QStringLiteral("BILLNO"), billNo);
        for (const QString& field : fields)
            BindStored(write, field, read.Value(field));
        write.Execute();
    }
}

void DeleteBillRows(int32_t billNo, const QString& table) {
    db::Query q(data->database,
                QStringLiteral("delete from ") + table + QStringLiteral(" where BILLNO=:BILLNO"));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    q.Execute();
}

} // namespace

// A bill counts as cancelled when CANCELLED has a row for it.
bool IsBillCancelled(int32_t billNo) {
    db::Query q(data->database, QStringLiteral("select BILLNO from CANCELLED where BILLNO=:BILLNO"));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    q.Open();
    return !q.Eof();
}

void CancelBill(int32_t billNo) {
    // Open bills have non-positive numbers and are rejected with an exception.
    if (billNo <= 0)
        throw std::invalid_argument("Only a paid bill can be cancelled");
    // Cancelling a bill a second time changes nothing.
    if (IsBillCancelled(billNo))
        return;
    db::Query q(data->database, QStringLiteral("select BILLNAME from BILL where BILLNO=:BILLNO"));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    q.Open();
    const QString name = q.Eof() ? QString() : q.Text(QStringLiteral("BILLNAME"));
    q.Close();
    // A missing bill, or one with an empty name, is left alone without an error.
    if (name.isEmpty())
        return;

    // Everything from here on is written in one transaction and committed together at the end.
    db::Transaction transaction(data->database);
    q.SetSql(QStringLiteral("insert into CANCELLED (BILLNO, BILLNAME, USERNAME, CTIME) "
                            "values (:BILLNO, :BILLNAME, :USERNAME, :CTIME)"));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    q.BindText(QStringLiteral("BILLNAME"), name);
    q.BindText(QStringLiteral("USERNAME"), GetUserNameText());
    q.BindDateTime(QStringLiteral("CTIME"), lumoraclock::Now());
    q.Execute();

    q.SetSql(QStringLiteral("update BILL set BILLNAME=:BILLNAME where BILLNO=:BILLNO"));
    // The bill keeps its row but is renamed to the text BillNumberText gives for it.
    q.BindText(QStringLiteral("BILLNAME"), BillNumberText(billNo, true));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    q.Execute();

    // Each table's rows are copied before they are deleted; the bill's TRANSACTION rows are only
    // deleted.
    DeleteBillRows(billNo, QStringLiteral("TRANSACTION"));
    CopyBillRows(billNo, QStringLiteral("BILLITEM"), QStringLiteral("CANCELLEDITEM"),
                 {QStringLiteral("ITEM"), QStringLiteral("ITEMTYPE"), QStringLiteral("REFNR"),
                  QStringLiteral("NUMBER"), QStringLiteral("PRICE"), QStringLiteral("VAT")});
    DeleteBillRows(billNo, QStringLiteral("BILLITEM"));
    CopyBillRows(billNo, QStringLiteral("BILLPAYMENT"), QStringLiteral("CANCELLEDPAYMENT"),
                 {QStringLiteral("PORDER"), QStringLiteral("PAYMENT"), QStringLiteral("AMOUNT")});
    DeleteBillRows(billNo, QStringLiteral("BILLPAYMENT"));
    transaction.Commit();
}

// --- what the operator does in the window ---

void Tfbill::ConnectActions() {
    // Every handler runs inside Guarded.
    connect(eabbrev, &QLineEdit::textChanged, this, [this] { Guarded([this] { eabbrevChange(); }); });
    connect(cbitem, &QComboBox::activated, this, [this] { Guarded([this] { cbitemSelect(); }); });
    connect(enumber, &QLineEdit::textChanged, this, [this] { Guarded([this] { enumberChange(); }); });
    // Connects a button's click to a member handler, also run inside Guarded.
    const auto click = [this](QAbstractButton* button, void (Tfbill::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    click(bbadd, &Tfbill::bbaddClick);
    click(bbsubtract, &Tfbill::bbsubtractClick);
    click(sbupm, &Tfbill::sbupmClick);
    click(sbdownm, &Tfbill::sbdownmClick);
    click(sbupc, &Tfbill::sbupcClick);
    click(sbdownc, &Tfbill::sbdowncClick);
    click(bbchange, &Tfbill::bbchangeClick);
    click(bblogout, &Tfbill::bblogoutClick);
    click(bbundo, &Tfbill::bbundoClick);
    click(bbmerge, &Tfbill::bbmergeClick);
    click(bbpay, &Tfbill::bbpayClick);
    connect(dbgbill, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            Guarded([this] { dbgbillDblClick(); });
    });
    // The window filters keys for these four controls so that Enter and Delete act as handled
    // below.
    for (QWidget* control : {static_cast<QWidget*>(eabbrev), static_cast<QWidget*>(cbitem),
                             static_cast<QWidget*>(enumber), static_cast<QWidget*>(dbgbill)})
        control->installEventFilter(this);
}

bool Tfbill::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // In the grid, Enter edits the current row when there are rows and is consumed even when there
    // are none; Delete asks to remove the current item.
    if (watched == dbgbill) {
        if (enter) {
            if (!Rows().empty())
                Guarded([this] { EditCurrentItem(); });
            return true;
        }
        if (key == Qt::Key_Delete) {
            Guarded([this] { FormShortCut(); });
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    // Enter in any control of the add panel works like the Add button.
    if (enter && (watched == eabbrev || watched == cbitem || watched == enumber)) {
        Guarded([this] { bbaddClick(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Tfbill::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only shows made by the program reset the panel and reload the price list. Spontaneous shows
    // from the window system leave what the operator typed.
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
}

void Tfbill::FormShow() {
    ResetAddPanel();
    pcomputer->setVisible(Computer != nullptr);
    if (Computer)
        lcomputer->setText(Computer->ComputerName);
    // The price list is loaded fresh on each show. The combo's indexes match m_entries because
    // both are filled in the same order.
    cbitem->clear();
    m_entries.clear();
    enumberChange();
    if (!::data)
        return; // no database: nothing to offer
    db::Query& sql = Sql();
    sql.SetSql(QStringLiteral("select ITEM, ABBREV, PRICE, VAT from PRICELIST order by ITEM"));
    try {
        sql.Open();
        // Entries are sorted by ITEM as the query returns them.
        for (; !sql.Eof(); sql.Next())
            m_entries.emplace_back(sql.Text(QStringLiteral("ITEM")), sql.Text(QStringLiteral("ABBREV")),
                                   sql.Money(QStringLiteral("PRICE")), int(sql.Int(QStringLiteral("VAT"))));
    } catch (...) {
        // The shared query is closed before the error passes on, so the next helper can use it.
        sql.Close();
        throw;
    }
    sql.Close();
    for (const tbillitem& entry : m_entries)
        cbitem->addItem(FormatText(QStringLiteral("%s  (%s)"), {entry.Item, MoneyText(entry.Price)}));
    // No entry is chosen at first, so Add and Subtract start disabled.
    cbitem->setCurrentIndex(-1);
    enumberChange();
}

void Tfbill::ResetAddPanel() {
    eabbrev->setText(QString());
    enumber->setText(QStringLiteral("1"));
    enumberChange();
    eabbrev->setFocus();
}

const tbillitem* Tfbill::ChosenItem() const {
    const int index = cbitem ? cbitem->currentIndex() : -1;
    return index >= 0 && index < int(m_entries.size()) ? &m_entries[size_t(index)] : nullptr;
}

void Tfbill::eabbrevChange() {
    const QString text = eabbrev->text();
    int found = -1;
    // Searching from the end means the last entry with that abbreviation wins; no match gives -1
    // and clears the choice.
    for (int i = int(m_entries.size()) - 1; i >= 0 && found < 0; --i)
        if (m_entries[size_t(i)].Abbrev == text)
            found = i;
    cbitem->setCurrentIndex(found);
    enumberChange();
}

void Tfbill::cbitemSelect() {
    if (const tbillitem* entry = ChosenItem())
        eabbrev->setText(entry->Abbrev); // runs the lookup when the text changes
    enumberChange();
}

void Tfbill::enumberChange() {
    // toInt gives 0 for text that is not a number, so "abc" or "0" disables both buttons just as
    // no chosen item does.
    const bool enabled = ChosenItem() && enumber->text().toInt() > 0;
    bbadd->setEnabled(enabled);
    bbsubtract->setEnabled(enabled);
}

void Tfbill::AddChosen(int sign) {
    const tbillitem* entry = ChosenItem();
    if (!bbadd->isEnabled() || !entry)
        return;
    const tbillitem chosen = *entry;
    // Price-list items are added with type 0. Subtract makes the amount negative; for example, 2
    // becomes -2.
    AddBillItem(this, chosen.Item, 0, chosen.Vat, chosen.Price, sign * int64_t(enumber->text().toInt()));
    ResetAddPanel();
}

void Tfbill::bbaddClick() {
    AddChosen(1);
}

void Tfbill::bbsubtractClick() {
    AddChosen(-1);
}

void Tfbill::dbgbillDblClick() {
    EditCurrentItem();
}

void Tfbill::EditCurrentItem() {
    const std::vector<tbillrow>& rows = Rows();
    if (rows.empty())
        return;
    // With no current row (-1), the first row is taken.
    const int current = std::clamp(dbgbill->currentIndex().row(), 0, int(rows.size()) - 1);
    const tbillrow row = rows[size_t(current)];
    int64_t amount = row.Number;
    // A cancelled dialog or an unchanged amount writes nothing and skips the refresh.
    if (!EditItemAmount(row.Item, amount, row.Price) || amount == row.Number)
        return;
    // The refresh also runs when the statement fails, so the grid shows what the database holds.
    struct trefresh {
        Tfbill* bill;
        ~trefresh() { RefreshBill(bill); } // also after a failed statement
    } refresh{this};
    SetBillItemAmount(BillNo, row.Item, amount);
}

void Tfbill::FormShortCut() {
    const std::vector<tbillrow>& rows = Rows();
    if (rows.empty())
        return;
    const int current = std::clamp(dbgbill->currentIndex().row(), 0, int(rows.size()) - 1);
    const QString item = rows[size_t(current)].Item;
    // Nothing is deleted unless the operator confirms.
    if (!Confirm(ResFormat(rsRemoveItemQuestion, {item, BillName})))
        return;
    struct trefresh {
        Tfbill* bill;
        ~trefresh() { RefreshBill(bill); }
    } refresh{this};
    DeleteBillItem(BillNo, item);
}

namespace {

// The printed count plus its correction stays at 0 or above, and the
// correction within the counter's range.
void Correct(int32_t pages, int32_t& correction, int step) {
    // The correction is widened before adding, so the step cannot overflow 32 bits.
    const int64_t next = int64_t(correction) + step;
    // Counting down stops when the printed count plus the correction is 0 or less. For example, 5
    // pages with a correction of -5 stay at -5, while counting up is always allowed.
    if (step < 0 && int64_t(pages) + correction <= 0)
        return;
    // A step that would leave the 32-bit range is ignored.
    if (next > INT32_MAX || next < INT32_MIN)
        return;
    correction = int32_t(next);
}

} // namespace

void Tfbill::sbupmClick() {
    if (!Computer)
        return;
    Correct(Computer->PrnPagesMono, Computer->CorrectionMono, 1);
    UpdateBillInfo(this);
}

void Tfbill::sbdownmClick() {
    if (!Computer)
        return;
    Correct(Computer->PrnPagesMono, Computer->CorrectionMono, -1);
    UpdateBillInfo(this);
}

void Tfbill::sbupcClick() {
    if (!Computer)
        return;
    Correct(Computer->PrnPagesColor, Computer->CorrectionColor, 1);
    UpdateBillInfo(this);
}

void Tfbill::sbdowncClick() {
    if (!Computer)
        return;
    Correct(Computer->PrnPagesColor, Computer->CorrectionColor, -1);
    UpdateBillInfo(this);
}

void Tfbill::bbchangeClick() {
    if (!Computer || !IsInSession(*Computer))
        return;
    // The dialog starts from the session as it stands.
    tcomputerdialogresult result;
    // The dialog starts from the session as it stands, with the cards given by their IDs.
    result.Computer = Computer;
    result.CustomerName = Computer->CustomerName;
    for (const tcard& card : Computer->Cards)
        result.Cards.push_back(card.CID);
    result.LimitType = Computer->LimitT;
    result.LimitValue = Computer->LimitV;
    result.Discount = Computer->Discount;
    if (!ExecuteComputerDialog({Computer->ComputerName}, tr("Change"), true, result))
        return;
    // The dialog listed this bill's computer only.
    ChangeSession(*Computer, result.Discount, result.LimitType, result.CustomerName, result.Cards,
                  result.LimitValue);
}

void Tfbill::bblogoutClick() {
    if (Computer)
        LogoutComputer(*Computer, false);
}

void Tfbill::bbundoClick() {
    if (Computer)
        UndoLogout(*Computer);
}

void Tfbill::bbmergeClick() {
    ExecuteMergeDialog(this);
}

void Tfbill::bbpayClick() {
    // The bill's pay dialog is open already: ExecutePayDialog brings it to
    // the front, without asking anything first.
    if (!OpenPayDialog(this) && Computer && IsInSession(*Computer)) {
        if (!Confirm(ResText(rsLogoffBeforePayment)))
            return;
        LogoutComputer(*Computer, false);
    }
    ExecutePayDialog(this);
}

QDialogButtonBox* OkCancelButtons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel) {
    auto* buttons = new QDialogButtonBox(dialog);
    // The texts are translated in the "Tfbill" context. OK is the default button, and the box
    // accepts or rejects the dialog.
    ok = buttons->addButton(QCoreApplication::translate("Tfbill", "OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("bok"));
    ok->setDefault(true);
    cancel =
        buttons->addButton(QCoreApplication::translate("Tfbill", "Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("bcancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
