#pragma once

#include "server/billing/f_pay.h"
#include "server/core/money.h"
#include "server/core/u_price.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QVariant>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;

// The configuration dialog: every setting of the CONFIG table on five pages,
// the tariff editor, and the DISCOUNT, CARDTYPE and PRICELIST tables. OK
// checks the input, writes all settings in one transaction and restarts the
// server, which reads them again; nothing in memory changes. The three
// tables are written as they are edited, whichever button closes the dialog;
// OK first writes the discount or card-type row still being typed, Cancel
// and the close box drop it.

// --- the tariff text ---

// One row of a tariff grid as typed: the From and Price texts.
struct ttarifftextrow {
    QString From;
    QString Price;
};

// The stored tariff text (CR LF after every line): mode 1 writes the typed
// price per hour; modes 2 and 3 write the loaded price per hour, then one
// "from\price" line per row as typed; any other mode writes nothing.
QString TariffText(int mode, const QString& pricePerHourText, money loadedPricePerHour,
                   const std::vector<ttarifftextrow>& rows);

// Money as fixed-point text with two decimals, the locale's decimal
// separator and no grouping ("60.00").
QString FixedMoneyText(money value);

// --- tariff grid ---

// A tariff grid: From, To and Price columns, at least one data row. To is
// derived from the next row's From and never edited; fixed cells cannot be
// selected and the cursor passes over them. Enter moves on like Tab and
// appends a row after the last cell.
class tpricegrid : public QTableWidget {
    Q_OBJECT
public:
    // byTime: a time-of-day grid (hours; the last To wraps to the first
    // From); otherwise a duration grid (minutes; the first From is "0").
    tpricegrid(bool byTime, QWidget* parent = nullptr);

    bool IsCellFixed(int row, int column) const;
    // The data rows' From and Price texts.
    std::vector<ttarifftextrow> Rows() const;
    // Fills the rows from a tariff (one empty row for none).
    void Load(const std::vector<ttariffrow>& rows);
    QString Text(int row, int column) const;
    void SetText(int row, int column, const QString& text);
    // The cell's text as typed, then To derived again.
    void SetEditText(int row, int column, const QString& text);
    // Derives every To.
    void UpdateGrid();
    // Moves to a cell as the operator would: a fixed cell is passed over
    // sideways and refused up or down. False when the move was refused.
    bool SelectCell(int row, int column);
    void EnterKey();
    void Add();
    void Delete();
    // Validation: From ascending, an integer in range, Price money >= 0.
    bool RowsValid() const;
    bool ByTime() const { return m_byTime; }

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QTableWidgetItem* Cell(int row, int column);
    void PaintFixed();

    bool m_byTime;
};

// --- editable table grids (discounts, card types) ---

// A table edited row by row as a dataset does: a row is written when the
// cursor leaves it (or the next row is appended); a new row left without a
// change is dropped; a row the database refuses stays in edit and the
// engine's message is shown. Cells show their display text ("10%", money)
// and edit the plain number.
class tdatasetmodel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum tkind { fkText, fkInteger, fkPercent, fkMoney };
    struct tfield {
        QString Name;  // column of the table
        QString Title; // grid title
        tkind Kind;
        int Width;
    };
    // The table's first field is its key.
    tdatasetmodel(const QString& table, std::vector<tfield> fields, QObject* parent = nullptr);

    const std::vector<tfield>& Fields() const { return m_fields; }

    void Open();
    // Drops a row being appended or edited without writing it.
    void Close();
    bool IsOpen() const { return m_open; }
    // Writes the row being appended or edited; true when there was none or
    // it was written. A refused row stays in edit and its error is shown.
    bool Post();
    // Appends an empty row (after posting the pending one); its index, -1
    // when the pending row could not be posted.
    int Append();
    // Deletes a row at once; a row being appended is only dropped. Raises
    // the empty-dataset error on an empty table.
    void Delete(int row);
    // The row being appended or edited, -1 for none.
    int PendingRow() const { return m_pending; }
    bool Modified() const { return m_modified; }
    // The stored or edited value of a cell (null for an empty cell).
    QVariant Value(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct trow {
        std::vector<QVariant> Values;
        QVariant Key; // the stored key; null for a row being appended
    };
    void Drop();

    QString m_table;
    std::vector<tfield> m_fields;
    std::vector<trow> m_rows;
    trow m_saved; // the pending row as stored, for dropping an edit
    int m_pending = -1;
    bool m_inserting = false;
    bool m_modified = false;
    bool m_open = false;
};

// The price list as read: CATEGORY, ITEM, ABBREV, PRICE (money) and the
// hidden VAT, ordered by category and item.
class tpricelistmodel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    struct trow {
        QString Category, Item, Abbrev;
        money Price = 0;
        int VAT = 0;
    };
    void Open();
    void Close();
    const std::vector<trow>& Rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<trow> m_rows;
};

// --- the dialog ---

class Tfconfig : public QDialog {
    Q_OBJECT
public:
    explicit Tfconfig(QWidget* parent = nullptr);
    ~Tfconfig() override;

    QTabWidget* pagecontrol = nullptr;
    QWidget* tscommon = nullptr;
    QWidget* tspricepolicy = nullptr;
    QWidget* tsdiscounts = nullptr;
    QWidget* tsbilling = nullptr;
    QWidget* tspricelist = nullptr;
    QPushButton* bok = nullptr;
    QPushButton* bcancel = nullptr;

    // Common.
    QLineEdit* ecompany = nullptr;
    QLineEdit* efree = nullptr;
    QLineEdit* emin = nullptr;
    QLineEdit* emultiple = nullptr;
    QComboBox* cbrounding = nullptr;
    QLineEdit* lewwwport = nullptr; // never shown
    QCheckBox* cbundo = nullptr;
    QCheckBox* cbocn = nullptr;
    QCheckBox* cbrpreview = nullptr;
    QCheckBox* cbregisteredcustomers = nullptr;

    // Price policy.
    QRadioButton* rbprice1 = nullptr;
    QRadioButton* rbprice2 = nullptr;
    QRadioButton* rbprice3 = nullptr;
    QLineEdit* epriceperhour = nullptr;
    QLabel* lcurrency = nullptr;
    QGroupBox* gbprice2 = nullptr;
    QLabel* lprice2 = nullptr;
    tpricegrid* sgprice2 = nullptr;
    QPushButton* bbprice2add = nullptr;
    QPushButton* bbprice2delete = nullptr;
    QGroupBox* gbprice3 = nullptr;
    QLabel* lprice3 = nullptr;
    tpricegrid* sgprice3 = nullptr;
    QPushButton* bbprice3add = nullptr;
    QPushButton* bbprice3delete = nullptr;
    QCheckBox* cbprintedpages = nullptr;
    QLabel* lpriceperpagem = nullptr;
    QLineEdit* epriceperpagem = nullptr;
    QLabel* lcurrencypm = nullptr;
    QLabel* lpriceperpagec = nullptr;
    QLineEdit* epriceperpagec = nullptr;
    QLabel* lcurrencypc = nullptr;

    // Discounts and card types.
    QTableView* dbgdiscount = nullptr;
    QPushButton* bbadd = nullptr;
    QPushButton* bbdelete = nullptr;
    QTableView* dbgcardtype = nullptr;
    QPushButton* bbcardadd = nullptr;
    QPushButton* bbcarddelete = nullptr;
    tdatasetmodel* qdiscount = nullptr;
    tdatasetmodel* qcardtype = nullptr;

    // Billing: settings.
    QCheckBox* cbvat = nullptr;
    QLabel* lvat1 = nullptr;
    QLineEdit* evat1 = nullptr;
    QLabel* lpercent1 = nullptr;
    QLabel* lvat2 = nullptr;
    QLineEdit* evat2 = nullptr;
    QLabel* lpercent2 = nullptr;
    QCheckBox* cbdualcurrency = nullptr;
    QLabel* ldccurrency = nullptr;
    QLineEdit* edccurrency = nullptr;
    QLabel* ldcrate = nullptr;
    QLineEdit* edcrate = nullptr;
    QLabel* ldcrounding = nullptr;
    QComboBox* cbdcrounding = nullptr;
    QLineEdit* eititle = nullptr;
    QLabel* livat = nullptr;
    QComboBox* cbivat = nullptr;
    QLineEdit* eptitlem = nullptr;
    QLineEdit* eptitlec = nullptr;
    QLabel* lpvat = nullptr;
    QComboBox* cbpvat = nullptr;
    // Billing: receipt.
    QPlainTextEdit* mbheader = nullptr;
    QPlainTextEdit* mbfooter = nullptr;
    QLineEdit* erpriceunit = nullptr;
    QLineEdit* erquantity = nullptr;
    QLineEdit* erpricetotal = nullptr;
    QLabel* lrvat = nullptr;
    QLineEdit* ervat = nullptr;
    QLineEdit* eramountdue = nullptr;
    QLabel* lrvatbase = nullptr;
    QLineEdit* ervatbase = nullptr;
    QLineEdit* erpaid = nullptr;
    QLabel* lrvatrate = nullptr;
    QLineEdit* ervatrate = nullptr;
    QLineEdit* ercash = nullptr;
    QComboBox* cbfont = nullptr;
    QLineEdit* esize = nullptr;
    QPushButton* bbpreview = nullptr;

    // Price list.
    QTableView* dbgpricelist = nullptr;
    QPushButton* bbmenuedit = nullptr;
    QPushButton* bbmenuadd = nullptr;
    QPushButton* bbmenudelete = nullptr;
    tpricelistmodel* qpricelist = nullptr;

    // The first control found invalid by the last check, or null.
    QWidget* FirstInvalidControl = nullptr;

    // The receipt settings as they stand in the dialog, unsaved.
    treceiptpreview PreviewSettings() const;
    // The tariff text of the editor's state.
    QString PriceText() const;

public slots:
    void FormCreate();
    // True when the dialog may close with this result.
    bool FormCloseQuery(int result);
    // Writes the settings and restarts the server (OK only).
    void FormClose(int result);
    void cbprintedpagesClick();
    void cbvatClick();
    void cbdualcurrencyClick();
    void rbprice1Click();
    void bbprice2addClick();
    void bbprice2deleteClick();
    void bbprice3addClick();
    void bbprice3deleteClick();
    // The tariff grids' own handling, by grid: Enter, the move to a cell
    // (false when refused) and a cell's typed text.
    void sgprice2KeyDown(int key);
    void sgprice3KeyDown(int key);
    bool sgprice2SelectCell(int column, int row);
    bool sgprice3SelectCell(int column, int row);
    void sgprice2SetEditText(int column, int row, const QString& value);
    void sgprice3SetEditText(int column, int row, const QString& value);
    void bbaddClick();
    void bbdeleteClick();
    void bbcardaddClick();
    void bbcarddeleteClick();
    void bbmenuaddClick();
    void bbmenueditClick();
    void bbmenudeleteClick();
    void dbgpricelistDblClick();
    void bbpreviewClick();

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MarkInvalid(QWidget* control);
    // Writes the discount and card-type rows being edited, the open cell
    // editor's text first; false, with the refused row under the grid's
    // cursor on its page, when the database refuses one.
    bool PostEditedRows();
    void WriteSettings();
    void RefreshPriceList();
    QWidget* BuildCommonPage();
    QWidget* BuildPricePolicyPage();
    QWidget* BuildDiscountsPage();
    QWidget* BuildBillingPage();
    QWidget* BuildPriceListPage();
    QTableView* DatasetGrid(tdatasetmodel* model, const char* name);

    money m_pricePerHour = 0; // the tariff's price per hour when the dialog opened
    bool m_canClose = true;
};

// The configuration action's dialog: created, shown modally and freed.
void ExecuteConfigDialog();
