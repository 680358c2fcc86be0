/*
 * Builds and shows the modal receipt preview. ExecuteReceiptPreview installs the given settings as
 * ReceiptPreviewControls through a tpreviewsource guard, builds the sample receipt for
 * ReceiptPreviewNumber, and puts that text into a read-only fixed-pitch box before running the
 * dialog. While the dialog is open, Test print prints the same sample number and Print setup opens
 * the printer setup, each wrapped in Guarded. The guard clears the source when the function
 * returns or throws, so the settings apply only while the preview runs.
 */
#include "server/admin/f_receipt.h"

#include "server/billing/f_print.h"
#include "server/core/u_console.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Names the widget and returns the same pointer, so a widget can be created, named and stored in
// one expression.
template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Clears the preview's source when the preview ends, however it ends.
class tpreviewsource {
public:
    explicit tpreviewsource(const treceiptpreview& settings) {
        // The lambda holds its own copy of the settings, so the source stays valid even if the
        // caller's object is gone before the preview ends.
        ReceiptPreviewControls = [settings] {
            return settings;
        };
    }
    // Runs on a normal return and also when building or showing the preview throws.
    ~tpreviewsource() { ReceiptPreviewControls = nullptr; }
    // Copying is deleted so that only one guard ever clears the source.
    tpreviewsource(const tpreviewsource&) = delete;
    tpreviewsource& operator=(const tpreviewsource&) = delete;
};

} // namespace

Tfreceipt::Tfreceipt(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("freceipt"));
    setWindowTitle(tr("Receipt preview"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    mreceipt = Named(new QPlainTextEdit(this), "mreceipt");
    mreceipt->setReadOnly(true);
    mreceipt->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font = mreceipt->font();
    font.setFamily(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    mreceipt->setFont(font);
    QPalette palette = mreceipt->palette();
    // Takes the background and text colours from the palette's tooltip roles.
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
    mreceipt->setPalette(palette);
    // Room for a 40-character receipt and a good part of its length.
    const QFontMetrics metrics = mreceipt->fontMetrics();
    // Width is ReceiptWidth 'M' glyphs plus the scrollbar and 24 pixels; for example, 40 glyphs of
    // 8 px with a 16 px scrollbar give 320+16+24 = 360. Height is 34 lines plus 12 pixels.
    mreceipt->setFixedSize(metrics.horizontalAdvance(QString(ReceiptWidth, QLatin1Char('M'))) +
                               mreceipt->verticalScrollBar()->sizeHint().width() + 24,
                           metrics.lineSpacing() * 34 + 12);
    layout->addWidget(mreceipt);

    auto* buttons = new QHBoxLayout;
    bbsetup = Named(new QPushButton(tr("Print setup"), this), "bbsetup");
    bbtest = Named(new QPushButton(tr("Test print"), this), "bbtest");
    bok = Named(new QPushButton(tr("OK"), this), "bok");
    bbsetup->setAutoDefault(false);
    bbtest->setAutoDefault(false);
    // Enter presses OK. The other two buttons have auto-default off, so focus on them does not
    // make Enter press them.
    bok->setDefault(true);
    buttons->addWidget(bbsetup);
    buttons->addWidget(bbtest);
    buttons->addStretch(1);
    buttons->addWidget(bok);
    layout->addLayout(buttons);

    connect(bbsetup, &QPushButton::clicked, this, [this] { Guarded([this] { bbsetupClick(); }); });
    connect(bbtest, &QPushButton::clicked, this, [this] { Guarded([this] { bbtestClick(); }); });
    connect(bok, &QPushButton::clicked, this, &QDialog::accept);
    // Fixes the dialog at its laid-out size, so it cannot be resized.
    setFixedSize(sizeHint());
}

void Tfreceipt::bbsetupClick() {
    ExecutePrintSetup(this);
}

void Tfreceipt::bbtestClick() {
    // Prints the same receipt number with the same flag that ExecuteReceiptPreview passes to
    // BuildReceipt.
    PrintReceipt(ReceiptPreviewNumber, true);
}

bool Tfreceipt::FormShortCut(int key) {
    if (key != Qt::Key_Escape)
        return false;
    // Escape closes the dialog as rejected.
    reject();
    return true;
}

void Tfreceipt::keyPressEvent(QKeyEvent* event) {
    if (FormShortCut(event->key())) {
        event->accept();
        return;
    }
    // Every key other than Escape goes to the default dialog handling.
    QDialog::keyPressEvent(event);
}

void ExecuteReceiptPreview(const treceiptpreview& settings, QWidget* parent) {
    // Must exist before BuildReceipt so the receipt reads these settings. Because it is declared
    // first, it is destroyed last, after the dialog.
    const tpreviewsource source(settings);
    Tfreceipt preview(parent);
    QString text = BuildReceipt(ReceiptPreviewNumber, true);
    // Turns each CRLF pair into a single newline for the text box.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    preview.mreceipt->setPlainText(text);
    preview.exec();
}
