#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;
class QChartView;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Tfreview;

// Picture formats of a chart page.
enum tchartformat : int { cfBmp, cfWmf, cfEmf };

// Saves the chart as drawn on screen, at its size, on white: a bitmap, a
// Windows metafile or an enhanced metafile. Raises std::runtime_error when
// the file cannot be written.
void SaveChartPicture(QChartView* chart, const QString& fileName, int format);

// "name" with its extension replaced by (or added as) ext, unless the name
// is empty or blank.
QString ChangeFileExtIfNamed(const QString& name, const QString& ext);

namespace exporthooks {
// Runs the save dialog; true when a file was chosen. Unset: exec().
extern bool (*ExecSaveDialog)(QFileDialog& dialog);
} // namespace exporthooks

// The export dialog: saves the review's active page to a file, a report in
// four table formats or a chart in three picture formats, remembering the
// last name per page for the run (and in the settings).
class Tfexport : public QDialog {
    Q_OBJECT
public:
    explicit Tfexport(Tfreview* review);

    // The save dialog's filter in "description (*.ext)|*.ext|..." form and
    // its 1-based selected entry.
    QString Filter() const { return m_filter; }
    int FilterIndex() const { return m_filterIndex; }
    QString DefaultExt() const { return m_defaultExt; }

public slots:
    void efileChange();
    void bbrowseClick();
    void savedialogTypeChange(const QString& nameFilter);
    void accept() override;

private:
    void FormShow();
    void AddFilter(const QString& description, const QString& ext);
    void SyncDefaultExt();
    QString& RememberedName();
    void Close(bool ok);

    Tfreview* m_review;
    QLabel* lexport;
    QLabel* luser;
    QLabel* lfrom;
    QLabel* lto;
    QLineEdit* efile;
    QPushButton* bbrowse;
    QRadioButton* m_radios[7];
    QButtonGroup* m_group;
    QString m_filter;
    int m_filterIndex = 1;
    QString m_defaultExt;
};
