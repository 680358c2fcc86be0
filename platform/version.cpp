#include "platform/version.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

// The file is read, never mapped or run: every offset and size in it comes
// from the file and is checked against the file's size before it is used, so
// a truncated, damaged or hostile file only ever yields false.

namespace {

constexpr unsigned char elfClass32 = 1;
constexpr unsigned char elfClass64 = 2;
constexpr unsigned char elfDataLittle = 1;
constexpr unsigned char elfDataBig = 2;
constexpr uint32_t sectionNoBits = 8;        // SHT_NOBITS: occupies no bytes in the file
constexpr uint16_t sectionReserved = 0xff00; // SHN_LORESERVE: extended numbering, not used by our programs

class ElfReader {
public:
    explicit ElfReader(const QString& fileName)
        : m_file(fileName) {}

    bool open() {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        m_size = quint64(m_file.size());
        return true;
    }

    // Reads exactly len bytes at offset, or fails without reading when the
    // range does not lie wholly inside the file.
    bool contains(quint64 offset, quint64 len) const { return offset <= m_size && len <= m_size - offset; }
    bool read(quint64 offset, void* buffer, quint64 len) {
        if (!contains(offset, len))
            return false;
        if (!m_file.seek(qint64(offset)))
            return false;
        return m_file.read(static_cast<char*>(buffer), qint64(len)) == qint64(len);
    }

    void setBigEndian(bool big) { m_big = big; }

    uint64_t value(const unsigned char* p, int len) const {
        uint64_t v = 0;
        for (int i = 0; i < len; ++i)
            v |= uint64_t(p[m_big ? len - 1 - i : i]) << (8 * i);
        return v;
    }
    uint16_t u16(const unsigned char* p) const { return uint16_t(value(p, 2)); }
    uint32_t u32(const unsigned char* p) const { return uint32_t(value(p, 4)); }

private:
    QFile m_file;
    quint64 m_size = 0;
    bool m_big = false;
};

// Where the fields sit in the file header and in a section header, which
// differ between the 32-bit and the 64-bit form.
struct Layout {
    quint64 headerSize;
    int shoffAt, addrLen; // offset of e_shoff, size of an address or offset
    int shentsizeAt, shnumAt, shstrndxAt;
    quint64 entrySize;
    int nameAt, typeAt, offsetAt, sizeAt;
};
constexpr Layout layout32 = {52, 0x20, 4, 0x2e, 0x30, 0x32, 40, 0, 4, 16, 20};
constexpr Layout layout64 = {64, 0x28, 8, 0x3a, 0x3c, 0x3e, 64, 0, 4, 24, 32};

struct Section {
    uint32_t name = 0;
    uint32_t type = 0;
    quint64 offset = 0;
    quint64 size = 0;
};

static_assert(sizeof(lumora_version_block) == 20, "the block is read field by field from 20 bytes");

} // namespace

bool platform::ReadVersionBlock(const QString& fileName, lumora_version_block& block) {
    // Only regular files: opening a FIFO or a device could block or never end.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    ElfReader elf(fileName);
    if (!elf.open())
        return false;

    unsigned char header[64];
    if (!elf.read(0, header, 16))
        return false;
    static constexpr unsigned char elfMagic[] = {0x7f, 'E', 'L', 'F'};
    if (std::memcmp(header, elfMagic, sizeof elfMagic) != 0)
        return false;
    const unsigned char elfClass = header[4];
    const unsigned char elfData = header[5];
    if ((elfClass != elfClass32 && elfClass != elfClass64) ||
        (elfData != elfDataLittle && elfData != elfDataBig))
        return false;
    elf.setBigEndian(elfData == elfDataBig);
    const Layout& at = elfClass == elfClass64 ? layout64 : layout32;
    if (!elf.read(0, header, at.headerSize))
        return false;

    const quint64 tableOffset = elf.value(header + at.shoffAt, at.addrLen);
    const quint64 entrySize = elf.u16(header + at.shentsizeAt);
    const quint64 count = elf.u16(header + at.shnumAt);
    const quint64 namesIndex = elf.u16(header + at.shstrndxAt);
    if (tableOffset == 0 || entrySize != at.entrySize || count == 0 || count >= sectionReserved ||
        namesIndex >= count)
        return false;

    auto readSection = [&](quint64 index, Section& s) {
        unsigned char raw[64];
        if (!elf.read(tableOffset + index * entrySize, raw, entrySize))
            return false;
        s.name = elf.u32(raw + at.nameAt);
        s.type = elf.u32(raw + at.typeAt);
        s.offset = elf.value(raw + at.offsetAt, at.addrLen);
        s.size = elf.value(raw + at.sizeAt, at.addrLen);
        return true;
    };
    // The whole table must lie in the file (count and size are at most 16 bits
    // each, so the product cannot overflow); each entry is read as it is used.
    if (!elf.contains(tableOffset, count * entrySize))
        return false;

    // So must the name table, which makes every name offset checked below
    // safe to add to its start.
    Section names;
    if (!readSection(namesIndex, names) || names.type == sectionNoBits ||
        !elf.contains(names.offset, names.size))
        return false;

    static constexpr char wanted[] = LUMORA_VERSION_SECTION; // with its closing zero
    constexpr quint64 wantedLen = sizeof(wanted);
    for (quint64 i = 0; i < count; ++i) {
        Section s;
        if (!readSection(i, s))
            return false;
        // The name must fit, closing zero included, inside the name table.
        if (s.name > names.size || wantedLen > names.size - s.name)
            continue;
        char name[wantedLen];
        if (!elf.read(names.offset + s.name, name, wantedLen) || std::memcmp(name, wanted, wantedLen) != 0)
            continue;

        if (s.type == sectionNoBits || s.size < sizeof(lumora_version_block))
            return false;
        unsigned char raw[sizeof(lumora_version_block)];
        if (!elf.read(s.offset, raw, sizeof raw))
            return false;
        if (std::memcmp(raw, "LUMORAV1", 8) != 0)
            return false;
        std::memcpy(block.magic, raw, 8);
        for (int p = 0; p < 4; ++p)
            block.parts[p] = elf.u16(raw + 8 + 2 * p);
        block.flags = elf.u32(raw + 16);
        return true;
    }
    return false;
}
