/*
 * The printer setup dialog fills both lists once from the installed printers at construction and
 * selects the saved names on each show. Accepting writes both list texts back to the settings
 * through done. Properties first makes the printer chosen in its list the current printer, then
 * runs the replaceable setup function on it. Errors from the print service during Properties are
 * shown in a box, while those from filling the lists leave the constructor.
 */
#include "server/billing/f_print.h"
#include "common/u_shared.h"
#include "server/billing/u_print.h"
#include "server/core/dm_lumorasrv.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <exception>
#include <tuple>

namespace {

// Sets the object name and returns the widget, so creating and naming fit in one expression.
template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The entry equal to the name without regard to case; -1 for none.
int FindPrinterEntry(const QComboBox* list, const QString& name) {
    // An empty saved name selects nothing; a saved "laser" selects an entry "Laser".
    if (name.isEmpty())
        return -1;
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

Tfprint::Tfprint(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("fprint"));
    setWindowTitle(tr("Print setup"));
    // The default Properties action runs Qt's page setup modally on the printer object;
    // SetPropertiesDialog can replace it.
    m_properties = [](QPrinter& printer, QWidget* owner) {
        QPageSetupDialog dialog(&printer, owner);
        dialog.exec();
    };

    gbprinter1 = Named(new QGroupBox(tr(" Printer for general print "), this), "gbprinter1");
    cbprinter1 = Named(new QComboBox(gbprinter1), "cbprinter1");
    bprinter1 = Named(new QPushButton(tr("Properties"), gbprinter1), "bprinter1");
    gbprinter2 = Named(new QGroupBox(tr(" Printer for receipt print "), this), "gbprinter2");
    cbprinter2 = Named(new QComboBox(gbprinter2), "cbprinter2");
    bprinter2 = Named(new QPushButton(tr("Properties"), gbprinter2), "bprinter2");
    for (auto [group, list, button] :
         {std::tuple{gbprinter1, cbprinter1, bprinter1}, std::tuple{gbprinter2, cbprinter2, bprinter2}}) {
        list->setMinimumWidth(260);
        auto* row = new QHBoxLayout(group);
        row->addWidget(list, 1);
        row->addWidget(button);
        // With autoDefault off, a focused Properties button does not take Enter from OK, the
        // default button.
        button->setAutoDefault(false);
    }

    bok = Named(new QPushButton(tr("OK"), this), "bok");
    bcancel = Named(new QPushButton(tr("Cancel"), this), "bcancel");
    bok->setDefault(true);
    bcancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bok);
    buttons->addWidget(bcancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbprinter1);
    layout->addWidget(gbprinter2);
    layout->addLayout(buttons);

    connect(bok, &QPushButton::clicked, this, &QDialog::accept);
    connect(bcancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bprinter1, &QPushButton::clicked, this, &Tfprint::bprinter1Click);
    connect(bprinter2, &QPushButton::clicked, this, &Tfprint::bprinter2Click);

    FormCreate();
}

void Tfprint::SetPropertiesDialog(PropertiesDialog dialog) {
    m_properties = std::move(dialog);
}

void Tfprint::FormCreate() {
    const QStringList names = InstalledPrinters();
    for (QComboBox* list : {cbprinter1, cbprinter2}) {
        list->clear();
        list->addItems(names);
        // Lists start without a selection until FormShow picks the saved names.
        list->setCurrentIndex(-1);
    }
}

void Tfprint::FormShow() {
    cbprinter1->setCurrentIndex(FindPrinterEntry(cbprinter1, ServerConfig.Printer1));
    cbprinter2->setCurrentIndex(FindPrinterEntry(cbprinter2, ServerConfig.Printer2));
}

void Tfprint::FormClose(int result) {
    if (result != QDialog::Accepted)
        return;
    // A list without a selection shows the empty text.
    ServerConfig.Printer1 = cbprinter1->currentText();
    ServerConfig.Printer2 = cbprinter2->currentText();
}

void Tfprint::bprinter1Click() {
    OpenProperties(cbprinter1);
}

void Tfprint::bprinter2Click() {
    OpenProperties(cbprinter2);
}

void Tfprint::OpenProperties(QComboBox* list) {
    try {
        // An empty list text also falls back to the default printer, which then stays current for
        // later printing.
        if (!HasCurrentPrinter())
            return;
        SetCurrentPrinter(list->currentText());
        if (m_properties)
            m_properties(CurrentPrinter(), this);
    } catch (const std::exception& e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

void Tfprint::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore, so they keep a selection
    // in progress.
    if (!event->spontaneous())
        FormShow();
}

void Tfprint::done(int result) {
    // done covers OK, Cancel and the close box, and the lists are read before the dialog closes.
    FormClose(result);
    QDialog::done(result);
}

void ExecutePrintSetup(QWidget* parent) {
    Tfprint dialog(parent);
    dialog.exec();
}
