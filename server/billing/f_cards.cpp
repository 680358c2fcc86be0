/*
 * Reads the card types and the CARD table, and shows the prepaid cards in a modal list.
 * LoadCardTypes fills CardTypeList at start-up; the new-card dialog sells from it, and InsertCard
 * writes the CARD row. Each open Tfcards is registered in OpenCardLists for its lifetime, so
 * RefreshCardLists, which InsertCard calls, reloads every open list. A list reloads through
 * tcardsmodel::Load and then selects the card that was current before.
 */
#include "server/billing/f_cards.h"

#include "common/clock.h"
#include "common/qkutils.h"
#include "platform/database/database.h"
#include "server/billing/f_cardnew.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

// Card types in DESCRIPTION order. Its indexes match the entries of the new-card dialog's type
// choice.
std::vector<tcard> CardTypeList;

// The CARD rows as the card list shows them.
class tcardsmodel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    struct trow {
        int32_t CID = 0;
        timestamp Created = 0;
        int64_t Amount = 0;
        int64_t Balance = 0;
        QString Holder;
        QString Note;
    };
    std::vector<trow> rows;

    // Rows are read into a local vector first, so a failing query raises before the model is reset
    // and the rows shown stay as they were.
    void Load() {
        std::vector<trow> fresh;
        ::data->Connect();
        // Highest CID first.
        db::Query q(
            ::data->database,
            QStringLiteral("select CID, CREATED, AMOUNT, BALANCE, HOLDER, NOTE from CARD order by CID desc"));
        for (q.Open(); !q.Eof(); q.Next())
            fresh.push_back({int32_t(q.Int(QStringLiteral("CID"))), q.DateTime(QStringLiteral("CREATED")),
                             q.Int(QStringLiteral("AMOUNT")), q.Int(QStringLiteral("BALANCE")),
                             q.Text(QStringLiteral("HOLDER")), q.Text(QStringLiteral("NOTE"))});
        beginResetModel();
        rows = std::move(fresh);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(rows.size()))
            return {};
        const trow& row = rows[size_t(index.row())];
        // The amount and balance columns are right-aligned; the others are left-aligned.
        if (role == Qt::TextAlignmentRole)
            return index.column() == 2 || index.column() == 3
                       ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                       : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0:
            return FormatCardNumber(row.CID);
        case 1:
            return DateTimeText(row.Created);
        case 2:
            return QString::number(row.Amount);
        case 3:
            return QString::number(row.Balance);
        case 4:
            return row.Holder;
        case 5:
            return row.Note;
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
        case 0:
            // Titles are translated in the Tfcards context.
            return Tfcards::tr("Card number");
        case 1:
            return Tfcards::tr("Created");
        case 2:
            return Tfcards::tr("Amount");
        case 3:
            return Tfcards::tr("Balance");
        case 4:
            return Tfcards::tr("Holder");
        case 5:
            return Tfcards::tr("Note");
        default:
            return {};
        }
    }

    // The short date and the long time, the time left out at midnight.
    static QString DateTimeText(timestamp t) {
        // Example: a card created exactly at 00:00:00 shows only its date, while one created at
        // 00:00:01 shows its date and time.
        const QLocale locale;
        const QDateTime at = lumoraclock::ToDateTime(t);
        QString text = locale.toString(at.date(), locale.dateFormat(QLocale::ShortFormat));
        if (at.time() != QTime(0, 0))
            text += QLatin1Char(' ') +
                    locale.toString(at.time(), TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
        return text;
    }
};

namespace {

// The card lists open now (InsertCard refreshes them).
std::vector<Tfcards*> OpenCardLists;

} // namespace

// Errors are swallowed here, so a failing CARDTYPE read never stops start-up.
void LoadCardTypes() {
    try {
        data->Connect();
        db::Query& sql = data->sql;
        sql.SetSql(QStringLiteral("select DESCRIPTION, AMOUNT, PRICE from CARDTYPE order by DESCRIPTION"));
        // The inner handler closes the shared query before the error reaches the outer one.
        try {
            for (sql.Open(); !sql.Eof(); sql.Next()) {
                tcard type;
                type.Description = sql.Text(QStringLiteral("DESCRIPTION"));
                type.Amount = int32_t(sql.Int(QStringLiteral("AMOUNT")));
                type.Price = sql.Money(QStringLiteral("PRICE"));
                // Appended to whatever the list already holds.
                CardTypeList.push_back(type);
            }
        } catch (...) {
            sql.Close();
            throw;
        }
        sql.Close();
    } catch (...) {
        // The server runs with the card types read so far.
    }
}

// An unknown card gives 0, the same value as a card with no balance left.
int32_t GetCardBalance(int32_t cid) {
    data->Connect();
    db::Query& sql = data->sql;
    sql.SetSql(QStringLiteral("select BALANCE from CARD where CID=:CID"));
    sql.BindInt(QStringLiteral("CID"), cid);
    sql.Open();
    const int32_t balance = sql.Eof() ? 0 : int32_t(sql.Int(QStringLiteral("BALANCE")));
    sql.Close();
    return balance;
}

void InsertCard(int32_t cid, int32_t amount, const QString& description, const QString& holder,
                const QString& note) {
    data->Connect();
    db::Query& sql = data->sql;
    sql.SetSql(QStringLiteral("insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE, HOLDER, NOTE) "
                              "values (:CID, :CREATED, :DESCRIPTION, :AMOUNT, :BALANCE, :HOLDER, :NOTE)"));
    sql.BindInt(QStringLiteral("CID"), cid);
    sql.BindDateTime(QStringLiteral("CREATED"), lumoraclock::Now());
    sql.BindText(QStringLiteral("DESCRIPTION"), description);
    sql.BindInt(QStringLiteral("AMOUNT"), amount);
    // A new card's balance starts at its full amount.
    sql.BindInt(QStringLiteral("BALANCE"), amount);
    sql.BindText(QStringLiteral("HOLDER"), holder);
    sql.BindText(QStringLiteral("NOTE"), note);
    try {
        sql.Execute();
    } catch (...) {
        // Closed before the rethrow, so the shared query is free for its next user.
        sql.Close();
        throw;
    }
    sql.Close();
    // Every open card list reloads to show the new row.
    RefreshCardLists();
}

void RefreshCardLists() {
    for (Tfcards* list : OpenCardLists)
        list->RefreshCards();
}

// --- the card list ---

Tfcards::Tfcards(QWidget* parent)
    : QDialog(parent ? parent : QApplication::activeWindow()) {
    setObjectName(QStringLiteral("fcards"));
    setWindowTitle(tr("Prepaid cards"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    dbgcard = new QTableView(this);
    dbgcard->setObjectName(QStringLiteral("dbgcard"));
    m_cards = new tcardsmodel(this);
    dbgcard->setModel(m_cards);
    dbgcard->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgcard->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgcard->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgcard->verticalHeader()->hide();
    dbgcard->verticalHeader()->setDefaultSectionSize(20);
    // Base widths; the loop below widens any column whose title needs more room.
    const int widths[] = {72, 140, 48, 48, 195, 196};
    // At least as wide as the column's title.
    for (int column = 0; column < 6; ++column)
        dbgcard->setColumnWidth(
            column, std::max(widths[column], dbgcard->horizontalHeader()->sectionSizeHint(column)));
    dbgcard->horizontalHeader()->setStretchLastSection(true);

    bbnew = new QPushButton(tr("New card"), this);
    bbnew->setObjectName(QStringLiteral("bbnew"));
    bclose = new QPushButton(tr("Close"), this);
    bclose->setObjectName(QStringLiteral("bclose"));
    // Errors from the new-card path are handled by Guarded and do not leave the slot.
    connect(bbnew, &QPushButton::clicked, this, [this] { Guarded([this] { bbnewClick(); }); });
    connect(bclose, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bbnew);
    buttons->addStretch(1);
    buttons->addWidget(bclose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgcard, 1);
    layout->addLayout(buttons);
    // The list keeps one fixed size; the table scrolls within it.
    setFixedSize(800, 420);

    FormCreate();
}

Tfcards::~Tfcards() {
    FormDestroy();
}

void Tfcards::FormCreate() {
    // Registered so that RefreshCardLists reaches this list until FormDestroy removes it.
    OpenCardLists.push_back(this);
    RefreshCards();
}

void Tfcards::FormDestroy() {
    OpenCardLists.erase(std::remove(OpenCardLists.begin(), OpenCardLists.end(), this), OpenCardLists.end());
}

void Tfcards::RefreshCards() {
    const QModelIndex current = dbgcard->currentIndex();
    // The current card is remembered by CID before Load resets the model, and the row holding it
    // is selected again afterwards. Example: with CID 17 current in row 0, a new card 18 is listed
    // first, so 17 moves to row 1 and row 1 becomes current.
    const int32_t cid = current.isValid() ? m_cards->rows[size_t(current.row())].CID : 0;
    try {
        m_cards->Load();
    } catch (...) {
        // The list shows what it showed.
        return;
    }
    for (size_t i = 0; i < m_cards->rows.size(); ++i)
        if (m_cards->rows[i].CID == cid)
            dbgcard->setCurrentIndex(m_cards->index(int(i), 0));
}

void Tfcards::bbnewClick() {
    // Without card types the new-card dialog would have nothing to sell.
    if (CardTypeList.empty()) {
        ShowError(ResText(rsNoCardTypes));
        return;
    }
    {
        // The dialog is freed at the end of the block, and the list reloads whether or not a card
        // was sold.
        const auto dialog = std::make_unique<Tfcardnew>(this);
        dialog->exec();
    }
    RefreshCards();
}

void ShowCards(const QRect& over) {
    const auto dialog = std::make_unique<Tfcards>();
    // Example: over spans y 100 to 499 and the dialog is 420 high. Centred, its top would be about
    // 90, so it is moved down to 100. An invalid rect leaves the dialog where it would open by
    // default.
    if (over.isValid()) {
        QRect place(QPoint(), dialog->size());
        place.moveCenter(over.center());
        place.moveTop(std::max(place.top(), over.top()));
        dialog->move(place.topLeft());
    }
    dialog->exec();
}
