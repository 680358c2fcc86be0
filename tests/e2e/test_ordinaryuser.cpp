// The tests as an ordinary user runs them: test programs whose tests need
// root, run as the account "nobody", skip each such test with its reason
// and end with success, none of them waiting on a box; the program says that
// every test skipped, which CTest counts as skipped.
#include "tests/e2e/e2esupport.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

using e2e::boundMs;

TEST(OrdinaryUser, TestsThatNeedRootSkipWithTheirReason) {
    SKIP_UNLESS_ROOT("the test programs are run as another user");
    const struct {
        const char* program;
        const char* reason;
    } cases[] = {
        {"setup_test_operatorturns", "needs root: operators are accounts the test adds"},
        {"e2e_test_discovery", "needs root: network namespaces joined by a link"},
        // The installer, started without root, would show its refusal.
        {"setup_test_program", "needs root: the installer refuses to run without it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const QString program =
            testsupport::BinDir() + QStringLiteral("/../tests/") + QLatin1String(c.program);
        ASSERT_TRUE(QFile::exists(program));
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("runuser"),
                  {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), program});
        ASSERT_TRUE(run.waitForFinished(2 * boundMs));
        const QString output = QString::fromUtf8(run.readAll());
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral(": ") + QLatin1String(c.reason) + QLatin1Char('\n')))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("\nEvery test of this program skipped\n")))
            << output.toStdString();
    }
}

} // namespace
