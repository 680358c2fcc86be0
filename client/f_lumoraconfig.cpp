/*
 * Builds the configuration form, loads the saved settings into it and writes them back. The
 * constructor lays out five group boxes in two columns, names every control after the member that
 * holds it and wires each control to its slot; FormCreate then sets up the two file dialogs. Each
 * show the program makes, rather than the window system, re-reads the settings through FormShow,
 * so the form always starts from the saved state. Radio and text slots enable edits and their
 * buttons only when they can be used. Saving asks for confirmation, writes through
 * WriteClientConfig, offers a reboot and ends the program through EndProgram, whose m_ending flag
 * lets that close through without the discard question.
 */
#include "client/f_lumoraconfig.h"
#include "client/NTSecurity.h"
#include "client/qkwinnt.h"
#include "client/u_clientconfig.h"
#include "common/qkutils.h"
#include "common/qkxh2.h"
#include "common/u_common.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>

namespace {

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression.
template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Builds the picture dialog's filter from every format the image readers report, plus jpg and
// jpeg. Names are lower-cased before they go into the set, so "JPG" and "jpg" count once. Example:
// reported formats png, jpg and gif give "Pictures (*.gif *.jpeg *.jpg *.png)".
QString PictureFilter() {
    QSet<QString> extensions{QStringLiteral("jpg"), QStringLiteral("jpeg")};
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        extensions.insert(QString::fromLatin1(format).toLower());
    QStringList patterns;
    for (const QString& e : extensions)
        patterns << QStringLiteral("*.") + e;
    // QSet iterates in no fixed order, so sorting keeps the filter text the same from run to run.
    patterns.sort();
    return QCoreApplication::translate("Tflumoraconfig", "Pictures") + QStringLiteral(" (") +
           patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

// CustomizeWindowHint drops the default decorations, so only the ones listed appear: title, system
// menu, minimize and close, with no maximize button.
Tflumoraconfig::Tflumoraconfig(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("flumoraconfig"));
    // By default the program is started detached, and the launcher returns whether it could start;
    // SetLauncher replaces this.
    m_launcher = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };

    gbbackground = Named(new QGroupBox(tr(" Picture in the background "), this), "gbbackground");
    rbbdefault =
        Named(new QRadioButton(tr("Default picture (Windows wallpaper)"), gbbackground), "rbbdefault");
    rbbcustom = Named(new QRadioButton(tr("Custom:"), gbbackground), "rbbcustom");
    ebackground = Named(new QLineEdit(gbbackground), "ebackground");
    bbackground = Named(new QPushButton(tr("Browse"), gbbackground), "bbackground");
    odbackground = Named(new QFileDialog(this), "odbackground");
    {
        auto* grid = new QGridLayout(gbbackground);
        grid->addWidget(rbbdefault, 0, 0, 1, 2);
        grid->addWidget(rbbcustom, 1, 0, 1, 2);
        grid->addWidget(ebackground, 2, 0);
        grid->addWidget(bbackground, 2, 1);
    }

    gbserver = Named(new QGroupBox(tr(" Lumora Server "), this), "gbserver");
    rbautodetect = Named(new QRadioButton(tr("Autodetect (recomended)"), gbserver), "rbautodetect");
    rbmanually = Named(new QRadioButton(tr("Set IP address or name manually:"), gbserver), "rbmanually");
    eserver = Named(new QLineEdit(gbserver), "eserver");
    bping = Named(new QPushButton(tr("Ping"), gbserver), "bping");
    {
        auto* grid = new QGridLayout(gbserver);
        grid->addWidget(rbautodetect, 0, 0, 1, 2);
        grid->addWidget(rbmanually, 1, 0, 1, 2);
        grid->addWidget(eserver, 2, 0);
        grid->addWidget(bping, 2, 1);
    }

    gbinfo = Named(new QGroupBox(tr(" Information window in busy mode "), this), "gbinfo");
    rbienabled = Named(new QRadioButton(tr("Always visible"), gbinfo), "rbienabled");
    rbitray = Named(new QRadioButton(tr("Show window via tray icon"), gbinfo), "rbitray");
    rbidisabled = Named(new QRadioButton(tr("Always hidden"), gbinfo), "rbidisabled");
    {
        auto* box = new QVBoxLayout(gbinfo);
        box->addWidget(rbienabled);
        box->addWidget(rbitray);
        box->addWidget(rbidisabled);
    }

    gbother = Named(new QGroupBox(tr(" Other settings "), this), "gbother");
    cblogin = Named(new QCheckBox(tr("Show \"Start\" button"), gbother), "cblogin");
    cblogout = Named(new QCheckBox(tr("Show \"Logout\" button"), gbother), "cblogout");
    cbtime = Named(new QCheckBox(tr("Show elapsed time"), gbother), "cbtime");
    cbprice = Named(new QCheckBox(tr("Show price"), gbother), "cbprice");
    cblimit = Named(new QCheckBox(tr("Show limit"), gbother), "cblimit");
    cbshutdown = Named(new QCheckBox(tr("Enable shutdown of the computer"), gbother), "cbshutdown");
    ehref = Named(new QLineEdit(gbother), "ehref");
    bhref = Named(new QPushButton(tr("Test"), gbother), "bhref");
    {
        auto* grid = new QGridLayout(gbother);
        int row = 0;
        // Each check box spans all three columns, so its text is not squeezed by the edit and
        // button of the HREF row. The counter ends at 6, which puts the HREF row below the check
        // boxes.
        for (QCheckBox* box : {cblogin, cblogout, cbtime, cbprice, cblimit, cbshutdown})
            grid->addWidget(box, row++, 0, 1, 3);
        grid->addWidget(new QLabel(tr("HREF:"), gbother), row, 0);
        grid->addWidget(ehref, row, 1);
        grid->addWidget(bhref, row, 2);
    }

    gbevents = Named(new QGroupBox(tr(" Events (optional settings) "), this), "gbevents");
    eonlogin = Named(new QLineEdit(gbevents), "eonlogin");
    eonlogout = Named(new QLineEdit(gbevents), "eonlogout");
    eonundo = Named(new QLineEdit(gbevents), "eonundo");
    eonpay = Named(new QLineEdit(gbevents), "eonpay");
    bonlogin = Named(new QPushButton(tr("Browse"), gbevents), "bonlogin");
    bonlogout = Named(new QPushButton(tr("Browse"), gbevents), "bonlogout");
    bonundo = Named(new QPushButton(tr("Browse"), gbevents), "bonundo");
    bonpay = Named(new QPushButton(tr("Browse"), gbevents), "bonpay");
    odevent = Named(new QFileDialog(this), "odevent");
    {
        auto* grid = new QGridLayout(gbevents);
        // The four event rows come from one table, so a single loop lays them out in the order
        // login, logout, undo, pay.
        const struct {
            QString caption;
            QLineEdit* edit;
            QPushButton* button;
        } rows[] = {
            {tr("On login command:"), eonlogin, bonlogin},
            {tr("On logout command:"), eonlogout, bonlogout},
            {tr("On undo command:"), eonundo, bonundo},
            {tr("On pay command:"), eonpay, bonpay},
        };
        int row = 0;
        for (const auto& r : rows) {
            grid->addWidget(new QLabel(r.caption, gbevents), row, 0);
            grid->addWidget(r.edit, row, 1);
            grid->addWidget(r.button, row, 2);
            ++row;
        }
        // Column 1 holds the command edits; this keeps them at least 260 pixels wide.
        grid->setColumnMinimumWidth(1, 260);
    }

    bbsave = Named(new QPushButton(tr("Save changes"), this), "bbsave");
    bbdiscard = Named(new QPushButton(tr("Discard changes"), this), "bbdiscard");

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(gbbackground);
    left->addWidget(gbserver);
    left->addWidget(gbinfo);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(gbother);
    right->addWidget(gbevents);
    right->addStretch();
    columns->addLayout(left);
    columns->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbsave);
    buttons->addWidget(bbdiscard);
    auto* main = new QVBoxLayout(this);
    main->addLayout(columns);
    main->addLayout(buttons);
    // The window is held at the layout's size hint, so the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // The radio buttons are wired to clicked, not toggled, so setChecked in FormShow does not fire
    // these slots; FormShow calls rbbackground and rblumoraserver itself.
    connect(rbbdefault, &QRadioButton::clicked, this, &Tflumoraconfig::rbbackground);
    connect(rbbcustom, &QRadioButton::clicked, this, &Tflumoraconfig::rbbackground);
    connect(bbackground, &QPushButton::clicked, this, &Tflumoraconfig::bbackgroundClick);
    connect(rbautodetect, &QRadioButton::clicked, this, &Tflumoraconfig::rblumoraserver);
    connect(rbmanually, &QRadioButton::clicked, this, &Tflumoraconfig::rblumoraserver);
    connect(eserver, &QLineEdit::textChanged, this, &Tflumoraconfig::eserverChange);
    connect(bping, &QPushButton::clicked, this, &Tflumoraconfig::bpingClick);
    connect(ehref, &QLineEdit::textChanged, this, &Tflumoraconfig::ehrefChange);
    connect(bhref, &QPushButton::clicked, this, &Tflumoraconfig::bhrefClick);
    connect(bonlogin, &QPushButton::clicked, this, &Tflumoraconfig::bonloginClick);
    connect(bonlogout, &QPushButton::clicked, this, &Tflumoraconfig::bonlogoutClick);
    connect(bonundo, &QPushButton::clicked, this, &Tflumoraconfig::bonundoClick);
    connect(bonpay, &QPushButton::clicked, this, &Tflumoraconfig::bonpayClick);
    connect(bbsave, &QPushButton::clicked, this, &Tflumoraconfig::bbsaveClick);
    connect(bbdiscard, &QPushButton::clicked, this, &Tflumoraconfig::bbdiscardClick);

    // Runs last, because it configures the two dialogs created above.
    FormCreate();
}

// bpingClick calls the launcher without checking it, so it must be callable: an empty
// std::function throws std::bad_function_call.
void Tflumoraconfig::SetLauncher(Launcher launcher) {
    m_launcher = std::move(launcher);
}

void Tflumoraconfig::FormCreate() {
    setWindowTitle(tr("Lumora Client - configuration"));
    // Qt's own dialog is used instead of the platform's, and both dialogs accept only one existing
    // file, opened for reading.
    for (QFileDialog* dialog : {odbackground, odevent}) {
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
    }
    odbackground->setNameFilter(PictureFilter());
    // Shell scripts are offered first, with any file as the second choice.
    odevent->setNameFilters({QStringLiteral("*.sh (*.sh)"), QStringLiteral("* (*)")});
}

void Tflumoraconfig::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for example when the window is restored from
    // minimized. Skipping them keeps unsaved edits from being overwritten by the saved settings.
    if (event->spontaneous())
        return;
    // Centres the form only on its first show. adjustSize comes first so that rect() has the final
    // size. Example: an available area of 1920x1040 at the origin has its centre at (959,519); an
    // 800x600 form has its centre at (399,299), so the form moves to (560,220).
    if (!m_centred) {
        m_centred = true;
        adjustSize();
        if (const QScreen* s = screen())
            move(s->availableGeometry().center() - rect().center());
    }
    FormShow();
}

// Reads the settings again each time and fills every control. An empty background or server text
// selects Default or Autodetect, and that choice then decides which edits are enabled. EnableEdit
// gives focus to each edit it enables, so with both Custom and Manual chosen, focus ends in the
// server edit.
void Tflumoraconfig::FormShow() {
    ReadClientConfig();
    const TClientConfig& c = ClientConfig;

    ebackground->setText(TrimControl(c.BACKGROUND));
    (ebackground->text().isEmpty() ? rbbdefault : rbbcustom)->setChecked(true);
    rbbackground();

    eserver->setText(TrimControl(c.SERVER));
    (eserver->text().isEmpty() ? rbautodetect : rbmanually)->setChecked(true);
    rblumoraserver();

    // Any INFO value other than hidden or via tray shows as Always visible.
    if (c.INFO == InfoHidden)
        rbidisabled->setChecked(true);
    else if (c.INFO == InfoViaTray)
        rbitray->setChecked(true);
    else
        rbienabled->setChecked(true);

    cblogin->setChecked(c.LOGIN);
    cblogout->setChecked(c.LOGOUT);
    cbtime->setChecked(c.SHOWTIME);
    cbprice->setChecked(c.SHOWPRICE);
    cblimit->setChecked(c.SHOWLIMIT);
    cbshutdown->setChecked(c.SHUTDOWN);

    // HREF is shown as stored, without TrimControl, unlike the other texts.
    ehref->setText(c.HREF);
    // textChanged does not fire when setText leaves the text as it was, so the button state is set
    // here explicitly.
    ehrefChange();

    eonlogin->setText(TrimControl(c.ONLOGIN));
    eonlogout->setText(TrimControl(c.ONLOGOUT));
    eonpay->setText(TrimControl(c.ONPAY));
    eonundo->setText(TrimControl(c.ONUNDO));
}

void Tflumoraconfig::EnableEdit(QLineEdit* edit, bool enabled) {
    edit->setEnabled(enabled);
    // The edit's own colour when it can be typed in, the button face when not.
    QPalette p = edit->palette();
    // The colour comes from the form's palette, not the edit's, so an edit whose Base was changed
    // earlier still gets the right colour.
    const QColor colour = palette().color(enabled ? QPalette::Base : QPalette::Button);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, colour);
    edit->setPalette(p);
    if (enabled)
        edit->setFocus();
}

void Tflumoraconfig::rbbackground() {
    const bool custom = rbbcustom->isChecked();
    EnableEdit(ebackground, custom);
    bbackground->setEnabled(custom);
}

void Tflumoraconfig::rblumoraserver() {
    // Ping then follows only the server text, not which radio is chosen.
    EnableEdit(eserver, rbmanually->isChecked());
    eserverChange();
}

void Tflumoraconfig::eserverChange() {
    // The text is trimmed the same way bpingClick trims it, so Ping is enabled exactly when the
    // click would have a non-empty host.
    bping->setEnabled(!TrimControl(eserver->text()).isEmpty());
}

void Tflumoraconfig::bpingClick() {
    // An endless ping of the server in a terminal window, started as a
    // program and its arguments: the typed text is only ever one argument,
    // and a text that ping would take for an option is refused.
    const QString host = TrimControl(eserver->text());
    if (host.isEmpty() || host.startsWith(QLatin1Char('-')))
        return;
    // "-e" passes the rest to the terminal as the command to run, and "--" ends ping's options.
    // The launcher's result is ignored, so a terminal that fails to start gives no message.
    m_launcher(QStringLiteral("x-terminal-emulator"),
               {QStringLiteral("-e"), QStringLiteral("ping"), QStringLiteral("--"), host});
}

void Tflumoraconfig::ehrefChange() {
    bhref->setEnabled(!TrimControl(ehref->text()).isEmpty());
}

void Tflumoraconfig::bhrefClick() {
    // Opens the text exactly as typed, without the trimming used to enable the button.
    OpenURL(ehref->text());
}

// Preselects the current text so the dialog opens at that file. A cancel or an empty selection
// leaves the edit unchanged; otherwise the edit gets the absolute path of the first selected file.
void Tflumoraconfig::Browse(QFileDialog* dialog, QLineEdit* edit) {
    dialog->selectFile(edit->text());
    if (dialog->exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog->selectedFiles();
    if (!files.isEmpty())
        edit->setText(QFileInfo(files.first()).absoluteFilePath());
}

void Tflumoraconfig::bbackgroundClick() {
    Browse(odbackground, ebackground);
}

void Tflumoraconfig::bonloginClick() {
    Browse(odevent, eonlogin);
}

void Tflumoraconfig::bonlogoutClick() {
    Browse(odevent, eonlogout);
}

void Tflumoraconfig::bonundoClick() {
    Browse(odevent, eonundo);
}

void Tflumoraconfig::bonpayClick() {
    Browse(odevent, eonpay);
}

// If the user declines the first question, the form stays open with its edits. After a successful
// write the reboot question follows; the two sentences are separated by a blank line.
void Tflumoraconfig::bbsaveClick() {
    if (!ConfirmBox(tr("Do you want to save changes?"), true))
        return;
    // A failed write is in the log; the form stays open.
    if (!WriteClientConfig(*this))
        return;
    if (ConfirmBox(tr("Configuration has been saved") + QStringLiteral("\r\n\r\n") +
                       tr("Reboot the computer now?"),
                   false))
        RebootWindows(false);
    // Ends the program whether or not the reboot was chosen.
    EndProgram();
}

// Goes through close, so closeEvent still asks whether to discard.
void Tflumoraconfig::bbdiscardClick() {
    close();
}

// Only EndProgram sets m_ending, so only the close after a save skips the question. Discard, the
// title-bar close and any other close ask it.
void Tflumoraconfig::closeEvent(QCloseEvent* event) {
    if (m_ending) {
        event->accept();
        return;
    }
    FormClose(event);
}

void Tflumoraconfig::FormClose(QCloseEvent* event) {
    if (ConfirmBox(tr("Do you want to discard changes?"), false))
        event->accept();
    else
        event->ignore();
}

// The flag must be set before close so that closeEvent accepts. quit then makes the event loop
// return once control gets back to it.
void Tflumoraconfig::EndProgram() {
    m_ending = true;
    close();
    QCoreApplication::quit();
}

// Builds the whole file text in memory, key by key, and saves it with one call. A background line
// is written only for Custom with a non-empty path, so Custom with an empty path saves as the
// default picture.
bool WriteClientConfig(Tflumoraconfig& form) {
    QString text;
    if (form.rbbcustom->isChecked()) {
        const QString background = TrimControl(form.ebackground->text());
        if (!background.isEmpty()) {
            AddConfigLine(QStringLiteral("background"), background, text);
            SetEveryoneAccess(background, GENERIC_EXECUTE);
        }
    }
    const struct {
        const char* key;
        QLineEdit* edit;
    } events[] = {
        {"onlogin", form.eonlogin},
        {"onlogout", form.eonlogout},
        {"onundo", form.eonundo},
        {"onpay", form.eonpay},
    };
    // Empty event commands are left out entirely, not written with empty values.
    for (const auto& e : events) {
        const QString command = TrimControl(e.edit->text());
        if (command.isEmpty())
            continue;
        AddConfigLine(QLatin1String(e.key), command, text);
        // A command line with arguments names no file; the grant then fails
        // and that is all.
        SetEveryoneAccess(command, GENERIC_EXECUTE);
    }
    AddConfigLine(QStringLiteral("shutdown"), BoolToSetting(form.cbshutdown->isChecked()), text);
    AddConfigLine(QStringLiteral("login"), BoolToSetting(form.cblogin->isChecked()), text);
    AddConfigLine(QStringLiteral("logout"), BoolToSetting(form.cblogout->isChecked()), text);
    // HREF is written as typed, even when empty.
    AddConfigLine(QStringLiteral("href"), form.ehref->text(), text);
    // The three radios share one parent, so they are auto-exclusive; FormShow checks one of them,
    // so one info line is written.
    if (form.rbienabled->isChecked())
        AddConfigLine(QStringLiteral("info"), QStringLiteral("ENABLE"), text);
    else if (form.rbitray->isChecked())
        AddConfigLine(QStringLiteral("info"), QStringLiteral("TRAY"), text);
    else if (form.rbidisabled->isChecked())
        AddConfigLine(QStringLiteral("info"), QStringLiteral("DISABLE"), text);
    // The server is written untrimmed, even when empty. An empty value would load back as
    // Autodetect on the next show.
    if (form.rbmanually->isChecked())
        AddConfigLine(QStringLiteral("server"), form.eserver->text(), text);
    AddConfigLine(QStringLiteral("showtime"), BoolToSetting(form.cbtime->isChecked()), text);
    AddConfigLine(QStringLiteral("showprice"), BoolToSetting(form.cbprice->isChecked()), text);
    AddConfigLine(QStringLiteral("showlimit"), BoolToSetting(form.cblimit->isChecked()), text);
    // The form does not edit the protocol key, but a station whose key was
    // changed must keep it, or it could no longer talk to its server.
    if (ClientConfig.cipherkey != QByteArray(DefaultCipherKey))
        AddConfigLine(QStringLiteral("cipherkey"), QString::fromUtf8(ClientConfig.cipherkey), text);

    // On a failed save nothing is granted, and the form stays open.
    if (!SaveClientConfigText(text))
        return false;
    // The grant's result is not checked; success depends only on the save.
    SetEveryoneAccess(ClientConfigFileName(), GENERIC_EXECUTE);
    return true;
}
