/*
 * Tests the registry module, whose LocalMachine and CurrentUser roots are folders below the test
 * root. Each key stores its values in a .values file. Tests write through Key objects and read
 * back through fresh Keys or the free functions. They also list the files under the roots, to
 * check that no key path escapes them and that reading creates nothing. TearDown deletes the
 * Software key in both roots, the tree most tests write under.
 */
#include "platform/registry.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using registry::Key;
using registry::Root;

namespace {

// Key paths use backslash separators.
const QString testKey = QStringLiteral("Software\\Lumora\\RegistryTest");

class RegistryTest : public ::testing::Test {
protected:
    // DeleteKey also removes subkeys, as DeleteValueAndKey shows, so this clears everything the
    // tests wrote below Software.
    void TearDown() override {
        registry::DeleteKey(Root::LocalMachine, QStringLiteral("Software"));
        registry::DeleteKey(Root::CurrentUser, QStringLiteral("Software"));
    }

    // Hidden is needed to see .values files. The result holds full paths, in whatever order the
    // iterator yields them.
    static QStringList FilesBelow(const QString& folder) {
        QStringList files;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
};

TEST_F(RegistryTest, RootsLiveBelowTheTestRoot) {
    const QString base = testsupport::TempRoot() + QStringLiteral("/registry");
    EXPECT_EQ(registry::RootFolder(Root::LocalMachine), base + QStringLiteral("/machine"));
    EXPECT_EQ(registry::RootFolder(Root::CurrentUser), base + QStringLiteral("/user"));
}

TEST_F(RegistryTest, ValuesRoundTripWithAnyName) {
    struct Case {
        QString name;
        QString value;
    };
    // Each name would trip a naive store: path separators, an empty name, quotes, =, ; and
    // brackets, non-ASCII text, and a .. segment. One value also holds CR, LF, a tab and quotes.
    const Case cases[] = {
        {QStringLiteral("/opt/lumora/bin/lumorasrv"), QStringLiteral("csy")},
        {QStringLiteral("C:\\Program Files\\Lumora\\lumora.exe"), QStringLiteral("eng")},
        {QStringLiteral(""), QStringLiteral("default value")},
        {QStringLiteral("name with \"quotes\", = and ; [group]"), QStringLiteral("")},
        {QStringLiteral("Příliš žluťoučký"), QStringLiteral("kůň\r\nÚpěl\t\"ódy\"")},
        {QStringLiteral("../../escape"), QStringLiteral("stays a name")},
    };
    for (const Root root : {Root::LocalMachine, Root::CurrentUser}) {
        Key key(root, testKey, true);
        ASSERT_TRUE(key.IsOpen());
        for (const Case& c : cases)
            ASSERT_TRUE(key.WriteString(c.name, c.value)) << c.name.toStdString();
        // A second Key, opened without create, must find every value the first Key wrote.
        Key reread(root, testKey, false);
        ASSERT_TRUE(reread.IsOpen());
        for (const Case& c : cases) {
            EXPECT_EQ(reread.ReadString(c.name), std::optional<QString>(c.value)) << c.name.toStdString();
        }
        QStringList expected;
        for (const Case& c : cases)
            expected << c.name;
        // The order of ValueNames is not fixed, so both lists are sorted before comparing.
        QStringList names = reread.ValueNames();
        names.sort();
        expected.sort();
        EXPECT_EQ(names, expected);
    }
    // Names are exact: no other spelling finds the value.
    Key key(Root::CurrentUser, testKey, false);
    // Value names match exactly, unlike key paths, which ignore case (see
    // KeyExistsIsNotValueExists).
    EXPECT_FALSE(key.ReadString(QStringLiteral("/OPT/lumora/bin/lumorasrv")).has_value());
    EXPECT_FALSE(key.ReadString(QStringLiteral("/opt/lumora/bin")).has_value());
    // Every file stays inside the root.
    for (const QString& file : FilesBelow(testsupport::TempRoot() + QStringLiteral("/registry")))
        EXPECT_TRUE(QDir::cleanPath(file).startsWith(testsupport::TempRoot())) << file.toStdString();
}

TEST_F(RegistryTest, TheRootsAreSeparate) {
    Key machine(Root::LocalMachine, testKey, true);
    ASSERT_TRUE(machine.WriteString(QStringLiteral("v"), QStringLiteral("machine")));
    // Writing under LocalMachine creates nothing under CurrentUser.
    EXPECT_FALSE(registry::KeyExists(Root::CurrentUser, testKey));
    Key user(Root::CurrentUser, testKey, true);
    ASSERT_TRUE(user.WriteString(QStringLiteral("v"), QStringLiteral("user")));
    EXPECT_EQ(Key(Root::LocalMachine, testKey, false).ReadString(QStringLiteral("v")),
              std::optional<QString>(QStringLiteral("machine")));
    EXPECT_EQ(Key(Root::CurrentUser, testKey, false).ReadString(QStringLiteral("v")),
              std::optional<QString>(QStringLiteral("user")));
}

TEST_F(RegistryTest, KeyExistsIsNotValueExists) {
    EXPECT_FALSE(registry::KeyExists(Root::CurrentUser, testKey));
    // A default Key is closed. Open without create fails on a missing key, and the still-closed
    // key reads nothing and refuses writes.
    Key missing;
    EXPECT_FALSE(missing.Open(Root::CurrentUser, testKey, false));
    EXPECT_FALSE(missing.ReadString(QStringLiteral("v")).has_value());
    EXPECT_FALSE(missing.WriteString(QStringLiteral("v"), QStringLiteral("x")));

    Key created(Root::CurrentUser, testKey, true);
    ASSERT_TRUE(created.IsOpen());
    EXPECT_TRUE(registry::KeyExists(Root::CurrentUser, testKey));
    // A new key has no values, and reading one gives an empty optional, not an empty string.
    EXPECT_TRUE(created.ValueNames().isEmpty());
    EXPECT_FALSE(created.ValueExists(QStringLiteral("v")));
    EXPECT_FALSE(created.ReadString(QStringLiteral("v")).has_value());

    // Key paths compare without regard to case and to repeated separators.
    EXPECT_TRUE(registry::KeyExists(Root::CurrentUser, QStringLiteral("SOFTWARE\\lumora\\\\registrytest\\")));
    EXPECT_TRUE(registry::KeyExists(Root::CurrentUser, QStringLiteral("Software\\Lumora")));
    EXPECT_FALSE(registry::KeyExists(Root::CurrentUser, QStringLiteral("Software\\Lumora\\Registry")));
}

TEST_F(RegistryTest, ReadingCreatesNothing) {
    const QString base = testsupport::TempRoot() + QStringLiteral("/registry");
    // A snapshot of the files, compared at the end to prove that failed opens and reads wrote
    // nothing.
    const QStringList before = FilesBelow(base);
    Key key;
    EXPECT_FALSE(key.Open(Root::LocalMachine, testKey, false));
    EXPECT_FALSE(key.Open(Root::CurrentUser, testKey, false));
    EXPECT_FALSE(registry::KeyExists(Root::CurrentUser, testKey));
    EXPECT_FALSE(key.ReadDword(QStringLiteral("x")).has_value());
    EXPECT_TRUE(key.ValueNames().isEmpty());
    EXPECT_EQ(FilesBelow(base), before);
}

TEST_F(RegistryTest, KeyPathsStayInsideTheRoot) {
    // Snapshot of the test root's own entries, to catch anything created beside the registry
    // folder.
    const QStringList outside = QDir(testsupport::TempRoot()).entryList(QDir::AllEntries | QDir::Hidden);
    // Paths that try to climb with .., mix / into a segment, or use a . segment and a segment
    // named like the values file.
    const QString paths[] = {QStringLiteral("..\\..\\..\\escaped"), QStringLiteral("Software\\a/../../b"),
                             QStringLiteral("Software\\.\\.values")};
    for (const QString& path : paths) {
        Key key(Root::CurrentUser, path, true);
        ASSERT_TRUE(key.IsOpen()) << path.toStdString();
        ASSERT_TRUE(key.WriteString(QStringLiteral("v"), path));
        EXPECT_TRUE(registry::KeyExists(Root::CurrentUser, path));
    }
    for (const QString& path : paths)
        EXPECT_EQ(Key(Root::CurrentUser, path, false).ReadString(QStringLiteral("v")),
                  std::optional<QString>(path));
    // Nothing new may appear directly in the test root.
    EXPECT_EQ(QDir(testsupport::TempRoot()).entryList(QDir::AllEntries | QDir::Hidden), outside);
    for (const QString& file : FilesBelow(registry::RootFolder(Root::CurrentUser)))
        EXPECT_TRUE(QFileInfo(file).canonicalFilePath().startsWith(registry::RootFolder(Root::CurrentUser)));
    // The first path does not start with Software, so TearDown would not remove it. It is deleted
    // here.
    EXPECT_TRUE(registry::DeleteKey(Root::CurrentUser, paths[0]));
}

TEST_F(RegistryTest, DwordsAndTypes) {
    Key key(Root::LocalMachine, testKey, true);
    // The values 0, 1, the largest signed value, the lowest with the top bit set, and all ones.
    // Together they check that no sign or width is lost.
    for (const uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        ASSERT_TRUE(key.WriteDword(QStringLiteral("n"), value));
        EXPECT_EQ(Key(Root::LocalMachine, testKey, false).ReadDword(QStringLiteral("n")),
                  std::optional<uint32_t>(value));
    }
    // A value has one type: reading it as the other gives nothing.
    EXPECT_FALSE(key.ReadString(QStringLiteral("n")).has_value());
    ASSERT_TRUE(key.WriteString(QStringLiteral("n"), QStringLiteral("5")));
    EXPECT_FALSE(key.ReadDword(QStringLiteral("n")).has_value());
    EXPECT_EQ(key.ReadString(QStringLiteral("n")), std::optional<QString>(QStringLiteral("5")));
}

TEST_F(RegistryTest, DeleteValueAndKey) {
    Key key(Root::CurrentUser, testKey, true);
    ASSERT_TRUE(key.WriteString(QStringLiteral("a"), QStringLiteral("1")));
    ASSERT_TRUE(key.WriteDword(QStringLiteral("b"), 2));
    Key sub(Root::CurrentUser, testKey + QStringLiteral("\\Sub"), true);
    ASSERT_TRUE(sub.WriteString(QStringLiteral("c"), QStringLiteral("3")));

    EXPECT_TRUE(key.DeleteValue(QStringLiteral("a")));
    // Deleting a value that is already gone still reports success.
    EXPECT_TRUE(key.DeleteValue(QStringLiteral("a"))); // already gone
    EXPECT_EQ(key.ValueNames(), QStringList{QStringLiteral("b")});

    // Deleting a key removes its subkey Sub, but not its parent.
    EXPECT_TRUE(registry::DeleteKey(Root::CurrentUser, testKey));
    EXPECT_FALSE(registry::KeyExists(Root::CurrentUser, testKey));
    EXPECT_FALSE(registry::KeyExists(Root::CurrentUser, testKey + QStringLiteral("\\Sub")));
    EXPECT_TRUE(registry::KeyExists(Root::CurrentUser, QStringLiteral("Software\\Lumora")));
    // Deleting a missing key succeeds, while deleting the root path is refused.
    EXPECT_TRUE(registry::DeleteKey(Root::CurrentUser, testKey));               // nothing left to delete
    EXPECT_FALSE(registry::DeleteKey(Root::CurrentUser, QStringLiteral("\\"))); // never the root
}

TEST_F(RegistryTest, DamagedValuesFileReadsAsEmptyKey) {
    Key key(Root::CurrentUser, testKey, true);
    ASSERT_TRUE(key.WriteString(QStringLiteral("a"), QStringLiteral("1")));
    // Only testKey has values at this point, so the last .values file found is taken as its file.
    const QStringList files = FilesBelow(registry::RootFolder(Root::CurrentUser));
    QString valuesFile;
    for (const QString& file : files)
        if (file.endsWith(QStringLiteral("/.values")))
            valuesFile = file;
    ASSERT_FALSE(valuesFile.isEmpty());
    QFile file(valuesFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{ not json");
    file.close();

    // A values file that is not JSON leaves the key in place but reads as having no values. A new
    // write still succeeds and can be read back.
    EXPECT_TRUE(registry::KeyExists(Root::CurrentUser, testKey));
    EXPECT_FALSE(key.ReadString(QStringLiteral("a")).has_value());
    ASSERT_TRUE(key.WriteString(QStringLiteral("b"), QStringLiteral("2")));
    EXPECT_EQ(key.ReadString(QStringLiteral("b")), std::optional<QString>(QStringLiteral("2")));
}

TEST_F(RegistryTest, EveryWriteIsCounted) {
    Key key(Root::CurrentUser, testKey, true);
    // The counter is read before and after, so writes by earlier tests do not matter. Reads leave
    // it unchanged.
    const uint64_t before = registry::WriteCount();
    ASSERT_TRUE(key.WriteString(QStringLiteral("a"), QStringLiteral("1")));
    ASSERT_TRUE(key.WriteDword(QStringLiteral("b"), 1));
    EXPECT_EQ(registry::WriteCount(), before + 2);
    key.ReadString(QStringLiteral("a"));
    EXPECT_EQ(registry::WriteCount(), before + 2);
}

} // namespace
