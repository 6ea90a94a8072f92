// The program's version as it is stored in an executable: a record in an
// ELF section of its own (".fileversion"), a tag and then major, minor,
// release and build as 16-bit numbers in the file's byte order. The record
// is put there by fCommon ("used" and volatile keep the compiler and linker
// from dropping or folding it; an allocated section survives strip); this
// unit finds it again in any ELF file, 32 or 64 bits, either byte order.
#pragma once

#include <QtGlobal>

#include <cstdint>

namespace elfversion {

struct Record
{
    char tag[8];
    std::uint16_t number[4];
};
static_assert(sizeof(Record) == 16);

inline constexpr char kTag[8] = {'A', 'F', 'Z', 'M', 'V', 'E', 'R', '\0'};
inline constexpr char kSection[] = ".fileversion";

// Finds the version record in the ELF file mapped at `data`; false when
// there is none or the file is not a well-formed ELF file as far as we look
// into it. Every read is bounds-checked.
bool FindVersionRecord(const uchar* data, std::uint64_t size, std::uint16_t (&number)[4]);

} // namespace elfversion
