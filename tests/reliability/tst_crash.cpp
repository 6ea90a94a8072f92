// The program killed in the middle of its work loses nothing it had stored:
// crashwriter runs writes through the data module on a copy of a small
// collection and is killed with SIGKILL, again and again, after a random
// number of its reports. After every kill the file passes SQLite's
// integrity check and holds every write whose Post or Delete had returned,
// read by the data module, which is the first to open the file after the kill.
//
// AFORIZM_CRASH_SEED replays a run (the seed is printed); AFORIZM_CRASH_KILLS
// sets the number of kills (default 50).
#include "data/fData/fData.h"
#include "tests/support/Fixture.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <map>
#include <optional>

using testsupport::insert;
using testsupport::rows;
using testsupport::scalar;

namespace {

struct Aphorism
{
    // Unknown after the duplication of a row whose values were uncertain.
    std::optional<QString> author, aforizm, source;
};

// What the file must hold: every write reported as done, in order.
class Model
{
public:
    void loadFrom(const QString& db)
    {
        for (const QVariantList& r : rows(db, "SELECT NMB4, AUTHOR, AFORIZM, SOURCE FROM TB4"))
            present_[r[0].toLongLong()] = {r[1].toString(), r[2].toString(), r[3].toString()};
        for (const QVariantList& r : rows(db, "SELECT NMB3, GROUP3 FROM TB2"))
            nodes_[r[0].toLongLong()] = r[1].toString();
    }

    // One line of crashwriter; false if it cannot be read.
    bool apply(const QString& line)
    {
        const QStringList w = line.split(QLatin1Char(' '));
        const QString& op = w.value(0);
        if (op == QLatin1String("sync"))
            return w.size() == 2;
        if (op == QLatin1String("begin")) {
            // The write may or may not be in the file if no report follows.
            inFlight_ = w.size() > 2 ? std::optional<qint64>(w[2].toLongLong()) : std::nullopt;
            return w.size() >= 2;
        }
        inFlight_.reset();
        const qint64 key = w.value(1).toLongLong();
        if (op == QLatin1String("post") && w.size() == 4) {
            present_[key] = {w[2], w[2].repeated(w[3].toInt()), QString()};
        } else if (op == QLatin1String("edit") && w.size() == 3) {
            if (present_.count(key))
                present_[key].source = w[2];
        } else if (op == QLatin1String("del") && w.size() == 2) {
            present_.erase(key);
            deleted_.insert(key);
        } else if (op == QLatin1String("dup") && w.size() == 3) {
            const auto from = present_.find(w[2].toLongLong());
            present_[key] = from != present_.end() ? from->second : Aphorism{};
        } else if (op == QLatin1String("node") && w.size() == 3) {
            nodes_[key] = w[2];
        } else {
            return false;
        }
        return true;
    }

    // After the kill: the write that was under way may have happened or not.
    void forgetInFlight()
    {
        if (inFlight_) {
            present_.erase(*inFlight_);
            deleted_.remove(*inFlight_);
        }
        inFlight_.reset();
    }

    // Differences between the model and the file as the data module reads
    // it, one per line. Its connection is the first to open the file after
    // the kill, so it is the one that rolls back a write left half done.
    QString problemsIn(const QString& db) const
    {
        QString out;
        data::TDataModule1 dm;
        dm.FDConnection1->SetDatabase(db);
        std::map<qint64, QStringList> stored;
        dm.FDQuery5->Open("SELECT NMB4, AUTHOR, AFORIZM, SOURCE FROM TB4");
        for (dm.FDQuery5->First(); !dm.FDQuery5->Eof(); dm.FDQuery5->Next()) {
            QStringList values;
            for (int c = 1; c < 4; ++c)
                values << dm.FDQuery5->Fields(c).AsString();
            stored[dm.FDQuery5->Fields(0).AsInteger()] = values;
        }
        for (const auto& [key, a] : present_) {
            const auto it = stored.find(key);
            if (it == stored.end()) {
                out += QStringLiteral("aphorism %1 is missing\n").arg(key);
                continue;
            }
            const auto differs = [&](const std::optional<QString>& want, int column) {
                return want && *want != it->second[column];
            };
            if (differs(a.author, 0) || differs(a.aforizm, 1) || differs(a.source, 2))
                out += QStringLiteral("aphorism %1 holds other values (author \"%2\")\n")
                           .arg(key)
                           .arg(it->second[0]);
        }
        for (qint64 key : deleted_) {
            if (stored.count(key))
                out += QStringLiteral("deleted aphorism %1 is back\n").arg(key);
        }
        std::map<qint64, QString> storedNodes;
        dm.FDQuery6->Open("SELECT NMB3, GROUP3 FROM TB2");
        for (dm.FDQuery6->First(); !dm.FDQuery6->Eof(); dm.FDQuery6->Next())
            storedNodes[dm.FDQuery6->Fields(0).AsInteger()] = dm.FDQuery6->Fields(1).AsString();
        for (const auto& [key, name] : nodes_) {
            const auto it = storedNodes.find(key);
            if (it == storedNodes.end() || it->second != name)
                out += QStringLiteral("node %1 \"%2\" is missing\n").arg(key).arg(name);
        }
        return out;
    }

    int size() const { return int(present_.size()); }

private:
    std::map<qint64, Aphorism> present_;
    QSet<qint64> deleted_;
    std::map<qint64, QString> nodes_;
    std::optional<qint64> inFlight_;
};

// Two sections, each with two subsections and two nodes, a few aphorisms in
// every node.
void fillCollection(const QString& db)
{
    for (int s = 0; s < 2; ++s) {
        const qint64 n1 = insert(db, "INSERT INTO TB0 (GROUP1) VALUES (?)", {QString::number(s)});
        for (int u = 0; u < 2; ++u) {
            const qint64 n2 = insert(db, "INSERT INTO TB1 (NMB1, GROUP2) VALUES (?, ?)",
                                     {n1, QStringLiteral("Подраздел %1").arg(u)});
            for (int g = 0; g < 2; ++g) {
                const qint64 n3 = insert(db, "INSERT INTO TB2 (NMB2, GROUP3) VALUES (?, ?)",
                                         {n2, QStringLiteral("Узел %1").arg(g)});
                for (int a = 0; a < 3; ++a)
                    insert(db, "INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM) VALUES (?, ?, ?)",
                           {n3, QStringLiteral("Автор %1").arg(a), QStringLiteral("Текст")});
            }
        }
    }
}

} // namespace

class TestCrash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedAtRandomPointsLosesNoReportedWrite();
};

void TestCrash::killedAtRandomPointsLosesNoReportedWrite()
{
    bool fromEnv = false;
    quint32 seed = qEnvironmentVariable("AFORIZM_CRASH_SEED").toUInt(&fromEnv);
    if (!fromEnv)
        seed = QRandomGenerator::global()->generate() % 1000000;
    const int kills = qEnvironmentVariableIntValue("AFORIZM_CRASH_KILLS") > 0
                          ? qEnvironmentVariableIntValue("AFORIZM_CRASH_KILLS")
                          : 50;
    qInfo("seed %u (AFORIZM_CRASH_SEED=%u replays the kill points), %d kills", seed, seed, kills);
    QRandomGenerator rng(seed);

    testsupport::TempCollection files;
    const QString db = files.path();
    fillCollection(db);
    Model model;
    model.loadFrom(db);

    int writes = 0;
    int midWrite = 0;
    int journals = 0;
    for (int run = 0; run < kills; ++run) {
        // Killed after this many reports were read; more may be on their way
        // in the pipe, and the writer goes on until the signal lands.
        const int linesBeforeKill = 1 + int(rng.bounded(120));
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QStringLiteral(CRASHWRITER),
                     {db, QString::number(seed % 100000 * 1000 + quint32(run))});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        // It waits after each report until told to go on. Half the runs
        // are killed while it waits right after report number
        // linesBeforeKill (inside a commit when that report is a sync);
        // the others are told to go on and killed at once, wherever the
        // signal finds them.
        const bool whileWaiting = run % 2 == 0;
        int read = 0;
        QString last;
        while (read < linesBeforeKill) {
            if (!writer.canReadLine() && !writer.waitForReadyRead(30000))
                QFAIL(qPrintable(QStringLiteral("run %1: the writer stopped after %2 lines: %3")
                                     .arg(run)
                                     .arg(read)
                                     .arg(last)));
            while (writer.canReadLine() && read < linesBeforeKill) {
                last = QString::fromUtf8(writer.readLine()).trimmed();
                QVERIFY2(model.apply(last), qPrintable(last));
                if (++read < linesBeforeKill || !whileWaiting)
                    writer.write("\n");
            }
        }
        if (!whileWaiting)
            writer.waitForBytesWritten();
        writer.kill(); // SIGKILL
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        // Reports written before the kill count too.
        const QStringList rest =
            QString::fromUtf8(writer.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString& line : rest) {
            // A half-written last line is no report.
            if (line.isEmpty() || (&line == &rest.last()))
                continue;
            QVERIFY2(model.apply(line), qPrintable(line));
            last = line;
        }
        if (last.startsWith(QLatin1String("begin")) || last.startsWith(QLatin1String("sync")))
            ++midWrite;
        model.forgetInFlight();
        writes += read;

        // The data module opens the file first: it rolls back a write left
        // half done (a journal beside the file).
        if (QFile::exists(db + QStringLiteral("-journal")))
            ++journals;
        const QString problems = model.problemsIn(db);
        QVERIFY2(
            problems.isEmpty(),
            qPrintable(QStringLiteral("seed %1, kill %2:\n%3").arg(seed).arg(run).arg(problems)));
        QCOMPARE(scalar(db, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
    }
    qInfo("%d kills, %d of them during a write, %d left a journal behind; %d reports read; %d "
          "aphorisms checked",
          kills, midWrite, journals, writes, model.size());
}

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
