/*
 * Implements the station's system helpers on a POSIX system. The administrator test resolves group
 * names through getgrgid_r and looks for sudo, wheel or admin. It checks the process's own or
 * passed-in groups first, then the account's groups from platform::UserGroups. The other functions
 * are thin wrappers: prctl for process protection, Qt calls to bring a window forward, the shared
 * message box, and ExitWindowsPrivileged or platform::RequestPowerAction for session and power
 * requests.
 */
#include "client/qkwinnt.h"
#include "common/messagebox.h"
#include "common/qkutils.h"
#include "platform/power.h"
#include "platform/sysinfo.h"

#include <QCoreApplication>
#include <QWidget>
#include <cerrno>
#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsAdministratorGroup(gid_t gid) {
    // getgrgid_r with a buffer that grows as the entry needs.
    std::vector<char> buffer(4096);
    for (;;) {
        struct group entry {};
        struct group* found = nullptr;
        const int rc = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. Doubling from 4096 stops at 1048576 bytes, after
        // which the error falls through to false.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown gid or any lookup error counts as not administrative.
        if (rc != 0 || !found || !found->gr_name)
            return false;
        const QByteArray name(found->gr_name);
        return name == "sudo" || name == "wheel" || name == "admin";
    }
}

} // namespace

bool IsNT() {
    return true;
}

bool IsNT4() {
    return false;
}

bool IsAdministratorAccount(uid_t uid, const gid_t* groups, int groupCount) {
    if (uid == 0)
        return true;
    for (int i = 0; i < groupCount; ++i)
        if (IsAdministratorGroup(groups[i]))
            return true;

    for (const gid_t group : platform::UserGroups(uid))
        if (IsAdministratorGroup(group))
            return true;
    return false;
}

bool IsAdministrator() {
    if (::geteuid() == 0)
        return true;
    std::vector<gid_t> groups;
    // getgroups(0, nullptr) returns only the count. A different count on the second call drops the
    // list rather than using part of it.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        groups.resize(count);
        if (::getgroups(count, groups.data()) != count)
            groups.clear();
    }
    // The effective group is added because POSIX leaves open whether getgroups includes it.
    groups.push_back(::getegid());
    return IsAdministratorAccount(::geteuid(), groups.data(), static_cast<int>(groups.size()));
}

bool ProtectProcess() {
    // Reading the flag back makes true mean that it really is 0, not only that the set call
    // succeeded.
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
}

bool ForceForegroundWindow(QWidget* window) {
    if (!window)
        return false;
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (window->isActiveWindow())
        return true;
    window->raise();
    window->activateWindow();
    return window->isActiveWindow();
}

bool ConfirmBox(const QString& text, bool yesDefault) {
    msgbox::Options options;
    options.buttons = QMessageBox::Yes | QMessageBox::No;
    options.defaultButton = yesDefault ? QMessageBox::Yes : QMessageBox::No;
    options.stayOnTop = true;
    return msgbox::Show(msgbox::Kind::Question, QCoreApplication::translate("qkwinnt", "Confirm"), text,
                        options) == QMessageBox::Yes;
}

bool LogOff(bool force) {
    return ExitWindowsPrivileged(EWX_LOGOFF | (force ? EWX_FORCE : 0));
}

bool RebootWindows(bool force) {
    return ExitWindowsPrivileged(EWX_REBOOT | (force ? EWX_FORCE : 0));
}

bool PowerOff(bool force) {
    return ExitWindowsPrivileged(EWX_SHUTDOWN | EWX_POWEROFF | (force ? EWX_FORCE : 0));
}

bool Hibernate(bool force) {
    // Forced or not, logind ends the programs in order before hibernating.
    Q_UNUSED(force);
    // The privilege is switched on only around the request and switched off again whatever the
    // result.
    SetPrivilege(QStringLiteral("SeShutdownPrivilege"), true);
    const bool ok = platform::RequestPowerAction(platform::PowerAction::Hibernate);
    SetPrivilege(QStringLiteral("SeShutdownPrivilege"), false);
    return ok;
}
