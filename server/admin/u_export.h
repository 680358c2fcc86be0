#pragma once

#include "common/clock.h"
#include "server/core/money.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace db {
class Database;
}

// The review's reports: their queries and fields (shared by the review
// window's grids and the exporter), running them into a compact table,
// their figures, and the exporter that writes one report as text, CSV, HTML
// or an Excel sheet. Main thread only.

// Report kinds (the exporter's numbering) and formats.
enum treportkind : int {
    rkCompDaily,
    rkCompDetailed,
    rkSalesDaily,
    rkSalesDetailed,
    rkOverview,
    rkRegCustomers,
    rkCount
};
enum treportformat : int { rfText, rfCsv, rfHtml, rfXls };
enum treportmode : int { rmFile, rmPrint };

// The review window's pages, in tab order.
enum treviewpage : int {
    rpCompDaily,
    rpCompDetailed,
    rpCompChart,
    rpSalesDaily,
    rpSalesDetailed,
    rpSalesChart,
    rpOverview,
    rpRegCustomers,
    rpCount
};

// The report queries.
enum treportqueryid : int {
    qcompdaily,
    qcompdetailed,
    qsalesdaily,
    qsalesdetailed,
    qsalesdetailed2,
    qoverview,
    qregcustomers,
    qcount
};

enum class tfieldkind { Date, DateTime, Integer, Float, Text };
enum class tfieldformat { Plain, Price, Minutes, Item, Vat };
enum class tfieldalign { Left, Right, Center };

struct treportfield {
    const char* name;
    const char* label; // untranslated (context "Tfreview"); null for a hidden field
    int width;         // display width in characters
    tfieldkind kind;
    tfieldformat format = tfieldformat::Plain;
    bool hidden = false;
    tfieldalign align = tfieldalign::Left;
};

struct treportquery {
    const char* name;
    QString sql;
    std::vector<treportfield> fields;
};

const treportquery& ReportQuery(int id);
// The query of a report kind, the report kind of a review page (-1 for the
// chart pages) and the page of a kind.
int ReportKindQuery(int kind);
int ReportKindOfPage(int page);
int ReportPageOfKind(int kind);
bool IsChartPage(int page);

// Translated texts of the review window the exporter also writes.
QString ReportFieldLabel(const treportfield& field);
QString ReviewPageCaption(int page);
QString UserNameCaption();   // "User name:"
QString TimeFromCaption();   // "Time from:"
QString TimeToCaption();     // "Time to:"
QString TotalSalesCaption(); // "Total sales:"
QString ComputersCaption();  // "Computers:"
QString OtherGoodsCaption(); // "Other goods:"

// The USERNAME parameter of a user text of the review's list: "*" for the
// "*All*" entry (exact comparison), else the text itself.
QString ReportUserParameter(const QString& user);

// Dates and times as the reports write them: the short date format (with a
// four-digit year), a blank and the long time format; the time is left out
// when it is exactly midnight.
QString ReportDateText(const QDate& date);
QString ReportTimeText(timestamp t);

// A report run was cancelled by the operator.
class EReportCancelled : public std::runtime_error {
public:
    EReportCancelled();
};

namespace reporthooks {
// Called now and then while a report runs, with the rows read or written so
// far; false cancels the run (EReportCancelled). inStep tells that the
// engine is inside a statement step: the database must not be used then, so
// the hook must not run the event loop (where timers and stations would);
// it may repaint. Unset: runs never stop.
extern std::function<bool(int64_t rows, bool inStep)> Progress;
} // namespace reporthooks

// The rows of one report query, held by column (texts as UTF-8 in one
// buffer), so a report of a million sessions stays small.
class treporttable {
public:
    void Clear();
    void Reset(int queryId);
    int QueryId() const { return m_query; }
    const treportquery& Query() const;
    int RowCount() const { return m_rows; }
    int FieldCount() const { return int(m_columns.size()); }
    const treportfield& Field(int field) const;
    int FieldIndex(const char* name) const; // -1 when the query has no such field

    bool IsNull(int row, int field) const;
    int64_t Int(int row, int field) const;
    double Real(int row, int field) const;
    money Money(int row, int field) const;
    QString Text(int row, int field) const;
    // The stored value: invalid for NULL, qlonglong, double or QString.
    QVariant Value(int row, int field) const;
    // The field's display text through its formatter; empty for NULL.
    QString DisplayText(int row, int field) const;

private:
    friend void RunReport(db::Database&, int, timestamp, timestamp, const QString&, treporttable&, int64_t);
    struct column {
        std::vector<int64_t> ints;
        std::vector<double> reals;
        std::vector<uint32_t> ends; // end offsets of the texts in bytes
        QByteArray bytes;
        std::vector<uint8_t> nulls;
    };
    int m_query = -1;
    int m_rows = 0;
    std::vector<column> m_columns;
};

// Runs a report query with the filter (user as in the review's list) into
// table; billNo is the parameter of qsalesdetailed2. Database errors raise
// db::Error, a cancelled run EReportCancelled (the table is then empty).
void RunReport(db::Database& database, int queryId, timestamp from, timestamp to, const QString& user,
               treporttable& table, int64_t billNo = 0);

// value / divisor rounded to the nearest ten-thousandth, ties to even; 0 for
// a divisor of 0.
money DivideMoney(money value, int64_t divisor);

// The sums and averages of a daily report (qcompdaily or qsalesdaily).
struct tdailyfigures {
    int days = 0;
    int64_t customers = 0;
    money sales = 0;
    int64_t time = 0; // seconds (computers only)
    int64_t avgCustomers = 0;
    money avgSales = 0;
    money avgPrice = 0;
    int64_t avgTime = 0;
};
tdailyfigures DailyFigures(const treporttable& daily);

// Computer time and everything else of the overview report.
struct toverviewfigures {
    money computers = 0;
    money goods = 0;
};
toverviewfigures OverviewFigures(const treporttable& overview);
// The sum of a money field over all rows.
money SumMoney(const treporttable& table, const char* field);

// Text cells padded to a width; a text as long as the width or longer is
// returned unchanged.
QString AlignCellLeft(const QString& text, int width);
QString AlignCellRight(const QString& text, int width);
QString AlignCellCenter(const QString& text, int width);
// The CSV form of a cell: quotes doubled, enclosed in quotes when it holds a
// quote or a semicolon, then ";".
QString CsvCell(const QString& text);

// The 8-bit code page of the sheet labels and metafile texts: 1250 under the
// Czech language module, else 1252; and a text in it (unmappable characters
// become "?").
int AnsiCodePage();
QByteArray AnsiBytes(const QString& text);

// The file name the sheet is saved under: the extension becomes ".XLS"
// unless it is ".xls" in any case.
QString XlsFileName(const QString& fileName);

// Writes one report (kind 0..5) in a format (0 text, 1 CSV, 2 HTML, 3 XLS)
// to fileName (when not empty) and into text (when given; text formats
// only). mode 1 (print) adds the font markers: character 1 before the title,
// character 2 before header and summary rows. False on any failure; no
// message is shown. user is the text of the review's user list.
bool ExportReport(const QString& user, int kind, int format, timestamp from, timestamp to, int mode,
                  const QString& fileName, QString* text = nullptr);
// The same on a given database (the data module's by default).
bool ExportReport(db::Database& database, const QString& user, int kind, int format, timestamp from,
                  timestamp to, int mode, const QString& fileName, QString* text = nullptr);
