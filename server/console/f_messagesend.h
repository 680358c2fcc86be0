#pragma once

#include <QDialog>

class QListWidget;
class QPlainTextEdit;
class QPushButton;

// "Send message": a text to the chosen computers that are in session.
class Tfmessagesend : public QDialog {
    Q_OBJECT
public:
    explicit Tfmessagesend(QWidget* parent = nullptr);

    QPlainTextEdit* memo = nullptr;
    QListWidget* clbcomputers = nullptr; // checkable, registry order
    QPushButton* bball = nullptr;
    QPushButton* bbnone = nullptr;
    QPushButton* bsend = nullptr;
    QPushButton* bcancel = nullptr;

    void FormShow();

public slots:
    void bballClick();
    void bbnoneClick();

public:
    // Send: the checks, then the sends; closes when at least one went out.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CheckAll(bool checked);
};
