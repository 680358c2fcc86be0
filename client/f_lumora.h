#pragma once

#include <QWidget>

// The station's lock screen (window class Tflumora).
class Tflumora : public QWidget {
    Q_OBJECT
public:
    explicit Tflumora(QWidget* parent = nullptr);
};
