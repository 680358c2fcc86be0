/*
 * Holds the console's settings and its access to the database. A table of CONFIG keys, each tied
 * to a member of tserverconfig through a member pointer, drives ReadServerConfig (the first 53
 * keys) and ReadWindowConfig (the last 7), while WriteCloseConfig writes a fixed subset back by
 * name. Tdata opens the database only through Connect, which first finishes a half-done backup
 * copy; every reader, writer and id generator shares the one query sql and leaves it closed.
 * NextId keeps its last value per key in GENERATOR rows. The free functions turn exceptions into
 * texts that name the database and format column values and grid cells for the views.
 */
#include "server/core/dm_lumorasrv.h"

#include "common/u_dbpassword.h"
#include "common/u_dbreason.h"
#include "server/core/u_backupcopy.h"
#include "server/core/u_cards.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTableView>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// The settings the program works with; ResetServerConfig sets it back to a default-constructed
// value, and gettextasitem reads ComputerItem from it.
tserverconfig ServerConfig;
// May stay null: tnotstored then names an empty path, and ExceptionText adds no database line.
Tdata* data = nullptr;

namespace {

// One setting of tserverconfig: its key and the member it is read into.
struct tconfigfield {
    // Also the member's name, because the macros below turn the member name into the key with
    // #name, so a key and its member cannot differ.
    const char* key;
    // Each entry sets exactly one of the four pointers; ReadFields tests text, integer and amount
    // in that order and takes flag when none of them is set.
    QString tserverconfig::*text = nullptr;
    int tserverconfig::*integer = nullptr;
    money tserverconfig::*amount = nullptr;
    bool tserverconfig::*flag = nullptr;
};

#define TEXT(name)                                                                                           \
    { .key = #name, .text = &tserverconfig::name }
#define INT(name)                                                                                            \
    { .key = #name, .integer = &tserverconfig::name }
#define CURR(name)                                                                                           \
    { .key = #name, .amount = &tserverconfig::name }
#define BOOL(name)                                                                                           \
    { .key = #name, .flag = &tserverconfig::name }

// Every key with its type, in the start-up's reading order.
const tconfigfield ConfigFields[] = {
    TEXT(Company), INT(FreeMinutes), INT(MinMinutes), INT(MultipleMinutes), INT(Rounding), TEXT(Price),
    BOOL(Undo), BOOL(OCN), BOOL(RPREVIEW), INT(WWWPort), BOOL(PrintedPages), CURR(PricePerPageM),
    CURR(PricePerPageC), BOOL(VAT), CURR(VAT1), CURR(VAT2), TEXT(ReceiptHeader), TEXT(ReceiptVAT),
    TEXT(ReceiptQuantity), TEXT(ReceiptPriceUnit), TEXT(ReceiptPriceTotal), TEXT(ReceiptAmountDue),
    TEXT(ReceiptVATBase), TEXT(ReceiptVATRate), TEXT(ReceiptPaid), TEXT(ReceiptCash), TEXT(ReceiptFooter),
    TEXT(ReceiptFontName), INT(ReceiptFontSize), BOOL(DualCurrency), TEXT(DCCurrency), CURR(DCRate),
    INT(DCRounding), TEXT(ComputerItem), INT(ComputerVAT), TEXT(PrintItemMono), TEXT(PrintItemColor),
    INT(PrintVAT), TEXT(ExportCompDaily), TEXT(ExportCompDetailed), TEXT(ExportCompChart),
    TEXT(ExportSalesDaily), TEXT(ExportSalesDetailed), TEXT(ExportSalesChart), TEXT(ExportOverview),
    TEXT(ExportRegCustomers), TEXT(Message), TEXT(LimitMessage), TEXT(Password), TEXT(Printer1),
    TEXT(Printer2), BOOL(PrintBill), BOOL(RegisteredCustomers),
    // the window keys
    INT(DefaultPage), INT(WindowState), INT(WindowTop), INT(WindowLeft), INT(WindowHeight), INT(WindowWidth),
    INT(ReviewDefaultPage)};

#undef TEXT
#undef INT
#undef CURR
#undef BOOL

// The count of entries, 60, taken from the array so it follows any edit.
constexpr int ConfigFieldCount = int(sizeof(ConfigFields) / sizeof(ConfigFields[0]));
// The 7 must equal the number of entries after "the window keys"; 60 − 7 = 53, so indexes 0 to 52
// are read at start-up and 53 to 59 are the window keys.
constexpr int StartupKeyCount = ConfigFieldCount - 7; // the window keys come last
// Fails the build when a key is added or removed without checking the two counts above.
static_assert(ConfigFieldCount == 60, "one field per CONFIG key");

// The key fields whose values NextId hands out. The probe statement is made
// of these names only; anything else is refused before any SQL is built.
struct tgeneratedkey {
    const char* table;
    const char* field;
};
const tgeneratedkey GeneratedKeys[] = {{"BILL", "BILLNO"}, {"TRANSACTION", "TID"}, {"CARD", "CID"}};

// Exact, case-sensitive comparison of both names against the pairs above.
bool IsGeneratedKey(const QString& table, const QString& field) {
    for (const tgeneratedkey& key : GeneratedKeys)
        if (table == QLatin1String(key.table) && field == QLatin1String(key.field))
            return true;
    return false;
}

// Closes a query when the scope ends, whatever happens in it.
class tqueryclose {
public:
    // Holds only a reference, so the query must outlive the closer; Close also runs when an
    // exception unwinds, which leaves sql closed for the next SetSql.
    explicit tqueryclose(db::Query& query)
        : m_query(query) {}
    ~tqueryclose() { m_query.Close(); }
    // Not copyable, so each closer closes its query once.
    tqueryclose(const tqueryclose&) = delete;
    tqueryclose& operator=(const tqueryclose&) = delete;

private:
    db::Query& m_query;
};

// An integer as the settings store writes it, read leniently: leading blanks,
// an optional sign, decimal digits or a hexadecimal number after "$" or "0x";
// the whole text must be used and the value must fit 32 bits.
bool TryStrToInt(const QString& text, int& value) {
    // On false, value is left as it was; the ReadConfigInt and ReadConfigBool paths rely on this
    // to keep a default.
    int i = 0;
    // Only spaces are skipped, not tabs or other blanks.
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < text.size() && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text.at(i) == QLatin1Char('0') &&
               (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // No digit after the sign or prefix fails: "", "-" and "0x" all return false here.
    if (i >= text.size())
        return false;
    int64_t result = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        result = result * base + digit;
        // Stops at 2^31, so the largest magnitude accepted is 2147483648, which lets "-2147483648"
        // through; "$80000001" fails here.
        if (result > int64_t(INT32_MAX) + 1)
            return false;
    }
    // The sign is applied only after all digits are read, so the check above bounds the magnitude
    // and not the signed value.
    if (negative)
        result = -result;
    // "2147483648" passes the loop because it equals the bound, but fails here; "-2147483648"
    // becomes INT32_MIN.
    if (base == 10 && (result > INT32_MAX || result < INT32_MIN))
        return false;
    if (base == 16 && result > int64_t(UINT32_MAX))
        return false;
    // Goes through 32-bit unsigned so hexadecimal wraps: "$80000000" is 2147483648, becomes
    // 0x80000000, and is stored as −2147483648; "-$1" gives −1.
    value = int(int32_t(uint32_t(result)));
    return true;
}

// A Boolean as the settings store writes it ("-1"/"0"); any integer (non-zero
// is true) and the words true and false in any letter case are accepted.
bool TryStrToBool(const QString& text, bool& value) {
    int number = 0;
    // Numbers are tried first, so "-1" and "2" read as true and "0" as false.
    if (TryStrToInt(text, number)) {
        value = number != 0;
        return true;
    }
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    // Any other text, such as "yes", fails and leaves value unchanged.
    return false;
}

// A file next to the executable, whatever the working folder is.
QString ProgramFolderFile(const QString& name) {
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

} // namespace

void ResetServerConfig() {
    ServerConfig = tserverconfig();
}

// In the order of ConfigFields, window keys last.
QStringList ServerConfigKeys() {
    QStringList keys;
    for (const tconfigfield& field : ConfigFields)
        keys << QLatin1String(field.key);
    return keys;
}

namespace {
// 0 for exceptions that do not come from the engine.
int CodeOf(const std::exception& error) {
    const auto* engine = dynamic_cast<const db::Error*>(&error);
    return engine ? engine->code() : 0;
}
} // namespace

// The message says what was not stored, in which database, and why, with after on its own line
// when given; the engine's code is kept, and m_reason keeps the bare reason so ReasonOf does not
// return the whole message again.
tnotstored::tnotstored(const QString& what, const std::exception& error, const QString& after)
    : db::Error(QCoreApplication::translate("dm_lumorasrv", "%1 was not stored in the database %2: %3")
                        .arg(what, data ? data->DatabasePath() : QString(), ReasonOf(error)) +
                    (after.isEmpty() ? QString() : QLatin1Char('\n') + after),
                CodeOf(error))
    , m_reason(ReasonOf(error)) {}

// tnotstored is tested first because it is itself a db::Error; in the other order its composed
// message would be passed to DatabaseReasonText as if it were the engine's reason.
QString ReasonOf(const std::exception& error) {
    if (const auto* notStored = dynamic_cast<const tnotstored*>(&error))
        return notStored->Reason();
    // The engine's own English reasons in the console's language.
    if (const auto* engine = dynamic_cast<const db::Error*>(&error))
        return DatabaseReasonText(engine->code(), QString::fromUtf8(error.what()));
    return QString::fromUtf8(error.what());
}

// A tnotstored already names the database, so its full text is used; for other engine errors a
// "Database:" line is added unless the reason already contains the path; other exceptions give
// their reason only.
QString ExceptionText(const std::exception& error) {
    QString text =
        dynamic_cast<const tnotstored*>(&error) ? QString::fromUtf8(error.what()) : ReasonOf(error);
    if (dynamic_cast<const db::Error*>(&error) && data && !text.contains(data->DatabasePath()))
        text += QStringLiteral("\n\n") +
                QCoreApplication::translate("dm_lumorasrv", "Database: %1").arg(data->DatabasePath());
    return text;
}

// ("BILL", "BILLNO", true) gives "BILL-BILLNO--1" and false gives "BILL-BILLNO-0", so each
// direction keeps its own GENERATOR row.
QString GeneratorName(const QString& table, const QString& field, bool ascending) {
    return table + QLatin1Char('-') + field + QLatin1Char('-') +
           (ascending ? QLatin1String("-1") : QLatin1String("0"));
}

// Database, backup and settings file all live in the program's folder; the password comes from
// lumorasrv.ini through DatabasePasswordFor.
Tdata::Tdata(QObject* parent)
    : Tdata(ProgramFolderFile(QStringLiteral("lumorasrv.cdb")),
            ProgramFolderFile(QStringLiteral("lumorabak.cdb")),
            DatabasePasswordFor(ProgramFolderFile(QStringLiteral("lumorasrv.ini"))), parent) {}

// Sets up file and password only; nothing is opened until Connect.
Tdata::Tdata(const QString& databasePath, const QString& backupPath, const QByteArray& password,
             QObject* parent)
    : QObject(parent)
    , sql(database)
    , sql2(database)
    , m_databasePath(databasePath)
    , m_backupPath(backupPath) {
    setObjectName(QStringLiteral("data"));
    database.Close();
    database.SetFile(databasePath);
    database.SetPassword(password);
}

// The queries are closed before the connection they use.
Tdata::~Tdata() {
    sql.Close();
    sql2.Close();
    database.Close();
}

// Returns at once when open, so every reader and writer can call it first; the first call opens
// the database.
void Tdata::Connect() {
    if (database.IsOpen())
        return;
    // A backup copy that a kill or a write error left half way is finished
    // first; failing that, the next backup tries again.
    if (!m_backupPath.isEmpty())
        FinishPendingBackup(m_databasePath, m_backupPath);
    // A failure here reaches the caller as an exception; OpenServerDatabase catches db::Error from
    // Connect and treats SQLITE_BUSY as another process holding the file.
    database.Open();
}

// False when the key has no row; all the ReadConfig variants build on this, so a missing key
// leaves the caller's value as it was.
bool Tdata::ReadConfigValue(const QString& key, QString& value) {
    Connect();
    tqueryclose closer(sql);
    sql.SetSql(QStringLiteral("select CVALUE from CONFIG where CKEY=:CKEY"));
    sql.BindText(QStringLiteral("CKEY"), key);
    sql.Open();
    if (sql.Eof())
        return false;
    value = sql.Text(QStringLiteral("CVALUE"));
    // A single trailing NUL character, when present, is dropped from the stored text.
    if (!value.isEmpty() && value.endsWith(QChar(0)))
        value.chop(1);
    return true;
}

void Tdata::ReadConfig(const QString& key, QString& value) {
    QString stored;
    if (ReadConfigValue(key, stored))
        value = stored;
}

QString Tdata::ReadConfigDef(const QString& key, const QString& def) {
    QString value = def;
    ReadConfig(key, value);
    return value;
}

// Text that does not parse also keeps the old value, since TryStrToInt writes only on success:
// "abc" leaves value unchanged.
void Tdata::ReadConfigInt(const QString& key, int& value) {
    QString stored;
    if (ReadConfigValue(key, stored))
        TryStrToInt(stored, value);
}

void Tdata::ReadConfigCurr(const QString& key, money& value) {
    QString stored;
    if (ReadConfigValue(key, stored))
        TryStrToCurr(stored, value);
}

void Tdata::ReadConfigBool(const QString& key, bool& value) {
    QString stored;
    if (ReadConfigValue(key, stored))
        TryStrToBool(stored, value);
}

// A missing key or a value such as "x" returns def.
int Tdata::ReadConfigIntDef(const QString& key, int def) {
    int value = def;
    ReadConfigInt(key, value);
    return value;
}

// Looks the key up, then inserts or updates, so each key keeps one row; these two statements run
// in whatever transaction the caller has, if any.
void Tdata::WriteConfig(const QString& key, const QString& value) {
    Connect();
    tqueryclose closer(sql);
    sql.SetSql(QStringLiteral("select CKEY from CONFIG where CKEY=:CKEY"));
    sql.BindText(QStringLiteral("CKEY"), key);
    sql.Open();
    const bool absent = sql.Eof();
    sql.Close();
    sql.SetSql(absent ? QStringLiteral("insert into CONFIG (CKEY, CVALUE) values (:CKEY, :CVALUE)")
                      : QStringLiteral("update CONFIG set CVALUE=:CVALUE where CKEY=:CKEY"));
    sql.BindText(QStringLiteral("CKEY"), key);
    sql.BindText(QStringLiteral("CVALUE"), value);
    sql.Execute();
}

void Tdata::WriteConfigInt(const QString& key, int value) {
    WriteConfig(key, QString::number(value));
}

void Tdata::WriteConfigCurr(const QString& key, money value) {
    WriteConfig(key, CurrToStr(value));
}

// "-1" and "0" are the forms TryStrToBool reads back as true and false.
void Tdata::WriteConfigBool(const QString& key, bool value) {
    WriteConfig(key, value ? QStringLiteral("-1") : QStringLiteral("0"));
}

// Same look-up-then-insert-or-update as WriteConfig, keyed by CNAME.
void Tdata::WriteComputerState(const QString& name, const QString& state) {
    Connect();
    tqueryclose closer(sql);
    sql.SetSql(QStringLiteral("select CNAME from COMPUTER where CNAME=:CNAME"));
    sql.BindText(QStringLiteral("CNAME"), name);
    sql.Open();
    const bool absent = sql.Eof();
    sql.Close();
    sql.SetSql(absent ? QStringLiteral("insert into COMPUTER (CNAME, CSTATE) values (:CNAME, :CSTATE)")
                      : QStringLiteral("update COMPUTER set CSTATE=:CSTATE where CNAME=:CNAME"));
    sql.BindText(QStringLiteral("CNAME"), name);
    sql.BindText(QStringLiteral("CSTATE"), state);
    sql.Execute();
}

// With ownTransaction false the statement runs in the caller's transaction; with true it runs in
// its own, committed only when Execute returns.
void Tdata::ExecuteStatement(const QString& statement, bool ownTransaction) {
    Connect();
    std::optional<db::Transaction> transaction;
    if (ownTransaction)
        transaction.emplace(database); // rolled back if anything below raises
    {
        // The inner scope closes the query before Commit.
        tqueryclose closer(sql);
        sql.SetSql(statement);
        sql.Execute();
    }
    if (transaction)
        transaction->Commit();
}

// Reads the key's last value from GENERATOR (0 when it has no row), steps it by one, skips values
// already present in the table, and stores what it hands out. Example: GENVALUE 41, ascending,
// rows 42 and 43 exist; 42 and 43 are found used, 44 is free, so 44 is stored and returned.
int32_t Tdata::NextId(const QString& table, const QString& field, bool ascending) {
    // Checked before Connect, so a refused pair touches no database.
    if (!IsGeneratedKey(table, field))
        throw std::invalid_argument("NextId: not a generated key field");
    Connect();
    tqueryclose closer(sql);
    const QString generator = GeneratorName(table, field, ascending);

    sql.SetSql(QStringLiteral("select GENVALUE from GENERATOR where GENNAME=:GENNAME"));
    sql.BindText(QStringLiteral("GENNAME"), generator);
    sql.Open();
    const bool exists = !sql.Eof();
    // Kept in 64 bits so a step past the 32-bit range can be seen before it wraps.
    int64_t value = exists ? sql.Int(QStringLiteral("GENVALUE")) : 0;
    sql.Close();

    // Skip the values that rows written otherwise already use. The names
    // come from the table of generated keys above, never from input.
    const QString probe = QStringLiteral("select ") + field + QStringLiteral(" from ") + table +
                          QStringLiteral(" where ") + field + QStringLiteral("=:") + field;
    for (;;) {
        value += ascending ? 1 : -1;
        if (value > INT32_MAX || value < INT32_MIN)
            throw db::Error(QStringLiteral("No free value left for ") + generator);
        sql.SetSql(probe);
        // The parameter is named after the field, matching ":" + field in the probe.
        sql.BindInt(field, value);
        sql.Open();
        const bool used = !sql.Eof();
        sql.Close();
        if (!used)
            break;
    }

    sql.SetSql(exists ? QStringLiteral("update GENERATOR set GENVALUE=:GENVALUE "
                                       "where GENNAME=:GENNAME")
                      : QStringLiteral("insert into GENERATOR (GENNAME, "
                                       "GENVALUE) values (:GENNAME, :GENVALUE)"));
    sql.BindText(QStringLiteral("GENNAME"), generator);
    sql.BindInt(QStringLiteral("GENVALUE"), value);
    sql.Execute();
    // Only reached after the range check, so the cast keeps the value.
    return int32_t(value);
}

int32_t Tdata::NextBillNo(bool ascending) {
    return NextId(QStringLiteral("BILL"), QStringLiteral("BILLNO"), ascending);
}

int32_t Tdata::NextTransactionId(bool ascending) {
    return NextId(QStringLiteral("TRANSACTION"), QStringLiteral("TID"), ascending);
}

// Closes both queries and the connection so the file is copied with no open handle, then reopens
// it only when it was open before. Returns whether the copy was made; error gets WriteBackupCopy's
// text or the reason of any exception thrown.
bool Tdata::BackupDatabase(QString* error) {
    // A wait cursor needs a QGuiApplication; under a plain QCoreApplication the cursor is left
    // alone.
    const bool cursor = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (cursor)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool wasConnected = database.IsOpen();
    bool copied = false;
    try {
        if (wasConnected) {
            sql.Close();
            sql2.Close();
            database.Close();
        }
        copied = WriteBackupCopy(m_databasePath, m_backupPath, error);
    } catch (const std::exception& e) {
        copied = false;
        if (error)
            *error = ReasonOf(e);
    }
    // A failed reopen is ignored here; the connection then stays closed and the next Connect opens
    // it again.
    try {
        if (wasConnected)
            database.Open();
    } catch (...) {
    }
    if (cursor)
        QGuiApplication::restoreOverrideCursor();
    return copied;
}

// Reads entries first to last − 1; each key without a row or with text that does not parse keeps
// its value in config.
void Tdata::ReadFields(tserverconfig& config, int first, int last) {
    for (int i = first; i < last; ++i) {
        const tconfigfield& field = ConfigFields[i];
        const QString key = QLatin1String(field.key);
        if (field.text)
            ReadConfig(key, config.*field.text);
        else if (field.integer)
            ReadConfigInt(key, config.*field.integer);
        else if (field.amount)
            ReadConfigCurr(key, config.*field.amount);
        else
            ReadConfigBool(key, config.*field.flag);
    }
}

void Tdata::ReadServerConfig(tserverconfig& config) {
    ReadFields(config, 0, StartupKeyCount);
}

void Tdata::ReadWindowConfig(tserverconfig& config) {
    ReadFields(config, StartupKeyCount, ConfigFieldCount);
}

// Writes only the keys named here; with normalState false the stored window position and size are
// kept as they were.
void Tdata::WriteCloseConfig(const tserverconfig& config, bool normalState) {
    WriteConfigInt(QStringLiteral("DefaultPage"), config.DefaultPage);
    WriteConfigInt(QStringLiteral("ReviewDefaultPage"), config.ReviewDefaultPage);
    WriteConfigInt(QStringLiteral("WindowState"), config.WindowState);
    if (normalState) {
        WriteConfigInt(QStringLiteral("WindowTop"), config.WindowTop);
        WriteConfigInt(QStringLiteral("WindowLeft"), config.WindowLeft);
        WriteConfigInt(QStringLiteral("WindowHeight"), config.WindowHeight);
        WriteConfigInt(QStringLiteral("WindowWidth"), config.WindowWidth);
    }
    WriteConfig(QStringLiteral("ExportCompDaily"), config.ExportCompDaily);
    WriteConfig(QStringLiteral("ExportCompDetailed"), config.ExportCompDetailed);
    WriteConfig(QStringLiteral("ExportCompChart"), config.ExportCompChart);
    WriteConfig(QStringLiteral("ExportSalesDaily"), config.ExportSalesDaily);
    WriteConfig(QStringLiteral("ExportSalesDetailed"), config.ExportSalesDetailed);
    WriteConfig(QStringLiteral("ExportSalesChart"), config.ExportSalesChart);
    WriteConfig(QStringLiteral("ExportOverview"), config.ExportOverview);
    WriteConfig(QStringLiteral("ExportRegCustomers"), config.ExportRegCustomers);
    WriteConfig(QStringLiteral("Message"), config.Message);
    WriteConfig(QStringLiteral("LimitMessage"), config.LimitMessage);
    WriteConfig(QStringLiteral("Printer1"), config.Printer1);
    WriteConfig(QStringLiteral("Printer2"), config.Printer2);
    WriteConfigBool(QStringLiteral("PrintBill"), config.PrintBill);
}

// Null gives empty text; otherwise the number is taken as seconds for SecondsText.
QString gettextasminutes(const QVariant& value) {
    return value.isNull() ? QString() : SecondsText(value.toLongLong());
}

namespace {
// A money field's value: FLOAT columns come as a double, money as
// ten-thousandths.
money MoneyValue(const QVariant& value) {
    return value.typeId() == QMetaType::Double ? MoneyFromDouble(value.toDouble()) : value.toLongLong();
}
} // namespace

QString gettextasprice(const QVariant& value) {
    return value.isNull() ? QString() : MoneyText(MoneyValue(value));
}

QString gettextaspercent(const QVariant& value) {
    return value.isNull() ? QString() : PercentText(MoneyValue(value));
}

QString gettextascid(const QVariant& value) {
    // The value is cut to 32 bits before it is formatted as a card number.
    return value.isNull() ? QString() : FormatCardNumber(int32_t(value.toLongLong()));
}

QString gettextasvat(const QVariant& value) {
    return value.isNull() ? QString() : VATRateText(value.toInt());
}

QString gettextasitem(const QVariant& itemType, const QVariant& item) {
    // Type 1 shows the configured ComputerItem name instead of the row's item text.
    return itemType.toInt() == 1 ? ServerConfig.ComputerItem : item.toString();
}

// False with no grid, no model or no rows; otherwise true only when the mouse is over a cell of
// the grid's viewport.
bool IsDBGridDataRowUnderMouse(QAbstractItemView* grid) {
    if (!grid || !grid->model() || grid->model()->rowCount(grid->rootIndex()) == 0)
        return false;
    return grid->indexAt(grid->viewport()->mapFromGlobal(QCursor::pos())).isValid();
}

// True whenever a cell is under the mouse, even when select is false; only with select true does
// the current cell move.
bool SelectGridCellUnderMouse(QTableView* grid, bool select) {
    if (!grid || !grid->model())
        return false;
    const QModelIndex index = grid->indexAt(grid->viewport()->mapFromGlobal(QCursor::pos()));
    if (!index.isValid())
        return false;
    if (select) {
        if (grid->selectionBehavior() == QAbstractItemView::SelectRows) {
            // With row selection the current column is kept: current column 3, mouse over row 5
            // column 1, gives row 5 column 3.
            const int column =
                grid->currentIndex().isValid() ? grid->currentIndex().column() : index.column();
            grid->setCurrentIndex(grid->model()->index(index.row(), column, grid->rootIndex()));
        } else {
            grid->setCurrentIndex(index);
        }
    }
    return true;
}
