/*
 * Implements the export dialog shown over a review window. It shows the active page's caption,
 * user and time range, lets the operator pick a file name and format, and writes either a table
 * report or a chart picture. The format radio buttons, the file name edit and the save dialog stay
 * in step. Clicking a button rewrites the extension, and editing the name re-checks the matching
 * button. The pipe-separated filter string built by FormShow feeds both the save dialog's name
 * filters and its default suffix. On OK the name is stored per page in ServerConfig before
 * anything is written.
 */
#include "server/admin/f_export.h"
#include "common/qkutils.h"

#include "server/admin/f_review.h"
#include "server/admin/u_export.h"
#include "server/admin/u_metafile.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QChartView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace exporthooks {
// When set, bbrowseClick calls this instead of dialog.exec(), and its result counts as whether a
// file was chosen.
bool (*ExecSaveDialog)(QFileDialog& dialog) = nullptr;
} // namespace exporthooks

namespace {

// One row per format radio button. The row holds the object name, the translatable caption, the
// extension with its dot, whether it belongs to chart pages, and its 1-based position in the
// filter list that FormShow builds for that kind of page (tables 1–4, charts 1–3).
struct tformatbutton {
    const char* name;
    const char* caption;
    const char* ext;
    bool chart;
    int filterIndex;
};

// The array order gives the button ids in m_group and the indices of m_radios. The loops over them
// hard-code 7.
const tformatbutton Buttons[7] = {
    {"rbtxt", QT_TRANSLATE_NOOP("Tfexport", "Text File (*.TXT)"), ".txt", false, 1},
    {"rbcsv", QT_TRANSLATE_NOOP("Tfexport", "Comma Separated Values (*.CSV)"), ".csv", false, 2},
    {"rbhtm", QT_TRANSLATE_NOOP("Tfexport", "Hyper Text Markup Language (*.HTM)"), ".htm", false, 3},
    {"rbxls", QT_TRANSLATE_NOOP("Tfexport", "Excel Sheet (*.XLS)"), ".xls", false, 4},
    {"rbbmp", QT_TRANSLATE_NOOP("Tfexport", "Bitmap File (*.BMP)"), ".bmp", true, 1},
    {"rbwmf", QT_TRANSLATE_NOOP("Tfexport", "Windows Meta File (*.WMF)"), ".wmf", true, 2},
    {"rbemf", QT_TRANSLATE_NOOP("Tfexport", "Enhanced Windows Meta File (*.EMF)"), ".emf", true, 3},
};

// The remembered name of each review page.
QString tserverconfig::*const PageNames[rpCount] = {
    &tserverconfig::ExportCompDaily,  &tserverconfig::ExportCompDetailed,  &tserverconfig::ExportCompChart,
    &tserverconfig::ExportSalesDaily, &tserverconfig::ExportSalesDetailed, &tserverconfig::ExportSalesChart,
    &tserverconfig::ExportOverview,   &tserverconfig::ExportRegCustomers};

// The extension of a file name in lower case with its dot; empty without one.
QString LowerExt(const QString& name) {
    // Only the file part is searched, so a dot in a folder name is not taken as the extension. For
    // example "/tmp/a.b/report" gives "", and "Report.CSV" gives ".csv".
    const QString file = QFileInfo(name).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : file.mid(dot).toLower();
}

} // namespace

// The bitmap path renders the view into an image and writes its bytes. Any other format value goes
// to SaveViewMetafile, which makes an enhanced metafile only for cfEmf.
void SaveChartPicture(QChartView* chart, const QString& fileName, int format) {
    if (!chart)
        throw std::runtime_error("No chart");
    if (format == cfBmp) {
        QImage image(chart->size(), QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so it is filled before the chart is drawn onto it.
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            chart->render(&painter);
        }
        QByteArray picture;
        QBuffer buffer(&picture);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "BMP"))
            throw std::runtime_error("The bitmap could not be made");
        SaveTextToFile(fileName, picture, false);
        return;
    }
    SaveViewMetafile(chart, fileName, format == cfEmf);
}

// A dot counts as an extension only after the last slash or backslash. For example
// "C:\out.d\report" plus ".csv" gives "C:\out.d\report.csv", and "sales.txt" gives "sales.csv". A
// blank name is returned unchanged, so picking a format never makes a name like ".csv".
QString ChangeFileExtIfNamed(const QString& name, const QString& ext) {
    if (name.trimmed().isEmpty())
        return name;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? name.left(dot) : name) + ext;
}

Tfexport::Tfexport(Tfreview* review)
    : QDialog(review)
    , m_review(review) {
    setObjectName(QStringLiteral("fexport"));
    setWindowTitle(tr("Export"));
    auto* layout = new QVBoxLayout(this);
    auto* info = new QFormLayout;
    // Value labels are drawn in the palette's highlight colour, which sets them apart from the row
    // captions.
    auto value = [&](const QString& name) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
        label->setPalette(palette);
        return label;
    };
    lexport = value(QStringLiteral("lexport"));
    luser = value(QStringLiteral("luser"));
    lfrom = value(QStringLiteral("lfrom"));
    lto = value(QStringLiteral("lto"));
    info->addRow(tr("Export:"), lexport);
    info->addRow(UserNameCaption(), luser);
    info->addRow(TimeFromCaption(), lfrom);
    info->addRow(TimeToCaption(), lto);
    auto* fileRow = new QHBoxLayout;
    efile = new QLineEdit(this);
    efile->setObjectName(QStringLiteral("efile"));
    efile->setMinimumWidth(300);
    bbrowse = new QPushButton(tr("Browse"), this);
    bbrowse->setObjectName(QStringLiteral("bbrowse"));
    bbrowse->setAutoDefault(false);
    fileRow->addWidget(efile, 1);
    fileRow->addWidget(bbrowse);
    info->addRow(tr("File name:"), fileRow);
    layout->addLayout(info);

    auto* group = new QGroupBox(tr(" File format "), this);
    group->setObjectName(QStringLiteral("gbformat"));
    auto* groupLayout = new QVBoxLayout(group);
    m_group = new QButtonGroup(this);
    for (int i = 0; i < 7; ++i) {
        auto* radio = new QRadioButton(tr(Buttons[i].caption), group);
        radio->setObjectName(QLatin1String(Buttons[i].name));
        groupLayout->addWidget(radio);
        m_group->addButton(radio, i);
        m_radios[i] = radio;
        // Rewriting the text fires textChanged, so efileChange then re-checks the same button from
        // the new extension.
        connect(radio, &QRadioButton::clicked, this, [this, i] {
            Guarded([this, i] {
                efile->setText(ChangeFileExtIfNamed(efile->text(), QLatin1String(Buttons[i].ext)));
            });
        });
    }
    layout->addWidget(group);
    auto* box = new QDialogButtonBox(this);
    auto* ok = box->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("bok"));
    ok->setDefault(true);
    auto* cancel = box->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("bcancel"));
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &Tfexport::accept);
    connect(box, &QDialogButtonBox::rejected, this, &Tfexport::reject);
    // This is connected before FormShow runs, so FormShow's setText already updates the radio
    // buttons.
    connect(efile, &QLineEdit::textChanged, this, &Tfexport::efileChange);
    connect(bbrowse, &QPushButton::clicked, this, &Tfexport::bbrowseClick);
    FormShow();
}

// Returns a reference into ServerConfig, picked by the active page through PageNames, so assigning
// to it (as accept does) changes the stored name. ActivePage must lie in 0..rpCount-1.
QString& Tfexport::RememberedName() {
    return ServerConfig.*PageNames[m_review->ActivePage()];
}

void Tfexport::FormShow() {
    const int page = m_review->ActivePage();
    lexport->setText(ReviewPageCaption(page));
    luser->setText(m_review->UserText());
    lfrom->setText(ReportTimeText(m_review->ReviewDateFrom()));
    lto->setText(ReportTimeText(m_review->ReviewDateTo()));
    const bool chart = IsChartPage(page);
    // Only the buttons for the page's kind stay enabled, so table formats can't be chosen on a
    // chart page and the reverse.
    for (int i = 0; i < 7; ++i)
        m_radios[i]->setEnabled(Buttons[i].chart == chart);
    // AddFilter appends, so the string is rebuilt from empty each time the form is shown.
    m_filter.clear();
    if (chart) {
        AddFilter(ResText(rsFilterBitmap), QStringLiteral(".bmp"));
        AddFilter(ResText(rsFilterWmf), QStringLiteral(".wmf"));
        AddFilter(ResText(rsFilterEmf), QStringLiteral(".emf"));
    } else {
        AddFilter(ResText(rsFilterText), QStringLiteral(".txt"));
        AddFilter(ResText(rsFilterCsv), QStringLiteral(".csv"));
        AddFilter(ResText(rsFilterHtml), QStringLiteral(".htm"));
        AddFilter(ResText(rsFilterExcel), QStringLiteral(".xls"));
    }
    // The all-files entry comes last: tables get 5 pairs and charts 4. The filterIndex values in
    // Buttons rely on this order.
    AddFilter(ResText(rsFilterAll), QStringLiteral(".*"));
    efile->setText(RememberedName());
    // Called explicitly because setText emits no textChanged when the remembered name equals the
    // current text.
    efileChange();
}

// Appends the pair "description (*ext)|*ext", joined to earlier pairs by '|'. After splitting on
// '|', even parts are descriptions and odd parts are patterns.
void Tfexport::AddFilter(const QString& description, const QString& ext) {
    if (!m_filter.isEmpty())
        m_filter += QLatin1Char('|');
    m_filter += FormatText(QStringLiteral("%s (*%s)|*%s"), {description, ext, ext});
}

void Tfexport::efileChange() {
    const QString ext = LowerExt(efile->text());
    // An exclusive group won't let its checked button be unchecked. Exclusivity is lifted so that
    // every button can end up unchecked when no enabled format matches, such as ".bmp" on a table
    // page.
    m_group->setExclusive(false);
    for (int i = 0; i < 7; ++i)
        m_radios[i]->setChecked(m_radios[i]->isEnabled() && ext == QLatin1String(Buttons[i].ext));
    m_group->setExclusive(true);
}

// The pattern part of entry n sits at index 2n-1. On a table page, index 2 picks "*.csv" and gives
// "csv". The all-files pattern "*.*" yields "*", which is left empty so no suffix is forced. Index
// 0 gives -1 and also leaves the suffix empty.
void Tfexport::SyncDefaultExt() {
    const QStringList parts = m_filter.split(QLatin1Char('|'));
    const qsizetype pattern = qsizetype(m_filterIndex) * 2 - 1;
    m_defaultExt.clear();
    if (pattern >= 0 && pattern < parts.size()) {
        const QString text = parts[pattern];
        const QString ext = text.mid(text.lastIndexOf(QLatin1Char('.')) + 1);
        if (ext != QLatin1String("*"))
            m_defaultExt = ext;
    }
}

// nameFilter is a description part, because bbrowseClick passes only those to the dialog. The
// match becomes the 1-based pair index. With no match the index is kept.
void Tfexport::savedialogTypeChange(const QString& nameFilter) {
    const QStringList parts = m_filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        if (parts[i] == nameFilter)
            m_filterIndex = int(i / 2 + 1);
    SyncDefaultExt();
}

void Tfexport::bbrowseClick() {
    Guarded([this] {
        // The checked format picks the starting filter. With nothing checked, the index from the
        // last browse stays.
        for (int i = 0; i < 7; ++i)
            if (m_radios[i]->isChecked())
                m_filterIndex = Buttons[i].filterIndex;
        SyncDefaultExt();
        QFileDialog dialog(this);
        dialog.setObjectName(QStringLiteral("savedialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The dialog does not ask about overwriting, because accept asks itself before writing.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        const QStringList parts = m_filter.split(QLatin1Char('|'));
        QStringList filters;
        for (qsizetype i = 0; i < parts.size(); i += 2)
            filters << parts[i];
        dialog.setNameFilters(filters);
        if (m_filterIndex >= 1 && m_filterIndex <= filters.size())
            dialog.selectNameFilter(filters[m_filterIndex - 1]);
        if (!efile->text().isEmpty())
            dialog.selectFile(efile->text());
        dialog.setDefaultSuffix(m_defaultExt);
        // The lambda captures the local dialog by reference. That is sound only because the
        // dialog, and with it the connection, is destroyed when this block ends.
        connect(&dialog, &QFileDialog::filterSelected, this, [&](const QString& filter) {
            savedialogTypeChange(filter);
            dialog.setDefaultSuffix(m_defaultExt);
        });
        const bool chosen = exporthooks::ExecSaveDialog ? exporthooks::ExecSaveDialog(dialog)
                                                        : dialog.exec() == QDialog::Accepted;
        if (chosen && !dialog.selectedFiles().isEmpty())
            efile->setText(dialog.selectedFiles().constFirst());
    });
}

void Tfexport::Close(bool ok) {
    QDialog::done(ok ? Accepted : Rejected);
}

void Tfexport::accept() {
    Guarded([this] {
        const QString fileName = efile->text();
        // Declining the overwrite closes the dialog as accepted without writing anything.
        if (QFileInfo::exists(fileName) && !Confirm(ResText(rsFileExistsOverwrite))) {
            Close(true);
            return;
        }
        const QString ext = LowerExt(fileName);
        const int page = m_review->ActivePage();
        // The name is stored before the extension is checked, so even a name with an unknown
        // extension is offered next time.
        RememberedName() = fileName;
        if (IsChartPage(page)) {
            const int format = ext == QLatin1String(".bmp")   ? cfBmp
                               : ext == QLatin1String(".wmf") ? cfWmf
                               : ext == QLatin1String(".emf") ? cfEmf
                                                              : -1;
            // An unknown extension leaves the dialog open so the name can be corrected.
            if (format < 0) {
                ShowError(ResText(rsUnknownExtension));
                return;
            }
            try {
                SaveChartPicture(m_review->Chart(page), fileName, format);
            } catch (const std::exception&) {
                ShowError(ResText(rsExportFailed));
                Close(true);
                return;
            }
            ShowInformation(ResText(rsExportSuccessful));
            Close(true);
            return;
        }
        const int format = ext == QLatin1String(".txt")   ? rfText
                           : ext == QLatin1String(".csv") ? rfCsv
                           : ext == QLatin1String(".htm") ? rfHtml
                           : ext == QLatin1String(".xls") ? rfXls
                                                          : -1;
        if (format < 0) {
            ShowError(ResText(rsUnknownExtension));
            return;
        }
        bool exported;
        bool cancelled;
        {
            // The progress object is scoped so that it is gone before any message box appears. Its
            // cancel state is read while it still exists.
            const treportprogress progress(this);
            exported = ExportReport(m_review->UserText(), ReportKindOfPage(page), format,
                                    m_review->ReviewDateFrom(), m_review->ReviewDateTo(), rmFile, fileName);
            cancelled = progress.Cancelled();
        }
        // An export the operator cancelled needs no message.
        if (exported)
            ShowInformation(ResText(rsExportSuccessful));
        else if (!cancelled)
            ShowError(ResText(rsExportFailed));
        Close(true);
    });
}
