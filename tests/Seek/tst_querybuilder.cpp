// The search window's statement builder: the exact statements it writes, and
// what each of them finds when the program's connection runs it on a small
// collection.
#include "data/dataset/Connection.h"
#include "tests/support/Fixture.h"
#include "ui/Seek/Seek.h"

#include <sqlite3.h>

#include <QTest>

#include <algorithm>
#include <numeric>

namespace {

// A collection in which every row stands for one rule of the query
// language; the keys are the rows' positions, 1 to 12.
const QStringList kAuthors = {
    QStringLiteral("Пушкин"),        // 1
    QStringLiteral("Лермонтовский"), // 2
    QStringLiteral("Толстой"),       // 3
    QString(),                       // 4: no author
    QStringLiteral("Tolstoy"),       // 5
    QStringLiteral("Чайковский"),    // 6
    QStringLiteral("Smith"),         // 7
    QStringLiteral("ДОСТОЕВСКИЙ"),   // 8
    QStringLiteral("д'Аламбер"),     // 9
    QStringLiteral("Бэкон"),         // 10
    QStringLiteral("Гёте"),          // 11
    QStringLiteral("Ларошфуко"),     // 12
    QStringLiteral("Дюма"),          // 13
    QStringLiteral("Гейтс"),         // 14
};
// Each text pairs by index with the author of the same position in kAuthors, and the row made from
// index i gets key i + 1; the length of kTexts alone decides how many rows exist and what the
// "everything" row expects.
const QStringList kTexts = {
    QStringLiteral("Любовь и жизнь едины"),       // 1: capitals
    QStringLiteral("вся любовь и вся жизнь"),     // 2
    QStringLiteral("счастье - это жизнь"),        // 3
    QStringLiteral("любовь, жизнь"),              // 4: a comma on the blank side
    QStringLiteral("добро-зло и добро"),          // 5
    QStringLiteral("мир  дом"),                   // 6: two blanks
    QStringLiteral("мор"),                        // 7
    QStringLiteral("время лечит"),                // 8
    QStringLiteral("счастье ума"),                // 9
    QStringLiteral("друг и враг и время"),        // 10
    QStringLiteral("любовь\nжизнь"),              // 11: a line break on the blank side
    QStringLiteral("Life is LOVE, love is life"), // 12
    QStringLiteral("Шпага Д'Артаньяна"),          // 13: an apostrophe
    QStringLiteral("Windows '98 и 'XP' ушли"),    // 14: three of them
};

// Builds one chain TB0 → TB1 → TB2, each insert's returned key becoming the parent key of the
// next, so every aphorism hangs under the one existing level-3 node s2. The loop indexes kAuthors
// by the positions of kTexts, so kAuthors must hold at least as many entries.
QString makeCollection(testsupport::TempCollection& c)
{
    using testsupport::insert;
    const qint64 s = insert(c.path(), "INSERT INTO TB0 (GROUP1) VALUES ('s')");
    const qint64 s1 = insert(c.path(), "INSERT INTO TB1 (NMB1, GROUP2) VALUES (?, 'a')", {s});
    const qint64 s2 = insert(c.path(), "INSERT INTO TB2 (NMB2, GROUP3) VALUES (?, 'b')", {s1});
    for (int i = 0; i < kTexts.size(); ++i) {
        // NMB4 is given explicitly so keys equal positions; a null author becomes an SQL NULL,
        // which no LIKE pattern matches, so row 4 never appears once an author part is set.
        insert(c.path(), "INSERT INTO TB4 (NMB4, NMB3, AUTHOR, AFORIZM) VALUES (?, ?, ?, ?)",
               {i + 1, s2, kAuthors[i].isNull() ? QVariant() : QVariant(kAuthors[i]), kTexts[i]});
    }
    return c.path();
}

// The keys (NMB4) of what `sql` finds on the program's own connection.
QList<int> keysFound(const QString& path, const QString& sql)
{
    // Runs on the program's own connection class rather than a bare handle, so whatever that
    // connection sets up on opening also governs LIKE here. SQLite's built-in LIKE folds case only
    // for ASCII, so the Cyrillic any-case rows below depend on that setup.
    data::Connection conn(QStringLiteral("FCONNECT"));
    conn.SetDatabase(path);
    conn.Open();
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // Length -1 makes SQLite read the statement up to its terminating NUL; a statement that fails
    // to prepare is reported as an exception carrying both the text and SQLite's message, instead
    // of an empty key list.
    if (sqlite3_prepare_v2(conn.Handle(), text.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(conn.Handle()));
        sqlite3_finalize(stmt);
        throw std::runtime_error((sql + QStringLiteral(": ") + why).toStdString());
    }
    QList<int> keys;
    // Stepping stops at the first result other than a row, so an error mid-run ends the list
    // early. Column 1 is NMB4 only because every built statement is SELECT * FROM TB4 and NMB4 is
    // the second column of TB4.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        keys << sqlite3_column_int(stmt, 1); // NMB4
    sqlite3_finalize(stmt);
    // Sorting makes the comparison ignore SQLite's row order; every expected list is written
    // ascending.
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

class TestQueryBuilder : public QObject
{
    Q_OBJECT
private slots:
    void statements_data();
    void statements();
    void findsWhatTheLanguageSays_data();
    void findsWhatTheLanguageSays();
};

// The worked examples, then the edges of trimming, "+" and case.
void TestQueryBuilder::statements_data()
{
    // The expected statement is compared character for character, including the two blanks the
    // builder writes after WHERE.
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("statement");

    // With both inputs empty no WHERE clause is written at all.
    QTest::newRow("both empty") << ""
                                << ""
                                << "SELECT * FROM TB4";
    QTest::newRow("author only") << ""
                                 << "ский"
                                 << "SELECT * FROM TB4 WHERE  (AUTHOR like '%ский%')";
    QTest::newRow("word lower-cased") << "Любовь"
                                      << ""
                                      << "SELECT * FROM TB4 WHERE  (AFORIZM like '%любовь%')";
    // "+" splits the words into terms: the first gets a trailing blank, the last a leading one and
    // any middle term both, so "любовь+жизнь" gives '%любовь %' and '% жизнь%'.
    QTest::newRow("two terms")
        << "любовь+жизнь"
        << ""
        << "SELECT * FROM TB4 WHERE  (AFORIZM like '%любовь %' AND AFORIZM like '% жизнь%')";
    QTest::newRow("three terms") << "друг+враг+время"
                                 << ""
                                 << "SELECT * FROM TB4 WHERE  (AFORIZM like '%друг %' AND AFORIZM "
                                    "like '% враг %' AND AFORIZM like '% время%')";
    // The author clause always comes first, joined by lower-case "and", while word terms are
    // joined by upper-case "AND".
    QTest::newRow("author first")
        << "мир"
        << "ский"
        << "SELECT * FROM TB4 WHERE  (AUTHOR like '%ский%') and (AFORIZM like '%мир%')";
    // Only the words are lower-cased; the author part keeps its case, and each apostrophe in
    // either input is doubled.
    QTest::newRow("trimmed, apostrophe doubled, author case kept")
        << "  Счастье  "
        << "д'А"
        << "SELECT * FROM TB4 WHERE  (AUTHOR like '%д''А%') and (AFORIZM like '%счастье%')";
    QTest::newRow("hyphen is plain") << "добро-зло"
                                     << ""
                                     << "SELECT * FROM TB4 WHERE  (AFORIZM like '%добро-зло%')";
    QTest::newRow("apostrophe in the words doubled")
        << "Д'Артаньян"
        << ""
        << "SELECT * FROM TB4 WHERE  (AFORIZM like '%д''артаньян%')";
    QTest::newRow("paired apostrophes stay words")
        << "'98 и 'xp'+ушли"
        << "д'"
        << "SELECT * FROM TB4 WHERE  (AUTHOR like '%д''%') and (AFORIZM like '%''98 и ''xp'' %' "
           "AND AFORIZM like '% ушли%')";

    // Trimming that leaves nothing counts as empty, so no condition is written.
    QTest::newRow("blanks only") << " \t "
                                 << "  "
                                 << "SELECT * FROM TB4";
    // Control characters up to the blank are trimmed at both ends, while the double blank inside
    // is kept.
    QTest::newRow("control characters trimmed, inner kept")
        << "\t\r\n\x01мир  дом\x1f "
        << "\nГёте\t"
        << "SELECT * FROM TB4 WHERE  (AUTHOR like '%Гёте%') and (AFORIZM like '%мир  дом%')";
    // U+00A0 is not removed by trimming and stays in the pattern.
    QTest::newRow("no-break space is no blank")
        << "\u00a0мир"
        << ""
        << "SELECT * FROM TB4 WHERE  (AFORIZM like '%\u00a0мир%')";
    // Blanks around "+" belong to the terms, so "a + b" gives terms "a " and " b", and the added
    // blanks make them doubled.
    QTest::newRow("blanks around + stay")
        << "a + b"
        << ""
        << "SELECT * FROM TB4 WHERE  (AFORIZM like '%a  %' AND AFORIZM like '%  b%')";
    // A leading "+" makes an empty first term, whose pattern '% %' matches any text that holds a
    // blank.
    QTest::newRow("leading +")
        << "+a"
        << ""
        << "SELECT * FROM TB4 WHERE  (AFORIZM like '% %' AND AFORIZM like '% a%')";
    QTest::newRow("trailing +")
        << "a+"
        << ""
        << "SELECT * FROM TB4 WHERE  (AFORIZM like '%a %' AND AFORIZM like '% %')";
    QTest::newRow("two + in a row") << "a++b"
                                    << ""
                                    << "SELECT * FROM TB4 WHERE  (AFORIZM like '%a %' AND AFORIZM "
                                       "like '%  %' AND AFORIZM like '% b%')";
    QTest::newRow("Latin and Cyrillic capitals, words only")
        << "ЁЛКА Tree"
        << "ЁЛКА Tree"
        << "SELECT * FROM TB4 WHERE  (AUTHOR like '%ЁЛКА Tree%') and (AFORIZM like '%ёлка tree%')";
    // "%" and "_" are not escaped, so they act as LIKE wildcards in both clauses.
    QTest::newRow("wildcards pass through") << "м_р%"
                                            << "_%"
                                            << "SELECT * FROM TB4 WHERE  (AUTHOR like '%_%%') and "
                                               "(AFORIZM like '%м_р%%')";
    // A 300-character input appears whole, with no truncation.
    const QString longWords(300, QLatin1Char('x'));
    QTest::newRow("long words whole")
        << longWords << ""
        << "SELECT * FROM TB4 WHERE  (AFORIZM like '%" + longWords + "%')";
}

void TestQueryBuilder::statements()
{
    QFETCH(QString, words);
    QFETCH(QString, author);
    QFETCH(QString, statement);
    // QueryText is called as a static function on the two raw inputs, with no search window shown.
    QCOMPARE(TfmSeek::QueryText(words, author), statement);
}

// Each built statement run by SQLite on the collection above finds exactly
// these rows.
void TestQueryBuilder::findsWhatTheLanguageSays_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QList<int>>("keys");

    // Keys 1 to n, n being the number of texts, as makeCollection assigns them.
    QList<int> all(kTexts.size());
    std::iota(all.begin(), all.end(), 1);
    QTest::newRow("everything") << ""
                                << "" << all;
    // Row 1 matches only if LIKE folds the Cyrillic capital, since the words become 'любовь'; row
    // 12 is Latin and stays out.
    QTest::newRow("word anywhere, in any case") << "ЛЮБОВЬ"
                                                << "" << QList<int>{1, 2, 4, 11};
    QTest::newRow("capitalised occurrences") << "жизнь"
                                             << "" << QList<int>{1, 2, 3, 4, 11};
    QTest::newRow("inside a longer word") << "счаст"
                                          << "" << QList<int>{3, 9};
    // Rows 4 and 11 hold both words, but a comma or a line break, not a blank, follows "любовь",
    // so only rows 1 and 2 have "любовь ".
    QTest::newRow("terms need their blanks") << "любовь+жизнь"
                                             << "" << QList<int>{1, 2};
    // The middle term becomes '% враг %', which only row 10 holds.
    QTest::newRow("middle term needs blanks on both sides") << "друг+враг+время"
                                                            << "" << QList<int>{10};
    // The terms become "мир  " and "  дом"; row 6's double blank holds both.
    QTest::newRow("double blanks around + need double blanks") << "мир + дом"
                                                               << "" << QList<int>{6};
    QTest::newRow("hyphen matches a hyphen") << "добро-зло"
                                             << "" << QList<int>{5};
    // "_" stands for exactly one character, so "мир" and "мор" both match.
    QTest::newRow("underscore is one character") << "м_р"
                                                 << "" << QList<int>{6, 7};
    // "%" also spans the comma and the line break, so rows 4 and 11 return beside 1 and 2.
    QTest::newRow("percent is any run") << "любовь%жизнь"
                                        << "" << QList<int>{1, 2, 4, 11};
    QTest::newRow("ASCII words in any case") << "LOVE"
                                             << "" << QList<int>{12};
    // Row 8's "СКИЙ" matches only through case folding of Cyrillic.
    QTest::newRow("author part anywhere, in any case") << ""
                                                       << "ский" << QList<int>{2, 6, 8};
    QTest::newRow("Cyrillic author in any case") << ""
                                                 << "толстой" << QList<int>{3};
    QTest::newRow("Cyrillic author capitals") << ""
                                              << "ДОСТОЕВ" << QList<int>{8};
    QTest::newRow("Cyrillic author lower-case") << ""
                                                << "достоевский" << QList<int>{8};
    QTest::newRow("Ё in any case") << ""
                                   << "ГЁТЕ" << QList<int>{11};
    // Ё and Е are distinct letters to LIKE, so "Гете" finds nothing.
    QTest::newRow("Ё is not Е") << ""
                                << "Гете" << QList<int>{};
    QTest::newRow("Latin author in any case") << ""
                                              << "SMITH" << QList<int>{7};
    QTest::newRow("author with an apostrophe") << "счастье"
                                               << "д'А" << QList<int>{9};
    QTest::newRow("author and words together") << "мир"
                                               << "ский" << QList<int>{6};
    // "_" needs at least one author character, so of the four "любовь" rows only row 4, with a
    // NULL author, drops out.
    QTest::newRow("no author never matches") << "любовь"
                                             << "_" << QList<int>{1, 2, 11};
    QTest::newRow("one apostrophe in the words") << "д'артаньяна"
                                                 << "" << QList<int>{13};
    // The words are lower-cased to "'xp'", and LIKE's ASCII folding matches the text's "'XP'".
    QTest::newRow("apostrophes that pair up") << "'98 и 'XP'"
                                              << "" << QList<int>{14};
    QTest::newRow("apostrophe in a term") << "'xp'+ушли"
                                          << "" << QList<int>{14};
}

void TestQueryBuilder::findsWhatTheLanguageSays()
{
    QFETCH(QString, words);
    QFETCH(QString, author);
    QFETCH(QList<int>, keys);

    // Each data row gets a fresh collection, so no row sees data from another.
    testsupport::TempCollection c;
    const QString db = makeCollection(c);
    QCOMPARE(keysFound(db, TfmSeek::QueryText(words, author)), keys);
}

QTEST_MAIN(TestQueryBuilder)
#include "tst_querybuilder.moc"
