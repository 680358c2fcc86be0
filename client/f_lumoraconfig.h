#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The station's configuration form: an administrator edits lumora.ini here.
// It is the program's only window in configuration mode, so closing it ends
// the program.
class Tflumoraconfig : public QWidget {
    Q_OBJECT
public:
    explicit Tflumoraconfig(QWidget* parent = nullptr);

    // Starts a program with its arguments without waiting; the Ping button
    // goes through it (tests put a recorder in its place).
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    void SetLauncher(Launcher launcher);

    QGroupBox* gbbackground;
    QRadioButton* rbbdefault;
    QRadioButton* rbbcustom;
    QLineEdit* ebackground;
    QPushButton* bbackground;
    QFileDialog* odbackground;

    QGroupBox* gbserver;
    QRadioButton* rbautodetect;
    QRadioButton* rbmanually;
    QLineEdit* eserver;
    QPushButton* bping;

    QGroupBox* gbinfo;
    QRadioButton* rbienabled;
    QRadioButton* rbitray;
    QRadioButton* rbidisabled;

    QGroupBox* gbother;
    QCheckBox* cblogin;
    QCheckBox* cblogout;
    QCheckBox* cbtime;
    QCheckBox* cbprice;
    QCheckBox* cblimit;
    QCheckBox* cbshutdown;
    QLineEdit* ehref;
    QPushButton* bhref;

    QGroupBox* gbevents;
    QLineEdit* eonlogin;
    QLineEdit* eonlogout;
    QLineEdit* eonundo;
    QLineEdit* eonpay;
    QPushButton* bonlogin;
    QPushButton* bonlogout;
    QPushButton* bonundo;
    QPushButton* bonpay;
    QFileDialog* odevent;

    QPushButton* bbsave;
    QPushButton* bbdiscard;

public slots:
    void FormShow();
    void rbbackground();
    void bbackgroundClick();
    void rblumoraserver();
    void eserverChange();
    void bpingClick();
    void ehrefChange();
    void bhrefClick();
    void bonloginClick();
    void bonlogoutClick();
    void bonundoClick();
    void bonpayClick();
    void bbsaveClick();
    void bbdiscardClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose(QCloseEvent* event);
    void EnableEdit(QLineEdit* edit, bool enabled);
    void Browse(QFileDialog* dialog, QLineEdit* edit);
    void EndProgram();

    Launcher m_launcher;
    bool m_ending = false;
    bool m_centred = false;
};

// Rewrites lumora.ini from the form (the keys it edits, in a fixed order, and
// the protocol key carried over from the settings read); PORT and XDNSLS are
// not written, so a save drops them. Grants everyone read and execute on the
// picture, the event programs and the file itself. True when the file was
// written; a failure is logged.
bool WriteClientConfig(Tflumoraconfig& form);
