#pragma once

#include "platform/database/database.h"
#include "server/core/money.h"
#include "server/core/u_messages.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <exception>

class QAbstractItemView;
class QTableView;

// The server's settings: one member per CONFIG key, named like the key,
// holding the built-in default until the start-up reads the key over it.
// Texts whose default is a catalogue text take it in the current language
// when the value is constructed; ResetServerConfig() refills them after a
// language module was loaded.
struct tserverconfig {
    QString Company;
    int FreeMinutes = 0;
    int MinMinutes = 15;
    int MultipleMinutes = 1;
    int Rounding = 3;
    QString Price; // the tariff text; empty means mode 1 at 60.00
    bool Undo = true;
    bool OCN = false;
    bool RPREVIEW = false;
    int WWWPort = 0;
    bool PrintedPages = false;
    money PricePerPageM = 0;
    money PricePerPageC = 0;
    bool VAT = false;
    money VAT1 = 5 * MoneyOne; // percent
    money VAT2 = 19 * MoneyOne;
    QString ReceiptHeader = ResText(rsReceiptHeader);
    QString ReceiptVAT = ResText(rsReceiptVAT);
    QString ReceiptQuantity = ResText(rsReceiptQuantity);
    QString ReceiptPriceUnit = ResText(rsReceiptPriceUnit);
    QString ReceiptPriceTotal = ResText(rsReceiptPriceTotal);
    QString ReceiptAmountDue = ResText(rsReceiptAmountDue);
    QString ReceiptVATBase = ResText(rsReceiptVATBase);
    QString ReceiptVATRate = ResText(rsReceiptVATRate);
    QString ReceiptPaid = ResText(rsReceiptPaid);
    QString ReceiptCash = ResText(rsReceiptCash);
    QString ReceiptFooter = ResText(rsReceiptFooter);
    QString ReceiptFontName = QStringLiteral("Courier New");
    int ReceiptFontSize = 10;
    bool DualCurrency = false;
    QString DCCurrency = QStringLiteral("EUR");
    money DCRate = MoneyOne;
    int DCRounding = 2;
    QString ComputerItem = ResText(rsComputerItem);
    int ComputerVAT = 2;
    QString PrintItemMono = ResText(rsPrintItemMono);
    QString PrintItemColor = ResText(rsPrintItemColor);
    int PrintVAT = 2;
    QString ExportCompDaily;
    QString ExportCompDetailed;
    QString ExportCompChart;
    QString ExportSalesDaily;
    QString ExportSalesDetailed;
    QString ExportSalesChart;
    QString ExportOverview;
    QString ExportRegCustomers;
    QString Message;
    QString LimitMessage; // empty: the built-in warning text
    QString Password;
    QString Printer1;
    QString Printer2;
    bool PrintBill = true;
    bool RegisteredCustomers = false;
    // The main window's page, state (0 normal, 1 minimized, 2 maximized) and
    // normal placement, and the review window's page: the windows' design
    // values until read.
    int DefaultPage = 0;
    int WindowState = 0;
    int WindowTop = 0;
    int WindowLeft = 0;
    int WindowHeight = 571;
    int WindowWidth = 800;
    int ReviewDefaultPage = 0;
};

extern tserverconfig ServerConfig;

// Back to the built-in defaults, catalogue texts in the current language.
void ResetServerConfig();

// The CONFIG keys the start-up reads into ServerConfig, in its order.
QStringList ServerConfigKeys();

// The server's data module: the one connection to the database file, the
// configuration store, the computer-state store, the key generator and the
// backup copy. Main thread only. Database errors are raised as db::Error.
class Tdata : public QObject {
    Q_OBJECT
public:
    // The database beside the program (lumorasrv.cdb, backup lumorabak.cdb)
    // under the password of lumorasrv.ini there.
    explicit Tdata(QObject* parent = nullptr);
    // A given file, backup file and password (tests, tools).
    Tdata(const QString& databasePath, const QString& backupPath, const QByteArray& password,
          QObject* parent = nullptr);
    ~Tdata() override;

    db::Database database;
    db::Query sql;  // scratch query; every statement of this unit runs on it
    db::Query sql2; // second scratch query for callers while sql is busy

    QString DatabasePath() const { return m_databasePath; }
    QString BackupPath() const { return m_backupPath; }

    // Opens the file when it is not open yet (the first query does this);
    // true when the database is opened and keyed.
    void Connect();
    bool Connected() const { return database.IsOpen(); }

    // The configuration store. Readers leave the variable unchanged when the
    // key is absent or its value does not parse.
    void ReadConfig(const QString& key, QString& value);
    QString ReadConfigDef(const QString& key, const QString& def);
    void ReadConfigInt(const QString& key, int& value);
    void ReadConfigCurr(const QString& key, money& value);
    void ReadConfigBool(const QString& key, bool& value);
    int ReadConfigIntDef(const QString& key, int def);
    void WriteConfig(const QString& key, const QString& value);
    void WriteConfigInt(const QString& key, int value);
    void WriteConfigCurr(const QString& key, money value);
    void WriteConfigBool(const QString& key, bool value);

    // The stored state text of a computer (insert or update).
    void WriteComputerState(const QString& name, const QString& state);

    // Runs one constant statement on sql, in a transaction of its own when
    // asked (rolled back on an error, which is raised again).
    void ExecuteStatement(const QString& statement, bool ownTransaction);

    // The next free value of a key field, recorded in GENERATOR as
    // TABLE-FIELD-0 (descending) or TABLE-FIELD--1 (ascending). Only the
    // schema's generated key fields are accepted (std::invalid_argument
    // otherwise). Runs inside the caller's transaction, if any.
    int32_t NextId(const QString& table, const QString& field, bool ascending);
    int32_t NextBillNo(bool ascending);
    int32_t NextTransactionId(bool ascending);

    // Copies the database file over the backup file (u_backupcopy: the old
    // backup stays until the new copy is complete); the database is open
    // again afterwards when it was before. Never raises: false, with the
    // reason in error, when no complete copy was made.
    bool BackupDatabase(QString* error = nullptr);

    // Reads the start-up keys (Company ... RegisteredCustomers) over config,
    // each keeping its value when absent or unparsable.
    void ReadServerConfig(tserverconfig& config);
    // Reads the window keys (DefaultPage, WindowState, the placement and
    // ReviewDefaultPage) over config in the same way.
    void ReadWindowConfig(tserverconfig& config);
    // Writes the keys the main window saves at its end; the placement only
    // when normalState.
    void WriteCloseConfig(const tserverconfig& config, bool normalState);

private:
    // The stored text of a key; false when the key is absent.
    bool ReadConfigValue(const QString& key, QString& value);
    void ReadFields(tserverconfig& config, int first, int last);

    QString m_databasePath;
    QString m_backupPath;
};

// The data module of the running server (created first by the program).
extern Tdata* data;

// A database error about data the database did not take. Its text (for the
// error box) says what was not stored, in which database file, the engine's
// reason and then what follows from it (the after text, if any).
class tnotstored : public db::Error {
public:
    tnotstored(const QString& what, const std::exception& error, const QString& after = {});
    // The engine's reason alone.
    QString Reason() const { return m_reason; }

private:
    QString m_reason;
};
// The engine's reason of an error: a tnotstored's own reason, any other's
// text.
QString ReasonOf(const std::exception& error);
// The text of an error box: the error's own, and for a database error the
// database file when the text does not name it yet.
QString ExceptionText(const std::exception& error);

// The generator row name of a key field: BILL-BILLNO-0, TRANSACTION-TID--1.
QString GeneratorName(const QString& table, const QString& field, bool ascending);

// Display texts of report fields (a NULL field shows as the empty text).
// value is the field's stored value: seconds, money, rate, card id or VAT
// class.
QString gettextasminutes(const QVariant& value);
QString gettextasprice(const QVariant& value);
QString gettextaspercent(const QVariant& value);
QString gettextascid(const QVariant& value);
QString gettextasvat(const QVariant& value);
// ITEM of the overview report: the current ComputerItem for item type 1.
QString gettextasitem(const QVariant& itemType, const QVariant& item);

// True when the mouse is over a data row of a non-empty view.
bool IsDBGridDataRowUnderMouse(QAbstractItemView* grid);
// True when the mouse is over a non-fixed cell of the table; with select,
// that row becomes current (and its column, unless whole rows are selected).
bool SelectGridCellUnderMouse(QTableView* grid, bool select);
