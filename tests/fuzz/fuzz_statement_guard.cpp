// Statements typed into the search window: whatever the text, it is either
// refused or it runs, and the collection is unchanged either way.
//
// Input: the statement text (UTF-8).
#include "data/dataset/StatementGuard.h"
#include "tests/fuzz/ReadOnlyWorld.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {
fuzz::ReadOnlyWorld* world = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    static fuzz::ReadOnlyWorld w;
    world = &w;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(size));
    world->run(sql, data::OpenReadOnly);
    return 0;
}
