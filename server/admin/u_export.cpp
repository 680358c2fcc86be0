/*
 * Defines the review's report queries and their field layouts, runs a query through SQLite into a
 * column-wise table, derives totals and averages, and writes a report as padded text, CSV, HTML or
 * a BIFF worksheet. ExportReport drives the path: RunReport fills a treporttable, then a
 * treportwriter takes Preamble, Table and the summary rows, and in text format LayOutText pads
 * everything in place before the result is handed back or saved. The one shared hook,
 * reporthooks::Progress, is asked from inside the engine, between fetched rows and while rows are
 * written, and a false answer ends the run with EReportCancelled. Date and time formats come from
 * a per-locale cache.
 */
#include "server/admin/u_export.h"

#include "common/qklang.h"
#include "common/qkutils.h"
#include "platform/database/database.h"
#include "server/admin/f_html.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace reporthooks {
// Given the rows fetched or written so far and whether the engine is inside a step; returning
// false cancels. When unset, no engine progress handler is installed.
std::function<bool(int64_t rows, bool inStep)> Progress;
} // namespace reporthooks

namespace {

// The translation context; it matches the one named in every QT_TRANSLATE_NOOP here.
const char* const Context = "Tfreview";

// Joins the lines with '\n'.
QString Lines(std::initializer_list<const char*> lines) {
    QStringList list;
    for (const char* line : lines)
        list << QString::fromLatin1(line);
    return list.join(QLatin1Char('\n'));
}

using K = tfieldkind;
using F = tfieldformat;
using A = tfieldalign;

// A field that is read but has no label and width 0; grids and exports skip it.
const treportfield Hidden(const char* name, tfieldkind kind) {
    return {name, nullptr, 0, kind, F::Plain, true, A::Left};
}

const std::vector<treportquery>& Queries() {
    // Built on first use. ReportQuery indexes this vector, so an entry's position is its query id.
    // :DATEFROM is inclusive, :DATETO exclusive, and a :USERNAME of '*' matches every user.
    // RunReport looks up each field by name among the statement's result columns.
    static const std::vector<treportquery> queries = {
        {"qcompdaily",
         // The day of a timestamp is its whole part (days since 1899-12-30);
         // every row has a LOGOUT, so the day count is the row count.
         Lines({"select", " cast(LOGOUT as INTEGER) as DDATE,", " count(*) as TCOUNT,",
                " sum(PRICE) as SSALES,", " sum(DURATION) as STIME,", " avg(PRICE) as APRICE,",
                " avg(DURATION) as ATIME", "from TRANSACTION",
                "where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME)",
                "group by DDATE", "order by DDATE"}),
         {{"DDATE", QT_TRANSLATE_NOOP("Tfreview", "Date"), 10, K::Date},
          {"TCOUNT", QT_TRANSLATE_NOOP("Tfreview", "Customers"), 10, K::Integer, F::Plain, false, A::Right},
          {"SSALES", QT_TRANSLATE_NOOP("Tfreview", "Sales"), 14, K::Float, F::Price, false, A::Right},
          {"STIME", QT_TRANSLATE_NOOP("Tfreview", "Total time"), 15, K::Integer, F::Minutes, false, A::Right},
          {"APRICE", QT_TRANSLATE_NOOP("Tfreview", "Avg. price"), 10, K::Float, F::Price, false, A::Right},
          {"ATIME", QT_TRANSLATE_NOOP("Tfreview", "Avg. time"), 10, K::Float, F::Minutes, false, A::Right}}},
        {"qcompdetailed",
         Lines({"select *", "from TRANSACTION",
                "where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME)",
                "order by TID"}),
         {Hidden("TID", K::Integer),
          {"USERNAME", QT_TRANSLATE_NOOP("Tfreview", "User name"), 16, K::Text},
          {"COMPUTER", QT_TRANSLATE_NOOP("Tfreview", "Computer"), 15, K::Text},
          {"LOGIN", QT_TRANSLATE_NOOP("Tfreview", "Login"), 19, K::DateTime},
          {"LOGOUT", QT_TRANSLATE_NOOP("Tfreview", "Logout"), 19, K::DateTime},
          {"DURATION", QT_TRANSLATE_NOOP("Tfreview", "Time"), 10, K::Integer, F::Minutes, false, A::Right},
          {"PRICE", QT_TRANSLATE_NOOP("Tfreview", "Price"), 14, K::Float, F::Price, false, A::Right},
          {"DISCOUNT", QT_TRANSLATE_NOOP("Tfreview", "Dis."), 10, K::Float, F::Plain, false, A::Right},
          {"NOTE", QT_TRANSLATE_NOOP("Tfreview", "Note"), 40, K::Text}}},
        {"qsalesdaily",
         // Both B and I have BILLNO: the bill's is meant.
         Lines({"select", " cast(B.PTIME as INTEGER) as DDATE,", " count(*) as TCOUNT,",
                " sum(I.TOTAL) as SSALES,", " avg(I.TOTAL) as APRICE", "from", " BILL B,",
                " (select BILLNO, sum(PRICE*NUMBER) as TOTAL from BILLITEM where BILLNO>0 group by BILLNO) I",
                "where B.BILLNO>0 and PTIME>=:DATEFROM and PTIME<:DATETO and (:USERNAME='*' or "
                "USERNAME=:USERNAME) and I.BILLNO=B.BILLNO",
                "group by DDATE", "order by DDATE"}),
         {{"DDATE", QT_TRANSLATE_NOOP("Tfreview", "Date"), 10, K::Date},
          {"TCOUNT", QT_TRANSLATE_NOOP("Tfreview", "Customers"), 10, K::Integer, F::Plain, false, A::Right},
          {"SSALES", QT_TRANSLATE_NOOP("Tfreview", "Sales"), 14, K::Float, F::Price, false, A::Right},
          {"APRICE", QT_TRANSLATE_NOOP("Tfreview", "Avg. price"), 14, K::Float, F::Price, false, A::Right}}},
        {"qsalesdetailed",
         Lines({"select B.BILLNO, B.BILLNAME, B.USERNAME, B.PTIME, sum(I.PRICE*I.NUMBER) as PRICE",
                "from BILL B left outer join BILLITEM I on B.BILLNO=I.BILLNO",
                "where B.BILLNO>0 and B.PTIME>=:DATEFROM and B.PTIME<:DATETO and (:USERNAME='*' or "
                "B.USERNAME=:USERNAME)",
                "group by B.BILLNO, B.BILLNAME, B.USERNAME, B.PTIME", "order by B.BILLNO"}),
         {Hidden("BILLNO", K::Integer),
          {"BILLNAME", QT_TRANSLATE_NOOP("Tfreview", "Bill no."), 20, K::Text},
          {"USERNAME", QT_TRANSLATE_NOOP("Tfreview", "User name"), 16, K::Text},
          {"PTIME", QT_TRANSLATE_NOOP("Tfreview", "Time"), 19, K::DateTime},
          {"PRICE", QT_TRANSLATE_NOOP("Tfreview", "Total"), 14, K::Float, F::Price, false, A::Right}}},
        {"qsalesdetailed2",
         Lines({"select ITEM, PRICE, NUMBER, (PRICE*NUMBER) as TOTAL, VAT", "from BILLITEM",
                "where BILLNO=:BILLNO"}),
         {{"ITEM", QT_TRANSLATE_NOOP("Tfreview", "Item"), 40, K::Text},
          {"PRICE", QT_TRANSLATE_NOOP("Tfreview", "Price/unit"), 14, K::Float, F::Price, false, A::Right},
          {"NUMBER", QT_TRANSLATE_NOOP("Tfreview", "Number"), 10, K::Integer, F::Plain, false, A::Right},
          {"TOTAL", QT_TRANSLATE_NOOP("Tfreview", "Price"), 14, K::Float, F::Price, false, A::Right},
          {"VAT", QT_TRANSLATE_NOOP("Tfreview", "VAT"), 10, K::Integer, F::Vat, false, A::Right}}},
        {"qoverview",
         // "+I.ITEMTYPE" keeps the engine off the item-type index for the
         // computers' line: without table statistics it would walk every
         // computer item and look up its bill, instead of the bills of the
         // period by their time (seconds against milliseconds for a month).
         Lines({"select I.ITEMTYPE, I.ITEM, sum(I.NUMBER) as AMOUNT, sum(I.PRICE*I.NUMBER) as PRICE",
                "from BILL B join BILLITEM I on B.BILLNO=I.BILLNO",
                "where B.BILLNO>0 and B.PTIME>=:DATEFROM and B.PTIME<:DATETO and (:USERNAME='*' or "
                "B.USERNAME=:USERNAME) and I.ITEMTYPE<>1",
                "group by I.ITEMTYPE, I.ITEM", "union all",
                "select I.ITEMTYPE, 'c' as ITEM, sum(I.NUMBER) as AMOUNT, sum(I.PRICE*I.NUMBER) as PRICE",
                "from BILL B join BILLITEM I on B.BILLNO=I.BILLNO",
                "where B.BILLNO>0 and B.PTIME>=:DATEFROM and B.PTIME<:DATETO and (:USERNAME='*' or "
                "B.USERNAME=:USERNAME) and +I.ITEMTYPE=1",
                "group by I.ITEMTYPE", "order by ITEMTYPE, ITEM"}),
         {Hidden("ITEMTYPE", K::Integer),
          {"ITEM", QT_TRANSLATE_NOOP("Tfreview", "Item"), 40, K::Text, F::Item},
          {"AMOUNT", QT_TRANSLATE_NOOP("Tfreview", "Amount"), 10, K::Integer, F::Plain, false, A::Right},
          {"PRICE", QT_TRANSLATE_NOOP("Tfreview", "Price"), 14, K::Float, F::Price, false, A::Right}}},
        {"qregcustomers",
         Lines({"select *", "from TRANSACTION",
                "where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME)",
                "order by CUSTOMERNAME, TID"}),
         {{"CUSTOMERNAME", QT_TRANSLATE_NOOP("Tfreview", "Customer's name"), 40, K::Text},
          {"COMPUTER", QT_TRANSLATE_NOOP("Tfreview", "Computer"), 15, K::Text},
          {"LOGIN", QT_TRANSLATE_NOOP("Tfreview", "Login"), 19, K::DateTime},
          {"LOGOUT", QT_TRANSLATE_NOOP("Tfreview", "Logout"), 19, K::DateTime},
          {"DURATION", QT_TRANSLATE_NOOP("Tfreview", "Time"), 10, K::Integer, F::Minutes, false, A::Right},
          {"PRICE", QT_TRANSLATE_NOOP("Tfreview", "Price"), 14, K::Float, F::Price, false, A::Right}}},
    };
    return queries;
}

// Indexed by page number, so the order must follow the rp constants.
const char* const PageCaptions[rpCount] = {
    QT_TRANSLATE_NOOP("Tfreview", "Computers - Daily review"),
    QT_TRANSLATE_NOOP("Tfreview", "Computers - Detailed review"),
    QT_TRANSLATE_NOOP("Tfreview", "Computers - Chart"),
    QT_TRANSLATE_NOOP("Tfreview", "Sales - Daily review"),
    QT_TRANSLATE_NOOP("Tfreview", "Sales - Detailed review"),
    QT_TRANSLATE_NOOP("Tfreview", "Sales - Chart"),
    QT_TRANSLATE_NOOP("Tfreview", "Overview"),
    QT_TRANSLATE_NOOP("Tfreview", "Registered customers"),
};

// Maps each report kind to its page. The two chart pages have no kind.
const int KindPages[rkCount] = {rpCompDaily,     rpCompDetailed, rpSalesDaily,
                                rpSalesDetailed, rpOverview,     rpRegCustomers};
// Runs parallel to KindPages: entry k is the query of kind k.
const int KindQueries[rkCount] = {qcompdaily,     qcompdetailed, qsalesdaily,
                                  qsalesdetailed, qoverview,     qregcustomers};

QString Tr(const char* text) {
    return QCoreApplication::translate(Context, text);
}

} // namespace

// at() throws std::out_of_range for an id outside the list.
const treportquery& ReportQuery(int id) {
    return Queries().at(size_t(id));
}

// kind must be in 0..rkCount-1; it indexes the array directly.
int ReportKindQuery(int kind) {
    return KindQueries[kind];
}

// Linear search of KindPages; a chart page, or any page without a report, gives -1.
int ReportKindOfPage(int page) {
    for (int kind = 0; kind < rkCount; ++kind)
        if (KindPages[kind] == page)
            return kind;
    return -1;
}

int ReportPageOfKind(int kind) {
    return KindPages[kind];
}

bool IsChartPage(int page) {
    return page == rpCompChart || page == rpSalesChart;
}

// Hidden fields have no label and give an empty string.
QString ReportFieldLabel(const treportfield& field) {
    return field.label ? Tr(field.label) : QString();
}

QString ReviewPageCaption(int page) {
    return Tr(PageCaptions[page]);
}

QString UserNameCaption() {
    return Tr(QT_TRANSLATE_NOOP("Tfreview", "User name:"));
}
QString TimeFromCaption() {
    return Tr(QT_TRANSLATE_NOOP("Tfreview", "Time from:"));
}
QString TimeToCaption() {
    return Tr(QT_TRANSLATE_NOOP("Tfreview", "Time to:"));
}
QString TotalSalesCaption() {
    return Tr(QT_TRANSLATE_NOOP("Tfreview", "Total sales:"));
}
QString ComputersCaption() {
    return Tr(QT_TRANSLATE_NOOP("Tfreview", "Computers:"));
}
QString OtherGoodsCaption() {
    return Tr(QT_TRANSLATE_NOOP("Tfreview", "Other goods:"));
}

// The "all items" entry of the user list becomes '*', which every query's USERNAME test treats as
// any user; any other name is passed through unchanged.
QString ReportUserParameter(const QString& user) {
    return user == ResText(rsAllItems) ? QStringLiteral("*") : user;
}

namespace {

// The current locale's short date format (with a four-digit year) and long
// time format (without a time zone), read again only when the locale
// changes: reports format them for every row.
struct tformats {
    // The C locale is only a starting value: an empty date format forces the first read anyway.
    QLocale locale = QLocale(QLocale::C);
    QString date;
    QString time;
};

// Re-reads the formats when the cache is empty or the default locale has changed. A short format
// with a two-digit year gets four digits, so "M/d/yy" becomes "M/d/yyyy", while a format already
// holding "yyyy" is left alone.
const tformats& Formats() {
    static tformats cached;
    const QLocale locale;
    if (cached.date.isEmpty() || cached.locale != locale) {
        cached.locale = locale;
        cached.date = locale.dateFormat(QLocale::ShortFormat);
        if (!cached.date.contains(QLatin1String("yyyy")))
            cached.date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        cached.time = TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat));
    }
    return cached;
}

} // namespace

QString ReportDateText(const QDate& date) {
    const tformats& formats = Formats();
    return formats.locale.toString(date, formats.date);
}

// Days are counted from the epoch in the code, and the remainder is the time of day. A negative
// remainder is moved into the previous day: -3600000 ms gives day -1 at 23:00. Exactly midnight
// prints the date alone.
QString ReportTimeText(timestamp t) {
    // The date and the clock time of the timestamp, in whole milliseconds.
    const int64_t msPerDay = 86400000;
    const int64_t ms = lumoraclock::ToMs(t);
    int64_t days = ms / msPerDay;
    int64_t rest = ms % msPerDay;
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    const tformats& formats = Formats();
    QString text = formats.locale.toString(QDate(1899, 12, 30).addDays(days), formats.date);
    if (rest != 0)
        text += QLatin1Char(' ') +
                formats.locale.toString(QTime::fromMSecsSinceStartOfDay(int(rest)), formats.time);
    return text;
}

EReportCancelled::EReportCancelled()
    : std::runtime_error("The report was cancelled") {}

// --- the table ---

void treporttable::Clear() {
    // Keeps the query and the column count, so FieldIndex and Field still work on the empty table.
    m_rows = 0;
    for (column& c : m_columns)
        c = column();
}

// One empty column per field of the query; the table has zero rows until RunReport appends.
void treporttable::Reset(int queryId) {
    m_query = queryId;
    m_rows = 0;
    m_columns.assign(ReportQuery(queryId).fields.size(), column());
}

const treportquery& treporttable::Query() const {
    return ReportQuery(m_query);
}

const treportfield& treporttable::Field(int field) const {
    return Query().fields.at(size_t(field));
}

// Names match exactly, with case. The result is -1 before any Reset (when m_query is negative) or
// when no field has the name.
int treporttable::FieldIndex(const char* name) const {
    if (m_query < 0)
        return -1;
    const auto& fields = Query().fields;
    for (size_t i = 0; i < fields.size(); ++i)
        if (qstrcmp(fields[i].name, name) == 0)
            return int(i);
    return -1;
}

// Neither row nor field is range-checked; callers keep row < RowCount().
bool treporttable::IsNull(int row, int field) const {
    return m_columns[size_t(field)].nulls[size_t(row)] != 0;
}

// A column holds either ints or reals, depending on its field kind. Reading a real column as an
// integer rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3.
int64_t treporttable::Int(int row, int field) const {
    const column& c = m_columns[size_t(field)];
    return c.ints.empty() ? int64_t(std::llround(c.reals[size_t(row)])) : c.ints[size_t(row)];
}

double treporttable::Real(int row, int field) const {
    const column& c = m_columns[size_t(field)];
    return c.reals.empty() ? double(c.ints[size_t(row)]) : c.reals[size_t(row)];
}

money treporttable::Money(int row, int field) const {
    return MoneyFromDouble(Real(row, field));
}

// A text column keeps every row's UTF-8 bytes back to back, and ends[row] is the offset just after
// that row. For "ab" and "cde", bytes are "abcde" and ends {2,5}, so row 1 spans bytes 2 to 5.
// Other columns go through Value.
QString treporttable::Text(int row, int field) const {
    const column& c = m_columns[size_t(field)];
    if (c.ends.empty())
        return Value(row, field).toString();
    const uint32_t begin = row == 0 ? 0 : c.ends[size_t(row) - 1];
    return QString::fromUtf8(c.bytes.constData() + begin, qsizetype(c.ends[size_t(row)] - begin));
}

// A null cell gives an invalid QVariant. Otherwise the type follows the column's storage: text,
// qlonglong, or double.
QVariant treporttable::Value(int row, int field) const {
    if (IsNull(row, field))
        return {};
    const column& c = m_columns[size_t(field)];
    if (!c.ends.empty())
        return Text(row, field);
    if (!c.ints.empty())
        return qlonglong(c.ints[size_t(row)]);
    return c.reals[size_t(row)];
}

// A field's format takes precedence; only F::Plain falls through to formatting by kind. A null
// cell shows as empty text whatever the format.
QString treporttable::DisplayText(int row, int field) const {
    if (IsNull(row, field))
        return {};
    const treportfield& f = Field(field);
    switch (f.format) {
    case F::Price:
        return gettextasprice(Real(row, field));
    case F::Minutes:
        return gettextasminutes(qlonglong(Int(row, field)));
    case F::Vat:
        return gettextasvat(int(Int(row, field)));
    case F::Item: {
        // The item formatter gets the row's ITEMTYPE; in a query without that field it gets an
        // invalid QVariant.
        const int type = FieldIndex("ITEMTYPE");
        return gettextasitem(type < 0 ? QVariant() : Value(row, type), Text(row, field));
    }
    case F::Plain:
        break;
    }
    switch (f.kind) {
    case K::Date:
        // The integer is a day count after the epoch in the code, as the daily queries produce by
        // casting the timestamp.
        return ReportDateText(QDate(1899, 12, 30).addDays(Int(row, field)));
    case K::DateTime:
        return ReportTimeText(Real(row, field));
    case K::Integer:
        return QString::number(Int(row, field));
    case K::Float: {
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        // Up to 15 significant digits with the locale's decimal sign and no grouping, so 1234.5
        // stays "1234.5" rather than gaining a separator.
        return locale.toString(Real(row, field), 'g', 15);
    }
    case K::Text:
        break;
    }
    return Text(row, field);
}

// --- running a report ---

namespace {

// Calls from inside the engine and calls between rows each have their own timer, so one kind does
// not reset the other's 100 ms wait.
struct tprogress {
    QElapsedTimer rowTimer;  // between rows
    QElapsedTimer stepTimer; // inside a step
    int64_t rows = 0;
    bool cancelled = false;

    // Asks the hook at most ten times a second; false when cancelled.
    bool Tick(bool inStep) {
        // Once cancelled, every later call returns false at once, so the engine keeps being
        // interrupted without asking the hook again.
        if (cancelled)
            return false;
        QElapsedTimer& timer = inStep ? stepTimer : rowTimer;
        if (timer.elapsed() < 100)
            return true;
        timer.restart();
        // With no hook set, a run is never cancelled.
        if (reporthooks::Progress && !reporthooks::Progress(rows, inStep))
            cancelled = true;
        // The hook runs Qt's event loop, which may leave the vector state
        // that slows the engine down.
        db::ClearVectorState();
        return !cancelled;
    }
};

// The engine's progress callback, inside a step of the statement.
int ProgressHandler(void* context) {
    // A nonzero return makes SQLite interrupt the running statement, so sqlite3_step ends with
    // SQLITE_INTERRUPT.
    return static_cast<tprogress*>(context)->Tick(true) ? 0 : 1;
}

} // namespace

// Resets the table, prepares the query, binds only the parameters the statement names, and appends
// each row column by column. On cancel or error the table is reset to empty before throwing, and
// the scope guard removes the progress handler and finalizes the statement on every exit.
void RunReport(db::Database& database, int queryId, timestamp from, timestamp to, const QString& user,
               treporttable& table, int64_t billNo) {
    table.Reset(queryId);
    sqlite3* handle = database.Handle();
    if (!handle)
        throw db::Error(QStringLiteral("The database is not open"));
    const treportquery& query = ReportQuery(queryId);
    const QByteArray sql = db::AdaptSql(query.sql).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    // The engine's message and extended code travel in the db::Error.
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        throw db::Error(QString::fromUtf8(sqlite3_errmsg(handle)), sqlite3_extended_errcode(handle));
    tprogress progress;
    progress.rowTimer.start();
    progress.stepTimer.start();
    const bool watched = bool(reporthooks::Progress);
    if (watched)
        sqlite3_progress_handler(handle, 20000, &ProgressHandler, &progress);
    // Declared after prepare succeeds, so it runs on every later return or throw, including the
    // field and step errors below.
    auto finish = qScopeGuard([&] {
        if (watched)
            sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        sqlite3_finalize(stmt);
    });

    // An index of 0 means the statement has no such parameter, and the bind is skipped.
    auto bindDouble = [&](const char* name, double value) {
        if (const int index = sqlite3_bind_parameter_index(stmt, name))
            sqlite3_bind_double(stmt, index, value);
    };
    bindDouble(":DATEFROM", from);
    bindDouble(":DATETO", to);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes when binding.
    const QByteArray userParameter = ReportUserParameter(user).toUtf8();
    if (const int index = sqlite3_bind_parameter_index(stmt, ":USERNAME"))
        sqlite3_bind_text(stmt, index, userParameter.constData(), int(userParameter.size()),
                          SQLITE_TRANSIENT);
    // Only the bill-items query names :BILLNO; other queries skip this bind.
    if (const int index = sqlite3_bind_parameter_index(stmt, ":BILLNO"))
        sqlite3_bind_int64(stmt, index, billNo);

    // The statement's column of each field.
    const int fieldCount = int(query.fields.size());
    // The first result column whose name matches the field's, ignoring case; -1 until found.
    std::vector<int> columnOf(size_t(fieldCount), -1);
    const int columns = sqlite3_column_count(stmt);
    for (int f = 0; f < fieldCount; ++f) {
        for (int c = 0; c < columns && columnOf[size_t(f)] < 0; ++c)
            if (qstricmp(sqlite3_column_name(stmt, c), query.fields[size_t(f)].name) == 0)
                columnOf[size_t(f)] = c;
        // A field with no column fails the run before any row is read.
        if (columnOf[size_t(f)] < 0)
            throw db::Error(
                QStringLiteral("Field %1 not found").arg(QLatin1String(query.fields[size_t(f)].name)));
    }

    db::ClearVectorState();
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int f = 0; f < fieldCount; ++f) {
            treporttable::column& c = table.m_columns[size_t(f)];
            const int col = columnOf[size_t(f)];
            // Null cells still push a value (0, or no text bytes) so that every vector keeps one
            // entry per row; nulls records which ones are null.
            const bool null = sqlite3_column_type(stmt, col) == SQLITE_NULL;
            c.nulls.push_back(null ? 1 : 0);
            // The field kind picks one storage vector per column: Date and Integer in ints,
            // DateTime and Float in reals, Text in bytes with ends.
            switch (query.fields[size_t(f)].kind) {
            case K::Date:
            case K::Integer:
                c.ints.push_back(null ? 0 : sqlite3_column_int64(stmt, col));
                break;
            case K::DateTime:
            case K::Float:
                c.reals.push_back(null ? 0 : sqlite3_column_double(stmt, col));
                break;
            case K::Text: {
                // For a NULL value SQLite returns a null pointer with 0 bytes, so nothing is
                // appended and ends repeats the previous offset, which reads back as empty text.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
                c.bytes.append(text, sqlite3_column_bytes(stmt, col));
                c.ends.push_back(uint32_t(c.bytes.size()));
                break;
            }
            }
        }
        // Counted after every column has its entry, so all vectors stay as long as m_rows.
        ++table.m_rows;
        // Between rows the event loop may run: the statement is not stepping.
        if (watched && (++progress.rows & 0xFFF) == 0 && !progress.Tick(false))
            break;
    }
    // Checked before rc: a cancel from the handler leaves rc at SQLITE_INTERRUPT, and one between
    // rows leaves it at SQLITE_ROW. Both end up as EReportCancelled, not a database error.
    if (progress.cancelled) {
        table.Reset(queryId);
        throw EReportCancelled();
    }
    if (rc != SQLITE_DONE) {
        // The engine's message and code are taken before the table is reset and the error thrown.
        const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
        const int code = sqlite3_extended_errcode(handle);
        table.Reset(queryId);
        throw db::Error(message, code);
    }
}

// --- figures ---

money DivideMoney(money value, int64_t divisor) {
    // A zero divisor gives 0 instead of dividing.
    if (divisor == 0)
        return 0;
    // Divides the magnitudes and rounds half to even, then applies the sign. 5/2 gives 2, 7/2
    // gives 4, and -7/2 gives -4.
    const bool negative = (value < 0) != (divisor < 0);
    const uint64_t a = value < 0 ? uint64_t(-value) : uint64_t(value);
    const uint64_t b = divisor < 0 ? uint64_t(-divisor) : uint64_t(divisor);
    uint64_t q = a / b;
    const uint64_t r = a % b;
    if (r * 2 > b || (r * 2 == b && (q & 1)))
        ++q;
    return negative ? -money(q) : money(q);
}

// A field the table lacks gives 0; null cells are skipped.
money SumMoney(const treporttable& table, const char* field) {
    const int f = table.FieldIndex(field);
    money sum = 0;
    if (f >= 0)
        for (int row = 0; row < table.RowCount(); ++row)
            if (!table.IsNull(row, f))
                sum += table.Money(row, f);
    return sum;
}

// days is the row count, so only days that have data are counted, not calendar days. Averages stay
// 0 when there are no customers. Averages of counts and time use integer division: 7 customers
// over 2 days gives 3.
tdailyfigures DailyFigures(const treporttable& daily) {
    tdailyfigures figures;
    const int count = daily.FieldIndex("TCOUNT");
    const int time = daily.FieldIndex("STIME");
    figures.days = daily.RowCount();
    for (int row = 0; row < daily.RowCount(); ++row) {
        figures.customers += daily.Int(row, count);
        // Only the computers' daily query has STIME; for sales the time stays 0.
        if (time >= 0)
            figures.time += daily.Int(row, time);
    }
    figures.sales = SumMoney(daily, "SSALES");
    if (figures.customers != 0) {
        figures.avgCustomers = figures.customers / figures.days;
        figures.avgSales = DivideMoney(figures.sales, figures.days);
        figures.avgPrice = DivideMoney(figures.sales, figures.customers);
        figures.avgTime = figures.time / figures.customers;
    }
    return figures;
}

// Rows with ITEMTYPE 1 (the single computers line of the query) add to computers, and every other
// type adds to goods; a null price counts as 0.
toverviewfigures OverviewFigures(const treporttable& overview) {
    toverviewfigures figures;
    const int type = overview.FieldIndex("ITEMTYPE");
    const int price = overview.FieldIndex("PRICE");
    for (int row = 0; row < overview.RowCount(); ++row) {
        const money value = overview.IsNull(row, price) ? 0 : overview.Money(row, price);
        (overview.Int(row, type) == 1 ? figures.computers : figures.goods) += value;
    }
    return figures;
}

// --- cells ---

QString AlignCellLeft(const QString& text, int width) {
    // Longer text is returned whole, never cut, so a column can grow past its width.
    return text.size() >= width ? text : text + QString(width - text.size(), QLatin1Char(' '));
}

QString AlignCellRight(const QString& text, int width) {
    return text.size() >= width ? text : QString(width - text.size(), QLatin1Char(' ')) + text;
}

// An odd surplus puts the extra blank on the right: "ab" in width 5 gets one blank before and two
// after.
QString AlignCellCenter(const QString& text, int width) {
    if (text.size() >= width)
        return text;
    const qsizetype left = (width - text.size()) / 2;
    return QString(left, QLatin1Char(' ')) + text + QString(width - text.size() - left, QLatin1Char(' '));
}

// Quotes are doubled, and the cell is wrapped in quotes only when the text holds a quote or a
// semicolon. Every cell ends with ';', so a row ends with one too: a"b becomes "a""b";.
QString CsvCell(const QString& text) {
    QString cell = text;
    cell.replace(QLatin1Char('"'), QLatin1String("\"\""));
    if (text.contains(QLatin1Char('"')) || text.contains(QLatin1Char(';')))
        cell = QLatin1Char('"') + cell + QLatin1Char('"');
    return cell + QLatin1Char(';');
}

// --- 8-bit code pages ---

namespace {

// Unicode of the bytes 0x80..0xFF (0 where the code page has no character).
const char16_t Cp1252[128] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};
// Same layout as the table above, used when AnsiCodePage gives 1250.
const char16_t Cp1250[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

} // namespace

// Picks the code page from the loaded language module's file suffix: ".csy" gives 1250, anything
// else 1252.
int AnsiCodePage() {
    return LoadedLanguageModule().endsWith(QLatin1String(".csy"), Qt::CaseInsensitive) ? 1250 : 1252;
}

// One byte per character: ASCII is copied as is, other characters are found by a linear search of
// the code page's table, and unmapped ones become '?'. A surrogate pair uses up both units and
// still yields a single '?'.
QByteArray AnsiBytes(const QString& text) {
    const char16_t* table = AnsiCodePage() == 1250 ? Cp1250 : Cp1252;
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            ++i; // one character, one "?"
        char byte = '?';
        for (int b = 0; b < 128; ++b)
            if (table[b] == c && c != 0) {
                byte = char(0x80 + b);
                break;
            }
        out += byte;
    }
    return out;
}

// An "xls" suffix in any case keeps the name. Otherwise the last extension becomes ".XLS", or
// ".XLS" is appended: "r.txt" gives "r.XLS", "report" and ".hidden" get ".XLS" added, and a dot in
// a folder name is ignored.
QString XlsFileName(const QString& fileName) {
    const QFileInfo info(fileName);
    if (info.suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
        return fileName;
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype cut = dot <= 0 ? fileName.size() : fileName.size() - (name.size() - dot);
    return fileName.left(cut) + QStringLiteral(".XLS");
}

// --- the exporter ---

namespace {

// The report as one growing text, its capacity growing in whole steps.
class treportbuffer {
public:
    void Append(const QString& text) {
        Reserve(m_text.size() + text.size());
        m_text += text;
    }
    void AppendLine(const QString& text) {
        Append(text);
        Append(QStringLiteral("\r\n"));
    }
    // Sets the length, growing the capacity as Append does; new characters
    // are undefined until written through Data.
    void Resize(qsizetype size) {
        Reserve(size);
        m_text.resize(size);
    }
    QChar* Data() { return m_text.data(); }
    qsizetype Size() const { return m_text.size(); }
    const QString& Text() const { return m_text; }

private:
    // Rounds up past the next multiple of Step and only ever grows: needing 40000 gives 65536, and
    // needing exactly 32768 also gives 65536.
    void Reserve(qsizetype needed) {
        if (needed > m_capacity) {
            m_capacity = needed + Step - needed % Step;
            m_text.reserve(m_capacity);
        }
    }
    static constexpr qsizetype Step = 32768;
    QString m_text;
    qsizetype m_capacity = 0;
};

// A worksheet as a stream of BIFF records, saved whole at the end.
class tbiffsheet {
public:
    // Clears any earlier data and writes the opening records, then two font records, normal first
    // and bold second.
    void Start() {
        m_data.clear();
        Record(0x0809, Words({0x0200, 0x0010, 0}));
        Record(0x0200, Words({0, 0xFFFF, 0, 256, 0}));
        Font(false);
        Font(true);
    }
    // The column goes into single bytes as the first and last column of the range; the width is
    // scaled by 256.
    void ColWidth(int column, int width) {
        QByteArray body;
        body += char(column);
        body += char(column);
        body += Words({uint16_t(width * 256)});
        Record(0x0024, body);
    }
    // alignment: 0 general, 1 left, 2 centre, 3 right.
    void Label(int row, int column, const QString& text, bool bold, int alignment) {
        // Text is in the code-page bytes and is cut to 255 because its length is stored in one
        // byte.
        const QByteArray bytes = AnsiBytes(text).left(255);
        QByteArray body = Words({uint16_t(row), uint16_t(column)});
        body += char(0x40);
        body += char(bold ? 0x40 : 0x00);
        body += char(alignment);
        body += char(uint8_t(bytes.size()));
        body += bytes;
        Record(0x0004, body);
    }
    // The closing records; nothing may be added after these.
    void Finish() {
        Record(0x0012, Words({1}));
        Record(0x000A, QByteArray());
    }
    void Save(const QString& fileName) const { SaveTextToFile(fileName, m_data, false); }
    const QByteArray& Data() const { return m_data; }

private:
    // Each value becomes two bytes, low byte first: 0x0809 gives 09 08.
    static QByteArray Words(std::initializer_list<uint16_t> words) {
        QByteArray out;
        for (uint16_t w : words) {
            out += char(w & 0xFF);
            out += char(w >> 8);
        }
        return out;
    }
    // A height word, a bold flag word, then the face name's length byte and its characters.
    void Font(bool bold) {
        QByteArray body = Words({200, uint16_t(bold ? 1 : 0)});
        body += char(5);
        body += "Arial";
        Record(0x0031, body);
    }
    // Each record is its id and its body length as words, followed by the body.
    void Record(uint16_t id, const QByteArray& body) {
        m_data += Words({id, uint16_t(body.size())});
        m_data += body;
    }
    QByteArray m_data;
};

QString AlignCell(const QString& text, int width, tfieldalign align) {
    return align == A::Left    ? AlignCellLeft(text, width)
           : align == A::Right ? AlignCellRight(text, width)
                               : AlignCellCenter(text, width);
}

// width is the field's width plus one blank; field is the table's field index, so hidden fields
// are skipped without renumbering.
struct tcolumn {
    QString label;
    int width;
    tfieldalign align;
    int field;
};

// One writer per export. Text, CSV and HTML go into the buffer, the worksheet into sheet. In text
// format all rows are held until LayOutText. With print set, marker characters 1 (title) and 2
// (table lines) are added for PrintReportText.
class treportwriter {
public:
    treportwriter(int format, bool print)
        : m_format(format)
        , m_print(print) {}

    treportbuffer buffer;
    tbiffsheet sheet;

    // In text the captions are padded to the longest caption plus one, so caption lengths of 10,
    // 10 and 8 all take 11 characters. The worksheet uses rows 0 and 2 to 4.
    void Preamble(const QString& user, timestamp from, timestamp to) {
        const QString fromText = ReportTimeText(from);
        const QString toText = ReportTimeText(to);
        switch (m_format) {
        case rfText: {
            buffer.AppendLine((m_print ? QString(QChar(1)) : QString()) + ProgramTitle());
            buffer.AppendLine(QString());
            const QStringList captions = {UserNameCaption(), TimeFromCaption(), TimeToCaption()};
            const QStringList values = {user, fromText, toText};
            qsizetype w = 0;
            for (const QString& caption : captions)
                w = std::max(w, caption.size());
            for (int i = 0; i < 3; ++i)
                buffer.AppendLine(AlignCellLeft(captions[i], int(w + 1)) + values[i]);
            buffer.AppendLine(QString());
            break;
        }
        case rfHtml:
            buffer.Append(HtmlPageHead(ProgramTitle()));
            buffer.Append(HtmlReviewForm(UserNameCaption(), user, TimeFromCaption(), fromText,
                                         TimeToCaption(), toText));
            break;
        case rfXls:
            sheet.Label(0, 0, ProgramTitle(), true, 0);
            sheet.Label(2, 0, UserNameCaption(), false, 0);
            sheet.Label(2, 1, user, false, 0);
            sheet.Label(3, 0, TimeFromCaption(), false, 0);
            sheet.Label(3, 1, fromText, false, 0);
            sheet.Label(4, 0, TimeToCaption(), false, 0);
            sheet.Label(4, 1, toText, false, 0);
            break;
        default:
            break;
        }
    }

    // Builds the columns from the visible fields and writes the header row through Row. Text data
    // rows go into the buffer unpadded while their lengths are recorded; the other formats write
    // each row at once.
    void Table(const treporttable& table, const QString& caption) {
        m_columns.clear();
        for (int f = 0; f < table.FieldCount(); ++f) {
            const treportfield& field = table.Field(f);
            if (field.hidden)
                continue;
            m_columns.push_back({ReportFieldLabel(field), field.width + 1, field.align, f});
        }
        if (m_format == rfHtml)
            buffer.Append(HtmlTableStart() + HtmlSpanHeaderCell(caption, int(m_columns.size())) +
                          QStringLiteral("</tr>"));
        // Worksheet rows 0 to 4 hold the preamble and row 5 stays blank, so the table's header
        // lands on row 6.
        m_row = 6;
        QStringList cells;
        for (const tcolumn& column : m_columns)
            cells << column.label;
        Row(cells, true);
        if (m_format == rfText) {
            // Where the text table begins; LayOutText writes the header here afterwards.
            m_tableStart = buffer.Size();
            m_widest.assign(m_columns.size(), 0);
            m_lengths.clear();
            m_lengths.reserve(size_t(table.RowCount()) * m_columns.size());
        }
        QElapsedTimer ticks;
        ticks.start();
        for (int row = 0; row < table.RowCount(); ++row) {
            // Writing a large report also reports progress and can be cancelled.
            if ((row & 0x3FF) == 0 && reporthooks::Progress && ticks.elapsed() >= 100) {
                ticks.restart();
                if (!reporthooks::Progress(row, false))
                    throw EReportCancelled();
            }
            if (m_format == rfText) {
                // The cells one after another, unpadded: LayOutText pads
                // them once every column's width is known.
                for (size_t i = 0; i < m_columns.size(); ++i) {
                    const QString text = table.DisplayText(row, m_columns[i].field);
                    buffer.Append(text);
                    m_lengths.push_back(uint32_t(text.size()));
                    m_widest[i] = std::max(m_widest[i], text.size());
                }
                continue;
            }
            cells.clear();
            for (const tcolumn& column : m_columns)
                cells << table.DisplayText(row, column.field);
            Row(cells, false);
        }
    }

    // Pads the text table: each column as wide as its field plus one blank,
    // wider where a cell needs it, so that every cell keeps a blank on its
    // padded side in every row; a right-aligned column followed by one that
    // is not gets a blank between them. The data rows are padded in place,
    // from the last one, so the report is never held twice.
    void LayOutText() {
        // Needs Table and every Summary first; m_heads[0] is the header row and the rest are
        // summaries. A field of width 10 gives a column of 11, or 13 when its widest cell is 12. A
        // right-aligned column followed by a left one adds a blank to lineWidth.
        const size_t n = m_columns.size();
        std::vector<qsizetype> widths(n);
        std::vector<bool> gaps(n); // a blank before the column
        qsizetype lineWidth = 0;
        for (size_t i = 0; i < n; ++i) {
            qsizetype widest = m_widest[i];
            for (const QStringList& cells : m_heads)
                widest = std::max(widest, cells[qsizetype(i)].size());
            widths[i] = std::max<qsizetype>(m_columns[i].width, widest + 1);
            gaps[i] = i > 0 && m_columns[i - 1].align == A::Right && m_columns[i].align != A::Right;
            lineWidth += widths[i] + (gaps[i] ? 1 : 0);
        }
        auto line = [&](const QStringList& cells) {
            QString text = m_print ? QString(QChar(2)) : QString();
            for (size_t i = 0; i < n; ++i) {
                if (gaps[i])
                    text += QLatin1Char(' ');
                text += AlignCell(cells[qsizetype(i)], int(widths[i]), m_columns[i].align);
            }
            return text;
        };
        const QString dashes(lineWidth, QLatin1Char('-'));
        const QString head = line(m_heads.front()) + QStringLiteral("\r\n") + dashes + QStringLiteral("\r\n");

        const qsizetype rows = qsizetype(m_lengths.size() / n);
        qsizetype from = buffer.Size();
        // Each row becomes lineWidth characters plus CRLF, with the header and dashes before them.
        // The buffer is grown to that final size and filled from the end.
        buffer.Resize(m_tableStart + head.size() + rows * (lineWidth + 2));
        QChar* text = buffer.Data();
        qsizetype to = buffer.Size();
        // Padded, every row and cell starts at or after where its unpadded
        // text starts, so nothing is overwritten before it is moved.
        for (qsizetype row = rows; row-- > 0;) {
            to -= 2;
            text[to] = QLatin1Char('\r');
            text[to + 1] = QLatin1Char('\n');
            for (size_t i = n; i-- > 0;) {
                const qsizetype length = m_lengths[size_t(row) * n + i];
                const qsizetype pad = widths[i] - length;
                // The cell's leading blanks. At width 11 with a 4-character cell, right alignment
                // gives 7 before, and centre gives 3 before and 4 after.
                const qsizetype left = m_columns[i].align == A::Left    ? 0
                                       : m_columns[i].align == A::Right ? pad
                                                                        : pad / 2;
                from -= length;
                to -= widths[i];
                // memmove because a cell's old and new ranges can overlap.
                std::memmove(text + to + left, text + from, size_t(length) * sizeof(QChar));
                std::fill(text + to, text + to + left, QLatin1Char(' '));
                std::fill(text + to + left + length, text + to + widths[i], QLatin1Char(' '));
                if (gaps[i])
                    text[--to] = QLatin1Char(' ');
            }
        }
        // All unpadded text has been moved by now, so the header and dashes fill the gap left at
        // the table's start.
        std::copy(head.begin(), head.end(), text + m_tableStart);
        // Assigning an empty vector releases the memory, where clear() would keep it.
        m_lengths = std::vector<uint32_t>(); // freed before the text is saved
        // The dashes below the data, then the summary rows that waited in m_heads.
        buffer.AppendLine(dashes);
        for (size_t row = 1; row < m_heads.size(); ++row)
            buffer.AppendLine(line(m_heads[row]));
    }

    // A summary row: the named fields' cells, the others empty.
    void Summary(const treporttable& table, const std::vector<std::pair<const char*, QString>>& cells) {
        // Cells are matched to the visible columns by field name. Names with no visible column are
        // dropped, and unnamed columns stay empty.
        QStringList row;
        for (const tcolumn& column : m_columns) {
            QString text;
            for (const auto& [name, value] : cells)
                if (qstrcmp(table.Field(column.field).name, name) == 0)
                    text = value;
            row << text;
        }
        Row(row, true);
    }

    // Text rows wait for LayOutText. CSV writes one line, HTML one tr element, and the worksheet
    // one label per cell, with a column-width record written again for each cell. m_row counts
    // rows in every format.
    void Row(const QStringList& cells, bool header) {
        if (m_format == rfText) {
            // The header and summary rows wait for LayOutText.
            m_heads.push_back(cells);
            return;
        }
        QString line;
        if (m_format == rfHtml)
            line += QStringLiteral("<tr>");
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const tcolumn& column = m_columns[i];
            const QString& text = cells[qsizetype(i)];
            switch (m_format) {
            case rfCsv:
                line += CsvCell(text);
                break;
            case rfHtml:
                line += header ? HtmlHeaderCell(text)
                               : HtmlDataCell(text, column.align == A::Left    ? QStringLiteral("left")
                                                    : column.align == A::Right ? QStringLiteral("right")
                                                                               : QStringLiteral("center"));
                break;
            case rfXls:
                sheet.ColWidth(int(i), column.width);
                sheet.Label(m_row, int(i), text, header,
                            column.align == A::Left    ? 1
                            : column.align == A::Right ? 3
                                                       : 2);
                break;
            }
        }
        if (m_format == rfCsv)
            buffer.AppendLine(line);
        else if (m_format == rfHtml)
            buffer.Append(line + QStringLiteral("</tr>"));
        ++m_row;
    }

private:
    int m_format;
    bool m_print;
    std::vector<tcolumn> m_columns;
    int m_row = 6;
    // The text table until LayOutText: where it starts in the buffer, its
    // header and summary rows, the lengths of the data cells (row by row)
    // and the longest data cell of each column.
    qsizetype m_tableStart = 0;
    std::vector<QStringList> m_heads;
    std::vector<uint32_t> m_lengths;
    std::vector<qsizetype> m_widest;
};

// Daily kinds get a total row and an average row, and only the computers' one has ATIME. Detailed
// kinds get a price total, and the overview its three sums. Other kinds, such as the registered
// customers, get no summary.
void WriteSummaries(treportwriter& writer, const treporttable& table, int kind) {
    const QString total = ResText(rsReportTotal);
    switch (kind) {
    case rkCompDaily:
    case rkSalesDaily: {
        const tdailyfigures f = DailyFigures(table);
        writer.Summary(
            table,
            {{"DDATE", total}, {"TCOUNT", QString::number(f.customers)}, {"SSALES", MoneyText(f.sales)}});
        std::vector<std::pair<const char*, QString>> average = {{"DDATE", ResText(rsReportAverage)},
                                                                {"TCOUNT", QString::number(f.avgCustomers)},
                                                                {"SSALES", MoneyText(f.avgSales)},
                                                                {"APRICE", MoneyText(f.avgPrice)}};
        if (kind == rkCompDaily)
            average.push_back({"ATIME", SecondsText(f.avgTime)});
        writer.Summary(table, average);
        break;
    }
    case rkCompDetailed:
        writer.Summary(table, {{"USERNAME", total}, {"PRICE", MoneyText(SumMoney(table, "PRICE"))}});
        break;
    case rkSalesDetailed:
        writer.Summary(table, {{"BILLNAME", total}, {"PRICE", MoneyText(SumMoney(table, "PRICE"))}});
        break;
    case rkOverview: {
        const toverviewfigures f = OverviewFigures(table);
        writer.Summary(table, {{"ITEM", TotalSalesCaption()}, {"PRICE", MoneyText(f.computers + f.goods)}});
        writer.Summary(table, {{"ITEM", ComputersCaption()}, {"PRICE", MoneyText(f.computers)}});
        writer.Summary(table, {{"ITEM", OtherGoodsCaption()}, {"PRICE", MoneyText(f.goods)}});
        break;
    }
    default:
        break;
    }
}

} // namespace

// Connects the shared data module first; a connection that throws makes the export return false.
bool ExportReport(const QString& user, int kind, int format, timestamp from, timestamp to, int mode,
                  const QString& fileName, QString* text) {
    try {
        data->Connect();
    } catch (const std::exception&) {
        return false;
    }
    return ExportReport(data->database, user, kind, format, from, to, mode, fileName, text);
}

// Returns false on a bad kind or format and on any failure while running, writing or saving. The
// print markers apply only to printed text. text receives the buffer (empty for the worksheet),
// and a named file is saved here for every format but XLS.
bool ExportReport(db::Database& database, const QString& user, int kind, int format, timestamp from,
                  timestamp to, int mode, const QString& fileName, QString* text) {
    if (kind < 0 || kind >= rkCount || format < rfText || format > rfXls)
        return false;
    treportwriter writer(format, mode == rmPrint && format == rfText);
    treporttable table;
    bool result = true;
    try {
        const QString xlsName = format == rfXls ? XlsFileName(fileName) : QString();
        if (format == rfXls)
            writer.sheet.Start();
        writer.Preamble(user, from, to);
        auto saveSheet = [&] {
            writer.sheet.Finish();
            if (!xlsName.isEmpty())
                writer.sheet.Save(xlsName);
        };
        try {
            RunReport(database, ReportKindQuery(kind), from, to, user, table);
            writer.Table(table, ReviewPageCaption(ReportPageOfKind(kind)));
            WriteSummaries(writer, table, kind);
            if (format == rfText)
                writer.LayOutText();
            if (format == rfHtml)
                writer.buffer.Append(QStringLiteral("</table>") + HtmlPageEnd());
        } catch (...) {
            // On any failure the worksheet is still closed and saved as far as it got, with save
            // errors ignored, before the original exception goes on and the result becomes false.
            if (format == rfXls) {
                try {
                    saveSheet();
                } catch (...) {
                }
            }
            throw;
        }
        if (format == rfXls)
            saveSheet();
    } catch (...) {
        result = false;
    }
    if (result) {
        try {
            if (text)
                *text = writer.buffer.Text(); // empty for the sheet
            if (!fileName.isEmpty() && format != rfXls)
                SaveTextToFile(fileName, writer.buffer.Text(), true);
        } catch (...) {
            result = false;
        }
    }
    return result;
}
