#pragma once

#include <QMainWindow>
#include <cstdint>

namespace winmsg {
class WindowEndpoint;
}

// The server console's main window (window class Tflumorasrv).
class Tflumorasrv : public QMainWindow {
    Q_OBJECT
public:
    explicit Tflumorasrv(QWidget* parent = nullptr);

    // Ends the server without asking.
    void CloseApplication();

public slots:
    // The installer's close request: closes the server when lparam carries
    // the check value of wparam, otherwise does nothing.
    void WMQuitRequest(uint32_t msg, int32_t wparam, int32_t lparam);

private:
    winmsg::WindowEndpoint* m_endpoint = nullptr;
};
