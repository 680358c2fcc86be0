#pragma once

#include "server/core/u_console.h"

#include <QDialog>
#include <QStringList>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// The session dialog: the computer, customer name, discount, limit and
// prepaid cards of a login, a change or a logout. One instance lives for the
// whole run (the console makes it at start) and keeps its discount list and
// the last customer name between uses.
class Tfcomputer : public QDialog {
    Q_OBJECT
public:
    explicit Tfcomputer(QWidget* parent = nullptr);
    ~Tfcomputer() override;

    QComboBox* cbcomputer = nullptr;
    QLabel* ldiscount = nullptr;
    QComboBox* cbdiscount = nullptr; // item 0 "*None*", then the discounts
    QGroupBox* gbregisteredcustomers = nullptr;
    QLineEdit* ercname = nullptr;
    QGroupBox* gblimit = nullptr;
    QRadioButton* rblimitnone = nullptr;
    QRadioButton* rblimitt = nullptr;
    QRadioButton* rblimitp = nullptr;
    QRadioButton* rblimitc = nullptr;
    QComboBox* cblimitt = nullptr;
    QLabel* llimitt = nullptr;
    QLineEdit* elimitp = nullptr;
    QLabel* llimitp = nullptr;
    QGroupBox* gbcards = nullptr;
    QListWidget* lbcards = nullptr; // the card id in Qt::UserRole
    QPushButton* bbcardadd = nullptr;
    QPushButton* bbcardremove = nullptr;
    QPushButton* bok = nullptr;
    QPushButton* bcancel = nullptr;

    // Reads the discounts and applies the RegisteredCustomers setting (once,
    // when the database is open). Database errors are raised.
    void FormCreate();
    // One use over the computer names: true with the choices on OK.
    bool ExecuteComputerDialog(const QStringList& computers, const QString& caption, bool editable,
                               tcomputerdialogresult& result);

    // Asks for a card number (caption, prompt, value); true on OK. Unset: an
    // input box. Tests answer it.
    static bool (*InputCardNumber)(QWidget* parent, const QString& caption, const QString& prompt,
                                   QString& value);

public slots:
    void cbcomputerChange();
    void rblimitClick();
    void bbcardaddClick();
    void bbcardremoveClick();
    void FormShow();

public:
    // The OK button's close check; the dialog closes only when it passes.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The limit as the radios and fields give it (0 when unreadable).
    tlimittype ChosenLimitType() const;
    money ChosenLimitValue() const;
    void FocusLimitField();

    std::vector<tdiscount> m_discounts; // of cbdiscount's items from 1 on
    bool m_editable = true;
};

// The running session dialog, or null. The console makes it at start.
extern Tfcomputer* fcomputer;

// The session dialog's use through the console hook.
bool RunComputerDialog(const QStringList& computers, const QString& caption, bool editable,
                       tcomputerdialogresult& result);

// The minutes text of a time limit read as a decimal integer, 0 when it is
// not one.
int32_t LimitMinutesOf(const QString& text);
// The amount text of a price limit read as money, 0 when it is not one.
money LimitAmountOf(const QString& text);
