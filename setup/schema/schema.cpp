#include "setup/schema/schema.h"

#include <QFile>

QString DatabaseSchema() {
    QFile file(QStringLiteral(":/SQL/LUMORASRV"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One character per byte: the script is plain ASCII.
    return QString::fromLatin1(file.readAll());
}
