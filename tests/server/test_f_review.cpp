// Test texts are plain ASCII literals.
#undef QT_NO_CAST_FROM_ASCII

#include "server/admin/f_review.h"

#include "common/messagebox.h"
#include "common/qkutils.h"
#include "server/billing/f_bill.h"
#include "server/billing/u_print.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"
#include "tests/server/reviewfixture.h"
#include "tests/support/privatecupsd.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineSeries>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace reviewfixture;

namespace {

// PasswordAsked counts how often the window asked for a password and PasswordAnswer is the reply
// it gets; SetUp resets both so counts never carry over between tests.
int PasswordAsked = 0;
bool PasswordAnswer = true;
// Installed as consolehooks::AskPassword, so every password prompt of the window returns
// PasswordAnswer at once without a dialog and bumps the count the tests compare against.
bool AnswerPassword() {
    ++PasswordAsked;
    return PasswordAnswer;
}

// Each test gets a fixed clock, a freshly opened week database, the hooked password prompt and no
// leftover message boxes; Open() then builds and shows the window under test.
class ReviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drains message boxes recorded by earlier tests, so later TakeShown calls see only this
        // test's boxes.
        msgbox::TakeShown();
        PasswordAsked = 0;
        PasswordAnswer = true;
        consolehooks::AskPassword = &AnswerPassword;
        // Saturday afternoon of the fixture's week.
        lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 16), QTime(16, 0)));
        // Stops SetUp if the database cannot be opened, so no test body runs against a missing
        // database.
        ASSERT_NO_FATAL_FAILURE(m_week.Open(QStringLiteral("review-XXXXXX")));
    }
    void TearDown() override {
        // The window is destroyed first, while the hook, fixed clock and database it was built
        // with still exist; the rest is undone afterwards.
        m_review.reset();
        consolehooks::AskPassword = nullptr;
        lumoraclock::Release();
        m_week.Close();
    }

    // Replaces any earlier window; showing it makes the first refresh, which is why tests read
    // figures directly after Open().
    Tfreview* Open() {
        m_review = std::make_unique<Tfreview>();
        m_review->show();
        return m_review.get();
    }
    // Looks a child up by object name; a missing widget records a non-fatal failure that names it,
    // and the test goes on.
    template <class T> T* Find(const char* name) const {
        T* widget = m_review->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QString Label(const char* name) const { return Find<QLabel>(name)->text(); }

    // Holds the test week's bills and items; AddBill and AddItem write into the same data.
    tweekdatabase m_week;
    std::unique_ptr<Tfreview> m_review;
};

// At 16:00 on Saturday the range opens as 00:00 to 16:00 of that day, covering one customer and
// $4.50.
TEST_F(ReviewTest, ShowingStartsTodayAndAPickerRefreshes) {
    Tfreview* review = Open();
    EXPECT_EQ(Find<QDateEdit>("dtpfrom")->date(), QDate(2024, 3, 16));
    EXPECT_EQ(Find<QTimeEdit>("ttpfrom")->time(), QTime(0, 0));
    EXPECT_EQ(Find<QTimeEdit>("ttpto")->time(), QTime(16, 0));
    QComboBox* users = Find<QComboBox>("cbuser");
    // "*All*", then the bills' users; the open bill's missing name is an empty entry.
    ASSERT_EQ(users->count(), 4);
    EXPECT_EQ(users->itemText(0), "*All*");
    EXPECT_EQ(users->itemText(1), "");
    EXPECT_EQ(users->itemText(2), "anna");
    EXPECT_EQ(users->currentIndex(), 0);
    EXPECT_EQ(Label("lcatotalcustomers"), "1");
    EXPECT_EQ(Label("lsatotalsales"), "$4.50");

    // Changing the from date alone refreshes every page, with no button press between the set and
    // the checks.
    Find<QDateEdit>("dtpfrom")->setDate(QDate(2024, 3, 11));
    EXPECT_EQ(Label("lcatotalcustomers"), "4");
    EXPECT_EQ(Label("lcetotalcustomers"), "4");
    EXPECT_EQ(Label("lcatotalsales"), "$4.75");
    EXPECT_EQ(Label("lcaavgcustomers"), "1");
    // Averages divide by 3: $4.75 / 3 = 1.5833 shows as $1.58 and is the chart line's height,
    // while 4 customers / 3 shows as 1.
    EXPECT_EQ(Label("lcaavgsales"), "$1.58");
    // Average price is total over customers: $4.75 / 4 = 1.1875, rounded to $1.19.
    EXPECT_EQ(Label("lcaavgprice"), "$1.19");
    EXPECT_EQ(Label("lcaavgtime"), "00:47");
    EXPECT_EQ(Label("lsatotalcustomers"), "2");
    EXPECT_EQ(Label("lsetotalsales"), "$10.50");
    EXPECT_EQ(Label("lsaavgcustomers"), "1");
    // Two sales of $10.50 in all give $5.25 per customer and per day.
    EXPECT_EQ(Label("lsaavgsales"), "$5.25");
    EXPECT_EQ(Label("lsaavgprice"), "$5.25");
    EXPECT_EQ(Label("locomputers"), "$3.00");
    EXPECT_EQ(Label("logoods"), "$7.50");
    // The overview total is computers plus goods: $3.00 + $7.50 = $10.50.
    EXPECT_EQ(Label("losales"), "$10.50");

    // Daily and detailed grids stand on their last row, the others on the first.
    EXPECT_EQ(Find<QTableView>("dgcompdaily")->currentIndex().row(), 2);
    QTableView* bills = Find<QTableView>("dgsalesdetailed");
    EXPECT_EQ(bills->currentIndex().row(), 2);
    EXPECT_EQ(Find<QTableView>("dgoverview")->currentIndex().row(), 0);
    // The items follow the selected bill (bill 3 has none).
    QTableView* items = Find<QTableView>("dgsalesdetailed2");
    EXPECT_EQ(items->model()->rowCount(), 0);
    // Moving to bill row 1 reloads the items grid from that bill, which has two items with Cola
    // second.
    bills->setCurrentIndex(bills->model()->index(1, 0));
    ASSERT_EQ(items->model()->rowCount(), 2);
    EXPECT_EQ(items->model()->index(1, 0).data().toString(), "Cola");
    EXPECT_EQ(bills->model()->headerData(0, Qt::Horizontal).toString(), "Bill no.");

    // The computers chart: one bar per calendar day, Saturday fuchsia, the
    // average line at S / D.
    auto* chart = Find<QChartView>("compchart")->chart();
    ASSERT_EQ(chart->series().size(), 2);
    auto* bars = qobject_cast<QBarSeries*>(chart->series()[0]);
    ASSERT_TRUE(bars);
    QBarSet* set = bars->barSets().at(0);
    ASSERT_EQ(set->count(), 6);
    EXPECT_DOUBLE_EQ(set->at(0), 3.0);
    EXPECT_DOUBLE_EQ(set->at(1), 0.0);
    EXPECT_DOUBLE_EQ(set->at(5), 1.25);
    EXPECT_EQ(set->selectedBars(), QList<int>{5});
    auto* line = qobject_cast<QLineSeries*>(chart->series()[1]);
    ASSERT_TRUE(line);
    EXPECT_DOUBLE_EQ(line->at(3).y(), 1.5833);

    // The tab switch, resize and event processing let the chart lay itself out before the
    // screenshot is saved.
    review->findChild<QTabWidget*>("pagecontrol")->setCurrentIndex(rpCompChart);
    review->resize(800, 587);
    QCoreApplication::processEvents();
    EXPECT_TRUE(testsupport::SaveArtifact(review, "review-chart.png"));
    review->findChild<QTabWidget*>("pagecontrol")->setCurrentIndex(rpSalesDetailed);
    QCoreApplication::processEvents();
    EXPECT_TRUE(testsupport::SaveArtifact(review, "review-sales.png"));
}

// Thursday at 18:00 has no bills, so counts are 0, money is $0.00 and the one-day chart has a
// single zero bar.
TEST_F(ReviewTest, AnEmptyDayShowsZeros) {
    lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 14), QTime(18, 0)));
    Open();
    for (const char* name : {"lcatotalcustomers", "lcaavgcustomers", "lsatotalcustomers", "lsaavgcustomers"})
        EXPECT_EQ(Label(name), "0") << name;
    for (const char* name :
         {"lcatotalsales", "lcaavgsales", "lcaavgprice", "lsaavgprice", "losales", "logoods"})
        EXPECT_EQ(Label(name), "$0.00") << name;
    EXPECT_EQ(Label("lcaavgtime"), "00:00");
    auto* set =
        qobject_cast<QBarSeries*>(Find<QChartView>("saleschart")->chart()->series()[0])->barSets().at(0);
    ASSERT_EQ(set->count(), 1);
    EXPECT_DOUBLE_EQ(set->at(0), 0.0);
}

// Today's range holds everything paid today, also in the hour after the
// clock went back, when what was paid before the change carries later times
// of day than now.
TEST_F(ReviewTest, TodaysRangeHoldsWhatWasPaidBeforeTheClockWentBack) {
    // Prague's zone makes local time jump on both test dates, so the window's today range is
    // computed in that zone.
    const testsupport::ScopedTimeZone zone("Europe/Prague");
    const QDate autumn(2024, 10, 27); // 03:00 summer time becomes 02:00 at 01:00 UTC
    const QDate spring(2024, 3, 31);  // 02:00 winter time becomes 03:00 at 01:00 UTC
    const auto paid = [](QDate date, QTime time) {
        return lumoraclock::FromDateTime(QDateTime(date, time));
    };
    // Bill 11 at 02:50 summer time is paid before bill 12 at 02:10 winter time, though its time of
    // day is later.
    AddBill(11, "Coffee", "anna", paid(autumn, QTime(2, 50))); // summer time
    AddItem(11, "Coffee", 0, 1, 2.0);
    AddBill(12, "Tea", "anna", paid(autumn, QTime(2, 10))); // winter time, 40 minutes later
    AddItem(12, "Tea", 0, 1, 3.0);
    AddBill(13, "Cake", "anna", paid(spring, QTime(3, 10)));
    AddItem(13, "Cake", 0, 1, 4.0);
    // Each case fixes the clock at a UTC instant and expects the to time and today's sales.
    const struct {
        QDateTime now; // in UTC
        QTime to;
        const char* sales;
    } cases[] = {
        {QDateTime(autumn, QTime(1, 20), Qt::UTC), QTime(3, 0), "$5.00"}, // 02:20 winter time
        {QDateTime(autumn, QTime(2, 30), Qt::UTC), QTime(3, 30), "$5.00"},
        {QDateTime(spring, QTime(1, 30), Qt::UTC), QTime(3, 30), "$4.00"},
        {QDateTime(autumn.addDays(-1), QTime(14, 0), Qt::UTC), QTime(16, 0), "$0.00"},
    };
    for (const auto& c : cases) {
        // Converts each UTC case into the scoped Prague time before fixing the clock.
        const QDateTime now = c.now.toLocalTime();
        SCOPED_TRACE(now.toString(Qt::ISODate).toStdString());
        lumoraclock::SetFixed(now);
        Open();
        EXPECT_EQ(Find<QDateEdit>("dtpto")->date(), now.date());
        EXPECT_EQ(Find<QTimeEdit>("ttpto")->time(), c.to);
        EXPECT_EQ(Label("lsatotalsales"), c.sales);
        // Each case needs a fresh window, because the range is only set when a window is shown.
        m_review.reset();
    }
}

TEST(ChartData, OneBarPerCalendarDay) {
    // The US locale makes day labels read month/day/year, as checked below.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    treporttable none;
    none.Reset(qsalesdaily);
    // A from date after the to date yields no days at all.
    EXPECT_TRUE(BuildChartData(none, QDate(2024, 3, 12), QDate(2024, 3, 11), 0).days.empty());
    // Monday to Sunday yields seven days even from an empty table, and the line value is passed
    // through unchanged.
    const tchartdata week = BuildChartData(none, QDate(2024, 3, 11), QDate(2024, 3, 17), 5);
    ASSERT_EQ(week.days.size(), 7u);
    EXPECT_EQ(week.line, 5);
    // A weekend day without data is a red 0.
    EXPECT_EQ(week.days[5].color, QColor(Qt::red));
    EXPECT_EQ(week.days[5].value, 0);
    EXPECT_EQ(week.days[0].label, "3/11/2024");
}

TEST_F(ReviewTest, ChartColoursWeekendDaysWithData) {
    treporttable daily;
    // Runs the daily sales report for the whole fixture week and charts it against its own average
    // sales.
    RunReport(data->database, qsalesdaily, WeekFrom(), WeekTo(), "*All*", daily);
    const tchartdata chart =
        BuildChartData(daily, QDate(2024, 3, 11), QDate(2024, 3, 17), DailyFigures(daily).avgSales);
    ASSERT_EQ(chart.days.size(), 7u);
    EXPECT_EQ(chart.days[0].value, 6 * MoneyOne);
    EXPECT_EQ(chart.days[0].color, QColor(Qt::red));
    EXPECT_EQ(chart.days[5].value, 45000);
    // Saturday has sales and is drawn fuchsia, while Sunday, without sales, is red.
    EXPECT_EQ(chart.days[5].color, QColor(0xFF, 0x00, 0xFF)); // Saturday with sales
    EXPECT_EQ(chart.days[6].color, QColor(Qt::red));          // Sunday without
    // The line is the avgSales figure that DailyFigures computed from the same table.
    EXPECT_EQ(chart.line, 52500);
}

// With OCN on, the user box preselects the logged-in operator and the figures cover only their
// bill: 2 × $0.80 = $1.60.
TEST_F(ReviewTest, OperatorOnlyUnlessThePasswordIsGiven) {
    ServerConfig.OCN = true;
    AddBill(10, "B-10", GetUserNameText(), At(16, 11));
    AddItem(10, "Tea", 0, 2, 0.8);
    Tfreview* review = Open();
    QComboBox* users = Find<QComboBox>("cbuser");
    EXPECT_EQ(users->currentText(), GetUserNameText());
    EXPECT_EQ(Label("lsatotalsales"), "$1.60");

    // A wrong password puts the operator back.
    PasswordAnswer = false;
    users->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the signal is raised by hand as a user choice
    // would.
    emit users->activated(0);
    EXPECT_EQ(PasswordAsked, 1);
    // After a wrong password the box returns to the operator and the review stays locked.
    EXPECT_EQ(users->currentText(), GetUserNameText());
    EXPECT_FALSE(review->ReviewUnlocked());

    // A right one unlocks the rest of this showing.
    PasswordAnswer = true;
    users->setCurrentIndex(0);
    emit users->activated(0);
    EXPECT_EQ(PasswordAsked, 2);
    // Unlocked, *All* adds the operator's $1.60 to the week's $4.50 for today, giving $6.10.
    EXPECT_EQ(Label("lsatotalsales"), "$6.10");
    users->setCurrentIndex(users->findText("anna"));
    emit users->activated(users->currentIndex());
    // Once unlocked, picking another user asks no further password.
    EXPECT_EQ(PasswordAsked, 2);

    // Showing again preselects the operator and locks again.
    review->hide();
    // Showing the window again locks it and preselects the operator, so the next choice of *All*
    // asks again.
    review->show();
    EXPECT_EQ(users->currentText(), GetUserNameText());
    EXPECT_FALSE(review->ReviewUnlocked());
    users->setCurrentIndex(0);
    emit users->activated(0);
    EXPECT_EQ(PasswordAsked, 3);
}

TEST_F(ReviewTest, CancellingAPaidBill) {
    Tfreview* review = Open();
    Find<QDateEdit>("dtpfrom")->setDate(QDate(2024, 3, 11));
    QTableView* bills = Find<QTableView>("dgsalesdetailed");
    // Selects bill B-1 as the bill to cancel.
    bills->setCurrentIndex(bills->model()->index(0, 0));
    // A wrong password, then No: nothing changes.
    PasswordAnswer = false;
    // A wrong password stops the cancel before any confirmation box, which is why only one box is
    // recorded below.
    Find<QPushButton>("bbcancelbill")->click();
    PasswordAnswer = true;
    msgbox::QueueAnswer(QMessageBox::No);
    Find<QPushButton>("bbcancelbill")->click();
    EXPECT_FALSE(IsBillCancelled(1));
    const auto shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "Do you really want to cancel the bill \"B-1\"?");

    msgbox::QueueAnswer(QMessageBox::Yes);
    Find<QPushButton>("bbcancelbill")->click();
    EXPECT_TRUE(IsBillCancelled(1));
    EXPECT_EQ(msgbox::TakeShown().size(), 1);
    // The bill stays in the list with an empty total; the sums lose it.
    EXPECT_EQ(bills->model()->rowCount(), 3);
    EXPECT_EQ(bills->model()->index(0, 3).data().toString(), "");
    // Sales for the range drop from $10.50 to $4.50 once B-1, worth $6.00, is cancelled.
    EXPECT_EQ(Label("lsetotalsales"), "$4.50");
    // Cancelling it again does nothing.
    bills->setCurrentIndex(bills->model()->index(0, 0));
    const int asked = PasswordAsked;
    // A cancelled bill neither asks for the password nor shows a box; any box shown here is
    // reported as a failure.
    Find<QPushButton>("bbcancelbill")->click();
    EXPECT_EQ(PasswordAsked, asked);
    for (const auto& box : msgbox::TakeShown())
        ADD_FAILURE() << box.text.toStdString();
    (void)review;
}

TEST_F(ReviewTest, RememberedPage) {
    QTabWidget* pages = nullptr;
    // The design page is the registered customers, hidden when that is off.
    m_review = std::make_unique<Tfreview>();
    // Without registered customers that page's tab is hidden and the first page is active.
    pages = m_review->findChild<QTabWidget*>("pagecontrol");
    EXPECT_FALSE(pages->isTabVisible(rpRegCustomers));
    EXPECT_EQ(pages->currentIndex(), 0);
    data->WriteConfigInt("ReviewDefaultPage", 4);
    m_review = std::make_unique<Tfreview>();
    EXPECT_EQ(m_review->ActivePage(), 4);
    // Page 9 is outside the pages, so the window falls back to page 0.
    data->WriteConfigInt("ReviewDefaultPage", 9);
    m_review = std::make_unique<Tfreview>();
    EXPECT_EQ(m_review->ActivePage(), 0);
    ServerConfig.RegisteredCustomers = true;
    // Page 7 is kept once registered customers are on.
    data->WriteConfigInt("ReviewDefaultPage", 7);
    // CreateReviewWindow registers the window so ReviewWindow() returns it until FreeReviewWindow
    // clears it.
    Tfreview* review = CreateReviewWindow(nullptr);
    EXPECT_EQ(review->ActivePage(), 7);
    EXPECT_EQ(ReviewWindow(), review);
    review->findChild<QTabWidget*>("pagecontrol")->setCurrentIndex(5);
    tserverconfig config;
    // StoreReviewSettings writes the page shown now, not the one read at start.
    StoreReviewSettings(config);
    EXPECT_EQ(config.ReviewDefaultPage, 5);
    FreeReviewWindow();
    EXPECT_EQ(ReviewWindow(), nullptr);
}

TEST_F(ReviewTest, ALongRefreshShowsProgressAndCanBeCancelled) {
    // 300000 extra sessions make the refresh long enough for the progress dialog to appear.
    AddManySessions(300000, At(16, 12));
    // A zero delay shows the dialog at once; the guard restores 500 ms when the test ends.
    reviewhooks::ProgressDelayMs = 0;
    auto restore = qScopeGuard([] { reviewhooks::ProgressDelayMs = 500; });
    int seen = 0;
    QTimer cancel;
    // The timer fires inside the event loop the refresh runs while Open() works, and cancels any
    // visible progress dialog.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && progress->isVisible()) {
                ++seen;
                EXPECT_TRUE(progress->labelText().startsWith("Working on the report"));
                progress->cancel();
            }
    });
    cancel.start(20);
    Open();
    cancel.stop();
    EXPECT_GE(seen, 1);
    // Cancelled during the sessions: what was not read is empty.
    EXPECT_EQ(m_review->Model(qcompdetailed)->rowCount(), 0);
    EXPECT_EQ(m_review->Model(qregcustomers)->rowCount(), 0);
    EXPECT_EQ(Label("lsatotalcustomers"), "0");
    EXPECT_EQ(m_review->findChild<QProgressDialog*>(), nullptr);
    // The next refresh reads everything again.
    reviewhooks::ProgressDelayMs = 60000;
    // Moving the to time by one second refreshes; it now reads all 300000 sessions plus the
    // fixture's one.
    Find<QTimeEdit>("ttpto")->setTime(QTime(16, 0, 1));
    EXPECT_EQ(m_review->Model(qcompdetailed)->rowCount(), 300001);
    EXPECT_EQ(Label("lsatotalcustomers"), "1");
}

// Stands in for the print dialog and accepts it, so printing needs no user.
bool ConfirmPrint(QPrinter&) {
    return true;
}

TEST_F(ReviewTest, PrintsTheActivePage) {
    // The test is skipped when no private CUPS server can run here.
    const QString unavailable = testsupport::PrivateCupsd::Unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    // Without PRINTER and LPDEST the default printer comes from the private server's Office queue.
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    testsupport::PrivateCupsd cupsd;
    QString error;
    ASSERT_TRUE(cupsd.Start(&error)) << error.toStdString();
    qputenv("CUPS_SERVER", cupsd.Socket().toUtf8());
    ASSERT_TRUE(cupsd.AddCaptureQueue("Office") && cupsd.SetDefault("Office"));
    // Makes the printer setup reread the servers, so the Office capture queue becomes the current
    // printer.
    ResetPrinters();
    reviewhooks::PrintDialog = &ConfirmPrint;
    auto reset = qScopeGuard([] {
        reviewhooks::PrintDialog = nullptr;
        ResetPrinters();
    });
    Tfreview* review = Open();
    Find<QDateEdit>("dtpfrom")->setDate(QDate(2024, 3, 11));
    // Waits for the captured file, retries pdfinfo until it reads the file, extracts its text and
    // deletes the file so the next print starts clean.
    auto pdfText = [&](const QStringList& options) -> QString {
        const QString file = cupsd.Output("Office");
        EXPECT_TRUE(testsupport::WaitFor([&] { return QFileInfo(file).size() > 0; }, 60000));
        QProcess process;
        EXPECT_TRUE(testsupport::WaitFor(
            [&] {
                process.start("pdfinfo", {file});
                return process.waitForFinished(20000) && process.exitCode() == 0;
            },
            20000));
        const QString info = QString::fromUtf8(process.readAllStandardOutput());
        process.start("pdftotext", options + QStringList{file, "-"});
        process.waitForFinished(20000);
        QFile::remove(file);
        return info + QString::fromUtf8(process.readAllStandardOutput());
    };
    review->findChild<QTabWidget*>("pagecontrol")->setCurrentIndex(rpSalesDaily);
    review->findChild<QAction*>("aprint")->trigger();
    // Layout mode keeps the columns, so the totals row matches with its spacing.
    const QString text = pdfText({"-layout"});
    // pdfinfo gives the page size in points; 595 x 842 is portrait A4.
    EXPECT_TRUE(text.contains("595 x 842")) << text.toStdString(); // portrait
    EXPECT_TRUE(text.contains("Total                2         $10.50")) << text.toStdString();
    EXPECT_TRUE(text.contains("User name: *All*"));

    // A chart prints on one landscape page; the orientation comes back.
    review->findChild<QTabWidget*>("pagecontrol")->setCurrentIndex(rpSalesChart);
    review->findChild<QAction*>("aprint")->trigger();
    const QString chart = pdfText({});
    EXPECT_TRUE(chart.contains("842 x 595")) << chart.toStdString();
    EXPECT_TRUE(chart.contains("3/16/2024"));
    // Printing a chart turns the page to landscape only for that job; the printer is back in
    // portrait afterwards.
    EXPECT_EQ(CurrentPrinter().pageLayout().orientation(), QPageLayout::Portrait);
    // A successful print shows no message box.
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

} // namespace
