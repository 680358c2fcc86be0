#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QGroupBox;
class QPrinter;
class QPushButton;

// The printer setup dialog: the general printer (reports) and the receipt
// printer, each chosen from the installed printers, with the system's setup
// dialog of the chosen printer behind "Properties". OK stores both names in
// the settings Printer1 and Printer2; Cancel changes nothing.
class Tfprint : public QDialog {
    Q_OBJECT
public:
    explicit Tfprint(QWidget* parent = nullptr);

    QGroupBox* gbprinter1 = nullptr;
    QComboBox* cbprinter1 = nullptr;
    QPushButton* bprinter1 = nullptr;
    QGroupBox* gbprinter2 = nullptr;
    QComboBox* cbprinter2 = nullptr;
    QPushButton* bprinter2 = nullptr;
    QPushButton* bok = nullptr;
    QPushButton* bcancel = nullptr;

    // The system's setup dialog for a printer, run by Properties. Tests put a
    // function in its place that records the printer instead of showing a
    // dialog.
    using PropertiesDialog = std::function<void(QPrinter& printer, QWidget* parent)>;
    void SetPropertiesDialog(PropertiesDialog dialog);

public slots:
    void FormCreate();
    void FormShow();
    void FormClose(int result);
    void bprinter1Click();
    void bprinter2Click();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void OpenProperties(QComboBox* list);

    PropertiesDialog m_properties;
};

// The "Print setup" action: creates the dialog, shows it modally and frees it.
void ExecutePrintSetup(QWidget* parent);
