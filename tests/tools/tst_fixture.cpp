// The fixture helpers that every other test folder relies on.
#include "tests/support/Fixture.h"

#include <QFileInfo>
#include <QTest>

#include <stdexcept>

// Checks the testsupport helpers the other tests build on: the temporary collection and the
// scalar, insert, exec and createDatabase calls, including how each fails.
class TstFixture : public QObject
{
    Q_OBJECT
private slots:
    void collectionHoldsEmptyCatalogue()
    {
        // Kept outside the inner scope so the folder can still be checked after the collection is
        // destroyed.
        QString dir;
        {
            testsupport::TempCollection c;
            dir = c.dir();
            QCOMPARE(QFileInfo(c.path()).fileName(), QStringLiteral("MAIN.DB"));
            // Exactly TB0, TB1, TB2 and TB4 must exist; group_concat over the name-sorted list
            // turns the set into one comparable string.
            QCOMPARE(testsupport::scalar(c.path(),
                                         "SELECT group_concat(name, ',') FROM (SELECT name FROM "
                                         "sqlite_master WHERE type = 'table' AND name LIKE 'TB%' "
                                         "ORDER BY name)")
                         .toString(),
                     QStringLiteral("TB0,TB1,TB2,TB4"));
            QCOMPARE(testsupport::scalar(c.path(), "SELECT count(*) FROM TB4").toLongLong(), 0);
        }
        // Destroying the collection at the end of the inner scope removes its whole folder.
        QVERIFY(!QFileInfo::exists(dir));
    }

    void insertBindsAndReturnsKey()
    {
        testsupport::TempCollection c;
        const QString text = QStringLiteral("Всё течёт, всё меняется.\nΠάντα ῥεῖ");
        // The list fills the four placeholders by position, an invalid QVariant stores NULL, and
        // the return value is the new row's key.
        qint64 first = testsupport::insert(
            c.path(), "INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM, SOURCE) VALUES (?, ?, ?, ?)",
            {7, QStringLiteral("Гераклит"), text, QVariant()});
        qint64 second = testsupport::insert(c.path(), "INSERT INTO TB4 (NMB3) VALUES (7)");
        QVERIFY(second > first);
        QString where = QStringLiteral(" FROM TB4 WHERE NMB4 = %1").arg(first);
        QCOMPARE(testsupport::scalar(c.path(), "SELECT AFORIZM" + where).toString(), text);
        QCOMPARE(testsupport::scalar(c.path(), "SELECT NMB3" + where).toLongLong(), 7);
        QVERIFY(testsupport::scalar(c.path(), "SELECT SOURCE" + where).isNull());
        // A query that matches no rows gives a null value, not an exception.
        QVERIFY(testsupport::scalar(c.path(), "SELECT AUTHOR FROM TB4 WHERE 0").isNull());
    }

    void failuresThrow()
    {
        testsupport::TempCollection c;
        // The collection already exists at this path, so creating it again throws.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testsupport::createDatabase(c.path()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testsupport::exec(c.path(), "SELEKT 1"));
        // Opening a missing file throws and, as the next line checks, does not create it.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 testsupport::scalar(c.dir() + "/missing.db", "SELECT 1"));
        QVERIFY(!QFileInfo::exists(c.dir() + "/missing.db"));
        // Two placeholders with only one bound value must throw instead of storing a partial row.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            testsupport::insert(c.path(), "INSERT INTO TB0 VALUES (?, ?)", {1}));
    }
};

QTEST_GUILESS_MAIN(TstFixture)
#include "tst_fixture.moc"
