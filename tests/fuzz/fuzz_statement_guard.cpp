// Statements typed into the search window: whatever the text, it is either
// refused or it runs, and the collection is unchanged either way.
//
// Input: the statement text (UTF-8).
#include "data/dataset/StatementGuard.h"
#include "tests/fuzz/ReadOnlyWorld.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::ReadOnlyWorld::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(size));
    fuzz::ReadOnlyWorld::instance().run(sql, data::OpenReadOnly);
    return 0;
}
