// The search window's statement builder: any words and author text give a
// statement that, run the way the window runs it (checked read-only, then
// opened), reads the collection or is refused, and never changes it. It is
// refused only for what the user typed into its text: an apostrophe in the
// words (taken into the statement as it is) or a NUL character (which ends
// the text for SQLite); anything else gives a statement that runs.
//
// Input: the words field, a newline, the author field (both UTF-8; without
// a newline, all of it is the words).
#include "data/dataset/StatementGuard.h"
#include "tests/fuzz/ReadOnlyWorld.h"
#include "ui/Seek/SeekQuery.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::ReadOnlyWorld::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const qsizetype nl = input.indexOf('\n');
    const QString words = QString::fromUtf8(nl < 0 ? input : input.left(nl));
    const QString author = nl < 0 ? QString() : QString::fromUtf8(input.mid(nl + 1));
    const bool mustRun = !words.contains(QLatin1Char('\'')) && !words.contains(QChar(0)) &&
                         !author.contains(QChar(0));
    const auto open = [mustRun](data::QueryDataset* hits, const QString& sql) {
        try {
            data::OpenReadOnly(hits, sql);
        } catch (const data::DataError& e) {
            if (mustRun) {
                std::fprintf(stderr, "refused: %s\nstatement: %s\n", e.what(),
                             sql.toUtf8().constData());
                std::abort();
            }
            throw;
        }
    };
    fuzz::ReadOnlyWorld::instance().run(seek::QueryText(words, author), open);
    return 0;
}
