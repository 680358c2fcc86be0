#pragma once

#include "common/clock.h"
#include "server/admin/u_export.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QAction;
class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QPrinter;
class QProgressDialog;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimeEdit;
struct tserverconfig;

// One day of a review chart: its short date, the day's sales and the bar's
// colour (red, or fuchsia for a weekend day that has data).
struct tchartday {
    QString label;
    money value = 0;
    QColor color;
};

struct tchartdata {
    std::vector<tchartday> days;
    money line = 0; // the average per day, the same for every day
};

// The bars of a daily report over the calendar days from..to (both
// included; none when to is before from) and the average line.
tchartdata BuildChartData(const treporttable& daily, const QDate& from, const QDate& to, money line);

// A read-only grid model over a report table: the visible fields in field
// order, display texts through the fields' formatters, the stored value as
// the edit role.
class treportmodel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit treportmodel(int queryId, QObject* parent = nullptr);
    treporttable& Table() { return m_table; }
    const treporttable& Table() const { return m_table; }
    // Call around a change of the table.
    void BeginChange() { beginResetModel(); }
    void EndChange();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    treporttable m_table;
    std::vector<int> m_visible; // field of each column
};

namespace reviewhooks {
// The system print dialog for the current printer; true when confirmed.
// Unset: Qt's print dialog.
extern bool (*PrintDialog)(QPrinter& printer);
// How long a report runs before its progress box shows (milliseconds).
extern int ProgressDelayMs;
} // namespace reviewhooks

// While it lives, a long report run (reading or writing) shows a progress
// box over the parent once it has taken a moment; the box's Cancel stops the
// run with EReportCancelled. The window stays responsive meanwhile.
class treportprogress {
public:
    explicit treportprogress(QWidget* parent);
    ~treportprogress();
    treportprogress(const treportprogress&) = delete;
    treportprogress& operator=(const treportprogress&) = delete;
    bool Cancelled() const { return m_cancelled; }

private:
    bool Tick(int64_t rows, bool inStep);

    QWidget* m_parent;
    QProgressDialog* m_box = nullptr;
    QElapsedTimer m_started;
    bool m_cancelled = false;
};

// The review window: reports of computer time and sales over a time range,
// for one operator or all, with totals, averages and two day-by-day charts;
// printing and export of the active page, and cancelling paid bills. Made
// once at start-up and kept; shown modally, hidden on close.
class Tfreview : public QDialog {
    Q_OBJECT
public:
    explicit Tfreview(QWidget* parent = nullptr);
    ~Tfreview() override;

    timestamp ReviewDateFrom() const;
    timestamp ReviewDateTo() const;
    QString UserText() const;
    int ActivePage() const;
    QChartView* Chart(int page) const; // the chart of a chart page, else null
    const tdailyfigures& CompFigures() const { return m_comp; }
    const tdailyfigures& SalesFigures() const { return m_sales; }
    const toverviewfigures& Overview() const { return m_overview; }
    treportmodel* Model(int queryId) const { return m_models[size_t(queryId)]; }
    bool ReviewUnlocked() const { return m_unlocked; }

    // Re-runs the reports with the current filter; figures, labels, charts.
    void RefreshReview();
    // Prints an exported report text (markers 1 and 2 give bold titles).
    static void PrintReportText(const QString& text);

public slots:
    void xchange();
    void cbuserSelect(int index);
    void aprintExecute();
    void aexportExecute();
    void bbcancelbillClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormHide();
    void RunReports();
    void RefreshDetail();
    void FillChart(QChartView* chart, const treporttable& daily, money line, bool salesTitle);
    void SetLabels();
    QWidget* Panel(const QList<std::pair<QString, QLabel*>>& rows, QWidget* extra = nullptr);
    QTableView* Grid(int queryId, const QString& name);
    QLabel* Value(const QString& name);

    QComboBox* cbuser;
    QDateEdit* dtpfrom;
    QTimeEdit* ttpfrom;
    QDateEdit* dtpto;
    QTimeEdit* ttpto;
    QLabel* lusername;
    QLabel* ldatefrom;
    QLabel* ldateto;
    QAction* aprint;
    QAction* aexport;
    QTabWidget* pagecontrol;
    QTableView* m_grids[qcount] = {};
    QChartView* compchart;
    QChartView* saleschart;
    QLabel *lcatotalcustomers, *lcatotalsales, *lcaavgcustomers, *lcaavgsales, *lcaavgprice, *lcaavgtime;
    QLabel *lcetotalcustomers, *lcetotalsales;
    QLabel *lsatotalcustomers, *lsatotalsales, *lsaavgcustomers, *lsaavgsales, *lsaavgprice;
    QLabel *lsetotalcustomers, *lsetotalsales;
    QLabel *llocomputers, *llosales, *llogoods, *locomputers, *losales, *logoods;
    QPushButton* bbcancelbill;

    std::vector<treportmodel*> m_models;
    tdailyfigures m_comp;
    tdailyfigures m_sales;
    toverviewfigures m_overview;
    bool m_unlocked = false;
    bool m_refreshing = false;
};

// The console's review window: made once at start-up (after the settings
// are read), shown by the Review action, its page and the export names
// stored at the end.
Tfreview* CreateReviewWindow(QWidget* parent);
Tfreview* ReviewWindow(); // null before CreateReviewWindow
void ShowReviewWindow();
// Puts the review's active page into config.ReviewDefaultPage (the export
// names are kept in config by the export dialog already).
void StoreReviewSettings(tserverconfig& config);
void FreeReviewWindow();
