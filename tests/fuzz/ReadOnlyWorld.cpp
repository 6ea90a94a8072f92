#include "tests/fuzz/ReadOnlyWorld.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

ReadOnlyWorld::ReadOnlyWorld() : oldCwd_(QDir::currentPath())
{
    using namespace testsupport;
    const QString db = files_.path();
    const qint64 section = addSection(db, QStringLiteral("Мудрость"));
    const qint64 node =
        addNode(db, addSubsection(db, section, QStringLiteral("Жизнь")), QStringLiteral("Счастье"));
    const char* texts[][2] = {
        {"Сократ", "Я знаю, что ничего не знаю"},
        {"", "Счастье не в деньгах + не в славе"},
        {"Д'Аламбер", "100% правды и 50% смысла_"},
        {"Seneca", "Non scholae, sed vitae discimus"},
    };
    for (const auto& t : texts)
        addAforizm(db, node, QString::fromUtf8(t[0]), QString::fromUtf8(t[1]));
    // A relative file name in a statement (ATTACH, VACUUM INTO) would land
    // in the current folder: make that the collection's folder, where the
    // check sees it.
    QDir::setCurrent(files_.dir());
    conn_ = std::make_unique<data::Connection>(QStringLiteral("FCONNECT"));
    conn_->SetDatabase(db);
    conn_->Open();
    hits_ = std::make_unique<data::QueryDataset>(QStringLiteral("FDQuery5"), conn_.get());
    initial_ = state();
}

namespace {
ReadOnlyWorld* theWorld = nullptr;
}

void ReadOnlyWorld::start(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    static ReadOnlyWorld world;
    theWorld = &world;
}

ReadOnlyWorld& ReadOnlyWorld::instance()
{
    return *theWorld;
}

ReadOnlyWorld::~ReadOnlyWorld()
{
    hits_.reset();
    conn_.reset();
    QDir::setCurrent(oldCwd_);
}

ReadOnlyWorld::State ReadOnlyWorld::state() const
{
    State s;
    s.changes = sqlite3_total_changes64(conn_->Handle());
    if (!sqlite3_get_autocommit(conn_->Handle()))
        s.changes = -1; // a transaction left open counts as a change
    QFile f(files_.path());
    if (f.open(QIODevice::ReadOnly)) {
        s.header = f.read(100);
        s.size = f.size();
    }
    s.files = QDir(files_.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return s;
}

void ReadOnlyWorld::readSome()
{
    // Enough rows to go past the first fetch, not so many that a statement
    // making rows without end stalls the run.
    hits_->First();
    for (int i = 0; i < 300 && !hits_->Eof(); ++i)
        hits_->Next();
}

void ReadOnlyWorld::fail(const char* what, const QString& sql)
{
    std::fprintf(stderr, "read-only broken: %s\nstatement: %s\n", what, sql.toUtf8().constData());
    std::abort();
}

} // namespace fuzz
