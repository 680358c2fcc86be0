/*
 * Google Test cases for the helpers in common/qkutils.h: hex formatting and parsing, version and
 * machine names, starting programs, opening URLs, power requests over D-Bus, and text and file
 * helpers. Each test that touches the disk works in a QTemporaryDir under testsupport::TempRoot(),
 * and tests skip themselves when root, tools, built programs or a private bus are missing.
 * ComputerNameInNamespace re-runs this test program under unshare with a filter that selects
 * ComputerNameInNamespaceChild, and the child passes its result back through a file named in
 * LUMORA_TEST_NAME_OUT. UrlCatcher declares Q_OBJECT inside a .cpp, so the generated
 * test_qkutils.moc is included at the end.
 */
#include "common/qkutils.h"
#include "tests/support/mocklogind.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>

namespace {

using testsupport::ReadFile;

// An executable shell script in folder.
QString WriteScript(const QTemporaryDir& folder, const QString& name, const QByteArray& body) {
    // Returns an empty string if the file cannot be opened, so callers get no path rather than a
    // script that was never written.
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // The shebang line lets the script be started directly by path, with no interpreter named on
    // the command line.
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    // Permissions are set after close and grant only the owner read, write and execute rights,
    // which is enough for this process to run the script.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// --- hexadecimal text ---

TEST(Qkutils, HexFormatting) {
    EXPECT_EQ(HexDigit(0), '0');
    EXPECT_EQ(HexDigit(9), '9');
    EXPECT_EQ(HexDigit(10), 'A');
    // HexDigit keeps only the low nibble, so 0x3F is read as 0xF and gives 'F'.
    EXPECT_EQ(HexDigit(0x3F), 'F') << "only the low 4 bits count";
    EXPECT_EQ(ByteToHex(0), QByteArray("00"));
    EXPECT_EQ(ByteToHex(0xA5), QByteArray("A5"));
    EXPECT_EQ(ByteToHex(0x0F), QByteArray("0F"));
    // WordToHex always pads to four digits, so 0 gives "0000".
    EXPECT_EQ(WordToHex(0), QByteArray("0000"));
    EXPECT_EQ(WordToHex(0x12AB), QByteArray("12AB"));
    EXPECT_EQ(WordToHex(0xFFFF), QByteArray("FFFF"));
}

// IntToHex8 writes a sign bit followed by the magnitude, not two's complement: for -65536,
// 0x80000000 combined with the magnitude 0x00010000 gives "80010000", and -1 gives "80000001"
// rather than "FFFFFFFF".
TEST(Qkutils, IntToHex8IsSignAndMagnitude) {
    struct Case {
        int32_t value;
        QByteArray hex;
    } cases[] = {
        {0, "00000000"},          {255, "000000FF"},        {INT32_MAX, "7FFFFFFF"}, {-1, "80000001"},
        {INT32_MIN, "80000000"},  {-INT32_MAX, "FFFFFFFF"}, {65536, "00010000"},     {-65536, "80010000"},
        {0x12345678, "12345678"}, {-255, "800000FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntToHex8(c.value), c.hex) << c.value;
}

// Both the QByteArray and the QString overloads must accept exactly two digits, upper or lower
// case in any mix.
TEST(Qkutils, HexToByteAcceptsTwoDigitsOfEitherCase) {
    struct Case {
        QByteArray text;
        uint8_t value;
    } cases[] = {{"00", 0}, {"ff", 255}, {"FF", 255}, {"fF", 255}, {"0a", 10}, {"A0", 160}, {"7e", 126}};
    for (const auto& c : cases) {
        EXPECT_EQ(HexToByte(c.text), c.value) << c.text.constData();
        EXPECT_EQ(HexToByte(QString::fromLatin1(c.text)), c.value) << c.text.constData();
    }
    EXPECT_EQ(HexCharToByte('7'), 7);
    EXPECT_EQ(HexCharToByte('b'), 11);
    EXPECT_EQ(HexCharToByte('B'), 11);
}

TEST(Qkutils, HexToByteRaisesTheConversionError) {
    // Each entry breaks the two-digit rule in one way: the wrong length, a non-digit, a leading or
    // trailing blank, a sign, NUL bytes or high bytes.
    const QByteArray bad[] = {"F",       "ABC", "0G", "", " F", "F ", "-1", "g0", QByteArray("\x00\x00", 2),
                              "\xFF\xFF"};
    for (const QByteArray& text : bad) {
        try {
            HexToByte(text);
            ADD_FAILURE() << "no error for " << text.toHex().constData();
        } catch (const EConvertError& e) {
            // Both message() and the std::exception what() must carry the same text.
            EXPECT_EQ(e.message(), QStringLiteral("Hexadecimal conversion error"));
            EXPECT_STREQ(e.what(), "Hexadecimal conversion error");
        }
    }
    // A non-ASCII character is no digit, whatever its UTF-8 bytes.
    EXPECT_THROW(HexToByte(QString::fromUtf8("\xC3\xA9")), EConvertError);
    // A valid first digit does not save a string whose second character is non-ASCII.
    EXPECT_THROW(HexToByte(QString::fromUtf8("A\xC3\xA9")), EConvertError);
    // '/', ':', '@' and '`' sit just outside the ranges 0-9, A-F and a-f, so they check the edges
    // of each range.
    for (const char c : {'g', 'G', ' ', '\0', '/', ':', '@', '`', '\xFF'})
        EXPECT_THROW(HexCharToByte(c), EConvertError) << int(c);
}

// --- names and versions ---

TEST(Qkutils, ShortVersion) {
    // ShortVersion keeps the text before the second dot, or the whole text when there is no second
    // dot: "1..2" becomes "1." and ".5.6" becomes ".5".
    struct Case {
        QString version;
        QString shortVersion;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("4.1.69.282"), QStringLiteral("4.1")},
        {QStringLiteral("10.2.3"), QStringLiteral("10.2")},
        {QStringLiteral("4.1"), QStringLiteral("4.1")},
        {QStringLiteral("4"), QStringLiteral("4")},
        {QStringLiteral("4."), QStringLiteral("4.")},
        {QStringLiteral(".5.6"), QStringLiteral(".5")},
        {QStringLiteral("1..2"), QStringLiteral("1.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortVersion(c.version), c.shortVersion) << c.version.toStdString();
}

TEST(Qkutils, FileVersionOfTheBuiltPrograms) {
    // The one project version, as the top CMakeLists.txt declares it.
    const QByteArray cmake = ReadFile(testsupport::SourceDir() + QStringLiteral("/CMakeLists.txt"));
    // The version is the four-part number after "project(Lumora VERSION" in the top
    // CMakeLists.txt, captured as group 1.
    const auto match =
        QRegularExpression(QStringLiteral("project\\(Lumora VERSION (\\d+\\.\\d+\\.\\d+\\.\\d+)"))
            .match(QString::fromUtf8(cmake));
    ASSERT_TRUE(match.hasMatch()) << "run through ctest, which sets LUMORA_SOURCE_DIR";
    const QString version = match.captured(1);

    int checked = 0;
    for (const char* program : {"lumorasrv", "lumora", "setup"}) {
        const QString path = testsupport::BinDir() + QLatin1Char('/') + QLatin1String(program);
        // Programs that were not built are skipped; when none exist, the test is skipped at the
        // end instead of passing without checking anything.
        if (!QFile::exists(path))
            continue; // a partial build; the version reader's own tests cover the format
        ++checked;
        // flags starts at a nonzero value so that the check on it proves GetFileVersionTextEx
        // writes 0 instead of leaving it alone.
        uint32_t flags = 12345;
        EXPECT_EQ(GetFileVersionTextEx(path, &flags), version) << program;
        EXPECT_EQ(GetFileVersionText(path), version) << program;
        EXPECT_EQ(flags, 0u) << program;
    }
    if (checked == 0)
        GTEST_SKIP() << "no program built in " << testsupport::BinDir().toStdString();
}

// A text file, a missing path, a folder, an empty path and a system binary all give an empty
// version with flags reset to 0.
TEST(Qkutils, FileVersionOfAFileWithoutOne) {
    QTemporaryDir folder(testsupport::TempRoot() + QStringLiteral("/version-XXXXXX"));
    const QString text = folder.filePath(QStringLiteral("readme.txt"));
    // The last argument is false because the temporary folder already exists, so no parent folders
    // need to be created.
    SaveTextToFile(text, QByteArray("no version here"), false);
    for (const QString& path : {text, folder.filePath(QStringLiteral("missing")), folder.path(), QString(),
                                QStringLiteral("/bin/true")}) {
        uint32_t flags = 12345;
        EXPECT_EQ(GetFileVersionTextEx(path, &flags), QString()) << path.toStdString();
        EXPECT_EQ(flags, 0u) << path.toStdString();
        EXPECT_EQ(GetFileVersionText(path), QString());
    }
}

TEST(Qkutils, NamesOfThisProcess) {
    const QString computer = GetComputerNameText();
    EXPECT_FALSE(computer.isEmpty());
    // The computer name holds at most 15 UTF-8 bytes, has no domain part, and is all upper case.
    EXPECT_LE(computer.toUtf8().size(), 15);
    EXPECT_FALSE(computer.contains(QLatin1Char('.')));
    EXPECT_EQ(computer, computer.toUpper());
    EXPECT_FALSE(GetUserNameText().isEmpty());
}

// Runs inside a private host-name namespace made by the test below.
TEST(Qkutils, ComputerNameInNamespaceChild) {
    // The output path comes only from the parent test; when the variable is unset, this run is an
    // ordinary one and skips.
    const QString out = qEnvironmentVariable("LUMORA_TEST_NAME_OUT");
    if (out.isEmpty())
        GTEST_SKIP() << "runs only as the child of ComputerNameInNamespace";
    SaveTextToFile(out, GetComputerNameText(), false);
}

// The names are set by the hostname tool inside a new UTS namespace, so the host's real name is
// never changed; this needs root.
TEST(Qkutils, ComputerNameInNamespace) {
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("hostname")).isEmpty())
        GTEST_SKIP() << "needs root, unshare and hostname to set a private host name";
    struct Case {
        QString hostName;
        QString computerName;
    } cases[] = {
        {QStringLiteral("pc-07.lab.example"), QStringLiteral("PC-07")},
        {QStringLiteral("Station12"), QStringLiteral("STATION12")},
        {QStringLiteral("abcdefghijklmno"), QStringLiteral("ABCDEFGHIJKLMNO")},
        {QStringLiteral("averyveryverylonghostname"), QStringLiteral("AVERYVERYVERYLO")},
        {QStringLiteral("averyveryverylonghostname.example.org"), QStringLiteral("AVERYVERYVERYLO")},
    };
    const QString out = testsupport::TempRoot() + QStringLiteral("/computername.txt");
    for (const auto& c : cases) {
        // The previous case's output file is removed first so that a child that writes nothing
        // cannot pass on old contents.
        QFile::remove(out);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMORA_TEST_NAME_OUT"), out);
        child.setProcessEnvironment(env);
        // sh -c takes the test binary as $0 and the host name as $1; the child sets the name and
        // then execs the binary itself, filtered to the child test.
        child.start(
            QStringLiteral("unshare"),
            {QStringLiteral("--uts"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral(
                 "hostname \"$1\" && exec \"$0\" --gtest_filter=Qkutils.ComputerNameInNamespaceChild"),
             QCoreApplication::applicationFilePath(), c.hostName});
        // Waits up to 60 seconds; a child that hangs or exits with a nonzero code stops the loop
        // and shows its stderr.
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().constData();
        EXPECT_EQ(QString::fromUtf8(ReadFile(out)), c.computerName) << c.hostName.toStdString();
    }
    QFile::remove(out);
}

// --- starting programs ---

class RunProcessTest : public ::testing::Test {
protected:
    // Each test gets its own folder, which QTemporaryDir deletes when the fixture is destroyed.
    QTemporaryDir folder{testsupport::TempRoot() + QStringLiteral("/run-XXXXXX")};
    QString Path(const QString& name) const { return folder.filePath(name); }
    // Writes its arguments one a line to the file named first.
    QString ArgsScript() const {
        // The script writes to "$out.tmp" and then renames it, so the output file appears only
        // once it is complete; the no-wait tests poll for its existence and then read it.
        return WriteScript(
            folder, QStringLiteral("args.sh"),
            "out=\"$1\"; shift; printf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"");
    }
};

// Blank text, whitespace, an empty quoted name and a tab all start nothing in every mode, and the
// exit code is set to -1.
TEST_F(RunProcessTest, EmptyCommandLineStartsNothing) {
    for (const QString& line :
         {QString(), QStringLiteral("   "), QStringLiteral("\"\""), QStringLiteral("\t")}) {
        for (const int mode : {0, 1, 2}) {
            int exitCode = 12345;
            EXPECT_FALSE(RunProcess(line, mode, &exitCode)) << line.toStdString() << " mode " << mode;
            EXPECT_EQ(exitCode, -1);
        }
        EXPECT_FALSE(RunCommand(line, false));
        EXPECT_FALSE(RunCommand(line, true));
    }
}

TEST_F(RunProcessTest, WaitingGivesTheExitCode) {
    const QString exit3 = WriteScript(folder, QStringLiteral("exit3.sh"), "exit 3");
    struct Case {
        QString line;
        int exitCode;
    } cases[] = {
        {QStringLiteral("true"), 0},
        {QStringLiteral("false"), 1},
        {exit3, 3},
        {QStringLiteral("\"") + exit3 + QStringLiteral("\" ignored arguments"), 3},
        {QStringLiteral("sh -c \"exit 42\""), 42},
    };
    for (const auto& c : cases) {
        int exitCode = 12345;
        EXPECT_TRUE(RunProcess(c.line, 2, &exitCode)) << c.line.toStdString();
        EXPECT_EQ(exitCode, c.exitCode) << c.line.toStdString();
        exitCode = 12345;
        EXPECT_TRUE(RunCommandEx(c.line, true, &exitCode)) << c.line.toStdString();
        EXPECT_EQ(exitCode, c.exitCode) << c.line.toStdString();
    }
    int exitCode = 12345;
    // A program that does not exist fails in the waiting mode with exit code -1, and it also fails
    // in mode 0.
    EXPECT_FALSE(RunProcess(Path(QStringLiteral("missing")), 2, &exitCode));
    EXPECT_EQ(exitCode, -1);
    EXPECT_FALSE(RunProcess(Path(QStringLiteral("missing")), 0, &exitCode));
}

TEST_F(RunProcessTest, CommandLineIsSplitButNeverRunThroughAShell) {
    const QString out = Path(QStringLiteral("args.txt"));
    const QString pwned = Path(QStringLiteral("pwned"));
    // The line is split into arguments like a shell would, but quotes only group words and nothing
    // is expanded or run: $HOME, ;, |, &&, backticks, $() and > all reach the script as plain
    // arguments.
    const QString line = ArgsScript() + QLatin1Char(' ') + out +
                         QStringLiteral(" \"two words\" $HOME ; touch ") + pwned +
                         QStringLiteral(" | cat && `id` $(id) > x");
    ASSERT_TRUE(RunCommand(line, true));
    const QByteArray expected =
        "two words\n$HOME\n;\ntouch\n" + pwned.toUtf8() + "\n|\ncat\n&&\n`id`\n$(id)\n>\nx\n";
    EXPECT_EQ(ReadFile(out), expected);
    // Neither the touch nor the redirect was carried out, so neither file exists.
    EXPECT_FALSE(QFile::exists(pwned));
    EXPECT_FALSE(QFile::exists(QStringLiteral("x")));
}

TEST_F(RunProcessTest, NoWaitModesStartAndReturn) {
    // Modes 0 and 1 return as soon as the program has started, so there is no exit code yet and -1
    // is reported.
    for (const int mode : {0, 1}) {
        const QString out = Path(QStringLiteral("mode%1.txt").arg(mode));
        int exitCode = 12345;
        ASSERT_TRUE(
            RunProcess(ArgsScript() + QLatin1Char(' ') + out + QStringLiteral(" started"), mode, &exitCode));
        EXPECT_EQ(exitCode, -1) << "mode " << mode;
        // The script runs on its own after RunProcess returns, so the test polls for up to 20
        // seconds for its output.
        ASSERT_TRUE(testsupport::WaitFor([&] { return QFile::exists(out); }, 20000)) << "mode " << mode;
        EXPECT_EQ(ReadFile(out), QByteArray("started\n"));
    }
    const QString out = Path(QStringLiteral("command.txt"));
    // RunCommand with false starts the program detached, as the no-wait modes do.
    ASSERT_TRUE(RunCommand(ArgsScript() + QLatin1Char(' ') + out + QStringLiteral(" detached"), false));
    ASSERT_TRUE(testsupport::WaitFor([&] { return QFile::exists(out); }, 20000));
    EXPECT_EQ(ReadFile(out), QByteArray("detached\n"));
}

// --- opening documents ---

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // URLs in the order the desktop handler received them.
    QList<QUrl> opened;
public slots:
    // Slot called by QDesktopServices by name, because it is registered with the method name
    // "open".
    void open(const QUrl& url) { opened << url; }
};

TEST(Qkutils, OpenUrlGoesToTheDesktopHandler) {
    // Handlers for these schemes catch the request, so nothing is launched.
    UrlCatcher catcher;
    // Handlers for the file, http and https schemes catch every request made below, so no real
    // application or browser is started.
    const QString schemes[] = {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")};
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");

    // Blank or whitespace-only input is rejected before it reaches any handler.
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t\r\n ")})
        EXPECT_FALSE(OpenURL(blank)) << blank.toStdString();
    EXPECT_TRUE(catcher.opened.isEmpty());

    EXPECT_TRUE(OpenURL(QStringLiteral("https://example.org/a?b=1")));
    EXPECT_TRUE(OpenURL(QStringLiteral("  www.example.org  ")));
    const QString before = QDir::currentPath();
    // ShellOpen resolves a relative name against the current folder at the time of the call, so
    // the folder is switched here and restored right after.
    QDir::setCurrent(testsupport::TempRoot());
    SaveTextToFile(QStringLiteral("receipt.txt"), QByteArray("x"), false);
    const bool relative = ShellOpen(QStringLiteral("receipt.txt"));
    QDir::setCurrent(before);
    EXPECT_TRUE(relative);
    EXPECT_TRUE(ShellOpen(QStringLiteral("/tmp")));

    // Handlers are removed before the assertions so that a failed assertion cannot leave them
    // registered for later tests.
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    // Four requests were caught: two from OpenURL and two from ShellOpen, each turned into an
    // absolute file URL.
    ASSERT_EQ(catcher.opened.size(), 4);
    EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("https://example.org/a?b=1")));
    EXPECT_EQ(catcher.opened[1].host(), QStringLiteral("www.example.org"));
    EXPECT_EQ(catcher.opened[2],
              QUrl::fromLocalFile(testsupport::TempRoot() + QStringLiteral("/receipt.txt")));
    EXPECT_EQ(catcher.opened[3], QUrl::fromLocalFile(QStringLiteral("/tmp")));
}

// --- power and session ---

TEST(Qkutils, SetPrivilegeIsAlwaysGranted) {
    // SetPrivilege returns true both when enabling and when disabling.
    EXPECT_TRUE(SetPrivilege(QStringLiteral("SeShutdownPrivilege"), true));
    EXPECT_TRUE(SetPrivilege(QStringLiteral("SeShutdownPrivilege"), false));
}

TEST(Qkutils, ExitWindowsPrivilegedAsksLogind) {
    // This process reaches "the system bus" through the private bus only: the
    // fixture points it there before the first use of the system bus in this
    // test program. Logind comes later.
    testsupport::MockLogind bus(testsupport::MockLogind::Start::BusOnly);
    // An error starting with "needs" means a required tool is missing, so the test is skipped; any
    // other error is a real failure.
    if (!bus.Ready() && bus.Error().startsWith(QLatin1String("needs")))
        GTEST_SKIP() << bus.Error().toStdString();
    ASSERT_TRUE(bus.Ready()) << bus.Error().toStdString();
    ASSERT_TRUE(bus.SystemBusIsPrivate()) << "the system bus is not the private bus";

    // Nobody answers for logind yet: the request fails.
    ASSERT_FALSE(bus.LogindOnBus());
    // With the bus up but no logind service on it, the request fails instead of hanging.
    EXPECT_FALSE(ExitWindowsPrivileged(EWX_POWEROFF));

    ASSERT_TRUE(bus.StartLogind()) << bus.Error().toStdString();
    // The service may take a moment to register, so the request is retried for up to 30 seconds
    // until it succeeds.
    ASSERT_TRUE(testsupport::WaitFor([&] { return ExitWindowsPrivileged(EWX_REBOOT); }, 30000));

    struct Case {
        uint32_t flags;
        const char* method;
        QVariant argument;
    } cases[] = {
        {EWX_LOGOFF, "TerminateSession", QStringLiteral("auto")},
        {EWX_LOGOFF | EWX_FORCE, "TerminateSession", QStringLiteral("auto")},
        {EWX_LOGOFF | EWX_FORCEIFHUNG, "TerminateSession", QStringLiteral("auto")},
        {EWX_SHUTDOWN, "PowerOff", false},
        {EWX_POWEROFF, "PowerOff", false},
        {EWX_SHUTDOWN | EWX_POWEROFF | EWX_FORCE, "PowerOff", false},
        {EWX_REBOOT, "Reboot", false},
        {EWX_REBOOT | EWX_FORCE, "Reboot", false},
    };
    for (const auto& c : cases) {
        // Calls are cleared before each case so that only the call made by this request is
        // counted.
        bus.ClearCalls();
        EXPECT_TRUE(ExitWindowsPrivileged(c.flags)) << c.flags;
        const auto calls = bus.Calls();
        EXPECT_EQ(calls.size(), 1) << c.flags;
        for (const auto& call : calls) {
            EXPECT_EQ(call.first, QLatin1String(c.method)) << c.flags;
            EXPECT_EQ(call.second, QVariantList{c.argument}) << c.flags << ": " << call.first.toStdString();
        }
    }
}

// --- text helpers ---

TEST(Qkutils, AppendTextAndLine) {
    QByteArray bytes("a");
    AppendText(QByteArray("b"), bytes);
    // AppendLine adds the text and then CRLF, so an empty line adds only "\r\n".
    AppendLine(QByteArray("c"), bytes);
    AppendLine(QByteArray(), bytes);
    EXPECT_EQ(bytes, QByteArray("abc\r\n\r\n"));
    QString text(QStringLiteral("Ž"));
    AppendText(QStringLiteral("ů"), text);
    AppendLine(QStringLiteral("x"), text);
    EXPECT_EQ(text, QStringLiteral("Žůx\r\n"));
}

// Bytes 0 to 31, NUL included, count as blanks: each run becomes one space, and blanks at either
// end are removed. 0x7F and bytes 128 to 255 are kept as printable.
TEST(Qkutils, SqueezeSpaces) {
    struct Case {
        QByteArray text;
        QByteArray squeezed;
    } cases[] = {
        {"\t a  \r\nb ", "a b"},
        {"     ", ""},
        {"", ""},
        {"a", "a"},
        {"  a", "a"},
        {"a\x01\x02\x1F"
         "b",
         "a b"},
        {QByteArray("a\x00"
                    "b",
                    3),
         "a b"},
        {"a  b\t\tc", "a b c"},
        {"a \x7F b", "a \x7F b"},
        {"CREATE TABLE  X\r\n(\r\n  A INTEGER ,\r\n  B CHAR(2)\r\n)",
         "CREATE TABLE X ( A INTEGER , B CHAR(2) )"},
        {"\xC5\xBD  \xC5\xAF\x80", "\xC5\xBD \xC5\xAF\x80"}, // bytes 128-255 are printable
        {"\xA0\xA0 ", "\xA0\xA0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SqueezeSpaces(c.text), c.squeezed) << c.text.toHex().constData();
    EXPECT_EQ(SqueezeSpaces(QStringLiteral(" Žluťoučký \t kůň ")), QStringLiteral("Žluťoučký kůň"));
}

// The zone token t, or a run such as tttt, is removed along with the blank next to it, while a t
// inside quotes such as 'at' is kept; a format of only t becomes empty.
TEST(Qkutils, TimeFormatWithoutZone) {
    struct Case {
        QString format;
        QString withoutZone;
    } cases[] = {
        {QStringLiteral("HH:mm:ss t"), QStringLiteral("HH:mm:ss")},
        {QStringLiteral("h:mm:ss AP t"), QStringLiteral("h:mm:ss AP")},
        {QStringLiteral("t HH:mm"), QStringLiteral("HH:mm")},
        {QStringLiteral("HH:mm:ss tttt"), QStringLiteral("HH:mm:ss")},
        {QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm:ss")},
        {QStringLiteral("HH 'h' mm 'at' ss t"), QStringLiteral("HH 'h' mm 'at' ss")},
        {QStringLiteral("H.mm.ss 'Uhr' t"), QStringLiteral("H.mm.ss 'Uhr'")},
        {QStringLiteral("t"), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeFormatWithoutZone(c.format), c.withoutZone) << c.format.toStdString();
}

TEST(Qkutils, SaveTextToFile) {
    QTemporaryDir folder(testsupport::TempRoot() + QStringLiteral("/save-XXXXXX"));
    const QString nested = folder.filePath(QStringLiteral("a/b/c/receipt.txt"));
    // The explicit length keeps the embedded NUL byte, which a C string would end at.
    const QByteArray bytes("line 1\r\n\x00\xFF end", 15);

    // Without the create flag, missing parent folders make the call throw EInOutError, and no file
    // is left behind.
    EXPECT_THROW(SaveTextToFile(nested, bytes, false), EInOutError);
    EXPECT_FALSE(QFile::exists(nested));
    SaveTextToFile(nested, bytes, true);
    EXPECT_EQ(ReadFile(nested), bytes);

    // A shorter text truncates; text is written as UTF-8.
    SaveTextToFile(nested, QStringLiteral("Žů"), false);
    EXPECT_EQ(ReadFile(nested), QByteArray("\xC5\xBD\xC5\xAF"));
    SaveTextToFile(nested, QByteArray(), true);
    EXPECT_TRUE(QFile::exists(nested));
    EXPECT_EQ(ReadFile(nested), QByteArray());

    // Paths that cannot be written, even by root: below a plain file, a
    // folder, nothing.
    const QString underFile = nested + QStringLiteral("/x.txt");
    // Each bad path throws for both values of the create flag, and the error carries a non-empty
    // message.
    for (const QString& bad : {underFile, folder.path(), QString()}) {
        for (const bool create : {false, true}) {
            try {
                SaveTextToFile(bad, bytes, create);
                ADD_FAILURE() << "no error for " << bad.toStdString();
            } catch (const EInOutError& e) {
                EXPECT_FALSE(e.message().isEmpty());
            }
        }
    }
    // The attempt to write below the plain file must not have changed that file.
    EXPECT_EQ(ReadFile(nested), QByteArray()) << "the plain file was left alone";
}

#include "test_qkutils.moc"
