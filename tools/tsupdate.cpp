// tsupdate <source root> <lupdate>: brings the translation sources in
// translations/ in line with the code (the update_translations target).
#include "tools/u_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: tsupdate <source root> <lupdate>\n");
        return 2;
    }
    const QString sourceDir = arguments.at(1);
    QString log;
    const bool done = translations::UpdateTranslations(
        sourceDir, QDir(sourceDir).filePath(QStringLiteral("translations")), arguments.at(2), &log);
    std::fputs(log.toLocal8Bit().constData(), stderr);
    return done ? 0 : 1;
}
