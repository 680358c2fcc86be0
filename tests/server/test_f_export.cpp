// Test texts are plain ASCII literals.
#undef QT_NO_CAST_FROM_ASCII

#include "server/admin/f_export.h"

#include "common/messagebox.h"
#include "server/admin/f_review.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"
#include "tests/server/reviewfixture.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QChartView>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace reviewfixture;

namespace {

using testsupport::ReadFile;

QString ChosenName;
// Stands in for running the save dialog once BrowseUsesTheSelectedFormat sets
// exporthooks::ExecSaveDialog to it. It selects the path held in ChosenName, which must be set
// first, and returns true to report acceptance.
bool ChooseFile(QFileDialog& dialog) {
    dialog.selectFile(ChosenName);
    return true;
}

// Every test gets a fresh week database, a review window reporting from 3/11/2024, a clock fixed
// at 3/16/2024 16:00, and an empty temporary folder for the exported files.
class ExportDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drains message boxes left over from earlier tests, so each test's TakeShown sees only
        // its own boxes.
        msgbox::TakeShown();
        // The fixed clock is why the dialog's "lto" label reads 3/16/2024 4:00:00 PM.
        lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 16), QTime(16, 0)));
        ASSERT_NO_FATAL_FAILURE(m_week.Open(QStringLiteral("exportdialog-XXXXXX")));
        ASSERT_TRUE(m_dir.isValid());
        m_review = std::make_unique<Tfreview>();
        m_review->resize(800, 587);
        m_review->show();
        m_review->findChild<QDateEdit*>("dtpfrom")->setDate(QDate(2024, 3, 11));
    }
    void TearDown() override {
        // Clears the hook so a save-dialog replacement set by one test does not carry into the
        // next; the rest undoes SetUp in reverse order.
        exporthooks::ExecSaveDialog = nullptr;
        m_review.reset();
        lumoraclock::Release();
        m_week.Close();
    }
    // Switches the review to the given page and lets events run before the export dialog is built.
    // The dialog takes its title, formats and proposed name from the page that is current when it
    // is made.
    std::unique_ptr<Tfexport> Dialog(int page) {
        m_review->findChild<QTabWidget*>("pagecontrol")->setCurrentIndex(page);
        QCoreApplication::processEvents();
        auto dialog = std::make_unique<Tfexport>(m_review.get());
        dialog->show();
        return dialog;
    }
    // Uses EXPECT rather than ASSERT, so a missing widget names itself in the failure but still
    // returns null to the caller.
    template <class T> static T* Find(QWidget* parent, const char* name) {
        T* widget = parent->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    // Joins the names of every checked format button. An empty result means none is checked; two
    // checked buttons would show both names run together.
    static QString Checked(QWidget* dialog) {
        QString names;
        for (const char* name : {"rbtxt", "rbcsv", "rbhtm", "rbxls", "rbbmp", "rbwmf", "rbemf"})
            if (Find<QRadioButton>(dialog, name)->isChecked())
                names += QLatin1String(name);
        return names;
    }
    QString File(const QString& name) const { return m_dir.filePath(name); }

    tweekdatabase m_week;
    std::unique_ptr<Tfreview> m_review;
    QTemporaryDir m_dir;
};

TEST_F(ExportDialogTest, FirstExportOfATablePage) {
    auto dialog = Dialog(rpSalesDaily);
    EXPECT_EQ(Find<QLabel>(dialog.get(), "lexport")->text(), "Sales - Daily review");
    EXPECT_EQ(Find<QLabel>(dialog.get(), "luser")->text(), "*All*");
    EXPECT_EQ(Find<QLabel>(dialog.get(), "lfrom")->text(), "3/11/2024");
    EXPECT_EQ(Find<QLabel>(dialog.get(), "lto")->text(), "3/16/2024 4:00:00 PM");
    // Description and pattern alternate, separated by "|". A table page offers its four formats
    // plus all files, and the browse test counts these entries from 1 (xls is 4, all files 5).
    EXPECT_EQ(dialog->Filter(), "Text files (*.txt)|*.txt|CSV files (*.csv)|*.csv|HTML files (*.htm)|*.htm|"
                                "MS Excel sheets (*.xls)|*.xls|All files (*.*)|*.*");
    EXPECT_FALSE(Find<QRadioButton>(dialog.get(), "rbbmp")->isEnabled());
    EXPECT_TRUE(Find<QRadioButton>(dialog.get(), "rbxls")->isEnabled());
    QLineEdit* efile = Find<QLineEdit>(dialog.get(), "efile");
    EXPECT_EQ(efile->text(), "");
    EXPECT_EQ(Checked(dialog.get()), "");
    EXPECT_TRUE(testsupport::SaveArtifact(dialog.get(), "export-dialog.png"));

    // A format on an empty name selects it and leaves the name empty.
    Find<QRadioButton>(dialog.get(), "rbxls")->click();
    EXPECT_EQ(Checked(dialog.get()), "rbxls");
    EXPECT_EQ(efile->text(), "");
    // With no name, OK shows the error box and the dialog stays open.
    Find<QPushButton>(dialog.get(), "bok")->click();
    auto shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "Unknown file extension");
    EXPECT_TRUE(dialog->isVisible());

    // The extension picks the button, in any case; a format renames.
    efile->setText(File("out/REPORT.CSV"));
    EXPECT_EQ(Checked(dialog.get()), "rbcsv");
    // These fail in different ways: bmp is disabled on a table page, .html is not .htm, the name
    // has no extension, and only the last extension counts.
    for (const char* name : {"a.bmp", "a.html", "a", "a.xls.bak"}) {
        efile->setText(File(name));
        EXPECT_EQ(Checked(dialog.get()), "") << name;
    }
    // The dot in the folder name is not taken for an extension, so choosing a format appends
    // ".htm" instead of replacing part of the path.
    efile->setText(File("dir.v2/report"));
    Find<QRadioButton>(dialog.get(), "rbhtm")->click();
    EXPECT_EQ(efile->text(), File("dir.v2/report.htm"));
    Find<QRadioButton>(dialog.get(), "rbtxt")->click();
    EXPECT_EQ(efile->text(), File("dir.v2/report.txt"));
    // A name that is only blanks is returned unchanged and gets no extension.
    EXPECT_EQ(ChangeFileExtIfNamed("  ", ".txt"), "  ");

    // ".html" is refused after the name was remembered.
    efile->setText(File("r.html"));
    Find<QPushButton>(dialog.get(), "bok")->click();
    EXPECT_EQ(msgbox::TakeShown().at(0).text, "Unknown file extension");
    // The name is stored for the page even though the export was refused.
    EXPECT_EQ(ServerConfig.ExportSalesDaily, File("r.html"));

    efile->setText(File("out/REPORT.CSV"));
    Find<QPushButton>(dialog.get(), "bok")->click();
    shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "Export has been successful");
    EXPECT_FALSE(dialog->isVisible());
    // The CSV uses semicolons and CRLF line ends, with the fixture's day as its first row.
    EXPECT_TRUE(ReadFile(File("out/REPORT.CSV"))
                    .startsWith("Date;Customers;Sales;Avg. price;\r\n3/11/2024;1;$6.00;"));
    EXPECT_EQ(ServerConfig.ExportSalesDaily, File("out/REPORT.CSV"));

    // The next export of the page proposes that name; declining the
    // overwrite closes without a word and leaves the file.
    auto again = Dialog(rpSalesDaily);
    EXPECT_EQ(Find<QLineEdit>(again.get(), "efile")->text(), File("out/REPORT.CSV"));
    EXPECT_EQ(Checked(again.get()), "rbcsv");
    QFile::remove(File("out/REPORT.CSV"));
    ASSERT_TRUE(QFile(File("out/REPORT.CSV")).open(QIODevice::WriteOnly));
    // Answers No to the overwrite question asked by the next click.
    msgbox::QueueAnswer(QMessageBox::No);
    Find<QPushButton>(again.get(), "bok")->click();
    shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    // The box text may carry CR characters; they are removed before comparing.
    EXPECT_EQ(shown[0].text.remove(QLatin1Char('\r')), "File already exists\nOverwrite?");
    EXPECT_FALSE(again->isVisible());
    // The empty file made above is left untouched.
    EXPECT_EQ(ReadFile(File("out/REPORT.CSV")), QByteArray());
}

TEST_F(ExportDialogTest, BrowseUsesTheSelectedFormat) {
    auto dialog = Dialog(rpOverview);
    Find<QRadioButton>(dialog.get(), "rbxls")->click();
    ChosenName = File("picked");
    exporthooks::ExecSaveDialog = &ChooseFile;
    Find<QPushButton>(dialog.get(), "bbrowse")->click();
    // Clicking xls before browsing chose filter entry 4; the default extension is given without
    // its dot, and the chosen name gains ".xls".
    EXPECT_EQ(dialog->FilterIndex(), 4);
    EXPECT_EQ(dialog->DefaultExt(), "xls");
    EXPECT_EQ(Find<QLineEdit>(dialog.get(), "efile")->text(), File("picked.xls"));
    EXPECT_EQ(Checked(dialog.get()), "rbxls");
    // Picking the all-files entry moves the index to 5 and clears the default extension, but the
    // name keeps its extension.
    dialog->savedialogTypeChange("All files (*.*)");
    EXPECT_EQ(dialog->FilterIndex(), 5);
    EXPECT_EQ(dialog->DefaultExt(), "");
    Find<QPushButton>(dialog.get(), "bok")->click();
    EXPECT_EQ(msgbox::TakeShown().at(0).text, "Export has been successful");
    // Only the first four bytes are compared, against a fixed signature.
    EXPECT_TRUE(ReadFile(File("picked.xls")).startsWith(QByteArray("\x09\x08\x06\x00", 4)));
    EXPECT_EQ(ServerConfig.ExportOverview, File("picked.xls"));
}

TEST_F(ExportDialogTest, ALongExportCanBeCancelled) {
    // With 300000 sessions the export runs long enough for the progress dialog to appear.
    AddManySessions(300000, At(12, 12));
    auto dialog = Dialog(rpCompDetailed);
    Find<QLineEdit>(dialog.get(), "efile")->setText(File("all.txt"));
    // A zero delay shows the progress dialog at once. The scope guard puts back 500 even if an
    // assertion ends the test early.
    reviewhooks::ProgressDelayMs = 0;
    auto restore = qScopeGuard([] { reviewhooks::ProgressDelayMs = 500; });
    int seen = 0;
    QTimer cancel;
    // The OK click does not return until the export ends, so this 20 ms timer can fire only while
    // the export processes events. It cancels every visible progress dialog.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        for (auto* progress : dialog->findChildren<QProgressDialog*>())
            if (progress->isVisible()) {
                ++seen;
                progress->cancel();
            }
    });
    cancel.start(20);
    Find<QPushButton>(dialog.get(), "bok")->click();
    cancel.stop();
    // At least one cancel proves progress was shown; a cancelled export then shows no box, writes
    // no file and closes the dialog.
    EXPECT_GE(seen, 1);
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
    EXPECT_FALSE(QFile::exists(File("all.txt")));
    EXPECT_FALSE(dialog->isVisible());
}

// The colours of an SVG written by a converter, in lower case.
QString Convert(const QString& program, const QStringList& arguments, const QString& svg) {
    // On a timeout or a nonzero exit this returns the converter's error output instead, so the
    // colour checks below fail and print it.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(ReadFile(svg)).toLower();
}

TEST_F(ExportDialogTest, ChartPictures) {
    for (int page : {rpCompChart, rpSalesChart}) {
        auto dialog = Dialog(page);
        EXPECT_EQ(dialog->Filter(),
                  "Bitmap files (*.bmp)|*.bmp|WMF files (*.wmf)|*.wmf|EMF files (*.emf)|*.emf|"
                  "All files (*.*)|*.*");
        EXPECT_FALSE(Find<QRadioButton>(dialog.get(), "rbtxt")->isEnabled());
        QLineEdit* efile = Find<QLineEdit>(dialog.get(), "efile");
        const QString base = File(page == rpCompChart ? "comp" : "sales");
        // After each export a new dialog is opened; it must propose the name just used.
        for (const char* ext : {".bmp", ".wmf", ".emf"}) {
            efile->setText(base + ext);
            Find<QPushButton>(dialog.get(), "bok")->click();
            EXPECT_EQ(msgbox::TakeShown().at(0).text, "Export has been successful") << ext;
            // Assigning the new dialog destroys the old one, so efile is looked up again.
            dialog = Dialog(page);
            EXPECT_EQ(Find<QLineEdit>(dialog.get(), "efile")->text(), base + ext);
            efile = Find<QLineEdit>(dialog.get(), "efile");
        }
        efile->setText(base + ".png");
        Find<QPushButton>(dialog.get(), "bok")->click();
        EXPECT_EQ(msgbox::TakeShown().at(0).text, "Unknown file extension");
        // A missing folder makes the export fail; the dialog still closes.
        efile->setText(File("missing/dir/x.wmf"));
        Find<QPushButton>(dialog.get(), "bok")->click();
        EXPECT_EQ(msgbox::TakeShown().at(0).text, "Export failed");
        EXPECT_FALSE(dialog->isVisible());
    }
    // The last name tried on the sales chart page is kept even though its export failed.
    EXPECT_EQ(ServerConfig.ExportSalesChart, File("missing/dir/x.wmf"));

    // The bitmap: a bottom-up 24-bit file of the chart's size with red and
    // fuchsia bars.
    const QByteArray bmp = ReadFile(File("comp.bmp"));
    // 54 bytes are the 14-byte file header plus the 40-byte info header. Offset 14 holds the info
    // header's size and offset 28 the bits per pixel.
    ASSERT_GT(bmp.size(), 54);
    EXPECT_TRUE(bmp.startsWith("BM"));
    EXPECT_EQ(uint8_t(bmp[14]), 40);
    EXPECT_EQ(uint8_t(bmp[28]), 24);
    const QImage image(File("comp.bmp"));
    QChartView* chart = m_review->findChild<QChartView*>("compchart");
    EXPECT_EQ(image.size(), chart->size());
    bool red = false, fuchsia = false;
    // Stepping by 2 in both directions samples one pixel in four, enough to find the bars.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            red = red || image.pixel(x, y) == qRgb(255, 0, 0);
            fuchsia = fuchsia || image.pixel(x, y) == qRgb(255, 0, 255);
        }
    EXPECT_TRUE(red && fuchsia);

    // The Windows metafile: placeable header with its checksum, read by wmf2svg.
    const QByteArray wmf = ReadFile(File("comp.wmf"));
    ASSERT_GT(wmf.size(), 40);
    // The file must begin with the placeable-header key.
    EXPECT_EQ(wmf.left(4), QByteArray("\xD7\xCD\xC6\x9A", 4));
    uint16_t checksum = 0;
    // The checksum is the XOR of the header's first ten little-endian 16-bit words, stored in the
    // word at byte 20.
    for (int i = 0; i < 10; ++i)
        checksum ^= uint16_t(uint8_t(wmf[2 * i]) | uint8_t(wmf[2 * i + 1]) << 8);
    EXPECT_EQ(checksum, uint16_t(uint8_t(wmf[20]) | uint8_t(wmf[21]) << 8));
    // The file must end with the 3-word end-of-file record, whose function is 0.
    EXPECT_EQ(wmf.right(6), QByteArray("\x03\x00\x00\x00\x00\x00", 6));
    const QString wmfSvg =
        Convert("wmf2svg", {"-o", File("comp-wmf.svg"), File("comp.wmf")}, File("comp-wmf.svg"));
    // wmf2svg names the colours.
    EXPECT_TRUE(wmfSvg.contains("fill:red")) << wmfSvg.left(400).toStdString();
    EXPECT_TRUE(wmfSvg.contains("fill:fuchsia"));
    EXPECT_TRUE(wmfSvg.contains("stroke:blue"));
    EXPECT_TRUE(wmfSvg.contains(">sales<")); // the rotated axis title
    EXPECT_TRUE(wmfSvg.contains("3/16/2024"));
    EXPECT_TRUE(wmfSvg.contains(">date<"));

    // The enhanced metafile, read by emf2svg.
    const QByteArray emf = ReadFile(File("sales.emf"));
    ASSERT_GT(emf.size(), 100);
    // An enhanced metafile carries the " EMF" signature at byte 40 of its header.
    EXPECT_EQ(emf.mid(40, 4), QByteArray(" EMF"));
    const QString emfSvg = Convert("emf2svg-conv", {"-i", File("sales.emf"), "-o", File("sales-emf.svg")},
                                   File("sales-emf.svg"));
    // emf2svg-conv writes colours as hex codes, where wmf2svg names them.
    EXPECT_TRUE(emfSvg.contains("#ff0000")) << emfSvg.left(400).toStdString();
    EXPECT_TRUE(emfSvg.contains("#ff00ff"));
    EXPECT_TRUE(emfSvg.contains("#0000ff"));
    EXPECT_TRUE(emfSvg.contains("3/16/2024"));
}

} // namespace
