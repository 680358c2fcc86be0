// A program started from a folder where others planted Qt files (a qt.conf,
// plugin folders) loads none of them.
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Parent folders are made first, so nested plugin paths can be written. An ASSERT here only leaves
// this helper, not the test.
void Write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

TEST(QtPaths, PlantedQtFilesBesideTheProgramAreNotUsed) {
    QTemporaryDir dir(testsupport::TempRoot() + QStringLiteral("/qtpaths-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString probe = dir.filePath(QStringLiteral("probe"));
    // The probe is copied so that its applicationDirPath() is the folder holding the planted
    // files.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/qtpathsprobe"), probe));
    // A qt.conf that sends Qt to plugins of the planter's choice, and plugin
    // folders of its own beside the program.
    const QString planted = dir.filePath(QStringLiteral("planted"));
    // Both qt.conf and qt6.conf are planted, each pointing its plugin path at the planted folder.
    Write(dir.filePath(QStringLiteral("qt.conf")),
          "[Paths]\nPrefix=" + planted.toUtf8() + "\nPlugins=plugins\n");
    Write(dir.filePath(QStringLiteral("qt6.conf")), "[Paths]\nPlugins=" + planted.toUtf8() + "\n");
    // Each fake plugin sits where Qt would look for that plugin kind, but its contents are not a
    // library.
    for (const char* plugin :
         {"platforms/libqoffscreen.so", "platforminputcontexts/libcomposeplatforminputcontextplugin.so",
          "imageformats/libqjpeg.so", "platformthemes/libqxdgdesktopportal.so"})
        Write(dir.filePath(QLatin1String(plugin)), "not a plugin");

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // offscreen needs no display. QT_DEBUG_PLUGINS makes Qt log the plugin paths it scans to
    // stderr, which the last check searches. QT_PLUGIN_PATH is removed so that no outside folder
    // is added.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_PLUGIN_PATH"));
    process.setProcessEnvironment(environment);
    process.start(probe, {});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
    // Any mention of the temporary folder in either stream means Qt looked at the planted files.
    EXPECT_FALSE(output.contains(dir.path())) << output.toStdString();
    EXPECT_FALSE(errors.contains(dir.path())) << "Qt looked into the program's folder:\n"
                                              << errors.toStdString();
}

} // namespace
