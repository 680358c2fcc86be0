#include "server/console/u_serverlock.h"

#include "platform/lockholder.h"
#include "platform/sysinfo.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("u_serverlock", text);
}

// Who runs the server that holds the database: the holder's user when it
// can be known.
QString RunningText(pid_t holder) {
    uid_t uid = 0;
    const bool known = platform::ProcessUser(holder, &uid);
    const QString name = known ? platform::UserNameOf(uid) : QString();
    QString text;
    if (known && uid == ::getuid())
        text = Tr("The Lumora Server is already running on this computer.");
    else if (known)
        text = Tr("The Lumora Server is already running for another user on this computer: %1.")
                   .arg(name.isEmpty() ? QString::number(uid) : name);
    else
        text = Tr("The Lumora Server is already running for another user on this computer.");
    return text + QStringLiteral("\n\n") +
           Tr("Only one Lumora Server at a time can work with its database. Start it here once it has "
              "been closed there.");
}

} // namespace

bool OpenServerDatabase(Tdata& data) {
    for (int attempt = 0;; ++attempt) {
        try {
            data.Connect();
            return true;
        } catch (const db::Error& error) {
            if ((error.code() & 0xff) == SQLITE_BUSY) {
                // The failed open has closed its connection, so this process
                // holds no lock on the file and the probe cannot drop one.
                pid_t holder = 0;
                if (platform::DatabaseLockHolder(data.DatabasePath(), &holder)) {
                    const QString text = RunningText(holder);
                    qWarning("%s", qUtf8Printable(text));
                    ShowInformation(text);
                    return false;
                }
                if (attempt == 0)
                    continue; // let go meanwhile: opened again
            }
            // The file is named: the engine's own message often does not.
            const QString reason = ReasonOf(error);
            QString text = reason.contains(data.DatabasePath())
                               ? reason
                               : Tr("The database %1 cannot be opened: %2").arg(data.DatabasePath(), reason);
            // Root started the console of an ordinary user's folder (a
            // checkout, say): the way out is to start it as that user.
            const QString folder = QFileInfo(data.DatabasePath()).absolutePath();
            struct stat st {};
            if (::geteuid() == 0 && ::stat(QFile::encodeName(folder).constData(), &st) == 0 &&
                st.st_uid != 0) {
                const QString owner = platform::UserNameOf(st.st_uid);
                text += QStringLiteral("\n\n") +
                        Tr("The folder %1 belongs to %2. Start the Lumora Server as %2; in a checkout, "
                           "scripts/run does that, also when it is started through sudo.")
                            .arg(folder, owner.isEmpty() ? QString::number(st.st_uid) : owner);
            }
            qWarning("%s", qUtf8Printable(text));
            ShowError(text);
            return false;
        }
    }
}
