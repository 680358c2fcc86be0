#include "platform/operators.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <vector>

namespace operators {

QStringList ServerDataFiles() {
    return {QStringLiteral("lumorasrv.ini"), QStringLiteral("lumorasrv.cdb"),
            QStringLiteral("lumorasrv.cdb-journal"), QStringLiteral("lumorabak.cdb")};
}

bool IsMember(uid_t user, gid_t group) {
    const passwd* pw = ::getpwuid(user);
    if (!pw)
        return false;
    if (pw->pw_gid == group)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(static_cast<size_t>(count));
    for (const gid_t g : groups) {
        if (g == group)
            return true;
    }
    return false;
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
