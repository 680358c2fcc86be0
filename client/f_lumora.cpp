#include "client/f_lumora.h"

Tflumora::Tflumora(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("flumora"));
    setWindowTitle(tr("Lumora"));
    resize(640, 480);
}
