#include "tests/support/testsupport.h"

#include "common/messagebox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>
#include <QWidget>
#include <ctime>

namespace testsupport {

QString SourceDir() {
    return qEnvironmentVariable("LUMORA_SOURCE_DIR");
}

QString BinDir() {
    return qEnvironmentVariable("LUMORA_BIN_DIR");
}

uint16_t FreePort() {
    for (;;) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::AnyIPv4, 0))
            continue;
        QUdpSocket udp;
        if (udp.bind(QHostAddress::AnyIPv4, tcp.serverPort()))
            return tcp.serverPort();
    }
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
    return SaveArtifact(widget->grab().toImage(), name);
}

bool SaveArtifact(const QImage& picture, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    return !picture.isNull() && picture.save(folder + QLatin1Char('/') + name);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList BoxTexts() {
    QStringList texts;
    for (const msgbox::ShownBox& box : msgbox::TakeShown())
        texts << box.text;
    return texts;
}

ScopedTimeZone::ScopedTimeZone(const char* zone)
    : m_wasSet(qEnvironmentVariableIsSet("TZ"))
    , m_former(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_wasSet)
        qputenv("TZ", m_former);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace testsupport
