#include "setup/u_install.h"

#include "client/qkwinnt.h"
#include "common/qklang.h"
#include "common/qkutils.h"
#include "common/u_shared.h"
#include "platform/database/safefile.h"
#include "platform/durable.h"
#include "platform/operators.h"
#include "platform/registry.h"
#include "platform/winmsg.h"
#include "setup/qkinstall.h"
#include "setup/qklink.h"
#include "setup/qkwpfapi.h"
#include "setup/u_messages.h"
#include "setup/u_operators.h"
#include "setup/u_setupdb.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

QString SourceDir;
QString SourceVersion;
QString InstallDir;
QString SetupDir;
QString StartMenuDir;
QString DesktopDir;
uint32_t SetupLanguage = 0;
QString InstalledVersion = QStringLiteral("?.?.?.?");
bool FirstShow = true;

namespace {

const QString unknownVersion = QStringLiteral("?.?.?.?");

QString Tr(const char* text) {
    return QCoreApplication::translate("u_install", text);
}

QString ModuleName(const QString& program, const char* extension) {
    return program + QLatin1Char('.') + QLatin1String(extension);
}

// The files of the kept installer copy.
QStringList SetupFiles() {
    return {SetupProgram, ModuleName(SetupProgram, "eng"), ModuleName(SetupProgram, "csy")};
}

// The setup folder without its trailing "/".
QString SetupFolderName() {
    QString folder = SetupDir;
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// Steps 6 to 9 of both installations: the kept installer copy, the uninstall
// entry, and the cancelled deletions of the copy.
void InstallSetupCopy(const QString& runName, const QString& program) {
    CreateFolder(SetupDir, SetupFolderMode);
    const QStringList files = SetupFiles();
    for (const QString& file : files) {
        if (!InstallFile(file, SetupDir, file == SetupProgram ? ProgramMode : ModuleMode))
            return;
    }
    RegisterUninstall(runName, InstallDir + program, SourceVersion, SetupDir + SetupProgram, PublisherText);
    for (const QString& file : files)
        CancelPendingDelete(SetupDir + file);
    CancelPendingDelete(SetupFolderName());
}

void ScheduleSetupCopyDeletion() {
    for (const QString& file : SetupFiles())
        DeleteFileAtReboot(SetupDir + file);
    DeleteFileAtReboot(SetupFolderName());
}

bool AddRunValue(const QString& name, const QString& program, const QString& categories) {
    registry::Key key;
    if (!key.Open(registry::Root::LocalMachine, RunKey, true) || !key.WriteString(name, program) ||
        !WriteAutostartEntry(name, program, categories)) {
        ErrorRegistry();
        return false;
    }
    return true;
}

bool FindInstalled(const QString& name, bool server) {
    const QString program = ReadRegString(registry::Root::LocalMachine, RunKey, name);
    if (program.isEmpty())
        return false;
    InstallDir = PathWithDelimiter(QFileInfo(program).path());
    if (server) {
        InstalledVersion = GetFileVersionText(program);
        if (InstalledVersion.isEmpty())
            InstalledVersion = unknownVersion;
    }
    return true;
}

// Where the installations record the desktop shortcuts they made: one value
// per shortcut, named by its path, holding "uid:gid" of the user it was
// written for.
const QString shortcutsKey = QStringLiteral("\\Software\\Lumora\\Desktop Shortcuts");

// The identity the installer's files in a user's folder are made with: the
// user who started the installer, else the installer's own.
std::pair<uid_t, gid_t> ShortcutOwner() {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0)
        InvokingUser(&uid, &gid, nullptr);
    return {uid, gid};
}

// The desktop shortcut is the user's: made and removed with that user's
// rights. No desktop folder (root started the installer itself): none.
// Each one made is recorded, so that the uninstallation finds it whoever
// runs it.
void CreateDesktopShortcut(const QString& program) {
    if (DesktopDir.isEmpty())
        return;
    const QString link = DesktopDir + ServerShortcut;
    const auto [uid, gid] = ShortcutOwner();
    registry::Key(registry::Root::LocalMachine, shortcutsKey, true)
        .WriteString(link, QStringLiteral("%1:%2").arg(uid).arg(gid));
    const InvokingUserFiles asUser(uid, gid);
    CreateShortcut(program, {}, {}, link, {}, program, 0, ServerCategories);
}

// Removes every recorded desktop shortcut, each with the rights of the user
// it was written for (a link planted on the way leads nowhere that user
// could not go), and the one of the user who runs the uninstallation.
void RemoveDesktopShortcuts() {
    registry::Key key(registry::Root::LocalMachine, shortcutsKey, false);
    QStringList links = key.ValueNames();
    if (!DesktopDir.isEmpty() && !links.contains(DesktopDir + ServerShortcut))
        links << DesktopDir + ServerShortcut;
    for (const QString& link : std::as_const(links)) {
        const QStringList owner = key.ReadString(link).value_or(QString()).split(QLatin1Char(':'));
        auto [uid, gid] = ShortcutOwner();
        if (owner.size() == 2) {
            uid = owner.at(0).toUInt();
            gid = owner.at(1).toUInt();
        }
        {
            const InvokingUserFiles asUser(uid, gid);
            ::unlink(QFile::encodeName(link).constData());
        }
        key.DeleteValue(link);
    }
    key.Close();
    registry::DeleteKey(registry::Root::LocalMachine, shortcutsKey);
}

// Whether the names the action uses in the installation folder can be put
// right (a link replaced, another user's file taken over), checked before
// anything changes; otherwise the box that a failed installation shows names
// the file and nothing is done.
// The server's folder may hold what its operators put there.
bool FolderFitFor(SetupAction action) {
    QString problem;
    if (action == SetupAction::Server) {
        // Judged against the group the installation gives the folder, with
        // the user who started the installer in it, as the installation
        // itself makes them.
        gid_t group = 0;
        if (!EnsureOperatorGroup(&group)) {
            ErrorBox(Tr("The group %1 of the server's operators cannot be created").arg(OperatorGroupName()));
            return false;
        }
        AddInvokingOperator(OperatorGroupName());
        // The folder's group id when no group has it any more: the group
        // got a new id, which its files take. A second name of a data file
        // is put right first.
        gid_t former = 0;
        if (group == 0 || !operators::OperatorsFolder(InstallDir, &former) || ::getgrgid(former))
            former = 0;
        problem = SeparateDataFiles(InstallDir, former, group);
        TidyFolderFiles(InstallDir, former, group, false);
        if (problem.isEmpty())
            problem = ServerDataProblem(InstallDir, group);
    } else {
        TidyFolderFiles(InstallDir, 0, 0, true);
        for (const char* name : {"lumora.ini", "lumora.log"}) {
            const QString path = InstallDir + QLatin1String(name);
            const db::FileKind kind = db::KindOf(path);
            if (kind == db::FileKind::SeveralLinks || kind == db::FileKind::Other) {
                problem = db::RefusedFileText(path, kind);
                break;
            }
        }
    }
    if (problem.isEmpty())
        return true;
    ShowExceptionBox(problem);
    return false;
}

void Terminate() {
    if (installerhooks::terminate)
        installerhooks::terminate();
    else
        QCoreApplication::exit(0);
}

} // namespace

bool HasInstallRights() {
    if (installerhooks::hasInstallRights)
        return installerhooks::hasInstallRights();
    return ::geteuid() == 0;
}

void InitInstallerState() {
    SourceDir = PathWithDelimiter(QFileInfo(ProgramPath()).absolutePath());
    SourceVersion = GetFileVersionText(SourceDir + ServerProgram);
    InstallDir = SystemPath(QStringLiteral("/opt/lumora/"));
    SetupDir = SystemPath(QStringLiteral("/usr/local/lib/lumora-setup/"));
    StartMenuDir = GetCommonStartMenuDir();
    DesktopDir = GetCommonDesktopDir();
    SetupLanguage = 0;
    InstalledVersion = unknownVersion;
    FirstShow = true;
}

bool CreateFolder(const QString& folder, mode_t mode) {
    if (!durable::MakeFolders(folder) || !QFileInfo(folder).isDir())
        return false;
    SetMode(folder, mode);
    return true;
}

bool InstallFile(const QString& name, const QString& folder, mode_t mode) {
    bool ok = false;
    {
        const WaitCursor cursor;
        ok = CopyFileSafely(SourceDir + name, folder + name, mode);
    }
    if (!ok)
        ErrorDisk(DriveOf(folder));
    return ok;
}

bool CreateEmptyFile(const QString& path, mode_t mode) {
    // A file that is not root's (an operator's, from the time the folder was
    // the server's) is not taken up: the station runs the programs its
    // settings name for everyone who uses the computer. A new empty file
    // takes its name, as on a first installation.
    struct stat st {};
    db::FileKind problem = db::KindOf(path, &st);
    const bool othersFile = problem == db::FileKind::Regular && ::geteuid() == 0 && st.st_uid != 0;
    if (othersFile ? db::ReplaceWithData(path, {}, mode, 0, 0) : MakeRootFile(path, mode, 0, &problem))
        return true;
    if (othersFile)
        problem = db::FileKind::Unreadable;
    if (problem == db::FileKind::Unreadable)
        ErrorDisk(DriveOf(path));
    else
        ErrorBox(db::RefusedFileText(path, problem));
    return false;
}

bool SetInstalledLanguage(const QString& programPath) {
    const QString abbreviation = LanguageAbbreviation(SetupLanguage);
    try {
        SetLanguage(SetupLanguage, registry::Root::LocalMachine, programPath);
        if (abbreviation.isEmpty() ||
            ReadLocaleValue(registry::Root::LocalMachine, programPath) == abbreviation)
            return true;
    } catch (const std::exception&) {
    }
    ErrorRegistry();
    return false;
}

bool AddServerRunValue() {
    return AddRunValue(ServerRunName, InstallDir + ServerProgram, ServerCategories);
}

bool AddClientRunValue() {
    return AddRunValue(ClientRunName, InstallDir + ClientProgram, ClientCategories);
}

bool RemoveServerRunValue() {
    registry::Key key;
    if (!key.Open(registry::Root::LocalMachine, RunKey, false)) {
        ErrorRegistry();
        return false;
    }
    if (!key.ValueExists(ServerRunName))
        return false;
    if (!key.DeleteValue(ServerRunName)) {
        ErrorRegistry();
        return false;
    }
    RemoveAutostartEntry(ServerRunName);
    return true;
}

bool RemoveClientRunValue() {
    registry::Key key;
    if (!key.Open(registry::Root::LocalMachine, RunKey, false) || !key.ValueExists(ClientRunName))
        return false;
    if (!key.DeleteValue(ClientRunName)) {
        ErrorRegistry();
        return false;
    }
    RemoveAutostartEntry(ClientRunName);
    return true;
}

bool FindInstalledServer() {
    return FindInstalled(ServerRunName, true);
}

bool FindInstalledClient() {
    return FindInstalled(ClientRunName, false);
}

bool InstallServer(const QString& company, const QString& password, SetupDatabases connections) {
    gid_t operators = 0;
    if (!EnsureOperatorGroup(&operators)) {
        ErrorBox(Tr("The group %1 of the server's operators cannot be created").arg(OperatorGroupName()));
        return false;
    }
    AddInvokingOperator(OperatorGroupName());
    if (CreateFolder(InstallDir, ServerFolderMode))
        ShareWithOperators(InstallDir, ServerFolderMode, operators);
    for (const QString& file :
         {ServerProgram, ModuleName(ServerProgram, "eng"), ModuleName(ServerProgram, "csy")}) {
        if (!InstallFile(file, InstallDir, file == ServerProgram ? ProgramMode : ModuleMode))
            return false;
    }
    if (!PrepareDatabase(connections, InstallDir, company, password))
        return false;
    const QString program = InstallDir + ServerProgram;
    InstallIcon(ServerProgram);
    CreateShortcut(program, {}, {}, StartMenuDir + ServerShortcut, {}, program, 0, ServerCategories);
    CreateDesktopShortcut(program);
    SetInstalledLanguage(program);
    AddFirewallException(program, ServerRunName);
    InstallSetupCopy(ServerRunName, ServerProgram);
    return true;
}

bool InstallClient() {
    // Once the folder is root's alone, nothing an operator left there from
    // the server's time keeps a set-group-id bit or stays open to others'
    // writes (the log is opened to them again below).
    CreateFolder(InstallDir, ClientFolderMode);
    TidyFolderFiles(InstallDir, 0, 0, false);
    for (const QString& file :
         {ClientProgram, ModuleName(ClientProgram, "eng"), ModuleName(ClientProgram, "csy")}) {
        if (!InstallFile(file, InstallDir, file == ClientProgram ? ProgramMode : ModuleMode))
            return false;
    }
    CreateEmptyFile(InstallDir + QStringLiteral("lumora.ini"), ClientIniMode);
    // The station logs beside its program, in a folder it cannot write.
    CreateEmptyFile(InstallDir + QStringLiteral("lumora.log"), ClientLogMode);
    const QString program = InstallDir + ClientProgram;
    InstallIcon(ClientProgram);
    SetInstalledLanguage(program);
    AddFirewallException(program, ClientRunName);
    InstallSetupCopy(ClientRunName, ClientProgram);
    return true;
}

bool UninstallServer() {
    if (!RemoveServerRunValue())
        return false;
    ::unlink(QFile::encodeName(StartMenuDir + ServerShortcut).constData());
    RemoveDesktopShortcuts();
    RemoveIcon(ServerProgram);
    for (const QString& file :
         {ServerProgram, ModuleName(ServerProgram, "eng"), ModuleName(ServerProgram, "csy")})
        DeleteFileForce(InstallDir + file);
    RemoveFirewallException(InstallDir + ServerProgram, ServerRunName);
    UnregisterUninstall(ServerRunName);
    ScheduleSetupCopyDeletion();
    return true;
}

bool UninstallClient() {
    if (!RemoveClientRunValue())
        return false;
    for (const QString& file :
         {ClientProgram, ModuleName(ClientProgram, "eng"), ModuleName(ClientProgram, "csy")})
        DeleteFileForce(InstallDir + file);
    RemoveIcon(ClientProgram);
    RemoveFirewallException(InstallDir + ClientProgram, ClientRunName);
    UnregisterUninstall(ClientRunName);
    ScheduleSetupCopyDeletion();
    return true;
}

bool PerformSelected(SetupAction action, const QString& company, const QString& password,
                     SetupDatabases connections) {
    switch (action) {
    case SetupAction::Server: {
        const bool client = FindInstalledClient();
        if (!FolderFitFor(action) || (client && !UninstallClient()))
            return false;
        if (!InstallServer(company.trimmed(), password, connections) || !AddServerRunValue())
            return false;
        ShowInstallCompleted(false);
        return true;
    }
    case SetupAction::Client: {
        const bool server = FindInstalledServer();
        if (!FolderFitFor(action) || (server && !UninstallServer()))
            return false;
        if (!InstallClient() || !AddClientRunValue())
            return false;
        ShowInstallCompleted(true);
        return true;
    }
    case SetupAction::Uninstall:
        // What stays in the folder keeps no set-group-id bit either; the
        // server's folder stays shared, so no file there is left to others.
        if (FindInstalledServer()) {
            TidyFolderFiles(InstallDir, 0, 0, false);
            if (!UninstallServer())
                return false;
        } else if (FindInstalledClient()) {
            TidyFolderFiles(InstallDir, 0, 0, true);
            if (!UninstallClient())
                return false;
        } else {
            return false;
        }
        ShowUninstallCompleted();
        return true;
    case SetupAction::None:
        break;
    }
    return false;
}

int PostCloseRequest() {
    const int32_t w = TickSeed();
    const auto l = static_cast<int32_t>(static_cast<uint32_t>(CloseCheckValue(w)));
    const QString runBase = SystemPath(QStringLiteral("/run/user"));
    int posted = winmsg::PostMessageToAllUsers(ServerWindowClass, WM_QUITREQUEST, w, l, runBase);
    posted += winmsg::PostMessageToAllUsers(StationWindowClass, WM_QUITREQUEST, w, l, runBase);
    return posted;
}

QString InstallCompletedText(bool client) {
    QString text =
        Tr("Installation completed\r\n\r\nDo not forget allow communication on port %1 (TCP+UDP)\r\n\r\n")
            .arg(DefaultServerPort);
    if (client)
        text += Tr("You must have a NON-ADMINISTRATOR user account for using of the software\r\n\r\n");
    text += Tr("Reboot the computer now?");
    return text;
}

void ShowInstallCompleted(bool client) {
    if (ConfirmBox(InstallCompletedText(client), true)) {
        // Under a system root (tests) only a private system bus may take the
        // request: the machine itself is never restarted.
        if (Sysroot().isEmpty() || !qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"))
            RebootWindows(false);
    }
    Terminate();
}

void ShowUninstallCompleted() {
    InfoBox(Tr("Uninstallation completed"));
    Terminate();
}
