// lumora.ini: what the reader makes of each kind of line, the writer's line
// helper, the atomic replacement of the file, and the round trip through the
// configuration form's save.
#include "client/NTSecurity.h"
#include "client/f_lumoraconfig.h"
#include "client/qklogfile.h"
#include "client/u_clientconfig.h"
#include "common/messagebox.h"
#include "common/u_shared.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using testsupport::ReadFile;

// Writes bytes to name, replacing any old content; an ASSERT failure here returns only from this
// helper, so the calling test goes on with a fatal failure recorded.
void WriteAll(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Gives the permission bits, including setuid, setgid and sticky; for a file with rw-r----- that
// is 0640. When stat fails it returns 0xFFFF, which no masked mode can equal, so a check against a
// mode fails instead of matching by chance.
mode_t ModeOf(const QString& name) {
    struct stat st {};
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// Counts log entries as the number of blank CRLF lines, taking each entry to end with one.
int LogEntries(const QString& log) {
    return int(ReadFile(log).count("\r\n\r\n"));
}

// Each test gets its own temporary folder, and the client's settings file and log are pointed into
// it. The global ClientConfig and DefaultServerPort are reset because the reader changes both.
// TakeShown empties the record of shown message boxes, so a test counts only its own.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ini = folder.filePath(QStringLiteral("lumora.ini"));
        log = folder.filePath(QStringLiteral("lumora.log"));
        SetClientConfigFileName(ini);
        SetLogFileName(log);
        ClientConfig = TClientConfig{};
        DefaultServerPort = 57577;
        msgbox::TakeShown();
    }
    // Puts the global file names and settings back, so later tests do not write into this
    // fixture's folder after it is removed.
    void TearDown() override {
        SetClientConfigFileName(QString());
        SetLogFileName(QString());
        ClientConfig = TClientConfig{};
        DefaultServerPort = 57577;
    }

    // Reads text as lumora.ini into fresh defaults.
    const TClientConfig& Read(const QByteArray& text) {
        // Every case starts from fresh defaults, so one case's values cannot carry into the next.
        ClientConfig = TClientConfig{};
        DefaultServerPort = 57577;
        WriteAll(ini, text);
        ReadClientConfig();
        return ClientConfig;
    }

    // The XXXXXX is replaced with a unique name, and the folder is removed with the fixture.
    QTemporaryDir folder{testsupport::TempRoot() + QStringLiteral("/ini-XXXXXX")};
    QString ini;
    QString log;
};

} // namespace

// Table-driven test: each entry is the text of lumora.ini and a predicate on what the reader made
// of it. The log must stay empty over all cases, because malformed lines are skipped without an
// entry.
TEST_F(Settings, ReaderCases) {
    using Check = std::function<bool(const TClientConfig&)>;
    const struct {
        const char* text;
        Check check;
    } cases[] = {
        // Flags: off only for DISABLE in any case, never trimmed.
        {"LOGIN=\r\n",
         [](auto& c) {
             // LOGIN defaults to off, so an empty value turning it on shows that anything but
             // DISABLE counts as on.
             return c.LOGIN;
         }},
        {"LOGIN=anything\r\n",
         [](auto& c) {
             return c.LOGIN;
         }},
        {"login=DISABLE\r\nLOGIN=enable\r\n",
         [](auto& c) {
             // The lower-case DISABLE turns it off, but the later enable line wins.
             return c.LOGIN;
         }},
        {"LOGIN= DISABLE\r\n",
         [](auto& c) {
             // The space before DISABLE is kept, so the value is not DISABLE and the flag stays
             // on.
             return c.LOGIN;
         }},
        {"LOGIN=DISABLE \r\n",
         [](auto& c) {
             return c.LOGIN;
         }},
        {"logout=disable\r\n",
         [](auto& c) {
             return !c.LOGOUT;
         }},
        {"Shutdown=DiSaBlE\r\n",
         [](auto& c) {
             return !c.SHUTDOWN;
         }},
        {"showtime=disable\r\nshowprice=disable\r\nshowlimit=disable\r\n",
         [](auto& c) {
             return !c.SHOWTIME && !c.SHOWPRICE && !c.SHOWLIMIT;
         }},
        {"shutdown=d\xC4\xB1sable\r\n",
         [](auto& c) {
             // A case-insensitive compare must not fold the dotless ı into i, so this value is not
             // DISABLE.
             return c.SHUTDOWN;
         }}, // dotless i is no i
        // XDNSLS: on only for ENABLE.
        {"xdnsls=enable\r\n",
         [](auto& c) {
             return c.XDNSLS;
         }},
        {"XDNSLS=yes\r\n",
         [](auto& c) {
             // Only ENABLE turns XDNSLS on; yes and a leading space both leave it off.
             return !c.XDNSLS;
         }},
        {"XDNSLS= ENABLE\r\n",
         [](auto& c) {
             return !c.XDNSLS;
         }},
        // INFO.
        {"info=tray\r\n",
         [](auto& c) {
             return c.INFO == InfoViaTray;
         }},
        {"INFO=Disable\r\n",
         [](auto& c) {
             // DISABLE means hidden, while the word hidden itself is unknown and gives the default
             // InfoAlwaysVisible, as does TRAY with a trailing space.
             return c.INFO == InfoHidden;
         }},
        {"INFO=hidden\r\n",
         [](auto& c) {
             return c.INFO == InfoAlwaysVisible;
         }},
        {"INFO=TRAY \r\n",
         [](auto& c) {
             return c.INFO == InfoAlwaysVisible;
         }},
        // PORT: decimal, low 16 bits, 57577 when not a number.
        {"PORT=abc\r\n",
         [](auto& c) {
             return c.PORT == 57577 && DefaultServerPort == 57577;
         }},
        {"port=70000\r\n",
         [](auto& c) {
             // Only the low 16 bits are kept: 70000 − 65536 = 4464. DefaultServerPort follows
             // PORT.
             return c.PORT == 4464 && DefaultServerPort == 4464;
         }},
        {"port=6000\r\n",
         [](auto& c) {
             return c.PORT == 6000 && DefaultServerPort == 6000;
         }},
        {"port=-1\r\n",
         [](auto& c) {
             // -1 keeps its low 16 bits, 0xFFFF = 65535.
             return c.PORT == 65535;
         }},
        {"port= 80\r\n",
         [](auto& c) {
             // A leading space is accepted in a number, but a trailing space, an empty value, a
             // value too large for the parse, or hex all fall back to 57577.
             return c.PORT == 80;
         }},
        {"port=80 \r\n",
         [](auto& c) {
             return c.PORT == 57577;
         }},
        {"port=\r\n",
         [](auto& c) {
             return c.PORT == 57577;
         }},
        {"port=99999999999\r\n",
         [](auto& c) {
             return c.PORT == 57577;
         }},
        {"port=0x10\r\n",
         [](auto& c) {
             return c.PORT == 57577;
         }},
        // Keys are trimmed, values are not; the value is all after the first "=".
        {"  server  = 10.0.0.1\r\n",
         [](auto& c) {
             // Only the key is trimmed; the value keeps its leading space.
             return c.SERVER == QLatin1String(" 10.0.0.1");
         }},
        {"onlogin=/usr/bin/run --mode=a b\r\n",
         [](auto& c) {
             return c.ONLOGIN == QLatin1String("/usr/bin/run --mode=a b");
         }},
        {"background=/srv/\xC5\xBDlu\xC5\xA5.jpg\r\n",
         [](auto& c) {
             // Values are decoded as UTF-8.
             return c.BACKGROUND == QStringLiteral("/srv/Žluť.jpg");
         }},
        {"HREF= www.example.org \r\n",
         [](auto& c) {
             return c.HREF == QLatin1String(" www.example.org ");
         }},
        {"onlogout=a\r\nonundo=b\r\nonpay=c\r\n",
         [](auto& c) {
             return c.ONLOGOUT == QLatin1String("a") && c.ONUNDO == QLatin1String("b") &&
                    c.ONPAY == QLatin1String("c");
         }},
        // A later line wins; lines without "=", empty keys and unknown keys are skipped.
        {"server=a\r\nserver=b\r\n",
         [](auto& c) {
             return c.SERVER == QLatin1String("b");
         }},
        {"server\r\n=x\r\nfoo=bar\r\n[section]\r\n",
         [](auto& c) {
             // None of these lines sets SERVER: one has no "=", one has an empty key, one has an
             // unknown key, and one is a section header.
             return c.SERVER.isEmpty();
         }},
        // LF-only lines and a last line without its end are read too.
        {"server=a\nlogin=enable",
         [](auto& c) {
             return c.SERVER == QLatin1String("a") && c.LOGIN;
         }},
        // The protocol key.
        {"",
         [](auto& c) {
             // With no cipherkey line the protocol key is Qorb.
             return c.cipherkey == "Qorb";
         }},
        {"CipherKey=Abc1\r\n",
         [](auto& c) {
             return c.cipherkey == "Abc1";
         }},
        {"cipherkey= k2 \r\n",
         [](auto& c) {
             // Unlike other values, cipherkey is trimmed, and an empty one falls back to Qorb.
             return c.cipherkey == "k2";
         }},
        {"cipherkey=\r\n",
         [](auto& c) {
             return c.cipherkey == "Qorb";
         }},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's text.
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(c.check(Read(c.text)));
    }
    EXPECT_EQ(LogEntries(log), 0);
}

// An existing but empty file gives the defaults and writes nothing to the log.
TEST_F(Settings, EmptyFileGivesDefaultsWithoutLog) {
    const TClientConfig& c = Read("");
    const TClientConfig d;
    EXPECT_EQ(c.BACKGROUND, d.BACKGROUND);
    EXPECT_TRUE(c.SHUTDOWN && !c.LOGIN && c.LOGOUT && c.SHOWTIME && c.SHOWPRICE && c.SHOWLIMIT && !c.XDNSLS);
    EXPECT_EQ(c.INFO, InfoAlwaysVisible);
    EXPECT_TRUE(c.SERVER.isEmpty() && c.HREF.isEmpty() && c.ONLOGIN.isEmpty());
    EXPECT_EQ(c.PORT, 57577);
    EXPECT_FALSE(QFile::exists(log));
}

// No ini was written in this test, so the file is missing: the values already in ClientConfig are
// kept, not reset, and each read adds one log entry naming the file.
TEST_F(Settings, MissingFileKeepsValuesAndLogsEachRead) {
    ClientConfig.SERVER = QStringLiteral("kept");
    ClientConfig.LOGIN = true;
    ReadClientConfig();
    EXPECT_EQ(ClientConfig.SERVER, QStringLiteral("kept"));
    EXPECT_TRUE(ClientConfig.LOGIN);
    EXPECT_EQ(LogEntries(log), 1);
    ReadClientConfig();
    EXPECT_EQ(LogEntries(log), 2);
    EXPECT_TRUE(ReadFile(log).contains(QFile::encodeName(ini)));
}

// AddConfigLine lower-cases the key, trims the value, and writes nothing for an empty or blank
// value. ParseInfoMode compares case-sensitively: DISABLE gives 1, TRAY gives 2, and anything else
// gives 0.
TEST(SettingsText, LineHelpers) {
    QString text;
    AddConfigLine(QStringLiteral("SERVER"), QStringLiteral("  host  "), text);
    AddConfigLine(QStringLiteral("href"), QStringLiteral("   "), text);
    AddConfigLine(QStringLiteral("OnLogin"), QString(), text);
    AddConfigLine(QStringLiteral("info"), BoolToSetting(true), text);
    AddConfigLine(QStringLiteral("login"), BoolToSetting(false), text);
    EXPECT_EQ(text, QStringLiteral("server=host\r\ninfo=ENABLE\r\nlogin=DISABLE\r\n"));
    EXPECT_EQ(ParseInfoMode(QStringLiteral("DISABLE")), 1);
    EXPECT_EQ(ParseInfoMode(QStringLiteral("TRAY")), 2);
    EXPECT_EQ(ParseInfoMode(QStringLiteral("ENABLE")), 0);
    EXPECT_EQ(ParseInfoMode(QStringLiteral("tray")), 0); // the caller upper-cases
}

// The save writes UTF-8, keeps the old mode 0640, and leaves no temporary file next to lumora.ini.
TEST_F(Settings, SaveReplacesTheFileAndKeepsItsMode) {
    WriteAll(ini, "old=1\r\n");
    ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup));
    EXPECT_TRUE(SaveClientConfigText(QStringLiteral("server=Žluť\r\n")));
    EXPECT_EQ(ReadFile(ini), QByteArray("server=\xC5\xBDlu\xC5\xA5\r\n"));
    EXPECT_EQ(ModeOf(ini), 0640u);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("lumora.ini")});
}

// A file-size limit makes the write of the 20000-character value fail part way.
TEST_F(Settings, FailedSaveKeepsTheOldFile) {
    WriteAll(ini, "server=old\r\n");
    // The file system refuses to grow any file past 4096 bytes while the
    // limit is set: the new text cannot be written whole.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process; ignoring it makes
    // the write fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved_ok = SaveClientConfigText(QStringLiteral("href=") + QString(20000, QLatin1Char('x')));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    // The failed save leaves the old text intact, logs once, and leaves only the two expected
    // files, with no partial temporary file.
    EXPECT_EQ(ReadFile(ini), QByteArray("server=old\r\n"));
    EXPECT_EQ(LogEntries(log), 1);
    const QStringList left = QDir(folder.path()).entryList(QDir::Files);
    EXPECT_EQ(left, (QStringList{QStringLiteral("lumora.ini"), QStringLiteral("lumora.log")}));

    // A folder that does not exist: nothing is made, the failure is logged.
    SetClientConfigFileName(folder.filePath(QStringLiteral("missing/lumora.ini")));
    // A save into a folder that does not exist fails without creating the folder, and adds a
    // second log entry.
    EXPECT_FALSE(SaveClientConfigText(QStringLiteral("a=b\r\n")));
    EXPECT_FALSE(QDir(folder.filePath(QStringLiteral("missing"))).exists());
    EXPECT_EQ(LogEntries(log), 2);
}

namespace {

// Shows the form on the current lumora.ini and saves it unchanged,
// answering Yes to the save and No to the reboot.
bool SaveThroughForm() {
    // Answers are queued before the click because the save asks twice. Exactly two shown boxes and
    // a hidden form mean the save went through.
    Tflumoraconfig form;
    form.show();
    msgbox::QueueAnswer(QMessageBox::Yes);
    msgbox::QueueAnswer(QMessageBox::No);
    form.bbsaveClick();
    const auto shown = msgbox::TakeShown();
    return shown.size() == 2 && !form.isVisible();
}

} // namespace

// An empty file saves only the six flags and INFO; empty strings and the default cipher key are
// not written.
TEST_F(Settings, DefaultsSaveAsSevenLines) {
    WriteAll(ini, "");
    ASSERT_TRUE(SaveThroughForm());
    EXPECT_EQ(ReadFile(ini), QByteArray("shutdown=ENABLE\r\nlogin=DISABLE\r\nlogout=ENABLE\r\ninfo=ENABLE\r\n"
                                        "showtime=ENABLE\r\nshowprice=ENABLE\r\nshowlimit=ENABLE\r\n"));
}

// Mode 0600 on the picture and 0700 on the program become 0605 and 0705 after the save: others
// gain read and execute.
TEST_F(Settings, RoundTripThroughTheForm) {
    const QString picture = folder.filePath(QStringLiteral("picture.jpg"));
    const QString program = folder.filePath(QStringLiteral("on login.sh"));
    WriteAll(picture, "jpeg");
    WriteAll(program, "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(picture, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));

    // Every key the form writes, in its order, plus the protocol key; the
    // file is then saved unchanged, byte for byte.
    const QByteArray canonical = "background=" + QFile::encodeName(picture) +
                                 "\r\n"
                                 "onlogin=" +
                                 QFile::encodeName(program) +
                                 "\r\n"
                                 "onlogout=/usr/bin/logger -t lumora out\r\n"
                                 "onundo=undo\r\n"
                                 "onpay=pay\r\n"
                                 "shutdown=DISABLE\r\n"
                                 "login=ENABLE\r\n"
                                 "logout=DISABLE\r\n"
                                 "href=www.example.org\r\n"
                                 "info=TRAY\r\n"
                                 "server=server.example\r\n"
                                 "showtime=DISABLE\r\n"
                                 "showprice=ENABLE\r\n"
                                 "showlimit=DISABLE\r\n"
                                 "cipherkey=K\xC3\xAD\xC4\x8D\r\n";
    WriteAll(ini, canonical);
    ASSERT_TRUE(SaveThroughForm());
    EXPECT_EQ(ReadFile(ini), canonical);
    // Everyone may read the picture, run the program and read the settings.
    EXPECT_EQ(ModeOf(picture), 0605u);
    EXPECT_EQ(ModeOf(program), 0705u);
    EXPECT_EQ(ModeOf(ini) & 05, 05u);

    // Read back, the values are the same as before the save.
    const TClientConfig before = ClientConfig;
    ReadClientConfig();
    EXPECT_EQ(ClientConfig.cipherkey, before.cipherkey);
    // The key is kept as its raw UTF-8 bytes.
    EXPECT_EQ(ClientConfig.cipherkey, QByteArray("K\xC3\xAD\xC4\x8D"));
    EXPECT_EQ(LogEntries(log), 0);
}

// The form writes neither PORT nor XDNSLS and drops unknown keys. It trims values, turns the
// unknown info value into ENABLE, and leaves out a cipherkey equal to the default. Reading the
// result back gives XDNSLS off and the default port.
TEST_F(Settings, FormSaveDropsPortAndXdnslsAndTidiesValues) {
    WriteAll(ini, "XDNSLS=enable\r\nPORT=6000\r\n  Server =  10.1.2.3  \r\nunknown=1\r\n"
                  "ONPAY=  pay  \r\nHREF= x \r\ninfo=bogus\r\ncipherkey=Qorb\r\n");
    ASSERT_TRUE(SaveThroughForm());
    EXPECT_EQ(ReadFile(ini), QByteArray("onpay=pay\r\nshutdown=ENABLE\r\nlogin=DISABLE\r\nlogout=ENABLE\r\n"
                                        "href=x\r\ninfo=ENABLE\r\nserver=10.1.2.3\r\nshowtime=ENABLE\r\n"
                                        "showprice=ENABLE\r\nshowlimit=ENABLE\r\n"));
    const TClientConfig& c = Read(ReadFile(ini));
    EXPECT_FALSE(c.XDNSLS);
    EXPECT_EQ(c.PORT, 57577);
}

TEST_F(Settings, ManualServerWithoutAddressWritesNoServerLine) {
    WriteAll(ini, "server=host\r\n");
    Tflumoraconfig form;
    form.show();
    // The form opened with a server set, so manual server entry is selected; clearing the address
    // then leaves no server line, and the file begins with the first flag line.
    ASSERT_TRUE(form.rbmanually->isChecked());
    form.eserver->clear();
    msgbox::QueueAnswer(QMessageBox::Yes);
    msgbox::QueueAnswer(QMessageBox::No);
    form.bbsaveClick();
    EXPECT_FALSE(ReadFile(ini).contains("server"));
    EXPECT_TRUE(ReadFile(ini).startsWith("shutdown=ENABLE\r\n"));
}
