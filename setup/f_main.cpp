/*
 * Drives an installation wizard window whose four pages (language, installation type, license,
 * company and password) share one grid cell, so only the page ShowPage leaves visible is current
 * and CurrentPage finds it by that. Back and Next move along that order through the Show...Page
 * methods, each of which sets which of Back, Next and Finish are enabled; the radio handlers then
 * adjust Next and Finish to the chosen action. Finish hands the chosen action, the trimmed company
 * name, the password and both databases to the free PerformSelected. Every button handler runs
 * inside Guarded, so an exception shows a box and leaves the wizard open. While the window exists
 * it holds installerhooks::terminate, so a terminate request closes it without the confirmation
 * question.
 */
#include "setup/f_main.h"

#include "client/qkwinnt.h"
#include "common/qklang.h"
#include "common/u_shared.h"
#include "setup/qkinstall.h"
#include "setup/u_messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The fixed size of the wizard window in pixels; ResetWizardSize applies it again after each
// language switch.
constexpr int clientWidth = 424;
constexpr int clientHeight = 320;

// Runs a handler; an error shows the standard exception box and the wizard
// stays.
template <class F> void Guarded(F&& handler) {
    // Catching here keeps an exception from leaving a Qt slot or event handler; the catch-all
    // covers throws that are not std::exception.
    try {
        handler();
    } catch (const std::exception& error) {
        ShowExceptionBox(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowExceptionBox(QStringLiteral("Unknown error"));
    }
}

// The flags of the language page, drawn at 32 x 32 (a 3:2 flag centred).
QPixmap EnglishFlag() {
    // The pixmap is square while the flag rectangle r is 32 x 22 at y 5, which leaves 5
    // transparent rows above and below (5 + 22 = 27, 32 - 27 = 5).
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r(0, 5, 32, 22);
    // Clipping to r keeps the thick diagonal pens out of the transparent margin; it is switched
    // off before the grey border is drawn.
    p.setClipRect(r);
    p.fillRect(r, QColor(0x01, 0x21, 0x69));
    // Each diagonal is drawn 5 px wide in white and then 2 px wide in red over it; the +1 offsets
    // carry the lines to the far edge pixel of r.
    p.setPen(QPen(Qt::white, 5));
    p.drawLine(r.topLeft(), r.bottomRight() + QPoint(1, 1));
    p.drawLine(r.bottomLeft() + QPoint(0, 1), r.topRight() + QPoint(1, 0));
    p.setPen(QPen(QColor(0xC8, 0x10, 0x2E), 2));
    p.drawLine(r.topLeft(), r.bottomRight() + QPoint(1, 1));
    p.drawLine(r.bottomLeft() + QPoint(0, 1), r.topRight() + QPoint(1, 0));
    // The white bands (6 px) go down before the narrower red bands (4 px) on top, so 1 px of white
    // shows on each side: columns 13 to 18 white with 14 to 17 red, rows 13 to 18 white with 14 to
    // 17 red (r.top() 5 plus 8 and 9).
    p.fillRect(QRect(13, r.top(), 6, r.height()), Qt::white);
    p.fillRect(QRect(0, r.top() + 8, 32, 6), Qt::white);
    p.fillRect(QRect(14, r.top(), 4, r.height()), QColor(0xC8, 0x10, 0x2E));
    p.fillRect(QRect(0, r.top() + 9, 32, 4), QColor(0xC8, 0x10, 0x2E));
    p.setClipping(false);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::NoBrush);
    // The rectangle is shrunk by one on the right and bottom because a 1 px pen outlining a QRect
    // draws one pixel past its width and height.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    return pixmap;
}

QPixmap CzechFlag() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r(0, 5, 32, 22);
    // With a height of 22 each stripe is 11 rows; the lower one takes the height minus the half,
    // so an odd height would still fill r.
    p.fillRect(QRect(r.left(), r.top(), r.width(), r.height() / 2), Qt::white);
    p.fillRect(QRect(r.left(), r.top() + r.height() / 2, r.width(), r.height() - r.height() / 2),
               QColor(0xD7, 0x14, 0x1A));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x11, 0x45, 0x7E));
    // The wedge runs from both left corners to x 16, half the width, at the vertical middle (5 +
    // 11 = 16); bottom() + 1 is used because QRect::bottom is one less than top plus height.
    const QPointF wedge[3] = {QPointF(r.left(), r.top()), QPointF(r.left() + 16, r.top() + r.height() / 2.0),
                              QPointF(r.left(), r.bottom() + 1)};
    p.drawPolygon(wedge, 3);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    return pixmap;
}

// Parents the button to its page and names it; its text is set later by Retranslate.
QRadioButton* Radio(QWidget* parent, const char* name) {
    auto* button = new QRadioButton(parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

// The base handler runs first; clicked is emitted only for a left release still inside the label,
// so pressing and dragging off cancels the click.
void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

// Builds every widget, connects the handlers and takes the terminate hook, then Retranslate sets
// the texts before FormCreate sizes and places the window.
Tfmain::Tfmain(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("fmain"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // Header.
    plabel = new QFrame(this);
    plabel->setObjectName(QStringLiteral("plabel"));
    plabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    plabel->setFixedHeight(37);
    plabel->setAutoFillBackground(true);
    // The header background takes the palette's Base colour, the one text fields use, instead of
    // the window colour, so the header band stands apart.
    QPalette headerPalette = plabel->palette();
    headerPalette.setColor(QPalette::Window, headerPalette.color(QPalette::Base));
    plabel->setPalette(headerPalette);
    llabel = new QLabel(plabel);
    llabel->setObjectName(QStringLiteral("llabel"));
    QFont bold = llabel->font();
    bold.setBold(true);
    llabel->setFont(bold);
    ilabel = new QLabel(plabel);
    ilabel->setObjectName(QStringLiteral("ilabel"));
    ilabel->setFixedSize(32, 32);
    // The header icon is the style's standard computer icon at the label's fixed 32 x 32.
    ilabel->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    auto* headerLayout = new QHBoxLayout(plabel);
    headerLayout->setContentsMargins(10, 1, 4, 1);
    headerLayout->addWidget(llabel, 1);
    headerLayout->addWidget(ilabel);

    // Pages.
    panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("panel"));
    auto* panelLayout = new QGridLayout(panel);
    panelLayout->setContentsMargins(0, 0, 8, 0);

    planguage = new QWidget(panel);
    planguage->setObjectName(QStringLiteral("planguage"));
    ienglish = new TClickLabel(planguage);
    ienglish->setObjectName(QStringLiteral("ienglish"));
    ienglish->setPixmap(EnglishFlag());
    ienglish->setCursor(Qt::PointingHandCursor);
    iczech = new TClickLabel(planguage);
    iczech->setObjectName(QStringLiteral("iczech"));
    iczech->setPixmap(CzechFlag());
    iczech->setCursor(Qt::PointingHandCursor);
    rbenglish = Radio(planguage, "rbenglish");
    // English is the default; ShowLanguagePage checks Czech instead when SetupLanguage is Czech.
    rbenglish->setChecked(true);
    rbczech = Radio(planguage, "rbczech");
    auto* languageLayout = new QGridLayout(planguage);
    languageLayout->setContentsMargins(60, 40, 20, 20);
    languageLayout->setHorizontalSpacing(12);
    languageLayout->setVerticalSpacing(16);
    languageLayout->addWidget(ienglish, 0, 0);
    languageLayout->addWidget(rbenglish, 0, 1);
    languageLayout->addWidget(iczech, 1, 0);
    languageLayout->addWidget(rbczech, 1, 1);
    languageLayout->setColumnStretch(1, 1);
    languageLayout->setRowStretch(2, 1);

    pselect = new QWidget(panel);
    pselect->setObjectName(QStringLiteral("pselect"));
    rbserver = Radio(pselect, "rbserver");
    rbclient = Radio(pselect, "rbclient");
    rbuninstall = Radio(pselect, "rbuninstall");
    for (QRadioButton* button : {rbserver, rbclient, rbuninstall}) {
        QFont larger = button->font();
        larger.setPointSizeF(larger.pointSizeF() * 1.25); // 10 pt beside 8 pt
        button->setFont(larger);
    }
    gbstatus = new QGroupBox(pselect);
    gbstatus->setObjectName(QStringLiteral("gbstatus"));
    lstatus = new QLabel(gbstatus);
    lstatus->setObjectName(QStringLiteral("lstatus"));
    lstatus->setFont(bold);
    auto* statusLayout = new QVBoxLayout(gbstatus);
    statusLayout->addWidget(lstatus);
    auto* selectLayout = new QVBoxLayout(pselect);
    selectLayout->setContentsMargins(40, 24, 40, 8);
    selectLayout->setSpacing(10);
    selectLayout->addWidget(rbserver);
    selectLayout->addWidget(rbclient);
    selectLayout->addWidget(rbuninstall);
    selectLayout->addSpacing(10);
    selectLayout->addWidget(gbstatus);
    selectLayout->addStretch(1);

    plicense = new QWidget(panel);
    plicense->setObjectName(QStringLiteral("plicense"));
    relicense = new QTextBrowser(plicense);
    relicense->setObjectName(QStringLiteral("relicense"));
    relicense->setReadOnly(true);
    relicense->setOpenLinks(false);
    relicense->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette licensePalette = relicense->palette();
    // The license view is given the button colour as its base, so the read-only text does not look
    // editable.
    licensePalette.setColor(QPalette::Base, licensePalette.color(QPalette::Button));
    relicense->setPalette(licensePalette);
    rbagree = Radio(plicense, "rbagree");
    rbdonotagree = Radio(plicense, "rbdonotagree");
    // ShowAgreementPage checks this again on each visit, so going on from the license page always
    // needs a fresh acceptance.
    rbdonotagree->setChecked(true);
    auto* licenseLayout = new QVBoxLayout(plicense);
    licenseLayout->setContentsMargins(8, 8, 8, 0);
    licenseLayout->setSpacing(4);
    licenseLayout->addWidget(relicense, 1);
    licenseLayout->addWidget(rbagree);
    licenseLayout->addWidget(rbdonotagree);

    pcompany = new QWidget(panel);
    pcompany->setObjectName(QStringLiteral("pcompany"));
    lcompany = new QLabel(pcompany);
    lcompany->setObjectName(QStringLiteral("lcompany"));
    lpasswordp = new QLabel(pcompany);
    lpasswordp->setObjectName(QStringLiteral("lpasswordp"));
    lpasswordc = new QLabel(pcompany);
    lpasswordc->setObjectName(QStringLiteral("lpasswordc"));
    ecompany = new QLineEdit(pcompany);
    ecompany->setObjectName(QStringLiteral("ecompany"));
    epasswordp = new QLineEdit(pcompany);
    epasswordp->setObjectName(QStringLiteral("epasswordp"));
    // Both password entries hide their text; bfinishClick compares them exactly as typed.
    epasswordp->setEchoMode(QLineEdit::Password);
    epasswordc = new QLineEdit(pcompany);
    epasswordc->setObjectName(QStringLiteral("epasswordc"));
    epasswordc->setEchoMode(QLineEdit::Password);
    // The buddies let each label's mnemonic move the focus to its entry.
    lcompany->setBuddy(ecompany);
    lpasswordp->setBuddy(epasswordp);
    lpasswordc->setBuddy(epasswordc);
    auto* companyLayout = new QGridLayout(pcompany);
    companyLayout->setContentsMargins(40, 30, 40, 8);
    companyLayout->setVerticalSpacing(12);
    companyLayout->addWidget(lcompany, 0, 0);
    companyLayout->addWidget(ecompany, 0, 1);
    companyLayout->addWidget(lpasswordp, 1, 0);
    companyLayout->addWidget(epasswordp, 1, 1);
    companyLayout->addWidget(lpasswordc, 2, 0);
    companyLayout->addWidget(epasswordc, 2, 1);
    companyLayout->setColumnStretch(1, 1);
    companyLayout->setRowStretch(3, 1);

    stweb = new TClickLabel(panel);
    stweb->setObjectName(QStringLiteral("stweb"));
    // stwebClick passes this same text to OpenLinkAsUser, so the label text is what gets opened.
    stweb->setText(PublisherText);
    stweb->setCursor(Qt::PointingHandCursor);
    QFont linkFont = stweb->font();
    linkFont.setUnderline(true);
    stweb->setFont(linkFont);
    QPalette linkPalette = stweb->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    stweb->setPalette(linkPalette);

    // All four pages share cell 0,0 of the panel grid and start hidden; ShowPage shows one, and
    // CurrentPage relies on no more than one being shown.
    for (QWidget* page : {planguage, pselect, plicense, pcompany}) {
        panelLayout->addWidget(page, 0, 0);
        page->hide();
    }
    // The link sits under the pages at the bottom right, and the stretch on row 0 keeps the pages
    // filling the panel.
    panelLayout->addWidget(stweb, 1, 0, Qt::AlignRight | Qt::AlignBottom);
    panelLayout->setRowStretch(0, 1);

    // Buttons.
    bevel1 = new QFrame(this);
    bevel1->setObjectName(QStringLiteral("bevel1"));
    bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    bexit = new QPushButton(this);
    bexit->setObjectName(QStringLiteral("bexit"));
    bback = new QPushButton(this);
    bback->setObjectName(QStringLiteral("bback"));
    bnext = new QPushButton(this);
    bnext->setObjectName(QStringLiteral("bnext"));
    bfinish = new QPushButton(this);
    bfinish->setObjectName(QStringLiteral("bfinish"));
    bfinish->setFont(bold);
    for (QPushButton* button : {bexit, bback, bnext, bfinish})
        button->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 8);
    buttons->addWidget(bexit);
    buttons->addStretch(1);
    buttons->addWidget(bback);
    buttons->addWidget(bnext);
    buttons->addSpacing(8);
    buttons->addWidget(bfinish);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(plabel);
    layout->addWidget(panel, 1);
    layout->addSpacing(4);
    layout->addWidget(bevel1);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(bnext, &QPushButton::clicked, this, &Tfmain::bnextClick);
    connect(bback, &QPushButton::clicked, this, &Tfmain::bbackClick);
    connect(bfinish, &QPushButton::clicked, this, &Tfmain::bfinishClick);
    connect(bexit, &QPushButton::clicked, this, &Tfmain::bexitClick);
    for (QRadioButton* button : {rbserver, rbclient, rbuninstall})
        connect(button, &QRadioButton::clicked, this, &Tfmain::rbselectClick);
    for (QRadioButton* button : {rbagree, rbdonotagree})
        connect(button, &QRadioButton::clicked, this, &Tfmain::rbagreeClick);
    connect(ienglish, &TClickLabel::clicked, this, &Tfmain::ienglishClick);
    connect(iczech, &TClickLabel::clicked, this, &Tfmain::iczechClick);
    connect(stweb, &TClickLabel::clicked, this, &Tfmain::stwebClick);

    // The previous hook is kept for the destructor to restore; until then a terminate request runs
    // Terminate on this window through the captured this.
    m_savedTerminate = installerhooks::terminate;
    installerhooks::terminate = [this] {
        Terminate();
    };

    // No page is visible yet, so Retranslate sets only the texts and leaves the header empty;
    // FormCreate then sets the size and position.
    Retranslate();
    FormCreate();
}

Tfmain::~Tfmain() {
    // The hook is restored first so nothing can call into this window while it is being destroyed;
    // both databases are closed after it.
    installerhooks::terminate = m_savedTerminate;
    database.Close();
    databasebak.Close();
}

void Tfmain::FormCreate() {
    ResetWizardSize();
    // Centres the window on its screen's available area once the fixed size is set; without a
    // screen the position is left alone.
    if (const QScreen* desktop = screen())
        move(desktop->availableGeometry().center() - rect().center());
    // Only a Czech system language changes SetupLanguage here; ShowLanguagePage reads it to
    // preselect the radio button.
    if (QLocale::system().language() == QLocale::Czech)
        SetupLanguage = LCID_CZECH;
}

void Tfmain::ResetWizardSize() {
    setFixedSize(clientWidth, clientHeight);
    // The header is cleared while the window is resized; ShowPage sets it again for the next page.
    llabel->clear();
}

void Tfmain::Retranslate() {
    // Without SourceVersion the title is the setup name alone; otherwise the version follows it in
    // brackets.
    if (SourceVersion.isEmpty())
        setWindowTitle(tr("Lumora setup"));
    else
        setWindowTitle(tr("%1 (version %2)").arg(tr("Lumora setup"), SourceVersion));
    rbenglish->setText(tr("English"));
    rbczech->setText(tr("Czech"));
    rbserver->setText(tr("Install Lumora Server"));
    rbclient->setText(tr("Install Lumora Client"));
    rbuninstall->setText(tr("Uninstall"));
    gbstatus->setTitle(tr(" Current status "));
    rbagree->setText(tr("I accept the terms in the license agreement"));
    rbdonotagree->setText(tr("I do not accept the terms in the license agreement"));
    lcompany->setText(tr("Company name:"));
    lpasswordp->setText(tr("Your password:"));
    lpasswordc->setText(tr("Confirmation:"));
    bexit->setText(tr("Exit"));
    bback->setText(tr("< Back"));
    bnext->setText(tr("Next >"));
    bfinish->setText(tr("Finish"));
    // Before any page is shown the header is left as it is.
    if (QWidget* page = CurrentPage())
        llabel->setText(PageHeader(page));
}

QString Tfmain::PageHeader(QWidget* page) const {
    if (page == planguage)
        return tr("Select language");
    if (page == pselect)
        return tr("Select installation type");
    if (page == plicense)
        return tr("Please read the following license agreement carefully");
    if (page == pcompany)
        return tr("Company name and operator password");
    // A page not in the list gets an empty header.
    return {};
}

void Tfmain::ShowPage(QWidget* page) {
    llabel->setText(PageHeader(page));
    for (QWidget* p : {planguage, pselect, plicense, pcompany})
        p->setVisible(p == page);
}

QWidget* Tfmain::CurrentPage() const {
    for (QWidget* p : {planguage, pselect, plicense, pcompany}) {
        // isHidden checks only the page's own hide flag, so the current page is still found while
        // the window itself is hidden, as during ChangeLanguage.
        if (!p->isHidden())
            return p;
    }
    return nullptr;
}

void Tfmain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when the window is restored
    // from minimized; only show() calls, such as the one in ChangeLanguage, run FormShow.
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
}

void Tfmain::FormShow() {
    Retranslate();
    // FirstShow keeps the language page from coming back when ChangeLanguage hides and shows the
    // window; later shows only retranslate.
    if (FirstShow) {
        FirstShow = false;
        ShowLanguagePage();
    }
}

void Tfmain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A LanguageChange event refreshes every text in place.
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
}

void Tfmain::closeEvent(QCloseEvent* event) {
    // Once m_terminated is set, any later close is accepted without asking; a yes answer sets it,
    // so a second close does not ask again.
    if (m_terminated || ConfirmBox(tr("Do you want to terminate the setup"), false)) {
        m_terminated = true;
        event->accept();
    } else {
        event->ignore();
    }
}

void Tfmain::Terminate() {
    // The flag is set first so close() passes closeEvent without the question; exit(0) then makes
    // the event loop return 0.
    m_terminated = true;
    close();
    QCoreApplication::exit(0);
}

void Tfmain::ShowLanguagePage() {
    if (SetupLanguage == LCID_CZECH)
        rbczech->setChecked(true);
    // Back is off on the first page, and Finish stays off until a later page turns it on.
    bback->setEnabled(false);
    bnext->setEnabled(true);
    bfinish->setEnabled(false);
    ShowPage(planguage);
}

void Tfmain::ChangeLanguage(uint32_t lcid) {
    // Hiding and showing around the switch makes showEvent run FormShow, which retranslates; the
    // fixed size is applied again while the window is hidden, and the type page follows in the new
    // language.
    hide();
    SwitchLanguageNow(lcid);
    ResetWizardSize();
    show();
    SetupLanguage = lcid;
    ShowTypePage();
}

void Tfmain::ShowTypePage() {
    // Without install rights the setup stops: the reason goes to the error output and to a box,
    // then Terminate ends it without the confirmation question.
    if (IsNT() && !HasInstallRights()) {
        const QString text = tr("To install/uninstall Lumora you must have administrators rights\r\n"
                                "Logoff and logon as an administrator and run the setup again\r\n\r\n"
                                "The setup will be terminated now");
        // Said on the error output too: whoever started it from a terminal
        // (without sudo) reads why, also when nobody answers the box.
        qWarning("%s", qUtf8Printable(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"))));
        ErrorBox(text);
        Terminate();
        return;
    }
    PostCloseRequest();
    rbuninstall->setEnabled(true);
    // The server is checked first, so when both are found the server is preselected with its
    // version; when neither is found, Uninstall is disabled and the status box hidden.
    if (FindInstalledServer()) {
        rbserver->setChecked(true);
        gbstatus->show();
        lstatus->setText(tr("Installed Lumora Server (version %1)").arg(InstalledVersion));
    } else if (FindInstalledClient()) {
        rbclient->setChecked(true);
        gbstatus->show();
        lstatus->setText(tr("Installed Lumora Client"));
    } else {
        rbuninstall->setEnabled(false);
        gbstatus->hide();
    }
    // With no SourceVersion only Uninstall is left: both install buttons are disabled and
    // Uninstall is checked.
    if (SourceVersion.isEmpty()) {
        rbuninstall->setChecked(true);
        rbclient->setEnabled(false);
        rbserver->setEnabled(false);
    }
    bback->setEnabled(true);
    // setChecked does not emit clicked, so rbselectClick is called here to set Next and Finish for
    // the preselected choice.
    rbselectClick();
    ShowPage(pselect);
}

void Tfmain::rbselectClick() {
    // Server and client go on with Next to the license, Uninstall finishes from this page, and
    // with nothing checked both stay off.
    if (rbserver->isChecked() || rbclient->isChecked()) {
        bnext->setEnabled(true);
        bfinish->setEnabled(false);
    } else if (rbuninstall->isChecked()) {
        bnext->setEnabled(false);
        bfinish->setEnabled(true);
    } else {
        bnext->setEnabled(false);
        bfinish->setEnabled(false);
    }
}

void Tfmain::ShowAgreementPage() {
    bback->setEnabled(true);
    bfinish->setEnabled(false);
    // Resetting to "do not accept" and calling rbagreeClick turns Next and Finish off until the
    // user accepts again.
    rbdonotagree->setChecked(true);
    rbagreeClick();
    relicense->clear();
    // SetupLanguage picks the license resource; an empty result gives an error box, but the page
    // is still shown with an empty view.
    const QString text =
        ResourceToString(QStringLiteral("RTF"), SetupLanguage == LCID_CZECH ? QStringLiteral("LICENSE_CZ")
                                                                            : QStringLiteral("LICENSE_EN"));
    if (text.isEmpty())
        ErrorBox(tr("Can not open license agreement"));
    else
        relicense->setHtml(text);
    ShowPage(plicense);
    relicense->setFocus();
}

void Tfmain::rbagreeClick() {
    // A server install goes on to the company page, so acceptance enables Next; a client install
    // ends here, so acceptance enables Finish. For example, client with acceptance gives Next off
    // and Finish on.
    if (rbserver->isChecked()) {
        bnext->setEnabled(rbagree->isChecked());
        bfinish->setEnabled(false);
    } else if (rbclient->isChecked()) {
        bnext->setEnabled(false);
        bfinish->setEnabled(rbagree->isChecked());
    } else {
        bnext->setEnabled(false);
        bfinish->setEnabled(false);
    }
}

void Tfmain::ShowCompanyPage() {
    bback->setEnabled(true);
    bnext->setEnabled(false);
    bfinish->setEnabled(true);
    // The entries are cleared first, so values from an earlier visit do not stay when no database
    // file exists or it cannot be read.
    ecompany->clear();
    epasswordc->clear();
    epasswordp->clear();
    try {
        // The database is closed before its file and password are set, and closed again after the
        // reads whichever way they end, so this page leaves it closed.
        database.Close();
        database.SetFile(InstallDir + QStringLiteral("lumorasrv.cdb"));
        database.SetPassword(SetupDatabasePassword(InstallDir));
        // The engine opens nothing here that an operator put in the folder:
        // a link at a journal's name gives way to an empty file of root's;
        // a journal someone outside the group wrote, or a schema holding
        // more than tables and indexes, is refused.
        if (database.FileExists()) {
            database.Open();
            ecompany->setText(ReadSetupConfig(database, QStringLiteral("Company")));
            epasswordp->setText(ReadSetupConfig(database, QStringLiteral("Password")));
        }
    } catch (const db::Error& error) {
        // A database that cannot be read leaves the entries empty; one
        // refused for what its folder or catalog holds says so.
        ecompany->clear();
        epasswordp->clear();
        // Only a refusal is reported, on the error output and in a box; any other database error
        // just leaves the entries empty.
        if (error.IsRefusal()) {
            qWarning("%s", qUtf8Printable(error.message()));
            ErrorBox(error.message());
        }
    } catch (...) {
        // A database that cannot be read leaves the entries empty.
    }
    database.Close();
    ShowPage(pcompany);
}

void Tfmain::bnextClick() {
    Guarded([this] {
        QWidget* page = CurrentPage();
        // Next on the language page switches the language, and ChangeLanguage then shows the type
        // page; with neither radio checked nothing happens.
        if (page == planguage) {
            if (rbenglish->isChecked())
                ChangeLanguage(LCID_ENGLISH_UK);
            else if (rbczech->isChecked())
                ChangeLanguage(LCID_CZECH);
        } else if (page == pselect) {
            if (rbserver->isChecked() || rbclient->isChecked())
                ShowAgreementPage();
        } else if (page == plicense) {
            ShowCompanyPage();
        }
    });
}

void Tfmain::bbackClick() {
    Guarded([this] {
        QWidget* page = CurrentPage();
        if (page == pselect)
            ShowLanguagePage();
        else if (page == plicense)
            ShowTypePage();
        else if (page == pcompany) {
            // The passwords do not stay in the window once the page is left.
            epasswordp->clear();
            epasswordc->clear();
            ShowAgreementPage();
        }
    });
}

void Tfmain::PerformSelected() {
    // The action follows the checked type radio button, and stays None when none is checked.
    SetupAction action = SetupAction::None;
    if (rbserver->isChecked())
        action = SetupAction::Server;
    else if (rbclient->isChecked())
        action = SetupAction::Client;
    else if (rbuninstall->isChecked())
        action = SetupAction::Uninstall;
    ::PerformSelected(action, ecompany->text().trimmed(), epasswordp->text(), {&database, &databasebak});
}

void Tfmain::bfinishClick() {
    Guarded([this] {
        // On the type and license pages Finish is only enabled for Uninstall or an accepted client
        // install, so it acts at once; only the company page checks its entries first.
        if (CurrentPage() != pcompany) {
            PerformSelected();
            return;
        }
        if (ecompany->text().trimmed().isEmpty()) {
            ErrorBox(tr("You must enter company name"));
            return;
        }
        // Emptiness is tested on the trimmed password, but the comparison and PerformSelected use
        // it untrimmed: three blanks are refused as empty, while " pw" with the confirmation "pw"
        // is refused as a mismatch.
        if (epasswordp->text().trimmed().isEmpty()) {
            ErrorBox(tr("You must enter password"));
            return;
        }
        if (epasswordp->text() != epasswordc->text()) {
            ErrorBox(tr("Invalid password confirmation"));
            return;
        }
        PerformSelected();
    });
}

void Tfmain::bexitClick() {
    // Goes through closeEvent, which asks for confirmation unless the setup is already
    // terminating.
    close();
}

void Tfmain::ienglishClick() {
    // Clicking a flag only checks its radio button; the language switches on Next.
    rbenglish->setChecked(true);
}

void Tfmain::iczechClick() {
    rbczech->setChecked(true);
}

void Tfmain::stwebClick() {
    // The label's own text is what gets opened, and any exception from the call ends in Guarded's
    // box.
    Guarded([this] { OpenLinkAsUser(stweb->text()); });
}
