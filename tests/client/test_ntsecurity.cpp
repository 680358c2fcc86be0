// Granting everyone access on real files and folders in a private folder:
// bits are only added, symlinks and special files are left alone.
#include "client/NTSecurity.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a symlink reports the link's own mode and not its target's. Returns 0xFFFF when
// lstat fails; that value is above 07777, so it never equals a masked mode.
mode_t ModeOf(const QString& name) {
    struct stat st {};
    if (::lstat(QFile::encodeName(name).constData(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 07777;
}

// chmod follows symlinks. It is used here only on real files and folders.
bool SetMode(const QString& name, mode_t mode) {
    return ::chmod(QFile::encodeName(name).constData(), mode) == 0;
}

class Access : public ::testing::Test {
protected:
    // Creates a small script file and then sets its mode exactly. The chmod after creation keeps
    // the umask from affecting the mode.
    QString File(const char* name, mode_t mode) {
        const QString path = folder.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        EXPECT_TRUE(SetMode(path, mode));
        return path;
    }
    // mkpath also creates any missing parent folders, and chmod then sets the exact mode.
    QString Folder(const char* name, mode_t mode) {
        const QString path = folder.filePath(QLatin1String(name));
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_TRUE(SetMode(path, mode));
        return path;
    }

    QTemporaryDir folder{testsupport::TempRoot() + QStringLiteral("/access-XXXXXX")};
};

} // namespace

// Maps generic rights onto the "others" permission bits. Execute brings read with it, so write
// plus execute gives all three bits. The specific-rights mask maps to no bits.
TEST(EveryoneModeBits, ExecuteImpliesRead) {
    const struct {
        uint32_t mask;
        mode_t bits;
    } cases[] = {
        {0, 0},
        {GENERIC_READ, S_IROTH},
        {GENERIC_WRITE, S_IWOTH},
        {GENERIC_EXECUTE, S_IROTH | S_IXOTH},
        {GENERIC_ALL, S_IRWXO},
        {GENERIC_READ | GENERIC_WRITE, S_IROTH | S_IWOTH},
        {GENERIC_WRITE | GENERIC_EXECUTE, S_IRWXO},
        {0x000F01FF, 0}, // specific rights only: nothing this class can hold
    };
    for (const auto& c : cases)
        EXPECT_EQ(EveryoneModeBits(c.mask), c.bits) << std::hex << c.mask;
}

// Each result is the old mode OR the mapped bits. For example, 0602 with read gives 0606, keeping
// the existing other-write bit, and 04750 with execute gives 04755, keeping setuid. Each case is
// granted twice to show that repeating a grant changes nothing.
TEST_F(Access, AddsBitsNeverRemovesAny) {
    const struct {
        const char* name;
        bool folder;
        mode_t before;
        uint32_t mask;
        mode_t after;
    } cases[] = {
        {"ini", false, 0600, GENERIC_EXECUTE, 0605},
        {"ini-readable", false, 0644, GENERIC_EXECUTE, 0645},
        {"read", false, 0640, GENERIC_READ, 0644},
        {"write", false, 0700, GENERIC_WRITE, 0702},
        {"all", false, 0600, GENERIC_ALL, 0607},
        {"already-all", false, 0777, GENERIC_READ, 0777},
        {"other-write-kept", false, 0602, GENERIC_READ, 0606},
        {"setuid-kept", false, 04750, GENERIC_EXECUTE, 04755},
        {"nothing-to-add", false, 0600, 0, 0600},
        {"dir", true, 0700, GENERIC_EXECUTE, 0705},
        {"dir-all", true, 0750, GENERIC_ALL, 0757},
        {"sticky-dir", true, 01770, GENERIC_READ, 01774},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.folder ? Folder(c.name, c.before) : File(c.name, c.before);
        EXPECT_TRUE(SetEveryoneAccess(path, c.mask));
        // The mode is printed in octal so it can be compared with the cases above.
        EXPECT_EQ(ModeOf(path), c.after) << std::oct << ModeOf(path);
        // A second grant changes nothing more.
        EXPECT_TRUE(SetEveryoneAccess(path, c.mask));
        EXPECT_EQ(ModeOf(path), c.after) << std::oct << ModeOf(path);
    }
}

// A link to a file, a link to a folder, a dangling link and a FIFO are each refused with false.
// Their own modes stay as they were, the link targets keep 0600 and 0700, and nothing is created
// where the dangling link points.
TEST_F(Access, SymlinksAndSpecialFilesAreLeftAlone) {
    const QString target = File("target", 0600);
    const QString dir = Folder("dir", 0700);
    const QString fileLink = folder.filePath(QStringLiteral("file-link"));
    const QString dirLink = folder.filePath(QStringLiteral("dir-link"));
    const QString dangling = folder.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(target, fileLink));
    ASSERT_TRUE(QFile::link(dir, dirLink));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("nowhere")), dangling));
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    for (const QString& name : {fileLink, dirLink, dangling, fifo}) {
        SCOPED_TRACE(name.toStdString());
        const mode_t before = ModeOf(name);
        EXPECT_FALSE(SetEveryoneAccess(name, GENERIC_ALL));
        EXPECT_EQ(ModeOf(name), before);
    }
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("nowhere"))));
}

// A missing file, a path under a missing folder, an empty name, and a name containing a space and
// option-like text all fail. The check afterwards shows that the missing folder was not created.
TEST_F(Access, MissingNamesFail) {
    for (const QString& name :
         {folder.filePath(QStringLiteral("missing")), folder.filePath(QStringLiteral("missing/below")),
          QString(), QStringLiteral("/usr/bin/env --x")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(SetEveryoneAccess(name, GENERIC_EXECUTE));
    }
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("missing"))));
}
