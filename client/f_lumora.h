#pragma once

#include <QByteArray>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QWidget>
#include <cstdint>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSessionManager;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class Tflogout;
class Tflumoraout;
class tstationclient;

namespace winmsg {
class WindowEndpoint;
}

// The lock screen's picture: stretched over the screen (as it starts),
// centred (shrunk to the screen when larger, proportions kept), or drawn from
// the top left as it is (a tiled picture is prepared that way).
class tpicture : public QWidget {
    Q_OBJECT
public:
    explicit tpicture(QWidget* parent = nullptr);

    bool Center = false;
    bool Stretch = true;
    bool Proportional = false;
    QImage Picture;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// The station's lock screen (window class Tflumora): a full-screen window
// above everything else that covers the desktop until the server opens a
// session. It owns the info window, the logout question, the tray icon and
// the connection to the server, and carries out the server's commands.
class Tflumora : public QWidget {
    Q_OBJECT
public:
    // admin: started with the ADMIN switch (shows the exit button).
    explicit Tflumora(bool admin = false, QWidget* parent = nullptr);
    ~Tflumora() override;

    tpicture* image;
    QLabel* lstatus;
    QPushButton* sbstart;
    QPushButton* sbx;
    QFrame* ppassword;
    QLabel* lpassword;
    QLineEdit* epassword;
    QPushButton* bok;
    QPushButton* bcancel;
    QFrame* pwait;
    QLabel* lwait;
    QWidget* pbwait;
    QFrame* pshutdownmenu;
    QToolButton* sbshutdown;
    QToolButton* sbreboot;
    QToolButton* sblogoff;
    QToolButton* sbshutdownmenu;
    QTimer* timer1;
    QTimer* twait;
    QList<QPixmap> ilwait;
    int ilwaitTag = 0;
    QSystemTrayIcon* tray;
    QMenu* popup;
    QAction* Info1;
    QAction* Logout1;

    tstationclient* client;
    Tflumoraout* flumoraout;
    Tflogout* flogout;

    bool StartPending = true;
    bool WaitingForServer = true;

    void UnlockStation();
    void LockStation();
    void RebootStation();
    void ShutdownStation();
    void LogoffStation();
    void SuspendStation();
    void QuitClient();
    // Shows a picture file; false when it does not exist or cannot be read
    // (the picture then stays as it was).
    bool LoadBackground(const QString& fileName, bool tile, bool stretch);
    void SetStatus(const QString& text);
    // Applies the settings read to the lock screen and the info window.
    void ApplyClientConfig();
    // Carries out one command of the server.
    void HandleCommand(const QByteArray& command, const QByteArray& argument);

    // True once the server has given an exit password.
    bool HasExitPassword() const { return !m_exitPassword.isEmpty(); }
    bool Quitting() const { return m_quitting; }

public slots:
    void WMQuitRequest(uint32_t msg, int32_t wparam, int32_t lparam);
    void WMClientStart();
    void timer1Timer();
    void twaitTimer();
    void imageClick();
    void bokClick();
    void bcancelClick();
    void sbxClick();
    void sbstartClick();
    void sbshutdownmenuClick();
    void sbshutdownClick();
    void sbrebootClick();
    void sblogoffClick();
    void trayClick();
    void Info1Click();
    void Logout1Click();
    void tcpConnected();
    void tcpDisconnected();

signals:
    // QuitClient has run: the program ends at the next turn of its loop.
    void clientQuit();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void pbwaitPaint();
    void PlaceControls();
    void RunEvent(const QString& commandLine);
    // Holds the login manager's shutdown block while the SHUTDOWN setting is
    // off, releases it when on.
    void UpdateShutdownBlock();
    void CommitDataRequest(QSessionManager& manager);

    bool m_admin;
    bool m_quitting = false;
    QString m_exitPassword; // in memory only; never logged or written
    winmsg::WindowEndpoint* m_endpoint = nullptr;
    QDBusUnixFileDescriptor m_shutdownBlock;
};
