#pragma once

#include "common/clock.h"
#include "server/core/money.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QMainWindow>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVector>
#include <array>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPainter;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolButton;
class tcomputer;
class tsessionengine;
class tstationserver;
class tudpserver;
class Tflumorasrv;

namespace winmsg {
class WindowEndpoint;
}
namespace platform {
class ClockWatch;
}

// --- the program's globals ---

// Set by CloseApplication; the program block starts the program again after
// its loop when it is set.
extern bool RestartFlag;
// The moment of the last clock tick (and of the last clock change handled).
extern timestamp LastClockTick;
// The running main window, or null.
extern Tflumorasrv* flumorasrv;

// lumorasrv.ini beside the program.
QString ServerSettingsPath();
// The listening port of a settings file: the last PORT line (key trimmed,
// any letter case) read as a decimal integer and kept in 16 bits; 57577
// when that value is not a decimal integer, when there is no PORT line or
// the file cannot be read.
uint16_t ReadListenPort(const QString& iniPath);

// --- grid drawing ---

// Alignments of DrawCellText.
enum tcellalign { caLeft = 0, caRight = 1, caCenter = 2 };
// The x of a text in a cell: left + 2; right: left + width - textWidth - 3;
// centred: left + (width - textWidth - 1) / 2, truncated toward zero.
int CellTextX(const QRect& cell, int textWidth, int alignment);
// Fills the cell with the painter's brush and draws the text clipped to it,
// one pixel below its top. textWidth: the text's width in the painter's
// font when already measured, otherwise below 0.
void DrawCellText(QPainter& painter, const QRect& cell, const QString& text, int alignment,
                  int textWidth = -1);

// The nine column widths of the computers grid for a client width.
std::array<int, 9> ComputerColumnWidths(int clientWidth);

// Qt's long time format of the locale without its time-zone part.
QString LongTimeFormat(const QLocale& locale);

// The width in the font of the widest time of day the console shows (the
// long format of the default locale, 12- or 24-hour with its day period).
int WidestTimeWidth(const QFont& font);

// The text the computers grid shows in a column (0-8) for a computer, its
// alignment and its colour.
QString ComputerCellText(const tcomputer& computer, int column);
QString ComputerStatusText(const tcomputer& computer);
QColor ComputerRowColor(const tcomputer& computer);

// --- the grids ---

// A live view of ComputerList (9 columns) or BillList (3 columns). Row r
// (from 0) shows entry r; there is always at least one row. The texts of a
// row, their widths and its colour are made once per change of the entry
// (the entry's fields are compared), not at every paint.
class tgridmodel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Kind { Computers, Bills };
    // The width of a cell's text in the grid's font (int), for the delegate.
    static constexpr int TextWidthRole = Qt::UserRole + 1;
    explicit tgridmodel(Kind kind, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The font the texts are measured in.
    void SetFont(const QFont& font);
    // Takes the entries' count again; a new count resets the model.
    void TakeRowCount();
    // The rows whose shown content changed since the last call.
    std::vector<int> TakeChangedRows();

private:
    // What a row shows is made from these fields of its entry.
    struct tkey {
        const void* entry = nullptr;
        QString name;
        QString other; // a bill's computer name
        timestamp login = 0, logout = 0, current = 0;
        money price = 0, limit = 0, rate = 0;
        int64_t pages = 0;
        int32_t limitType = 0, cards = 0, billNo = 0;
        bool online = false;
        bool operator==(const tkey&) const = default;
    };
    struct trow {
        tkey made;      // the key the texts were made for
        tkey announced; // the key last reported by TakeChangedRows
        bool filled = false;
        std::array<QString, 9> texts;
        std::array<int, 9> widths{};
        QColor colour;
    };
    int Entries() const;
    tkey KeyOf(int row) const;
    bool Matches(const tkey& key, int row) const; // the entry still shows as key says
    const trow& Row(int row) const;               // made again when its entry changed

    Kind m_kind;
    int m_rows = 1;
    QFont m_font;
    mutable std::vector<trow> m_cache;
};

// An owner-drawn grid: cells are drawn by DrawCellText, the current row
// cream, framed in fuchsia across the whole width.
class tdrawgrid : public QTableView {
    Q_OBJECT
public:
    explicit tdrawgrid(QWidget* parent = nullptr);
    // VCL-style row numbers: the title row is 0, the first body row 1.
    int Row() const;
    void SetRow(int row);
    // Body rows plus the title row.
    int RowCount() const;

signals:
    void KeyDown(QKeyEvent* event);
    void DblClick();
    void RightPressed(const QPoint& pos);
    void RightReleased(const QPoint& pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class tgriddelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// --- the main window ---

// The server console (window class Tflumorasrv): the computers and the open
// bills, the tariff in the status bar, the operator, date and time. Creating
// it starts the server on the data module `data`, which must exist.
class Tflumorasrv : public QMainWindow {
    Q_OBJECT
public:
    explicit Tflumorasrv(const QString& settingsPath = ServerSettingsPath(), QWidget* parent = nullptr);
    ~Tflumorasrv() override;

    QFrame* panel1 = nullptr;
    QFrame* panel2 = nullptr;
    QFrame* panel3 = nullptr;
    QToolButton* sblanguage = nullptr;
    QLabel* stuser = nullptr;
    QLabel* stdate = nullptr;
    QLabel* sttime = nullptr;
    // What the database has not taken, shown until it is stored; hidden
    // while everything is stored.
    QLabel* lstorage = nullptr;
    // Stations at different addresses that use one name; hidden while
    // there are none.
    QLabel* lnameclash = nullptr;
    QTabWidget* pagecontrol = nullptr;
    QWidget* tscomputers = nullptr;
    QWidget* tsbills = nullptr;
    tdrawgrid* dgcomputers = nullptr;
    tdrawgrid* dgbills = nullptr;
    QFrame* pwait = nullptr;
    QLabel* lwait = nullptr;
    QWidget* pbwait = nullptr;
    QStatusBar* statusbar = nullptr;
    QTimer* timer2 = nullptr;
    QTimer* twait = nullptr;
    QMenu* pmlanguage = nullptr;
    QAction* English1 = nullptr;
    QAction* Czech1 = nullptr;
    tstationserver* tcpserver = nullptr;
    tudpserver* udp = nullptr;
    tsessionengine* sessionengine = nullptr; // owns timer1, the session tick
    platform::ClockWatch* clockwatch = nullptr;
    QVector<QPixmap> ilwait; // frames of the waiting animation

    // The port read from the settings file at start-up.
    uint16_t ListenPort() const { return m_port; }
    // True while it listens for stations: false after a start-up that
    // failed (its error shown) and once closed.
    bool Serving() const;

    // Ends the server without questions: FormClose, then the loop ends; the
    // program block starts it again when restart is set.
    void CloseApplication(bool restart);
    // CloseApplication for the end of the session or of the system (a
    // signal): nobody is there to answer a box, so what could not be stored
    // is said on the error output and in the system log, and the server
    // ends.
    void CloseUnattended();
    // A closing path ran (the program block then runs no loop).
    bool IsClosed() const { return m_closed; }
    // The program's event loop, which CloseApplication leaves however many
    // windows refuse to close; its exit code.
    int RunEventLoop();
    // Stores the language of the locale for this user, then restarts.
    void SwitchLanguage(uint32_t lcid);

    // The operator closes the window: both questions; true to close.
    bool FormCloseQuery();
    // Stops the stations and saves every computer (once).
    void FormClose();
    // Frees the bill windows and saves the window settings (once).
    void FormDestroy();
    // An error at the end: a box, or when closing unattended the error
    // output and the system log.
    void ReportAtClose(const QString& text);

    void RefreshGrids();
    void UpdateStorageBanner();
    // Shows the stations that share a name, and prints each new notice on
    // the error output.
    void UpdateNameClashNotice();
    void UpdateStatusBar();
    void SetStatusPanelCount(int count);
    // The status bar's panels, left to right.
    QList<QLabel*> StatusPanels() const;
    void FormResize();

    bool HasSelectedComputer() const;
    tcomputer* SelectedComputer() const;

public slots:
    void WMQuitRequest(uint32_t msg, int32_t wparam, int32_t lparam);
    void English1Click();
    void Czech1Click();
    void timer2Timer();
    void twaitTimer();
    // The system clock was set: every session keeps its elapsed time.
    void SystemClockChanged();
    void StationConnected();
    void dgcomputersKeyDown(QKeyEvent* event);
    void dgcomputersDblClick();
    void dgbillsKeyDown(QKeyEvent* event);
    void dgbillsDblClick();

    // --- actions and menus (f_lumoraserver_actions.cpp) ---
public:
    QObject* actionlist = nullptr; // parent of every action
    QAction *alogin = nullptr, *alogout = nullptr, *achange = nullptr, *abill = nullptr, *amove = nullptr,
            *aswitch = nullptr, *amessage = nullptr, *anewbill = nullptr, *aprepaid = nullptr,
            *areview = nullptr, *acontrol = nullptr, *alanguage = nullptr, *asettings = nullptr,
            *aprintsetup = nullptr, *aconfiguration = nullptr, *achangepassword = nullptr,
            *adatabase = nullptr, *apricetest = nullptr, *aabout = nullptr, *aremove = nullptr,
            *alogoff = nullptr, *ashutdown = nullptr, *areboot = nullptr, *asleep = nullptr,
            *awakeup = nullptr, *ashutdownall = nullptr, *arebootall = nullptr, *asleepall = nullptr,
            *awakeupall = nullptr, *amaintenance = nullptr, *amaintenanceall = nullptr;
    QToolButton *sblogin = nullptr, *sblogout = nullptr, *sbchange = nullptr, *sbmove = nullptr,
                *sbswitch = nullptr, *SpeedButton1 = nullptr, *sbnewbill = nullptr, *sbcards = nullptr,
                *sbreview = nullptr, *sbcontrol = nullptr, *sbsettings = nullptr;
    QMenu* pmcomputer = nullptr;
    QMenu* pmcontrol = nullptr;
    QMenu* pmsettings = nullptr;

    // The bound on the wait for the desktop session's end after a log-off
    // request, in seconds.
    int LogoffWaitSeconds = 60;
    // Wakes a computer (WakeComputer); tests replace it.
    bool (*Wake)(const tcomputer& computer) = nullptr;

public slots:
    void aloginExecute();
    void alogoutExecute();
    void achangeExecute();
    void abillExecute();
    void amoveExecute();
    void aswitchExecute();
    void amessageExecute();
    void anewbillExecute();
    void aprepaidExecute();
    void areviewExecute();
    void acontrolExecute();
    void alanguageExecute();
    void asettingsExecute();
    void aprintsetupExecute();
    void aconfigurationExecute();
    void achangepasswordExecute();
    void adatabaseExecute();
    void apricetestExecute();
    void aaboutExecute();
    void aremoveExecute();
    void alogoffExecute();
    void ashutdownExecute();
    void arebootExecute();
    void asleepExecute();
    void awakeupExecute();
    void ashutdownallExecute();
    void arebootallExecute();
    void asleepallExecute();
    void awakeupallExecute();
    void amaintenanceExecute();
    void amaintenanceallExecute();
    void pmcomputerPopup();
    void pmcontrolPopup();

private:
    void BuildActions();
    void ReleaseActions();
    // The session dialog and the guarded forms' openers.
    void OpenCards();
    void OpenConfiguration();
    void OpenReview();
    // Opens a menu under its button in the second bar.
    void PopupUnder(QMenu* menu, QToolButton* button);
    // A remote command to the selected connected computer, after the
    // question.
    void CommandSelected(tres question, bool (*send)(const tcomputer&));
    // A remote command to every registered computer, when one is connected.
    void CommandAll(tres question, bool (*send)(const tcomputer&));

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    void FormCreate();
    void PlaceWindow();
    void TriggerAction(const char* name);
    // Repaints the visible rows whose content changed (the deferred half of
    // RefreshGrids).
    void RepaintChangedRows();
    void OpenSelectedComputer();
    void ShowComputerInfo();
    void ShowCurrentBill();
    void LeaveEventLoop();

    QString m_settingsPath;
    uint16_t m_port = 0;
    winmsg::WindowEndpoint* m_endpoint = nullptr;
    tgridmodel* m_computers = nullptr;
    tgridmodel* m_bills = nullptr;
    int m_waitFrame = 0;
    bool m_repaintQueued = false; // RepaintChangedRows will run
    bool m_runningLoop = false;   // RunEventLoop is running
    bool m_closing = false;       // CloseApplication: no questions
    bool m_closed = false;        // FormClose ran
    bool m_destroyed = false;     // FormDestroy ran
    bool m_unattended = false;    // CloseUnattended: no boxes at the end
};
