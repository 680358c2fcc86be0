#include "server/core/f_lumoraserver.h"

Tflumorasrv::Tflumorasrv(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("flumorasrv"));
    setWindowTitle(tr("Lumora Server"));
    resize(800, 500);
}
