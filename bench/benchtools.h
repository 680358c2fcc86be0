#pragma once

// Small helpers the benchmarks share: the clock, percentiles, what /proc
// tells about a child process, and the private surroundings every program
// under measurement runs in.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double Ms(int64_t ns) {
    return double(ns) / 1e6;
}

// The nearest-rank percentile (p from 0 to 100) of the values; 0 for none.
inline double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(p / 100.0 * double(values.size()));
    const size_t index = size_t(std::clamp(rank, 1.0, double(values.size()))) - 1;
    return values[index];
}

inline double Median(const std::vector<double>& values) {
    return Percentile(values, 50);
}

// What the kernel reports about a process: CPU time (user + system) in
// milliseconds, resident memory now and at its peak, and its thread count.
struct ProcSample {
    bool ok = false;
    double cpuMs = 0;
    int64_t rssKb = 0;
    int64_t peakKb = 0;
    int threads = 0;
};

inline ProcSample ReadProc(qint64 pid) {
    ProcSample sample;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return sample;
    const QByteArray text = stat.readAll();
    // The command name is in parentheses and may hold blanks: fields are
    // counted after its closing one (field 3, the state, comes first).
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return sample;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 18)
        return sample;
    const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
    sample.cpuMs = double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / ticksPerSecond;
    sample.threads = fields[17].toInt();
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return sample;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "VmRSS:")
            sample.rssKb = parts[1].toLongLong();
        else if (parts[0] == "VmHWM:")
            sample.peakKb = parts[1].toLongLong();
    }
    sample.ok = true;
    return sample;
}

// Makes a child started by QProcess die with the benchmark, whatever ends
// it.
inline void DieWithParent(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// The folder of the programs: the option's value, else build/bin beside the
// benchmark's own build/bench.
inline QString ProgramDir(const QString& given) {
    if (!given.isEmpty())
        return given;
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).absolutePath();
}

// An environment that keeps a program inside root: its registry hives,
// runtime folder (local endpoints), settings and home are there, and no
// D-Bus is reachable (neither the real session bus nor the system bus).
inline QProcessEnvironment PrivateEnvironment(const QString& root) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString run = root + QStringLiteral("/run");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(root + QStringLiteral("/registry"));
    QDir().mkpath(root + QStringLiteral("/config"));
    QDir().mkpath(root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    environment.insert(QStringLiteral("LUMORA_REGISTRY_ROOT"), root + QStringLiteral("/registry"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    const QString noBus = QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus");
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
    return environment;
}

// Ends a child for good and waits for it. A gentle end asks first
// (SIGTERM), so that a server like Xvfb removes its socket and lock file.
inline void KillChild(QProcess& process, bool gentle = false) {
    if (process.state() == QProcess::NotRunning)
        return;
    if (gentle) {
        process.terminate();
        if (process.waitForFinished(5000))
            return;
    }
    process.kill();
    process.waitForFinished(10000);
}

// The value after "--name" in the arguments, or fallback.
inline QString OptionValue(const QStringList& arguments, const QString& name, const QString& fallback = {}) {
    const qsizetype index = arguments.indexOf(QStringLiteral("--") + name);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : fallback;
}

} // namespace bench
