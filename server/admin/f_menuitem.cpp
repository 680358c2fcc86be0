/*
 * A dialog for adding or editing one PRICELIST row: category, item name, abbreviation, price and
 * VAT class. NewPriceListItem and EditPriceListItem fill the fields and OriginalItem, then run it
 * modally. FormClose writes the row only after exec returns Accepted. done runs FormCloseQuery
 * first, so an empty name or bad price keeps the dialog open. The item name is the key: an edit
 * updates the row whose ITEM equals the name the editor opened with, so renaming works.
 */
#include "server/admin/f_menuitem.h"

#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

namespace {

template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// An empty text is stored as NULL.
void BindOptionalText(db::Query& query, const QString& name, const QString& value) {
    if (value.isEmpty())
        query.BindNull(name);
    else
        query.BindText(name, value);
}

// Shows the editor; true when it closed with OK and the item was written.
bool ExecuteEditor(Tfmenuitem& editor) {
    // FormClose runs outside Guarded, so anything the write throws reaches the caller of
    // NewPriceListItem or EditPriceListItem.
    if (editor.exec() != QDialog::Accepted)
        return false;
    editor.FormClose(QDialog::Accepted);
    return true;
}

} // namespace

Tfmenuitem::Tfmenuitem(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("fmenuitem"));
    setWindowTitle(tr("Edit item"));
    // These flags keep a title bar and a close button but leave out minimize and maximize.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* grid = new QGridLayout(this);
    cbcategory = Named(new QComboBox(this), "cbcategory");
    cbcategory->setEditable(true);
    // Typed categories are not added to the list. currentText still returns the typed text, which
    // FormClose stores.
    cbcategory->setInsertPolicy(QComboBox::NoInsert);
    cbcategory->lineEdit()->setMaxLength(40);
    eitem = Named(new QLineEdit(this), "eitem");
    eitem->setMaxLength(40);
    eabbrev = Named(new QLineEdit(this), "eabbrev");
    eabbrev->setMaxLength(5);
    eabbrev->setFixedWidth(64);
    eprice = Named(new QLineEdit(this), "eprice");
    eprice->setFixedWidth(96);
    cbvat = Named(new QComboBox(this), "cbvat");
    cbvat->setFixedWidth(128);
    bok = Named(new QPushButton(tr("OK"), this), "bok");
    bcancel = Named(new QPushButton(tr("Cancel"), this), "bcancel");
    bok->setDefault(true);
    bcancel->setAutoDefault(false);

    const auto label = [this](const QString& text) {
        auto* l = new QLabel(this);
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
        return l;
    };
    grid->addWidget(label(tr("Category:")), 0, 0);
    grid->addWidget(cbcategory, 0, 1, 1, 2);
    grid->addWidget(label(tr("Item name:")), 1, 0);
    grid->addWidget(eitem, 1, 1, 1, 2);
    grid->addWidget(label(tr("Abbreviation:")), 2, 0);
    grid->addWidget(eabbrev, 2, 1, Qt::AlignLeft);
    grid->addWidget(label(tr("Price:")), 3, 0);
    grid->addWidget(eprice, 3, 1, Qt::AlignLeft);
    grid->addWidget(label(tr("VAT:")), 4, 0);
    grid->addWidget(cbvat, 4, 1, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bok);
    buttons->addWidget(bcancel);
    grid->setRowMinimumHeight(5, 8);
    grid->addLayout(buttons, 6, 0, 1, 3);
    grid->setColumnMinimumWidth(1, 280);
    setTabOrder(cbcategory, eitem);
    setTabOrder(eitem, eabbrev);
    setTabOrder(eabbrev, eprice);
    setTabOrder(eprice, bok);
    setTabOrder(bok, bcancel);
    // The VAT box is reached last, after Cancel.
    setTabOrder(bcancel, cbvat);

    connect(bok, &QPushButton::clicked, this, &QDialog::accept);
    connect(bcancel, &QPushButton::clicked, this, &QDialog::reject);
    Guarded([this] { FormCreate(); });
    // The size is fixed after FormCreate has filled the combo boxes, so the size hint accounts for
    // their entries.
    setFixedSize(sizeHint());
}

void Tfmenuitem::FormCreate() {
    // The entry index is stored directly as VAT, so entries 0, 1 and 2 must stay in this order.
    cbvat->addItem(FormatText(QStringLiteral("%d  (%s)"), {QStringLiteral("0"), PercentText(0)}));
    cbvat->addItem(
        FormatText(QStringLiteral("%d  (%s)"), {QStringLiteral("1"), PercentText(ServerConfig.VAT1)}));
    cbvat->addItem(
        FormatText(QStringLiteral("%d  (%s)"), {QStringLiteral("2"), PercentText(ServerConfig.VAT2)}));
    cbvat->setCurrentIndex(2);
    ::data->Connect();
    db::Query query(::data->database,
                    QStringLiteral("select distinct CATEGORY from PRICELIST where CATEGORY is not null "
                                   "order by CATEGORY"));
    query.Open();
    for (; !query.Eof(); query.Next())
        cbcategory->addItem(query.Text(QStringLiteral("CATEGORY")));
    // Clearing both selection and text means a new item starts with no category unless the caller
    // sets one.
    cbcategory->setCurrentIndex(-1);
    cbcategory->setEditText(QString());
}

bool Tfmenuitem::FormCloseQuery(int result) {
    // Only OK is validated, so Cancel and the close button always close the dialog.
    if (result != QDialog::Accepted)
        return true;
    if (eitem->text().trimmed().isEmpty()) {
        ShowError(ResText(rsEnterItemName));
        eitem->setFocus();
        return false;
    }
    money price = 0;
    // An unparsable price becomes -MoneyOne, so it fails the same check as a negative one. Prices
    // of zero or more pass.
    if (!TryStrToCurr(eprice->text().trimmed(), price))
        price = -MoneyOne;
    if (price < 0) {
        ShowError(ResText(rsPriceGreaterThanZero));
        eprice->setFocus();
        return false;
    }
    return true;
}

void Tfmenuitem::FormClose(int result) {
    if (result != QDialog::Accepted)
        return;
    money price = 0;
    // The text was already validated in FormCloseQuery, so the parse result is not checked again.
    TryStrToCurr(eprice->text().trimmed(), price);
    ::data->Connect();
    db::Query query(::data->database);
    // An empty OriginalItem means a new item, which is inserted rather than updated.
    if (!OriginalItem.isEmpty()) {
        query.SetSql(QStringLiteral("update PRICELIST set CATEGORY=:CATEGORY, ITEM=:ITEM, ABBREV=:ABBREV, "
                                    "PRICE=:PRICE, VAT=:VAT, CLIENT=:CLIENT where ITEM=:KEY"));
        query.BindText(QStringLiteral("KEY"), OriginalItem);
    } else {
        query.SetSql(QStringLiteral("insert into PRICELIST (CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT) "
                                    "values (:CATEGORY, :ITEM, :ABBREV, :PRICE, :VAT, :CLIENT)"));
    }
    BindOptionalText(query, QStringLiteral("CATEGORY"), cbcategory->currentText().trimmed());
    query.BindText(QStringLiteral("ITEM"), eitem->text().trimmed());
    BindOptionalText(query, QStringLiteral("ABBREV"), eabbrev->text().trimmed());
    query.BindMoney(QStringLiteral("PRICE"), price);
    query.BindInt(QStringLiteral("VAT"), cbvat->currentIndex());
    query.BindBool(QStringLiteral("CLIENT"), false);
    query.Execute();
}

void Tfmenuitem::done(int result) {
    bool close = false;
    // close stays false if validation throws, so the dialog stays open after the error.
    Guarded([&] { close = FormCloseQuery(result); });
    if (close)
        QDialog::done(result);
}

bool NewPriceListItem(const QString& category) {
    Tfmenuitem editor(nullptr);
    editor.cbcategory->setEditText(category);
    editor.OriginalItem.clear();
    return ExecuteEditor(editor);
}

bool EditPriceListItem(const QString& category, const QString& item, const QString& abbreviation,
                       int vatClass, money price) {
    Tfmenuitem editor(nullptr);
    editor.cbcategory->setEditText(category);
    editor.eitem->setText(item);
    editor.eabbrev->setText(abbreviation);
    editor.eprice->setText(CurrToStr(price));
    editor.cbvat->setCurrentIndex(vatClass);
    // The name the editor opened with becomes the update key, so a renamed item still finds its
    // row.
    editor.OriginalItem = item;
    return ExecuteEditor(editor);
}

void DeletePriceListItem(const QString& item) {
    ::data->Connect();
    ::data->sql.SetSql(QStringLiteral("delete from PRICELIST where ITEM=:ITEM"));
    ::data->sql.BindText(QStringLiteral("ITEM"), item);
    // The shared query is closed on both paths, and the database error is rethrown to the caller.
    try {
        ::data->sql.Execute();
    } catch (...) {
        ::data->sql.Close();
        throw;
    }
    ::data->sql.Close();
}
