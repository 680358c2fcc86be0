// The main of every test program: a private environment, the Qt application
// under the offscreen platform, boxes answered by the test seam.
#include "common/messagebox.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QTemporaryDir* tempRoot = nullptr;
}

QString testsupport::TempRoot() {
    return tempRoot->path();
}

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/lumora-test-XXXXXX"));
    tempRoot = &root;
    const QString base = root.path();
    for (const char* sub : {"registry", "run", "config", "state"})
        QDir(base).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(base + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("LUMORA_REGISTRY_ROOT", (base + QStringLiteral("/registry")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (base + QStringLiteral("/run")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (base + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_STATE_HOME", (base + QStringLiteral("/state")).toUtf8());

    QApplication app(argc, argv);
    msgbox::SetTestMode(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
