/*
 * Builds and runs the server's configuration dialog: five tab pages made in code, filled by
 * FormCreate from ServerConfig and the tariff globals, and written back by WriteSettings. The two
 * tariff tables are tpricegrid widgets whose To column follows the next row's From on every
 * keystroke. The discount and card-type tables use tdatasetmodel, which keeps at most one pending
 * row and writes it when the cursor leaves it; the price list is shown read-only by
 * tpricelistmodel. OK goes through done(): pending rows are posted, FormCloseQuery checks the
 * inputs, WriteSettings stores them in one transaction, then the dialog closes.
 */
#include "server/admin/f_configuration.h"

#include "server/admin/f_menuitem.h"
#include "server/admin/f_receipt.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// Stored multi-line texts and the tariff text separate their lines with CR LF.
const QString CRLF = QStringLiteral("\r\n");

// Sets the object name and returns the same pointer, so that creating and naming a widget fit in
// one expression, as the page builders use it.
template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* Label(const QString& text, QWidget* parent, const char* name = nullptr) {
    auto* label = new QLabel(parent);
    // Plain text format keeps characters such as < in a translated caption from being read as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (name)
        label->setObjectName(QLatin1String(name));
    return label;
}

// A zero maxLength or width leaves the QLineEdit defaults in place: a limit of 32767 characters
// and a width chosen by the layout.
QLineEdit* Edit(QWidget* parent, const char* name, int maxLength = 0, int width = 0) {
    auto* edit = Named(new QLineEdit(parent), name);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    if (width > 0)
        edit->setFixedWidth(width);
    return edit;
}

// An integer as typed, or the fallback when the text is not one.
int IntOr(const QString& text, int fallback) {
    bool ok = false;
    // Surrounding blanks are ignored: " 12 " gives 12, while "12a" or an empty text gives the
    // fallback.
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

money MoneyOr(const QString& text, money fallback) {
    money value = 0;
    // The fallback is returned whenever TryStrToCurr refuses the text; the checks pass -MoneyOne
    // as fallback, so text that cannot be read fails a "not below zero" test.
    return TryStrToCurr(text, value) ? value : fallback;
}

// A memo's lines joined by CR LF, and the stored CR LF text for a memo.
QString MemoText(const QPlainTextEdit* memo) {
    QString text = memo->toPlainText();
    // QPlainTextEdit separates lines with \n; each becomes CR LF, so "a\nb" is stored as "a\r\nb".
    text.replace(QLatin1Char('\n'), CRLF);
    return text;
}

void SetMemoText(QPlainTextEdit* memo, QString text) {
    // Only CR LF pairs turn back into line breaks; a lone CR or LF in the stored text is shown as
    // it is.
    text.replace(CRLF, QStringLiteral("\n"));
    memo->setPlainText(text);
}

// A memo that takes at most this many characters.
void LimitMemo(QPlainTextEdit* memo, int maxLength) {
    // Setting the cut text inside the textChanged handler emits textChanged again; that second
    // call finds the text within the limit and returns, so the handler does not loop. The cursor
    // goes back where it was, clipped to the limit: with a limit of 300, typing a 301st character
    // at the end leaves the cursor at 300. setPlainText also clears the memo's undo history.
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, maxLength] {
        const QString text = memo->toPlainText();
        if (text.size() <= maxLength)
            return;
        QTextCursor cursor = memo->textCursor();
        const int position = qMin(cursor.position(), maxLength);
        memo->setPlainText(text.left(maxLength));
        cursor = memo->textCursor();
        cursor.setPosition(position);
        memo->setTextCursor(cursor);
    });
}

// A disabled edit, list or grid is painted in the button face colour.
void ButtonFaceWhenDisabled(QWidget* widget) {
    QPalette palette = widget->palette();
    // Only the Disabled Base colour is changed, taken from the active Button colour, so the
    // enabled look stays as the style paints it.
    palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Button));
    widget->setPalette(palette);
}

// The seven rounding steps, each item carrying its mode; a stored mode
// outside them selects 1.00.
void FillRounding(QComboBox* list, int mode) {
    list->clear();
    // Each item's data carries its mode, so SelectedMode reads the mode and not merely the row;
    // RoundingStepText gives the caption of mode m.
    for (int m = 0; m <= 6; ++m)
        list->addItem(RoundingStepText(m), m);
    list->setCurrentIndex(mode >= 0 && mode <= 6 ? mode : 4);
}

int SelectedMode(const QComboBox* list) {
    // With nothing selected the index is -1 and the empty item data would read as 0, so the
    // default mode 4 is returned instead.
    return list->currentIndex() < 0 ? 4 : list->currentData().toInt();
}

void FillVATCodes(QComboBox* list, int vatClass) {
    // The codes 0, 1 and 2 are both the text and the index; a stored class outside that range
    // leaves nothing selected, and WriteSettings then stores the index -1.
    list->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    list->setCurrentIndex(vatClass >= 0 && vatClass <= 2 ? vatClass : -1);
}

QString CurrencySign() {
    // The currency symbol of the default QLocale, shown beside the price edits and in the tariff
    // grids' price column header.
    return QLocale().currencySymbol();
}

// The delegate of the configuration's grids: Enter commits the cell and
// goes no further (it must not press the dialog's default button), then
// runs the grid's own Enter handling when there is one.
class tgriddelegate : public QStyledItemDelegate {
public:
    // priceGrid is null for the discount and card-type grids; the delegate then only changes what
    // Enter does.
    tgriddelegate(QAbstractItemView* view, tpricegrid* priceGrid)
        : QStyledItemDelegate(view)
        , m_priceGrid(priceGrid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // The default editor of a text cell is a QLineEdit; only then, and only in a tariff grid,
        // is every keystroke linked to the grid.
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && m_priceGrid) {
            // To follows From while the operator types.
            tpricegrid* grid = m_priceGrid;
            const int row = index.row();
            const int column = index.column();
            QObject::connect(line, &QLineEdit::textEdited, grid, [grid, row, column](const QString& text) {
                grid->SetEditText(row, column, text);
            });
        }
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // The cell takes the text as it is typed; giving it back would move
        // the cursor.
        auto* line = qobject_cast<QLineEdit*>(editor);
        // When the cell already holds the editor's text the editor is left alone; a text that
        // differs, for instance one moved in by Load or Delete, is still written into the open
        // editor.
        if (line && line->text() == index.data(Qt::EditRole).toString())
            return;
        QStyledItemDelegate::setEditorData(editor, index);
    }

protected:
    // The delegate filters the events of each editor it creates, so a key pressed in an editor
    // arrives here before the editor or the dialog sees it.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                auto* editor = qobject_cast<QWidget*>(object);
                // commitData comes before closeEditor so the text reaches the model before the
                // editor goes; EnterKey comes last so it moves on from the committed cell.
                // Returning true swallows the key.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                if (m_priceGrid)
                    m_priceGrid->EnterKey();
                return true;
            }
        }
        // Other keys, Tab and Escape included, keep the base delegate's handling.
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    // Null when the delegate serves a table grid rather than a tariff grid.
    tpricegrid* m_priceGrid;
};

// Puts the text of a grid's open cell editor into its cell and closes the
// editor, as leaving the cell does. False, with the editor left open on its
// text, when the cell refuses the text.
bool CommitEditor(QAbstractItemView* grid) {
    const QModelIndex cell = grid->currentIndex();
    // Only a QLineEdit open on the current cell counts; with no editor there is nothing to commit
    // and the call succeeds.
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(cell));
    if (!editor)
        return true;
    // The model refuses text it cannot read; tdatasetmodel shows its own error then, and the
    // editor is left open for correction.
    if (!grid->model()->setData(cell, editor->text(), Qt::EditRole))
        return false;
    // closeEditor is emitted in the delegate's name, so the view closes the editor as when the
    // cell is left, without committing a second time.
    emit grid->itemDelegateForIndex(cell)->closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

// Runs a handler of the dialog on a button's click, its errors shown.
template <class F> void OnClick(QPushButton* button, QObject* context, F handler) {
    // The handler is copied into the slot, and the connection ends when the context object is
    // destroyed.
    QObject::connect(button, &QPushButton::clicked, context, [handler] { Guarded(handler); });
}

} // namespace

// --- the tariff text ---

QString FixedMoneyText(money value) {
    // Formats an amount with exactly two decimals, using the default locale's decimal point and
    // minus sign; money counts hundredths of a cent, so value / 100 is cents. 12345 gives 123
    // cents, "1.23"; 12350 gives 124 cents, "1.24"; -12350 gives "-1.24"; -49 rounds to 0 cents
    // and shows "0.00" without a sign.
    const bool negative = value < 0;
    // Subtracting in unsigned arithmetic takes the magnitude even of the most negative value,
    // whose negation as a signed number would overflow.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    const uint64_t cents = (magnitude + 50) / 100; // half away from zero
    const QLocale locale;
    const QString text = QString::number(cents / 100) + locale.decimalPoint() +
                         QString::number(cents % 100).rightJustified(2, QLatin1Char('0'));
    return negative && cents != 0 ? locale.negativeSign() + text : text;
}

// Builds the stored Price text: the mode on the first line, then for mode 1 the price per hour as
// it was typed, and for modes 2 and 3 the loaded price per hour as CurrToStr writes it followed by
// one From\Price line per grid row, each line ending in CR LF. Mode 2 with grid rows (0, 1.00) and
// (30, 0.80) gives "2", the price, "0\1.00" and "30\0.80". The row texts are taken as typed, not
// reformatted; any other mode gives empty text.
QString TariffText(int mode, const QString& pricePerHourText, money loadedPricePerHour,
                   const std::vector<ttarifftextrow>& rows) {
    switch (mode) {
    case 1:
        return QStringLiteral("1") + CRLF + pricePerHourText + CRLF;
    case 2:
    case 3: {
        QString text = QString::number(mode) + CRLF + CurrToStr(loadedPricePerHour) + CRLF;
        for (const ttarifftextrow& row : rows)
            text += row.From + QLatin1Char('\\') + row.Price + CRLF;
        return text;
    }
    default:
        return {};
    }
}

// --- tariff grid ---

tpricegrid::tpricegrid(bool byTime, QWidget* parent)
    : QTableWidget(1, 3, parent)
    , m_byTime(byTime) {
    // Column 0 is From, column 1 the derived To, column 2 the price per hour; the units are hours
    // in the time-of-day grid and minutes in the elapsed-time grid.
    setHorizontalHeaderLabels({ResText(byTime ? rsFromHours : rsFromMinutes),
                               ResText(byTime ? rsToHours : rsToMinutes),
                               ResFormat(rsPricePerHourTariff, {CurrencySign()})});
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // CurrentChanged opens the editor as soon as the cursor reaches a cell, so a cell is typed
    // into directly.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::AnyKeyPressed |
                    QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The grid is its own delegate's price grid, so typed text reaches SetEditText and Enter
    // reaches EnterKey.
    setItemDelegate(new tgriddelegate(this, this));
    ButtonFaceWhenDisabled(this);
    // Gives the single empty row its fixed cells before anything is loaded.
    UpdateGrid();
}

bool tpricegrid::IsCellFixed(int row, int column) const {
    // The To column is always derived; in the elapsed-time grid the first From is fixed as well,
    // since UpdateGrid writes 0 there.
    return column == 1 || (!m_byTime && row == 0 && column == 0);
}

QTableWidgetItem* tpricegrid::Cell(int row, int column) {
    // An empty QTableWidget cell has no item; it is created on first use so text, flags and
    // background can be set on any cell.
    QTableWidgetItem* cell = item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem;
        setItem(row, column, cell);
    }
    return cell;
}

QString tpricegrid::Text(int row, int column) const {
    // A cell without an item reads as empty, without creating one.
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

void tpricegrid::SetText(int row, int column, const QString& text) {
    QTableWidgetItem* cell = Cell(row, column);
    // Writing only on a change keeps UpdateGrid's rewrite of every To cell from signalling cells
    // that did not change, which would otherwise reach an open editor on every keystroke.
    if (cell->text() != text)
        cell->setText(text);
}

void tpricegrid::PaintFixed() {
    for (int row = 0; row < rowCount(); ++row)
        for (int column = 0; column < columnCount(); ++column) {
            QTableWidgetItem* cell = Cell(row, column);
            // Fixed cells lose the selectable and editable flags and take the button colour; the
            // others get both flags back, which also sets up newly inserted rows and newly created
            // items.
            if (IsCellFixed(row, column)) {
                cell->setFlags(Qt::ItemIsEnabled);
                cell->setBackground(palette().button());
            } else {
                cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
                cell->setBackground(QBrush());
            }
        }
}

std::vector<ttarifftextrow> tpricegrid::Rows() const {
    // One From and price pair per row, as typed, for TariffText; the To column is not stored since
    // it follows from the next From.
    std::vector<ttarifftextrow> rows;
    for (int row = 0; row < rowCount(); ++row)
        rows.push_back({Text(row, 0), Text(row, 2)});
    return rows;
}

void tpricegrid::Load(const std::vector<ttariffrow>& rows) {
    // An empty tariff still shows one empty row.
    setRowCount(rows.empty() ? 1 : int(rows.size()));
    // Every cell is cleared first, so rows kept from an earlier load hold no old text.
    for (int row = 0; row < rowCount(); ++row)
        for (int column = 0; column < columnCount(); ++column)
            SetText(row, column, QString());
    for (size_t i = 0; i < rows.size(); ++i) {
        // From is written as a number and the price with FixedMoneyText: Start 30 with Price 8000
        // shows "30" and "0.80".
        SetText(int(i), 0, QString::number(rows[i].Start));
        SetText(int(i), 2, FixedMoneyText(rows[i].Price));
    }
    PaintFixed();
    // The cursor stands on its cell without marking it until the grid is
    // used.
    selectionModel()->setCurrentIndex(model()->index(0, m_byTime ? 0 : 2), QItemSelectionModel::NoUpdate);
    UpdateGrid();
}

void tpricegrid::SetEditText(int row, int column, const QString& text) {
    // Called from the open editor on every keystroke; a row outside the grid is ignored.
    if (row < 0 || row >= rowCount())
        return;
    SetText(row, column, text);
    UpdateGrid();
}

// Recomputes the derived cells: each row's To is the next row's From, and the last row's To is the
// first From in the time-of-day grid or "-" in the elapsed-time grid. Time-of-day Froms 6 and 18
// give To 18 and 6; elapsed Froms 0 and 30 give To 30 and "-".
void tpricegrid::UpdateGrid() {
    const int last = rowCount() - 1;
    // A grid with no rows has nothing to derive.
    if (last < 0)
        return;
    // The elapsed-time tariff starts at 0 minutes whatever the first row held.
    if (!m_byTime)
        SetText(0, 0, QStringLiteral("0"));
    for (int row = 0; row < last; ++row)
        SetText(row, 1, Text(row + 1, 0));
    SetText(last, 1, m_byTime ? Text(0, 0) : QStringLiteral("-"));
    // Repaints the fixed cells so that cells created by the writes above get their flags.
    PaintFixed();
}

bool tpricegrid::SelectCell(int row, int column) {
    // Returns whether the cursor moved; a cell outside the grid is refused.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return false;
    if (!IsCellFixed(row, column)) {
        setCurrentCell(row, column);
        return true;
    }
    // A fixed cell is passed over sideways in the current row; straight up
    // or down onto it the move is refused.
    const int current = currentColumn();
    if (column > current)
        return SelectCell(currentRow(), column + 1);
    if (column < current)
        return SelectCell(currentRow(), column - 1);
    return false;
}

QModelIndex tpricegrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Takes the view's own target for an arrow, Tab or Home/End move, then steps over fixed cells
    // in the current row in the direction of travel. Tab from (2,0) lands on the fixed (2,1) and
    // goes on to (2,2); a move straight onto a fixed cell, or a step past either edge, keeps the
    // cursor where it is.
    QModelIndex target = QTableWidget::moveCursor(action, modifiers);
    const QModelIndex current = currentIndex();
    int column = target.column();
    while (target.isValid() && IsCellFixed(target.row(), column)) {
        if (column > current.column())
            ++column;
        else if (column < current.column())
            --column;
        else
            return current;
        if (column < 0 || column >= columnCount())
            return current;
        target = model()->index(current.row(), column);
    }
    return target;
}

void tpricegrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter with no editor open moves as Enter in an editor does, run through Guarded like the
        // click handlers; accepting the key keeps it from the dialog's default button.
        Guarded([this] { EnterKey(); });
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void tpricegrid::focusInEvent(QFocusEvent* event) {
    QTableWidget::focusInEvent(event);
    // The cell under the cursor is always open for typing.
    const QModelIndex current = currentIndex();
    // The state check keeps an editor that is already open from being opened again; a fixed
    // current cell stays closed.
    if (current.isValid() && state() != QAbstractItemView::EditingState &&
        !IsCellFixed(current.row(), current.column()))
        edit(current);
}

void tpricegrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click on a fixed cell only takes the focus; the click goes no further, so the cursor does
    // not move onto it.
    if (index.isValid() && IsCellFixed(index.row(), index.column())) {
        setFocus();
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
}

void tpricegrid::EnterKey() {
    const int row = currentRow();
    const int column = currentColumn();
    // Enter walks along the row, then to the first column of the next row, and past the last cell
    // of the last row adds a row. From column 0 the step to the fixed To column passes on to the
    // price.
    if (column < columnCount() - 1)
        SelectCell(row, column + 1);
    else if (row < rowCount() - 1)
        SelectCell(row + 1, 0);
    else
        Add();
}

void tpricegrid::Add() {
    int last = rowCount() - 1;
    // A row is appended only when the last row has a From or a price; an empty last row is reused,
    // so pressing Add again and again leaves a single empty row.
    if (!Text(last, 0).isEmpty() || !Text(last, 2).isEmpty()) {
        insertRow(rowCount());
        ++last;
    }
    for (int column = 0; column < columnCount(); ++column)
        SetText(last, column, QString());
    PaintFixed();
    // The cursor goes to the new row's From before UpdateGrid fills its To.
    setCurrentCell(last, 0);
    UpdateGrid();
    setFocus();
}

void tpricegrid::Delete() {
    const int count = rowCount();
    const int row = currentRow();
    // The last remaining row is never removed, and nothing happens without a current row.
    if (count <= 1 || row < 0)
        return;
    // The rows below the current one move up by text, and the bottom row is the one removed. With
    // 3 rows and row 1 current, row 2's text moves to row 1, row 2 goes, and the cursor stays on
    // (1,2).
    for (int r = row; r < count - 1; ++r)
        for (int column = 0; column < columnCount(); ++column)
            SetText(r, column, Text(r + 1, column));
    // The cursor is placed before removeRow, on the row above when the bottom row was current, so
    // it never stands on the removed row.
    setCurrentCell(row == count - 1 ? row - 1 : row, 2);
    removeRow(count - 1);
    UpdateGrid();
    setFocus();
}

// Accepts the grid when every From is a whole number from 0 (at most 23 in the time-of-day grid),
// the Froms rise strictly from row to row, and every price reads as an amount not below zero. Text
// that cannot be read counts as -1 and fails; Froms 0, 30, 30 fail on the third row, and a
// time-of-day From of 24 fails.
bool tpricegrid::RowsValid() const {
    for (int row = 0; row < rowCount(); ++row) {
        const int from = IntOr(Text(row, 0), -1);
        if (row > 0 && IntOr(Text(row - 1, 0), -1) >= from)
            return false;
        if (from < 0 || (m_byTime && from > 23))
            return false;
        if (MoneyOr(Text(row, 2), -MoneyOne) < 0)
            return false;
    }
    return true;
}

// --- editable table grids ---

tdatasetmodel::tdatasetmodel(const QString& table, std::vector<tfield> fields, QObject* parent)
    : QAbstractTableModel(parent)
    , m_table(table)
    , m_fields(std::move(fields)) {}

// Reads every row of the table, its columns in field order, sorted by the first field, which is
// also each row's key. Any pending edit or appended row is discarded without being written.
void tdatasetmodel::Open() {
    beginResetModel();
    m_rows.clear();
    m_pending = -1;
    m_inserting = false;
    m_modified = false;
    QStringList names;
    for (const tfield& field : m_fields)
        names << field.Name;
    // The names are this program's constants, never input.
    ::data->Connect();
    // The columns and table come from the field list and m_table given to the constructor.
    db::Query query(::data->database, QStringLiteral("select ") + names.join(QStringLiteral(", ")) +
                                          QStringLiteral(" from ") + m_table + QStringLiteral(" order by ") +
                                          m_fields.front().Name);
    try {
        query.Open();
        for (; !query.Eof(); query.Next()) {
            trow row;
            for (const tfield& field : m_fields) {
                // A NULL column becomes an invalid QVariant; fields other than text and integer,
                // percent included, are read as money and held as qlonglong.
                if (query.IsNull(field.Name))
                    row.Values.emplace_back();
                else if (field.Kind == fkText)
                    row.Values.emplace_back(query.Text(field.Name));
                else if (field.Kind == fkInteger)
                    row.Values.emplace_back(qlonglong(query.Int(field.Name)));
                else
                    row.Values.emplace_back(qlonglong(query.Money(field.Name)));
            }
            // Key keeps the first field as loaded, so an edit that changes that field still
            // updates the database row found by its old value.
            row.Key = row.Values.front();
            m_rows.push_back(std::move(row));
        }
    } catch (...) {
        endResetModel();
        throw;
    }
    m_open = true;
    endResetModel();
}

void tdatasetmodel::Close() {
    // Forgets every row and any pending edit without writing it.
    beginResetModel();
    m_rows.clear();
    m_pending = -1;
    m_inserting = false;
    m_modified = false;
    m_open = false;
    endResetModel();
}

void tdatasetmodel::Drop() {
    // Undoes the pending row without touching the database: an appended row is removed, and an
    // edited row gets back the copy saved in m_saved when its edit began.
    if (m_pending < 0)
        return;
    const int row = m_pending;
    m_pending = -1;
    m_modified = false;
    if (m_inserting) {
        m_inserting = false;
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    } else {
        m_rows[size_t(row)] = m_saved;
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

// Writes the pending row: an insert for an appended row, otherwise an update matched by the key
// the row had when loaded or last written, bound as :OLD plus the key's name. For DISCOUNT that
// gives update DISCOUNT set DESCRIPTION=:DESCRIPTION, DISCOUNT=:DISCOUNT where
// DESCRIPTION=:OLDDESCRIPTION.
bool tdatasetmodel::Post() {
    if (m_pending < 0)
        return true;
    if (!m_modified) {
        Drop(); // an appended row left without a change, or an edit that changed nothing
        return true;
    }
    // The reference stays valid while the statement runs, since nothing here adds or removes rows.
    trow& row = m_rows[size_t(m_pending)];
    QStringList names, parameters, assignments;
    for (const tfield& field : m_fields) {
        names << field.Name;
        parameters << QLatin1Char(':') + field.Name;
        assignments << field.Name + QStringLiteral("=:") + field.Name;
    }
    const QString key = m_fields.front().Name;
    const QString statement = m_inserting
                                  ? QString(QStringLiteral("insert into ") + m_table + QStringLiteral(" (") +
                                            names.join(QStringLiteral(", ")) + QStringLiteral(") values (") +
                                            parameters.join(QStringLiteral(", ")) + QLatin1Char(')'))
                                  : QString(QStringLiteral("update ") + m_table + QStringLiteral(" set ") +
                                            assignments.join(QStringLiteral(", ")) +
                                            QStringLiteral(" where ") + key + QStringLiteral("=:OLD") + key);
    try {
        ::data->Connect();
        db::Query query(::data->database, statement);
        for (size_t i = 0; i < m_fields.size(); ++i) {
            const tfield& field = m_fields[i];
            const QVariant& value = row.Values[i];
            // An invalid value, from a cell that was emptied or never filled, is written as NULL.
            if (!value.isValid())
                query.BindNull(field.Name);
            else if (field.Kind == fkText)
                query.BindText(field.Name, value.toString());
            else if (field.Kind == fkInteger)
                query.BindInt(field.Name, value.toLongLong());
            else
                query.BindMoney(field.Name, value.toLongLong());
        }
        // The old key is bound as text whatever the kind of the first field.
        if (!m_inserting)
            query.BindText(QStringLiteral("OLD") + key, row.Key.toString());
        query.Execute();
    } catch (const db::Error& error) {
        ShowError(ExceptionText(error));
        return false;
    }
    // After a successful write the current first field becomes the key used by the next update or
    // delete.
    row.Key = row.Values.front();
    m_pending = -1;
    m_inserting = false;
    m_modified = false;
    return true;
}

int tdatasetmodel::Append() {
    // Any pending row is written first, and -1 is returned when that fails, so a second pending
    // row is never started.
    if (!Post())
        return -1;
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    trow empty;
    // The new row holds invalid values; Post inserts it only after setData has changed it, and
    // drops it otherwise.
    empty.Values.resize(m_fields.size());
    m_rows.push_back(empty);
    endInsertRows();
    m_pending = row;
    m_inserting = true;
    m_modified = false;
    return row;
}

void tdatasetmodel::Delete(int row) {
    // With an appended row pending, Delete removes that row only, whatever row was asked for.
    if (m_pending >= 0 && m_inserting) {
        Drop();
        return;
    }
    if (m_rows.empty())
        throw std::runtime_error(
            Tfconfig::tr("Cannot perform this operation on an empty dataset").toStdString());
    if (row < 0 || row >= rowCount())
        return;
    // A pending edit of the row being deleted is dropped rather than written; any other pending
    // row is posted first, and if that fails nothing is deleted.
    if (m_pending == row)
        Drop();
    else if (!Post())
        return;
    ::data->Connect();
    db::Query query(::data->database, QStringLiteral("delete from ") + m_table + QStringLiteral(" where ") +
                                          m_fields.front().Name + QStringLiteral("=:KEY"));
    // The row is found by its stored key. It leaves the model only after Execute returns, so a
    // failed delete leaves it shown.
    query.BindText(QStringLiteral("KEY"), m_rows[size_t(row)].Key.toString());
    query.Execute();
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

QVariant tdatasetmodel::Value(int row, int column) const {
    // at() throws std::out_of_range for a row or column outside the model.
    return m_rows.at(size_t(row)).Values.at(size_t(column));
}

int tdatasetmodel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int tdatasetmodel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant tdatasetmodel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const tfield& field = m_fields[size_t(index.column())];
    const QVariant& value = Value(index.row(), index.column());
    switch (role) {
    // Percent and money fields are shown through gettextaspercent and gettextasprice.
    case Qt::DisplayRole:
        if (field.Kind == fkPercent)
            return gettextaspercent(value);
        if (field.Kind == fkMoney)
            return gettextasprice(value);
        return value.isValid() ? value.toString() : QString();
    case Qt::EditRole:
        // The editor opens on empty text for NULL, and on plain CurrToStr text for percent and
        // money fields, the form setData parses back.
        if (!value.isValid())
            return QString();
        if (field.Kind == fkPercent || field.Kind == fkMoney)
            return CurrToStr(value.toLongLong());
        return value.toString();
    // Text fields are aligned left, numbers right.
    case Qt::TextAlignmentRole:
        return field.Kind == fkText ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter))
                                    : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    default:
        return {};
    }
}

bool tdatasetmodel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the edit role is accepted, as the editors set it.
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const tfield& field = m_fields[size_t(index.column())];
    const QString text = value.toString();
    QVariant stored;
    // Empty text, or blank text in a number field, stores NULL; a number that does not parse shows
    // an error and refuses the edit, leaving the cell unchanged.
    if (field.Kind == fkText) {
        if (!text.isEmpty())
            stored = text;
    } else if (!text.trimmed().isEmpty()) {
        if (field.Kind == fkInteger) {
            bool ok = false;
            const qlonglong number = text.trimmed().toLongLong(&ok);
            if (!ok) {
                ShowError(FormatText(Tfconfig::tr("'%s' is not a valid integer value"), {text}));
                return false;
            }
            stored = number;
        } else {
            money amount = 0;
            if (!TryStrToCurr(text, amount)) {
                ShowError(FormatText(Tfconfig::tr("'%s' is not a valid number"), {text}));
                return false;
            }
            stored = qlonglong(amount);
        }
    }
    const int row = index.row();
    // The first change to a row other than the pending one writes that row first and refuses when
    // it cannot; it then saves a copy of this row for Drop.
    if (m_pending != row) {
        if (!Post())
            return false;
        m_pending = row;
        m_inserting = false;
        m_modified = false;
        m_saved = m_rows[size_t(row)];
    }
    QVariant& cell = m_rows[size_t(row)].Values[size_t(index.column())];
    // m_modified is set only on a real change, so typing the old value back leaves nothing for
    // Post to write.
    if (cell != stored) {
        cell = stored;
        m_modified = true;
    }
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags tdatasetmodel::flags(const QModelIndex& index) const {
    // Every cell can be edited, the key column included.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

QVariant tdatasetmodel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The titles come from the field definitions.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < int(m_fields.size()))
        return m_fields[size_t(section)].Title;
    return {};
}

// --- the price list ---

void tpricelistmodel::Open() {
    // Reads the price list sorted by category and then item; VAT is read and kept in each row for
    // editing but not shown.
    beginResetModel();
    m_rows.clear();
    try {
        ::data->Connect();
        db::Query query(::data->database, QStringLiteral("select CATEGORY, ITEM, ABBREV, PRICE, VAT from "
                                                         "PRICELIST order by CATEGORY, ITEM"));
        query.Open();
        for (; !query.Eof(); query.Next())
            m_rows.push_back({query.Text(QStringLiteral("CATEGORY")), query.Text(QStringLiteral("ITEM")),
                              query.Text(QStringLiteral("ABBREV")), query.Money(QStringLiteral("PRICE")),
                              int(query.Int(QStringLiteral("VAT")))});
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

void tpricelistmodel::Close() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int tpricelistmodel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int tpricelistmodel::columnCount(const QModelIndex& parent) const {
    // Category, item, abbreviation and price.
    return parent.isValid() ? 0 : 4;
}

QVariant tpricelistmodel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const trow& row = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return row.Category;
        case 1:
            return row.Item;
        case 2:
            return row.Abbrev;
        default:
            // Column 3 is the price, shown through MoneyText and aligned right.
            return MoneyText(row.Price);
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == 3)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant tpricelistmodel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return Tfconfig::tr("Category");
    case 1:
        return Tfconfig::tr("Item");
    case 2:
        return Tfconfig::tr("Abbrev.");
    case 3:
        return ResText(rsPrice);
    default:
        return {};
    }
}

// --- the dialog ---

Tfconfig::Tfconfig(QWidget* parent)
    : QDialog(parent) {
    // The object names set here and below name the dialog's controls.
    setObjectName(QStringLiteral("fconfig"));
    setWindowTitle(Tfconfig::tr("Configuration"));
    // Only the title bar and the close button are shown; there is no minimize or maximize button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    pagecontrol = Named(new QTabWidget(this), "pagecontrol");
    // The pages are built first, and FormCreate fills them afterwards.
    tscommon = BuildCommonPage();
    tspricepolicy = BuildPricePolicyPage();
    tsdiscounts = BuildDiscountsPage();
    tsbilling = BuildBillingPage();
    tspricelist = BuildPriceListPage();
    pagecontrol->addTab(tscommon, Tfconfig::tr("Common"));
    pagecontrol->addTab(tspricepolicy, Tfconfig::tr("Price policy"));
    pagecontrol->addTab(tsdiscounts, Tfconfig::tr("Discounts"));
    pagecontrol->addTab(tsbilling, Tfconfig::tr("Billing"));
    pagecontrol->addTab(tspricelist, Tfconfig::tr("Price list"));
    layout->addWidget(pagecontrol);

    auto* buttons = new QHBoxLayout;
    bok = Named(new QPushButton(Tfconfig::tr("OK"), this), "bok");
    bcancel = Named(new QPushButton(Tfconfig::tr("Cancel"), this), "bcancel");
    // OK is the default button and Cancel is never auto-default, so Enter in a plain edit presses
    // OK.
    bok->setDefault(true);
    bok->setAutoDefault(true);
    bcancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(bok);
    buttons->addWidget(bcancel);
    layout->addLayout(buttons);
    // accept and reject both end in done(), which this class overrides to check and save before
    // closing.
    connect(bok, &QPushButton::clicked, this, &QDialog::accept);
    connect(bcancel, &QPushButton::clicked, this, &QDialog::reject);

    // Filling runs through Guarded, so an error while reading the tables is shown and the
    // constructor still finishes.
    Guarded([this] { FormCreate(); });
    // The size is fixed to what the filled layout asks for, so the dialog cannot be resized.
    setFixedSize(sizeHint());
    bok->setFocus();
}

Tfconfig::~Tfconfig() = default;

QWidget* Tfconfig::BuildCommonPage() {
    auto* page = Named(new QWidget, "tscommon");
    auto* grid = new QGridLayout(page);
    ecompany = Edit(page, "ecompany");
    efree = Edit(page, "efree", 0, 64);
    emin = Edit(page, "emin", 0, 64);
    emultiple = Edit(page, "emultiple", 0, 64);
    cbrounding = Named(new QComboBox(page), "cbrounding");
    cbrounding->setFixedWidth(96);
    // The port takes at most 5 digits and stays hidden; it is still loaded, checked and written.
    lewwwport = Edit(page, "lewwwport", 5, 64);
    lewwwport->setVisible(false);
    cbundo = Named(new QCheckBox(Tfconfig::tr("Enable \"Undo\" function"), page), "cbundo");
    cbocn = Named(new QCheckBox(Tfconfig::tr("Only current user name in review"), page), "cbocn");
    cbrpreview = Named(new QCheckBox(Tfconfig::tr("Require password for reviews"), page), "cbrpreview");
    cbregisteredcustomers =
        Named(new QCheckBox(Tfconfig::tr("Registered customers (it is required e.g. in Italy)"), page),
              "cbregisteredcustomers");

    grid->addWidget(Label(Tfconfig::tr("Company:"), page), 0, 0);
    grid->addWidget(ecompany, 0, 1, 1, 4);
    grid->addWidget(Label(Tfconfig::tr("Free minutes:"), page), 1, 0);
    grid->addWidget(efree, 1, 1);
    grid->addWidget(Label(Tfconfig::tr("Minimum minutes:"), page), 2, 0);
    grid->addWidget(emin, 2, 1);
    grid->addWidget(Label(Tfconfig::tr("and then count every"), page), 2, 2);
    grid->addWidget(emultiple, 2, 3);
    grid->addWidget(Label(Tfconfig::tr("minutes"), page), 2, 4);
    grid->addWidget(Label(Tfconfig::tr("Price rounding:"), page), 3, 0);
    grid->addWidget(cbrounding, 3, 1, 1, 2, Qt::AlignLeft);
    grid->setRowMinimumHeight(4, 12);
    grid->addWidget(cbundo, 5, 0, 1, 5);
    grid->addWidget(cbocn, 6, 0, 1, 5);
    grid->addWidget(cbrpreview, 7, 0, 1, 5);
    grid->addWidget(cbregisteredcustomers, 8, 0, 1, 5);
    grid->setColumnStretch(4, 1);
    grid->setRowStretch(9, 1);
    return page;
}

QWidget* Tfconfig::BuildPricePolicyPage() {
    auto* page = Named(new QWidget, "tspricepolicy");
    auto* layout = new QVBoxLayout(page);

    auto* policy = new QGroupBox(Tfconfig::tr(" Price policy "), page);
    auto* policyLayout = new QGridLayout(policy);
    rbprice1 = Named(new QRadioButton(Tfconfig::tr("All day long same price per hour:"), policy), "rbprice1");
    rbprice2 = Named(new QRadioButton(Tfconfig::tr("Price depends on elapsed time"), policy), "rbprice2");
    rbprice3 = Named(new QRadioButton(Tfconfig::tr("Price depends on time of day"), policy), "rbprice3");
    epriceperhour = Edit(policy, "epriceperhour", 10, 80);
    ButtonFaceWhenDisabled(epriceperhour);
    lcurrency = Label(QString(), policy, "lcurrency");
    policyLayout->addWidget(rbprice1, 0, 0);
    policyLayout->addWidget(epriceperhour, 0, 1);
    policyLayout->addWidget(lcurrency, 0, 2);
    policyLayout->addWidget(rbprice2, 1, 0, 1, 3);
    policyLayout->addWidget(rbprice3, 2, 0, 1, 3);
    policyLayout->setColumnStretch(3, 1);

    // Builds one tariff group of caption, grid and Add and Delete buttons, storing the created
    // widgets through the reference arguments into the dialog's members.
    const auto gridGroup = [page](const char* name, const QString& caption, QLabel*& label, tpricegrid*& grid,
                                  bool byTime, const char* gridName, QPushButton*& add, const char* addName,
                                  QPushButton*& remove, const char* removeName) {
        auto* group = Named(new QGroupBox(page), name);
        auto* groupLayout = new QGridLayout(group);
        label = Label(caption, group, byTime ? "lprice3" : "lprice2");
        grid = Named(new tpricegrid(byTime, group), gridName);
        // Columns of int(72 × 0.9) + 8 = 72, 72 and int(72 × 1.2) + 8 = 94 pixels; the grid is
        // fixed to their sum plus the vertical scroll bar and both frames, and 150 pixels high.
        const int unit = 72; // the grid's default column width
        grid->setColumnWidth(0, int(unit * 0.9) + 8);
        grid->setColumnWidth(1, int(unit * 0.9) + 8);
        grid->setColumnWidth(2, int(unit * 1.2) + 8);
        grid->setFixedSize(grid->columnWidth(0) + grid->columnWidth(1) + grid->columnWidth(2) +
                               grid->verticalScrollBar()->sizeHint().width() + 2 * grid->frameWidth(),
                           150);
        add = Named(new QPushButton(Tfconfig::tr("Add"), group), addName);
        remove = Named(new QPushButton(Tfconfig::tr("Delete"), group), removeName);
        // Not auto-default, so a focused Add or Delete never becomes the dialog's default button.
        add->setAutoDefault(false);
        remove->setAutoDefault(false);
        groupLayout->addWidget(label, 0, 0, 1, 2);
        groupLayout->addWidget(grid, 1, 0, 1, 2);
        groupLayout->addWidget(add, 2, 0);
        groupLayout->addWidget(remove, 2, 1);
        return group;
    };
    gbprice2 = gridGroup("gbprice2", Tfconfig::tr("Price depends on elapsed time:"), lprice2, sgprice2, false,
                         "sgprice2", bbprice2add, "bbprice2add", bbprice2delete, "bbprice2delete");
    gbprice3 = gridGroup("gbprice3", Tfconfig::tr("Price depends on time of day:"), lprice3, sgprice3, true,
                         "sgprice3", bbprice3add, "bbprice3add", bbprice3delete, "bbprice3delete");
    auto* grids = new QHBoxLayout;
    grids->addWidget(gbprice2);
    grids->addWidget(gbprice3);
    grids->addStretch(1);

    auto* pages = new QGroupBox(Tfconfig::tr(" Printed pages "), page);
    auto* pagesLayout = new QGridLayout(pages);
    cbprintedpages =
        Named(new QCheckBox(Tfconfig::tr("Automatically charge for printed pages"), pages), "cbprintedpages");
    lpriceperpagem = Label(Tfconfig::tr("Price per page (BW):"), pages, "lpriceperpagem");
    epriceperpagem = Edit(pages, "epriceperpagem", 10, 80);
    lcurrencypm = Label(QString(), pages, "lcurrencypm");
    lpriceperpagec = Label(Tfconfig::tr("Price per page (Color):"), pages, "lpriceperpagec");
    epriceperpagec = Edit(pages, "epriceperpagec", 10, 80);
    lcurrencypc = Label(QString(), pages, "lcurrencypc");
    ButtonFaceWhenDisabled(epriceperpagem);
    ButtonFaceWhenDisabled(epriceperpagec);
    pagesLayout->addWidget(cbprintedpages, 0, 0, 1, 3);
    pagesLayout->addWidget(lpriceperpagem, 1, 0);
    pagesLayout->addWidget(epriceperpagem, 1, 1);
    pagesLayout->addWidget(lcurrencypm, 1, 2);
    pagesLayout->addWidget(lpriceperpagec, 2, 0);
    pagesLayout->addWidget(epriceperpagec, 2, 1);
    pagesLayout->addWidget(lcurrencypc, 2, 2);
    pagesLayout->setColumnStretch(3, 1);

    layout->addWidget(policy);
    layout->addLayout(grids);
    layout->addWidget(pages);
    layout->addStretch(1);

    // All three radio buttons run the same handler, which enables the controls of whichever mode
    // is checked.
    for (QRadioButton* button : {rbprice1, rbprice2, rbprice3})
        connect(button, &QRadioButton::clicked, this, [this] { Guarded([this] { rbprice1Click(); }); });
    OnClick(bbprice2add, this, [this] { bbprice2addClick(); });
    OnClick(bbprice2delete, this, [this] { bbprice2deleteClick(); });
    OnClick(bbprice3add, this, [this] { bbprice3addClick(); });
    OnClick(bbprice3delete, this, [this] { bbprice3deleteClick(); });
    connect(cbprintedpages, &QCheckBox::clicked, this,
            [this] { Guarded([this] { cbprintedpagesClick(); }); });
    return page;
}

// Sets up a table grid on a tdatasetmodel: a delegate for Enter, column widths from the field
// definitions, the dialog as event filter, and writing of the pending row when the cursor leaves
// it.
QTableView* Tfconfig::DatasetGrid(tdatasetmodel* model, const char* name) {
    auto* grid = Named(new QTableView, name);
    grid->setModel(model);
    // With no price grid the delegate only makes Enter commit the cell and close the editor.
    grid->setItemDelegate(new tgriddelegate(grid, nullptr));
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    grid->setTabKeyNavigation(true);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setSectionsClickable(false);
    int width = 0;
    for (size_t i = 0; i < model->Fields().size(); ++i) {
        grid->setColumnWidth(int(i), model->Fields()[i].Width);
        width += model->Fields()[i].Width;
    }
    // The description takes what the page gives beyond the design widths.
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The minimum width is the sum of the design widths plus the scroll bar and both frames; for
    // the discounts that is 282 + 64 plus those.
    grid->setMinimumWidth(width + grid->verticalScrollBar()->sizeHint().width() + 2 * grid->frameWidth());
    // The dialog's eventFilter handles Enter and Ctrl+Delete for this grid.
    grid->installEventFilter(this);
    // A row is written when the cursor leaves it; a refused row keeps the
    // cursor.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [grid, model](const QModelIndex& current, const QModelIndex&) {
                // Nothing is written while the cursor moves within the pending row or when no row
                // is pending.
                const int pending = model->PendingRow();
                if (pending < 0 || current.row() == pending)
                    return;
                bool posted = true;
                Guarded([&] { posted = model->Post(); });
                if (!posted) {
                    const int column = qMax(grid->currentIndex().column(), 0);
                    // The move back is queued with a zero timer, so it runs after the current row
                    // change has finished instead of inside it.
                    QTimer::singleShot(0, grid, [grid, model, column] {
                        // By then the pending row may be gone; the cursor then stays where it
                        // went.
                        if (model->PendingRow() >= 0)
                            grid->setCurrentIndex(model->index(model->PendingRow(), column));
                    });
                }
            });
    return grid;
}

QWidget* Tfconfig::BuildDiscountsPage() {
    auto* page = Named(new QWidget, "tsdiscounts");
    auto* layout = new QVBoxLayout(page);
    // Discounts: description, the key, and a percent held as money. Card types: description, the
    // key, then minutes and price.
    qdiscount = new tdatasetmodel(
        QStringLiteral("DISCOUNT"),
        {{QStringLiteral("DESCRIPTION"), Tfconfig::tr("Description"), tdatasetmodel::fkText, 282},
         {QStringLiteral("DISCOUNT"), ResText(rsDiscount), tdatasetmodel::fkPercent, 64}},
        this);
    qdiscount->setObjectName(QStringLiteral("qdiscount"));
    qcardtype = new tdatasetmodel(
        QStringLiteral("CARDTYPE"),
        {{QStringLiteral("DESCRIPTION"), Tfconfig::tr("Description"), tdatasetmodel::fkText, 226},
         {QStringLiteral("AMOUNT"), Tfconfig::tr("Minutes"), tdatasetmodel::fkInteger, 56},
         {QStringLiteral("PRICE"), ResText(rsPrice), tdatasetmodel::fkMoney, 80}},
        this);
    qcardtype->setObjectName(QStringLiteral("qcardtype"));

    // Moves the grid and buttons, made without a parent, into the new group box; the grid spans
    // three rows beside the buttons.
    const auto group = [page](const QString& caption, QTableView* grid, QPushButton* add,
                              QPushButton* remove) {
        auto* box = new QGroupBox(caption, page);
        auto* boxLayout = new QGridLayout(box);
        grid->setParent(box);
        add->setParent(box);
        remove->setParent(box);
        add->setAutoDefault(false);
        remove->setAutoDefault(false);
        boxLayout->addWidget(grid, 0, 0, 3, 1);
        boxLayout->addWidget(add, 0, 1);
        boxLayout->addWidget(remove, 1, 1);
        boxLayout->setRowStretch(2, 1);
        return box;
    };
    dbgdiscount = DatasetGrid(qdiscount, "dbgdiscount");
    bbadd = Named(new QPushButton(Tfconfig::tr("Add")), "bbadd");
    bbdelete = Named(new QPushButton(Tfconfig::tr("Delete")), "bbdelete");
    dbgcardtype = DatasetGrid(qcardtype, "dbgcardtype");
    bbcardadd = Named(new QPushButton(Tfconfig::tr("Add")), "bbcardadd");
    bbcarddelete = Named(new QPushButton(Tfconfig::tr("Delete")), "bbcarddelete");
    // Both groups stretch equally and share the page's height.
    layout->addWidget(group(Tfconfig::tr(" Sole discounts "), dbgdiscount, bbadd, bbdelete), 1);
    layout->addWidget(group(Tfconfig::tr(" Prepaid cards "), dbgcardtype, bbcardadd, bbcarddelete), 1);

    OnClick(bbadd, this, [this] { bbaddClick(); });
    OnClick(bbdelete, this, [this] { bbdeleteClick(); });
    OnClick(bbcardadd, this, [this] { bbcardaddClick(); });
    OnClick(bbcarddelete, this, [this] { bbcarddeleteClick(); });
    return page;
}

QWidget* Tfconfig::BuildBillingPage() {
    auto* page = Named(new QWidget, "tsbilling");
    auto* layout = new QHBoxLayout(page);

    auto* settings = new QGroupBox(Tfconfig::tr(" Settings "), page);
    auto* s = new QGridLayout(settings);
    cbvat = Named(new QCheckBox(Tfconfig::tr("Use VAT"), settings), "cbvat");
    lvat1 = Label(Tfconfig::tr("VAT rate 1:"), settings, "lvat1");
    evat1 = Edit(settings, "evat1", 0, 64);
    lpercent1 = Label(QStringLiteral("%"), settings, "lpercent1");
    lvat2 = Label(Tfconfig::tr("VAT rate 2:"), settings, "lvat2");
    evat2 = Edit(settings, "evat2", 0, 64);
    lpercent2 = Label(QStringLiteral("%"), settings, "lpercent2");
    cbdualcurrency = Named(new QCheckBox(Tfconfig::tr("Use dual currencies"), settings), "cbdualcurrency");
    ldccurrency = Label(Tfconfig::tr("Second currency:"), settings, "ldccurrency");
    edccurrency = Edit(settings, "edccurrency", 3, 64);
    ldcrate = Label(Tfconfig::tr("Exchange rate:"), settings, "ldcrate");
    edcrate = Edit(settings, "edcrate", 0, 64);
    ldcrounding = Label(Tfconfig::tr("Rounding:"), settings, "ldcrounding");
    cbdcrounding = Named(new QComboBox(settings), "cbdcrounding");
    cbdcrounding->setFixedWidth(80);
    eititle = Edit(settings, "eititle", 30);
    livat = Label(Tfconfig::tr("VAT code:"), settings, "livat");
    cbivat = Named(new QComboBox(settings), "cbivat");
    eptitlem = Edit(settings, "eptitlem", 40);
    eptitlec = Edit(settings, "eptitlec", 40);
    lpvat = Label(Tfconfig::tr("VAT code:"), settings, "lpvat");
    cbpvat = Named(new QComboBox(settings), "cbpvat");
    // These controls are disabled by the VAT and dual-currency boxes and then show the button
    // colour.
    for (QWidget* control :
         std::initializer_list<QWidget*>{evat1, evat2, edccurrency, edcrate, cbdcrounding, cbivat, cbpvat})
        ButtonFaceWhenDisabled(control);
    s->addWidget(cbvat, 0, 0, 1, 4);
    s->addWidget(lvat1, 1, 0);
    s->addWidget(evat1, 1, 1);
    s->addWidget(lpercent1, 1, 2);
    s->addWidget(lvat2, 2, 0);
    s->addWidget(evat2, 2, 1);
    s->addWidget(lpercent2, 2, 2);
    s->setRowMinimumHeight(3, 8);
    s->addWidget(cbdualcurrency, 4, 0, 1, 4);
    s->addWidget(ldccurrency, 5, 0);
    s->addWidget(edccurrency, 5, 1);
    s->addWidget(ldcrate, 6, 0);
    s->addWidget(edcrate, 6, 1);
    s->addWidget(ldcrounding, 7, 0);
    s->addWidget(cbdcrounding, 7, 1, 1, 2);
    s->setRowMinimumHeight(8, 8);
    s->addWidget(Label(Tfconfig::tr("Computer:"), settings), 9, 0);
    s->addWidget(eititle, 9, 1, 1, 3);
    s->addWidget(livat, 10, 0);
    s->addWidget(cbivat, 10, 1);
    s->addWidget(Label(Tfconfig::tr("Print (BW):"), settings), 11, 0);
    s->addWidget(eptitlem, 11, 1, 1, 3);
    s->addWidget(Label(Tfconfig::tr("Print (Color):"), settings), 12, 0);
    s->addWidget(eptitlec, 12, 1, 1, 3);
    s->addWidget(lpvat, 13, 0);
    s->addWidget(cbpvat, 13, 1);
    s->setColumnStretch(3, 1);
    s->setRowStretch(14, 1);

    auto* receipt = new QGroupBox(Tfconfig::tr(" Receipt "), page);
    auto* r = new QGridLayout(receipt);
    mbheader = Named(new QPlainTextEdit(receipt), "mbheader");
    mbfooter = Named(new QPlainTextEdit(receipt), "mbfooter");
    for (QPlainTextEdit* memo : {mbheader, mbfooter}) {
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setTabChangesFocus(true);
        LimitMemo(memo, 300);
    }
    // The header memo is four lines tall and the footer two, each plus 12 pixels for frame and
    // margins.
    mbheader->setFixedHeight(fontMetrics().lineSpacing() * 4 + 12);
    mbfooter->setFixedHeight(fontMetrics().lineSpacing() * 2 + 12);
    r->addWidget(Label(Tfconfig::tr("Header:"), receipt), 0, 0, 1, 4);
    r->addWidget(mbheader, 1, 0, 1, 4);
    // Each edit replaces the receipt word its label shows.
    struct tlabeledit {
        tres caption;
        QLineEdit*& edit;
        const char* name;
        QLabel** label;
        const char* labelName;
    };
    const tlabeledit edits[] = {{rsReceiptPriceUnit, erpriceunit, "erpriceunit", nullptr, nullptr},
                                {rsReceiptQuantity, erquantity, "erquantity", nullptr, nullptr},
                                {rsReceiptPriceTotal, erpricetotal, "erpricetotal", nullptr, nullptr},
                                {rsReceiptVAT, ervat, "ervat", &lrvat, "lrvat"},
                                {rsReceiptAmountDue, eramountdue, "eramountdue", nullptr, nullptr},
                                {rsReceiptVATBase, ervatbase, "ervatbase", &lrvatbase, "lrvatbase"},
                                {rsReceiptPaid, erpaid, "erpaid", nullptr, nullptr},
                                {rsReceiptVATRate, ervatrate, "ervatrate", &lrvatrate, "lrvatrate"},
                                {rsReceiptCash, ercash, "ercash", nullptr, nullptr}};
    // Two label and edit pairs per row from row 2: the nine edits fill rows 2 to 5, and ercash
    // alone sits on row 6.
    int row = 2;
    int column = 0;
    for (const tlabeledit& e : edits) {
        QLabel* label = Label(ResText(e.caption), receipt, e.labelName);
        if (e.label)
            *e.label = label;
        // Each receipt word takes up to 20 characters in a 96-pixel edit.
        e.edit = Edit(receipt, e.name, 20, 96);
        ButtonFaceWhenDisabled(e.edit);
        r->addWidget(label, row, column);
        r->addWidget(e.edit, row, column + 1);
        column += 2;
        if (column == 4) {
            column = 0;
            ++row;
        }
    }
    // Leaves row 6, which only holds ercash, before the footer.
    ++row;
    r->addWidget(Label(Tfconfig::tr("Footer:"), receipt), row++, 0, 1, 4);
    r->addWidget(mbfooter, row++, 0, 1, 4);
    auto* fontRow = new QHBoxLayout;
    cbfont = Named(new QComboBox(receipt), "cbfont");
    cbfont->setFixedWidth(170);
    // The font size takes at most two characters.
    esize = Edit(receipt, "esize", 2, 32);
    bbpreview = Named(new QPushButton(Tfconfig::tr("Preview"), receipt), "bbpreview");
    bbpreview->setAutoDefault(false);
    fontRow->addWidget(Label(Tfconfig::tr("Font:"), receipt));
    fontRow->addWidget(cbfont);
    fontRow->addWidget(esize);
    fontRow->addWidget(Label(Tfconfig::tr("pt"), receipt));
    fontRow->addStretch(1);
    fontRow->addWidget(bbpreview);
    r->addLayout(fontRow, row++, 0, 1, 4);
    r->setRowStretch(row, 1);

    layout->addWidget(settings);
    layout->addWidget(receipt, 1);

    connect(cbvat, &QCheckBox::clicked, this, [this] { Guarded([this] { cbvatClick(); }); });
    connect(cbdualcurrency, &QCheckBox::clicked, this,
            [this] { Guarded([this] { cbdualcurrencyClick(); }); });
    OnClick(bbpreview, this, [this] { bbpreviewClick(); });
    return page;
}

QWidget* Tfconfig::BuildPriceListPage() {
    auto* page = Named(new QWidget, "tspricelist");
    auto* layout = new QGridLayout(page);
    qpricelist = new tpricelistmodel(this);
    qpricelist->setObjectName(QStringLiteral("qpricelist"));
    dbgpricelist = Named(new QTableView(page), "dbgpricelist");
    dbgpricelist->setModel(qpricelist);
    // Read-only: items are changed through the Edit, Add and Delete buttons or a double-click.
    dbgpricelist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgpricelist->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgpricelist->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgpricelist->verticalHeader()->hide();
    dbgpricelist->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    dbgpricelist->horizontalHeader()->setHighlightSections(false);
    dbgpricelist->horizontalHeader()->setSectionsClickable(false);
    // Design widths of 584 pixels in all; the item column takes what the page gives beyond them.
    const int widths[] = {224, 224, 56, 80};
    int width = 0;
    for (int i = 0; i < 4; ++i) {
        dbgpricelist->setColumnWidth(i, widths[i]);
        width += widths[i];
    }
    dbgpricelist->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    dbgpricelist->setMinimumWidth(width + dbgpricelist->verticalScrollBar()->sizeHint().width() +
                                  2 * dbgpricelist->frameWidth());
    bbmenuedit = Named(new QPushButton(Tfconfig::tr("Edit"), page), "bbmenuedit");
    bbmenuadd = Named(new QPushButton(Tfconfig::tr("Add"), page), "bbmenuadd");
    bbmenudelete = Named(new QPushButton(Tfconfig::tr("Delete"), page), "bbmenudelete");
    for (QPushButton* button : {bbmenuedit, bbmenuadd, bbmenudelete})
        button->setAutoDefault(false);
    layout->addWidget(dbgpricelist, 0, 0, 4, 1);
    layout->addWidget(bbmenuedit, 0, 1);
    layout->addWidget(bbmenuadd, 1, 1);
    layout->addWidget(bbmenudelete, 2, 1);
    layout->setRowStretch(3, 1);
    layout->setColumnStretch(0, 1);

    OnClick(bbmenuedit, this, [this] { bbmenueditClick(); });
    OnClick(bbmenuadd, this, [this] { bbmenuaddClick(); });
    OnClick(bbmenudelete, this, [this] { bbmenudeleteClick(); });
    connect(dbgpricelist, &QTableView::doubleClicked, this,
            [this] { Guarded([this] { dbgpricelistDblClick(); }); });
    return page;
}

// Fills every control from ServerConfig and the tariff globals, then calls the click handlers
// directly to apply the enable rules, since setChecked does not emit clicked.
void Tfconfig::FormCreate() {
    const tserverconfig& c = ServerConfig;
    pagecontrol->setCurrentWidget(tscommon);

    ecompany->setText(c.Company);
    efree->setText(QString::number(c.FreeMinutes));
    emin->setText(QString::number(c.MinMinutes));
    emultiple->setText(QString::number(c.MultipleMinutes));
    FillRounding(cbrounding, c.Rounding);
    // A port outside 1..65535 loads as empty: the hidden edit cannot be
    // corrected, so it must never fail the check.
    lewwwport->setText(c.WWWPort >= 1 && c.WWWPort <= 65535 ? QString::number(c.WWWPort) : QString());
    cbundo->setChecked(c.Undo);
    cbocn->setChecked(c.OCN);
    cbrpreview->setChecked(c.RPREVIEW);
    cbregisteredcustomers->setChecked(c.RegisteredCustomers);

    for (QLabel* label : {lcurrency, lcurrencypm, lcurrencypc})
        label->setText(CurrencySign());
    // A price mode other than 2 or 3 is shown as mode 1.
    rbprice2->setChecked(PriceMode == 2);
    rbprice3->setChecked(PriceMode == 3);
    rbprice1->setChecked(PriceMode != 2 && PriceMode != 3);
    rbprice1Click();
    // The loaded price per hour is kept aside; TariffText writes it for modes 2 and 3.
    m_pricePerHour = PricePerHour;
    epriceperhour->setText(FixedMoneyText(PricePerHour));
    sgprice2->Load(DurationTariff);
    sgprice3->Load(DayTimeTariff);
    cbprintedpages->setChecked(c.PrintedPages);
    epriceperpagem->setText(CurrToStr(c.PricePerPageM));
    epriceperpagec->setText(CurrToStr(c.PricePerPageC));
    cbprintedpagesClick();

    cbvat->setChecked(c.VAT);
    evat1->setText(CurrToStr(c.VAT1));
    evat2->setText(CurrToStr(c.VAT2));
    cbvatClick();
    cbdualcurrency->setChecked(c.DualCurrency);
    edccurrency->setText(c.DCCurrency);
    edcrate->setText(CurrToStr(c.DCRate));
    FillRounding(cbdcrounding, c.DCRounding);
    cbdualcurrencyClick();

    eititle->setText(c.ComputerItem);
    FillVATCodes(cbivat, c.ComputerVAT);
    eptitlem->setText(c.PrintItemMono);
    eptitlec->setText(c.PrintItemColor);
    FillVATCodes(cbpvat, c.PrintVAT);
    SetMemoText(mbheader, c.ReceiptHeader);
    SetMemoText(mbfooter, c.ReceiptFooter);
    erpriceunit->setText(c.ReceiptPriceUnit);
    erquantity->setText(c.ReceiptQuantity);
    erpricetotal->setText(c.ReceiptPriceTotal);
    ervat->setText(c.ReceiptVAT);
    eramountdue->setText(c.ReceiptAmountDue);
    ervatbase->setText(c.ReceiptVATBase);
    erpaid->setText(c.ReceiptPaid);
    ervatrate->setText(c.ReceiptVATRate);
    ercash->setText(c.ReceiptCash);
    // The receipt font is matched to the installed families without regard to case; an unknown
    // name leaves none selected, and WriteSettings then leaves the stored name as it is.
    cbfont->addItems(QFontDatabase::families());
    cbfont->setCurrentIndex(-1);
    for (int i = 0; i < cbfont->count(); ++i)
        if (cbfont->itemText(i).compare(c.ReceiptFontName, Qt::CaseInsensitive) == 0) {
            cbfont->setCurrentIndex(i);
            break;
        }
    esize->setText(QString::number(c.ReceiptFontSize));

    // With no data module the table pages stay empty.
    if (::data) {
        RefreshPriceList();
        qcardtype->Open();
        qdiscount->Open();
    }
}

void Tfconfig::cbprintedpagesClick() {
    const bool on = cbprintedpages->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{lpriceperpagem, lpriceperpagec, epriceperpagem,
                                                            epriceperpagec, lcurrencypm, lcurrencypc})
        control->setEnabled(on);
}

void Tfconfig::cbvatClick() {
    const bool on = cbvat->isChecked();
    // Also enables the VAT, VAT base and VAT rate receipt words and their labels.
    for (QWidget* control : std::initializer_list<QWidget*>{lvat1, lvat2, evat1, evat2, lpercent1, lpercent2,
                                                            livat, lpvat, cbivat, cbpvat, lrvat, lrvatrate,
                                                            lrvatbase, ervat, ervatrate, ervatbase})
        control->setEnabled(on);
}

void Tfconfig::cbdualcurrencyClick() {
    const bool on = cbdualcurrency->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{ldccurrency, edccurrency, ldcrate, edcrate,
                                                            ldcrounding, cbdcrounding})
        control->setEnabled(on);
}

void Tfconfig::rbprice1Click() {
    // Each mode's price per hour edit, or grid with its label and buttons, is enabled only while
    // its mode is checked.
    epriceperhour->setEnabled(rbprice1->isChecked());
    for (QWidget* control : std::initializer_list<QWidget*>{lprice2, sgprice2, bbprice2add, bbprice2delete})
        control->setEnabled(rbprice2->isChecked());
    for (QWidget* control : std::initializer_list<QWidget*>{lprice3, sgprice3, bbprice3add, bbprice3delete})
        control->setEnabled(rbprice3->isChecked());
}

void Tfconfig::bbprice2addClick() {
    sgprice2->Add();
}

void Tfconfig::bbprice2deleteClick() {
    sgprice2->Delete();
}

void Tfconfig::bbprice3addClick() {
    sgprice3->Add();
}

void Tfconfig::bbprice3deleteClick() {
    sgprice3->Delete();
}

void Tfconfig::sgprice2KeyDown(int key) {
    // The same Enter handling as in the grid itself.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        sgprice2->EnterKey();
}

void Tfconfig::sgprice3KeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        sgprice3->EnterKey();
}

// Takes column before row, the reverse order of tpricegrid::SelectCell.
bool Tfconfig::sgprice2SelectCell(int column, int row) {
    return sgprice2->SelectCell(row, column);
}

bool Tfconfig::sgprice3SelectCell(int column, int row) {
    return sgprice3->SelectCell(row, column);
}

// Takes column before row, the reverse order of tpricegrid::SetEditText.
void Tfconfig::sgprice2SetEditText(int column, int row, const QString& value) {
    sgprice2->SetEditText(row, column, value);
}

void Tfconfig::sgprice3SetEditText(int column, int row, const QString& value) {
    sgprice3->SetEditText(row, column, value);
}

QString Tfconfig::PriceText() const {
    // The text of whichever mode is checked; empty when none is.
    if (rbprice1->isChecked())
        return TariffText(1, epriceperhour->text(), m_pricePerHour, {});
    if (rbprice2->isChecked())
        return TariffText(2, QString(), m_pricePerHour, sgprice2->Rows());
    if (rbprice3->isChecked())
        return TariffText(3, QString(), m_pricePerHour, sgprice3->Rows());
    return {};
}

void Tfconfig::MarkInvalid(QWidget* control) {
    // Only the first failing control, in check order, is kept; it decides the page shown and the
    // focus.
    m_canClose = false;
    if (!FirstInvalidControl)
        FirstInvalidControl = control;
}

bool Tfconfig::FormCloseQuery(int result) {
    // Only OK is checked; Cancel and the close box always close.
    if (result != QDialog::Accepted)
        return true;
    m_canClose = true;
    FirstInvalidControl = nullptr;
    // Each check marks its control and goes on. Free minutes of "-1" or "x" fail; the count step
    // must be at least 1.
    if (IntOr(efree->text(), -1) < 0)
        MarkInvalid(efree);
    if (IntOr(emin->text(), -1) < 0)
        MarkInvalid(emin);
    if (IntOr(emultiple->text(), -1) < 1)
        MarkInvalid(emultiple);
    // An empty port passes and is written as 0.
    if (!lewwwport->text().trimmed().isEmpty()) {
        const int port = IntOr(lewwwport->text(), -1);
        if (port < 1 || port > 65535)
            MarkInvalid(lewwwport);
    }
    // The price per hour and each tariff grid are checked only in their own mode.
    if (rbprice1->isChecked()) {
        money price = 0;
        if (!TryStrToCurr(epriceperhour->text(), price) || price < 0)
            MarkInvalid(epriceperhour);
    }
    if (rbprice2->isChecked() && !sgprice2->RowsValid())
        MarkInvalid(sgprice2);
    if (rbprice3->isChecked() && !sgprice3->RowsValid())
        MarkInvalid(sgprice3);
    if (cbprintedpages->isChecked()) {
        if (MoneyOr(epriceperpagem->text(), -MoneyOne) < 0)
            MarkInvalid(epriceperpagem);
        if (MoneyOr(epriceperpagec->text(), -MoneyOne) < 0)
            MarkInvalid(epriceperpagec);
    }
    // VAT rates must lie from 0 to 100 percent, and only while VAT is used.
    if (cbvat->isChecked())
        for (QLineEdit* rate : {evat1, evat2}) {
            const money value = MoneyOr(rate->text(), -MoneyOne);
            if (value < 0 || value > 100 * MoneyOne)
                MarkInvalid(rate);
        }
    if (cbdualcurrency->isChecked()) {
        if (edccurrency->text().trimmed().isEmpty())
            MarkInvalid(edccurrency);
        if (MoneyOr(edcrate->text(), -MoneyOne) <= 0)
            MarkInvalid(edcrate);
    }
    // The font size only has to read as an amount not below zero.
    if (MoneyOr(esize->text(), -MoneyOne) < 0)
        MarkInvalid(esize);

    if (!m_canClose && FirstInvalidControl) {
        // Walks up from the control to the widget that is a tab page and shows that page before
        // focusing the control.
        for (QWidget* w = FirstInvalidControl; w; w = w->parentWidget())
            if (pagecontrol->indexOf(w) >= 0) {
                pagecontrol->setCurrentWidget(w);
                break;
            }
        FirstInvalidControl->setFocus();
        QApplication::beep();
        ShowError(ResText(rsConfigurationError));
    }
    return m_canClose;
}

void Tfconfig::WriteSettings() {
    // Writes every setting; where an input cannot be read, the loaded value or a default is
    // written instead, such as ServerConfig's free minutes.
    const tserverconfig& c = ServerConfig;
    ::data->Connect();
    // All settings or none: a half-written configuration is never started
    // with.
    db::Transaction transaction(::data->database);
    Tdata& d = *::data;
    d.WriteConfig(QStringLiteral("Company"), ecompany->text());
    d.WriteConfigInt(QStringLiteral("FreeMinutes"), IntOr(efree->text(), c.FreeMinutes));
    d.WriteConfigInt(QStringLiteral("MinMinutes"), IntOr(emin->text(), c.MinMinutes));
    d.WriteConfigInt(QStringLiteral("MultipleMinutes"), IntOr(emultiple->text(), c.MultipleMinutes));
    d.WriteConfigInt(QStringLiteral("Rounding"), SelectedMode(cbrounding));
    // An empty port is written as 0.
    d.WriteConfigInt(QStringLiteral("WWWPort"), IntOr(lewwwport->text(), 0));
    d.WriteConfigBool(QStringLiteral("Undo"), cbundo->isChecked());
    d.WriteConfigBool(QStringLiteral("OCN"), cbocn->isChecked());
    d.WriteConfigBool(QStringLiteral("RPREVIEW"), cbrpreview->isChecked());
    d.WriteConfig(QStringLiteral("Price"), PriceText());
    d.WriteConfigBool(QStringLiteral("PrintedPages"), cbprintedpages->isChecked());
    d.WriteConfigCurr(QStringLiteral("PricePerPageM"), MoneyOr(epriceperpagem->text(), 0));
    d.WriteConfigCurr(QStringLiteral("PricePerPageC"), MoneyOr(epriceperpagec->text(), 0));
    d.WriteConfigBool(QStringLiteral("VAT"), cbvat->isChecked());
    d.WriteConfigCurr(QStringLiteral("VAT1"), MoneyOr(evat1->text(), 0));
    d.WriteConfigCurr(QStringLiteral("VAT2"), MoneyOr(evat2->text(), 0));
    d.WriteConfig(QStringLiteral("ReceiptHeader"), MemoText(mbheader));
    d.WriteConfig(QStringLiteral("ReceiptVAT"), ervat->text());
    d.WriteConfig(QStringLiteral("ReceiptQuantity"), erquantity->text());
    d.WriteConfig(QStringLiteral("ReceiptPriceUnit"), erpriceunit->text());
    d.WriteConfig(QStringLiteral("ReceiptPriceTotal"), erpricetotal->text());
    d.WriteConfig(QStringLiteral("ReceiptAmountDue"), eramountdue->text());
    d.WriteConfig(QStringLiteral("ReceiptVATBase"), ervatbase->text());
    d.WriteConfig(QStringLiteral("ReceiptVATRate"), ervatrate->text());
    d.WriteConfig(QStringLiteral("ReceiptPaid"), erpaid->text());
    d.WriteConfig(QStringLiteral("ReceiptCash"), ercash->text());
    d.WriteConfig(QStringLiteral("ReceiptFooter"), MemoText(mbfooter));
    if (cbfont->currentIndex() >= 0)
        d.WriteConfig(QStringLiteral("ReceiptFontName"), cbfont->currentText());
    d.WriteConfigInt(QStringLiteral("ReceiptFontSize"), IntOr(esize->text(), 10));
    d.WriteConfigBool(QStringLiteral("DualCurrency"), cbdualcurrency->isChecked());
    // The second currency is written without surrounding blanks.
    d.WriteConfig(QStringLiteral("DCCurrency"), edccurrency->text().trimmed());
    d.WriteConfigCurr(QStringLiteral("DCRate"), MoneyOr(edcrate->text(), 0));
    d.WriteConfigInt(QStringLiteral("DCRounding"), SelectedMode(cbdcrounding));
    d.WriteConfig(QStringLiteral("ComputerItem"), eititle->text());
    // The VAT code is the list index, -1 when none is selected.
    d.WriteConfigInt(QStringLiteral("ComputerVAT"), cbivat->currentIndex());
    d.WriteConfig(QStringLiteral("PrintItemMono"), eptitlem->text());
    d.WriteConfig(QStringLiteral("PrintItemColor"), eptitlec->text());
    d.WriteConfigInt(QStringLiteral("PrintVAT"), cbpvat->currentIndex());
    d.WriteConfigBool(QStringLiteral("RegisteredCustomers"), cbregisteredcustomers->isChecked());
    // Commit comes last, so an exception from any write above leaves it unreached.
    transaction.Commit();
}

void Tfconfig::FormClose(int result) {
    // The three table models are closed whatever the result.
    qcardtype->Close();
    qdiscount->Close();
    qpricelist->Close();
    if (result != QDialog::Accepted)
        return;
    // The message and CloseApplication follow only after OK.
    ShowInformation(ResText(rsConfigurationSaved));
    CloseApplication(true);
}

// For each table grid, first puts an open editor's text into the model, then writes the pending
// row; stops at the first grid that refuses.
bool Tfconfig::PostEditedRows() {
    const std::pair<QTableView*, tdatasetmodel*> grids[] = {{dbgdiscount, qdiscount},
                                                            {dbgcardtype, qcardtype}};
    for (const auto& entry : grids) {
        QTableView* const grid = entry.first;
        tdatasetmodel* const model = entry.second;
        bool posted = false;
        Guarded([&] { posted = CommitEditor(grid) && model->Post(); });
        if (posted)
            continue;
        // The refused text or row stays in edit under the cursor, as when
        // the cursor could not leave it.
        pagecontrol->setCurrentWidget(tsdiscounts);
        // With no editor open the cursor is put back on the pending row.
        QWidget* editor = grid->indexWidget(grid->currentIndex());
        if (!editor && model->PendingRow() >= 0)
            grid->setCurrentIndex(model->index(model->PendingRow(), qMax(grid->currentIndex().column(), 0)));
        (editor ? editor : grid)->setFocus();
        return false;
    }
    return true;
}

// Overrides QDialog::done, which accept and reject both call. The order is: write pending rows (OK
// only), FormCloseQuery, WriteSettings (OK only), close, FormClose; a step that fails returns with
// the dialog still open.
void Tfconfig::done(int result) {
    // OK first writes the discount or card-type row being typed, so that
    // what the operator sees is what is saved; Cancel drops it.
    if (result == QDialog::Accepted && !PostEditedRows())
        return;
    bool close = false;
    Guarded([&] { close = FormCloseQuery(result); });
    if (!close)
        return;
    if (result == QDialog::Accepted) {
        // A failed write leaves nothing written and the dialog open with
        // every input as it was.
        bool written = false;
        Guarded([&] {
            WriteSettings();
            written = true;
        });
        if (!written)
            return;
    }
    // QDialog::done hides the dialog and ends exec before FormClose runs.
    QDialog::done(result);
    Guarded([&] { FormClose(result); });
}

void Tfconfig::keyPressEvent(QKeyEvent* event) {
    // Esc does not cancel the dialog; Cancel and the close box do.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own Escape handling would call reject.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool Tfconfig::eventFilter(QObject* watched, QEvent* event) {
    auto* grid = qobject_cast<QTableView*>(watched);
    // DatasetGrid installs this filter on both table grids.
    if (grid && (grid == dbgdiscount || grid == dbgcardtype) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter stays in the grid; it does not press OK.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return true;
        // Ctrl+Delete with no other modifier asks before deleting the current row. With no current
        // cell the row is -1, which Delete ignores, unless an appended row is pending, which is
        // dropped.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            auto* model = grid == dbgdiscount ? qdiscount : qcardtype;
            Guarded([&] {
                if (model->rowCount() > 0 && Confirm(Tfconfig::tr("Delete record?")))
                    model->Delete(grid->currentIndex().row());
            });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

namespace {

// Appends a row to a table grid and puts the cursor on it.
void AppendRow(QTableView* grid, tdatasetmodel* model) {
    // -1 means the pending row could not be written; the cursor then stays where it was.
    const int row = model->Append();
    if (row >= 0)
        grid->setCurrentIndex(model->index(row, 0));
    grid->setFocus();
}

void DeleteRow(QTableView* grid, tdatasetmodel* model) {
    // With no current cell, row 0 is deleted.
    model->Delete(grid->currentIndex().isValid() ? grid->currentIndex().row() : 0);
    grid->setFocus();
}

} // namespace

void Tfconfig::bbaddClick() {
    AppendRow(dbgdiscount, qdiscount);
}

void Tfconfig::bbdeleteClick() {
    DeleteRow(dbgdiscount, qdiscount);
}

void Tfconfig::bbcardaddClick() {
    AppendRow(dbgcardtype, qcardtype);
}

void Tfconfig::bbcarddeleteClick() {
    DeleteRow(dbgcardtype, qcardtype);
}

void Tfconfig::RefreshPriceList() {
    // Reopened on the same item, else on the same row.
    const int row = dbgpricelist->currentIndex().row();
    // The item name is looked up again after reopening. With no match the old row is clamped into
    // range: row 5 of a list now 3 long selects row 2, and an empty list selects nothing.
    const QString item =
        row >= 0 && row < qpricelist->rowCount() ? qpricelist->Rows()[size_t(row)].Item : QString();
    qpricelist->Open();
    int found = -1;
    for (int i = 0; i < qpricelist->rowCount(); ++i)
        if (!item.isNull() && qpricelist->Rows()[size_t(i)].Item == item)
            found = i;
    if (found < 0)
        found = qMin(qMax(row, 0), qpricelist->rowCount() - 1);
    if (found >= 0)
        dbgpricelist->setCurrentIndex(qpricelist->index(found, 0));
}

void Tfconfig::bbmenueditClick() {
    const int row = dbgpricelist->currentIndex().row();
    if (qpricelist->rowCount() == 0 || row < 0)
        return;
    // The row is copied before the edit, since RefreshPriceList clears and refills the rows; the
    // list is reloaded only when EditPriceListItem returns true.
    const tpricelistmodel::trow item = qpricelist->Rows()[size_t(row)];
    if (EditPriceListItem(item.Category, item.Item, item.Abbrev, item.VAT, item.Price))
        RefreshPriceList();
}

void Tfconfig::bbmenuaddClick() {
    if (NewPriceListItem(QString()))
        RefreshPriceList();
}

void Tfconfig::bbmenudeleteClick() {
    const int row = dbgpricelist->currentIndex().row();
    if (qpricelist->rowCount() == 0 || row < 0)
        return;
    // Items are deleted by their Item name.
    const QString item = qpricelist->Rows()[size_t(row)].Item;
    if (Confirm(ResFormat(rsDeleteItemQuestion, {item}))) {
        DeletePriceListItem(item);
        RefreshPriceList();
    }
}

void Tfconfig::dbgpricelistDblClick() {
    // Opens the editor only when IsDBGridDataRowUnderMouse reports a data row under the mouse.
    if (IsDBGridDataRowUnderMouse(dbgpricelist))
        bbmenueditClick();
}

treceiptpreview Tfconfig::PreviewSettings() const {
    // Takes the receipt inputs as typed, before they are saved, so the preview shows unsaved
    // changes; the memos are passed with \n line breaks, not the stored CR LF.
    treceiptpreview p;
    p.mbheader = mbheader->toPlainText();
    p.mbfooter = mbfooter->toPlainText();
    p.ervat = ervat->text();
    p.erquantity = erquantity->text();
    p.erpriceunit = erpriceunit->text();
    p.erpricetotal = erpricetotal->text();
    p.eramountdue = eramountdue->text();
    p.ervatbase = ervatbase->text();
    p.ervatrate = ervatrate->text();
    p.erpaid = erpaid->text();
    p.ercash = ercash->text();
    p.cbvat = cbvat->isChecked();
    p.evat1 = evat1->text();
    p.evat2 = evat2->text();
    p.cbdualcurrency = cbdualcurrency->isChecked();
    p.edccurrency = edccurrency->text();
    p.edcrate = edcrate->text();
    p.dcrounding = SelectedMode(cbdcrounding);
    p.eititle = eititle->text();
    p.cbivat = cbivat->currentIndex();
    p.cbprintedpages = cbprintedpages->isChecked();
    p.epriceperpagem = epriceperpagem->text();
    p.eptitlem = eptitlem->text();
    p.cbpvat = cbpvat->currentIndex();
    p.cbfont = cbfont->currentIndex() >= 0 ? cbfont->currentText() : QString();
    p.esize = esize->text();
    return p;
}

void Tfconfig::bbpreviewClick() {
    ExecuteReceiptPreview(PreviewSettings(), this);
}

void ExecuteConfigDialog() {
    // Modal; the dialog and its models are destroyed when exec returns.
    Tfconfig dialog(nullptr);
    dialog.exec();
}
