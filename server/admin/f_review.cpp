/*
 * Shows billing reports over a chosen user and date-time range as grids, summary labels and two
 * bar charts, and prints or exports them. One Tfreview is kept in a file-level pointer:
 * CreateReviewWindow makes it and FreeReviewWindow deletes it. Each showing fills the user list,
 * resets the range to today and calls RefreshReview. RefreshReview runs the reports into the table
 * models, derives the figures, and rebuilds the charts and labels. Every date, time or user change
 * runs it again. Moving the current row in the detailed-sales grid reloads the items grid through
 * RefreshDetail. While reports run, treportprogress sits on the report progress hook and, after a
 * delay, shows a cancellable box.
 */
#include "server/admin/f_review.h"

#include "common/qkutils.h"
#include "server/admin/f_export.h"
#include "server/billing/f_bill.h"
#include "server/billing/u_print.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QValueAxis>

namespace reviewhooks {
// When set, this is called instead of the print dialog; its result says whether to print.
bool (*PrintDialog)(QPrinter& printer) = nullptr;
// Milliseconds a report may run before the progress box appears.
int ProgressDelayMs = 500;
} // namespace reviewhooks

namespace {

// The single review window; its destructor and FreeReviewWindow both reset this to null.
Tfreview* Review = nullptr;

// Day bars are red. Fuchsia marks weekend days that have a row, and it is also the colour of
// selected bars.
const QColor BarRed(0xFF, 0x00, 0x00);
const QColor BarFuchsia(0xFF, 0x00, 0xFF);

// The latest time of day the wall clock has shown today: now, or, in the
// hour after the clock went back (autumn), the moment it went back, so that
// what was paid before the change is still in today's range.
QTime LatestTimeToday(const QDateTime& now) {
    QTime latest = now.time();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // Walks the zone's transitions between midnight and now and takes the wall time just before
    // each one, using the offset one millisecond earlier. Example: when +2 becomes +1 at 01:00
    // UTC, the wall time before the change is 03:00. At a second 02:30 the end is therefore 03:00.
    // A spring change gives an earlier wall time than now, so now stays.
    for (const QTimeZone::OffsetData& change : zone.transitions(now.date().startOfDay(), now)) {
        const int before = zone.offsetFromUtc(change.atUtc.addMSecs(-1));
        const QDateTime wall = change.atUtc.toOffsetFromUtc(before);
        if (wall.date() == now.date() && wall.time() > latest)
            latest = wall.time();
    }
    return latest;
}

bool RunPrintDialog(QPrinter& printer) {
    if (reviewhooks::PrintDialog)
        return reviewhooks::PrintDialog(printer);
    // The window is the parent, or no parent when no window exists.
    QPrintDialog dialog(&printer, Review);
    return dialog.exec() == QDialog::Accepted;
}

// The hourglass for the life of the guard.
struct twaitcursor {
    // Uses the application's override-cursor stack. The destructor restores the cursor even when
    // the guarded code throws.
    twaitcursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~twaitcursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

// --- progress of long reports ---

treportprogress::treportprogress(QWidget* parent)
    : m_parent(parent) {
    // The delay in Tick counts from construction.
    m_started.start();
    // Report code calls this hook with the rows read so far. Tick's result tells it whether to go
    // on. Only one hook exists, and the destructor clears it.
    reporthooks::Progress = [this](int64_t rows, bool inStep) {
        return Tick(rows, inStep);
    };
}

treportprogress::~treportprogress() {
    reporthooks::Progress = nullptr;
    // The box is deleted here explicitly, even though it has a parent.
    delete m_box;
}

bool treportprogress::Tick(int64_t rows, bool inStep) {
    // Reports that finish inside the delay never show a box. With 500 ms, a 300 ms report only
    // ever gets true back.
    if (m_started.elapsed() < reviewhooks::ProgressDelayMs)
        return true;
    if (!m_box) {
        m_box = new QProgressDialog(m_parent);
        m_box->setObjectName(QStringLiteral("reportprogress"));
        m_box->setWindowTitle(m_parent ? m_parent->windowTitle() : QString());
        m_box->setCancelButtonText(Tfreview::tr("Cancel"));
        m_box->setWindowModality(Qt::WindowModal);
        // A 0..0 range shows a busy indicator, because the total row count is not known.
        m_box->setRange(0, 0);
        // Zero stops QProgressDialog from adding its own show delay on top of the one above.
        m_box->setMinimumDuration(0);
        m_box->show();
    }
    m_box->setLabelText(
        Tfreview::tr("Working on the report: %1 rows").arg(QLocale().toString(qlonglong(rows))));
    // Within a step the box only repaints. Between steps pending events are processed, which is
    // when a Cancel click is delivered and seen.
    if (inStep)
        m_box->repaint();
    else
        QCoreApplication::processEvents();
    // Once cancelled, every later tick keeps returning false.
    m_cancelled = m_cancelled || m_box->wasCanceled();
    return !m_cancelled;
}

// --- chart data ---

tchartdata BuildChartData(const treporttable& daily, const QDate& from, const QDate& to, money line) {
    tchartdata chart;
    chart.line = line;
    const int dayField = daily.FieldIndex("DDATE");
    const int salesField = daily.FieldIndex("SSALES");
    // A DDATE of n means n days after this base date.
    const QDate base(1899, 12, 30);
    int row = 0;
    // One bar for every calendar day from `from` to `to`, inclusive. Days without a row get a zero
    // red bar. If `from` is after `to`, there are no bars.
    for (QDate day = from; day.isValid() && day <= to; day = day.addDays(1)) {
        // Merge walk over the rows: it skips rows dated before this day. It finds each day's row
        // only if rows ascend by DDATE.
        while (row < daily.RowCount() && base.addDays(daily.Int(row, dayField)) < day)
            ++row;
        tchartday bar;
        bar.label = ReportDateText(day);
        bar.color = BarRed;
        if (row < daily.RowCount() && base.addDays(daily.Int(row, dayField)) == day) {
            // A NULL sales value counts as zero.
            bar.value = daily.IsNull(row, salesField) ? 0 : daily.Money(row, salesField);
            // Saturday (6) and Sunday (7) turn fuchsia only when a row exists for the day.
            if (day.dayOfWeek() >= 6)
                bar.color = BarFuchsia;
        }
        chart.days.push_back(bar);
    }
    return chart;
}

// --- grid model ---

treportmodel::treportmodel(int queryId, QObject* parent)
    : QAbstractTableModel(parent) {
    // Only non-hidden fields become columns. m_visible maps a view column to a field index; for
    // fields shown, hidden, shown, it is {0, 2}, so column 1 shows field 2.
    m_table.Reset(queryId);
    const auto& fields = ReportQuery(queryId).fields;
    for (size_t f = 0; f < fields.size(); ++f)
        if (!fields[f].hidden)
            m_visible.push_back(int(f));
}

void treportmodel::EndChange() {
    // Finishes a model reset, after which views re-read all rows and columns.
    endResetModel();
}

int treportmodel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : m_table.RowCount();
}

int treportmodel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_visible.size());
}

QVariant treportmodel::data(const QModelIndex& index, int role) const {
    // Rows past the end of the table give no data.
    if (!index.isValid() || index.row() >= m_table.RowCount())
        return {};
    const int field = m_visible[size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return m_table.DisplayText(index.row(), field);
    case Qt::EditRole:
        // The edit role gives the raw value; the display role gives the formatted text.
        return m_table.Value(index.row(), field);
    case Qt::TextAlignmentRole:
        // Horizontal alignment comes from the field definition; every cell is centred vertically.
        return int((m_table.Field(field).align == tfieldalign::Right ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant treportmodel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display captions are given; the grids hide their row headers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= int(m_visible.size()))
        return {};
    return ReportFieldLabel(m_table.Field(m_visible[size_t(section)]));
}

// --- the window ---

Tfreview::Tfreview(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("freview"));
    setWindowTitle(tr("Review"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(800, 587);
    setMinimumSize(640, 480);
    // One model per query id from 0 to qcount-1, so m_models is indexed by query id.
    for (int q = 0; q < qcount; ++q)
        m_models.push_back(new treportmodel(q, this));

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    lusername = new QLabel(UserNameCaption(), this);
    lusername->setObjectName(QStringLiteral("lusername"));
    cbuser = new QComboBox(this);
    cbuser->setObjectName(QStringLiteral("cbuser"));
    cbuser->setMinimumWidth(140);
    ldatefrom = new QLabel(TimeFromCaption(), this);
    ldatefrom->setObjectName(QStringLiteral("ldatefrom"));
    ldateto = new QLabel(TimeToCaption(), this);
    ldateto->setObjectName(QStringLiteral("ldateto"));
    const QLocale locale;
    // Widens a two-digit year to four digits, e.g. "M/d/yy" becomes "M/d/yyyy". Formats that
    // already have yyyy are left as they are.
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    if (!dateFormat.contains(QLatin1String("yyyy")))
        dateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    const QString timeFormat = TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat));
    auto makeDate = [&](const QString& name) {
        auto* edit = new QDateEdit(this);
        edit->setObjectName(name);
        edit->setDisplayFormat(dateFormat);
        edit->setCalendarPopup(true);
        // Each date or time change refreshes the whole review. FormShow blocks these signals while
        // it sets the defaults.
        connect(edit, &QDateEdit::dateChanged, this, &Tfreview::xchange);
        return edit;
    };
    auto makeTime = [&](const QString& name) {
        auto* edit = new QTimeEdit(this);
        edit->setObjectName(name);
        edit->setDisplayFormat(timeFormat);
        connect(edit, &QTimeEdit::timeChanged, this, &Tfreview::xchange);
        return edit;
    };
    dtpfrom = makeDate(QStringLiteral("dtpfrom"));
    ttpfrom = makeTime(QStringLiteral("ttpfrom"));
    dtpto = makeDate(QStringLiteral("dtpto"));
    ttpto = makeTime(QStringLiteral("ttpto"));
    aprint = new QAction(tr("Print"), this);
    aprint->setObjectName(QStringLiteral("aprint"));
    // The actions are added to the dialog, so their shortcuts work anywhere in the window.
    aprint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    aexport = new QAction(tr("Export"), this);
    aexport->setObjectName(QStringLiteral("aexport"));
    aexport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    addAction(aprint);
    addAction(aexport);
    connect(aprint, &QAction::triggered, this, &Tfreview::aprintExecute);
    connect(aexport, &QAction::triggered, this, &Tfreview::aexportExecute);
    auto* bprint = new QPushButton(aprint->text(), this);
    bprint->setObjectName(QStringLiteral("bprint"));
    bprint->setAutoDefault(false);
    // The buttons trigger the actions, so a click and a shortcut run the same code.
    connect(bprint, &QPushButton::clicked, aprint, &QAction::trigger);
    auto* bexport = new QPushButton(aexport->text(), this);
    bexport->setObjectName(QStringLiteral("bexport"));
    bexport->setAutoDefault(false);
    connect(bexport, &QPushButton::clicked, aexport, &QAction::trigger);
    // activated fires only on a user's choice, not on setCurrentIndex, so the password check runs
    // only for choices the user makes.
    connect(cbuser, &QComboBox::activated, this, &Tfreview::cbuserSelect);

    auto* filter = new QGridLayout;
    filter->addWidget(lusername, 0, 0);
    filter->addWidget(cbuser, 0, 1, 1, 2);
    filter->addWidget(ldatefrom, 0, 3);
    filter->addWidget(dtpfrom, 0, 4);
    filter->addWidget(ttpfrom, 0, 5);
    filter->addWidget(ldateto, 1, 3);
    filter->addWidget(dtpto, 1, 4);
    filter->addWidget(ttpto, 1, 5);
    header->addLayout(filter);
    header->addStretch();
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(bprint);
    buttons->addWidget(bexport);
    header->addLayout(buttons);
    layout->addLayout(header);

    pagecontrol = new QTabWidget(this);
    pagecontrol->setObjectName(QStringLiteral("pagecontrol"));
    layout->addWidget(pagecontrol, 1);

    // Each value label shows "0" until the first SetLabels.
    lcatotalcustomers = Value(QStringLiteral("lcatotalcustomers"));
    lcatotalsales = Value(QStringLiteral("lcatotalsales"));
    lcaavgcustomers = Value(QStringLiteral("lcaavgcustomers"));
    lcaavgsales = Value(QStringLiteral("lcaavgsales"));
    lcaavgprice = Value(QStringLiteral("lcaavgprice"));
    lcaavgtime = Value(QStringLiteral("lcaavgtime"));
    lcetotalcustomers = Value(QStringLiteral("lcetotalcustomers"));
    lcetotalsales = Value(QStringLiteral("lcetotalsales"));
    lsatotalcustomers = Value(QStringLiteral("lsatotalcustomers"));
    lsatotalsales = Value(QStringLiteral("lsatotalsales"));
    lsaavgcustomers = Value(QStringLiteral("lsaavgcustomers"));
    lsaavgsales = Value(QStringLiteral("lsaavgsales"));
    lsaavgprice = Value(QStringLiteral("lsaavgprice"));
    lsetotalcustomers = Value(QStringLiteral("lsetotalcustomers"));
    lsetotalsales = Value(QStringLiteral("lsetotalsales"));
    locomputers = Value(QStringLiteral("locomputers"));
    losales = Value(QStringLiteral("losales"));
    logoods = Value(QStringLiteral("logoods"));

    const QString totalCustomers = tr("Total customers:");
    const QString totalSales = tr("Total sales:");
    const QString avgCustomers = tr("Avg. customers:");
    const QString avgSales = tr("Avg. sales:");
    const QString avgPrice = tr("Avg. price:");
    const QString avgTime = tr("Avg. time:");

    // Each tab is captioned by its index when it is added. The order of the calls below must
    // therefore match the page constants used elsewhere, such as rpRegCustomers and rpCompChart.
    auto page = [&](const QString& name, QWidget* content, QWidget* panel) {
        auto* sheet = new QWidget;
        sheet->setObjectName(name);
        auto* box = new QVBoxLayout(sheet);
        box->addWidget(content, 1);
        if (panel)
            box->addWidget(panel);
        pagecontrol->addTab(sheet, ReviewPageCaption(pagecontrol->count()));
    };
    page(QStringLiteral("tscompdaily"), Grid(qcompdaily, QStringLiteral("dgcompdaily")),
         Panel({{totalCustomers, lcatotalcustomers},
                {totalSales, lcatotalsales},
                {avgCustomers, lcaavgcustomers},
                {avgSales, lcaavgsales},
                {avgPrice, lcaavgprice},
                {avgTime, lcaavgtime}}));
    page(QStringLiteral("tscompdetailed"), Grid(qcompdetailed, QStringLiteral("dgcompdetailed")),
         Panel({{totalCustomers, lcetotalcustomers}, {totalSales, lcetotalsales}}));
    compchart = new QChartView(this);
    compchart->setObjectName(QStringLiteral("compchart"));
    page(QStringLiteral("tscompchart"), compchart, nullptr);
    page(QStringLiteral("tssalesdaily"), Grid(qsalesdaily, QStringLiteral("dgsalesdaily")),
         Panel({{totalCustomers, lsatotalcustomers},
                {totalSales, lsatotalsales},
                {avgCustomers, lsaavgcustomers},
                {avgSales, lsaavgsales},
                {avgPrice, lsaavgprice}}));
    {
        // Bills grid above, the selected bill's items below, with height shares of 3 to 2.
        auto* both = new QWidget;
        auto* box = new QVBoxLayout(both);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(Grid(qsalesdetailed, QStringLiteral("dgsalesdetailed")), 3);
        auto* items = new QLabel(tr("Items:"), both);
        items->setObjectName(QStringLiteral("litems"));
        box->addWidget(items);
        box->addWidget(Grid(qsalesdetailed2, QStringLiteral("dgsalesdetailed2")), 2);
        bbcancelbill = new QPushButton(tr("Cancel bill"), this);
        bbcancelbill->setObjectName(QStringLiteral("bbcancelbill"));
        bbcancelbill->setAutoDefault(false);
        connect(bbcancelbill, &QPushButton::clicked, this, &Tfreview::bbcancelbillClick);
        page(QStringLiteral("tssalesdetailed"), both,
             Panel({{totalCustomers, lsetotalcustomers}, {totalSales, lsetotalsales}}, bbcancelbill));
    }
    saleschart = new QChartView(this);
    saleschart->setObjectName(QStringLiteral("saleschart"));
    page(QStringLiteral("tssaleschart"), saleschart, nullptr);
    llocomputers = new QLabel(ComputersCaption(), this);
    llosales = new QLabel(TotalSalesCaption(), this);
    llogoods = new QLabel(OtherGoodsCaption(), this);
    {
        auto* panel = new QWidget;
        auto* grid = new QGridLayout(panel);
        grid->setContentsMargins(0, 0, 0, 0);
        const std::pair<QLabel*, QLabel*> rows[] = {
            {llocomputers, locomputers}, {llosales, losales}, {llogoods, logoods}};
        const char* names[] = {"llocomputers", "llosales", "llogoods"};
        for (int i = 0; i < 3; ++i) {
            rows[i].first->setObjectName(QLatin1String(names[i]));
            QFont bold = rows[i].first->font();
            bold.setBold(true);
            rows[i].first->setFont(bold);
            grid->addWidget(rows[i].first, i, 0);
            grid->addWidget(rows[i].second, i, 1);
        }
        grid->setColumnStretch(2, 1);
        page(QStringLiteral("tsoverview"), Grid(qoverview, QStringLiteral("dgoverview")), panel);
    }
    page(QStringLiteral("tsregisteredcustomers"), Grid(qregcustomers, QStringLiteral("dgregcustomers")),
         nullptr);

    // Both charts are plain white, with no legend, no shadow and no antialiasing.
    for (QChartView* view : {compchart, saleschart}) {
        view->setRenderHint(QPainter::Antialiasing, false);
        view->chart()->legend()->hide();
        view->chart()->setDropShadowEnabled(false);
        view->chart()->setBackgroundBrush(Qt::white);
        view->chart()->setBackgroundRoundness(0);
    }
    // Must come after Grid has stored the detailed-sales grid in m_grids.
    connect(m_grids[qsalesdetailed]->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { Guarded([this] { RefreshDetail(); }); });
    FormCreate();
}

Tfreview::~Tfreview() {
    // Clears the global only when it points at this window.
    if (Review == this)
        Review = nullptr;
}

QLabel* Tfreview::Value(const QString& name) {
    auto* label = new QLabel(QStringLiteral("0"), this);
    label->setObjectName(name);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// Places each caption and its value as a pair, two rows per pair of columns. Six rows fill columns
// 0 to 5; the next column stretches, and `extra` goes after it, spanning both rows.
QWidget* Tfreview::Panel(const QList<std::pair<QString, QLabel*>>& rows, QWidget* extra) {
    auto* panel = new QWidget;
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    const int perColumn = 2;
    for (int i = 0; i < rows.size(); ++i) {
        auto* caption = new QLabel(rows[i].first, panel);
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        grid->addWidget(caption, i % perColumn, (i / perColumn) * 2);
        grid->addWidget(rows[i].second, i % perColumn, (i / perColumn) * 2 + 1);
    }
    // Rounds up: 5 rows give (5+1)/2 = 3 pairs, so 6 columns.
    const int columns = int((rows.size() + perColumn - 1) / perColumn) * 2;
    for (int c = 1; c < columns; c += 2)
        grid->setColumnMinimumWidth(c, 110);
    grid->setColumnStretch(columns, 1);
    if (extra)
        grid->addWidget(extra, 0, columns + 1, perColumn, 1, Qt::AlignRight | Qt::AlignVCenter);
    return panel;
}

QTableView* Tfreview::Grid(int queryId, const QString& name) {
    auto* grid = new QTableView(this);
    grid->setObjectName(name);
    grid->setModel(m_models[size_t(queryId)]);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    const QFontMetrics metrics(grid->font());
    const auto& fields = ReportQuery(queryId).fields;
    int column = 0;
    for (const treportfield& field : fields)
        if (!field.hidden)
            grid->setColumnWidth(column++, metrics.horizontalAdvance(QLatin1Char('0')) * field.width + 12);
    // Grids are stored by query id, like the models.
    m_grids[queryId] = grid;
    return grid;
}

void Tfreview::FormCreate() {
    // The registered-customers tab is hidden unless the configuration enables it.
    pagecontrol->setTabVisible(rpRegCustomers, ServerConfig.RegisteredCustomers);
    int page = rpRegCustomers;
    try {
        // Without a data module the default page is rpRegCustomers. A read that throws opens the
        // first page.
        page = ::data ? ::data->ReadConfigIntDef(QStringLiteral("ReviewDefaultPage"), rpRegCustomers)
                      : rpRegCustomers;
    } catch (const std::exception&) {
        page = 0;
    }
    // A remembered page that is out of range or hidden opens the first page.
    if (page < 0 || page >= rpCount || !pagecontrol->isTabVisible(page))
        page = 0;
    pagecontrol->setCurrentIndex(page);
}

timestamp Tfreview::ReviewDateFrom() const {
    // The range bounds are local date plus time, converted by lumoraclock.
    return lumoraclock::FromDateTime(QDateTime(dtpfrom->date(), ttpfrom->time()));
}

timestamp Tfreview::ReviewDateTo() const {
    return lumoraclock::FromDateTime(QDateTime(dtpto->date(), ttpto->time()));
}

QString Tfreview::UserText() const {
    return cbuser->currentText();
}

int Tfreview::ActivePage() const {
    return pagecontrol->currentIndex();
}

QChartView* Tfreview::Chart(int page) const {
    return page == rpCompChart ? compchart : page == rpSalesChart ? saleschart : nullptr;
}

void Tfreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Guarded runs FormShow after the base handling.
    Guarded([this] { FormShow(); });
}

void Tfreview::hideEvent(QHideEvent* event) {
    // Clears all tables while the window is hidden.
    FormHide();
    QDialog::hideEvent(event);
}

void Tfreview::FormShow() {
    // Each showing locks the other users again under OCN.
    m_unlocked = false;
    twaitcursor wait;
    cbuser->clear();
    cbuser->addItem(ResText(rsAllItems));
    {
        // Closes the query even when Connect or Open throws.
        auto close = qScopeGuard([] { ::data->sql.Close(); });
        ::data->Connect();
        ::data->sql.SetSql(QStringLiteral("select distinct USERNAME from BILL order by USERNAME"));
        ::data->sql.Open();
        for (; !::data->sql.Eof(); ::data->sql.Next())
            cbuser->addItem(::data->sql.Text(QStringLiteral("USERNAME")));
    }
    // Under OCN, selects the logged-in user's name. If that name is not listed, findText gives -1
    // and the user text is empty.
    if (ServerConfig.OCN)
        cbuser->setCurrentIndex(
            cbuser->findText(GetUserNameText(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    else
        cbuser->setCurrentIndex(0);
    {
        // The blockers prevent four separate refreshes; one RefreshReview follows.
        const QSignalBlocker b1(dtpfrom), b2(dtpto), b3(ttpfrom), b4(ttpto);
        const QDateTime now = lumoraclock::NowDateTime();
        dtpfrom->setDate(now.date());
        dtpto->setDate(now.date());
        ttpfrom->setTime(QTime(0, 0));
        // The default range runs from today 00:00 to LatestTimeToday.
        ttpto->setTime(LatestTimeToday(now));
    }
    RefreshReview();
}

void Tfreview::FormHide() {
    for (treportmodel* model : m_models) {
        model->BeginChange();
        model->Table().Clear();
        model->EndChange();
    }
}

void Tfreview::xchange() {
    Guarded([this] { RefreshReview(); });
}

void Tfreview::cbuserSelect(int) {
    Guarded([this] {
        // Under OCN, choosing another user, or all users, needs the password once per showing. A
        // refused password puts back the user's own name. The refresh runs in both cases.
        if (ServerConfig.OCN && !m_unlocked && cbuser->currentText() != GetUserNameText()) {
            if (AskPassword())
                m_unlocked = true;
            else
                cbuser->setCurrentIndex(
                    cbuser->findText(GetUserNameText(), Qt::MatchExactly | Qt::MatchCaseSensitive));
        }
        RefreshReview();
    });
}

void Tfreview::RunReports() {
    const timestamp from = ReviewDateFrom();
    const timestamp to = ReviewDateTo();
    const QString user = UserText();
    ::data->Connect();
    // Covers the whole run and is destroyed on return or on an exception.
    const treportprogress progress(this);
    // The items query is not run here; RefreshDetail runs it for the selected bill.
    for (int q : {qcompdaily, qcompdetailed, qsalesdaily, qsalesdetailed, qoverview, qregcustomers})
        RunReport(::data->database, q, from, to, user, m_models[size_t(q)]->Table());
}

void Tfreview::RefreshReview() {
    // Blocks re-entry, e.g. from a date change delivered by processEvents in Tick while reports
    // run.
    if (m_refreshing)
        return;
    m_refreshing = true;
    twaitcursor wait;
    // Views stay in reset while the tables fill, so they never read a half-filled table.
    for (treportmodel* model : m_models)
        model->BeginChange();
    // On an exception, this ends the resets and clears the flag. On success it is dismissed and
    // the same steps run explicitly, before rows are selected.
    auto restore = qScopeGuard([this] {
        for (treportmodel* model : m_models)
            model->EndChange();
        m_refreshing = false;
    });
    // The items belong to a bill row that is about to change.
    m_models[qsalesdetailed2]->Table().Clear();
    try {
        RunReports();
    } catch (const EReportCancelled&) {
        // What was read stays; the rest is empty.
    }
    // The figures come from whatever the tables hold, including partial results after a cancel.
    m_comp = DailyFigures(m_models[qcompdaily]->Table());
    m_sales = DailyFigures(m_models[qsalesdaily]->Table());
    m_overview = OverviewFigures(m_models[qoverview]->Table());
    FillChart(compchart, m_models[qcompdaily]->Table(), m_comp.avgSales, false);
    FillChart(saleschart, m_models[qsalesdaily]->Table(), m_sales.avgSales, true);
    restore.dismiss();
    for (treportmodel* model : m_models)
        model->EndChange();
    m_refreshing = false;
    for (int q : {qcompdaily, qcompdetailed, qsalesdaily, qsalesdetailed, qoverview, qregcustomers}) {
        const int rows = m_models[size_t(q)]->rowCount();
        // The daily and detailed grids select their last row; the overview and customer grids
        // select their first.
        const bool last = q == qcompdaily || q == qcompdetailed || q == qsalesdaily || q == qsalesdetailed;
        if (rows > 0)
            m_grids[q]->setCurrentIndex(m_models[size_t(q)]->index(last ? rows - 1 : 0, 0));
    }
    // Also runs when no current row changed, e.g. when the bills grid is empty.
    RefreshDetail();
    SetLabels();
    pagecontrol->setFocus();
}

void Tfreview::RefreshDetail() {
    treportmodel* detail = m_models[qsalesdetailed2];
    const treporttable& bills = m_models[qsalesdetailed]->Table();
    const QModelIndex current = m_grids[qsalesdetailed]->currentIndex();
    detail->BeginChange();
    auto end = qScopeGuard([detail] { detail->EndChange(); });
    detail->Table().Clear();
    // With no bill row or no connection, the items stay empty; the guard still ends the reset.
    if (!current.isValid() || current.row() >= bills.RowCount() || !::data || !::data->Connected())
        return;
    // Only the bill number selects the items; the range and user are passed as zero and empty.
    RunReport(::data->database, qsalesdetailed2, 0, 0, QString(), detail->Table(),
              bills.Int(current.row(), bills.FieldIndex("BILLNO")));
}

void Tfreview::SetLabels() {
    lcatotalcustomers->setText(QString::number(m_comp.customers));
    // The detailed pages repeat the totals from the daily figures.
    lcetotalcustomers->setText(QString::number(m_comp.customers));
    lcatotalsales->setText(MoneyText(m_comp.sales));
    lcetotalsales->setText(MoneyText(m_comp.sales));
    lcaavgcustomers->setText(QString::number(m_comp.avgCustomers));
    lcaavgsales->setText(MoneyText(m_comp.avgSales));
    lcaavgprice->setText(MoneyText(m_comp.avgPrice));
    lcaavgtime->setText(SecondsText(m_comp.avgTime));
    lsatotalcustomers->setText(QString::number(m_sales.customers));
    lsetotalcustomers->setText(QString::number(m_sales.customers));
    lsatotalsales->setText(MoneyText(m_sales.sales));
    lsetotalsales->setText(MoneyText(m_sales.sales));
    lsaavgcustomers->setText(QString::number(m_sales.avgCustomers));
    lsaavgsales->setText(MoneyText(m_sales.avgSales));
    lsaavgprice->setText(MoneyText(m_sales.avgPrice));
    locomputers->setText(MoneyText(m_overview.computers));
    logoods->setText(MoneyText(m_overview.goods));
    // Total sales shown in the overview is computers plus goods.
    losales->setText(MoneyText(m_overview.computers + m_overview.goods));
}

void Tfreview::FillChart(QChartView* view, const treporttable& daily, money line, bool salesTitle) {
    const tchartdata chartData = BuildChartData(daily, dtpfrom->date(), dtpto->date(), line);
    QChart* chart = view->chart();
    chart->removeAllSeries();
    // removeAxis hands ownership back to the caller, so each old axis is deleted here.
    for (QAbstractAxis* axis : chart->axes())
        chart->removeAxis(axis), delete axis;
    auto* bars = new QBarSeries;
    auto* set = new QBarSet(QString());
    set->setColor(BarRed);
    set->setBorderColor(Qt::black);
    // Weekend bars are selected, so they draw in fuchsia.
    set->setSelectedColor(BarFuchsia);
    auto* average = new QLineSeries;
    QPen pen(Qt::blue);
    pen.setWidth(2);
    average->setPen(pen);
    QStringList labels;
    for (size_t i = 0; i < chartData.days.size(); ++i) {
        const tchartday& day = chartData.days[i];
        set->append(MoneyToDouble(day.value));
        if (day.color == BarFuchsia)
            set->selectBar(int(i));
        // The average is a flat line, with one point per bar at the same height.
        average->append(double(i), MoneyToDouble(chartData.line));
        labels << day.label;
    }
    bars->append(set);
    bars->setBarWidth(0.9);
    chart->addSeries(bars);
    chart->addSeries(average);
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    x->setTitleText(tr("Date"));
    // More than 10 labels are turned vertical.
    x->setLabelsAngle(labels.size() > 10 ? -90 : 0);
    auto* y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%.2f"));
    double top = MoneyToDouble(chartData.line);
    for (const tchartday& day : chartData.days)
        top = std::max(top, MoneyToDouble(day.value));
    // Leaves 10% headroom above the highest value; e.g. a top of 250 gives 275 before nice
    // rounding. An all-zero chart gets the range 0..1.
    y->setRange(0, top > 0 ? top * 1.1 : 1);
    y->applyNiceNumbers();
    // Only the computers chart names its value axis.
    if (!salesTitle)
        y->setTitleText(tr("Sales"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    average->attachAxis(x);
    average->attachAxis(y);
}

void Tfreview::aprintExecute() {
    Guarded([this] {
        SelectPrinter(false);
        const std::shared_ptr<QPrinter> current = CurrentPrinterObject();
        QPrinter& printer = *current;
        // Cancelling the print dialog prints nothing.
        if (!RunPrintDialog(printer))
            return;
        const int page = ActivePage();
        if (IsChartPage(page)) {
            // One landscape page; the printer keeps its orientation otherwise.
            const QPageLayout::Orientation previous = printer.pageLayout().orientation();
            // The chart page prints landscape; the scope guard puts the previous orientation back
            // afterwards.
            printer.setPageOrientation(QPageLayout::Landscape);
            auto restore = qScopeGuard([&] { printer.setPageOrientation(previous); });
            printer.setDocName(ProgramTitle());
            const auto painter = std::make_shared<QPainter>();
            if (!painter->begin(&printer))
                throw EPrinter(tr("The printer could not start the document."));
            const QRect paper = printer.pageLayout().paintRectPixels(printer.resolution());
            // Fills the whole printable rectangle, moved to the painter's origin.
            Chart(page)->render(painter.get(), QRectF(paper.translated(-paper.topLeft())));
            try {
                EndPainting(painter, current);
            } catch (const EPrinter&) {
                // The print service's thread may still be at the printer.
                restore.dismiss();
                throw;
            }
            return;
        }
        const int kind = ReportKindOfPage(page);
        // The detailed and registered-customer reports print landscape, the rest portrait. This
        // orientation stays on the printer afterwards.
        const bool landscape = kind == rkCompDetailed || kind == rkSalesDetailed || kind == rkRegCustomers;
        printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        QString text;
        bool exported;
        {
            const treportprogress progress(this);
            // The report text comes back through the last argument.
            exported = ExportReport(UserText(), kind, rfText, ReviewDateFrom(), ReviewDateTo(), rmPrint,
                                    QString(), &text);
        }
        // A report that could not be made prints nothing, silently.
        if (exported)
            PrintReportText(text);
    });
}

void Tfreview::PrintReportText(const QString& text) {
    BeginPrint(ProgramTitle());
    auto end = qScopeGuard([] { EndPrint(); });
    QFont base = PrintFont();
    // Lines are CRLF-separated; a trailing empty line is dropped.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString line : lines) {
        QFont font = base;
        font.setPointSize(10);
        font.setBold(false);
        // A leading character 1 marks a 16 pt bold heading, and 2 marks a bold line. The marker is
        // removed; other lines print plain at 10 pt.
        if (line.startsWith(QChar(1))) {
            line.remove(0, 1);
            font.setPointSize(16);
            font.setBold(true);
        } else if (line.startsWith(QChar(2))) {
            line.remove(0, 1);
            font.setBold(true);
        }
        SetPrintFont(font);
        PrintLine(line);
    }
    // EndPrint is called outside the scope guard, so its exceptions propagate from here instead of
    // from a destructor.
    end.dismiss();
    EndPrint();
}

void Tfreview::aexportExecute() {
    Guarded([this] {
        Tfexport dialog(this);
        dialog.exec();
    });
}

void Tfreview::bbcancelbillClick() {
    Guarded([this] {
        const treporttable& bills = m_models[qsalesdetailed]->Table();
        const QModelIndex current = m_grids[qsalesdetailed]->currentIndex();
        if (!current.isValid() || current.row() >= bills.RowCount())
            return;
        const int64_t billNo = bills.Int(current.row(), bills.FieldIndex("BILLNO"));
        const QString billName = bills.Text(current.row(), bills.FieldIndex("BILLNAME"));
        // Nothing happens for a non-positive number or a bill that is already cancelled.
        if (billNo <= 0 || IsBillCancelled(int32_t(billNo)))
            return;
        // The password comes first, then confirmation by bill name; after the cancellation the
        // review reloads.
        if (!AskPassword())
            return;
        if (!Confirm(ResFormat(rsCancelBillQuestion, {billName})))
            return;
        CancelBill(int32_t(billNo));
        RefreshReview();
    });
}

// --- the console's one review window ---

Tfreview* CreateReviewWindow(QWidget* parent) {
    // Only the first call creates the window; later parents are ignored.
    if (!Review)
        Review = new Tfreview(parent);
    return Review;
}

Tfreview* ReviewWindow() {
    return Review;
}

void ShowReviewWindow() {
    if (Review)
        Review->exec();
}

void StoreReviewSettings(tserverconfig& config) {
    // Saves the current tab as the default page, which FormCreate reads when the window is next
    // created.
    if (Review)
        config.ReviewDefaultPage = Review->ActivePage();
}

void FreeReviewWindow() {
    delete Review;
    Review = nullptr;
}
