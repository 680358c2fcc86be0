/*
 * Tests the byte and text forms of the splitting and trimming helpers, and the local computer name
 * and address list. Each SplitAt case runs through AllTokens, which calls SplitAt until both the
 * token and the rest are empty. The same case is then repeated on UTF-8 decoded QStrings. The
 * namespace test reruns this binary under unshare with a shell script that builds known
 * interfaces. The child test, selected by filter and enabled by an environment variable, writes
 * LocalAddressList to a file that the parent reads back and checks.
 */
#include "common/qkutils.h"
#include "common/u_common.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// One SplitAt expectation, checked on both the byte and the text form; name labels failures.
struct SplitCase {
    const char* name;
    QByteArray separator;
    QByteArray text;
    QList<QByteArray> tokens;  // successive tokens until S is empty
    QByteArray restAfterFirst; // S after the first split
};

// Splits until both the token and S are empty, collecting every token (the
// empty last one included), as the callers' loops do.
QList<QByteArray> AllTokens(QByteArray s, const QByteArray& separator) {
    QList<QByteArray> tokens;
    // The guard bounds the loop, so a SplitAt that never empties S fails the test instead of
    // hanging it.
    for (int guard = 0; guard < 100; ++guard) {
        // Seeding the token with "junk" makes a call that leaves the token unwritten show up in
        // the list.
        QByteArray token("junk");
        SplitAt(s, separator, token);
        tokens << token;
        // An empty token with S still non-empty is an empty item and the loop goes on: "\r\nx\r\n"
        // yields "", "x", "".
        if (token.isEmpty() && s.isEmpty())
            break;
    }
    return tokens;
}

// Same loop for the QString form, so both forms are held to one list of tokens.
QList<QString> AllTokens(QString s, const QString& separator) {
    QList<QString> tokens;
    for (int guard = 0; guard < 100; ++guard) {
        QString token(QStringLiteral("junk"));
        SplitAt(s, separator, token);
        tokens << token;
        if (token.isEmpty() && s.isEmpty())
            break;
    }
    return tokens;
}

} // namespace

TEST(UCommon, SplitAt) {
    // Example: " key\t= value " gives "key", trimmed of blank and tab, and leaves " value "
    // untouched. The next call finds no "=", so it yields "" and empties S, and "value" is never
    // returned.
    const SplitCase cases[] = {
        {"items then empty", "\r\n", "a\r\nb\r\n", {"a", "b", ""}, "b\r\n"},
        {"last item without separator is lost", "\r\n", "a\r\nb", {"a", ""}, "b"},
        {"no separator", "\r\n", "abc", {""}, ""},
        {"empty text", "\r\n", "", {""}, ""},
        {"empty item keeps the rest", "\r\n", "\r\nx\r\n", {"", "x", ""}, "x\r\n"},
        {"token trimmed, rest not", "=", " key\t= value ", {"key", ""}, " value "},
        {"control bytes trimmed", "\r\n", "\x01\x02 a b\x1F\r\n", {"a b", ""}, ""},
        {"bytes above 127 kept", "\r\n", "\xC2\xA0x\xC2\xA0\r\n", {"\xC2\xA0x\xC2\xA0", ""}, ""},
        {"case-sensitive separator", "AND", "x and yANDz", {"x and y", ""}, "z"},
        {"empty separator is never found", "", "abc", {""}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AllTokens(c.text, c.separator), c.tokens) << c.name;
        QByteArray s = c.text;
        QByteArray token;
        SplitAt(s, c.separator, token);
        EXPECT_EQ(s, c.restAfterFirst) << c.name;

        // The text form behaves the same on the same characters.
        QList<QString> expected;
        // The byte tokens are decoded as UTF-8, so the \xC2\xA0 case checks that a no-break space
        // also survives in the text form.
        for (const QByteArray& t : c.tokens)
            expected << QString::fromUtf8(t);
        EXPECT_EQ(AllTokens(QString::fromUtf8(c.text), QString::fromUtf8(c.separator)), expected) << c.name;
        QString text = QString::fromUtf8(c.text);
        QString textToken;
        SplitAt(text, QString::fromUtf8(c.separator), textToken);
        EXPECT_EQ(text, QString::fromUtf8(c.restAfterFirst)) << c.name;
    }
}

// Per these cases, only a space splits: the command is the trimmed text before the first space and
// the argument the trimmed rest. With no space the whole line is the command, unchanged.
TEST(UCommon, SplitCommand) {
    struct Case {
        QByteArray line;
        QByteArray command;
        QByteArray argument;
    } cases[] = {
        {"NAME PC-07", "NAME", "PC-07"},
        {"LOGOUT", "LOGOUT", ""},
        {"LOGOUT ", "LOGOUT", ""},
        {"MESSAGE a b", "MESSAGE", "a b"},
        {"MESSAGE   a b \t", "MESSAGE", "a b"},
        {"MESSAGE a\r\nb", "MESSAGE", "a\r\nb"},
        {"LOGOUT\t", "LOGOUT\t", ""},     // no blank: the whole line, untrimmed
        {"\tLOGOUT\r", "\tLOGOUT\r", ""}, // likewise
        {" LOGOUT", "", "LOGOUT"},        // leading blank: empty command
        {"\tNAME x", "NAME", "x"},
        {"ECHO ", "ECHO", ""},
        {"", "", ""},
        {" ", "", ""},
        {"NAME \xC5\xBDIVOT", "NAME", "\xC5\xBDIVOT"},
    };
    for (const auto& c : cases) {
        // Both outputs start as "junk", so even an empty expected value proves the call wrote it.
        QByteArray command("junk"), argument("junk");
        SplitCommand(c.line, command, argument);
        // Failures print the line in hex because it may hold tabs, CR and non-ASCII bytes.
        EXPECT_EQ(command, c.command) << c.line.toHex().constData();
        EXPECT_EQ(argument, c.argument) << c.line.toHex().constData();

        QString textCommand(QStringLiteral("junk")), textArgument(QStringLiteral("junk"));
        SplitCommand(QString::fromUtf8(c.line), textCommand, textArgument);
        EXPECT_EQ(textCommand, QString::fromUtf8(c.command)) << c.line.toHex().constData();
        EXPECT_EQ(textArgument, QString::fromUtf8(c.argument)) << c.line.toHex().constData();
    }
}

// TrimControl strips characters up to the space, controls and blanks alike, but keeps DEL (0x7F)
// and the no-break space, which QString::trimmed would remove.
TEST(UCommon, TrimControlIsNotQStringTrimmed) {
    EXPECT_EQ(TrimControl(QStringLiteral("\x01 a \x1F")), QStringLiteral("a"));
    // A no-break space is a printable character here.
    const QString nbsp = QString(QChar(0xA0)) + QStringLiteral("a") + QChar(0xA0);
    EXPECT_EQ(TrimControl(nbsp), nbsp);
    EXPECT_EQ(TrimControl(QByteArray("\x7F")), QByteArray("\x7F"));
    // The explicit size keeps the embedded zero byte; all three bytes are stripped, leaving an
    // empty array.
    EXPECT_EQ(TrimControl(QByteArray(" \x00 ", 3)), QByteArray());
}

TEST(UCommon, LocalComputerNameIsReadOnce) {
    EXPECT_EQ(LocalComputerName(), GetComputerNameText());
    // Equal addresses show that both calls return a reference to one stored value.
    EXPECT_EQ(&LocalComputerName(), &LocalComputerName());
}

TEST(UCommon, LocalAddressListFormat) {
    const QByteArray list = LocalAddressList();
    // A machine with no address to report gives an empty list, which has nothing to check.
    if (list.isEmpty())
        return;
    EXPECT_TRUE(list.endsWith("\r\n"));
    QByteArray rest = list;
    QByteArray item;
    // The loop ends because SplitAt empties rest once no CR LF is left. Each item must be a dotted
    // IPv4 address that is not loopback.
    while (!rest.isEmpty()) {
        SplitAt(rest, "\r\n", item);
        EXPECT_FALSE(item.startsWith("127.")) << item.constData();
        EXPECT_EQ(item.count('.'), 3) << item.constData();
        EXPECT_FALSE(item.contains(':')) << item.constData();
    }
}

// Runs inside the private network namespace made by the test below, and
// writes what it found to the file the parent names.
TEST(UCommon, LocalAddressListInNamespaceChild) {
    const QString out = qEnvironmentVariable("LUMORA_TEST_ADDRESS_OUT");
    // The variable is set only by LocalAddressListInNamespace, so ordinary runs skip this test.
    if (out.isEmpty())
        GTEST_SKIP() << "runs only as the child of LocalAddressListInNamespace";
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(LocalAddressList());
}

TEST(UCommon, LocalAddressListInNamespace) {
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        GTEST_SKIP() << "needs root, unshare and ip to make a private network namespace";

    // Inside a fresh namespace: loopback up; a0 up with two IPv4 addresses and
    // an IPv6 one; its peer a1 up with one; b0 holds an address but stays down.
    const QString setup =
        QStringLiteral("set -e; ip link set lo up; "
                       "ip link add a0 type veth peer name a1; "
                       "ip addr add 10.9.8.7/24 dev a0; ip addr add 10.9.8.8/24 dev a0; "
                       "ip -6 addr add fd00::7/64 dev a0 nodad; "
                       "ip addr add 192.168.77.1/24 dev a1; "
                       "ip link set a0 up; ip link set a1 up; "
                       "ip link add b0 type veth peer name b1; ip addr add 172.16.5.5/16 dev b0; "
                       "exec \"$0\" --gtest_filter=UCommon.LocalAddressListInNamespaceChild");
    const QString out = testsupport::TempRoot() + QStringLiteral("/addresses.txt");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_TEST_ADDRESS_OUT"), out);
    child.setProcessEnvironment(env);
    // sh receives the binary's path as $0, and the script's exec replaces the shell with this
    // program, run only for the child test inside the new namespace.
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"), setup,
                 QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().constData()
                                   << child.readAllStandardOutput().constData();

    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray list = file.readAll();
    file.remove();
    QList<QByteArray> items = list.split('\n');
    // Splitting on LF leaves an empty last piece only when the list ends in a line break; each
    // remaining piece must then end in CR.
    ASSERT_EQ(items.takeLast(), QByteArray()) << "every address ends in CR LF";
    for (QByteArray& item : items) {
        ASSERT_TRUE(item.endsWith('\r'));
        item.chop(1);
    }
    // Addresses of one interface keep their order; interfaces come in the
    // system's order, which this test does not fix.
    ASSERT_EQ(items.size(), 3) << list.constData();
    EXPECT_LT(items.indexOf("10.9.8.7"), items.indexOf("10.9.8.8"));
    // Sorting removes the interface order before the full comparison.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (QList<QByteArray>{"10.9.8.7", "10.9.8.8", "192.168.77.1"}));
}
