/*
 * Builds the About dialog: a picture panel, the program's name in large bold type, a version line,
 * a short description and two underlined link labels for e-mail and the web. The dialog is
 * installed as event filter on both link labels, so a left-button release on either one calls its
 * click slot. That slot passes the target built by WwwTarget or EmailTarget through the
 * replaceable OpenLink pointer.
 */
#include "server/console/f_about.h"

#include "common/qkutils.h"
#include "server/core/u_console.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Strings are looked up in the "f_about" translation context, so their translations must be filed
// under that context.
QString Tr(const char* text) {
    return QCoreApplication::translate("f_about", text);
}

const char* const MakerWww = "www.lumora.example";
const char* const MakerEmail = "info@lumora.example";

// The label only looks like a hyperlink (plain text, underline, the palette's link colour, a
// pointing hand); clicks are handled by the dialog's eventFilter, not by the label.
QLabel* LinkLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setCursor(Qt::PointingHandCursor);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colours.color(QPalette::Link));
    label->setPalette(colours);
    return label;
}

} // namespace

// Defaults to OpenURL; because it is a plain function pointer, a test can swap it and check the
// target without opening anything.
bool (*Tfabout::OpenLink)(const QString& text) = OpenURL;

Tfabout::Tfabout(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("fabout"));
    setWindowTitle(Tr("About ..."));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    // The dialog takes its layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* top = new QHBoxLayout();
    // The program's picture on a rounded grey panel.
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("shape"));
    picture->setFixedSize(72, 72);
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("background: #c0c0c0; border-radius: 10px;"));
    // The style may return a smaller pixmap than requested; scaling it again with the aspect ratio
    // kept fills the 48 by 48 area.
    picture->setPixmap(style()
                           ->standardIcon(QStyle::SP_ComputerIcon)
                           .pixmap(48, 48)
                           .scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    top->addWidget(picture, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout();
    lname = new QLabel(QStringLiteral("Lumora"), this);
    lname->setObjectName(QStringLiteral("lname"));
    QFont big = lname->font();
    big.setPointSize(16);
    big.setBold(true);
    lname->setFont(big);
    lversion = new QLabel(Tr("Version"), this);
    lversion->setObjectName(QStringLiteral("lversion"));
    // The translated word "Version" comes first, then a space and VersionText(), so translators
    // never see the number.
    lversion->setText(lversion->text() + QLatin1Char(' ') + VersionText());
    auto* notice =
        new QLabel(Tr("Internet café management: sessions, bills, prepaid cards and reports."), this);
    notice->setWordWrap(true);
    // A fixed width with word wrap makes the description wrap onto several lines instead of
    // widening the fixed-size dialog.
    notice->setFixedWidth(260);
    text->addWidget(lname);
    text->addWidget(lversion);
    text->addWidget(notice);
    auto* links = new QGridLayout();
    links->addWidget(new QLabel(Tr("E-mail:"), this), 0, 0);
    lemail = LinkLabel(QLatin1String(MakerEmail), "lemail", this);
    links->addWidget(lemail, 0, 1);
    links->addWidget(new QLabel(Tr("Web:"), this), 1, 0);
    lwww = LinkLabel(QLatin1String(MakerWww), "lwww", this);
    links->addWidget(lwww, 1, 1);
    links->setColumnStretch(1, 1);
    text->addLayout(links);
    top->addLayout(text, 1);
    layout->addLayout(top);

    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* ok = new QPushButton(Tr("OK"), this);
    ok->setObjectName(QStringLiteral("bok"));
    ok->setDefault(true);
    row->addWidget(ok);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // eventFilter tells the two labels apart by comparing against lwww and lemail, so both
    // pointers must be set before the filters are installed.
    lwww->installEventFilter(this);
    lemail->installEventFilter(this);
}

QString Tfabout::WwwTarget() const {
    return lwww->text();
}

QString Tfabout::EmailTarget() const {
    // For an e-mail label "name@host" and a name label "X" this gives
    // "mailto:name@host?subject=X".
    return QStringLiteral("mailto:") + lemail->text() + QStringLiteral("?subject=") + lname->text();
}

void Tfabout::lwwwClick() {
    OpenLink(WwwTarget());
}

void Tfabout::lemailClick() {
    OpenLink(EmailTarget());
}

// Only a left-button release counts as a click. The event is never consumed: it always goes on to
// QDialog::eventFilter, so the label still receives it.
bool Tfabout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == lwww)
            lwwwClick();
        else if (watched == lemail)
            lemailClick();
    }
    return QDialog::eventFilter(watched, event);
}
