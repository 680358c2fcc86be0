#pragma once

#include "platform/database/database.h"
#include "setup/u_install.h"

#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <functional>

class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextBrowser;

// A picture or link that reports a click.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The installer's wizard window: the language, the installation type, the
// agreement and, for the server, the company name and operator password;
// Finish runs the chosen action.
class Tfmain : public QWidget {
    Q_OBJECT
public:
    explicit Tfmain(QWidget* parent = nullptr);
    ~Tfmain() override;

    void ResetWizardSize();
    void ShowPage(QWidget* page);
    QWidget* CurrentPage() const;
    void ShowLanguagePage();
    void ShowTypePage();
    void ShowAgreementPage();
    void ShowCompanyPage();
    void ChangeLanguage(uint32_t lcid);

    // True once the wizard has ended (completed action, confirmed exit or
    // missing rights).
    bool Terminated() const { return m_terminated; }

    // The widgets, named as their objectName.
    QFrame* plabel;
    QLabel* llabel;
    QLabel* ilabel;
    QWidget* panel;
    QWidget* planguage;
    QWidget* pselect;
    QWidget* plicense;
    QWidget* pcompany;
    TClickLabel* stweb;
    QFrame* bevel1;
    QPushButton* bexit;
    QPushButton* bback;
    QPushButton* bnext;
    QPushButton* bfinish;
    TClickLabel* ienglish;
    TClickLabel* iczech;
    QRadioButton* rbenglish;
    QRadioButton* rbczech;
    QRadioButton* rbserver;
    QRadioButton* rbclient;
    QRadioButton* rbuninstall;
    QGroupBox* gbstatus;
    QLabel* lstatus;
    QTextBrowser* relicense;
    QRadioButton* rbagree;
    QRadioButton* rbdonotagree;
    QLabel* lcompany;
    QLabel* lpasswordp;
    QLabel* lpasswordc;
    QLineEdit* ecompany;
    QLineEdit* epasswordp;
    QLineEdit* epasswordc;

    // The database connections of the installation.
    db::Database database;
    db::Database databasebak;

public slots:
    void bnextClick();
    void bbackClick();
    void bfinishClick();
    void bexitClick();
    void rbselectClick();
    void rbagreeClick();
    void ienglishClick();
    void iczechClick();
    void stwebClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void Retranslate();
    QString PageHeader(QWidget* page) const;
    void PerformSelected();
    void Terminate();

    bool m_terminated = false;
    std::function<void()> m_savedTerminate;
};
