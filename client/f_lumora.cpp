#include "client/f_lumora.h"

#include "common/u_shared.h"
#include "platform/winmsg.h"

#include <QCoreApplication>

Tflumora::Tflumora(QWidget* parent)
    : QWidget(parent)
    , m_endpoint(new winmsg::WindowEndpoint(StationWindowClass, this)) {
    setObjectName(QStringLiteral("flumora"));
    setWindowTitle(tr("Lumora"));
    resize(640, 480);

    // A second station started with ADMIN finds the name taken and simply
    // does not receive close requests.
    connect(m_endpoint, &winmsg::WindowEndpoint::messageReceived, this, &Tflumora::WMQuitRequest);
    m_endpoint->Listen();
}

void Tflumora::QuitClient() {
    QCoreApplication::quit();
}

void Tflumora::WMQuitRequest(uint32_t msg, int32_t wparam, int32_t lparam) {
    if (msg == WM_QUITREQUEST && CloseRequestValid(wparam, lparam))
        QuitClient();
}
