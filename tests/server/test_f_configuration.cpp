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
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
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

const QByteArray Password = QByteArrayLiteral("c0nfig-Test#Key-7hQ2wX9p");
const QString CRLF = QStringLiteral("\r\n");

int Restarts = 0;
int Closes = 0;

using tsettings = std::map<QString, QString>;

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        ResetPriceScheme();
        ASSERT_TRUE(m_database.Create(QStringLiteral("config-XXXXXX"), Password));
        data = m_database.Data();
        data->Connect();
        Restarts = Closes = 0;
        consolehooks::CloseApplication = [](bool restart) {
            ++(restart ? Restarts : Closes);
        };
        msgbox::TakeShown();
    }
    void TearDown() override {
        m_dialog.reset();
        consolehooks::CloseApplication = nullptr;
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
        ResetServerConfig();
        ResetPriceScheme();
        data->ReadServerConfig(ServerConfig);
        ParsePriceScheme(ServerConfig.Price);
    }
    static void Store(const tsettings& settings) {
        for (const auto& [key, value] : settings)
            data->WriteConfig(key, value);
    }
    // Every CONFIG row.
    static tsettings Stored() {
        tsettings rows;
        db::Query q(data->database, QStringLiteral("select CKEY, CVALUE from CONFIG"));
        q.Open();
        for (; !q.Eof(); q.Next())
            rows[q.Text(QStringLiteral("CKEY"))] = q.Text(QStringLiteral("CVALUE"));
        return rows;
    }
    static void Execute(const QString& sql) {
        db::Query q(data->database, sql);
        q.Execute();
    }
    static int Count(const QString& sql) {
        db::Query q(data->database, sql);
        q.Open();
        return int(q.RecordCount());
    }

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
        T* widget = m_dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* EditOf(const char* name) { return Find<QLineEdit>(name); }
    void Type(const char* name, const QString& text) { EditOf(name)->setText(text); }
    void Click(const char* name) { Find<QAbstractButton>(name)->click(); }
    // Sets a check box as a click does (its handler runs).
    void Check(const char* name, bool on) {
        auto* box = Find<QCheckBox>(name);
        if (box->isChecked() != on)
            box->click();
    }
    QString ActivePage() const { return m_dialog->pagecontrol->currentWidget()->objectName(); }
    QString Focused() const {
        QWidget* focus = m_dialog->focusWidget();
        return focus ? focus->objectName() : QString();
    }
    // The texts of the boxes shown since the last call.
    static QStringList Boxes() {
        QStringList texts;
        for (const msgbox::ShownBox& box : msgbox::TakeShown())
            texts << box.text;
        return texts;
    }

    testsupport::TestDatabase m_database;
    std::unique_ptr<Tfconfig> m_dialog;
    QLocale m_savedLocale;
};

// Runs a function on the next modal dialog of the type once it shows.
template <class T> void WhenModal(std::function<void(T&)> action) {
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
}

// --- loading ---

TEST_F(ConfigTest, EveryPageLoadsFromTheStoredSettings) {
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
    Execute(QStringLiteral("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Students', 10)"));
    Execute(QStringLiteral("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Regulars', 12.5)"));
    Execute(
        QStringLiteral("insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Ten hours', 600, 450)"));
    Execute(QStringLiteral("insert into PRICELIST (CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT) "
                           "values ('Drinks', 'Espresso', 'ESP', 2.5, 2, 0)"));
    Execute(QStringLiteral("insert into PRICELIST (CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT) "
                           "values ('Drinks', 'Cola 0.5 l', 'COLA', 1.8, 2, 0)"));
    Execute(QStringLiteral("insert into PRICELIST (CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT) "
                           "values ('Snacks', 'Crisps', 'CRI', 1.2, 1, 0)"));
    Tfconfig& dialog = Open();

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Configuration"));
    EXPECT_EQ(ActivePage(), QStringLiteral("tscommon"));
    EXPECT_EQ(Focused(), QStringLiteral("bok"));
    EXPECT_TRUE(dialog.bok->isDefault());
    EXPECT_EQ(EditOf("ecompany")->text(), QStringLiteral("Acme Games"));
    EXPECT_EQ(EditOf("efree")->text(), QStringLiteral("5"));
    EXPECT_EQ(EditOf("emin")->text(), QStringLiteral("10"));
    EXPECT_EQ(EditOf("emultiple")->text(), QStringLiteral("5"));
    EXPECT_EQ(Find<QComboBox>("cbrounding")->count(), 7);
    EXPECT_EQ(Find<QComboBox>("cbrounding")->currentText(), QStringLiteral("0.05"));
    EXPECT_EQ(EditOf("lewwwport")->text(), QStringLiteral("8080"));
    EXPECT_FALSE(EditOf("lewwwport")->isVisible());
    EXPECT_FALSE(Find<QCheckBox>("cbundo")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("cbocn")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("cbrpreview")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("cbregisteredcustomers")->isChecked());

    EXPECT_TRUE(Find<QRadioButton>("rbprice2")->isChecked());
    EXPECT_EQ(EditOf("epriceperhour")->text(), QStringLiteral("45.00"));
    EXPECT_FALSE(EditOf("epriceperhour")->isEnabled());
    EXPECT_TRUE(dialog.sgprice2->isEnabled());
    EXPECT_FALSE(dialog.sgprice3->isEnabled());
    ASSERT_EQ(dialog.sgprice2->rowCount(), 2);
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
    EXPECT_EQ(dialog.sgprice2->horizontalHeaderItem(2)->text(), QStringLiteral("Price [$/h]"));
    EXPECT_EQ(dialog.sgprice3->horizontalHeaderItem(0)->text(), QStringLiteral("From [h]"));
    EXPECT_TRUE(Find<QCheckBox>("cbprintedpages")->isChecked());
    EXPECT_EQ(EditOf("epriceperpagem")->text(), QStringLiteral("1.5"));
    EXPECT_EQ(EditOf("epriceperpagec")->text(), QStringLiteral("4"));
    EXPECT_TRUE(EditOf("epriceperpagem")->isEnabled());
    EXPECT_EQ(Find<QLabel>("lcurrencypm")->text(), QStringLiteral("$"));

    EXPECT_TRUE(Find<QCheckBox>("cbvat")->isChecked());
    EXPECT_EQ(EditOf("evat1")->text(), QStringLiteral("7.5"));
    EXPECT_EQ(EditOf("evat2")->text(), QStringLiteral("21"));
    EXPECT_TRUE(Find<QCheckBox>("cbdualcurrency")->isChecked());
    EXPECT_EQ(EditOf("edccurrency")->text(), QStringLiteral("USD"));
    EXPECT_EQ(EditOf("edcrate")->text(), QStringLiteral("24.35"));
    EXPECT_EQ(Find<QComboBox>("cbdcrounding")->currentText(), QStringLiteral("0.01"));
    EXPECT_EQ(EditOf("eititle")->text(), QStringLiteral("Computer time"));
    EXPECT_EQ(Find<QComboBox>("cbivat")->currentText(), QStringLiteral("1"));
    EXPECT_EQ(EditOf("eptitlem")->text(), QStringLiteral("Print (BW)"));
    EXPECT_EQ(EditOf("eptitlec")->text(), QStringLiteral("Print (Color)"));
    EXPECT_EQ(Find<QComboBox>("cbpvat")->currentText(), QStringLiteral("0"));
    EXPECT_EQ(Find<QPlainTextEdit>("mbheader")->toPlainText(), QStringLiteral("Acme Games\nMain Street 1"));
    EXPECT_EQ(Find<QPlainTextEdit>("mbfooter")->toPlainText(), QStringLiteral("See you"));
    EXPECT_EQ(EditOf("ercash")->text(), QStringLiteral("Change"));
    EXPECT_EQ(EditOf("erpriceunit")->text(), QStringLiteral("Price/unit"));
    EXPECT_EQ(Find<QComboBox>("cbfont")->currentText(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(EditOf("esize")->text(), QStringLiteral("12"));

    ASSERT_EQ(dialog.qdiscount->rowCount(), 2);
    EXPECT_EQ(dialog.qdiscount->index(0, 0).data().toString(), QStringLiteral("Regulars"));
    EXPECT_EQ(dialog.qdiscount->index(0, 1).data().toString(), QStringLiteral("12.5%"));
    EXPECT_EQ(dialog.qdiscount->index(0, 1).data(Qt::EditRole).toString(), QStringLiteral("12.5"));
    ASSERT_EQ(dialog.qcardtype->rowCount(), 1);
    EXPECT_EQ(dialog.qcardtype->index(0, 1).data().toString(), QStringLiteral("600"));
    EXPECT_EQ(dialog.qcardtype->index(0, 2).data().toString(), QStringLiteral("$450.00"));
    EXPECT_EQ(dialog.qcardtype->index(0, 2).data(Qt::EditRole).toString(), QStringLiteral("450"));
    ASSERT_EQ(dialog.qpricelist->rowCount(), 3);
    EXPECT_EQ(dialog.qpricelist->index(0, 1).data().toString(), QStringLiteral("Cola 0.5 l"));
    EXPECT_EQ(dialog.qpricelist->index(2, 3).data().toString(), QStringLiteral("$1.20"));

    // A look at every page.
    const char* pages[] = {"tscommon", "tspricepolicy", "tsdiscounts", "tsbilling", "tspricelist"};
    for (const char* page : pages) {
        dialog.pagecontrol->setCurrentWidget(Find<QWidget>(page));
        QApplication::processEvents();
        EXPECT_TRUE(
            testsupport::SaveArtifact(&dialog, QStringLiteral("config-%1.png").arg(QLatin1String(page))));
    }
}

} // namespace
