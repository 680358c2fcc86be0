#pragma once

#include <QMainWindow>

// The server console's main window (window class Tflumorasrv).
class Tflumorasrv : public QMainWindow {
    Q_OBJECT
public:
    explicit Tflumorasrv(QWidget* parent = nullptr);
};
