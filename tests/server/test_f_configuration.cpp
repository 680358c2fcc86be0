// The configuration dialog over a real database file made from the schema
// script, driven by objectName under the offscreen platform: loading every
// page from CONFIG, the checks with their message and focus, the settings
// written on OK (all or nothing) and the restart, the tariff editor and its
// text, the discount, card-type and price-list tables, and the receipt
// preview of unsaved settings.
#include "common/messagebox.h"
#include "server/admin/f_configuration.h"
#include "server/admin/f_menuitem.h"
#include "server/admin/f_receipt.h"
#include "server/billing/f_pay.h"
#include "server/billing/f_print.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "tests/support/tablerows.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

using testsupport::BoxTexts;
using testsupport::ExecSql;

// Key for the encrypted test database file that ConfigTest::SetUp creates.
const QByteArray Password = QByteArrayLiteral("c0nfig-Test#Key-7hQ2wX9p");
// Line break used inside stored multi-line settings such as ReceiptHeader and the tariff text.
const QString CRLF = QStringLiteral("\r\n");

// Calls to the CloseApplication hook, counted by its restart flag. SetUp zeroes both counters and
// installs the counting hook.
int Restarts = 0;
int Closes = 0;

using tsettings = std::map<QString, QString>;

// Each test gets a fresh, connected database, a hook that counts close and restart requests
// instead of acting on them, and helpers. The helpers store and read CONFIG rows and drive the
// dialog's widgets by object name.
class ConfigTest : public ::testing::Test {
public:
    void SetUp() override {
        // Keeps the caller's default locale so TearDown can restore it after tests that switch to
        // Czech.
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        ResetPriceScheme();
        ASSERT_TRUE(m_database.Create(QStringLiteral("config-XXXXXX"), Password));
        data = m_database.Data();
        data->Connect();
        Restarts = Closes = 0;
        // A successful OK ends with a request to restart the application. Here that request only
        // bumps Restarts, so the test run goes on.
        consolehooks::CloseApplication = [](bool restart) {
            ++(restart ? Restarts : Closes);
        };
        msgbox::TakeShown();
    }
    void TearDown() override {
        m_dialog.reset();
        consolehooks::CloseApplication = nullptr;
        // The preview's pointer to the dialog's controls is cleared as well, so a preview test
        // that fails midway cannot leave it pointing at a destroyed dialog.
        ReceiptPreviewControls = nullptr;
        data = nullptr;
        m_database.Remove();
        QLocale::setDefault(m_savedLocale);
        ResetServerConfig();
        ResetPriceScheme();
        msgbox::TakeShown();
    }

    // What the server's start-up does with the stored settings.
    static void StartServerConfig() {
        // Defaults come first, so a setting missing from CONFIG takes its default rather than a
        // value from an earlier read. The stored tariff text then becomes the global price scheme
        // that the dialog loads from.
        ResetServerConfig();
        ResetPriceScheme();
        data->ReadServerConfig(ServerConfig);
        ParsePriceScheme(ServerConfig.Price);
    }
    // Writes each pair with the same WriteConfig call the dialog uses.
    static void Store(const tsettings& settings) {
        for (const auto& [key, value] : settings)
            data->WriteConfig(key, value);
    }
    // Every CONFIG row.
    static tsettings Stored() {
        // Keyed by CKEY, so comparing two results ignores row order.
        tsettings rows;
        db::Query q(data->database, QStringLiteral("select CKEY, CVALUE from CONFIG"));
        q.Open();
        for (; !q.Eof(); q.Next())
            rows[q.Text(QStringLiteral("CKEY"))] = q.Text(QStringLiteral("CVALUE"));
        return rows;
    }
    static int Count(const QString& sql) {
        db::Query q(data->database, sql);
        q.Open();
        return int(q.RecordCount());
    }

    // Loads the stored settings into the globals first, as a server start would. It then shows the
    // dialog and waits until it is exposed and active, because the focus checks need an active
    // window.
    Tfconfig& Open() {
        StartServerConfig();
        m_dialog = std::make_unique<Tfconfig>();
        m_dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
        m_dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
        return *m_dialog;
    }
    template <class T> T* Find(const char* name) {
        // The failed expectation names the widget, so a misspelled object name is reported
        // clearly.
        T* widget = m_dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* EditOf(const char* name) { return Find<QLineEdit>(name); }
    void Type(const char* name, const QString& text) { EditOf(name)->setText(text); }
    // click() runs the button's handlers just as a user's click does.
    void Click(const char* name) { Find<QAbstractButton>(name)->click(); }
    // Sets a check box as a click does (its handler runs).
    void Check(const char* name, bool on) {
        // Clicks only when the state must change, so the toggled handler runs exactly when the
        // state changes. A box already in the wanted state is left alone.
        auto* box = Find<QCheckBox>(name);
        if (box->isChecked() != on)
            box->click();
    }
    QString ActivePage() const { return m_dialog->pagecontrol->currentWidget()->objectName(); }
    // The control that has the focus (a grid for its cell editor).
    QString Focused() const {
        // Walks up from the focus widget to the first ancestor with a name of its own. Unnamed
        // widgets and Qt's internal qt_ children are passed over, so an open cell editor reports
        // the name of its grid.
        for (QWidget* focus = m_dialog->focusWidget(); focus; focus = focus->parentWidget())
            if (!focus->objectName().isEmpty() && !focus->objectName().startsWith(QLatin1String("qt_")))
                return focus->objectName();
        return {};
    }

    testsupport::TestDatabase m_database;
    std::unique_ptr<Tfconfig> m_dialog;
    QLocale m_savedLocale;
};

// Runs a function on the next modal dialog of the type once it shows; the
// watch ends with it (or when the returned timer is deleted).
template <class T> QPointer<QTimer> WhenModal(std::function<void(T&)> action) {
    // Polls every 10 ms for the active modal widget to be a T. The first time it is, the timer
    // stops and schedules its own deletion before running the action, so the action runs only once
    // even if it opens further modals. Set the watch up before starting the modal; the modal's own
    // event loop then delivers the timeouts.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(*dialog);
        }
    });
    timer->start();
    // The QPointer turns null once the timer deletes itself. A caller whose modal never appeared
    // can then delete the watch that is still running, as the double-click check does.
    return timer;
}

// --- loading ---

TEST_F(ConfigTest, EveryPageLoadsFromTheStoredSettings) {
    // Every setting the dialog edits is given a non-default value. These include VAT on, dual
    // currency, a duration tariff, and a font name written in lower case.
    Store({{QStringLiteral("Company"), QStringLiteral("Acme Games")},
           {QStringLiteral("FreeMinutes"), QStringLiteral("5")},
           {QStringLiteral("MinMinutes"), QStringLiteral("10")},
           {QStringLiteral("MultipleMinutes"), QStringLiteral("5")},
           {QStringLiteral("Rounding"), QStringLiteral("1")},
           {QStringLiteral("WWWPort"), QStringLiteral("8080")},
           {QStringLiteral("Undo"), QStringLiteral("0")},
           {QStringLiteral("OCN"), QStringLiteral("-1")},
           {QStringLiteral("RPREVIEW"), QStringLiteral("-1")},
           {QStringLiteral("RegisteredCustomers"), QStringLiteral("-1")},
           {QStringLiteral("Price"), QStringLiteral("2\r\n45\r\n0\\60\r\n60\\30.5\r\n")},
           {QStringLiteral("PrintedPages"), QStringLiteral("-1")},
           {QStringLiteral("PricePerPageM"), QStringLiteral("1.5")},
           {QStringLiteral("PricePerPageC"), QStringLiteral("4")},
           {QStringLiteral("VAT"), QStringLiteral("-1")},
           {QStringLiteral("VAT1"), QStringLiteral("7.5")},
           {QStringLiteral("VAT2"), QStringLiteral("21")},
           {QStringLiteral("DualCurrency"), QStringLiteral("-1")},
           {QStringLiteral("DCCurrency"), QStringLiteral("USD")},
           {QStringLiteral("DCRate"), QStringLiteral("24.35")},
           {QStringLiteral("DCRounding"), QStringLiteral("0")},
           {QStringLiteral("ComputerItem"), QStringLiteral("Computer time")},
           {QStringLiteral("ComputerVAT"), QStringLiteral("1")},
           {QStringLiteral("PrintItemMono"), QStringLiteral("Print (BW)")},
           {QStringLiteral("PrintItemColor"), QStringLiteral("Print (Color)")},
           {QStringLiteral("PrintVAT"), QStringLiteral("0")},
           {QStringLiteral("ReceiptHeader"), QStringLiteral("Acme Games\r\nMain Street 1")},
           {QStringLiteral("ReceiptFooter"), QStringLiteral("See you")},
           {QStringLiteral("ReceiptCash"), QStringLiteral("Change")},
           {QStringLiteral("ReceiptFontName"), QStringLiteral("dejavu sans mono")},
           {QStringLiteral("ReceiptFontSize"), QStringLiteral("12")}});
    // The discounts are inserted in an order the grid reverses, so the grid showing Regulars first
    // shows its own ordering.
    ExecSql(QStringLiteral("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Students', 10)"));
    ExecSql(QStringLiteral("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Regulars', 12.5)"));
    ExecSql(
        QStringLiteral("insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Ten hours', 600, 450)"));
    ExecSql(QStringLiteral("insert into PRICELIST (CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT) "
                           "values ('Drinks', 'Espresso', 'ESP', 2.5, 2, 0)"));
    ExecSql(QStringLiteral("insert into PRICELIST (CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT) "
                           "values ('Drinks', 'Cola 0.5 l', 'COLA', 1.8, 2, 0)"));
    ExecSql(QStringLiteral("insert into PRICELIST (CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT) "
                           "values ('Snacks', 'Crisps', 'CRI', 1.2, 1, 0)"));
    Tfconfig& dialog = Open();

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Configuration"));
    EXPECT_EQ(ActivePage(), QStringLiteral("tscommon"));
    // After loading, the first page is shown and OK holds the focus as the default button.
    EXPECT_EQ(Focused(), QStringLiteral("bok"));
    EXPECT_TRUE(dialog.bok->isDefault());
    EXPECT_EQ(EditOf("ecompany")->text(), QStringLiteral("Acme Games"));
    EXPECT_EQ(EditOf("efree")->text(), QStringLiteral("5"));
    EXPECT_EQ(EditOf("emin")->text(), QStringLiteral("10"));
    EXPECT_EQ(EditOf("emultiple")->text(), QStringLiteral("5"));
    // Seven rounding choices; the stored mode 1 shows as 0.05.
    EXPECT_EQ(Find<QComboBox>("cbrounding")->count(), 7);
    EXPECT_EQ(Find<QComboBox>("cbrounding")->currentText(), QStringLiteral("0.05"));
    EXPECT_EQ(EditOf("lewwwport")->text(), QStringLiteral("8080"));
    // The web port edit holds the stored port but is not shown.
    EXPECT_FALSE(EditOf("lewwwport")->isVisible());
    EXPECT_FALSE(Find<QCheckBox>("cbundo")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("cbocn")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("cbrpreview")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("cbregisteredcustomers")->isChecked());

    // Mode 2 chooses the duration tariff. Its grid is enabled, while the hourly price edit and the
    // day-time grid are dimmed. The hourly price is still shown, as 45.00.
    EXPECT_TRUE(Find<QRadioButton>("rbprice2")->isChecked());
    EXPECT_EQ(EditOf("epriceperhour")->text(), QStringLiteral("45.00"));
    EXPECT_FALSE(EditOf("epriceperhour")->isEnabled());
    EXPECT_TRUE(dialog.sgprice2->isEnabled());
    EXPECT_FALSE(dialog.sgprice3->isEnabled());
    ASSERT_EQ(dialog.sgprice2->rowCount(), 2);
    // Row 0 runs from minute 0 to 60, its To taken from the next row's From. The last row has no
    // end and shows "-". Prices are shown with two decimals.
    EXPECT_EQ(dialog.sgprice2->Text(0, 0), QStringLiteral("0"));
    EXPECT_EQ(dialog.sgprice2->Text(0, 1), QStringLiteral("60"));
    EXPECT_EQ(dialog.sgprice2->Text(0, 2), QStringLiteral("60.00"));
    EXPECT_EQ(dialog.sgprice2->Text(1, 0), QStringLiteral("60"));
    EXPECT_EQ(dialog.sgprice2->Text(1, 1), QStringLiteral("-"));
    EXPECT_EQ(dialog.sgprice2->Text(1, 2), QStringLiteral("30.50"));
    // The policy not in force starts with one empty row.
    ASSERT_EQ(dialog.sgprice3->rowCount(), 1);
    EXPECT_EQ(dialog.sgprice3->Text(0, 0), QString());
    EXPECT_EQ(dialog.sgprice3->Text(0, 2), QString());
    // Column headers carry their units: the duration grid's price is per hour, and the day-time
    // grid counts in hours.
    EXPECT_EQ(dialog.sgprice2->horizontalHeaderItem(2)->text(), QStringLiteral("Price [$/h]"));
    EXPECT_EQ(dialog.sgprice3->horizontalHeaderItem(0)->text(), QStringLiteral("From [h]"));
    EXPECT_TRUE(Find<QCheckBox>("cbprintedpages")->isChecked());
    EXPECT_EQ(EditOf("epriceperpagem")->text(), QStringLiteral("1.5"));
    EXPECT_EQ(EditOf("epriceperpagec")->text(), QStringLiteral("4"));
    EXPECT_TRUE(EditOf("epriceperpagem")->isEnabled());
    // The currency label takes the locale's symbol, which is $ under en_US.
    EXPECT_EQ(Find<QLabel>("lcurrencypm")->text(), QStringLiteral("$"));

    EXPECT_TRUE(Find<QCheckBox>("cbvat")->isChecked());
    EXPECT_EQ(EditOf("evat1")->text(), QStringLiteral("7.5"));
    EXPECT_EQ(EditOf("evat2")->text(), QStringLiteral("21"));
    EXPECT_TRUE(Find<QCheckBox>("cbdualcurrency")->isChecked());
    EXPECT_EQ(EditOf("edccurrency")->text(), QStringLiteral("USD"));
    EXPECT_EQ(EditOf("edcrate")->text(), QStringLiteral("24.35"));
    // A stored DCRounding of 0 shows as 0.01.
    EXPECT_EQ(Find<QComboBox>("cbdcrounding")->currentText(), QStringLiteral("0.01"));
    EXPECT_EQ(EditOf("eititle")->text(), QStringLiteral("Computer time"));
    EXPECT_EQ(Find<QComboBox>("cbivat")->currentText(), QStringLiteral("1"));
    EXPECT_EQ(EditOf("eptitlem")->text(), QStringLiteral("Print (BW)"));
    EXPECT_EQ(EditOf("eptitlec")->text(), QStringLiteral("Print (Color)"));
    EXPECT_EQ(Find<QComboBox>("cbpvat")->currentText(), QStringLiteral("0"));
    // Stored CRLF line breaks are shown as single newlines.
    EXPECT_EQ(Find<QPlainTextEdit>("mbheader")->toPlainText(), QStringLiteral("Acme Games\nMain Street 1"));
    EXPECT_EQ(Find<QPlainTextEdit>("mbfooter")->toPlainText(), QStringLiteral("See you"));
    EXPECT_EQ(EditOf("ercash")->text(), QStringLiteral("Change"));
    // A receipt caption with no stored row shows its default text.
    EXPECT_EQ(EditOf("erpriceunit")->text(), QStringLiteral("Price/unit"));
    // The lower-case stored name is matched to the installed family of that name.
    EXPECT_EQ(Find<QComboBox>("cbfont")->currentText(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(EditOf("esize")->text(), QStringLiteral("12"));

    // Discount rates are shown with a percent sign but edited as the plain number. Card-type
    // prices are shown as currency and edited as the number.
    ASSERT_EQ(dialog.qdiscount->rowCount(), 2);
    EXPECT_EQ(dialog.qdiscount->index(0, 0).data().toString(), QStringLiteral("Regulars"));
    EXPECT_EQ(dialog.qdiscount->index(0, 1).data().toString(), QStringLiteral("12.5%"));
    EXPECT_EQ(dialog.qdiscount->index(0, 1).data(Qt::EditRole).toString(), QStringLiteral("12.5"));
    ASSERT_EQ(dialog.qcardtype->rowCount(), 1);
    EXPECT_EQ(dialog.qcardtype->index(0, 1).data().toString(), QStringLiteral("600"));
    EXPECT_EQ(dialog.qcardtype->index(0, 2).data().toString(), QStringLiteral("$450.00"));
    EXPECT_EQ(dialog.qcardtype->index(0, 2).data(Qt::EditRole).toString(), QStringLiteral("450"));
    // The price list comes in the order Cola, Espresso, Crisps. Index 0 is Cola, and index 2, the
    // Snacks item, shows its price of 1.2 as $1.20.
    ASSERT_EQ(dialog.qpricelist->rowCount(), 3);
    EXPECT_EQ(dialog.qpricelist->index(0, 1).data().toString(), QStringLiteral("Cola 0.5 l"));
    EXPECT_EQ(dialog.qpricelist->index(2, 3).data().toString(), QStringLiteral("$1.20"));

    // A look at every page.
    const char* pages[] = {"tscommon", "tspricepolicy", "tsdiscounts", "tsbilling", "tspricelist"};
    // Shows each page in turn and saves a screenshot of it. processEvents lets the page lay out
    // and paint first.
    for (const char* page : pages) {
        dialog.pagecontrol->setCurrentWidget(Find<QWidget>(page));
        QApplication::processEvents();
        EXPECT_TRUE(
            testsupport::SaveArtifact(&dialog, QStringLiteral("config-%1.png").arg(QLatin1String(page))));
    }
}

// --- saving ---

TEST_F(ConfigTest, OkWritesExactlyTheDialogsSettingsAndRestarts) {
    // Settings the dialog does not edit stay as they are.
    Store({{QStringLiteral("Password"), QStringLiteral("secret")},
           {QStringLiteral("Message"), QStringLiteral("Hello")},
           {QStringLiteral("Printer2"), QStringLiteral("Receipts")},
           {QStringLiteral("ReceiptFontName"), QStringLiteral("Courier New")}});
    // Open also loads the stored font name, which the combo change below replaces.
    Tfconfig& dialog = Open();
    Type("ecompany", QStringLiteral("Net Cafe"));
    Type("efree", QStringLiteral("3"));
    // The multiple of 5 is typed while MinMinutes is left untouched, and MinMinutes is written as
    // 15.
    Type("emultiple", QStringLiteral("5"));
    // Rounding choice at index 5, which is written as "5".
    Find<QComboBox>("cbrounding")->setCurrentIndex(5);
    Check("cbundo", false);
    Check("cbregisteredcustomers", true);
    // The policy stays at mode 1, so the Price text carries this hourly price.
    Type("epriceperhour", QStringLiteral("75.5"));
    Check("cbprintedpages", true);
    Type("epriceperpagem", QStringLiteral("2.5"));
    Check("cbvat", true);
    Type("evat1", QStringLiteral("10"));
    Type("evat2", QStringLiteral("20.5"));
    // Switched off, the exchange rate is not checked and an unreadable one
    // is written as 0; the currency code is trimmed.
    Type("edcrate", QStringLiteral("abc"));
    // The dialog trims the leading space before writing the code.
    Type("edccurrency", QStringLiteral(" CZ"));
    Find<QPlainTextEdit>("mbheader")->setPlainText(QStringLiteral("Line 1\nLine 2"));
    Type("ervat", QStringLiteral("Tax"));
    Type("eititle", QStringLiteral("PC time"));
    Find<QComboBox>("cbivat")->setCurrentIndex(0);
    Find<QComboBox>("cbpvat")->setCurrentIndex(1);
    Find<QComboBox>("cbfont")->setCurrentText(QStringLiteral("DejaVu Sans"));
    Type("esize", QStringLiteral("9"));
    // OK checks every value, writes all the settings, asks for a restart and closes.
    Click("bok");

    // A successful save raises one box, requests one restart and no close, and ends the dialog as
    // accepted.
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Configuration has been saved")}));
    EXPECT_EQ(Restarts, 1);
    EXPECT_EQ(Closes, 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The whole CONFIG table after the save. Untouched settings keep their defaults, such as
    // MinMinutes 15, DCRounding 2 and the receipt captions. The hidden empty port is written as 0,
    // unchecked boxes as 0 and checked ones as -1, and the header's newlines as CRLF. The three
    // rows the dialog does not edit stay as they were stored.
    const tsettings expected = {{QStringLiteral("Company"), QStringLiteral("Net Cafe")},
                                {QStringLiteral("FreeMinutes"), QStringLiteral("3")},
                                {QStringLiteral("MinMinutes"), QStringLiteral("15")},
                                {QStringLiteral("MultipleMinutes"), QStringLiteral("5")},
                                {QStringLiteral("Rounding"), QStringLiteral("5")},
                                {QStringLiteral("WWWPort"), QStringLiteral("0")},
                                {QStringLiteral("Undo"), QStringLiteral("0")},
                                {QStringLiteral("OCN"), QStringLiteral("0")},
                                {QStringLiteral("RPREVIEW"), QStringLiteral("0")},
                                {QStringLiteral("Price"), QStringLiteral("1\r\n75.5\r\n")},
                                {QStringLiteral("PrintedPages"), QStringLiteral("-1")},
                                {QStringLiteral("PricePerPageM"), QStringLiteral("2.5")},
                                {QStringLiteral("PricePerPageC"), QStringLiteral("0")},
                                {QStringLiteral("VAT"), QStringLiteral("-1")},
                                {QStringLiteral("VAT1"), QStringLiteral("10")},
                                {QStringLiteral("VAT2"), QStringLiteral("20.5")},
                                {QStringLiteral("ReceiptHeader"), QStringLiteral("Line 1\r\nLine 2")},
                                {QStringLiteral("ReceiptVAT"), QStringLiteral("Tax")},
                                {QStringLiteral("ReceiptQuantity"), QStringLiteral("Qty")},
                                {QStringLiteral("ReceiptPriceUnit"), QStringLiteral("Price/unit")},
                                {QStringLiteral("ReceiptPriceTotal"), QStringLiteral("Total")},
                                {QStringLiteral("ReceiptAmountDue"), QStringLiteral("Amount due")},
                                {QStringLiteral("ReceiptVATBase"), QStringLiteral("Base")},
                                {QStringLiteral("ReceiptVATRate"), QStringLiteral("VAT rate")},
                                {QStringLiteral("ReceiptPaid"), QStringLiteral("Paid")},
                                {QStringLiteral("ReceiptCash"), QStringLiteral("Cash")},
                                {QStringLiteral("ReceiptFooter"), QStringLiteral("Thank you for your visit")},
                                {QStringLiteral("ReceiptFontName"), QStringLiteral("DejaVu Sans")},
                                {QStringLiteral("ReceiptFontSize"), QStringLiteral("9")},
                                {QStringLiteral("DualCurrency"), QStringLiteral("0")},
                                {QStringLiteral("DCCurrency"), QStringLiteral("CZ")},
                                {QStringLiteral("DCRate"), QStringLiteral("0")},
                                {QStringLiteral("DCRounding"), QStringLiteral("2")},
                                {QStringLiteral("ComputerItem"), QStringLiteral("PC time")},
                                {QStringLiteral("ComputerVAT"), QStringLiteral("0")},
                                {QStringLiteral("PrintItemMono"), QStringLiteral("Tisk (ČB)")},
                                {QStringLiteral("PrintItemColor"), QStringLiteral("Tisk (Barevně)")},
                                {QStringLiteral("PrintVAT"), QStringLiteral("1")},
                                {QStringLiteral("RegisteredCustomers"), QStringLiteral("-1")},
                                {QStringLiteral("Password"), QStringLiteral("secret")},
                                {QStringLiteral("Message"), QStringLiteral("Hello")},
                                {QStringLiteral("Printer2"), QStringLiteral("Receipts")}};
    EXPECT_EQ(Stored(), expected);

    // The next start reads them back.
    StartServerConfig();
    // Read back as a server start would read them. 20.5 becomes 205000 and 75.5 per hour becomes
    // 755000: money holds four decimal places.
    EXPECT_EQ(ServerConfig.Company, QStringLiteral("Net Cafe"));
    EXPECT_EQ(ServerConfig.MultipleMinutes, 5);
    EXPECT_EQ(ServerConfig.VAT2, 205000);
    EXPECT_EQ(ServerConfig.ReceiptHeader, QStringLiteral("Line 1\r\nLine 2"));
    EXPECT_EQ(PriceMode, 1);
    EXPECT_EQ(PricePerHour, 755000);
}

TEST_F(ConfigTest, StoredValuesTheDialogCannotShowAreWrittenBackSound) {
    // A rounding mode out of range shows 1.00, a port out of range loads as
    // empty (the hidden edit must never fail the check), a font that is not
    // installed shows no choice and keeps its setting.
    Store({{QStringLiteral("Rounding"), QStringLiteral("9")},
           {QStringLiteral("DCRounding"), QStringLiteral("-3")},
           {QStringLiteral("WWWPort"), QStringLiteral("70000")},
           {QStringLiteral("ReceiptFontName"), QStringLiteral("No Such Font 9")},
           {QStringLiteral("ComputerVAT"), QStringLiteral("7")}});
    // The stored values are out of range: Rounding 9, DCRounding -3, a port of 70000, and a
    // ComputerVAT of 7 that matches none of the VAT choices.
    Open();
    EXPECT_EQ(Find<QComboBox>("cbrounding")->currentText(), QStringLiteral("1.00"));
    EXPECT_EQ(Find<QComboBox>("cbdcrounding")->currentText(), QStringLiteral("1.00"));
    EXPECT_EQ(EditOf("lewwwport")->text(), QString());
    EXPECT_EQ(Find<QComboBox>("cbfont")->currentIndex(), -1);
    // With no matching VAT choice, the combo shows none.
    EXPECT_EQ(Find<QComboBox>("cbivat")->currentIndex(), -1);
    // A plain OK repairs what could not be shown. Both roundings are written as 4, the choice
    // shown as 1.00, and the empty port as 0. The missing font's name is written back unchanged.
    Click("bok");
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Configuration has been saved")}));
    const tsettings stored = Stored();
    EXPECT_EQ(stored.at(QStringLiteral("Rounding")), QStringLiteral("4"));
    EXPECT_EQ(stored.at(QStringLiteral("DCRounding")), QStringLiteral("4"));
    EXPECT_EQ(stored.at(QStringLiteral("WWWPort")), QStringLiteral("0"));
    EXPECT_EQ(stored.at(QStringLiteral("ReceiptFontName")), QStringLiteral("No Such Font 9"));
    EXPECT_EQ(Restarts, 1);

    // A second round shows that a port within range survives a plain OK.
    m_dialog.reset();
    Store({{QStringLiteral("WWWPort"), QStringLiteral("8080")}});
    Open();
    EXPECT_EQ(EditOf("lewwwport")->text(), QStringLiteral("8080"));
    Click("bok");
    EXPECT_EQ(Stored().at(QStringLiteral("WWWPort")), QStringLiteral("8080"));
}

TEST_F(ConfigTest, CancelTheCloseBoxAndEscWriteNothing) {
    Tfconfig& dialog = Open();
    Type("ecompany", QStringLiteral("Changed"));
    // Escape does not close the dialog, whether it goes to the dialog or to an edit inside it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(EditOf("ecompany"), Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    // Only Cancel closes it, with the Rejected result.
    Click("bcancel");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    m_dialog.reset();
    Tfconfig& second = Open();
    Type("efree", QStringLiteral("-1")); // not checked when not saving
    // The window's close box skips the checks that OK makes, so the invalid -1 raises no box.
    second.close();
    EXPECT_FALSE(second.isVisible());
    // Nothing was written: no CONFIG rows, no box, and no restart or close request.
    EXPECT_TRUE(Stored().empty());
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_EQ(Restarts + Closes, 0);
}

TEST_F(ConfigTest, AFailedWriteLeavesEverySettingAsItWasAndTheDialogOpen) {
    Store({{QStringLiteral("Company"), QStringLiteral("Old name")}});
    // The database refuses the last setting of the save.
    ExecSql(
        QStringLiteral("create trigger refuse before insert on CONFIG when new.CKEY='RegisteredCustomers' "
                       "begin select raise(abort, 'disk is full'); end"));
    // The trigger aborts only the insert of RegisteredCustomers, so every earlier write of the
    // same save must roll back with it.
    Tfconfig& dialog = Open();
    Type("ecompany", QStringLiteral("New name"));
    Click("bok");
    // One box carries the database's own message. The dialog stays open with the typed value, no
    // restart is asked for, and CONFIG still holds only the old company name.
    const QStringList boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().contains(QStringLiteral("disk is full"))) << boxes.front().toStdString();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Restarts, 0);
    EXPECT_EQ(Stored(), tsettings({{QStringLiteral("Company"), QStringLiteral("Old name")}}));
    EXPECT_EQ(EditOf("ecompany")->text(), QStringLiteral("New name"));

    // Once the database takes it, the same OK saves everything.
    ExecSql(QStringLiteral("drop trigger refuse"));
    // With the trigger gone, the same OK saves without any retyping.
    Click("bok");
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Configuration has been saved")}));
    EXPECT_EQ(Restarts, 1);
    EXPECT_EQ(Stored().at(QStringLiteral("Company")), QStringLiteral("New name"));
    EXPECT_EQ(Stored().size(), 38u);
}

// --- checks ---

TEST_F(ConfigTest, InvalidInputIsRefusedWithOneMessageOnTheFirstInvalidControl) {
    Tfconfig& dialog = Open();
    // Page 3 is shown first, so the test can see OK turn to the page of the failing control.
    Find<QTabWidget>("pagecontrol")->setCurrentIndex(3);
    // Three invalid entries at once: negative free minutes, text for the minimum minutes, and a
    // multiple of 0.
    Type("efree", QStringLiteral("-1"));
    Type("emin", QStringLiteral("ten"));
    Type("emultiple", QStringLiteral("0"));
    Click("bok");
    // One box covers all three. The page turns to tscommon, and both the focus and
    // FirstInvalidControl go to efree, the first control in check order.
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Error in configuration")}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(ActivePage(), QStringLiteral("tscommon"));
    EXPECT_EQ(Focused(), QStringLiteral("efree"));
    EXPECT_EQ(dialog.FirstInvalidControl, dialog.efree);
    // Every input stays as typed; the next OK goes to the next one.
    EXPECT_EQ(EditOf("emin")->text(), QStringLiteral("ten"));
    // Each fix moves the refusal on to the next invalid edit in order. 0 is accepted for free and
    // minimum minutes, but the multiple of 0 is still refused.
    Type("efree", QStringLiteral("0"));
    Click("bok");
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Error in configuration")}));
    EXPECT_EQ(Focused(), QStringLiteral("emin"));
    Type("emin", QStringLiteral("0"));
    Click("bok");
    EXPECT_EQ(Focused(), QStringLiteral("emultiple"));
    // Every refused OK wrote nothing and asked for no restart.
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(Restarts, 0);
}

TEST_F(ConfigTest, EachCheckRefusesItsControlOnItsPage) {
    // A case names its input, the control that must be refused, and that control's page. A null
    // control means the settings must save.
    struct tcase {
        const char* what;
        std::function<void(ConfigTest&, Tfconfig&)> input;
        const char* control; // null: accepted
        const char* page;
    };
    const std::vector<tcase> cases = {
        {"price per hour not a number",
         [](ConfigTest& t, Tfconfig&) { t.Type("epriceperhour", QStringLiteral("6O")); }, "epriceperhour",
         "tspricepolicy"},
        {"negative price per hour",
         [](ConfigTest& t, Tfconfig&) { t.Type("epriceperhour", QStringLiteral("-1")); }, "epriceperhour",
         "tspricepolicy"},
        {"price per hour 0", [](ConfigTest& t, Tfconfig&) { t.Type("epriceperhour", QStringLiteral("0")); },
         nullptr, nullptr},
        {"duration steps not increasing",
         [](ConfigTest& t, Tfconfig& d) {
             // Three duration rows starting at minutes 0, 30 and 30, each with a price. The two
             // equal Froms break the rule that each step starts after the one before.
             t.Click("rbprice2");
             d.sgprice2->setRowCount(3);
             for (int row = 0; row < 3; ++row) {
                 d.sgprice2->SetEditText(row, 0, row == 0 ? QStringLiteral("0") : QStringLiteral("30"));
                 d.sgprice2->SetEditText(row, 2, QStringLiteral("60"));
             }
         },
         "sgprice2", "tspricepolicy"},
        {"duration step price 0",
         [](ConfigTest& t, Tfconfig& d) {
             t.Click("rbprice2");
             // A price of 0 is allowed for a duration step.
             d.sgprice2->SetEditText(0, 2, QStringLiteral("0"));
         },
         nullptr, nullptr},
        {"duration step without a price", [](ConfigTest& t, Tfconfig&) { t.Click("rbprice2"); }, "sgprice2",
         "tspricepolicy"},
        {"hour 24",
         [](ConfigTest& t, Tfconfig& d) {
             // Day-time rows start at an hour from 0 to 23: 24 is refused and 23 accepted.
             t.Click("rbprice3");
             d.sgprice3->SetEditText(0, 0, QStringLiteral("24"));
             d.sgprice3->SetEditText(0, 2, QStringLiteral("60"));
         },
         "sgprice3", "tspricepolicy"},
        {"hour 23",
         [](ConfigTest& t, Tfconfig& d) {
             t.Click("rbprice3");
             d.sgprice3->SetEditText(0, 0, QStringLiteral("23"));
             d.sgprice3->SetEditText(0, 2, QStringLiteral("60"));
         },
         nullptr, nullptr},
        {"only the grid of the chosen policy is checked",
         [](ConfigTest&, Tfconfig& d) { d.sgprice3->SetEditText(0, 0, QStringLiteral("99")); }, nullptr,
         nullptr},
        {"negative page price",
         [](ConfigTest& t, Tfconfig&) {
             // Page prices are checked only while printed pages are charged, so the same kind of
             // bad text saves when the box is off.
             t.Check("cbprintedpages", true);
             t.Type("epriceperpagec", QStringLiteral("-0.5"));
         },
         "epriceperpagec", "tspricepolicy"},
        {"page price unchecked while pages are not charged",
         [](ConfigTest& t, Tfconfig&) { t.Type("epriceperpagem", QStringLiteral("x")); }, nullptr, nullptr},
        {"VAT rate 100.01",
         [](ConfigTest& t, Tfconfig&) {
             // A VAT rate may be at most 100: 100.01 is refused, 100 saves, and with VAT off the
             // rates are not read at all.
             t.Check("cbvat", true);
             t.Type("evat2", QStringLiteral("100.01"));
         },
         "evat2", "tsbilling"},
        {"VAT rate 100",
         [](ConfigTest& t, Tfconfig&) {
             t.Check("cbvat", true);
             t.Type("evat1", QStringLiteral("100"));
         },
         nullptr, nullptr},
        {"VAT rate unreadable with VAT off",
         [](ConfigTest& t, Tfconfig&) { t.Type("evat1", QStringLiteral("x")); }, nullptr, nullptr},
        {"blank second currency",
         [](ConfigTest& t, Tfconfig&) {
             // With two currencies on, the code must not be blank after trimming and the rate must
             // be above 0. With one currency, neither is checked.
             t.Check("cbdualcurrency", true);
             t.Type("edccurrency", QStringLiteral("  "));
         },
         "edccurrency", "tsbilling"},
        {"exchange rate 0",
         [](ConfigTest& t, Tfconfig&) {
             t.Check("cbdualcurrency", true);
             t.Type("edcrate", QStringLiteral("0"));
         },
         "edcrate", "tsbilling"},
        {"exchange rate 0 with one currency",
         [](ConfigTest& t, Tfconfig&) { t.Type("edcrate", QStringLiteral("0")); }, nullptr, nullptr},
        {"font size not a number", [](ConfigTest& t, Tfconfig&) { t.Type("esize", QStringLiteral("x")); },
         "esize", "tsbilling"},
    };
    // Each case starts clean: the dialog destroyed, CONFIG emptied and the restart count zeroed,
    // so a case that saves cannot affect the next one.
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialog.reset();
        data->ExecuteStatement(QStringLiteral("delete from CONFIG"), false);
        Restarts = 0;
        Tfconfig& dialog = Open();
        c.input(*this, dialog);
        Click("bok");
        // A refusal means one error box, the dialog still open on the failing control's page with
        // the focus on that control, and nothing written.
        if (c.control) {
            EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Error in configuration")}));
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(ActivePage(), QLatin1String(c.page));
            EXPECT_EQ(Focused(), QLatin1String(c.control));
            EXPECT_TRUE(Stored().empty());
            EXPECT_EQ(Restarts, 0);
        } else {
            // Acceptance means the saved box, the dialog closed, and one restart requested.
            EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Configuration has been saved")}));
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(Restarts, 1);
        }
    }
}

TEST_F(ConfigTest, SwitchesEnableTheirControls) {
    Tfconfig& dialog = Open();
    // With VAT off, every VAT control is dimmed, including the receipt's VAT captions. The paid
    // caption does not depend on VAT.
    EXPECT_FALSE(EditOf("evat1")->isEnabled());
    EXPECT_FALSE(Find<QComboBox>("cbivat")->isEnabled());
    EXPECT_FALSE(EditOf("ervatrate")->isEnabled());
    EXPECT_FALSE(Find<QLabel>("lrvatbase")->isEnabled());
    EXPECT_TRUE(EditOf("erpaid")->isEnabled());
    Check("cbvat", true);
    for (const char* name : {"evat1", "evat2", "ervat", "ervatrate", "ervatbase"})
        EXPECT_TRUE(EditOf(name)->isEnabled()) << name;
    EXPECT_TRUE(Find<QComboBox>("cbpvat")->isEnabled());
    // The exchange rate and its rounding are enabled only with dual currency on.
    EXPECT_FALSE(EditOf("edcrate")->isEnabled());
    Check("cbdualcurrency", true);
    EXPECT_TRUE(EditOf("edcrate")->isEnabled());
    EXPECT_TRUE(Find<QComboBox>("cbdcrounding")->isEnabled());
    EXPECT_FALSE(EditOf("epriceperpagem")->isEnabled());
    Check("cbprintedpages", true);
    EXPECT_TRUE(EditOf("epriceperpagem")->isEnabled());
    EXPECT_TRUE(Find<QLabel>("lcurrencypc")->isEnabled());
    EXPECT_TRUE(EditOf("epriceperhour")->isEnabled());
    // The duration grid's add button is dimmed while the hourly policy is chosen.
    EXPECT_FALSE(dialog.bbprice2add->isEnabled());
    // Choosing the day-time policy dims the hourly price and the duration grid. It enables the
    // day-time grid, its delete button and its label.
    Click("rbprice3");
    EXPECT_FALSE(EditOf("epriceperhour")->isEnabled());
    EXPECT_FALSE(dialog.sgprice2->isEnabled());
    EXPECT_TRUE(dialog.sgprice3->isEnabled());
    EXPECT_TRUE(dialog.bbprice3delete->isEnabled());
    EXPECT_TRUE(Find<QLabel>("lprice3")->isEnabled());
    // The receipt texts keep to their lengths.
    Find<QPlainTextEdit>("mbfooter")->setPlainText(QString(350, QLatin1Char('x')));
    // The footer is cut to 300 characters even when set from code. The cash caption is limited to
    // 20 characters and the currency code to 3.
    EXPECT_EQ(Find<QPlainTextEdit>("mbfooter")->toPlainText().size(), 300);
    EXPECT_EQ(EditOf("ercash")->maxLength(), 20);
    EXPECT_EQ(EditOf("edccurrency")->maxLength(), 3);
}

// --- the tariff editor ---

struct ttariff {
    // A copy of the global price scheme after one parse, so the results of two parses can be
    // compared.
    int mode;
    money perHour;
    std::vector<ttariffrow> duration, dayTime;
};

ttariff TariffOf(const QString& text) {
    // Resets first, so nothing from an earlier parse remains. It then parses the text into the
    // globals and copies them out.
    ResetPriceScheme();
    ParsePriceScheme(text);
    return {PriceMode, PricePerHour, DurationTariff, DayTimeTariff};
}

TEST_F(ConfigTest, EveryPolicyRoundTripsThroughTheTariffText) {
    struct tcase {
        QString stored;
        QString written;
    };
    // Each pair is a stored tariff and the text that an untouched OK writes for it. No stored text
    // gives the default, mode 1 at 60.00. Mode 1 writes its hourly price with two decimals. Modes
    // 2 and 3 keep their hourly line as stored, as in 45 and 12.3456, while each row's price gets
    // two decimals.
    const std::vector<tcase> cases = {
        {QString(), QStringLiteral("1\r\n60.00\r\n")},
        {QStringLiteral("1\r\n75.5\r\n"), QStringLiteral("1\r\n75.50\r\n")},
        {QStringLiteral("2\r\n45\r\n0\\60\r\n60\\30.5\r\n90\\20\r\n"),
         QStringLiteral("2\r\n45\r\n0\\60.00\r\n60\\30.50\r\n90\\20.00\r\n")},
        {QStringLiteral("2\r\n60\r\n0\\0\r\n"), QStringLiteral("2\r\n60\r\n0\\0.00\r\n")},
        {QStringLiteral("3\r\n60\r\n8\\60\r\n20\\120\r\n"),
         QStringLiteral("3\r\n60\r\n8\\60.00\r\n20\\120.00\r\n")},
        {QStringLiteral("3\r\n12.3456\r\n0\\10\r\n23\\99.99\r\n"),
         QStringLiteral("3\r\n12.3456\r\n0\\10.00\r\n23\\99.99\r\n")},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        m_dialog.reset();
        data->ExecuteStatement(QStringLiteral("delete from CONFIG"), false);
        // An empty stored text means the Price row is left out entirely.
        if (!c.stored.isEmpty())
            Store({{QStringLiteral("Price"), c.stored}});
        Open();
        Click("bok");
        ASSERT_EQ(BoxTexts(), QStringList({QStringLiteral("Configuration has been saved")}));
        const QString written = Stored().at(QStringLiteral("Price"));
        EXPECT_EQ(written, c.written);
        // The next start prices exactly as before.
        const ttariff before = TariffOf(c.stored);
        const ttariff after = TariffOf(written);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.perHour, before.perHour);
        EXPECT_EQ(after.duration, before.duration);
        EXPECT_EQ(after.dayTime, before.dayTime);
    }
}

TEST_F(ConfigTest, AnotherPolicyWritesItsRowsWithThePricePerHourAsLoaded) {
    Store({{QStringLiteral("Price"), QStringLiteral("1\r\n50\r\n")}});
    Tfconfig& dialog = Open();
    // The hourly price is retyped, then the day-time policy is chosen. The written text keeps the
    // hourly price of 50 loaded from CONFIG, not the 80 typed.
    Type("epriceperhour", QStringLiteral("80"));
    Click("rbprice3");
    // The dialog's sgprice3 wrappers take the column first and the row second, as these calls use
    // them. This sets row 0's From to 8, and (2, 0) sets its price to 40.
    dialog.sgprice3SetEditText(0, 0, QStringLiteral("8"));
    dialog.sgprice3SetEditText(2, 0, QStringLiteral("40"));
    ASSERT_TRUE(dialog.sgprice3SelectCell(2, 0));
    // Return in the price cell of the last row appends a row.
    dialog.sgprice3KeyDown(Qt::Key_Return); // from the price of the last row: a new row
    ASSERT_EQ(dialog.sgprice3->rowCount(), 2);
    // Selecting column 1 of the new row lands on column 2, because To is never edited.
    EXPECT_TRUE(dialog.sgprice3SelectCell(1, 1)); // To is passed over to the price
    EXPECT_EQ(dialog.sgprice3->currentColumn(), 2);
    // Row 1 starts at hour 20 and costs 55.5.
    dialog.sgprice3SetEditText(0, 1, QStringLiteral("20"));
    dialog.sgprice3SetEditText(2, 1, QStringLiteral("55.5"));
    // The time of day wraps: the last row ends where the first begins.
    EXPECT_EQ(dialog.sgprice3->Text(0, 1), QStringLiteral("20"));
    EXPECT_EQ(dialog.sgprice3->Text(1, 1), QStringLiteral("8"));
    Click("bok");
    // Typed prices are written as typed, 40 and 55.5 with no decimals added.
    EXPECT_EQ(Stored().at(QStringLiteral("Price")), QStringLiteral("3\r\n50\r\n8\\40\r\n20\\55.5\r\n"));
    const ttariff after = TariffOf(Stored().at(QStringLiteral("Price")));
    EXPECT_EQ(after.mode, 3);
    // Hours paired with prices in money units: 40 is 40 * MoneyOne, and 55.5 is 555000.
    EXPECT_EQ(after.dayTime, std::vector<ttariffrow>({{8, 40 * MoneyOne}, {20, 555000}}));
}

TEST_F(ConfigTest, MoneyIsShownAndWrittenWithTheLocalesDecimalSeparator) {
    // Czech uses a comma as its decimal separator, so every number below is shown and parsed with
    // a comma.
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
    Store({{QStringLiteral("Price"), QStringLiteral("2\r\n45,5\r\n0\\60\r\n30\\42,25\r\n")},
           {QStringLiteral("VAT1"), QStringLiteral("7,5")}});
    Tfconfig& dialog = Open();
    // The stored 45,5 is shown with two decimals, as 45,50.
    EXPECT_EQ(EditOf("epriceperhour")->text(), QStringLiteral("45,50"));
    EXPECT_EQ(dialog.sgprice2->Text(1, 2), QStringLiteral("42,25"));
    EXPECT_EQ(EditOf("evat1")->text(), QStringLiteral("7,5"));
    Check("cbvat", true);
    // A dot is not a decimal separator in this locale, so 19.5 fails and the focus goes to evat2.
    Type("evat2", QStringLiteral("19.5")); // not a number here
    Click("bok");
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Error in configuration")}));
    EXPECT_EQ(Focused(), QStringLiteral("evat2"));
    Type("evat2", QStringLiteral("19,5"));
    Click("bok");
    // The hourly line stays as stored, 45,5. The loaded row price becomes 60,00, with the comma.
    // Parsing gives 455000 and 422500.
    EXPECT_EQ(Stored().at(QStringLiteral("Price")), QStringLiteral("2\r\n45,5\r\n0\\60,00\r\n30\\42,25\r\n"));
    EXPECT_EQ(Stored().at(QStringLiteral("VAT2")), QStringLiteral("19,5"));
    const ttariff after = TariffOf(Stored().at(QStringLiteral("Price")));
    EXPECT_EQ(after.perHour, 455000);
    EXPECT_EQ(after.duration, std::vector<ttariffrow>({{0, 60 * MoneyOne}, {30, 422500}}));
}

// The in-place editor open in the grid, or null.
QLineEdit* GridEditor(tpricegrid* grid) {
    // The grid's cell editor is a line edit inside the viewport; the visible one belongs to the
    // cell being edited.
    for (QLineEdit* editor : grid->viewport()->findChildren<QLineEdit*>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

TEST_F(ConfigTest, TheDurationGridDerivesToAndPassesOverFixedCells) {
    Tfconfig& dialog = Open();
    dialog.pagecontrol->setCurrentWidget(dialog.tspricepolicy);
    Click("rbprice2");
    tpricegrid* grid = dialog.sgprice2;
    grid->setFocus();
    ASSERT_EQ(grid->rowCount(), 1);
    // A new duration grid has one row, whose From is 0 and whose To shows "-".
    EXPECT_EQ(grid->Text(0, 0), QStringLiteral("0"));
    EXPECT_EQ(grid->Text(0, 1), QStringLiteral("-"));
    // IsCellFixed takes the row first. The From of row 0 and every To cell are fixed, while a
    // later row's From is not.
    EXPECT_TRUE(grid->IsCellFixed(0, 0));
    EXPECT_TRUE(grid->IsCellFixed(1, 1));
    EXPECT_FALSE(grid->IsCellFixed(1, 0));

    // The price of row 1, typed; Enter at the end of the last row adds one.
    grid->setCurrentCell(0, 2);
    // processEvents lets the grid open its editor on the current cell.
    QApplication::processEvents();
    ASSERT_NE(GridEditor(grid), nullptr);
    QTest::keyClicks(GridEditor(grid), QStringLiteral("60"));
    // Return on the last row's price commits 60, appends a row, and moves to the new row's From
    // with an editor open. The dialog does not treat this Return as OK.
    QTest::keyClick(GridEditor(grid), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible()); // Enter stays in the grid
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->Text(0, 2), QStringLiteral("60"));
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), 0);

    // To follows From while it is typed.
    ASSERT_NE(GridEditor(grid), nullptr);
    // While the new row's From is typed, row 0's To follows it on each keystroke. The new last
    // row's To stays "-".
    QTest::keyClicks(GridEditor(grid), QStringLiteral("30"));
    EXPECT_EQ(grid->Text(0, 1), QStringLiteral("30"));
    EXPECT_EQ(grid->Text(1, 1), QStringLiteral("-"));
    // Enter passes over To to the price.
    QTest::keyClick(GridEditor(grid), Qt::Key_Return);
    // Return in From passes over To and opens the price editor.
    QApplication::processEvents();
    EXPECT_EQ(grid->currentColumn(), 2);
    ASSERT_NE(GridEditor(grid), nullptr);
    QTest::keyClicks(GridEditor(grid), QStringLiteral("45"));
    QTest::keyClick(GridEditor(grid), Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(grid->rowCount(), 3);
    // An empty last row is never doubled.
    Click("bbprice2add");
    // Adding while the last row is still empty adds nothing, however often it is pressed.
    Click("bbprice2add");
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_TRUE(dialog.isVisible());

    // Arrows skip To sideways and refuse the fixed first From.
    grid->setFocus();
    // From row 1's price, Left skips To and lands on From. Up is then refused because it would
    // reach row 0's fixed From. Right skips To back to the price.
    grid->setCurrentCell(1, 2);
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(grid->currentColumn(), 0);
    EXPECT_EQ(grid->currentRow(), 1);
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(grid->currentRow(), 1);
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->currentColumn(), 2);
    // Tab passes over To as well; a click on a fixed cell is refused.
    grid->setCurrentCell(1, 0);
    // Tab from From passes over To as well.
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(grid->currentColumn(), 2);
    // A click on row 1's To leaves the cursor on the price column. A click on row 0's fixed From
    // leaves the cursor on row 1.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 1)).center());
    EXPECT_EQ(grid->currentColumn(), 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 0)).center());
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_FALSE(grid->SelectCell(0, 0));
    // To, left of the cursor: the cell before it in the cursor's row.
    EXPECT_TRUE(grid->SelectCell(0, 1));
    // Selecting row 0's To, while the cursor sits at column 2 of row 1, moves the cursor to column
    // 0 of row 1.
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), 0);

    // Delete on the empty last row, then on row 1: row 2 moves up and its
    // From becomes 0 again.
    grid->setCurrentCell(2, 0);
    // Deleting the empty last row leaves the cursor on the price of the new last row.
    Click("bbprice2delete");
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), 2);
    grid->setCurrentCell(0, 2);
    // Deleting row 0 moves the 45 row up. It takes the fixed From of 0, and its To becomes "-"
    // because it is now the last row.
    Click("bbprice2delete");
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->Text(0, 0), QStringLiteral("0"));
    EXPECT_EQ(grid->Text(0, 2), QStringLiteral("45"));
    EXPECT_EQ(grid->Text(0, 1), QStringLiteral("-"));
    // The only remaining row is never deleted.
    Click("bbprice2delete"); // the last data row stays
    EXPECT_EQ(grid->rowCount(), 1);

    Click("bok");
    // The hourly line is the 60 loaded with mode 1, and the one row is written as typed.
    EXPECT_EQ(Stored().at(QStringLiteral("Price")), QStringLiteral("2\r\n60\r\n0\\45\r\n"));
}

// --- discounts and card types ---

// Types into a cell as its editor would.
void SetCell(QTableView* grid, int row, int column, const QString& text) {
    // Moves the cursor to the cell first, so the model treats that row as the one being edited. It
    // then commits the text the way an editor would, and a refusal by the model fails the test.
    grid->setCurrentIndex(grid->model()->index(row, column));
    ASSERT_TRUE(grid->model()->setData(grid->model()->index(row, column), text, Qt::EditRole));
}

TEST_F(ConfigTest, DiscountRowsAreWrittenWhenTheCursorLeavesThem) {
    ExecSql(QStringLiteral("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Students', 10)"));
    Tfconfig& dialog = Open();
    dialog.pagecontrol->setCurrentWidget(dialog.tsdiscounts);
    QTableView* grid = Find<QTableView>("dbgdiscount");
    tdatasetmodel* model = dialog.qdiscount;
    // Reads DISCOUNT straight from the database, to tell what has been written from what only the
    // grid shows.
    const auto stored = [] {
        std::map<QString, money> rows;
        db::Query q(data->database, QStringLiteral("select DESCRIPTION, DISCOUNT from DISCOUNT"));
        q.Open();
        for (; !q.Eof(); q.Next())
            rows[q.Text(QStringLiteral("DESCRIPTION"))] = q.Money(QStringLiteral("DISCOUNT"));
        return rows;
    };

    // Shown with its percent sign, edited as the plain number.
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("10%"));
    EXPECT_EQ(model->index(0, 1).data(Qt::EditRole).toString(), QStringLiteral("10"));
    // A changed cell is held in the model until the cursor leaves its row.
    SetCell(grid, 0, 1, QStringLiteral("12.5"));
    EXPECT_EQ(stored().at(QStringLiteral("Students")), 10 * MoneyOne); // not yet
    // Add moves to a new row, which posts the edited one. It appends pending row 1 and leaves the
    // focus in the grid.
    Click("bbadd");                                                    // leaves the row: written
    EXPECT_EQ(stored().at(QStringLiteral("Students")), 125000);
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->PendingRow(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(Focused(), QStringLiteral("dbgdiscount"));

    // A new row left without a change is dropped.
    grid->setCurrentIndex(model->index(0, 0));
    // Leaving the appended row without a change drops it, instead of writing an empty discount.
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(stored().size(), 1u);

    // A row the database refuses stays in edit with the engine's message.
    Click("bbadd");
    // A rate of 150 breaks a constraint on the DISCOUNT table, and leaving the row tries to post
    // it.
    SetCell(grid, 1, 0, QStringLiteral("Regulars"));
    SetCell(grid, 1, 1, QStringLiteral("150"));
    grid->setCurrentIndex(model->index(0, 0));
    // The refused post shows the engine's message, naming the constraint.
    const QStringList refused = BoxTexts();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused.front().contains(QStringLiteral("constraint"), Qt::CaseInsensitive))
        << refused.front().toStdString();
    // The refused row stays pending and the cursor is sent back to it. qWait lets that queued move
    // run before the row is checked.
    EXPECT_EQ(model->PendingRow(), 1);
    QTest::qWait(20);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(stored().size(), 1u);
    // Text that is not a number is refused in the cell.
    EXPECT_FALSE(model->setData(model->index(1, 1), QStringLiteral("10%"), Qt::EditRole));
    // setData refuses text that is not a number with its own box, before the database sees it.
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("'10%' is not a valid number")}));
    SetCell(grid, 1, 1, QStringLiteral("5"));
    // Corrected to 5, the row posts when the cursor leaves it, and the grid shows it as 5%.
    grid->setCurrentIndex(model->index(0, 0));
    EXPECT_EQ(stored(), (std::map<QString, money>{{QStringLiteral("Regulars"), 5 * MoneyOne},
                                                  {QStringLiteral("Students"), 125000}}));
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("5%"));
    // The key is unique.
    Click("bbadd");
    // A second Students breaks the unique description. One box appears, the row stays in the grid,
    // and nothing is added.
    SetCell(grid, 2, 0, QStringLiteral("Students"));
    SetCell(grid, 2, 1, QStringLiteral("1"));
    Click("bbadd");
    EXPECT_EQ(BoxTexts().size(), 1);
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(stored().size(), 2u);
    // Delete drops the row being appended, then deletes at once without a
    // question.
    Click("bbdelete");
    // Delete on the pending row only drops it. On a stored row it deletes at once, with no box.
    EXPECT_EQ(model->rowCount(), 2);
    grid->setCurrentIndex(model->index(1, 0));
    Click("bbdelete");
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().count(QStringLiteral("Regulars")), 0u);
    // Ctrl+Del in the grid asks first; No keeps the row.
    grid->setFocus();
    // Ctrl+Del in the grid asks "Delete record?" first: No keeps the row, and Yes deletes it.
    grid->setCurrentIndex(model->index(0, 0));
    msgbox::QueueAnswer(QMessageBox::No);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Delete record?")}));
    EXPECT_EQ(stored().size(), 1u);
    msgbox::QueueAnswer(QMessageBox::Yes);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    // Clears the recorded question so it does not reach a later check.
    BoxTexts();
    EXPECT_TRUE(stored().empty());
    // Nothing left to delete.
    Click("bbdelete");
    // Delete on an empty table gives the dataset's own message.
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Cannot perform this operation on an empty dataset")}));

    // Enter in the grid does not press OK; Cancel keeps what was written and
    // drops the row still being edited.
    Click("bbadd");
    // Return in the grid stays in the grid. On Cancel, Seniors, posted when Add left its row, is
    // kept, while the row still being typed is dropped. CONFIG stays empty and no restart is asked
    // for.
    SetCell(grid, 0, 0, QStringLiteral("Seniors"));
    SetCell(grid, 0, 1, QStringLiteral("20"));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    Click("bbadd");
    SetCell(grid, 1, 0, QStringLiteral("Never posted"));
    Click("bcancel");
    EXPECT_EQ(stored(), (std::map<QString, money>{{QStringLiteral("Seniors"), 20 * MoneyOne}}));
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(Restarts, 0);
}

TEST_F(ConfigTest, CardTypeRowsShowMoneyAndKeepTheTablesRules) {
    Tfconfig& dialog = Open();
    QTableView* grid = Find<QTableView>("dbgcardtype");
    tdatasetmodel* model = dialog.qcardtype;
    // The AMOUNT column is headed Minutes.
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Minutes"));
    Click("bbcardadd");
    SetCell(grid, 0, 0, QStringLiteral("Two hours"));
    SetCell(grid, 0, 1, QStringLiteral("0"));
    SetCell(grid, 0, 2, QStringLiteral("90"));
    // A card type of 0 minutes is refused by the table's rule when Add tries to post it, so
    // nothing is written.
    Click("bbcardadd"); // AMOUNT must be at least 1
    EXPECT_EQ(BoxTexts().size(), 1);
    EXPECT_EQ(Count(QStringLiteral("select * from CARDTYPE")), 0);
    SetCell(grid, 0, 1, QStringLiteral("120"));
    Click("bbcardadd");
    EXPECT_TRUE(BoxTexts().isEmpty());
    // A price is shown as currency and edited as the plain number.
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("$90.00"));
    EXPECT_EQ(model->index(0, 2).data(Qt::EditRole).toString(), QStringLiteral("90"));
    // The row appended by the last Add, left empty, is dropped on OK.
    Click("bok");
    // On OK, the empty row appended by the last Add is dropped, not written, and only the valid
    // card type is stored.
    EXPECT_EQ(Restarts, 1);
    db::Query q(data->database, QStringLiteral("select DESCRIPTION, AMOUNT, PRICE from CARDTYPE"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.Text(QStringLiteral("DESCRIPTION")), QStringLiteral("Two hours"));
    EXPECT_EQ(q.Int(QStringLiteral("AMOUNT")), 120);
    EXPECT_EQ(q.Money(QStringLiteral("PRICE")), 90 * MoneyOne);
}

// --- the row being typed when the dialog closes ---

// Types cells of a table grid through its cell editor from a column on (the
// editor open there is used as it is), Tab between them, and leaves the last
// editor open: the row is not left.
void TypeRow(QTableView* grid, int row, int column, const QStringList& cells) {
    // Opens an editor on the first cell unless one is already open there, as it is when a refused
    // row is corrected.
    const QModelIndex first = grid->model()->index(row, column);
    if (!grid->indexWidget(first)) {
        grid->setFocus();
        grid->setCurrentIndex(first);
        grid->edit(first);
    }
    for (qsizetype i = 0; i < cells.size(); ++i) {
        auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
        ASSERT_NE(editor, nullptr);
        // Selecting all first makes the typed text replace what the cell held.
        editor->selectAll();
        QTest::keyClicks(editor, cells[i]);
        // Tab commits the cell and opens the next cell's editor. There is no Tab after the last
        // cell, so the row is still being edited when the function returns.
        if (i + 1 < cells.size())
            QTest::keyClick(editor, Qt::Key_Tab);
    }
    // Fails the test if the last editor has closed, since the closing tests rely on a row still in
    // edit.
    ASSERT_NE(grid->indexWidget(grid->currentIndex()), nullptr);
}

TEST_F(ConfigTest, OkWritesTheRowBeingTypedCancelAndTheCloseBoxDropIt) {
    using testsupport::MoneyCell;
    using testsupport::Row;
    // Seed rows as DumpAll() formats them, the starting state of each case.
    const QString students = Row({QStringLiteral("Students"), MoneyCell(10 * MoneyOne)});
    const QString tenHours = Row({QStringLiteral("Ten hours"), 600, MoneyCell(450 * MoneyOne)});
    struct tcase {
        const char* what;
        const char* grid;
        const char* add; // null: a stored row is edited
        int column;      // the first cell typed
        QStringList cells;
        const char* button; // null: the close box
        QStringList discounts, cardTypes;
    };
    // clang-format off
    const std::vector<tcase> cases = {
        {"new discount, OK", "dbgdiscount", "bbadd", 0, {QStringLiteral("Regulars"), QStringLiteral("12.5")},
         "bok", {Row({QStringLiteral("Regulars"), MoneyCell(125000)}), students}, {tenHours}},
        {"new card type, OK", "dbgcardtype", "bbcardadd", 0,
         {QStringLiteral("Two hours"), QStringLiteral("120"), QStringLiteral("90")},
         "bok", {students}, {tenHours, Row({QStringLiteral("Two hours"), 120, MoneyCell(90 * MoneyOne)})}},
        {"stored discount changed, OK", "dbgdiscount", nullptr, 1, {QStringLiteral("15")},
         "bok", {Row({QStringLiteral("Students"), MoneyCell(15 * MoneyOne)})}, {tenHours}},
        {"new discount, Cancel", "dbgdiscount", "bbadd", 0, {QStringLiteral("Regulars"), QStringLiteral("5")},
         "bcancel", {students}, {tenHours}},
        {"new card type, close box", "dbgcardtype", "bbcardadd", 0,
         {QStringLiteral("Two hours"), QStringLiteral("120"), QStringLiteral("90")},
         nullptr, {students}, {tenHours}},
        {"new discount left empty, OK", "dbgdiscount", "bbadd", 0, {}, "bok", {students}, {tenHours}},
        {"new card type left empty, OK", "dbgcardtype", "bbcardadd", 0, {}, "bok", {students}, {tenHours}},
    };
    // clang-format on
    for (const tcase& c : cases) {
        // Each case resets the tables to one discount and one card type, optionally clicks Add,
        // and types into a row. It then presses OK or Cancel, or uses the close box.
        SCOPED_TRACE(c.what);
        m_dialog.reset();
        for (const char* table : {"CONFIG", "DISCOUNT", "CARDTYPE"})
            ExecSql(QStringLiteral("delete from ") + QLatin1String(table));
        ExecSql(QStringLiteral("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Students', 10)"));
        ExecSql(QStringLiteral(
            "insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Ten hours', 600, 450)"));
        Restarts = 0;
        Tfconfig& dialog = Open();
        dialog.pagecontrol->setCurrentWidget(dialog.tsdiscounts);
        if (c.add)
            Click(c.add);
        auto* grid = Find<QTableView>(c.grid);
        // The row typed is the grid's last one: the new row after Add, otherwise the only stored
        // row, edited from column 1.
        TypeRow(grid, grid->model()->rowCount() - 1, c.column, c.cells);
        if (c.button)
            Click(c.button);
        else
            dialog.close();
        EXPECT_FALSE(dialog.isVisible());
        // Only OK saves. It posts the row being typed, and a new row left empty is dropped. Cancel
        // and the close box drop the row and write nothing.
        const bool ok = c.button && QLatin1String(c.button) == QLatin1String("bok");
        EXPECT_EQ(BoxTexts(),
                  ok ? QStringList({QStringLiteral("Configuration has been saved")}) : QStringList());
        EXPECT_EQ(Restarts, ok ? 1 : 0);
        EXPECT_EQ(Stored().size(), ok ? 38u : 0u);
        const testsupport::tdump tables = testsupport::DumpAll();
        EXPECT_EQ(tables.at(QStringLiteral("DISCOUNT")), c.discounts);
        EXPECT_EQ(tables.at(QStringLiteral("CARDTYPE")), c.cardTypes);
    }
}

TEST_F(ConfigTest, ARowRefusedOnOkKeepsTheDialogOpenOnItsPage) {
    ExecSql(
        QStringLiteral("insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Ten hours', 600, 450)"));
    struct tcase {
        const char* what;
        const char* grid;
        const char* add;
        QStringList cells;
        const char* page; // the page OK is pressed on
        QString message;  // in the error box
        int column;       // the cell corrected afterwards
        QString correction;
        QString table;
        int rows; // in the table once the row is written
    };
    // clang-format off
    const std::vector<tcase> cases = {
        {"discount over 100", "dbgdiscount", "bbadd", {QStringLiteral("Regulars"), QStringLiteral("150")},
         "tscommon", QStringLiteral("constraint"), 1, QStringLiteral("15"), QStringLiteral("DISCOUNT"), 1},
        {"card type of a stored name", "dbgcardtype", "bbcardadd",
         {QStringLiteral("Ten hours"), QStringLiteral("60"), QStringLiteral("5")},
         "tscommon", QStringLiteral("constraint"), 0, QStringLiteral("One hour"),
         QStringLiteral("CARDTYPE"), 2},
        {"discount that is not a number", "dbgdiscount", "bbadd",
         {QStringLiteral("Regulars"), QStringLiteral("ten")}, "tsdiscounts",
         QStringLiteral("'ten' is not a valid number"), 1, QStringLiteral("10"),
         QStringLiteral("DISCOUNT"), 1},
    };
    // clang-format on
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialog.reset();
        ExecSql(QStringLiteral("delete from CONFIG"));
        ExecSql(QStringLiteral("delete from DISCOUNT"));
        Restarts = 0;
        Tfconfig& dialog = Open();
        // A setting is changed as well, so the failed OK can be seen to write none of the settings
        // either.
        Type("ecompany", QStringLiteral("Net Cafe"));
        dialog.pagecontrol->setCurrentWidget(dialog.tsdiscounts);
        Click(c.add);
        auto* grid = Find<QTableView>(c.grid);
        const int row = grid->model()->rowCount() - 1;
        TypeRow(grid, row, 0, c.cells);
        // The page OK is pressed on. Two cases start from the first page and one from the
        // discounts page itself.
        dialog.pagecontrol->setCurrentWidget(Find<QWidget>(c.page));
        // Snapshot of every table, for checking that a refused OK writes nothing anywhere.
        const testsupport::tdump before = testsupport::DumpAll();

        // OK posts the row first. When that is refused, it shows one box with the database's or
        // the number check's message and turns to the discounts page. The focus goes to the grid
        // on the same row, and every table is left as the snapshot.
        Click("bok");
        const QStringList boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('/')).toStdString();
        EXPECT_TRUE(boxes.front().contains(c.message, Qt::CaseInsensitive)) << boxes.front().toStdString();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(ActivePage(), QStringLiteral("tsdiscounts"));
        EXPECT_EQ(Focused(), QLatin1String(c.grid));
        EXPECT_EQ(grid->currentIndex().row(), row);
        EXPECT_EQ(testsupport::DumpAll(), before);
        EXPECT_EQ(Restarts, 0);

        // Corrected, the same OK writes the row and the settings.
        TypeRow(grid, row, c.column, {c.correction});
        // The correction retypes one cell of the row that is still open. The same OK then posts
        // the row and saves the settings.
        Click("bok");
        EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Configuration has been saved")}));
        EXPECT_EQ(Restarts, 1);
        EXPECT_EQ(Stored().at(QStringLiteral("Company")), QStringLiteral("Net Cafe"));
        // Rows once written: one discount, or two card types including the seed.
        EXPECT_EQ(testsupport::DumpAll().at(c.table).size(), c.rows);
    }
}

TEST_F(ConfigTest, OkTakesTheTariffCellBeingTyped) {
    Store({{QStringLiteral("Price"), QStringLiteral("1\r\n60\r\n")}});
    Tfconfig& dialog = Open();
    dialog.pagecontrol->setCurrentWidget(dialog.tspricepolicy);
    Click("rbprice2");
    tpricegrid* grid = dialog.sgprice2;
    grid->setFocus();
    grid->setCurrentCell(0, 2);
    QApplication::processEvents();
    ASSERT_NE(GridEditor(grid), nullptr);
    // Typed into the editor but not committed with Return. OK still takes it into the tariff it
    // writes.
    QTest::keyClicks(GridEditor(grid), QStringLiteral("50"));
    Click("bok");
    EXPECT_EQ(Restarts, 1);
    // The hourly line is the 60 stored for mode 1.
    EXPECT_EQ(Stored().at(QStringLiteral("Price")), QStringLiteral("2\r\n60\r\n0\\50\r\n"));
}

// --- the price list ---

struct tpricerow {
    // One PRICELIST row as the tests compare it; the defaulted == compares every field.
    QString category, item, abbrev;
    money price;
    int vat;
    bool operator==(const tpricerow&) const = default;
};

// Rows in ITEM order. It also checks that every row added through the dialog has CLIENT false and
// no ORDER value.
std::vector<tpricerow> PriceList() {
    std::vector<tpricerow> rows;
    db::Query q(data->database, QStringLiteral("select CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT, \"ORDER\" "
                                               "from PRICELIST order by ITEM"));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        EXPECT_FALSE(q.Bool(QStringLiteral("CLIENT")));
        EXPECT_TRUE(q.IsNull(QStringLiteral("ORDER")));
        rows.push_back({q.Text(QStringLiteral("CATEGORY")), q.Text(QStringLiteral("ITEM")),
                        q.Text(QStringLiteral("ABBREV")), q.Money(QStringLiteral("PRICE")),
                        int(q.Int(QStringLiteral("VAT")))});
    }
    return rows;
}

TEST_F(ConfigTest, PriceListItemsAreAddedEditedAndDeletedAtOnce) {
    Store({{QStringLiteral("VAT1"), QStringLiteral("7")}});
    ExecSql(QStringLiteral("insert into PRICELIST (CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT) "
                           "values ('Drinks', 'Espresso', 'ESP', 2.5, 2, 0)"));
    Tfconfig& dialog = Open();
    dialog.pagecontrol->setCurrentWidget(dialog.tspricelist);
    // The item editor shows VAT rates from the stored settings, not this unsaved 9.
    Type("evat1", QStringLiteral("9")); // not in force until saved

    // Editor for a new item. It offers VAT choices 0, 1 at 7% and 2 at 19%, with 2 preselected,
    // the existing categories, and no original item name. A blank name and a price of -1 or of
    // unreadable text are refused, with the focus on the field at fault, while a price of 0 is
    // accepted.
    WhenModal<Tfmenuitem>([](Tfmenuitem& editor) {
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("Edit item"));
        ASSERT_EQ(editor.cbvat->count(), 3);
        EXPECT_EQ(editor.cbvat->itemText(0), QStringLiteral("0  (0%)"));
        EXPECT_EQ(editor.cbvat->itemText(1), QStringLiteral("1  (7%)"));
        EXPECT_EQ(editor.cbvat->itemText(2), QStringLiteral("2  (19%)"));
        EXPECT_EQ(editor.cbvat->currentIndex(), 2);
        ASSERT_EQ(editor.cbcategory->count(), 1);
        EXPECT_EQ(editor.cbcategory->itemText(0), QStringLiteral("Drinks"));
        EXPECT_TRUE(editor.OriginalItem.isEmpty());
        testsupport::SaveArtifact(&editor, QStringLiteral("config-menuitem.png"));
        editor.eitem->setText(QStringLiteral("   "));
        editor.bok->click();
        EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Enter item name")}));
        EXPECT_EQ(editor.focusWidget(), editor.eitem);
        editor.eitem->setText(QStringLiteral(" Green tea "));
        editor.eprice->setText(QStringLiteral("-1"));
        editor.bok->click();
        EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Price must be greater than 0")}));
        EXPECT_EQ(editor.focusWidget(), editor.eprice);
        editor.eprice->setText(QStringLiteral("free"));
        editor.bok->click();
        EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Price must be greater than 0")}));
        EXPECT_TRUE(editor.isVisible());
        // The category's trailing space and the item's surrounding spaces are gone in the stored
        // row.
        editor.cbcategory->setEditText(QStringLiteral("Tea "));
        editor.eabbrev->setText(QStringLiteral("GT"));
        editor.eprice->setText(QStringLiteral("0"));
        editor.cbvat->setCurrentIndex(1);
        editor.bok->click();
    });
    // The editor is modal, so Click returns only after it closes, by which time the row is in the
    // database.
    Click("bbmenuadd");
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_EQ(PriceList(),
              (std::vector<tpricerow>{
                  {QStringLiteral("Drinks"), QStringLiteral("Espresso"), QStringLiteral("ESP"), 25000, 2},
                  {QStringLiteral("Tea"), QStringLiteral("Green tea"), QStringLiteral("GT"), 0, 1}}));
    ASSERT_EQ(dialog.qpricelist->rowCount(), 2);

    // Editing renames the row itself.
    dialog.dbgpricelist->setCurrentIndex(dialog.qpricelist->index(1, 0));
    // Editing opens on the selected row with its values and its original name. Renaming changes
    // that row itself instead of adding one, and the cursor stays on it.
    WhenModal<Tfmenuitem>([](Tfmenuitem& editor) {
        EXPECT_EQ(editor.OriginalItem, QStringLiteral("Green tea"));
        EXPECT_EQ(editor.cbcategory->currentText(), QStringLiteral("Tea"));
        EXPECT_EQ(editor.eprice->text(), QStringLiteral("0"));
        EXPECT_EQ(editor.cbvat->currentIndex(), 1);
        editor.eitem->setText(QStringLiteral("Black tea"));
        editor.eprice->setText(QStringLiteral("1.5"));
        editor.bok->click();
    });
    Click("bbmenuedit");
    EXPECT_EQ(PriceList().front(), (tpricerow{QStringLiteral("Tea"), QStringLiteral("Black tea"),
                                              QStringLiteral("GT"), 15000, 1}));
    EXPECT_EQ(dialog.qpricelist->index(1, 1).data().toString(), QStringLiteral("Black tea"));
    EXPECT_EQ(dialog.dbgpricelist->currentIndex().row(), 1);

    // A rename onto another item is refused by the key and changes nothing.
    WhenModal<Tfmenuitem>([](Tfmenuitem& editor) {
        // Renaming onto Espresso breaks the unique key. The database's message is shown and
        // neither row changes.
        editor.eitem->setText(QStringLiteral("Espresso"));
        editor.bok->click();
    });
    Click("bbmenuedit");
    const QStringList refused = BoxTexts();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused.front().contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive))
        << refused.front().toStdString();
    EXPECT_EQ(PriceList().size(), 2u);
    EXPECT_EQ(PriceList().front().item, QStringLiteral("Black tea"));

    // Delete asks first.
    msgbox::QueueAnswer(QMessageBox::No);
    // Delete asks with the item's name. No keeps the row, and Yes removes it from both the table
    // and the grid.
    Click("bbmenudelete");
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Do you want to delete item\nBlack tea ?")}));
    EXPECT_EQ(PriceList().size(), 2u);
    msgbox::QueueAnswer(QMessageBox::Yes);
    Click("bbmenudelete");
    BoxTexts();
    EXPECT_EQ(PriceList().size(), 1u);
    EXPECT_EQ(dialog.qpricelist->rowCount(), 1);

    // A double click on a row edits it; below the rows it does nothing.
    dialog.dbgpricelist->setCurrentIndex(dialog.qpricelist->index(0, 0));
    // The double-click handler reads the cursor's position. On row 0 it edits Espresso; five rows
    // lower, where there is no row, no editor opens.
    const QRect row = dialog.dbgpricelist->visualRect(dialog.qpricelist->index(0, 1));
    QCursor::setPos(dialog.dbgpricelist->viewport()->mapToGlobal(row.center()));
    QString edited;
    WhenModal<Tfmenuitem>([&](Tfmenuitem& editor) {
        edited = editor.OriginalItem;
        editor.bcancel->click();
    });
    dialog.dbgpricelistDblClick();
    EXPECT_EQ(edited, QStringLiteral("Espresso"));
    QCursor::setPos(dialog.dbgpricelist->viewport()->mapToGlobal(row.center() + QPoint(0, 5 * row.height())));
    bool opened = false;
    QPointer<QTimer> watch = WhenModal<Tfmenuitem>([&](Tfmenuitem& editor) {
        opened = true;
        editor.bcancel->click();
    });
    dialog.dbgpricelistDblClick();
    EXPECT_FALSE(opened);
    // That watch never fired, so it is deleted here.
    delete watch.data();

    // Cancelling the dialog keeps the price list as edited.
    Click("bcancel");
    // Price list changes are written at once, so Cancel on the dialog keeps them.
    EXPECT_EQ(PriceList().size(), 1u);
    EXPECT_EQ(Restarts, 0);
}

// --- the receipt preview ---

TEST_F(ConfigTest, ThePreviewShowsTheUnsavedReceiptSettings) {
    Tfconfig& dialog = Open();
    dialog.pagecontrol->setCurrentWidget(dialog.tsbilling);
    Find<QPlainTextEdit>("mbheader")->setPlainText(QStringLiteral("Unsaved Cafe\nHigh Street 9"));
    Check("cbvat", true);
    Type("ervat", QStringLiteral("Tax"));
    Type("eititle", QStringLiteral("Gaming"));
    Check("cbdualcurrency", true);
    // Dual currency is on with a rate that cannot be read.
    Type("edcrate", QStringLiteral("not a rate"));
    Check("cbprintedpages", true);
    // Printed pages are charged at a price of 0.
    Type("epriceperpagem", QStringLiteral("0"));
    Type("eptitlem", QStringLiteral("Pages BW"));

    QString shown;
    int items = 0;
    money rate = 0;
    // The preview is built from the dialog's unsaved values. ReceiptInput for the preview number
    // gives the items and rate it shows, and Escape closes it.
    WhenModal<Tfreceipt>([&](Tfreceipt& preview) {
        EXPECT_EQ(preview.windowTitle(), QStringLiteral("Receipt preview"));
        EXPECT_TRUE(preview.mreceipt->isReadOnly());
        shown = preview.mreceipt->toPlainText();
        const treceiptinput input = ReceiptInput(ReceiptPreviewNumber, true);
        items = int(input.Items.size());
        rate = input.DCRate;
        testsupport::SaveArtifact(&preview, QStringLiteral("config-receiptpreview.png"));
        QTest::keyClick(&preview, Qt::Key_Escape);
    });
    Click("bbpreview");
    EXPECT_TRUE(shown.contains(QStringLiteral("Unsaved Cafe")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Tax")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Gaming")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Pages BW")));
    // Only two items, because a page price of 0 adds no page item.
    EXPECT_EQ(items, 2); // no page item at a page price of 0
    // The unreadable rate is taken as 1, that is MoneyOne.
    EXPECT_EQ(rate, MoneyOne);
    // Once the preview closes, the pointer it used to reach the dialog's controls is null again.
    EXPECT_FALSE(ReceiptPreviewControls); // nothing points at the dialog any more

    // A page price above 0 adds the page item.
    Type("epriceperpagem", QStringLiteral("0.5"));
    WhenModal<Tfreceipt>([&](Tfreceipt& preview) {
        shown = preview.mreceipt->toPlainText();
        const treceiptinput input = ReceiptInput(ReceiptPreviewNumber, true);
        items = int(input.Items.size());
        EXPECT_EQ(input.Items.back().Price, MoneyOne);
        // Print setup is the console's printer choice.
        WhenModal<Tfprint>([](Tfprint& setup) { setup.bcancel->click(); });
        // The preview's setup button opens the console's print dialog. Cancelling that leaves the
        // preview open.
        preview.bbsetup->click();
        EXPECT_TRUE(preview.isVisible());
        preview.bok->click();
    });
    Click("bbpreview");
    EXPECT_EQ(items, 3);
    EXPECT_TRUE(shown.contains(QStringLiteral("Pages BW")));

    // Nothing of it was saved.
    Click("bcancel");
    // Cancel on the dialog leaves CONFIG empty: the preview never saves.
    EXPECT_TRUE(Stored().empty());
}

} // namespace
