#include "platform/operators.h"

#include "platform/sysinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <grp.h>
#include <sys/stat.h>

namespace operators {

QStringList ServerDataFiles() {
    return {QStringLiteral("lumorasrv.ini"), QStringLiteral("lumorasrv.cdb"),
            QStringLiteral("lumorasrv.cdb-journal"), QStringLiteral("lumorabak.cdb")};
}

bool IsMember(uid_t user, gid_t group) {
    const std::vector<gid_t> groups = platform::UserGroups(user);
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

bool WritableByOutsiders(const QString& path, gid_t group) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWOTH) != 0)
        return true;
    if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != group && st.st_gid != 0)
        return true;
    return st.st_uid != 0 && !IsMember(st.st_uid, group);
}

QStringList FilesWritableByOutsiders(const QString& folder, gid_t group) {
    QStringList files;
    for (const QString& name : ServerDataFiles()) {
        const QString path = QDir(folder).filePath(name);
        if (WritableByOutsiders(path, group))
            files << path;
    }
    return files;
}

QString RefusedFilesText(const QStringList& files, gid_t group) {
    return QCoreApplication::translate("operators",
                                       "Users who are not operators can change these files:\n%1\n\n"
                                       "They are not used until you remove them or let only root and the "
                                       "group %2 change them.")
        .arg(files.join(QLatin1Char('\n')), GroupName(group));
}

bool OperatorsFolder(const QString& folder, gid_t* group) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        (st.st_mode & S_ISGID) == 0 || st.st_gid == 0)
        return false;
    if (group)
        *group = st.st_gid;
    return true;
}

QString GroupName(gid_t group) {
    const struct group* gr = ::getgrgid(group);
    return gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(group);
}

} // namespace operators
