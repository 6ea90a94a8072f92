#include "tools/aforizm-db/Check.h"

#include "tools/aforizm-db/Catalogue.h"
#include "tools/aforizm-db/Sqlite.h"

#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

namespace dbtool {

// Names for the section, subsection 1 and subsection 2 of the re-filing node; the last two are the
// same.
const char* const kLostAndFound[3] = {"Без раздела", "Найденные", "Найденные"};

namespace {

// The rows the catalogue cannot reach: conditions on TB4, TB2 and TB1.
const char kAphorismsLost[] =
    "NMB3 IS NULL OR NMB3 NOT IN (SELECT NMB3 FROM TB2 WHERE NMB3 IS NOT NULL)";
// The subqueries exclude NULL keys because NOT IN over a list holding a NULL never yields true, so
// one NULL key would hide every lost row; a NULL key of the row itself is counted as lost
// explicitly, since NULL NOT IN gives NULL.
const char kSub2Lost[] =
    " NMB2 IS NULL OR NMB2 NOT IN (SELECT NMB2 FROM TB1 WHERE NMB2 IS NOT NULL)";
const char kSub1Lost[] =
    " NMB1 IS NULL OR NMB1 NOT IN (SELECT NMB1 FROM TB0 WHERE NMB1 IS NOT NULL)";

// "none" for a NULL key, which the Lost conditions count as lost.
QString key(const Statement& row, int column)
{
    return row.isNull(column) ? QStringLiteral("none") : QString::number(row.int64(column));
}

QString quoted(const QString& name)
{
    return QStringLiteral("«%1»").arg(name);
}

// The damage SQLite finds, or an empty list.
QStringList integrityProblems(Database& db)
{
    sqlite3_stmt* stmt = nullptr;
    QStringList problems;
    // At most 20 problem lines are gathered; a healthy file gives the single line "ok", which is
    // left out, so an empty list means no damage. If prepare fails, stmt stays null, the loop is
    // skipped and rc keeps prepare's code.
    int rc = sqlite3_prepare_v2(db.handle(), "PRAGMA integrity_check(20)", -1, &stmt, nullptr);
    while (stmt && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const QString line =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        if (line != QLatin1String("ok"))
            problems.append(line);
    }
    // Masking reduces an extended result code to its primary one, so every corruption variant is
    // caught by the test below.
    const int code = rc & 0xff;
    // Read before sqlite3_finalize so that it describes the failing call.
    const QString message = QString::fromUtf8(sqlite3_errmsg(db.handle()));
    sqlite3_finalize(stmt);
    // Corruption met while the check itself runs becomes one more problem line rather than a
    // failure.
    if (code == SQLITE_CORRUPT)
        problems.append(message);
    else if (rc != SQLITE_DONE)
        throw Failure(QStringLiteral("%1: cannot be checked: %2").arg(db.path(), message));
    return problems;
}

} // namespace

CheckResult checkCollection(const QString& path, bool refile,
                            const std::function<void(const QString&)>& say)
{
    if (!QFileInfo(path).isFile())
        throw Failure(QStringLiteral("%1: no such database file").arg(path));
    // Without refile the file is opened read-only, so a plain check cannot write to it.
    Database db(path, refile ? Database::Mode::OpenExisting : Database::Mode::ReadOnly);

    const QStringList damage = integrityProblems(db);
    if (!damage.isEmpty()) {
        say(QStringLiteral("%1: the file is damaged (SQLite's integrity check):").arg(path));
        for (const QString& line : damage)
            say(QStringLiteral("  ") + line);
        if (refile)
            say(QStringLiteral("nothing was re-filed: a damaged file is not written to; restore a "
                               "backup (aforizm-db backups, aforizm-db restore)"));
        // Returns before checkCatalogue, so a damaged file is not queried further.
        return CheckResult::Found;
    }
    say(QStringLiteral("%1: integrity check: ok").arg(path));
    checkCatalogue(db);

    qint64 lostAphorisms = 0, lostSub2 = 0, lostSub1 = 0;
    {
        // Groups lost aphorisms by their dangling key, so each missing node is listed once with
        // its count; all rows with a NULL key form one "none" line.
        Statement aphorisms =
            db.prepare(QStringLiteral("SELECT NMB3, count(*) FROM TB4 WHERE %1 GROUP BY NMB3 "
                                      "ORDER BY NMB3")
                           .arg(QLatin1String(kAphorismsLost)));
        QStringList lines;
        while (aphorisms.step()) {
            lostAphorisms += aphorisms.int64(1);
            lines.append(QStringLiteral("  node key %1: %2 aphorism(s)")
                             .arg(key(aphorisms, 0))
                             .arg(aphorisms.int64(1)));
        }
        if (lostAphorisms > 0) {
            say(QStringLiteral("%1 aphorism(s) filed under a node that does not exist:")
                    .arg(lostAphorisms));
            for (const QString& line : lines)
                say(line);
        }
    }
    {
        // The subquery counts the aphorisms directly under each lost subsection 2.
        Statement subsections = db.prepare(
            QStringLiteral("SELECT NMB3, GROUP3, NMB2, (SELECT count(*) FROM TB4 WHERE TB4.NMB3 = "
                           "TB2.NMB3) FROM TB2 WHERE %1 ORDER BY NMB3")
                .arg(QLatin1String(kSub2Lost)));
        QStringList lines;
        while (subsections.step()) {
            ++lostSub2;
            lines.append(
                QStringLiteral("  %1 (key %2, subsection 1 key %3): %4 aphorism(s)")
                    .arg(quoted(subsections.text(1)), key(subsections, 0), key(subsections, 2))
                    .arg(subsections.int64(3)));
        }
        if (lostSub2 > 0) {
            say(QStringLiteral("%1 subsection(s) 2 whose subsection 1 does not exist:")
                    .arg(lostSub2));
            for (const QString& line : lines)
                say(line);
        }
    }
    {
        // Counts the subsections 2 under each lost subsection 1 and, through TB2, the aphorisms
        // two levels down.
        Statement subsections = db.prepare(
            QStringLiteral("SELECT NMB2, GROUP2, NMB1, (SELECT count(*) FROM TB2 WHERE TB2.NMB2 = "
                           "TB1.NMB2), (SELECT count(*) FROM TB4 JOIN TB2 ON TB4.NMB3 = TB2.NMB3 "
                           "WHERE TB2.NMB2 = TB1.NMB2) FROM TB1 WHERE %1 ORDER BY NMB2")
                .arg(QLatin1String(kSub1Lost)));
        QStringList lines;
        while (subsections.step()) {
            ++lostSub1;
            lines.append(
                QStringLiteral("  %1 (key %2, section key %3): %4 subsection(s) 2, %5 aphorism(s)")
                    .arg(quoted(subsections.text(1)), key(subsections, 0), key(subsections, 2))
                    .arg(subsections.int64(3))
                    .arg(subsections.int64(4)));
        }
        if (lostSub1 > 0) {
            say(QStringLiteral("%1 subsection(s) 1 whose section does not exist:").arg(lostSub1));
            for (const QString& line : lines)
                say(line);
        }
    }

    // Clean only when all three counts are zero; every other path, including a successful
    // re-filing, returns Found.
    if (lostAphorisms == 0 && lostSub2 == 0 && lostSub1 == 0) {
        say(QStringLiteral("the catalogue reaches every aphorism"));
        return CheckResult::Clean;
    }
    const QString target = QStringLiteral("%1 / %2 / %3")
                               .arg(quoted(QString::fromUtf8(kLostAndFound[0])),
                                    quoted(QString::fromUtf8(kLostAndFound[1])),
                                    quoted(QString::fromUtf8(kLostAndFound[2])));
    if (!refile) {
        say(QStringLiteral("to file them under %1: aforizm-db check %2 --refile")
                .arg(target, path));
        return CheckResult::Found;
    }

    // Creating the node and all three moves commit together; a throw before commit() leaves the
    // destructor to roll everything back.
    Transaction transaction(db);
    CatalogueWriter writer(db);
    const qint64 nmb3 =
        writer.node({QString::fromUtf8(kLostAndFound[0]), QString::fromUtf8(kLostAndFound[1]),
                     QString::fromUtf8(kLostAndFound[2])});
    // Finds the subsection 2 and section above the node, so lost subsections 1 go under the
    // section and lost subsections 2 under its subsection 1.
    Statement parents = db.prepare(QStringLiteral(
        "SELECT TB2.NMB2, TB1.NMB1 FROM TB2 JOIN TB1 ON TB1.NMB2 = TB2.NMB2 WHERE TB2.NMB3 = ?"));
    parents.bind(1, nmb3);
    if (!parents.step())
        throw Failure(QStringLiteral("%1: cannot find the node just made").arg(path));
    const qint64 nmb2 = parents.int64(0), nmb1 = parents.int64(1);
    parents.reset();
    // Upper levels first: a subsection 1 moved under the new section makes
    // its subsections 2 reachable again, so they are not moved as well.
    Statement moveSub1 = db.prepare(
        QStringLiteral("UPDATE TB1 SET NMB1 = ? WHERE %1").arg(QLatin1String(kSub1Lost)));
    moveSub1.bind(1, nmb1).run();
    Statement moveSub2 = db.prepare(
        QStringLiteral("UPDATE TB2 SET NMB2 = ? WHERE %1").arg(QLatin1String(kSub2Lost)));
    moveSub2.bind(1, nmb2).run();
    Statement moveAphorisms = db.prepare(
        QStringLiteral("UPDATE TB4 SET NMB3 = ? WHERE %1").arg(QLatin1String(kAphorismsLost)));
    moveAphorisms.bind(1, nmb3).run();
    transaction.commit();
    say(QStringLiteral("re-filed under %1: %2 aphorism(s), %3 subsection(s) 2, %4 subsection(s) 1")
            .arg(target)
            .arg(lostAphorisms)
            .arg(lostSub2)
            .arg(lostSub1));
    return CheckResult::Found;
}

} // namespace dbtool
