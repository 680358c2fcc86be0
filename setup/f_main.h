#pragma once

#include <QWizard>

// The installer's wizard window.
class Tfmain : public QWizard {
    Q_OBJECT
public:
    explicit Tfmain(QWidget* parent = nullptr);
};
