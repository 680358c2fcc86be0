#include "setup/f_main.h"

Tfmain::Tfmain(QWidget* parent)
    : QWizard(parent) {
    setObjectName(QStringLiteral("fmain"));
    setWindowTitle(tr("Lumora Setup"));
}
