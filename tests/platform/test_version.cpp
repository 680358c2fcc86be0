/*
 * Tests platform::ReadVersionBlock, which finds the .lumora_version section of an ELF file and
 * copies out its 20-byte block: the LUMORAV1 magic, four 16-bit version parts and a 32-bit flags
 * word. Elf builds a small file of each class and byte order. The tests read that file intact,
 * damage one header field at a time, cut it at every length, and try files with no block. One test
 * also checks the built programs against the version in CMakeLists.txt. Every file goes through
 * WriteFile under TempRoot()/version, then through Read.
 */
#include "platform/version.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The same name is overwritten on each call. On an open or short-write failure the empty path
// returned makes Read fail as well.
QString WriteFile(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(testsupport::TempRoot() + QStringLiteral("/version"));
    const QString path = testsupport::TempRoot() + QStringLiteral("/version/") + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// The block is zero-initialized and copied out even when the read fails. Callers that ignore the
// result therefore see zeros.
bool Read(const QString& path, lumora_version_block* out = nullptr) {
    lumora_version_block block{};
    const bool ok = platform::ReadVersionBlock(path, block);
    if (out)
        *out = block;
    return ok;
}

// A small ELF file of either class and byte order with four sections: the
// null section, the section name table, an empty .text and the version block.
struct Elf {
    bool is64;
    bool big;
    QByteArray bytes;
    // File offsets of the version block, the name table, the version name within that table, and
    // the section header table.
    int blockAt = 0;
    int namesAt = 0;
    int versionNameAt = 0; // inside the name table
    int tableAt = 0;

    int addrLen() const { return is64 ? 8 : 4; }
    int entrySize() const { return is64 ? 64 : 40; }
    // The largest address value for the class, used to build offsets that wrap on addition.
    quint64 allOnes() const { return is64 ? ~quint64(0) : 0xffffffffu; }

    // Writes the low len bytes of value in the file's byte order. For example, put(at, 0x0102, 2)
    // writes 02 01 when little-endian and 01 02 when big-endian.
    void put(int at, quint64 value, int len) {
        for (int i = 0; i < len; ++i)
            bytes[at + (big ? len - 1 - i : i)] = char((value >> (8 * i)) & 0xff);
    }
    // File header fields.
    void setTableOffset(quint64 v) { put(is64 ? 0x28 : 0x20, v, addrLen()); }
    // The header field offsets differ between the classes, because the address fields before them
    // are 4 bytes wide in 32-bit files and 8 in 64-bit ones.
    void setEntrySize(quint64 v) { put(is64 ? 0x3a : 0x2e, v, 2); }
    void setCount(quint64 v) { put(is64 ? 0x3c : 0x30, v, 2); }
    void setNamesIndex(quint64 v) { put(is64 ? 0x3e : 0x32, v, 2); }
    // Section header fields.
    int entry(int index) const { return tableAt + index * entrySize(); }
    void setName(int index, quint64 v) { put(entry(index), v, 4); }
    void setType(int index, quint64 v) { put(entry(index) + 4, v, 4); }
    void setOffset(int index, quint64 v) { put(entry(index) + (is64 ? 24 : 16), v, addrLen()); }
    void setSize(int index, quint64 v) { put(entry(index) + (is64 ? 32 : 20), v, addrLen()); }

    // Section indexes: 0 is the null section and 2 is .text.
    static constexpr int namesSection = 1;
    static constexpr int versionSection = 3;

    Elf(bool is64_, bool big_)
        : is64(is64_)
        , big(big_) {
        const int headerSize = is64 ? 64 : 52;
        // The literal spells 32 characters; its own terminator makes the 33rd byte, which ends
        // .lumora_version. That name starts at offset 17.
        const QByteArray names = QByteArray("\0.shstrtab\0.text\0.lumora_version", 33);
        blockAt = headerSize;
        // The 20-byte block follows the file header directly, and the name table follows the
        // block.
        namesAt = blockAt + 20;
        versionNameAt = names.indexOf(".lumora_version");
        // Rounds up to a multiple of 8. For 64-bit: 84 + 33 + 7 = 124, which rounds down to 120.
        // For 32-bit the table is at 112.
        tableAt = (namesAt + int(names.size()) + 7) & ~7;
        // The file ends exactly at the end of the four section headers: 120 + 4 × 64 = 376 bytes
        // for 64-bit.
        bytes = QByteArray(tableAt + 4 * entrySize(), '\0');

        QByteArray ident("\x7f"
                         "ELF",
                         4);
        // The class byte, then the byte order byte, then 1 for the identification version.
        ident += char(is64 ? 2 : 1);
        ident += char(big ? 2 : 1);
        ident += char(1);
        bytes.replace(0, ident.size(), ident);
        put(16, 2, 2); // executable
        put(20, 1, 4); // version
        // The header size field, 64 or 52 as chosen above.
        put(is64 ? 0x34 : 0x28, headerSize, 2);
        setTableOffset(tableAt);
        setEntrySize(entrySize());
        setCount(4);
        setNamesIndex(namesSection);

        bytes.replace(blockAt, 8, "LUMORAV1");
        // These parts and the 0x20 flags are what EveryClassAndByteOrderIsRead expects back.
        const quint16 parts[4] = {4, 1, 69, 282};
        for (int i = 0; i < 4; ++i)
            put(blockAt + 8 + 2 * i, parts[i], 2);
        put(blockAt + 16, 0x20, 4);
        bytes.replace(namesAt, names.size(), names);

        setName(namesSection, names.indexOf(".shstrtab"));
        setType(namesSection, 3); // string table
        setOffset(namesSection, namesAt);
        setSize(namesSection, names.size());
        setName(2, names.indexOf(".text"));
        // .text has type 1 but keeps zero offset and size, so it holds no bytes.
        setType(2, 1);
        setName(versionSection, versionNameAt);
        setType(versionSection, 1); // program data
        setOffset(versionSection, blockAt);
        setSize(versionSection, 20);
    }
};

const Elf variants[] = {{true, false}, {false, false}, {true, true}, {false, true}};

const char* VariantName(const Elf& e) {
    static const char* names[] = {"32-bit little-endian", "64-bit little-endian", "32-bit big-endian",
                                  "64-bit big-endian"};
    // The index is 2 for big-endian plus 1 for 64-bit. For example, {true, false} gives 1, "64-bit
    // little-endian".
    return names[(e.big ? 2 : 0) + (e.is64 ? 1 : 0)];
}

} // namespace

TEST(Version, ProgramsCarryTheProjectVersion) {
    QFile cmake(testsupport::SourceDir() + QStringLiteral("/CMakeLists.txt"));
    ASSERT_TRUE(cmake.open(QIODevice::ReadOnly)) << "LUMORA_SOURCE_DIR must name the repository";
    // Takes the four numbers after "project(Lumora VERSION" as parts 0 to 3.
    const auto match =
        QRegularExpression(QStringLiteral(R"(project\(Lumora VERSION (\d+)\.(\d+)\.(\d+)\.(\d+))"))
            .match(QString::fromUtf8(cmake.readAll()));
    ASSERT_TRUE(match.hasMatch());

    for (const char* program : {"lumorasrv", "lumora", "setup"}) {
        SCOPED_TRACE(program);
        lumora_version_block block;
        ASSERT_TRUE(Read(testsupport::BinDir() + QLatin1Char('/') + QLatin1String(program), &block));
        EXPECT_EQ(QByteArray(block.magic, 8), QByteArray("LUMORAV1"));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(block.parts[i], match.captured(i + 1).toUInt()) << "part " << i;
        // The built programs carry flags 0, unlike the 0x20 of the handmade file.
        EXPECT_EQ(block.flags, 0u);
    }
}

TEST(Version, EveryClassAndByteOrderIsRead) {
    for (const Elf& elf : variants) {
        SCOPED_TRACE(VariantName(elf));
        lumora_version_block block;
        ASSERT_TRUE(Read(WriteFile(QStringLiteral("small"), elf.bytes), &block));
        EXPECT_EQ(block.parts[0], 4);
        EXPECT_EQ(block.parts[1], 1);
        EXPECT_EQ(block.parts[2], 69);
        EXPECT_EQ(block.parts[3], 282);
        EXPECT_EQ(block.flags, 0x20u);
    }
}

// Each case changes a single field of an otherwise valid file, so a pass means the reader checked
// that field.
TEST(Version, DamagedHeadersAreRejected) {
    using Damage = void (*)(Elf&);
    const struct Case {
        const char* what;
        Damage damage;
    } cases[] = {
        {"not the ELF magic",
         [](Elf& e) {
             e.bytes[1] = 'F';
         }},
        {"unknown class",
         [](Elf& e) {
             e.bytes[4] = 3;
         }},
        {"unknown byte order",
         [](Elf& e) {
             e.bytes[5] = 0;
         }},
        {"section table past the end",
         [](Elf& e) {
             e.setTableOffset(e.bytes.size());
         }},
        {"section table offset wraps",
         [](Elf& e) {
             // Adding anything from the entry table to this offset wraps past the largest address,
             // so the reader must check before it adds.
             e.setTableOffset(e.allOnes() - 8);
         }},
        {"no section table",
         [](Elf& e) {
             e.setTableOffset(0);
         }},
        {"odd entry size",
         [](Elf& e) {
             // One byte short of the class's real section header size.
             e.setEntrySize(e.entrySize() - 1);
         }},
        {"no sections",
         [](Elf& e) {
             e.setCount(0);
         }},
        {"more sections than the file holds",
         [](Elf& e) {
             // Five entries would reach past the four-entry table, which ends the file.
             e.setCount(5);
         }},
        {"extended section numbering",
         [](Elf& e) {
             e.setCount(0xffff);
         }},
        {"name table index out of range",
         [](Elf& e) {
             // 4 is one past the last section index.
             e.setNamesIndex(4);
         }},
        {"name table index escaped",
         [](Elf& e) {
             e.setNamesIndex(0xffff);
         }},
        {"name table past the end",
         [](Elf& e) {
             e.setOffset(Elf::namesSection, e.bytes.size());
         }},
        {"name table offset wraps",
         [](Elf& e) {
             e.setOffset(Elf::namesSection, e.allOnes() - 2);
         }},
        {"name table larger than the file",
         [](Elf& e) {
             e.setSize(Elf::namesSection, e.allOnes());
         }},
        {"name table without bytes",
         [](Elf& e) {
             e.setType(Elf::namesSection, 8);
         }},
        {"name offset past the name table",
         [](Elf& e) {
             // 33 is the name table size, the first offset outside it.
             e.setName(Elf::versionSection, 33);
         }},
        {"name offset wraps",
         [](Elf& e) {
             e.setName(Elf::versionSection, 0xffffffff);
         }},
        {"name cut by the table's end",
         [](Elf& e) {
             // A size of 32 leaves out the terminator at offset 32, so .lumora_version has no end
             // inside the table.
             e.setSize(Elf::namesSection, 32);
         }},
        {"longer section name",
         [](Elf& e) {
             // Overwrites the terminator of .lumora_version, so the name now runs on. A reader
             // that matched only a prefix would still accept it.
             e.bytes[e.namesAt + e.versionNameAt + 15] = 'X';
         }},
        {"block cut short",
         [](Elf& e) {
             // One byte short of the 20-byte block.
             e.setSize(Elf::versionSection, 19);
         }},
        {"block past the end",
         [](Elf& e) {
             // Only 10 bytes remain from this offset, fewer than the 20 the block needs.
             e.setOffset(Elf::versionSection, e.bytes.size() - 10);
         }},
        {"block offset wraps",
         [](Elf& e) {
             e.setOffset(Elf::versionSection, e.allOnes() - 4);
         }},
        {"block without bytes",
         [](Elf& e) {
             e.setType(Elf::versionSection, 8);
         }},
        {"wrong block magic",
         [](Elf& e) {
             // Changes the magic's last byte.
             e.bytes[e.blockAt + 7] = '2';
         }},
    };
    for (const Elf& original : variants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(VariantName(original)) + ": " + c.what);
            // Each damage starts from a fresh copy of the intact variant.
            Elf elf = original;
            c.damage(elf);
            EXPECT_FALSE(Read(WriteFile(QStringLiteral("damaged"), elf.bytes)));
        }
    }
}

TEST(Version, EveryCutOfAFileIsRejected) {
    for (const Elf& elf : variants) {
        SCOPED_TRACE(VariantName(elf));
        // Every shorter prefix must fail, while the whole file reads
        // (EveryClassAndByteOrderIsRead).
        for (int len = 0; len < elf.bytes.size(); ++len)
            EXPECT_FALSE(Read(WriteFile(QStringLiteral("cut"), elf.bytes.left(len)))) << "length " << len;
    }
}

TEST(Version, FilesWithoutABlockGiveNothing) {
    QFile program(testsupport::BinDir() + QStringLiteral("/lumora"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    // The real program's bytes are reused, cut in three ways, below.
    const QByteArray bytes = program.readAll();

    QByteArray noise(4096, '\0');
    // A fixed seed makes the noise the same on every run.
    QRandomGenerator random(20260101);
    for (char& c : noise)
        c = char(random.bounded(256));

    const QString fifo = testsupport::TempRoot() + QStringLiteral("/version/fifo");
    QDir().mkpath(testsupport::TempRoot() + QStringLiteral("/version"));
    // A named pipe, not a regular file, for the named pipe case.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"text", WriteFile(QStringLiteral("text.txt"), "Lumora version 1.0.0.1\n")},
        {"empty", WriteFile(QStringLiteral("empty"), {})},
        {"random bytes", WriteFile(QStringLiteral("noise"), noise)},
        {"program without its section table",
         WriteFile(QStringLiteral("head"), bytes.left(bytes.size() / 2))},
        {"program without its last byte", WriteFile(QStringLiteral("most"), bytes.left(bytes.size() - 1))},
        {"program header only", WriteFile(QStringLiteral("header"), bytes.left(64))},
        {"ELF file without the section", QStringLiteral("/bin/true")},
        {"folder", testsupport::TempRoot()},
        {"named pipe", fifo},
        {"missing file", testsupport::TempRoot() + QStringLiteral("/version/none")},
        {"no name", QString()},
    };
    // Every case must give false, whether it is a non-ELF file, a cut file, an ELF file without
    // the section, a folder, a pipe, a missing file or no name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Read(c.path));
    }
}
