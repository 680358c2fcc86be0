#include "server/core/f_lumoraserver.h"

#include "common/u_shared.h"
#include "platform/winmsg.h"

#include <QCoreApplication>

Tflumorasrv::Tflumorasrv(QWidget* parent)
    : QMainWindow(parent)
    , m_endpoint(new winmsg::WindowEndpoint(ServerWindowClass, this)) {
    setObjectName(QStringLiteral("flumorasrv"));
    setWindowTitle(tr("Lumora Server"));
    resize(800, 500);

    // A second console started with ADMIN finds the name taken and simply
    // does not receive close requests.
    connect(m_endpoint, &winmsg::WindowEndpoint::messageReceived, this, &Tflumorasrv::WMQuitRequest);
    m_endpoint->Listen();
}

void Tflumorasrv::CloseApplication() {
    QCoreApplication::quit();
}

void Tflumorasrv::WMQuitRequest(uint32_t msg, int32_t wparam, int32_t lparam) {
    if (msg == WM_QUITREQUEST && CloseRequestValid(wparam, lparam))
        CloseApplication();
}
