/*
 * Looks up the effective user's name, a user's login name and groups in the password and group
 * databases with the reentrant calls, and the host name from the kernel; every failure gives an
 * empty result, never an error.
 */
#include "platform/sysinfo.h"

#include <QByteArray>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

QString platform::UserName() {
    const QString name = UserNameOf(geteuid());
    return name.isEmpty() ? qEnvironmentVariable("USER") : name;
}

QString platform::UserNameOf(uid_t uid) {
    // sysconf returns -1 when the system sets no limit; 16384 bytes is then used.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        found->pw_name[0] != '\0')
        return QString::fromUtf8(found->pw_name);
    return {};
}

std::vector<gid_t> platform::UserGroups(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* user = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &user) != 0 || !user || !user->pw_name)
        return {};
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    // The first call has room for 64 groups; when it fails, count holds the number needed and the
    // list is grown to that size for one more try.
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        // count now holds the number needed.
        if (count <= static_cast<int>(groups.size()) || count > 65536)
            return {};
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
            return {};
    }
    groups.resize(static_cast<size_t>(count));
    return groups;
}

QString platform::HostName() {
    // HOST_NAME_MAX is 64 on Linux; a larger buffer leaves room for the
    // terminating zero that gethostname may omit when it truncates.
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return QString();
    return QString::fromUtf8(name);
}
