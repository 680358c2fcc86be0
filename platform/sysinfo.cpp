#include "platform/sysinfo.h"

#include <QByteArray>

#include <pwd.h>
#include <unistd.h>
#include <vector>

QString platform::UserName() {
    const uid_t uid = geteuid();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        found->pw_name[0] != '\0')
        return QString::fromUtf8(found->pw_name);
    return qEnvironmentVariable("USER");
}

QString platform::HostName() {
    // HOST_NAME_MAX is 64 on Linux; a larger buffer leaves room for the
    // terminating zero that gethostname may omit when it truncates.
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return QString();
    return QString::fromUtf8(name);
}
