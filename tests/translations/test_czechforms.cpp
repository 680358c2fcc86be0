// The main forms of the three programs with their Czech modules: every text
// they look up is in the module, no text is cut off, and a picture of each
// is saved.
#include "client/f_logout.h"
#include "client/f_lumora.h"
#include "client/f_lumoraconfig.h"
#include "client/f_lumoraout.h"
#include "client/f_messagereceive.h"
#include "client/u_clientconfig.h"
#include "common/messagebox.h"
#include "common/qklang.h"
#include "common/u_dbpassword.h"
#include "server/admin/f_configuration.h"
#include "server/admin/f_export.h"
#include "server/admin/f_menuitem.h"
#include "server/admin/f_receipt.h"
#include "server/admin/f_review.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_billsmerge.h"
#include "server/billing/f_cardnew.h"
#include "server/billing/f_cards.h"
#include "server/billing/f_edititem.h"
#include "server/billing/f_pay.h"
#include "server/billing/f_print.h"
#include "server/console/f_about.h"
#include "server/console/f_computer.h"
#include "server/console/f_database.h"
#include "server/console/f_lumoraserver.h"
#include "server/console/f_messagesend.h"
#include "server/console/f_move.h"
#include "server/console/f_password.h"
#include "server/console/f_passwordchange.h"
#include "server/console/f_pricetest.h"
#include "server/console/f_switch.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "setup/f_main.h"
#include "tests/setup/setupfixture.h"
#include "tests/support/testdatabase.h"
#include "tests/support/teststation.h"
#include "tests/support/testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTranslator>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace {

// Sees every text the program looks up and notes those of our own units
// (not Qt's) that the module does not translate. It translates nothing
// itself: the module installed before it does.
class MissingTexts : public QTranslator {
public:
    // The same .csy file is loaded a second time here, only to ask whether each looked-up text has
    // a translation.
    explicit MissingTexts(const QString& module) { m_loaded = m_module.load(module); }
    bool Loaded() const { return m_loaded; }

    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        const QString ctx = QString::fromUtf8(context);
        // Contexts such as QDialogButtonBox count as Qt's own: a Q followed by a capital letter.
        const bool qtOwn = ctx.size() > 1 && ctx.at(0) == QLatin1Char('Q') && ctx.at(1).isUpper();
        // Empty and null source texts are skipped; n is passed through, so plural forms are looked
        // up as the program would look them up.
        if (!qtOwn && source && *source && m_module.translate(context, source, disambiguation, n).isEmpty())
            m_missing.insert(ctx + QStringLiteral(": \"") + QString::fromUtf8(source) + QLatin1Char('"'));
        // Qt asks translators from the last installed to the first and uses the first non-empty
        // answer, so the module installed earlier still supplies the real text.
        return {};
    }
    // Answers false although it holds no messages of its own.
    bool isEmpty() const override { return false; }
    QStringList Missing() const {
        QStringList list(m_missing.begin(), m_missing.end());
        list.sort();
        return list;
    }

private:
    QTranslator m_module;
    bool m_loaded = false;
    // Mutable because translate is const; the set keeps each context and text once, however often
    // it is looked up.
    mutable QSet<QString> m_missing;
};

// The texts of the form that do not fit their widgets: labels, buttons,
// group box titles, tabs and column titles.
QStringList CutTexts(QWidget* form) {
    QStringList cut;
    // Names a cut widget by its object name, or by its class name when it has none.
    const auto note = [&](QWidget* widget, const QString& text) {
        cut << (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                               : widget->objectName()) +
                   QStringLiteral(": \"") + text + QLatin1Char('"');
    };
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        // Hidden widgets, including those on tab pages not shown, are not measured.
        if (!widget->isVisibleTo(form))
            continue;
        const QFontMetrics metrics(widget->font());
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Wrapped labels never overflow sideways, and rich text would be measured with its
            // markup.
            if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText)
                continue;
            int width = 0;
            // Each line of a multi-line label counts alone: "Cena\nCelkem" needs the width of the
            // wider line.
            for (const QString& line : label->text().split(QLatin1Char('\n')))
                width = qMax(width, metrics.horizontalAdvance(line));
            if (width > label->contentsRect().width())
                note(label, label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // The text and the icon within the frame (a check box's or radio
            // button's indicator counts as its icon).
            if (button->text().isEmpty())
                continue;
            QString text = button->text();
            // The mnemonic marker takes no room on screen.
            text.remove(QLatin1Char('&'));
            // With an icon beside the text, a text 80 wide needs 80 + 6 + 16 + 4 = 106 for a
            // 16-pixel icon, so it is cut on a button 100 wide.
            int need = metrics.horizontalAdvance(text) + 6;
            auto* tool = qobject_cast<QToolButton*>(button);
            if (tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
                need = qMax(need, button->iconSize().width() + 6);
            else if (!button->icon().isNull() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonTextOnly))
                need += button->iconSize().width() + 4;
            // The indicator of a check box or radio button counts as 20 pixels.
            if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
                need += 20;
            if (need > button->width())
                note(button, button->text());
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            // 16 pixels are allowed for the frame around the title.
            if (metrics.horizontalAdvance(box->title()) + 16 > box->width())
                note(box, box->title());
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            // Only tabs that show are measured, each against its own tab rectangle.
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i) &&
                    tabs->tabRect(i).width() < metrics.horizontalAdvance(tabs->tabText(i)))
                    note(tabs, tabs->tabText(i));
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            if (header->orientation() != Qt::Horizontal || header->isHidden())
                continue;
            for (int i = 0; i < header->count(); ++i) {
                const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
                // Hidden and zero-width sections are skipped; the text needs 4 pixels beyond its
                // own width.
                if (!header->isSectionHidden(i) && header->sectionSize(i) > 0 &&
                    header->sectionSize(i) < metrics.horizontalAdvance(text) + 4)
                    note(header, text);
            }
        }
    }
    return cut;
}

// A program's Czech module loaded as the program itself loads it, with the
// watcher of missing texts on top, and the Czech locale; all go at the end.
class Czech {
public:
    explicit Czech(const QString& program)
        : m_missing(testsupport::BinDir() + QLatin1Char('/') + program + QStringLiteral(".csy")) {
        // The Czech locale, so numbers and dates are formatted as the program formats them in
        // Czech.
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
        // The module is looked up beside this program path, in the build's bin folder.
        SetProgramPathForTesting(testsupport::BinDir() + QLatin1Char('/') + program);
        // Counts as loaded only when both the program's own loading and the watcher's copy
        // succeed; the watcher is installed after the module, so it is asked first.
        m_loaded = LoadLanguageModule(QStringLiteral("csy")) && m_missing.Loaded();
        QCoreApplication::installTranslator(&m_missing);
    }
    ~Czech() {
        // Undone in reverse order, ending in the C locale so later tests are unaffected.
        QCoreApplication::removeTranslator(&m_missing);
        UnloadLanguageModule();
        SetProgramPathForTesting(QString());
        QLocale::setDefault(QLocale::c());
    }
    bool Loaded() const { return m_loaded; }
    QStringList Missing() const { return m_missing.Missing(); }

private:
    MissingTexts m_missing;
    bool m_loaded = false;
};

// Shows the form at its own size, saves its picture and checks its texts;
// a form with pages does so on each page.
void Check(QWidget* form, const QString& picture) {
    // Shown and events processed first, so the layouts have given every widget its size before
    // anything is measured.
    form->show();
    QApplication::processEvents();
    QStringList cut = CutTexts(form);
    EXPECT_TRUE(testsupport::SaveArtifact(form, picture));
    int page = 0;
    for (QTabWidget* tabs : form->findChildren<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            // A tab widget on a page that is not shown is skipped whole.
            if (!tabs->isVisibleTo(form))
                break;
            if (!tabs->isTabVisible(i))
                continue;
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            cut << CutTexts(form);
            QString name = picture;
            // The copy in name is needed because replace changes it in place: "cs_review.png" with
            // three pages gives cs_review_1.png to cs_review_3.png, and the count runs on across
            // all tab widgets of the form.
            EXPECT_TRUE(testsupport::SaveArtifact(
                form, name.replace(QStringLiteral(".png"), QStringLiteral("_%1.png").arg(++page))));
        }
    }
    // The same cut shows on every page, so each one is reported once.
    cut.removeDuplicates();
    EXPECT_TRUE(cut.isEmpty()) << picture.toStdString() << " cuts:\n  "
                               << cut.join(QStringLiteral("\n  ")).toStdString();
}

// Makes a form of the class with no parent.
template <class T> std::function<QWidget*()> Make() {
    return [] {
        // No parent, so the unique_ptr in the test owns and deletes it.
        return new T();
    };
}

void ExpectAllTranslated(const QStringList& missing) {
    EXPECT_TRUE(missing.isEmpty()) << "texts without a Czech translation:\n  "
                                   << missing.join(QStringLiteral("\n  ")).toStdString();
}

} // namespace

TEST(CzechForms, ServerConsoleBillPaymentAndPrintSetup) {
    Czech czech(QStringLiteral("lumorasrv"));
    ASSERT_TRUE(czech.Loaded());
    // Drops any boxes shown before this test.
    msgbox::TakeShown();
    // As the program does once its module is loaded: the settings' defaults
    // in its language.
    ResetServerConfig();
    EXPECT_EQ(ServerConfig.ReceiptPriceUnit, QStringLiteral("Cena/ks"));

    // A room: PC1 in session with a bill, PC2 never used.
    const uint16_t port = testsupport::FreePort();
    const QString ini = testsupport::TempRoot() + QStringLiteral("/czech-lumorasrv.ini");
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Only the port is set, a free one, so the console's listener does not clash with other
        // tests.
        file.write("PORT=" + QByteArray::number(port) + "\r\n");
    }
    testsupport::TestDatabase database;
    // The password is the one the program derives from this ini file, so the console can open the
    // database.
    ASSERT_TRUE(database.Create(QStringLiteral("czech-XXXXXX"), DatabasePasswordFor(ini)));
    data = database.Data();
    tstoredstate pc1;
    // Logged in 25 minutes ago: 25/1440 of a day.
    pc1.Login = lumoraclock::Now() - 25.0 / 1440;
    // Bill -1 matches the BILL row inserted below.
    pc1.BillNo = -1;
    data->WriteComputerState(QStringLiteral("PC1"), ComputerStateText(pc1));
    data->WriteComputerState(QStringLiteral("PC2"), ComputerStateText({}));
    // Connected before the insert, which runs on data->database.
    data->Connect();
    db::Query query(data->database, QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (-1, 'PC1')"));
    query.Execute();

    {
        // Made once both states and the bill are in the database.
        auto window = std::make_unique<Tflumorasrv>(ini);
        window->resize(800, 500);
        testsupport::TestStation station1(port, "PC1"), station2(port, "PC2");
        // Each station must have received its line before the picture is taken: LOGIN for PC1, PAY
        // for PC2.
        ASSERT_TRUE(station1.WaitFor("LOGIN") && station2.WaitFor("PAY"));
        Check(window.get(), QStringLiteral("cs_lumorasrv.png"));
        EXPECT_EQ(window->pagecontrol->tabText(0), QStringLiteral("Počítače"));

        tcomputer* computer = FindComputer(QStringLiteral("PC1"));
        ASSERT_NE(computer, nullptr);
        Tfbill* bill = FindBillByComputer(computer);
        ASSERT_NE(bill, nullptr);
        Check(bill, QStringLiteral("cs_bill.png"));

        Tfpay pay;
        // 125 whole money units, so the form shows a real amount.
        pay.SetAmount(125 * MoneyOne);
        Check(&pay, QStringLiteral("cs_pay.png"));
        pay.hide();

        Tfprint print;
        Check(&print, QStringLiteral("cs_printsetup.png"));
        print.hide();

        // The dialogs of the console and the bills, each as it opens.
        const std::pair<const char*, std::function<QWidget*()>> dialogs[] = {
            {"cs_configuration.png", Make<Tfconfig>()},
            {"cs_menuitem.png", Make<Tfmenuitem>()},
            {"cs_receipt.png", Make<Tfreceipt>()},
            {"cs_session.png", Make<Tfcomputer>()},
            {"cs_move.png", Make<Tfmove>()},
            {"cs_switch.png", Make<Tfswitch>()},
            {"cs_password.png", Make<Tfpassword>()},
            {"cs_passwordchange.png", Make<Tfpasswordchange>()},
            {"cs_messagesend.png", Make<Tfmessagesend>()},
            {"cs_about.png", Make<Tfabout>()},
            {"cs_database.png", Make<Tfdatabase>()},
            {"cs_pricetest.png", Make<Tfpricetest>()},
            {"cs_cards.png", Make<Tfcards>()},
            {"cs_cardnew.png", Make<Tfcardnew>()},
            {"cs_billsmerge.png", Make<Tfbillsmerge>()},
            {"cs_edititem.png",
             [] {
                 // A name, a count of 2 and a price of 25 units.
                 return new Tfedititem(QStringLiteral("Espresso"), 2, 25 * MoneyOne);
             }},
        };
        // Each dialog is made, checked and hidden, then deleted before the next one is made.
        for (const auto& [picture, make] : dialogs) {
            std::unique_ptr<QWidget> dialog(make());
            Check(dialog.get(), QString::fromLatin1(picture));
            dialog->hide();
        }

        // The review window the console made at its start, on every page,
        // and its export dialog.
        Tfreview* review = CreateReviewWindow(window.get());
        ASSERT_NE(review, nullptr);
        Check(review, QStringLiteral("cs_review.png"));
        {
            // Parented to the review window and destroyed at the end of the block, before the
            // review is hidden.
            Tfexport exportDialog(review);
            Check(&exportDialog, QStringLiteral("cs_export.png"));
            exportDialog.hide();
        }
        review->hide();

        // The grids and messages of the engine.
        EXPECT_EQ(ResText(rsStateLoggedIn), QStringLiteral("Přihlášen"));
        // Looks up every resource text once, ids 0 to rsCount - 1, so the watcher also sees those
        // that no form showed.
        for (int id = 0; id < rsCount; ++id)
            ResText(tres(id));
        // Bills are cleared while the console still exists.
        BillList.Clear();
    }
    // The global state this test set up is reset after the console has gone, so later tests start
    // from defaults.
    ComputerList.Clear();
    ResetServerConfig();
    ResetPriceScheme();
    data = nullptr;
    // Boxes shown during the test are dropped.
    msgbox::TakeShown();
    // Checked last, so texts looked up while tearing down count too.
    ExpectAllTranslated(czech.Missing());
}

TEST(CzechForms, StationLockScreenInfoWindowAndConfiguration) {
    Czech czech(QStringLiteral("lumora"));
    ASSERT_TRUE(czech.Loaded());
    const QString ini = testsupport::TempRoot() + QStringLiteral("/czech-lumora.ini");
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A server address and a free port with no server started, read by the station forms.
        file.write("server=127.0.0.1\r\nport=" + QByteArray::number(testsupport::FreePort()) + "\r\n");
    }
    // The station forms read their settings from this file until it is reset below.
    SetClientConfigFileName(ini);
    {
        Tflumoraconfig config;
        Check(&config, QStringLiteral("cs_lumoraconfig.png"));
        config.hide();

        Tflogout logout;
        Check(&logout, QStringLiteral("cs_logout.png"));
        logout.hide();
        // The info window is made on the logout form.
        Tflumoraout info(&logout);
        Check(&info, QStringLiteral("cs_lumoraout.png"));
        info.hide();

        // QPointer turns null once the form deletes itself, so the pointer is never left dangling.
        QPointer<Tfmessagereceive> message = new Tfmessagereceive(); // deletes itself when closed
        Check(message, QStringLiteral("cs_message.png"));
        message->close();

        Tflumora lock(true);
        lock.resize(1024, 768);
        Check(&lock, QStringLiteral("cs_lockscreen.png"));
        lock.hide();
    }
    SetClientConfigFileName(QString());
    ExpectAllTranslated(czech.Missing());
}

// The installer starts in English and switches to Czech at once when Czech
// is chosen on its first page; then each page of the wizard in Czech.
TEST(CzechForms, InstallerSwitchesToCzechAtOnce) {
    SKIP_UNLESS_ROOT("the installer goes on to its type page only as root");
    setuptest::SetupRoot root;
    ASSERT_TRUE(root.CopyMedia());
    root.InitState();
    // The installer looks up its module beside this path in the copied media.
    SetProgramPathForTesting(root.Media() + QStringLiteral("setup"));
    // No Czech module is loaded yet; the watcher only compares looked-up texts against setup.csy.
    MissingTexts missing(testsupport::BinDir() + QStringLiteral("/setup.csy"));
    ASSERT_TRUE(missing.Loaded());
    // Installed while the installer still runs in English, so it sees the texts looked up both
    // before and after the switch.
    QCoreApplication::installTranslator(&missing);
    {
        Tfmain window;
        window.show();
        EXPECT_EQ(window.bnext->text(), QStringLiteral("Next >"));
        window.rbczech->click();
        window.bnext->click();
        // After Next with Czech chosen, the texts change at once.
        EXPECT_EQ(window.bnext->text(), QStringLiteral("Další >"));
        EXPECT_EQ(window.llabel->text(), QStringLiteral("Vyberte typ instalace"));
        EXPECT_EQ(window.bexit->text(), QStringLiteral("Konec"));
        Check(&window, QStringLiteral("cs_setup_type.png"));
        // Back on the language page, now in Czech.
        window.bback->click();
        Check(&window, QStringLiteral("cs_setup_language.png"));
        window.bnext->click();
        // A server installation goes from the type page on to the license page.
        window.rbserver->click();
        window.bnext->click();
        EXPECT_EQ(window.CurrentPage(), window.plicense);
        Check(&window, QStringLiteral("cs_setup_license.png"));
        window.rbagree->click();
        window.bnext->click();
        EXPECT_EQ(window.CurrentPage(), window.pcompany);
        Check(&window, QStringLiteral("cs_setup_company.png"));
    }
    QCoreApplication::removeTranslator(&missing);
    // Unloads the Czech module loaded during the test.
    UnloadLanguageModule();
    SetProgramPathForTesting(QString());
    ExpectAllTranslated(missing.Missing());
}
