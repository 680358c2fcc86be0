#include "server/console/u_serverfolder.h"

#include "platform/operators.h"
#include "platform/sysinfo.h"
#include "server/core/u_console.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("u_serverfolder", text);
}

// The command that makes the user a member of the operators' group.
QString OperatorCommand(const QString& group, const QString& user) {
    return QStringLiteral("sudo usermod -aG %1 %2").arg(group, user);
}

} // namespace

bool MayRunServerFrom(const QString& folder) {
    gid_t group = 0;
    if (!operators::OperatorsFolder(folder, &group))
        return true;
    if (::geteuid() != 0 && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        const QString text = Tr("Only operators can use the Lumora Server on this computer.\n\n"
                                "To make you an operator, an administrator runs:\n%1\n"
                                "Then log out and log in again.")
                                 .arg(OperatorCommand(operators::GroupName(group), platform::UserName()));
        qWarning("%s", qUtf8Printable(text));
        ShowInformation(text);
        return false;
    }
    const QStringList files = operators::FilesWritableByOutsiders(folder, group);
    if (!files.isEmpty()) {
        const QString text = operators::RefusedFilesText(files, group);
        qWarning("%s", qUtf8Printable(text));
        ShowError(text);
        return false;
    }
    return true;
}
