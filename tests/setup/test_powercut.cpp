// What a power cut leaves of the installer's work and of the files it and
// the station replace, read from a trace of the real system calls: a cut
// after "Installation completed" leaves every owner, group, mode and name as
// the installation made them, and a replaced file is the old one or the
// whole new one, never an older one or none.
#include "client/u_clientconfig.h"
#include "common/messagebox.h"
#include "setup/qklink.h"
#include "setup/qkwpfapi.h"
#include "tests/setup/setupfixture.h"
#include "tests/support/killpoints.h"

#include <gtest/gtest.h>

namespace {

using setuptest::SetupRoot;
using setuptest::WriteAll;
using testsupport::Outcome;
using testsupport::tfilecall;

const char* const completed = "completion box answered";

// Runs the work traced; false (the test skipped) when it cannot be traced.
bool Trace(const std::function<bool()>& work, std::vector<tfilecall>* calls, int* code) {
    return testsupport::TraceFileCalls(work, calls, code) != Outcome::CannotTrace;
}

TEST(PowerCut, AnInstallationIsOnTheDiskWhenItReportsSuccess) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to install as the installer does (owners, the operators' group)";
    SetupRoot root;
    ASSERT_TRUE(root.CopyMedia() && root.StripMedia());
    // The operators' group gets a new id: the installation moves the files
    // to it.
    const auto renumberGroup = [&root] {
        gid_t id = 59999;
        while (::getgrgid(id))
            --id;
        return ::geteuid() != 0 ||
               setuptest::RunTool(QStringLiteral("groupmod"),
                                  {QStringLiteral("-g"), QString::number(id), root.Group()});
    };
    // A console's backup copy left half way, which the installation
    // removes: it must not come back and replace the backup, here one the
    // installation keeps because it holds a row the database lacks.
    const QString halfCopy = root.Installed(QStringLiteral("lumorabak.cdb-new"));
    const auto leaveHalfCopy = [&] {
        setuptest::RawSql(root.Installed(QStringLiteral("lumorabak.cdb")),
                          SetupDatabasePassword(root.Installed(QString())),
                          QStringLiteral("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('kept', 5)"));
        return WriteAll(halfCopy, "half a copy");
    };
    // Each installation after the one before, in the same root: a first
    // installation of the server, its reinstallation (also after the group
    // got a new id, or over a half backup copy), the switch to the client
    // and back, and the removal.
    const struct {
        const char* name;
        SetupAction action;
        std::function<bool()> before;
    } steps[] = {
        {"first server installation", SetupAction::Server, {}},
        {"server reinstalled", SetupAction::Server, {}},
        {"server reinstalled after groupmod -g", SetupAction::Server, renumberGroup},
        {"server reinstalled over a half backup copy, its backup kept", SetupAction::Server, leaveHalfCopy},
        {"client installed over the server", SetupAction::Client, {}},
        {"server installed over the client", SetupAction::Server, {}},
        {"server removed", SetupAction::Uninstall, {}},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(!step.before || step.before()) << step.name;
        std::vector<tfilecall> calls;
        int code = -1;
        const bool traced = Trace(
            [&] {
                installerhooks::terminate = [] {
                    testsupport::MarkTrace(completed);
                };
                msgbox::QueueAnswer(QMessageBox::No);
                root.InitState();
                db::Database database, databasebak;
                return PerformSelected(step.action, QStringLiteral("Cafe"), QStringLiteral("pw"),
                                       {&database, &databasebak});
            },
            &calls, &code);
        if (!traced)
            GTEST_SKIP() << "this process cannot trace its children";
        ASSERT_EQ(code, 0) << step.name;
        const auto mark = std::find_if(calls.begin(), calls.end(),
                                       [](const tfilecall& c) { return c.kind == tfilecall::Kind::Mark; });
        ASSERT_NE(mark, calls.end()) << step.name << ": no completion";
        // The trace sees what matters: the data files change hands.
        EXPECT_TRUE(step.action != SetupAction::Server ||
                    std::any_of(calls.begin(), calls.end(),
                                [&](const tfilecall& c) {
                                    return c.kind == tfilecall::Kind::Metadata &&
                                           c.path == root.Installed(QStringLiteral("lumorasrv.cdb"));
                                }))
            << step.name;
        const QStringList unsynced =
            testsupport::UnsyncedChanges(calls, root.Root(), QLatin1String(completed));
        EXPECT_TRUE(unsynced.isEmpty()) << step.name << ":\n"
                                        << unsynced.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(halfCopy)) << step.name;
        const bool halfCopyRemoved = std::any_of(calls.begin(), calls.end(), [&](const tfilecall& c) {
            return c.kind == tfilecall::Kind::Removal && c.path == halfCopy;
        });
        EXPECT_TRUE(!halfCopyRemoved || testsupport::RemovalLasts(calls, halfCopy, QLatin1String(completed)))
            << step.name << ": the half backup copy can come back";
    }
}

// A file that a site replaces: the old one is there before the work, and
// the work replaces it.
struct treplacement {
    const char* site;
    QString file;
    std::function<bool()> replace;
};

TEST(PowerCut, AReplacedFileIsTheOldOrTheWholeNewOne) {
    SetupRoot root;
    const QString media = root.Media();
    ASSERT_TRUE(WriteAll(media + QStringLiteral("program"), "new program"));
    const QString folder = root.Path(QStringLiteral("/files/"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString firewall = folder + QStringLiteral("firewall.json");
    const QString registryValues =
        registry::RootFolder(registry::Root::LocalMachine) + QStringLiteral("/software/lumora/test/.values");
    const auto writeValue = [](const QString& value) {
        registry::Key key(registry::Root::LocalMachine, QStringLiteral("\\Software\\Lumora\\Test"), true);
        return key.WriteString(QStringLiteral("Name"), value);
    };
    const auto addRule = [firewall](const QString& name) {
        FirewallRule rule;
        rule.name = name;
        FileFirewall(firewall).AddRule(rule);
        return true;
    };
    const auto shortcut = [folder](const QString& target) {
        return CreateShortcut(target, {}, {}, folder + QStringLiteral("Lumora Server.desktop"), {}, target, 0,
                              {});
    };
    const auto settings = [folder](const QString& text) {
        SetClientConfigFileName(folder + QStringLiteral("lumora.ini"));
        return SaveClientConfigText(text);
    };
    const std::vector<treplacement> sites = {
        {"the installer's registry", registryValues,
         [&] {
             return writeValue(QStringLiteral("new"));
         }},
        {"the station's settings", folder + QStringLiteral("lumora.ini"),
         [&] {
             return settings(QStringLiteral("SERVER=new\r\n"));
         }},
        {"the deletions at boot", PendingDeletesConfFile(),
         [] {
             return DeleteFileAtReboot(QStringLiteral("/opt/new"));
         }},
        {"the firewall rules", firewall,
         [&] {
             return addRule(QStringLiteral("new"));
         }},
        {"a program copy", folder + QStringLiteral("program"),
         [&] {
             return CopyFileSafely(media + QStringLiteral("program"), folder + QStringLiteral("program"),
                                   0755);
         }},
        {"a shortcut", folder + QStringLiteral("Lumora Server.desktop"),
         [&] {
             return shortcut(QStringLiteral("/opt/new"));
         }},
    };
    // The old versions.
    ASSERT_TRUE(writeValue(QStringLiteral("old")));
    ASSERT_TRUE(settings(QStringLiteral("SERVER=old\r\n")));
    ASSERT_TRUE(DeleteFileAtReboot(QStringLiteral("/opt/old")));
    ASSERT_TRUE(addRule(QStringLiteral("old")));
    ASSERT_TRUE(WriteAll(folder + QStringLiteral("program"), "old program"));
    ASSERT_TRUE(shortcut(QStringLiteral("/opt/old")));

    for (const treplacement& site : sites) {
        ASSERT_TRUE(QFileInfo::exists(site.file)) << site.site;
        const QByteArray old = testsupport::ReadFile(site.file);
        std::vector<tfilecall> calls;
        int code = -1;
        if (!Trace(site.replace, &calls, &code))
            GTEST_SKIP() << "this process cannot trace its children";
        EXPECT_EQ(code, 0) << site.site;
        EXPECT_NE(testsupport::ReadFile(site.file), old) << site.site;
        // Replaced by a rename, never rewritten in place, and lasting.
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const tfilecall& c) {
            return c.kind == tfilecall::Kind::Name && c.path == site.file && c.kept;
        })) << site.site;
        const QStringList unsynced = testsupport::UnsyncedChanges(calls, root.Root());
        EXPECT_TRUE(unsynced.isEmpty()) << site.site << ":\n"
                                        << unsynced.join(QLatin1Char('\n')).toStdString();
    }
    SetClientConfigFileName(QString());
}

} // namespace
