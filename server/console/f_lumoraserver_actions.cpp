// The main window's actions, tool bars and popup menus. Actions are never
// disabled: each handler tests its own condition and does nothing when it
// fails. Only the popup menus grey their items, as they open.
#include "server/console/f_lumoraserver.h"

#include "common/qkutils.h"
#include "server/admin/f_configuration.h"
#include "server/admin/f_review.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_cards.h"
#include "server/billing/f_print.h"
#include "server/console/f_about.h"
#include "server/console/f_computer.h"
#include "server/console/f_database.h"
#include "server/console/f_messagesend.h"
#include "server/console/f_move.h"
#include "server/console/f_password.h"
#include "server/console/f_passwordchange.h"
#include "server/console/f_pricetest.h"
#include "server/console/f_switch.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_discovery.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace {

// Looks the text up in the "f_lumoraserver" translation context, so these captions translate along
// with the main window's own strings.
QString Tr(const char* text) {
    return QCoreApplication::translate("f_lumoraserver", text);
}

// Every state other than csOffline counts as connected. IsOffline below is its exact complement,
// so each computer meets exactly one of the two.
bool IsConnected(const tcomputer& computer) {
    return GetComputerState(computer) != csOffline;
}

bool IsOffline(const tcomputer& computer) {
    return GetComputerState(computer) == csOffline;
}

// A nonzero BillNo marks a computer that has a bill; zero means none.
bool HasOpenBill(const tcomputer& computer) {
    return computer.BillNo != 0;
}

// Stops at the first computer that meets the condition; with an empty registry the answer is
// false.
bool AnyComputer(bool (*condition)(const tcomputer&)) {
    for (const tcomputer* computer : ComputerList)
        if (condition(*computer))
            return true;
    return false;
}

// The names of the computers that meet the condition, in registry order.
QStringList ComputerNames(bool (*condition)(const tcomputer&)) {
    QStringList names;
    for (const tcomputer* computer : ComputerList)
        if (condition(*computer))
            names << computer->ComputerName;
    return names;
}

// Keeps the window's events, timers and network going for about a second.
void WaitOneSecond() {
    // Runs a nested event loop that a single-shot timer quits after 1000 ms. Other handlers,
    // timers and network events run during the wait, so state read before the call may have
    // changed after it.
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// When each single-computer item of a menu is enabled, by the action's name.
struct titemrule {
    // Each rule names an action by its object name and gives the test on the selected computer
    // that enables its menu item.
    const char* action;
    bool (*enabled)(const tcomputer&);
};
// A menu item is found by the menu's object name, an underscore and this name, e.g.
// "pmcomputer_abill". A rule whose action has no item in a given menu, such as abill in pmcontrol,
// simply finds nothing.
const titemrule ItemRules[] = {
    {"abill", HasOpenBill},   {"alogin", IsReadyForLogin}, {"alogout", IsInSession},
    {"achange", IsInSession}, {"areboot", IsConnected},    {"ashutdown", IsConnected},
    {"asleep", IsConnected},  {"awakeup", IsOffline},      {"amaintenance", IsReadyForLogin},
    {"aremove", IsRemovable},
};

// Sets the single-computer items of a menu for the computer (all disabled
// without one).
void SetItemStates(QMenu* menu, const tcomputer* computer) {
    // With a null computer the && stops before the rule is called, so every matched item is
    // disabled. Items with no rule, such as the all-computer ones, are never touched.
    for (const titemrule& rule : ItemRules)
        if (auto* item =
                menu->findChild<QAction*>(menu->objectName() + QLatin1Char('_') + QLatin1String(rule.action)))
            item->setEnabled(computer && rule.enabled(*computer));
}

} // namespace

void Tflumorasrv::BuildActions() {
    // Handlers wake computers through Wake, which is set here to WakeComputer.
    Wake = WakeComputer;
    // One parent object owns every action, so the actions can be found by object name under it and
    // are deleted with the window.
    actionlist = new QObject(this);
    actionlist->setObjectName(QStringLiteral("actionlist"));
    // The icon argument defaults to SP_CustomBase, used only as the marker for no icon. Every
    // action's triggered signal runs its handler inside Guarded.
    const auto make = [this](QAction*& action, const char* name, const QString& caption, const char* shortcut,
                             void (Tflumorasrv::*handler)(),
                             QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
        action = new QAction(caption, actionlist);
        action->setObjectName(QLatin1String(name));
        if (shortcut) {
            action->setShortcut(QKeySequence(QLatin1String(shortcut)));
            // WindowShortcut makes the keys work while this window is active, whether or not a
            // widget shows the action.
            action->setShortcutContext(Qt::WindowShortcut);
        }
        if (icon != QStyle::SP_CustomBase) {
            // Every glyph at the same size, so the captions line up.
            QPixmap glyph = style()->standardIcon(icon).pixmap(QSize(20, 20));
            // A style may return another size, e.g. 16×16. That is scaled to fit 20×20 with its
            // aspect ratio kept, so a glyph that is not square ends up smaller on one side.
            if (glyph.size() != QSize(20, 20))
                glyph = glyph.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            action->setIcon(QIcon(glyph));
        }
        // Shortcuts of actions that sit only in menus work from the window.
        addAction(action);
        connect(action, &QAction::triggered, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    // These object names carry meaning: ItemRules, the menu item names and the tool button names
    // below are all built from them.
    make(alogin, "alogin", Tr("Login"), "Ctrl+I", &Tflumorasrv::aloginExecute, QStyle::SP_MediaPlay);
    make(alogout, "alogout", Tr("Logout"), "Ctrl+O", &Tflumorasrv::alogoutExecute, QStyle::SP_MediaStop);
    make(achange, "achange", Tr("Change"), "Ctrl+G", &Tflumorasrv::achangeExecute,
         QStyle::SP_FileDialogDetailedView);
    make(abill, "abill", Tr("Bill"), nullptr, &Tflumorasrv::abillExecute);
    make(amove, "amove", Tr("Move"), "Ctrl+M", &Tflumorasrv::amoveExecute, QStyle::SP_ArrowRight);
    make(aswitch, "aswitch", Tr("Switch"), "Ctrl+W", &Tflumorasrv::aswitchExecute, QStyle::SP_BrowserReload);
    make(amessage, "amessage", Tr("Message"), "Ctrl+E", &Tflumorasrv::amessageExecute,
         QStyle::SP_MessageBoxInformation);
    make(anewbill, "anewbill", Tr("New bill"), "Ctrl+B", &Tflumorasrv::anewbillExecute, QStyle::SP_FileIcon);
    make(aprepaid, "aprepaid", Tr("Prepaid"), "Ctrl+D", &Tflumorasrv::aprepaidExecute,
         QStyle::SP_DriveFDIcon);
    make(areview, "areview", Tr("Review"), "Ctrl+R", &Tflumorasrv::areviewExecute,
         QStyle::SP_FileDialogContentsView);
    make(acontrol, "acontrol", Tr("Control panel"), "Ctrl+L", &Tflumorasrv::acontrolExecute);
    make(alanguage, "alanguage", Tr("Language"), nullptr, &Tflumorasrv::alanguageExecute);
    make(asettings, "asettings", Tr("Settings"), nullptr, &Tflumorasrv::asettingsExecute);
    make(aprintsetup, "aprintsetup", Tr("Print setup"), "Ctrl+P", &Tflumorasrv::aprintsetupExecute);
    make(aconfiguration, "aconfiguration", Tr("Configuration"), nullptr, &Tflumorasrv::aconfigurationExecute);
    make(achangepassword, "achangepassword", Tr("Change password"), nullptr,
         &Tflumorasrv::achangepasswordExecute);
    make(adatabase, "adatabase", Tr("Database"), nullptr, &Tflumorasrv::adatabaseExecute);
    make(apricetest, "apricetest", Tr("Price calculation test"), nullptr, &Tflumorasrv::apricetestExecute);
    make(aabout, "aabout", Tr("About ..."), "F1", &Tflumorasrv::aaboutExecute);
    make(aremove, "aremove", Tr("Remove"), "Del", &Tflumorasrv::aremoveExecute);
    make(alogoff, "alogoff", Tr("Logoff"), nullptr, &Tflumorasrv::alogoffExecute);
    make(ashutdown, "ashutdown", Tr("Shutdown"), nullptr, &Tflumorasrv::ashutdownExecute);
    make(areboot, "areboot", Tr("Reboot"), nullptr, &Tflumorasrv::arebootExecute);
    make(asleep, "asleep", Tr("Sleep"), nullptr, &Tflumorasrv::asleepExecute);
    make(awakeup, "awakeup", Tr("Wake up"), nullptr, &Tflumorasrv::awakeupExecute);
    make(ashutdownall, "ashutdownall", Tr("Shutdown all"), nullptr, &Tflumorasrv::ashutdownallExecute);
    make(arebootall, "arebootall", Tr("Reboot all"), nullptr, &Tflumorasrv::arebootallExecute);
    make(asleepall, "asleepall", Tr("Sleep all"), nullptr, &Tflumorasrv::asleepallExecute);
    make(awakeupall, "awakeupall", Tr("Wake up all"), nullptr, &Tflumorasrv::awakeupallExecute);
    make(amaintenance, "amaintenance", Tr("Computer maintenance"), nullptr,
         &Tflumorasrv::amaintenanceExecute);
    make(amaintenanceall, "amaintenanceall", Tr("All computers maintenance"), nullptr,
         &Tflumorasrv::amaintenanceallExecute);

    // The top tool bar.
    auto* bar1 = static_cast<QHBoxLayout*>(panel1->layout());
    // Builds an auto-raised, bold tool button that shows the action's text and icon and triggers
    // the action.
    const auto toolButton = [this](QToolButton*& button, const char* name, QAction* action, QWidget* parent) {
        button = new QToolButton(parent);
        button->setObjectName(QLatin1String(name));
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        QFont bold = button->font();
        bold.setBold(true);
        button->setFont(bold);
    };
    // Each button goes in at the next index, counting from 0, so the nine buttons lead the bar in
    // this order, ahead of whatever the layout already held.
    int position = 0;
    const std::pair<QToolButton**, QAction*> top[] = {
        {&sblogin, alogin},     {&sblogout, alogout}, {&sbchange, achange},
        {&sbmove, amove},       {&sbswitch, aswitch}, {&SpeedButton1, amessage},
        {&sbnewbill, anewbill}, {&sbcards, aprepaid}, {&sbreview, areview}};
    for (const auto& [button, action] : top) {
        // The button name is "sb" plus the action name without its first letter, e.g. "alogin"
        // gives "sblogin". amessage is named "SpeedButton1" instead, and "sbprepaid" becomes
        // "sbcards" below, matching the members the buttons are stored in.
        const QString name = action == amessage ? QStringLiteral("SpeedButton1")
                                                : QStringLiteral("sb") + action->objectName().mid(1);
        // The Latin-1 buffer lives only to the end of this statement. That is enough, since the
        // lambda copies it into the object name at once.
        toolButton(*button, name == QStringLiteral("sbprepaid") ? "sbcards" : name.toLatin1().constData(),
                   action, panel1);
        (*button)->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        (*button)->setIconSize(QSize(20, 20));
        (*button)->setFixedSize(80, 44);
        bar1->insertWidget(position++, *button);
    }

    // The second bar: the three menu buttons at the left.
    auto* bar2 = static_cast<QHBoxLayout*>(panel2->layout());
    toolButton(sbcontrol, "sbcontrol", acontrol, panel2);
    toolButton(sbsettings, "sbsettings", asettings, panel2);
    // sblanguage already exists, so it only takes its action and the bold font. It keeps its own
    // size, unlike the two buttons made here.
    sblanguage->setDefaultAction(alanguage);
    QFont bold = sblanguage->font();
    bold.setBold(true);
    sblanguage->setFont(bold);
    for (QToolButton* button : {sbcontrol, sbsettings})
        button->setFixedSize(120, 24);
    // sbcontrol takes index 0 first, so the index 2 for sbsettings counts sbcontrol and the items
    // it shifted along.
    bar2->insertWidget(0, sbcontrol);
    bar2->insertWidget(2, sbsettings);

    // The popup menus: items of their own, so greying an item leaves its
    // action (tool button, shortcut) alone.
    const auto menu = [this](const char* name, std::initializer_list<QAction*> actions, bool images) {
        auto* popup = new QMenu(this);
        popup->setObjectName(QLatin1String(name));
        for (QAction* action : actions) {
            if (!action) {
                popup->addSeparator();
                continue;
            }
            // The shortcut is shown after a tab; the window's action alone
            // answers it.
            QString text = action->text();
            if (!action->shortcut().isEmpty())
                text += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::NativeText);
            QAction* item = popup->addAction(text);
            // SetItemStates looks items up by this name, e.g. "pmcontrol_areboot", so it must stay
            // the menu name, an underscore and the action name.
            item->setObjectName(QLatin1String(name) + QLatin1Char('_') + action->objectName());
            if (images)
                item->setIcon(action->icon());
            // Clicking an item triggers the window's action, so the handler runs once, through the
            // action's Guarded connection, and keeps its own checks.
            connect(item, &QAction::triggered, action, &QAction::trigger);
        }
        return popup;
    };
    pmcomputer = menu("pmcomputer",
                      {abill, alogin, alogout, achange, nullptr, areboot, ashutdown, awakeup, asleep,
                       amaintenance, aremove},
                      false);
    pmcontrol = menu("pmcontrol",
                     {areboot, ashutdown, awakeup, asleep, amaintenance, aremove, nullptr, arebootall,
                      ashutdownall, awakeupall, asleepall, amaintenanceall, nullptr, alogoff},
                     true);
    pmsettings =
        menu("pmsettings",
             {aprintsetup, aconfiguration, achangepassword, adatabase, apricetest, nullptr, aabout}, true);
    // Only these two menus grey their items as they open. pmsettings has no such handler, so its
    // items are never greyed.
    connect(pmcomputer, &QMenu::aboutToShow, this, &Tflumorasrv::pmcomputerPopup);
    connect(pmcontrol, &QMenu::aboutToShow, this, &Tflumorasrv::pmcontrolPopup);

    // The session dialog lives for the whole run; the engine and the bill
    // windows reach it and the password prompt through the console hooks.
    fcomputer = new Tfcomputer(this);
    // Both hooks point at functions, not at this window; ReleaseActions clears them.
    consolehooks::ExecuteComputerDialog = RunComputerDialog;
    consolehooks::AskPassword = ExecutePasswordDialog;
}

void Tflumorasrv::ReleaseActions() {
    // Clears the two hooks set at the end of BuildActions, so later calls through them find null.
    consolehooks::ExecuteComputerDialog = nullptr;
    consolehooks::AskPassword = nullptr;
}

void Tflumorasrv::PopupUnder(QMenu* menu, QToolButton* button) {
    // The menu opens at the button's x and the lower edge of panel2, in global coordinates. The x
    // is taken in the button's parent's coordinates and used as a position in panel2.
    menu->popup(panel2->mapToGlobal(QPoint(button->x(), panel2->height())));
}

void Tflumorasrv::pmcomputerPopup() {
    // Without a selected computer the items keep their states.
    if (tcomputer* computer = SelectedComputer())
        SetItemStates(pmcomputer, computer);
}

void Tflumorasrv::pmcontrolPopup() {
    // This menu is set even without a selection. A null computer disables every item that has a
    // rule, while the all-computer items and Logoff keep their states.
    SetItemStates(pmcontrol, SelectedComputer());
}

// --- session actions ---

void Tflumorasrv::aloginExecute() {
    // Only computers ready for login are offered. An empty list, a cancelled dialog or a result
    // with no computer ends the handler with nothing changed.
    const QStringList names = ComputerNames(IsReadyForLogin);
    tcomputerdialogresult result;
    if (names.isEmpty() || !ExecuteComputerDialog(names, alogin->text(), true, result) || !result.Computer)
        return;
    LoginComputer(*result.Computer, result.Discount, result.LimitType, result.CustomerName, result.Cards,
                  result.LimitValue, 0);
}

void Tflumorasrv::alogoutExecute() {
    const QStringList names = ComputerNames(IsInSession);
    tcomputerdialogresult result;
    if (names.isEmpty() || !ExecuteComputerDialog(names, alogout->text(), false, result) || !result.Computer)
        return;
    // The dialog's customer name and cards are written to the computer before the logout, and the
    // computer's bill is shown afterwards if one is found.
    tcomputer& computer = *result.Computer;
    computer.CustomerName = result.CustomerName;
    SetCards(computer, result.Cards);
    LogoutComputer(computer, true);
    if (Tfbill* bill = FindBillByComputer(&computer))
        ShowBill(bill);
}

void Tflumorasrv::achangeExecute() {
    const QStringList names = ComputerNames(IsInSession);
    tcomputerdialogresult result;
    if (names.isEmpty() || !ExecuteComputerDialog(names, achange->text(), true, result) || !result.Computer)
        return;
    ChangeSession(*result.Computer, result.Discount, result.LimitType, result.CustomerName, result.Cards,
                  result.LimitValue);
}

// Needs a selected computer with a nonzero BillNo; if no bill window is found for it, nothing is
// shown.
void Tflumorasrv::abillExecute() {
    const tcomputer* computer = SelectedComputer();
    if (!computer || computer->BillNo == 0)
        return;
    if (Tfbill* bill = FindBillByComputer(computer))
        ShowBill(bill);
}

void Tflumorasrv::amoveExecute() {
    // The dialogs here live on the stack and are destroyed when the handler returns.
    Tfmove dialog(this);
    dialog.ExecuteMoveDialog();
}

void Tflumorasrv::aswitchExecute() {
    Tfswitch dialog(this);
    dialog.ExecuteSwitchDialog();
}

void Tflumorasrv::amessageExecute() {
    Tfmessagesend dialog(this);
    dialog.exec();
}

void Tflumorasrv::anewbillExecute() {
    // NewBill is given no computer, and the bill is shown only if NewBill returns one.
    if (Tfbill* bill = NewBill(nullptr))
        ShowBill(bill);
}

// --- forms of the other parts of the console ---

void Tflumorasrv::aprepaidExecute() {
    OpenCards();
}

void Tflumorasrv::areviewExecute() {
    // The review asks for the password only when RPREVIEW is set; configuration, password change
    // and database always ask.
    if (ServerConfig.RPREVIEW && !AskPassword())
        return;
    OpenReview();
}

void Tflumorasrv::aconfigurationExecute() {
    if (!AskPassword())
        return;
    OpenConfiguration();
}

void Tflumorasrv::OpenCards() {
    // Over the grids, leaving the tool bars and menu buttons in view.
    ShowCards(QRect(pagecontrol->mapToGlobal(QPoint(0, 0)), pagecontrol->size()));
}

void Tflumorasrv::OpenConfiguration() {
    ExecuteConfigDialog();
}

void Tflumorasrv::OpenReview() {
    ShowReviewWindow();
}

void Tflumorasrv::aprintsetupExecute() {
    ExecutePrintSetup(this);
}

void Tflumorasrv::achangepasswordExecute() {
    if (!AskPassword())
        return;
    Tfpasswordchange dialog(this);
    dialog.exec();
}

void Tflumorasrv::adatabaseExecute() {
    if (!AskPassword())
        return;
    Tfdatabase dialog(this);
    dialog.exec();
}

void Tflumorasrv::apricetestExecute() {
    Tfpricetest dialog(this);
    dialog.exec();
}

void Tflumorasrv::aaboutExecute() {
    Tfabout dialog(this);
    dialog.exec();
}

// --- menus of the second bar ---

void Tflumorasrv::acontrolExecute() {
    // The three menu buttons only open their menus under themselves; the menu items do the work.
    PopupUnder(pmcontrol, sbcontrol);
}

void Tflumorasrv::alanguageExecute() {
    PopupUnder(pmlanguage, sblanguage);
}

void Tflumorasrv::asettingsExecute() {
    PopupUnder(pmsettings, sbsettings);
}

// --- the computers ---

void Tflumorasrv::aremoveExecute() {
    // Only a selected computer that passes IsRemovable can be removed, and only after the operator
    // confirms a question that names it.
    tcomputer* computer = SelectedComputer();
    if (!computer || !IsRemovable(*computer))
        return;
    if (Confirm(ResFormat(rsRemoveQuestion, {computer->ComputerName})))
        RemoveComputer(computer);
}

// Shared by shutdown, reboot and sleep. The selected computer must be connected, and the result of
// the send is not checked.
void Tflumorasrv::CommandSelected(tres question, bool (*send)(const tcomputer&)) {
    const tcomputer* computer = SelectedComputer();
    if (!computer || !IsConnected(*computer))
        return;
    if (Confirm(ResFormat(question, {computer->ComputerName})))
        send(*computer);
}

// The only precondition is that some computer is connected. After one confirmation the command
// goes to every computer in the registry, connected or not, and the results are not checked.
void Tflumorasrv::CommandAll(tres question, bool (*send)(const tcomputer&)) {
    if (!AnyComputer(IsConnected))
        return;
    if (!Confirm(ResText(question)))
        return;
    for (const tcomputer* computer : ComputerList)
        send(*computer);
}

void Tflumorasrv::ashutdownExecute() {
    CommandSelected(rsShutdownQuestion, SendShutdown);
}

void Tflumorasrv::arebootExecute() {
    CommandSelected(rsRebootQuestion, SendReboot);
}

void Tflumorasrv::asleepExecute() {
    CommandSelected(rsSleepQuestion, SendSuspend);
}

void Tflumorasrv::ashutdownallExecute() {
    CommandAll(rsShutdownAllQuestion, SendShutdown);
}

void Tflumorasrv::arebootallExecute() {
    CommandAll(rsRebootAllQuestion, SendReboot);
}

void Tflumorasrv::asleepallExecute() {
    CommandAll(rsSleepAllQuestion, SendSuspend);
}

void Tflumorasrv::awakeupExecute() {
    const tcomputer* computer = SelectedComputer();
    // Waking needs the selected computer to be offline, the reverse of the other commands.
    if (!computer || !IsOffline(*computer))
        return;
    if (Confirm(ResFormat(rsWakeQuestion, {computer->ComputerName})))
        Wake(*computer);
}

void Tflumorasrv::awakeupallExecute() {
    if (!AnyComputer(IsOffline))
        return;
    if (!Confirm(ResText(rsWakeAllQuestion)))
        return;
    // Connected computers too: a sleeping machine may still look connected.
    for (const tcomputer* computer : ComputerList)
        Wake(*computer);
}

void Tflumorasrv::amaintenanceExecute() {
    const tcomputer* computer = SelectedComputer();
    if (!computer || !IsConnected(*computer))
        return;
    // A connected computer that is not ready for login gets an error message instead of the
    // command.
    if (!IsReadyForLogin(*computer)) {
        ShowError(ResText(rsTerminateNeedsPaid));
        return;
    }
    // The name is kept because the password and confirmation dialogs run while the registry may
    // change. At the end the computer is looked up again by name, and it gets nothing if it is
    // gone.
    const QString name = computer->ComputerName;
    if (!AskPassword())
        return;
    if (!Confirm(ResFormat(rsTerminateClient, {name})))
        return;
    if (const tcomputer* target = FindComputer(name))
        SendKill(*target);
}

void Tflumorasrv::amaintenanceallExecute() {
    // This first test only decides whether to ask at all; each computer is tested again after the
    // dialogs.
    if (!AnyComputer(IsReadyForLogin))
        return;
    if (!AskPassword())
        return;
    if (!Confirm(ResText(rsTerminateClientAll)))
        return;
    // Judged again now: busy computers are left running.
    for (const tcomputer* computer : ComputerList)
        if (IsReadyForLogin(*computer))
            SendKill(*computer);
}

// --- the operator's desktop session ---

void Tflumorasrv::alogoffExecute() {
    // If the operator declines or ExitWindowsPrivileged fails, the window stays as it is.
    if (!Confirm(ResText(rsLogoffQuestion)))
        return;
    if (!ExitWindowsPrivileged(EWX_LOGOFF))
        return;
    hide();
    // The end of the desktop session ends the server (and saves it) by a
    // signal. Should the session stay (the log-off was cancelled there),
    // the console comes back after the bound.
    int waited = 0;
    // Both loops share one budget of LogoffWaitSeconds one-second waits. The first waits while a
    // user name is still reported, the second while none is. For example, with a bound of 30, a
    // name that vanishes after 5 seconds leaves 25 seconds for it to come back.
    while (waited < LogoffWaitSeconds && !GetUserNameText().isEmpty() && !IsClosed()) {
        WaitOneSecond();
        ++waited;
    }
    while (waited < LogoffWaitSeconds && GetUserNameText().isEmpty() && !IsClosed()) {
        WaitOneSecond();
        ++waited;
    }
    // If the window was closed during the wait, it is not shown again.
    if (IsClosed())
        return;
    // The user name may have changed during the wait, so the label is read again before the window
    // comes back.
    stuser->setText(GetUserNameText());
    show();
}
