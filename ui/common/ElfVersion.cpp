/*
 * Reads the version record out of an ELF image held in memory. The identity bytes choose 32 or 64
 * bits and the byte order. Then the header gives the section table, and each section's name is
 * looked up in the section name table until one matches kSection. That section must start with
 * kTag, followed by four 16-bit numbers. Every offset is checked with ElfImage::has before
 * ElfImage::read or at uses it.
 */
#include "ui/common/ElfVersion.h"

#include <cstddef>
#include <cstring>
#include <elf.h>

namespace elfversion {

namespace {

// Bounds-checked reads from a mapped ELF file in its own byte order.
class ElfImage
{
public:
    ElfImage(const uchar* data, std::uint64_t size) : data_(data), size_(size) {}

    bool has(std::uint64_t offset, std::uint64_t length) const
    {
        // Written as a subtraction so that a huge offset or length cannot wrap past size_.
        return offset <= size_ && length <= size_ - offset;
    }
    // Does no bounds check of its own; callers first prove the range with has. Bytes 01 02 read as
    // 0x0102 big-endian and 0x0201 little-endian.
    std::uint64_t read(std::uint64_t offset, int bytes) const
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const int shift = bigEndian ? (bytes - 1 - i) * 8 : i * 8;
            value |= std::uint64_t(data_[offset + i]) << shift;
        }
        return value;
    }
    const uchar* at(std::uint64_t offset) const { return data_ + offset; }

    bool bigEndian = false;

private:
    const uchar* data_;
    std::uint64_t size_;
};

struct SectionHeader
{
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint32_t link = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

} // namespace

bool FindVersionRecord(const uchar* data, std::uint64_t size, std::uint16_t (&number)[4])
{
    if (size < EI_NIDENT || std::memcmp(data, ELFMAG, SELFMAG) != 0) {
        return false;
    }
    const bool is64 = data[EI_CLASS] == ELFCLASS64;
    if (!is64 && data[EI_CLASS] != ELFCLASS32) {
        return false;
    }
    if (data[EI_DATA] != ELFDATA2LSB && data[EI_DATA] != ELFDATA2MSB) {
        return false;
    }
    ElfImage elf(data, size);
    elf.bigEndian = data[EI_DATA] == ELFDATA2MSB;
    if (!elf.has(0, is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr))) {
        return false;
    }

    // Where the section headers are, and how many.
    const std::uint64_t shoff = is64 ? elf.read(offsetof(Elf64_Ehdr, e_shoff), 8)
                                     : elf.read(offsetof(Elf32_Ehdr, e_shoff), 4);
    const std::uint64_t shentsize =
        elf.read(is64 ? offsetof(Elf64_Ehdr, e_shentsize) : offsetof(Elf32_Ehdr, e_shentsize), 2);
    std::uint64_t shnum =
        elf.read(is64 ? offsetof(Elf64_Ehdr, e_shnum) : offsetof(Elf32_Ehdr, e_shnum), 2);
    std::uint64_t shstrndx =
        elf.read(is64 ? offsetof(Elf64_Ehdr, e_shstrndx) : offsetof(Elf32_Ehdr, e_shstrndx), 2);
    const std::uint64_t minEntry = is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
    // A zero offset means the file has no section table; this check also proves that entry 0 can
    // be read before the counts are known.
    if (shoff == 0 || shentsize < minEntry || !elf.has(shoff, shentsize)) {
        return false;
    }

    auto header = [&](std::uint64_t index) {
        SectionHeader h;
        const std::uint64_t at = shoff + index * shentsize;
        if (is64) {
            h.name = std::uint32_t(elf.read(at + offsetof(Elf64_Shdr, sh_name), 4));
            h.type = std::uint32_t(elf.read(at + offsetof(Elf64_Shdr, sh_type), 4));
            h.offset = elf.read(at + offsetof(Elf64_Shdr, sh_offset), 8);
            h.size = elf.read(at + offsetof(Elf64_Shdr, sh_size), 8);
            h.link = std::uint32_t(elf.read(at + offsetof(Elf64_Shdr, sh_link), 4));
        } else {
            h.name = std::uint32_t(elf.read(at + offsetof(Elf32_Shdr, sh_name), 4));
            h.type = std::uint32_t(elf.read(at + offsetof(Elf32_Shdr, sh_type), 4));
            h.offset = elf.read(at + offsetof(Elf32_Shdr, sh_offset), 4);
            h.size = elf.read(at + offsetof(Elf32_Shdr, sh_size), 4);
            h.link = std::uint32_t(elf.read(at + offsetof(Elf32_Shdr, sh_link), 4));
        }
        return h;
    };

    // Extended numbering: the real counts are kept in section 0.
    const SectionHeader first = header(0);
    // ELF keeps a section count too large for its 16-bit field in the size of entry 0, and its
    // name table index in that entry's link when the field holds SHN_XINDEX.
    if (shnum == 0) {
        shnum = first.size;
    }
    if (shstrndx == SHN_XINDEX) {
        shstrndx = first.link;
    }
    // Makes every header index below shnum readable. Example: size 1000, shoff 800, shentsize 64
    // allows at most 3 entries.
    if (shnum == 0 || shnum > (size - shoff) / shentsize || shstrndx >= shnum) {
        return false;
    }

    const SectionHeader names = header(shstrndx);
    // A NOBITS section occupies no bytes in the file, so its offset cannot be read.
    if (names.type == SHT_NOBITS || !elf.has(names.offset, names.size)) {
        return false;
    }
    const std::uint64_t wantedLength = sizeof(kSection); // with the NUL
    // Starts at 1 because entry 0 is the reserved null entry.
    for (std::uint64_t i = 1; i < shnum; ++i) {
        const SectionHeader s = header(i);
        // Comparing the terminating NUL too makes a longer name that merely starts with
        // ".fileversion" not match.
        if (s.type == SHT_NOBITS || s.name >= names.size || names.size - s.name < wantedLength ||
            std::memcmp(elf.at(names.offset + s.name), kSection, wantedLength) != 0) {
            continue;
        }
        // The first section with the right name decides: a short one or one with the wrong tag
        // ends the search with false.
        if (s.size < sizeof(Record) || !elf.has(s.offset, sizeof(Record)) ||
            std::memcmp(elf.at(s.offset), kTag, sizeof(kTag)) != 0) {
            return false;
        }
        for (int n = 0; n < 4; ++n) {
            // The four numbers follow the 8-byte tag, two bytes each, in the file's byte order.
            number[n] = std::uint16_t(elf.read(s.offset + sizeof(kTag) + 2 * n, 2));
        }
        return true;
    }
    return false;
}

} // namespace elfversion
