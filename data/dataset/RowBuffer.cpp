/*
 * Packs row values into compact tagged byte records kept in an arena, and reads single cells back
 * out. Each cell is a one-byte tag followed by 8 bytes for an integer or real, a 4-byte length and
 * the bytes for text or blob, and nothing for null. RowWriter turns QVariants and statement
 * columns into cells, while RowArena::storeStatementRow writes a statement's current row straight
 * into arena memory. cellAt and rowSize walk a record from its first cell, so reaching a cell
 * costs time in its column index.
 */
#include "data/dataset/RowBuffer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace data::detail {

// Null is checked before the type, so a null int becomes Null; every type not listed, dates
// included, falls to Text.
CellTag storageClassOf(const QVariant& v)
{
    if (v.isNull())
        return CellTag::Null;
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return CellTag::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return CellTag::Real;
    case QMetaType::QByteArray:
        return CellTag::Blob;
    default:
        return CellTag::Text;
    }
}

// Bool becomes 0 or 1 through toLongLong; a ULongLong of 18446744073709551615 comes back as -1.
std::int64_t integerOf(const QVariant& v)
{
    // Unsigned values beyond the signed range keep their bits, as SQLite would.
    if (v.typeId() == QMetaType::ULong || v.typeId() == QMetaType::ULongLong)
        return static_cast<std::int64_t>(v.toULongLong());
    return v.toLongLong();
}

// Text is stored as UTF-8, so its length counts bytes, not characters.
void RowWriter::addVariant(const QVariant& v)
{
    switch (storageClassOf(v)) {
    case CellTag::Null:
        addNull();
        break;
    case CellTag::Integer:
        addInteger(integerOf(v));
        break;
    case CellTag::Real:
        addReal(v.toDouble());
        break;
    case CellTag::Blob: {
        const QByteArray b = v.toByteArray();
        addBlob(b.constData(), std::uint32_t(b.size()));
        break;
    }
    case CellTag::Text: {
        const QByteArray t = v.toString().toUtf8();
        addText(t.constData(), std::uint32_t(t.size()));
        break;
    }
    }
}

// Reads the statement's current row, so it belongs after a step that returned one; the tag follows
// the value's own SQLite type, not the column's declared type, and SQLITE_NULL takes the default
// branch.
void RowWriter::addStatementRow(sqlite3_stmt* stmt, int columns)
{
    for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
            addInteger(sqlite3_column_int64(stmt, c));
            break;
        case SQLITE_FLOAT:
            addReal(sqlite3_column_double(stmt, c));
            break;
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            addText(p, std::uint32_t(sqlite3_column_bytes(stmt, c)));
            break;
        }
        case SQLITE_BLOB: {
            const void* p = sqlite3_column_blob(stmt, c);
            addBlob(p, std::uint32_t(sqlite3_column_bytes(stmt, c)));
            break;
        }
        default:
            addNull();
            break;
        }
    }
}

namespace {
// Small datasets (a list of sections) take a few small blocks; large ones
// grow to blocks of 2 MiB, mapped so that the kernel can back them with huge
// pages: reading a million rows then costs a few hundred page faults instead
// of a hundred thousand.
constexpr size_t kFirstBlock = size_t(16) << 10;
// Also the cut-off in allocate: requests over a quarter of this, 512 KiB, get a block of their
// own.
constexpr size_t kHugeBlock = size_t(2) << 20;
} // namespace

RowArena::Block::Block(size_t n) : size(n)
{
#if defined(__linux__)
    // Only sizes that are whole multiples of 2 MiB are mapped; other sizes, other platforms and a
    // failed mmap all fall through to malloc.
    if (n % kHugeBlock == 0) {
        // Map one huge page more than needed and trim to an aligned range.
        const size_t span = n + kHugeBlock;
        void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw != MAP_FAILED) {
            const auto start = reinterpret_cast<std::uintptr_t>(raw);
            // Rounds up to the next 2 MiB boundary: a start of 0x7f0000100000 gives
            // 0x7f0000200000, and the 1 MiB before it and the 1 MiB after aligned + n are
            // unmapped.
            const std::uintptr_t aligned = (start + kHugeBlock - 1) & ~(kHugeBlock - 1);
            if (aligned > start)
                munmap(raw, aligned - start);
            const std::uintptr_t end = start + span;
            if (end > aligned + n)
                munmap(reinterpret_cast<void*>(aligned + n), end - (aligned + n));
            data = reinterpret_cast<char*>(aligned);
            mapped = true;
#if defined(MADV_HUGEPAGE)
            // Only a hint: a failure is ignored and the block works with normal pages.
            madvise(data, n, MADV_HUGEPAGE);
#endif
            return;
        }
    }
#endif
    data = static_cast<char*>(std::malloc(n));
    if (!data)
        throw std::bad_alloc();
}

// The source's data is nulled so its destructor frees nothing when blocks move inside their
// containers.
RowArena::Block::Block(Block&& other) noexcept
    : data(other.data), size(other.size), mapped(other.mapped)
{
    other.data = nullptr;
}

RowArena::Block::~Block()
{
    if (!data)
        return;
#if defined(__linux__)
    // A mapped block is unmapped at its trimmed size; a malloc'd one goes back through free.
    if (mapped) {
        munmap(data, size);
        return;
    }
#endif
    std::free(data);
}

char* RowArena::allocate(size_t n)
{
    // A zero-byte request still takes one byte, so every row gets an address of its own.
    if (n == 0)
        n = 1;
    if (n > kHugeBlock / 4)
        return allocateOwn(n);
    // When the request does not fit, the rest of the last block is left unused; release never
    // frees memory from these blocks.
    if (blocks_.empty() || used_ + n > blocks_.back().size) {
        // Each block doubles the last, up to the huge-page size.
        size_t size = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kHugeBlock);
        while (size < n)
            size *= 2;
        blocks_.emplace_back(size);
        // No alignment padding is added: cells are read with memcpy, so values may sit at any
        // address.
        used_ = 0;
    }
    char* p = blocks_.back().data + used_;
    used_ += n;
    return p;
}

char* RowArena::allocateOwn(size_t n)
{
    // Sized exactly n and kept in big_ under its start address, which release erases.
    Block block(n);
    char* p = block.data;
    big_.emplace(p, std::move(block));
    return p;
}

// For own blocks only the start address counts, since they are looked up by key.
bool RowArena::owns(const char* row) const
{
    for (const Block& b : blocks_) {
        if (row >= b.data && row < b.data + b.size)
            return true;
    }
    return big_.count(row) > 0;
}

void RowArena::release(const char* row)
{
    // Pointers into the chained blocks are not keys of big_, so for them this does nothing.
    big_.erase(row);
}

// Two passes let the row be allocated once at its exact size; the text and blob pointers and byte
// counts from the first pass are reused by the second.
const char* RowArena::storeStatementRow(sqlite3_stmt* stmt, int columns)
{
    // First pass: the size of the row; text is fetched once and kept.
    struct Bytes
    {
        int type;
        const void* p;
        std::uint32_t n;
    };
    // Rows of up to 16 columns keep their scratch on the stack; wider ones use the vector.
    Bytes small[16];
    std::vector<Bytes> large;
    Bytes* cols = small;
    if (columns > 16) {
        large.resize(size_t(columns));
        cols = large.data();
    }
    size_t size = 0;
    for (int c = 0; c < columns; ++c) {
        Bytes& b = cols[c];
        b.type = sqlite3_column_type(stmt, c);
        b.p = nullptr;
        b.n = 0;
        switch (b.type) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            // A tag plus 8 bytes; text and blob take a tag plus a 4-byte length plus the bytes,
            // null only its tag. The row (42, 'abc', NULL) takes 9 + 8 + 1 = 18 bytes.
            size += 9;
            break;
        case SQLITE_TEXT:
            b.p = sqlite3_column_text(stmt, c);
            b.n = std::uint32_t(sqlite3_column_bytes(stmt, c));
            size += 5 + b.n;
            break;
        case SQLITE_BLOB:
            b.p = sqlite3_column_blob(stmt, c);
            b.n = std::uint32_t(sqlite3_column_bytes(stmt, c));
            size += 5 + b.n;
            break;
        default:
            size += 1;
            break;
        }
    }
    char* const row = allocate(size);
    char* out = row;
    for (int c = 0; c < columns; ++c) {
        const Bytes& b = cols[c];
        switch (b.type) {
        case SQLITE_INTEGER: {
            *out++ = char(CellTag::Integer);
            const std::int64_t v = sqlite3_column_int64(stmt, c);
            std::memcpy(out, &v, sizeof v);
            out += sizeof v;
            break;
        }
        case SQLITE_FLOAT: {
            *out++ = char(CellTag::Real);
            const double v = sqlite3_column_double(stmt, c);
            std::memcpy(out, &v, sizeof v);
            out += sizeof v;
            break;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB:
            *out++ = char(b.type == SQLITE_TEXT ? CellTag::Text : CellTag::Blob);
            std::memcpy(out, &b.n, sizeof b.n);
            out += sizeof b.n;
            // Skipped for empty values, whose pointer may be null.
            if (b.n)
                std::memcpy(out, b.p, b.n);
            out += b.n;
            break;
        default:
            *out++ = char(CellTag::Null);
            break;
        }
    }
    return row;
}

// Nothing bounds the walk, so column must be below the row's column count. For (42, 'abc', NULL),
// column 2 skips 9 and 8 bytes and returns the Null tag; a text cell's bytes point into the row
// itself.
Cell cellAt(const char* row, int column)
{
    const char* p = row;
    for (;;) {
        Cell cell;
        cell.tag = CellTag(std::uint8_t(*p++));
        switch (cell.tag) {
        case CellTag::Null:
            break;
        case CellTag::Integer:
            std::memcpy(&cell.integer, p, sizeof cell.integer);
            p += sizeof cell.integer;
            break;
        case CellTag::Real:
            std::memcpy(&cell.real, p, sizeof cell.real);
            p += sizeof cell.real;
            break;
        case CellTag::Text:
        case CellTag::Blob:
            std::memcpy(&cell.size, p, sizeof cell.size);
            p += sizeof cell.size;
            cell.bytes = p;
            p += cell.size;
            break;
        }
        if (column-- == 0)
            return cell;
    }
}

// The same walk over every column, without reading values; the example row above measures 18.
size_t rowSize(const char* row, int columns)
{
    const char* p = row;
    for (int c = 0; c < columns; ++c) {
        const CellTag tag = CellTag(std::uint8_t(*p++));
        if (tag == CellTag::Integer || tag == CellTag::Real) {
            p += 8;
        } else if (tag == CellTag::Text || tag == CellTag::Blob) {
            std::uint32_t n = 0;
            std::memcpy(&n, p, sizeof n);
            p += sizeof n + n;
        }
    }
    return size_t(p - row);
}

QVariant cellToVariant(const Cell& cell)
{
    switch (cell.tag) {
    case CellTag::Null:
        return {};
    case CellTag::Integer:
        // Integers that fit an int come back as int, others as qlonglong: 3000000000 returns a
        // qlonglong.
        if (cell.integer >= std::numeric_limits<int>::min() &&
            cell.integer <= std::numeric_limits<int>::max())
            return QVariant(int(cell.integer));
        return QVariant(qlonglong(cell.integer));
    case CellTag::Real:
        return QVariant(cell.real);
    case CellTag::Text:
        // Text and blob are copied out of the row, so the variant does not depend on the arena
        // afterwards.
        return QVariant(QString::fromUtf8(cell.bytes, qsizetype(cell.size)));
    case CellTag::Blob:
        return QVariant(QByteArray(cell.bytes, qsizetype(cell.size)));
    }
    return {};
}

} // namespace data::detail
