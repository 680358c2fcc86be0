/*
 * Builds the small stay-on-top info window of a session. Three caption/value label pairs sit in a
 * grid, with a Logout button, a sunken rule and a link label below them, all in a vertical layout
 * that fixes the window to its contents' size. The row setters hide or show pairs and refit the
 * window, and every show moves it back to the desktop's bottom right through FormShow. The button
 * runs the Tflogout dialog and emits logoutConfirmed when it is accepted, while an event filter on
 * the link label opens LinkAddress. Closing only ever hides the window, and only in tray mode.
 */
#include "client/f_lumoraout.h"

#include "client/f_logout.h"
#include "client/u_clientconfig.h"
#include "common/qkutils.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Every label of the window is made here, so each one gets the object name passed and plain-text
// format whatever text it is given later.
QLabel* NewLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Texts from the server must never be read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// CustomizeWindowHint with only the title and close hints leaves out the other title-bar buttons,
// and Tool keeps it a tool window rather than a main window.
Tflumoraout::Tflumoraout(Tflogout* logout, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint)
    , m_logout(logout) {
    setObjectName(QStringLiteral("flumoraout"));
    setWindowTitle(tr("Lumora"));
    // Shown and raised without taking the focus from the customer's work.
    setAttribute(Qt::WA_ShowWithoutActivating);

    lltime = NewLabel(tr("Time:"), "lltime", this);
    ltime = NewLabel(QStringLiteral("-"), "ltime", this);
    llprice = NewLabel(tr("Price:"), "llprice", this);
    lprice = NewLabel(QStringLiteral("-"), "lprice", this);
    lllimit = NewLabel(tr("Limit:"), "lllimit", this);
    llimit = NewLabel(QStringLiteral("-"), "llimit", this);
    // Values are right-aligned so that the numbers line up at the right edge whatever the
    // captions' widths.
    for (QLabel* value : {ltime, lprice, llimit})
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    sblogout = new QPushButton(tr("Logout"), this);
    sblogout->setObjectName(QStringLiteral("sblogout"));
    sblogout->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("bevel"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    // The link is a plain label, not a rich-text anchor, because NewLabel forces plain text. The
    // style sheet only makes it look like a link, and eventFilter supplies the click.
    lwww = NewLabel(QStringLiteral("www.lumora.net"), "lwww", this);
    lwww->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    lwww->setCursor(Qt::PointingHandCursor);
    lwww->installEventFilter(this);

    m_rows = new QGridLayout;
    m_rows->setVerticalSpacing(0);
    m_rows->addWidget(lltime, 0, 0);
    m_rows->addWidget(ltime, 0, 1);
    m_rows->addWidget(llprice, 1, 0);
    m_rows->addWidget(lprice, 1, 1);
    m_rows->addWidget(lllimit, 2, 0);
    m_rows->addWidget(llimit, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->addLayout(m_rows);
    layout->addWidget(sblogout);
    layout->addWidget(bevel);
    layout->addWidget(lwww);
    // SetFixedSize pins the window to the layout's size hint, so hiding a row shrinks the window
    // instead of leaving a gap.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(104);

    connect(sblogout, &QPushButton::clicked, this, &Tflumoraout::sblogoutClick);
}

// An empty text greys both labels of the row and shows the same "-" the constructor starts with.
// For example, "" gives a disabled row reading "-", while "5.00" enables the row and shows 5.00.
void Tflumoraout::SetLimitText(const QString& text) {
    lllimit->setEnabled(!text.isEmpty());
    llimit->setEnabled(!text.isEmpty());
    llimit->setText(text.isEmpty() ? QStringLiteral("-") : text);
}

void Tflumoraout::FitHeight() {
    // activate() recomputes the layout now rather than on a later event pass, so adjustSize reads
    // a hint that already leaves out the rows just hidden.
    layout()->activate();
    adjustSize();
}

void Tflumoraout::ShowTimeRow(bool visible) {
    lltime->setVisible(visible);
    ltime->setVisible(visible);
    FitHeight();
}

void Tflumoraout::ShowPriceRow(bool visible) {
    llprice->setVisible(visible);
    lprice->setVisible(visible);
    FitHeight();
}

void Tflumoraout::ShowLimitRow(bool visible) {
    lllimit->setVisible(visible);
    llimit->setVisible(visible);
    FitHeight();
}

QString Tflumoraout::LinkAddress() const {
    return QStringLiteral("http://") + lwww->text();
}

void Tflumoraout::FormShow() {
    // Bottom right of the whole desktop, clear of a usual taskbar.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the window stays where it is.
    if (!screen)
        return;
    const QRect desktop = screen->virtualGeometry();
    const QSize size = frameGeometry().size();
    // The frame size counts so that the border stays on the desktop. For example, a desktop of
    // 1920x1080 at 0,0 and a frame of 120x100 give 1920-120-8 = 1792 and 1080-100-32 = 948.
    move(desktop.left() + desktop.width() - size.width() - 8,
         desktop.top() + desktop.height() - size.height() - 32);
}

void Tflumoraout::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Calling this on each show, not only the first, puts the window back in the corner every time
    // it appears.
    FormShow();
}

void Tflumoraout::closeEvent(QCloseEvent* event) {
    // Never destroyed; in TRAY mode the close button hides it.
    event->ignore();
    // Outside tray mode the ignored close leaves the window up, so the close button does nothing
    // visible.
    if (ClientConfig.INFO == InfoViaTray)
        hide();
}

bool Tflumoraout::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on the link counts, and it is consumed there. Any other event or
    // widget goes to the base filter.
    if (watched == lwww && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        lwwwClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Tflumoraout::lwwwClick() {
    OpenURL(LinkAddress());
}

void Tflumoraout::sblogoutClick() {
    // A null dialog or one already open makes the click do nothing. Otherwise exec runs a nested
    // event loop, and only an Accepted result emits logoutConfirmed.
    if (!m_logout || m_logout->isVisible())
        return;
    if (m_logout->exec() == QDialog::Accepted)
        emit logoutConfirmed();
}
