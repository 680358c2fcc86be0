// The installer's system helpers: string lists in the registry, pending
// deletions and their boot-time file, the uninstall entry, paths, the safe
// copy of program files and shortcuts.
#include "setup/qklink.h"
#include "tests/setup/setupfixture.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

namespace {

using setuptest::Mode;
using setuptest::SetupRoot;
using setuptest::WriteAll;
using testsupport::ReadFile;

const QString key = QStringLiteral("\\Software\\Test\\Lists");

// Each case writes raw bytes as a multi-string value and reads them back. The list must end equal
// to the case's list, so a failed read or an appended result shows up against the preloaded entry.
TEST(RegMultiSz, SplitsAtNulAndDropsOneEmptyLastItem) {
    SetupRoot root;
    struct Case {
        QByteArray data;
        QStringList list;
    };
    // Worked cases. "a\0b\0\0" gives a and b, because the empty item after the last NUL is
    // dropped. "a\0\0\0" gives a and one empty string, because only one trailing empty item goes.
    // Empty data and a lone NUL both give no items. "a" with no NUL at all still gives a.
    const Case cases[] = {
        {QByteArray("a\0b\0\0", 5), {QStringLiteral("a"), QStringLiteral("b")}},
        {QByteArray("a\0\0\0", 4), {QStringLiteral("a"), QString()}},
        {QByteArray(), {}},
        {QByteArray("\0", 1), {}},
        {QByteArray("a", 1), {QStringLiteral("a")}},
    };
    for (const Case& c : cases) {
        // The third argument is true where the key is written and false where it is only read
        // below.
        registry::Key k(registry::Root::LocalMachine, key, true);
        ASSERT_TRUE(k.WriteMultiSz(QStringLiteral("v"), c.data));
        // The list starts with "old" so the comparison proves that ReadRegMultiSz replaces the
        // list instead of appending to it.
        QStringList list{QStringLiteral("old")};
        EXPECT_TRUE(ReadRegMultiSz(registry::Root::LocalMachine, key, QStringLiteral("v"), list));
        // The hex form of the data names the failing case, since its NULs would not print as text.
        EXPECT_EQ(list, c.list) << c.data.toHex().toStdString();
    }
    // Another type, a missing value or key: false, the list untouched.
    registry::Key(registry::Root::LocalMachine, key, true)
        .WriteString(QStringLiteral("s"), QStringLiteral("x"));
    QStringList list{QStringLiteral("kept")};
    // Value "s" exists but holds a plain string, so only the type check can refuse it.
    EXPECT_FALSE(ReadRegMultiSz(registry::Root::LocalMachine, key, QStringLiteral("s"), list));
    EXPECT_FALSE(ReadRegMultiSz(registry::Root::LocalMachine, key, QStringLiteral("none"), list));
    EXPECT_FALSE(
        ReadRegMultiSz(registry::Root::LocalMachine, QStringLiteral("\\No\\Key"), QStringLiteral("v"), list));
    EXPECT_EQ(list, QStringList{QStringLiteral("kept")});

    // Written: every item and a NUL, one more NUL at the end.
    ASSERT_TRUE(WriteRegMultiSz(registry::Root::LocalMachine, key, QStringLiteral("w"), {}));
    EXPECT_EQ(registry::Key(registry::Root::LocalMachine, key, false).ReadMultiSz(QStringLiteral("w")),
              QByteArray("\0", 1));
    // Worked bytes: "č" is the two UTF-8 bytes c4 8d, then its NUL. The empty item adds only its
    // NUL, and "b" adds b and a NUL. The final NUL makes seven bytes in all.
    ASSERT_TRUE(WriteRegMultiSz(registry::Root::LocalMachine, key, QStringLiteral("w"),
                                {QStringLiteral("č"), QString(), QStringLiteral("b")}));
    EXPECT_EQ(registry::Key(registry::Root::LocalMachine, key, false).ReadMultiSz(QStringLiteral("w")),
              QByteArray("\xc4\x8d\0\0b\0\0", 7));
}

TEST(PendingDeletes, CancelRemovesExactDeletionPairsOnly) {
    SetupRoot root;
    const QString target = QStringLiteral("C:\\X\\setup.exe");
    const QStringList list{QStringLiteral("\\??\\C:\\X\\setup.exe"), QString(),
                           QStringLiteral("\\??\\c:\\x\\setup.exe"), QString(),
                           QStringLiteral("\\??\\C:\\X\\setup.exe"), QStringLiteral("\\??\\C:\\X\\other.exe"),
                           QStringLiteral("C:\\X\\setup.exe"),       QString(),
                           QStringLiteral("\\??\\C:\\X\\setup.exe")};
    // Written through the same key and value name that root.PendingList reads back.
    ASSERT_TRUE(WriteRegMultiSz(registry::Root::LocalMachine, SessionManagerKey, PendingValueName, list));
    EXPECT_TRUE(CancelPendingDelete(target));
    EXPECT_EQ(root.PendingList(),
              (QStringList{QStringLiteral("\\??\\c:\\x\\setup.exe"), QString(),
                           QStringLiteral("\\??\\C:\\X\\setup.exe"), QStringLiteral("\\??\\C:\\X\\other.exe"),
                           QStringLiteral("\\??\\C:\\X\\setup.exe")}));

    // Nothing to cancel: true, nothing written.
    const uint64_t writes = registry::WriteCount();
    // The registry write counter is unchanged, which shows that a cancel with no match does not
    // rewrite the value.
    EXPECT_TRUE(CancelPendingDelete(QStringLiteral("/nothing")));
    EXPECT_EQ(registry::WriteCount(), writes);
}

TEST(PendingDeletes, ScheduledDeletionsReachTheBootTimeFile) {
    SetupRoot root;
    EXPECT_TRUE(DeleteFileAtReboot(QStringLiteral("/opt/a b/setup")));
    EXPECT_TRUE(DeleteFileAtReboot(QStringLiteral("/opt/a%b")));
    EXPECT_EQ(root.PendingList(), (QStringList{QStringLiteral("\\??\\/opt/a b/setup"), QString(),
                                               QStringLiteral("\\??\\/opt/a%b"), QString()}));
    // The file lies under the fixture's root, so the run never writes the machine's own
    // configuration.
    const QString conf = PendingDeletesConfFile();
    EXPECT_TRUE(conf.startsWith(root.Root()));
    const QByteArray text = ReadFile(conf);
    EXPECT_TRUE(text.contains("\nr \"/opt/a b/setup\"\nr \"/opt/a%%b\"\n")) << text.toStdString();
    EXPECT_EQ(Mode(conf), 0644);

    // Cancelling updates the boot-time file as well: the cancelled line goes and the other line
    // stays.
    EXPECT_TRUE(CancelPendingDelete(QStringLiteral("/opt/a b/setup")));
    EXPECT_FALSE(ReadFile(conf).contains("setup"));
    EXPECT_TRUE(ReadFile(conf).contains("r \"/opt/a%%b\""));

    // systemd-tmpfiles carries the list out as we mean it: files first, then
    // the emptied folder; a folder that is not empty stays.
    const QString folder = root.Path(QStringLiteral("/lib/a b"));
    ASSERT_TRUE(WriteAll(folder + QStringLiteral("/setup"), "x"));
    ASSERT_TRUE(WriteAll(root.Path(QStringLiteral("/keep/file")), "x"));
    // The file is scheduled before its folder so that the folder is already empty when its "r"
    // line is reached.
    EXPECT_TRUE(DeleteFileAtReboot(folder + QStringLiteral("/setup")));
    EXPECT_TRUE(DeleteFileAtReboot(folder));
    // /keep still holds a file, and tmpfiles "r" removes only empty folders, so this line must
    // leave the folder and its file in place.
    EXPECT_TRUE(DeleteFileAtReboot(root.Path(QStringLiteral("/keep"))));
    QProcess tmpfiles;
    // --remove carries out only the removal lines of the one file given.
    tmpfiles.start(QStringLiteral("systemd-tmpfiles"), {QStringLiteral("--remove"), conf});
    // When the program cannot start, as on a system without it, the test is skipped instead of
    // failed.
    if (!tmpfiles.waitForStarted(10000))
        GTEST_SKIP() << "needs systemd-tmpfiles";
    ASSERT_TRUE(tmpfiles.waitForFinished(10000));
    // On failure, the tool's error output and the file's text are printed to show which line went
    // wrong.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/setup")))
        << tmpfiles.readAllStandardError().toStdString() << ReadFile(conf).toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(root.Path(QStringLiteral("/keep/file"))));
}

// PathWithDelimiter adds a slash only when it is missing and leaves an empty path empty.
// SystemPath puts the fixture root in front of an absolute path.
TEST(Paths, PathWithDelimiterAndSystemRoot) {
    EXPECT_EQ(PathWithDelimiter(QStringLiteral("/opt/dir")), QStringLiteral("/opt/dir/"));
    EXPECT_EQ(PathWithDelimiter(QStringLiteral("/opt/dir/")), QStringLiteral("/opt/dir/"));
    EXPECT_EQ(PathWithDelimiter(QString()), QString());
    SetupRoot root;
    EXPECT_EQ(SystemPath(QStringLiteral("/opt/lumora/")), root.Root() + QStringLiteral("/opt/lumora/"));
    EXPECT_EQ(GetCommonDesktopDir(), root.Desktop());
    // The common start menu resolves to the applications folder under the fixture root.
    EXPECT_EQ(GetCommonStartMenuDir(), root.Path(QStringLiteral("/usr/local/share/applications/")));
    // A shell folder value that is present but empty gives no folder.
    registry::Key(registry::Root::LocalMachine, ShellFoldersKey, true)
        .WriteString(QStringLiteral("Common Start Menu"), QString());
    // The result is empty and not the bare root, so callers must treat an empty string as "no
    // folder".
    EXPECT_EQ(GetCommonStartMenuDir(), QString());
    // DriveOf gives a non-empty answer even for a path that does not exist yet.
    EXPECT_FALSE(DriveOf(root.Path(QStringLiteral("/not/yet/there"))).isEmpty());
}

// RegisterUninstall writes exactly five values under UninstallKey plus the name. Four are read
// back by name, and the count pins the total.
TEST(UninstallEntry, FiveValuesAndRemoval) {
    SetupRoot root;
    ASSERT_TRUE(RegisterUninstall(QStringLiteral("LumoraServer"), QStringLiteral("/opt/lumora/lumorasrv"),
                                  QStringLiteral("1.2.3.4"),
                                  QStringLiteral("/usr/local/lib/lumora-setup/setup"), PublisherText));
    const QString entry = UninstallKey + QStringLiteral("LumoraServer");
    registry::Key k(registry::Root::LocalMachine, entry, false);
    ASSERT_TRUE(k.IsOpen());
    EXPECT_EQ(k.ValueNames().size(), 5);
    EXPECT_EQ(k.ReadString(QStringLiteral("DisplayName")), QStringLiteral("LumoraServer"));
    EXPECT_EQ(k.ReadString(QStringLiteral("DisplayVersion")), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(k.ReadString(QStringLiteral("UninstallString")),
              QStringLiteral("/usr/local/lib/lumora-setup/setup"));
    EXPECT_EQ(k.ReadString(QStringLiteral("Publisher")), PublisherText);
    EXPECT_TRUE(UnregisterUninstall(QStringLiteral("LumoraServer")));
    // Unregistering removes the whole key, not just its values.
    EXPECT_FALSE(registry::KeyExists(registry::Root::LocalMachine, entry));
}

// Each case below checks content, mode and what happens to links, using files in a folder under
// the fixture root.
TEST(CopyFileSafely, ReplacesWholeFilesAndNeverFollowsLinks) {
    SetupRoot root;
    const QString folder = root.Path(QStringLiteral("/copy/"));
    ASSERT_TRUE(WriteAll(folder + QStringLiteral("source"), "program bytes"));

    // A plain copy with its mode.
    ASSERT_TRUE(CopyFileSafely(folder + QStringLiteral("source"), folder + QStringLiteral("target"), 0755));
    EXPECT_EQ(ReadFile(folder + QStringLiteral("target")), "program bytes");
    EXPECT_EQ(Mode(folder + QStringLiteral("target")), 0755);

    // Onto itself: the file stays whole.
    ASSERT_TRUE(CopyFileSafely(folder + QStringLiteral("source"), folder + QStringLiteral("source"), 0644));
    EXPECT_EQ(ReadFile(folder + QStringLiteral("source")), "program bytes");

    // A link planted as the source is refused, also when it points at a file.
    ASSERT_TRUE(WriteAll(folder + QStringLiteral("secret"), "secret"));
    // The relative target "secret" resolves inside the same folder, so the link points at a real
    // file. The refusal is about the link itself.
    ASSERT_EQ(::symlink("secret", QFile::encodeName(folder + QStringLiteral("link")).constData()), 0);
    QString error;
    EXPECT_FALSE(
        CopyFileSafely(folder + QStringLiteral("link"), folder + QStringLiteral("out"), 0755, &error));
    // A refused copy fills the error text and creates no target file.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("out")));
    // A folder is no file either.
    EXPECT_FALSE(CopyFileSafely(folder, folder + QStringLiteral("out"), 0755));

    // A link planted as the target is replaced by the file; what it pointed
    // at stays as it was.
    ASSERT_EQ(::symlink("secret", QFile::encodeName(folder + QStringLiteral("planted")).constData()), 0);
    // The copy succeeds, the target becomes a regular file, and the file the link named keeps its
    // own content.
    ASSERT_TRUE(CopyFileSafely(folder + QStringLiteral("source"), folder + QStringLiteral("planted"), 0755));
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("planted")).isSymLink());
    EXPECT_EQ(ReadFile(folder + QStringLiteral("secret")), "secret");
    EXPECT_EQ(ReadFile(folder + QStringLiteral("planted")), "program bytes");

    // No temporary file is left behind.
    EXPECT_EQ(
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".lumora-")),
        QStringList());
}

// A copy of the sleep binary is kept running for 30 seconds. The copy over it must fail with an
// error that mentions "busy", and must succeed once the process has been killed and reaped.
TEST(CopyFileSafely, ARunningProgramIsNotReplaced) {
    SKIP_UNLESS_ROOT("the installer replaces programs as root");
    SetupRoot root;
    const QString folder = root.Path(QStringLiteral("/running/"));
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), folder + QStringLiteral("program")));
    // Owner-only read and execute, so the file can be started but not opened for writing by
    // others.
    QFile::setPermissions(folder + QStringLiteral("program"), QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    QProcess running;
    running.start(folder + QStringLiteral("program"), {QStringLiteral("30")});
    ASSERT_TRUE(running.waitForStarted());
    ASSERT_TRUE(WriteAll(folder + QStringLiteral("new"), "new program"));
    QString error;
    EXPECT_FALSE(
        CopyFileSafely(folder + QStringLiteral("new"), folder + QStringLiteral("program"), 0755, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("busy"), Qt::CaseInsensitive)) << error.toStdString();
    running.kill();
    running.waitForFinished();
    EXPECT_TRUE(CopyFileSafely(folder + QStringLiteral("new"), folder + QStringLiteral("program"), 0755));
}

// The entry's Name comes from the link's file name without ".desktop". In Exec, the quoted path
// escapes each inner quote as \" and then doubles the backslash, giving \\" in the file.
TEST(Shortcut, DesktopEntryInItsFolderAndNoFolderRaises) {
    SKIP_UNLESS_ROOT("the installer writes desktop entries as root");
    SetupRoot root;
    const QString target = QStringLiteral("/opt/my \"lumora\"/lumorasrv");
    const QString link = root.Path(QStringLiteral("/menu/sub/Lumora Server.desktop"));
    ASSERT_TRUE(CreateShortcut(target, {}, {}, link, {}, target, 0));
    const QByteArray text = ReadFile(link);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Lumora Server\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Exec=\"/opt/my \\\\\"lumora\\\\\"/lumorasrv\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Terminal=false\n"));
    EXPECT_FALSE(text.contains("Icon=")); // no icon of that name in the theme
    EXPECT_FALSE(text.contains("Categories="));
    // Outside a user's home the entry gets 0644, unlike the 0755 checked for the desktop further
    // down.
    EXPECT_EQ(Mode(link), 0644);

    // With the program's icon in the theme, the entry names it without a
    // path; the categories go as given.
    ASSERT_TRUE(InstallIcon(QStringLiteral("lumorasrv")));
    // InstallIcon copies the SVG from the Qt resources into the hicolor scalable apps folder under
    // the root, with mode 0644.
    EXPECT_EQ(IconFile(QStringLiteral("lumorasrv")),
              root.Path(QStringLiteral("/usr/local/share/icons/hicolor/scalable/apps/lumorasrv.svg")));
    EXPECT_EQ(ReadFile(IconFile(QStringLiteral("lumorasrv"))),
              ReadFile(QStringLiteral(":/icons/lumorasrv.svg")));
    EXPECT_EQ(Mode(IconFile(QStringLiteral("lumorasrv"))), 0644);
    // The last argument goes into Categories verbatim. The lines follow in the order Icon,
    // Categories, Terminal.
    ASSERT_TRUE(CreateShortcut(target, {}, {}, link, {}, target, 0, QStringLiteral("Office;Finance;")));
    EXPECT_TRUE(ReadFile(link).contains("\nIcon=lumorasrv\nCategories=Office;Finance;\nTerminal=false\n"))
        << ReadFile(link).toStdString();
    RemoveIcon(QStringLiteral("lumorasrv"));
    EXPECT_FALSE(QFileInfo::exists(IconFile(QStringLiteral("lumorasrv"))));
    // With no resource for that name, InstallIcon fails.
    EXPECT_FALSE(InstallIcon(QStringLiteral("missing")));

    // A link planted at the shortcut's name is replaced, not followed.
    const QString victim = root.Path(QStringLiteral("/victim"));
    ASSERT_TRUE(WriteAll(victim, "untouched"));
    const QString planted = root.Path(QStringLiteral("/menu/Planted.desktop"));
    // The link is absolute and points at a file outside the menu folder. Writing through it would
    // overwrite that file.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(planted).constData()), 0);
    ASSERT_TRUE(CreateShortcut(target, {}, {}, planted, {}, target, 0));
    EXPECT_EQ(ReadFile(victim), "untouched");
    EXPECT_FALSE(QFileInfo(planted).isSymLink());

    // In a user's home the new desktop folder and the shortcut are the
    // user's, and the shortcut may be started.
    if (::geteuid() == 0) {
        const QString home = root.Path(QStringLiteral("/home/user"));
        QDir().mkpath(home);
        ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
        const QString onDesktop = home + QStringLiteral("/Desktop/Lumora Server.desktop");
        // The Desktop folder does not exist yet, so CreateShortcut creates it. Both the folder and
        // the entry must end up owned by the home's owner.
        ASSERT_TRUE(CreateShortcut(target, {}, {}, onDesktop, {}, target, 0));
        for (const QString& path : {QString(home + QStringLiteral("/Desktop")), onDesktop})
            EXPECT_EQ(QFileInfo(path).ownerId(), 65534u) << path.toStdString();
        // In a home the entry gets 0755, so the desktop may start it.
        EXPECT_EQ(Mode(onDesktop), 0755);
    }

    // A shortcut into an empty folder value has no folder.
    EXPECT_THROW(CreateShortcut(target, {}, {}, QStringLiteral("Lumora Server.desktop"), {}, target, 0),
                 std::runtime_error);
}

TEST(Shortcut, OnlyWhereTheUserWhoStartedTheInstallerMayWrite) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    SetupRoot root;
    // MakeInvokingUser returns that user's desktop folder. It is compared below with what
    // GetCommonDesktopDir resolves.
    const QString desktop = root.MakeInvokingUser(65534);
    ASSERT_FALSE(desktop.isEmpty());
    // Root that logged in itself has no desktop to stand in for the common one.
    EXPECT_EQ(GetCommonDesktopDir(), QString());
    // A uid of 0 from sudo counts as root itself and still gives no desktop.
    qputenv("SUDO_UID", "0");
    EXPECT_EQ(GetCommonDesktopDir(), QString());
    // pkexec's user before sudo's; the folder named in the user's settings.
    qputenv("PKEXEC_UID", "65534");
    // With both variables set, PKEXEC_UID wins and gives the user's desktop.
    EXPECT_EQ(GetCommonDesktopDir(), desktop);

    const QString target = QStringLiteral("/opt/lumora/lumorasrv");
    {
        // While this object lives, files are written as the invoking user. The ownership is
        // checked after the scope ends.
        const InvokingUserFiles asUser;
        ASSERT_TRUE(
            CreateShortcut(target, {}, {}, desktop + QStringLiteral("Lumora Server.desktop"), {}, target, 0));
    }
    for (const QString& path : QStringList{desktop, desktop + QStringLiteral("Lumora Server.desktop")})
        EXPECT_EQ(QFileInfo(path).ownerId(), 65534u) << path.toStdString();
    EXPECT_EQ(Mode(desktop + QStringLiteral("Lumora Server.desktop")), 0755);

    // Settings that name a system folder as the desktop lead nowhere: the
    // user may not write there, so neither does the installer for the user.
    const QString autostart = root.Path(QStringLiteral("/etc/xdg/autostart"));
    ASSERT_TRUE(QDir().mkpath(autostart));
    // user-dirs.dirs in the user's config folder redirects XDG_DESKTOP_DIR, and
    // GetCommonDesktopDir follows it with a trailing slash added.
    ASSERT_TRUE(WriteAll(QDir::cleanPath(desktop + QStringLiteral("../.config/user-dirs.dirs")),
                         "XDG_DESKTOP_DIR=\"/etc/xdg/autostart\"\n"));
    const QString planted = GetCommonDesktopDir();
    EXPECT_EQ(planted, autostart + QLatin1Char('/'));
    {
        const InvokingUserFiles asUser;
        // Written as the user, the entry fails because the user cannot write in the system folder.
        EXPECT_FALSE(
            CreateShortcut(target, {}, {}, planted + QStringLiteral("Lumora Server.desktop"), {}, target, 0));
    }
    // The failed write leaves nothing behind, not even a partial file.
    EXPECT_TRUE(QDir(autostart).isEmpty());
    // Outside that scope the installer is root again.
    EXPECT_TRUE(
        CreateShortcut(target, {}, {}, planted + QStringLiteral("Lumora Server.desktop"), {}, target, 0));
}

// The autostart entry has fixed content, mode 0644, and a file named after the entry. A second
// removal of a missing file still returns true.
TEST(Autostart, EntryWrittenAndRemoved) {
    SetupRoot root;
    ASSERT_TRUE(WriteAutostartEntry(QStringLiteral("LumoraServer"), QStringLiteral("/opt/lumora/lumorasrv")));
    const QString file = root.Path(QStringLiteral("/etc/xdg/autostart/LumoraServer.desktop"));
    EXPECT_EQ(AutostartFile(QStringLiteral("LumoraServer")), file);
    EXPECT_EQ(ReadFile(file),
              "[Desktop Entry]\nType=Application\nName=LumoraServer\nExec=\"/opt/lumora/lumorasrv\"\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(Mode(file), 0644);
    EXPECT_TRUE(RemoveAutostartEntry(QStringLiteral("LumoraServer")));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(RemoveAutostartEntry(QStringLiteral("LumoraServer")));

    // With the program's icon installed and its menu sections.
    ASSERT_TRUE(InstallIcon(QStringLiteral("lumora")));
    // The icon installed just before adds an Icon line, and the categories go after it.
    ASSERT_TRUE(WriteAutostartEntry(QStringLiteral("LumoraClient"), QStringLiteral("/opt/lumora/lumora"),
                                    QStringLiteral("System;")));
    EXPECT_EQ(ReadFile(AutostartFile(QStringLiteral("LumoraClient"))),
              "[Desktop Entry]\nType=Application\nName=LumoraClient\nExec=\"/opt/lumora/lumora\"\n"
              "Icon=lumora\nCategories=System;\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

// ResourceToString looks a text up by type and name and gives an empty string for an unknown name.
// The accented match shows that the text is decoded as Unicode, not as bytes.
TEST(Resources, TextsOfTheProgram) {
    EXPECT_TRUE(ResourceToString(QStringLiteral("SQL"), QStringLiteral("LUMORASRV"))
                    .startsWith(QStringLiteral("CREATE TABLE")));
    EXPECT_TRUE(ResourceToString(QStringLiteral("RTF"), QStringLiteral("LICENSE_EN"))
                    .contains(QStringLiteral("License")));
    EXPECT_TRUE(ResourceToString(QStringLiteral("RTF"), QStringLiteral("LICENSE_CZ"))
                    .contains(QStringLiteral("Licenční")));
    EXPECT_EQ(ResourceToString(QStringLiteral("RTF"), QStringLiteral("MISSING")), QString());
}

// After a 5 ms pause the seed must be strictly larger, so it must tick faster than that and stay
// non-negative.
TEST(TickSeed, NonNegativeAndMoving) {
    const int32_t first = TickSeed();
    EXPECT_GE(first, 0);
    ::usleep(5000);
    EXPECT_GT(TickSeed(), first);
}

} // namespace

namespace {

// Both variables are cleared before the root check, so no invoking user is known and
// OpenLinkAsUser must refuse.
TEST(OpenLink, NeverAsRootButAsTheInvokingUser) {
    SetupRoot root;
    qunsetenv("PKEXEC_UID");
    qunsetenv("SUDO_UID");
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // Nobody started the installer through sudo or pkexec: no browser as root.
    EXPECT_FALSE(OpenLinkAsUser(QStringLiteral("https://www.lumora.example/")));

    // A browser that tells who runs it and what it was given, in a folder
    // that user can reach (the test's own folder is private).
    QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/lumora-open-XXXXXX"));
    const QString bin = shared.path() + QStringLiteral("/bin");
    const QString out = shared.path() + QStringLiteral("/out");
    QDir().mkpath(bin);
    QDir().mkpath(out);
    // The owner gets full access and others may read and enter. Only out is also writable by
    // others, so the script can write its result there while running as another user.
    for (const QString& folder : {shared.path(), bin, out})
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther |
                                  (folder == out ? QFileDevice::WriteOther : QFileDevice::Permissions()));
    // The script writes its real uid and its first argument into out/opened. It calls id by
    // absolute path because PATH is narrowed below.
    ASSERT_TRUE(
        WriteAll(bin + QStringLiteral("/xdg-open"),
                 QStringLiteral("#!/bin/sh\necho \"$(/usr/bin/id -u) $1\" > %1/opened\n").arg(out).toUtf8()));
    QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                                 QFileDevice::ReadOther |
                                                                 QFileDevice::ExeOther);
    const QByteArray savedPath = qgetenv("PATH");
    // Only the stand-in is found: never a real browser.
    qputenv("PATH", QFile::encodeName(bin));
    qputenv("SUDO_UID", "65534");
    EXPECT_TRUE(OpenLinkAsUser(QStringLiteral("https://www.lumora.example/")));
    // The environment is restored right after the call. The script may run later, so its result is
    // awaited below.
    qunsetenv("SUDO_UID");
    qputenv("PATH", savedPath);
    ASSERT_TRUE(testsupport::WaitFor([&] { return QFileInfo::exists(out + QStringLiteral("/opened")); }));
    // Waiting for the final newline avoids reading the file while the script is still writing it.
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return ReadFile(out + QStringLiteral("/opened")).endsWith('\n'); }));
    // The uid taken from SUDO_UID, followed by the link, proves the opener ran as that user with
    // the link as its argument.
    EXPECT_EQ(ReadFile(out + QStringLiteral("/opened")), "65534 https://www.lumora.example/\n");
}

} // namespace
