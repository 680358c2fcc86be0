#pragma once

#include "server/billing/f_pay.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The receipt preview: the sample receipt made from the configuration
// dialog's unsaved settings, with a test print of the same sample and the
// printer setup.
class Tfreceipt : public QDialog {
    Q_OBJECT
public:
    explicit Tfreceipt(QWidget* parent = nullptr);

    QPlainTextEdit* mreceipt = nullptr;
    QPushButton* bbsetup = nullptr;
    QPushButton* bbtest = nullptr;
    QPushButton* bok = nullptr;

public slots:
    void bbsetupClick();
    void bbtestClick();
    // Esc closes the preview (Cancel); true when the key was handled.
    bool FormShortCut(int key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Shows the sample receipt of these settings, modally, over the parent.
// The settings are the receipt's only source while the preview is open.
void ExecuteReceiptPreview(const treceiptpreview& settings, QWidget* parent);
