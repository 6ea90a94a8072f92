// A small collection for the fuzz targets that run statements: MAIN.DB with
// the catalogue schema and a few aphorisms in a temporary folder, the
// connection the program uses and the search window's dataset on it.
//
// expectUntouched() aborts (which libFuzzer reports with the input) unless
// the collection is exactly as it was before: no change counted on the
// connection, no transaction left open, the file's header (with its change
// counter) and size unchanged, and no file made or removed in the folder.
#pragma once

#include "data/dataset/Dataset.h"

#include "tests/support/Fixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace fuzz {

class ReadOnlyWorld
{
public:
    ReadOnlyWorld();
    ~ReadOnlyWorld();

    // The one world of a fuzz target: start() makes it, with the application
    // object it needs, from LLVMFuzzerInitialize; every input then runs in
    // instance().
    static void start(int* argc, char*** argv);
    static ReadOnlyWorld& instance();

    data::QueryDataset* hits() const { return hits_.get(); }

    // Opens the search dataset with `sql` through `open` (which may refuse it
    // with DataError), reads a bounded number of its rows, closes it and
    // checks that nothing changed.
    template <typename Open> void run(const QString& sql, Open open);

private:
    struct State
    {
        qint64 changes = 0;
        QByteArray header;
        qint64 size = 0;
        QStringList files;
        bool operator==(const State&) const = default;
    };
    State state() const;
    void readSome();
    [[noreturn]] static void fail(const char* what, const QString& sql);

    testsupport::TempCollection files_;
    QString oldCwd_;
    std::unique_ptr<data::Connection> conn_;
    std::unique_ptr<data::QueryDataset> hits_;
    State initial_;
};

template <typename Open> void ReadOnlyWorld::run(const QString& sql, Open open)
{
    try {
        open(hits_.get(), sql);
        readSome();
    } catch (const data::DataError&) {
        // Refused or failed: fine, as long as nothing changed.
    }
    hits_->Close();
    const State now = state();
    if (now.changes != initial_.changes)
        fail("a change was made on the connection", sql);
    if (now.header != initial_.header || now.size != initial_.size)
        fail("MAIN.DB was written", sql);
    if (now.files != initial_.files)
        fail("a file was made or removed beside MAIN.DB", sql);
}

} // namespace fuzz
