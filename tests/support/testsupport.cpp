#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <QDeadlineTimer>
#include <QThread>

namespace testsupport {

QString SourceDir() {
    return qEnvironmentVariable("LUMORA_SOURCE_DIR");
}

QString BinDir() {
    return qEnvironmentVariable("LUMORA_BIN_DIR");
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

bool SaveArtifact(QWidget* widget, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    return widget->grab().save(folder + QLatin1Char('/') + name);
}

} // namespace testsupport
