// The completion of an installation: its text, and the restart the operator
// may ask for, which goes to the login manager (a stand-in on a private
// system bus) and nowhere else. The uninstallation removes the desktop
// shortcut from every desktop an installation wrote one to.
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

TEST(Uninstall, RemovesTheShortcutOfEveryDesktopItsInstallationsWroteTo) {
    SKIP_UNLESS_ROOT("the desktops belong to accounts the test adds");
    setuptest::SetupRoot root;
    ASSERT_TRUE(root.CopyMedia() && root.StripMedia());
    setuptest::TestUser first;
    setuptest::TestUser second;
    ASSERT_TRUE(first.Exists() && second.Exists());
    const QString firstDesktop = root.MakeInvokingUser(first.Uid());
    const QString secondDesktop = root.MakeInvokingUser(second.Uid());
    ASSERT_FALSE(firstDesktop.isEmpty() || secondDesktop.isEmpty());
    installerhooks::terminate = [] {
    };
    const auto perform = [&root](SetupAction action, const QString& startedBy) {
        if (startedBy.isEmpty())
            qunsetenv("SUDO_UID");
        else
            qputenv("SUDO_UID", startedBy.toUtf8());
        msgbox::QueueAnswer(QMessageBox::No);
        root.InitState();
        db::Database database, databasebak;
        const bool done =
            PerformSelected(action, QStringLiteral("Cafe"), QStringLiteral("pw"), {&database, &databasebak});
        msgbox::TakeShown();
        return done;
    };

    // Each of two users installs the server through sudo: each gets the
    // shortcut on their own desktop, as their own file.
    const QString shortcut = QStringLiteral("Lumora Server.desktop");
    ASSERT_TRUE(perform(SetupAction::Server, QString::number(first.Uid())));
    ASSERT_TRUE(perform(SetupAction::Server, QString::number(second.Uid())));
    EXPECT_EQ(setuptest::Owner(firstDesktop + shortcut).first, first.Uid());
    EXPECT_EQ(setuptest::Owner(secondDesktop + shortcut).first, second.Uid());

    // Root itself uninstalls: both go.
    ASSERT_TRUE(perform(SetupAction::Uninstall, QString()));
    EXPECT_FALSE(QFileInfo::exists(firstDesktop + shortcut));
    EXPECT_FALSE(QFileInfo::exists(secondDesktop + shortcut));
    installerhooks::terminate = nullptr;
}

} // namespace
