// The main of every test program: a private environment, the Qt application
// under the offscreen platform, boxes answered by the test seam.
#include "common/messagebox.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
QTemporaryDir* tempRoot = nullptr;

// Says at the end which tests skipped and why, one line each ("Skipped
// Suite.Test: reason"), and when every test that ran skipped, says that too:
// CTest then counts the program as skipped instead of passed.
class SkipReport : public ::testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.skipped() && m_reason.empty()) {
            const std::string message = result.message();
            m_reason = message.substr(0, message.find('\n'));
        }
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (info.result()->Skipped())
            m_lines.push_back(std::string(info.test_suite_name()) + "." + info.name() + ": " +
                              (m_reason.empty() ? std::string("no reason given") : m_reason));
        m_reason.clear();
    }
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        for (const std::string& line : m_lines)
            std::printf("Skipped %s\n", line.c_str());
        if (unit.skipped_test_count() > 0 && unit.successful_test_count() == 0 &&
            unit.failed_test_count() == 0 && !unit.ad_hoc_test_result().Failed())
            std::printf("Every test of this program skipped\n");
        std::fflush(stdout);
    }

private:
    std::string m_reason;
    std::vector<std::string> m_lines;
};
} // namespace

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
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipReport);
    return RUN_ALL_TESTS();
}
