#pragma once

#include <QWidget>
#include <cstdint>

namespace winmsg {
class WindowEndpoint;
}

// The station's lock screen (window class Tflumora).
class Tflumora : public QWidget {
    Q_OBJECT
public:
    explicit Tflumora(QWidget* parent = nullptr);

    // Ends the station program.
    void QuitClient();

public slots:
    // The installer's close request: quits when lparam carries the check
    // value of wparam, otherwise does nothing.
    void WMQuitRequest(uint32_t msg, int32_t wparam, int32_t lparam);

private:
    winmsg::WindowEndpoint* m_endpoint = nullptr;
};
