/*
 * Builds a dialog that prices a session that never ran. A start date and time and a minute count
 * are set on a throwaway computer, SessionPrice prices it, and the result is shown as money text.
 * The price field is read-only, takes no focus and is painted in the button colour, so it reads as
 * output. Calculate is the default button, so Enter recalculates. Unlike the dialogs styled by
 * SetDialogStyle, this one is not kept on top.
 */
#include "server/console/f_pricetest.h"

#include "common/clock.h"
#include "server/console/u_consoleforms.h"
#include "server/core/u_computer.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
QString Tr(const char* text) {
    return QCoreApplication::translate("f_pricetest", text);
}
} // namespace

Tfpricetest::Tfpricetest(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("fpricetest"));
    setWindowTitle(Tr("Price calculation test"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* grid = new QGridLayout();
    const auto add = [&](int row, const QString& label, QWidget* field) {
        auto* text = new QLabel(label, this);
        text->setBuddy(field);
        grid->addWidget(text, row, 0);
        grid->addWidget(field, row, 1);
    };
    // The date starts at today by the program's clock, and the time starts at midnight.
    const QDateTime now = lumoraclock::ToDateTime(lumoraclock::Now());
    dtpdate = new QDateEdit(now.date(), this);
    dtpdate->setObjectName(QStringLiteral("dtpdate"));
    dtpdate->setCalendarPopup(true);
    dtptime = new QTimeEdit(QTime(0, 0), this);
    dtptime->setObjectName(QStringLiteral("dtptime"));
    eminutes = new QLineEdit(this);
    eminutes->setObjectName(QStringLiteral("eminutes"));
    eprice = new QLineEdit(this);
    eprice->setObjectName(QStringLiteral("eprice"));
    eprice->setReadOnly(true);
    eprice->setFocusPolicy(Qt::NoFocus);
    QPalette colours = eprice->palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::Button));
    eprice->setPalette(colours);
    for (QWidget* field : {static_cast<QWidget*>(dtpdate), static_cast<QWidget*>(dtptime),
                           static_cast<QWidget*>(eminutes), static_cast<QWidget*>(eprice)})
        field->setMinimumWidth(150);
    add(0, Tr("Date from:"), dtpdate);
    add(1, Tr("Time from:"), dtptime);
    add(2, Tr("Number of minutes:"), eminutes);
    bcalc = new QPushButton(Tr("Calculate"), this);
    bcalc->setObjectName(QStringLiteral("bcalc"));
    bcalc->setDefault(true);
    grid->addWidget(bcalc, 3, 1);
    add(4, Tr("Price:"), eprice);
    layout->addLayout(grid);
    connect(bcalc, &QPushButton::clicked, this, [this] { Guarded([this] { bcalcClick(); }); });
    eminutes->setFocus();
}

void Tfpricetest::bcalcClick() {
    // Never registered, so nothing else sees it, and freed on every path.
    tcomputer computer(QStringLiteral("PC1"));
    // The chosen date and time are combined into a QDateTime in local time and converted to the
    // session time held in Login.
    computer.Login = lumoraclock::SessionTime(QDateTime(dtpdate->date(), dtptime->time()));
    bool ok = false;
    // Text that is not a whole decimal number, an empty field included, leaves ok false and counts
    // as 0 minutes, so the session ends where it starts. An entry of 90 puts the end at Login plus
    // 5,400,000 ms.
    const int64_t minutes = eminutes->text().trimmed().toInt(&ok, 10);
    computer.CurrentT = lumoraclock::FromMs(lumoraclock::ToMs(computer.Login) + (ok ? minutes : 0) * 60000);
    computer.Discount.Rate = 0;
    eprice->setText(MoneyText(SessionPrice(computer)));
}
