/*
 * Runs the station's full-screen lock form, its panels and its tray icon. The station client's
 * commands drive it: LOGIN unlocks, LOGOUT and a confirmed logout lock, and other commands set the
 * info window, run configured programs or power the computer off. Every 600 ms timer1 pulls the
 * lock back to the front and grabs input again. After each show, a queued WMClientStart reads and
 * applies the configuration, but only once, because StartPending guards it. Every exit goes
 * through QuitClient, which sets m_quitting so that closeEvent lets the form close. A logind
 * shutdown block is held while the SHUTDOWN setting is off.
 */
#include "client/f_lumora.h"

#include "client/f_logout.h"
#include "client/f_lumoraout.h"
#include "client/f_messagereceive.h"
#include "client/qklogfile.h"
#include "client/qkwinnt.h"
#include "client/u_clientconfig.h"
#include "client/u_jpeg.h"
#include "client/u_printmonitor.h"
#include "client/u_stationclient.h"
#include "client/u_x11lock.h"
#include "common/qkutils.h"
#include "common/u_common.h"
#include "common/u_shared.h"
#include "platform/winmsg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {

// Names the object and returns it, so a widget can be created, named and stored in one expression.
template <typename T> T* Named(T* object, const char* name) {
    object->setObjectName(QLatin1String(name));
    return object;
}

QRect ScreenRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Uses the virtual geometry of all screens together, so the lock spans every monitor. 1024x768
    // is used only when no primary screen exists.
    return screen ? screen->virtualGeometry() : QRect(0, 0, 1024, 768);
}

// The picture the lock screen starts with: a dark gradient with the name.
QImage DefaultPicture() {
    QImage picture(800, 600, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, picture.height());
    gradient.setColorAt(0, QColor(16, 32, 64));
    gradient.setColorAt(1, QColor(0, 0, 0));
    painter.fillRect(picture.rect(), gradient);
    QFont font = painter.font();
    font.setPixelSize(72);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(200, 200, 220));
    // In the upper third, clear of the panels in the middle.
    painter.drawText(QRect(0, 0, picture.width(), picture.height() * 2 / 3), Qt::AlignCenter,
                     QStringLiteral("Lumora"));
    return picture;
}

// A picture file for the lock screen: JPEG files through libjpeg, the other
// formats (BMP and the like) through Qt's readers. Throws when it cannot be read.
QImage ReadPicture(const QString& fileName) {
    QImage picture;
    QString error;
    if (IsJpegFile(fileName)) {
        LoadJpegImage(fileName, &picture, &error); // leaves the picture null on failure
    } else {
        QImageReader reader(fileName);
        picture = reader.read();
        // The reader's error text is taken even on success; it is only used below, when the
        // picture is null.
        error = reader.errorString();
    }
    if (picture.isNull())
        throw std::runtime_error("Cannot read the picture " + fileName.toStdString() + ": " +
                                 error.toStdString());
    return picture;
}

// Frames of the waiting animation: a dot moving from left to right.
QList<QPixmap> WaitFrames(const QColor& background) {
    QList<QPixmap> frames;
    const int count = 8;
    for (int i = 0; i < count; ++i) {
        QPixmap frame(32, 32);
        frame.fill(background);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 0, 0));
        // x runs from 4 to 28 in steps of 24/7 (about 3.43): frame 0 puts the dot at 4 and frame 7
        // at 28. With radius 4, the dot stays inside the 32-pixel frame.
        painter.drawEllipse(QPointF(4 + i * 24.0 / (count - 1), 16), 4, 4);
        frames << frame;
    }
    return frames;
}

QIcon TrayPicture() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(16, 32, 96));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(pixmap.rect().adjusted(1, 1, -1, -1));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("L"));
    return QIcon(pixmap);
}

// The power picture of the shutdown menu and its toggle: a ring open at the
// top with a bar through the gap.
QIcon PowerPicture(const QColor& colour) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 7, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring(10, 12, 44, 44);
    // From 120 degrees round to 60 (counter-clockwise from three o'clock, in
    // sixteenths of a degree): open at the top.
    painter.drawArc(ring, 120 * 16, 300 * 16);
    painter.drawLine(QPointF(32, 6), QPointF(32, 32));
    return QIcon(pixmap);
}

// Equal texts compared without stopping at the first difference.
bool SameSecret(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    // Collects every byte difference with OR, and the loop always runs the full length. Only a
    // length mismatch returns early.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

void Wipe(QString& secret) {
    // Zeroed before clearing, so the old characters are overwritten rather than only released.
    secret.fill(QLatin1Char('\0'));
    secret.clear();
}

} // namespace

// --- tpicture ---

tpicture::tpicture(QWidget* parent)
    : QWidget(parent) {}

void tpicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black fills whatever the picture leaves uncovered, and stays alone when there is no picture.
    painter.fillRect(rect(), Qt::black);
    if (Picture.isNull())
        return;
    QRect target(QPoint(0, 0), Picture.size());
    // Stretch fills the whole widget. Proportional only shrinks a picture larger than the widget,
    // keeping its shape: on 1024x768, a 1600x900 picture becomes 1024x576, while an 800x600 one
    // keeps its size. Centering is skipped under Stretch, since the target already is the whole
    // widget.
    if (Stretch) {
        target = rect();
    } else if (Proportional && (Picture.width() > width() || Picture.height() > height())) {
        target.setSize(Picture.size().scaled(size(), Qt::KeepAspectRatio));
    }
    if (Center && !Stretch)
        target.moveCenter(rect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, Picture);
}

void tpicture::mousePressEvent(QMouseEvent* event) {
    // A press of any mouse button emits clicked.
    QWidget::mousePressEvent(event);
    emit clicked();
}

// --- Tflumora ---

Tflumora::Tflumora(bool admin, QWidget* parent)
    : QWidget(parent)
    , m_admin(admin) {
    setObjectName(QStringLiteral("flumora"));
    setWindowTitle(tr("Lumora"));
    PrepareLockWindow(this);

    image = Named(new tpicture(this), "image");
    // Stays until the desktop wallpaper or the BACKGROUND setting loads a picture over it.
    image->Picture = DefaultPicture();

    lstatus = Named(new QLabel(this), "lstatus");
    lstatus->setTextFormat(Qt::PlainText);
    lstatus->setAlignment(Qt::AlignCenter);
    lstatus->setStyleSheet(QStringLiteral("QLabel { color: yellow; background: maroon; font-size: 16px; }"));
    lstatus->hide();

    sbstart = Named(new QPushButton(tr("Start"), this), "sbstart");
    QFont bold = sbstart->font();
    bold.setBold(true);
    sbstart->setFont(bold);
    sbstart->hide();
    // Shown only to an admin station (FormCreate); it quits without a password.
    sbx = Named(new QPushButton(tr("Konec"), this), "sbx");

    ppassword = Named(new QFrame(this), "ppassword");
    ppassword->setFrameShape(QFrame::Panel);
    ppassword->setFrameShadow(QFrame::Raised);
    ppassword->setAutoFillBackground(true);
    ppassword->setFixedSize(289, 105);
    lpassword = Named(new QLabel(tr("Enter password:"), ppassword), "lpassword");
    epassword = Named(new QLineEdit(ppassword), "epassword");
    epassword->setEchoMode(QLineEdit::Password);
    epassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // "*"
    bok = Named(new QPushButton(tr("OK"), ppassword), "bok");
    bok->setDefault(true);
    bcancel = Named(new QPushButton(tr("Cancel"), ppassword), "bcancel");
    {
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(bok);
        buttons->addWidget(bcancel);
        auto* layout = new QVBoxLayout(ppassword);
        layout->addWidget(lpassword);
        layout->addWidget(epassword);
        layout->addLayout(buttons);
    }
    ppassword->hide();

    pwait = Named(new QFrame(this), "pwait");
    pwait->setFrameShape(QFrame::Panel);
    pwait->setFrameShadow(QFrame::Raised);
    pwait->setAutoFillBackground(true);
    pwait->setFixedSize(289, 65);
    lwait = Named(new QLabel(tr("Initialization ..."), pwait), "lwait");
    lwait->setFont(bold);
    pbwait = Named(new QWidget(pwait), "pbwait");
    pbwait->setFixedSize(32, 32);
    // pbwait's paint events go through eventFilter to pbwaitPaint, which draws the current
    // animation frame.
    pbwait->installEventFilter(this);
    {
        auto* layout = new QHBoxLayout(pwait);
        layout->addWidget(pbwait);
        layout->addWidget(lwait, 1);
    }

    pshutdownmenu = Named(new QFrame(this), "pshutdownmenu");
    pshutdownmenu->setFrameShape(QFrame::Panel);
    pshutdownmenu->setAutoFillBackground(true);
    sbshutdown = Named(new QToolButton(pshutdownmenu), "sbshutdown");
    sbreboot = Named(new QToolButton(pshutdownmenu), "sbreboot");
    sblogoff = Named(new QToolButton(pshutdownmenu), "sblogoff");
    {
        auto* layout = new QHBoxLayout(pshutdownmenu);
        const struct {
            QToolButton* button;
            QString text;
            QIcon glyph;
        } items[] = {{sbshutdown, tr("Shutdown"), PowerPicture(QColor(160, 0, 0))},
                     {sbreboot, tr("Reboot"), style()->standardIcon(QStyle::SP_BrowserReload)},
                     {sblogoff, tr("Log off"), style()->standardIcon(QStyle::SP_DialogCancelButton)}};
        int width = 0;
        for (const auto& item : items) {
            item.button->setText(item.text);
            item.button->setIcon(item.glyph);
            item.button->setIconSize(QSize(32, 32));
            item.button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            item.button->setAutoRaise(true);
            width = std::max(width, item.button->sizeHint().width());
            layout->addWidget(item.button, 0, Qt::AlignTop);
        }
        // One width for the three, so the pictures and captions line up.
        for (const auto& item : items)
            item.button->setFixedWidth(width);
    }
    // Sized once from its three fixed-width buttons. PlaceControls uses this height to put the
    // menu just above its toggle.
    pshutdownmenu->adjustSize();
    pshutdownmenu->hide();
    sbshutdownmenu = Named(new QToolButton(this), "sbshutdownmenu");
    sbshutdownmenu->setToolTip(tr("Shutdown"));
    sbshutdownmenu->setIcon(PowerPicture(QColor(160, 0, 0)));
    sbshutdownmenu->setIconSize(QSize(32, 32));

    timer1 = Named(new QTimer(this), "timer1");
    // timer1 reasserts the lock every 600 ms, and twait advances the waiting animation every 120
    // ms. Both start only after FormCreate.
    timer1->setInterval(600);
    twait = Named(new QTimer(this), "twait");
    twait->setInterval(120);

    // Neither window has this form as its parent. The destructor deletes them by hand, flumoraout
    // before flogout.
    flogout = new Tflogout;
    flumoraout = new Tflumoraout(flogout);
    client = new tstationclient(this);

    popup = Named(new QMenu(this), "popup");
    Info1 = Named(popup->addAction(tr("Info")), "Info1");
    Info1->setVisible(false);
    Logout1 = Named(popup->addAction(tr("Logout")), "Logout1");
    tray = Named(new QSystemTrayIcon(TrayPicture(), this), "tray");
    tray->setToolTip(tr("Lumora"));
    tray->setContextMenu(popup);
    // The icon is only shown when a system tray exists; the Info and Logout menu needs it.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray->show();

    connect(image, &tpicture::clicked, this, &Tflumora::imageClick);
    connect(bok, &QPushButton::clicked, this, &Tflumora::bokClick);
    connect(epassword, &QLineEdit::returnPressed, this, &Tflumora::bokClick);
    connect(bcancel, &QPushButton::clicked, this, &Tflumora::bcancelClick);
    connect(sbx, &QPushButton::clicked, this, &Tflumora::sbxClick);
    connect(sbstart, &QPushButton::clicked, this, &Tflumora::sbstartClick);
    connect(sbshutdownmenu, &QToolButton::clicked, this, &Tflumora::sbshutdownmenuClick);
    connect(sbshutdown, &QToolButton::clicked, this, &Tflumora::sbshutdownClick);
    connect(sbreboot, &QToolButton::clicked, this, &Tflumora::sbrebootClick);
    connect(sblogoff, &QToolButton::clicked, this, &Tflumora::sblogoffClick);
    connect(timer1, &QTimer::timeout, this, &Tflumora::timer1Timer);
    connect(twait, &QTimer::timeout, this, &Tflumora::twaitTimer);
    // Only a plain click opens the info window; the context menu opens by itself.
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            trayClick();
    });
    connect(Info1, &QAction::triggered, this, &Tflumora::Info1Click);
    connect(Logout1, &QAction::triggered, this, &Tflumora::Logout1Click);
    connect(flumoraout, &Tflumoraout::logoutConfirmed, this, [this] {
        // The customer has left: the station locks at once and stays locked
        // until the server has ended his session, whatever the network does
        // meanwhile.
        client->RequestLogout();
        LockStation();
    });
    connect(client, &tstationclient::connectionOpened, this, &Tflumora::tcpConnected);
    connect(client, &tstationclient::connectionClosed, this, &Tflumora::tcpDisconnected);
    connect(client, &tstationclient::commandReceived, this, &Tflumora::HandleCommand);
    // Pages counted by the print monitor go to the server, with colour and mono reported
    // separately.
    connect(PageReports(), &tpagereports::PagesPrinted, this, [this](quint32 pages, bool color) {
        if (color)
            client->ReportColorPages(pages);
        else
            client->ReportMonoPages(pages);
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Leaving the active state runs the lock check at once instead of waiting for timer1's
        // next tick.
        if (state != Qt::ApplicationActive)
            timer1Timer();
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, &Tflumora::CommitDataRequest);

    // A second station started with ADMIN finds the name taken and simply
    // does not receive close requests.
    m_endpoint = new winmsg::WindowEndpoint(StationWindowClass, this);
    connect(m_endpoint, &winmsg::WindowEndpoint::messageReceived, this, &Tflumora::WMQuitRequest);
    // If another station already holds the name, Listen leaves this form without close requests.
    m_endpoint->Listen();

    // Palettes, panels and background are set before the timers start, so the first ticks see a
    // finished form.
    FormCreate();
    timer1->start();
    twait->start();
}

Tflumora::~Tflumora() {
    Wipe(m_exitPassword);
    // The client stops before the windows it updates are deleted.
    client->Stop();
    // Message windows are top-level and have no owner here, so they are deleted one by one.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* message = qobject_cast<Tfmessagereceive*>(window))
            delete message;
    delete flumoraout;
    delete flogout;
}

void Tflumora::FormCreate() {
    // Relative names, such as a BACKGROUND setting, then resolve against the program's folder.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    // The panels keep the ordinary panel colour, so their texts show on the
    // black form.
    for (QFrame* panel : {ppassword, pwait, pshutdownmenu}) {
        QPalette colours = panel->palette();
        colours.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
        colours.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
        panel->setPalette(colours);
    }
    // The frames are painted in the panel's colour, so the panel palettes are set first.
    ilwait = WaitFrames(pwait->palette().color(QPalette::Window));
    sbx->setVisible(m_admin);
    SetStatus(tr("* Offline *"));
    // The customer's session must not end behind the station's back, and the
    // exit password must not be readable from another process.
    ProtectProcess();
    DisableServerKeys();
    try {
        // WallpaperStyle "1" tiles the picture and "2" stretches it; any other value centres it
        // and shrinks it when too large. A failure is only logged, and the default picture stays.
        const twallpaper wallpaper = DesktopWallpaper();
        LoadBackground(wallpaper.Wallpaper, wallpaper.WallpaperStyle == QLatin1String("1"),
                       wallpaper.WallpaperStyle == QLatin1String("2"));
    } catch (const std::exception& error) {
        LogException(error, StationLogLimit);
    }
    // Sized to the virtual screen here, then set again to its full geometry at every show.
    resize(ScreenRect().size());
    PlaceControls();
}

// Puts the status, Start and exit controls down the left edge, centres the wait and password
// panels, and sets the shutdown toggle at the bottom left with its menu 4 pixels above. On
// 1920x1080 the wait panel (289x65) goes to 815,507.
void Tflumora::PlaceControls() {
    image->setGeometry(rect());
    lstatus->adjustSize();
    lstatus->move(16, 16);
    sbstart->adjustSize();
    sbstart->move(16, 56);
    sbx->adjustSize();
    sbx->move(16, 112);
    pwait->move((width() - pwait->width()) / 2, (height() - pwait->height()) / 2);
    ppassword->move((width() - ppassword->width()) / 2, (height() - ppassword->height()) / 2);
    sbshutdownmenu->adjustSize();
    sbshutdownmenu->move(8, height() - sbshutdownmenu->height() - 8);
    pshutdownmenu->move(8, sbshutdownmenu->y() - pshutdownmenu->height() - 4);
}

void Tflumora::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceControls();
}

void Tflumora::FormShow() {
    setGeometry(ScreenRect());
    PlaceControls();
    // Take the keyboard and mouse at once rather than at the first tick of
    // timer1: the start step may keep the main thread busy for a while.
    QMetaObject::invokeMethod(this, &Tflumora::timer1Timer, Qt::QueuedConnection);
    // Queued behind the lock check. After the first show it returns at once, because StartPending
    // is cleared.
    QMetaObject::invokeMethod(this, &Tflumora::WMClientStart, Qt::QueuedConnection);
}

void Tflumora::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void Tflumora::closeEvent(QCloseEvent* event) {
    // The customer cannot close the lock screen (Alt+F4 included).
    if (m_quitting)
        event->accept();
    else
        event->ignore();
}

void Tflumora::WMClientStart() {
    if (!StartPending)
        return;
    // Cleared first: a failing step is not tried again at the next show.
    StartPending = false;
    try {
        // The order matters. Configuration is read, then applied, then the shutdown block is taken
        // or dropped, and the host is set before UDP is opened. Printer monitors and a first
        // client tick follow. Any throw skips the remaining steps and is only logged.
        ReadClientConfig();
        ApplyClientConfig();
        UpdateShutdownBlock();
        if (!ClientConfig.SERVER.isEmpty())
            client->SetHost(ClientConfig.SERVER);
        if (!client->ActivateUdp())
            throw std::runtime_error("Cannot listen on UDP port " + std::to_string(ClientConfig.PORT) + ": " +
                                     client->udp->errorString().toStdString());
        StartPrinterMonitorsInBackground();
        client->timer2Timer();
    } catch (const std::exception& error) {
        LogException(error, StationLogLimit);
    }
}

void Tflumora::ApplyClientConfig() {
    // With XDNSLS, the form hides itself, and LockStation and UnlockStation then leave its
    // visibility alone.
    if (ClientConfig.XDNSLS)
        hide();
    // A BACKGROUND file replaces the wallpaper and is always centred, shrunk only when too large.
    if (!ClientConfig.BACKGROUND.isEmpty())
        LoadBackground(ClientConfig.BACKGROUND, false, false);
    flumoraout->sblogout->setEnabled(ClientConfig.LOGOUT);
    Logout1->setEnabled(ClientConfig.LOGOUT);
    if (!ClientConfig.HREF.isEmpty())
        flumoraout->lwww->setText(ClientConfig.HREF);
    flumoraout->ShowTimeRow(ClientConfig.SHOWTIME);
    flumoraout->ShowPriceRow(ClientConfig.SHOWPRICE);
    flumoraout->ShowLimitRow(ClientConfig.SHOWLIMIT);
}

bool Tflumora::LoadBackground(const QString& fileName, bool tile, bool stretch) {
    // Returns false without touching the picture when the name is empty or is not a regular file.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    // Hidden while loading. It is shown again even when reading fails, keeping the earlier
    // picture, and lowered below the panels.
    image->hide();
    bool loaded = false;
    try {
        const QImage picture = ReadPicture(fileName);
        if (tile) {
            // The picture at the top left, then copies of that first tile
            // column by column: the first column from one tile down, every
            // later one from the top.
            const QSize size = ScreenRect().size();
            QImage bitmap(size, QImage::Format_RGB32);
            bitmap.fill(Qt::black);
            QPainter painter(&bitmap);
            painter.drawImage(0, 0, picture);
            const int w = picture.width();
            const int h = picture.height();
            const QImage first = bitmap.copy(0, 0, w, h);
            // w and h are above zero, because ReadPicture throws on a null picture. For a 300x200
            // picture on 1024x768, column 0 gets copies at y = 200, 400 and 600; columns 300, 600
            // and 900 get them at 0, 200, 400 and 600. The edges clip the last copies.
            for (int x = 0; x < bitmap.width(); x += w)
                for (int y = x == 0 ? h : 0; y < bitmap.height(); y += h)
                    painter.drawImage(x, y, first);
            painter.end();
            image->Center = false;
            image->Stretch = false;
            image->Proportional = false;
            image->Picture = bitmap;
        } else {
            image->Center = true;
            image->Stretch = stretch;
            image->Proportional = !stretch;
            image->Picture = picture;
        }
        loaded = true;
    } catch (const std::exception& error) {
        LogException(error, StationLogLimit);
    }
    image->show();
    image->lower();
    image->update();
    return loaded;
}

void Tflumora::SetStatus(const QString& text) {
    // A blank on each side widens the maroon background. An empty text hides the label.
    lstatus->setText(QLatin1Char(' ') + text + QLatin1Char(' '));
    lstatus->adjustSize();
    lstatus->setVisible(!text.isEmpty());
}

void Tflumora::timer1Timer() {
    // While locked, does nothing during a screen saver; otherwise it brings the form forward and
    // grabs input each tick. While unlocked, it keeps the info window up and restores it when
    // minimized, except while the logout question is open.
    if (isVisible()) {
        if (ScreenSaverRunning())
            return;
        // A message shown above the lock stays above it, with the focus.
        const bool message = !MessagesAboveLock().isEmpty();
        if (!message)
            ForceForegroundWindow(this);
        raise();
        if (!message && (!QApplication::focusWidget() || QApplication::focusWidget()->window() != this))
            setFocus();
        GrabInput(this);
        RaiseMessagesAboveLock();
    } else if (flumoraout->isVisible() && !flogout->isVisible()) {
        // A window manager that minimizes it anyway does not hide it for good.
        if (flumoraout->isMinimized())
            flumoraout->showNormal();
        flumoraout->raise();
    }
}

void Tflumora::twaitTimer() {
    if (pbwait->isHidden() || pwait->isHidden() || ilwait.isEmpty())
        return;
    // With 8 frames, the tag counts 0 to 7, then jumps to 2 - 8 = -6 and counts up again.
    // pbwaitPaint draws the absolute value, giving frames 0..7, 6..1, 0..7: the dot goes back and
    // forth without repeating its end frames.
    if (ilwaitTag < ilwait.size() - 1)
        ++ilwaitTag;
    else
        ilwaitTag = 2 - static_cast<int>(ilwait.size());
    pbwait->update();
}

void Tflumora::pbwaitPaint() {
    const int frame = std::abs(ilwaitTag);
    // Guards against an empty frame list.
    if (frame >= ilwait.size())
        return;
    QPainter painter(pbwait);
    painter.drawPixmap(0, 0, ilwait[frame]);
}

bool Tflumora::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pbwait && event->type() == QEvent::Paint) {
        pbwaitPaint();
        // Returning true keeps the plain widget's own painting from running after the frame.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Tflumora::UnlockStation() {
    sbstart->hide();
    ppassword->hide();
    // Input is released and the form hidden only when the lock form is in use. Messages held above
    // the lock are then freed too.
    if (!ClientConfig.XDNSLS) {
        ReleaseInput(this);
        hide();
        FreeMessagesAboveLock();
    }
    // INFO decides where the info window comes from: always shown on unlock, or on demand through
    // the tray's Info item.
    if (ClientConfig.INFO == InfoAlwaysVisible)
        flumoraout->show();
    Info1->setVisible(ClientConfig.INFO == InfoViaTray);
}

void Tflumora::LockStation() {
    if (!ClientConfig.XDNSLS) {
        show();
        ForceForegroundWindow(this);
        setFocus();
        // Queued lock check right after showing, as in FormShow, so input is grabbed before the
        // next timer1 tick.
        QMetaObject::invokeMethod(this, &Tflumora::timer1Timer, Qt::QueuedConnection);
    }
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (qsizetype i = windows.size() - 1; i >= 0; --i)
        if (auto* message = qobject_cast<Tfmessagereceive*>(windows[i]))
            delete message;
    // Rejecting ends the logout question's modal loop, so a pending Yes cannot act after the lock.
    if (flogout->isVisible())
        flogout->done(QDialog::Rejected);
    if (flumoraout->isVisible())
        flumoraout->hide();
}

void Tflumora::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers held = event->modifiers();
    // Ctrl+Alt+F4 opens the exit password panel, but only after the server has sent a PASSWORD.
    // Without one, the keys are swallowed and nothing opens.
    if (event->key() == Qt::Key_F4 && (held & Qt::ControlModifier) && (held & Qt::AltModifier)) {
        if (!m_exitPassword.isEmpty()) {
            epassword->clear();
            ppassword->show();
            ppassword->raise();
            epassword->setFocus();
        }
        event->accept();
        return;
    }
    // Escape is the exit panel's cancel button.
    if (event->key() == Qt::Key_Escape && ppassword->isVisible()) {
        bcancelClick();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Tflumora::bokClick() {
    // Return in epassword reaches this slot too; a hidden panel ignores it.
    if (ppassword->isHidden())
        return;
    // An empty stored password never matches, so no entry can quit before the server sends one.
    if (!m_exitPassword.isEmpty() && SameSecret(epassword->text(), m_exitPassword)) {
        epassword->clear();
        ppassword->hide();
        QuitClient();
        return;
    }
    // A wrong password only clears the field; the panel stays open for another try.
    epassword->clear();
    epassword->setFocus();
}

void Tflumora::bcancelClick() {
    epassword->clear();
    ppassword->hide();
}

void Tflumora::imageClick() {
    ppassword->hide();
    pshutdownmenu->hide();
}

void Tflumora::sbxClick() {
    QuitClient();
}

void Tflumora::sbstartClick() {
    client->SendToServer(QByteArrayLiteral("LOGINREQ"), QByteArray());
}

void Tflumora::sbshutdownmenuClick() {
    // Toggles the menu and raises it above the picture.
    pshutdownmenu->setVisible(pshutdownmenu->isHidden());
    pshutdownmenu->raise();
}

void Tflumora::sbshutdownClick() {
    ShutdownStation();
}

void Tflumora::sbrebootClick() {
    RebootStation();
}

void Tflumora::sblogoffClick() {
    LogoffStation();
}

void Tflumora::trayClick() {
    if (ClientConfig.INFO == InfoViaTray && !flumoraout->isVisible())
        flumoraout->show();
}

void Tflumora::Info1Click() {
    trayClick();
}

void Tflumora::Logout1Click() {
    flumoraout->sblogoutClick();
}

void Tflumora::tcpConnected() {
    // The wait panel and its animation end at the first connection only.
    if (WaitingForServer) {
        twait->stop();
        pwait->hide();
        WaitingForServer = false;
    }
    sbstart->hide();
    pshutdownmenu->hide();
    sbshutdownmenu->hide();
    // While connected, the status shows the computer's name, and the Start button and shutdown
    // menu are hidden.
    SetStatus(LocalComputerName());
}

void Tflumora::tcpDisconnected() {
    SetStatus(tr("* Offline *"));
    sbstart->hide();
    // Offline, the customer can shut down, reboot or log off from the toggle at the bottom left.
    sbshutdownmenu->show();
}

void Tflumora::RunEvent(const QString& commandLine) {
    // The station's own setting, split into a program and its arguments and
    // started without a shell; nothing that came over the network.
    if (!commandLine.isEmpty())
        RunCommand(commandLine, false);
}

void Tflumora::HandleCommand(const QByteArray& command, const QByteArray& argument) {
    // Server commands are matched by exact name, and unknown ones are ignored.
    if (command == "LOGIN") {
        // A session whose customer asked to leave is never opened again
        // here; another session the operator put on this computer is.
        if (!client->LogoutWantedFor(argument))
            UnlockStation();
    } else if (command == "LOGOUT")
        LockStation();
    else if (command == "PAY")
        sbstart->setVisible(ClientConfig.LOGIN);
    else if (command == "ONLOGIN")
        RunEvent(ClientConfig.ONLOGIN);
    else if (command == "ONLOGOUT")
        RunEvent(ClientConfig.ONLOGOUT);
    else if (command == "ONUNDO")
        RunEvent(ClientConfig.ONUNDO);
    else if (command == "ONPAY")
        RunEvent(ClientConfig.ONPAY);
    else if (command == "TIME")
        flumoraout->ltime->setText(QString::fromUtf8(argument));
    else if (command == "LIMIT")
        flumoraout->SetLimitText(QString::fromUtf8(argument));
    else if (command == "PRICE")
        flumoraout->lprice->setText(QString::fromUtf8(argument));
    else if (command == "REBOOT")
        RebootStation();
    else if (command == "SHUTDOWN")
        ShutdownStation();
    else if (command == "SUSPEND")
        SuspendStation();
    else if (command == "KILL")
        QuitClient();
    else if (command == "MESSAGE")
        ShowMessageWindow(argument, this);
    else if (command == "PASSWORD") {
        // The old password is wiped before the new one replaces it.
        Wipe(m_exitPassword);
        m_exitPassword = QString::fromUtf8(argument);
    }
}

void Tflumora::UpdateShutdownBlock() {
    if (ClientConfig.SHUTDOWN) {
        // Dropping the descriptor ends the block.
        m_shutdownBlock = QDBusUnixFileDescriptor();
        return;
    }
    // Taken only once: a descriptor that is already held is kept.
    if (m_shutdownBlock.isValid())
        return;
    // Asks logind for a "block" inhibitor on shutdown; the returned descriptor keeps the block in
    // force while it stays open.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown") << QStringLiteral("Lumora") << tr("A customer session is running")
         << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    if (reply.isValid())
        m_shutdownBlock = reply.value();
    else
        LogText(QStringLiteral("Shutdown block not taken: ") + reply.error().message(), StationLogLimit);
}

void Tflumora::CommitDataRequest(QSessionManager& manager) {
    // The desktop asks whether the session may end: only when the SHUTDOWN
    // setting allows it.
    if (!ClientConfig.SHUTDOWN && manager.allowsInteraction())
        manager.cancel();
}

void Tflumora::RebootStation() {
    // SHUTDOWN is set and the block dropped first, so the station's own block does not stop its
    // own reboot.
    ClientConfig.SHUTDOWN = true;
    UpdateShutdownBlock();
    RebootWindows(true);
}

void Tflumora::ShutdownStation() {
    ClientConfig.SHUTDOWN = true;
    UpdateShutdownBlock();
    PowerOff(true);
}

void Tflumora::LogoffStation() {
    ClientConfig.SHUTDOWN = true;
    UpdateShutdownBlock();
    LogOff(true);
}

void Tflumora::SuspendStation() {
    Hibernate(true);
}

void Tflumora::QuitClient() {
    // timer1 stops first, so no tick grabs input again after ReleaseInput.
    timer1->stop();
    client->Stop();
    // Lets closeEvent accept from now on.
    m_quitting = true;
    ReleaseInput(this);
    // Modal loops still running end first, so the program can leave its own.
    if (flogout->isVisible())
        flogout->done(QDialog::Rejected);
    emit clientQuit();
    // exit, not quit: quit first asks every window to close and gives up when
    // one refuses, and the info window never closes.
    QCoreApplication::exit(0);
}

void Tflumora::WMQuitRequest(uint32_t msg, int32_t wparam, int32_t lparam) {
    // Quits only for the quit-request message and only when CloseRequestValid accepts its two
    // parameters.
    if (msg == WM_QUITREQUEST && CloseRequestValid(wparam, lparam))
        QuitClient();
}
