// A long run of writes through the program's data module, to be killed at
// any moment by tst_crash. Every write is announced before it starts and
// reported after its Post or Delete has returned, one line each, flushed:
//   begin post              post KEY TEXT N      (a new aphorism in FDQuery4:
//                                                AUTHOR TEXT, AFORIZM TEXT N times)
//   begin edit KEY          edit KEY TEXT        (its SOURCE changed)
//   begin del KEY           del KEY              (an aphorism deleted)
//   begin dup KEY           dup NEWKEY KEY       (DuplicateAforizm of KEY)
//   begin node              node KEY TEXT        (a new level-3 node)
// Between writes it moves the browse chain at random, as a user would.
// Usage: crashwriter DATABASE SEED
#include "data/fData/fData.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>

using namespace data;

namespace {

void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Moves a list to a random row; lists below re-read.
void moveRandomly(QueryDataset* ds, QRandomGenerator& rng)
{
    ds->Last();
    if (ds->RecordCount() > 0)
        ds->MoveTo(int(rng.bounded(ds->RecordCount())));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: crashwriter DATABASE SEED\n", stderr);
        return 2;
    }
    const QString tag = QString::fromLatin1(argv[2]);
    QRandomGenerator rng(quint32(QByteArray(argv[2]).toUInt()));

    TDataModule1 dm;
    dm.FDConnection1->SetDatabase(QString::fromLocal8Bit(argv[1]));
    dm.FDConnection1->SetIdleReleaseInterval(0);
    dm.FDQuery1->Open();
    dm.FDQuery2->Open();
    dm.FDQuery3->Open();
    dm.FDQuery4->Open();
    QueryDataset* q4 = dm.FDQuery4;

    for (int n = 0;; ++n) {
        const QString text = QStringLiteral("%1-%2").arg(tag).arg(n);
        const quint32 pick = rng.bounded(100);
        if (pick < 15) {
            moveRandomly(rng.bounded(3) == 0 ? dm.FDQuery1 : dm.FDQuery3, rng);
        } else if (pick < 55 || q4->RecordCount() == 0) {
            if (q4->Master()->RecordCount() == 0)
                continue;
            say(QStringLiteral("begin post"));
            q4->Append();
            q4->FieldByName("AUTHOR").SetAsString(text);
            // Now and then a text longer than a page, so that a write spans
            // overflow pages.
            const int repeats = rng.bounded(4) == 0 ? 2000 : 3;
            q4->FieldByName("AFORIZM").SetAsString(text.repeated(repeats));
            q4->Post();
            say(QStringLiteral("post %1 %2 %3")
                    .arg(q4->FieldByName("NMB4").AsInteger())
                    .arg(text)
                    .arg(repeats));
        } else if (pick < 70) {
            moveRandomly(q4, rng);
            const qint32 key = q4->FieldByName("NMB4").AsInteger();
            say(QStringLiteral("begin edit %1").arg(key));
            q4->Edit();
            q4->FieldByName("SOURCE").SetAsString(text);
            q4->Post();
            say(QStringLiteral("edit %1 %2").arg(key).arg(text));
        } else if (pick < 85) {
            moveRandomly(q4, rng);
            const qint32 key = q4->FieldByName("NMB4").AsInteger();
            say(QStringLiteral("begin del %1").arg(key));
            q4->Delete();
            say(QStringLiteral("del %1").arg(key));
        } else if (pick < 95) {
            moveRandomly(q4, rng);
            const qint32 key = q4->FieldByName("NMB4").AsInteger();
            say(QStringLiteral("begin dup %1").arg(key));
            DuplicateAforizm();
            say(QStringLiteral("dup %1 %2").arg(q4->FieldByName("NMB4").AsInteger()).arg(key));
        } else {
            if (dm.FDQuery2->RecordCount() == 0)
                continue;
            say(QStringLiteral("begin node"));
            dm.FDQuery3->Append();
            dm.FDQuery3->FieldByName("GROUP3").SetAsString(text);
            dm.FDQuery3->Post();
            say(QStringLiteral("node %1 %2")
                    .arg(dm.FDQuery3->FieldByName("NMB3").AsInteger())
                    .arg(text));
        }
    }
}
