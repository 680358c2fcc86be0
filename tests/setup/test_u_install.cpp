// The completion of an installation: its text, and the restart the operator
// may ask for, which goes to the login manager (a stand-in on a private
// system bus) and nowhere else.
#include "common/messagebox.h"
#include "tests/setup/setupfixture.h"
#include "tests/support/mocklogind.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallCompleted, TextsAndTheRestartQuestion) {
    testsupport::MockLogind logind;
    ASSERT_TRUE(logind.Ready()) << logind.Error().toStdString();
    setuptest::SetupRoot root;
    int terminated = 0;
    installerhooks::terminate = [&terminated] {
        ++terminated;
    };

    EXPECT_EQ(InstallCompletedText(false), QStringLiteral("Installation completed\r\n\r\nDo not forget allow "
                                                          "communication on port 57577 (TCP+UDP)\r\n\r\n"
                                                          "Reboot the computer now?"));
    EXPECT_EQ(
        InstallCompletedText(true),
        QStringLiteral("Installation completed\r\n\r\nDo not forget allow communication on port 57577 "
                       "(TCP+UDP)\r\n\r\nYou must have a NON-ADMINISTRATOR user account for using of the "
                       "software\r\n\r\nReboot the computer now?"));

    // No: no restart; the program ends all the same.
    msgbox::TakeShown();
    msgbox::QueueAnswer(QMessageBox::No);
    ShowInstallCompleted(true);
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(logind.Calls().isEmpty());
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).kind, msgbox::Kind::Question);

    // The default button (Yes): one restart, not forced.
    ShowInstallCompleted(false);
    EXPECT_EQ(terminated, 2);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !logind.Calls().isEmpty(); }));
    const auto calls = logind.Calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.at(0).first, QStringLiteral("Reboot"));

    // Removal: the information box, then the end.
    msgbox::TakeShown();
    ShowUninstallCompleted();
    EXPECT_EQ(terminated, 3);
    const QList<msgbox::ShownBox> info = msgbox::TakeShown();
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info.at(0).caption, QStringLiteral("Information"));
    EXPECT_EQ(info.at(0).text, QStringLiteral("Uninstallation completed"));
    installerhooks::terminate = nullptr;
}

} // namespace
