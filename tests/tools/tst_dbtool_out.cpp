// The database tool's ways out of the collection: a random aphorism for the
// terminal, export in open formats and import back, and the check that finds
// and re-files what the catalogue cannot reach. Run as a process.
#include "tests/tools/ToolRun.h"

#include "tests/support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Every aphorism as "section/sub1/sub2|author|text|source" in entry order,
// NULL as "∅"; those the catalogue does not reach have "?" for their node.
// Not `exact`: without the source, NULL and the empty text alike as "".
QStringList catalogue(const QString& db, bool exact = true)
{
    auto text = [exact](const QVariant& v) {
        return v.isNull() && exact ? QStringLiteral("∅") : v.toString();
    };
    QStringList list;
    // LEFT JOINs keep an aphorism whose chain of keys breaks at any level. Concatenating with ||
    // yields NULL as soon as one group name is missing, and coalesce turns that into "?". ORDER BY
    // NMB4 gives the order of entry.
    const QString sql = QStringLiteral(
        "SELECT coalesce(GROUP1 || '/' || GROUP2 || '/' || GROUP3, '?'), AUTHOR, AFORIZM, "
        "SOURCE FROM TB4 LEFT JOIN TB2 USING (NMB3) LEFT JOIN TB1 USING (NMB2) "
        "LEFT JOIN TB0 USING (NMB1) ORDER BY NMB4");
    // Example: section Мудрость, subsection Жизнь, node Время, author NULL, text "x", source NULL
    // gives "Мудрость/Жизнь/Время|∅|x|∅" when exact, and "Мудрость/Жизнь/Время||x|" when not.
    for (const QVariantList& row : testsupport::rows(db, sql))
        list.append(QStringList{row[0].toString(), text(row[1]), text(row[2]),
                                exact ? text(row[3]) : QString()}
                        .join(QLatin1Char('|')));
    return list;
}

// Creates an empty collection file inside `dir`, so it is removed along with the temporary
// directory.
QString newCollection(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    testsupport::createDatabase(path);
    return path;
}

// Texts that break naive writers and readers.
struct Saying
{
    // A null QString ({}) stands for SQL NULL, and callers turn it into QVariant().
    // QStringLiteral("") stays an empty but present value.
    QString author, text, source;
};

const QList<Saying>& awkwardSayings()
{
    // Built once. The entries cover quotes, commas and apostrophes, embedded LF and CR LF,
    // characters outside the BMP (two UTF-16 units each), tab and backslash, and an author and
    // source that are empty rather than NULL.
    static const QList<Saying> sayings = {
        {QStringLiteral("Козьма Прутков"), QStringLiteral("Зри в корень!"), {}},
        {QStringLiteral("O'Brien, \"Flann\""), QStringLiteral("Comma, \"quote\", 'apostrophe'"),
         QStringLiteral("Книга, том 2")},
        {{}, QStringLiteral("Строка первая\nстрока вторая\nи третья"), {}},
        {QStringLiteral("Windows"), QStringLiteral("Один\r\nДва"), {}},
        {QStringLiteral("Музыка 𝄞"), QStringLiteral("Ключ 𝄞 и смех 😀 за пределами BMP"),
         QStringLiteral("𝄞")},
        {QStringLiteral("Tab"), QStringLiteral("a\tb; c\\d \"\" '' ,,"), {}},
        {QStringLiteral(""), QStringLiteral("Автор пуст, но не NULL"), QStringLiteral("")},
    };
    return sayings;
}

} // namespace

// Each private slot is one test, and a slot ending in _data feeds rows to its namesake. Across the
// tests the tool exits with 0 on success, with 1 when a check finds problems or output cannot be
// written, and with 2 for bad usage or unreadable input.
class TstDbToolOut : public QObject
{
    Q_OBJECT
private slots:
    // Distinct aphorisms each filter can reach: the whole collection has 1+3+6+2 = 12, section
    // Мудрость has 10, and node Шесть has 6.
    void randomIsUniform_data()
    {
        QTest::addColumn<QStringList>("filter");
        QTest::addColumn<int>("aphorisms");
        QTest::addColumn<bool>("sparseKeys"); // picks by key mostly miss
        // Each filter runs once with dense keys and once with one far-off extra key.
        for (bool sparse : {false, true}) {
            const char* keys = sparse ? "sparse keys" : "dense keys";
            QTest::addRow("whole collection, %s", keys) << QStringList{} << 12 << sparse;
            QTest::addRow("one section, %s", keys)
                << QStringList{"--section", "Мудрость"} << 10 << sparse;
            QTest::addRow("one node, %s", keys) << QStringList{"--sub2", "Шесть"} << 6 << sparse;
        }
    }
    // Nodes of 1, 3 and 6 aphorisms in one section and 2 in another: a pick
    // that chose a node first and then an aphorism in it would favour the
    // small node. Chi-square over 6,000 draws with a fixed seed. Keys far
    // apart make the pick fall back from drawing keys to counting.
    void randomIsUniform()
    {
        QFETCH(QStringList, filter);
        QFETCH(int, aphorisms);
        QFETCH(bool, sparseKeys);
        QTemporaryDir dir;
        const QString db = newCollection(dir, QStringLiteral("MAIN.DB"));
        const qint64 wisdom = testsupport::addSection(db, QStringLiteral("Мудрость"));
        const qint64 life = testsupport::addSubsection(db, wisdom, QStringLiteral("Жизнь"));
        // n runs across all three nodes, so the texts "Афоризм 1" to "Афоризм 10" are unique and
        // can serve as hash keys below.
        int n = 0;
        for (const auto& [name, count] : {std::pair{"Один", 1}, {"Три", 3}, {"Шесть", 6}}) {
            const qint64 node = testsupport::addNode(db, life, QString::fromUtf8(name));
            for (int i = 0; i < count; ++i)
                testsupport::addAforizm(db, node, QStringLiteral("Автор"),
                                        QStringLiteral("Афоризм %1").arg(++n));
        }
        // The second section's node, holding two jokes with a NULL author.
        const qint64 other = testsupport::addNode(
            db, testsupport::addSubsection(db, testsupport::addSection(db, "Юмор"), "Шутки"),
            QStringLiteral("Разное"));
        for (int i = 0; i < 2; ++i)
            testsupport::addAforizm(db, other, {}, QStringLiteral("Шутка %1").arg(i));
        // Not reachable from the catalogue: never picked.
        testsupport::addAforizm(db, 999, {}, QStringLiteral("Потерянный"));
        // The extra row sits under the missing node 999, so it is never eligible. It stretches the
        // key range from about a dozen to a billion, so nearly every key drawn at random lands in
        // a gap.
        if (sparseKeys)
            testsupport::insert(db, "INSERT INTO TB4 (NMB4, NMB3, AFORIZM) VALUES (1000000000, "
                                    "999, 'Далеко')");

        const int draws = 6000;
        const QString seed = QStringLiteral("20261213");
        // The seed is logged so that a failing run can be repeated with the same picks.
        qInfo("seed %s", qPrintable(seed));
        // --width 0 turns wrapping off, so each text stays on its first line. --draws asks for
        // many picks in one run, each record ending in a "%" line.
        Run run = runTool(QStringList{"random", db, "--width", "0", "--seed", seed, "--draws",
                                      QString::number(draws)} +
                          filter);
        QCOMPARE(run.code, 0);
        QHash<QString, int> seen;
        // Records are counted by their first line, which is the text, since the author line comes
        // after it.
        for (const QString& record : run.out.split(QStringLiteral("%\n")))
            ++seen[record.section(QLatin1Char('\n'), 0, 0)];
        // With 6000 draws over at most 12 aphorisms (500 expected each), every eligible one should
        // show up.
        QCOMPARE(seen.size(), aphorisms);
        QVERIFY(!seen.contains(QStringLiteral("Потерянный")));
        QVERIFY(!seen.contains(QStringLiteral("Далеко")));
        // Pearson's statistic is the sum of (observed − expected)² / expected. A node-first pick
        // over the four nodes would give "Афоризм 1" about 1500 draws instead of 500, adding
        // 1000²/500 = 2000 alone.
        double chi2 = 0;
        // expected is 500, 600 or 1000 for 12, 10 or 6 aphorisms. With 9 or 5 degrees of freedom,
        // the bound for 11 is looser.
        const double expected = double(draws) / aphorisms;
        for (int count : seen)
            chi2 += (count - expected) * (count - expected) / expected;
        // 99.9th percentile of chi-square with up to 11 degrees of freedom.
        QVERIFY2(chi2 < 31.26, qPrintable(QStringLiteral("chi-square %1").arg(chi2)));

        // The same seed gives the same picks.
        Run again = runTool(QStringList{"random", db, "--width", "0", "--seed", seed, "--draws",
                                        QString::number(draws)} +
                            filter);
        // Determinism: the same seed and arguments must give byte-identical output.
        QCOMPARE(again.out, run.out);
    }

    // One node holds 50 aphorisms and a second node, "Пустой", holds none. The empty node is used
    // for the failing case.
    void randomDayIsStableAndEmptyChoiceFails()
    {
        QTemporaryDir dir;
        const QString db = newCollection(dir, QStringLiteral("MAIN.DB"));
        const qint64 sub = testsupport::addSubsection(db, testsupport::addSection(db, "А"), "Б");
        const qint64 node = testsupport::addNode(db, sub, QStringLiteral("В"));
        testsupport::addNode(db, sub, QStringLiteral("Пустой"));
        for (int i = 0; i < 50; ++i)
            testsupport::addAforizm(db, node, QStringLiteral("Автор %1").arg(i),
                                    QStringLiteral("Текст %1").arg(i));
        // --day must give one pick that repeats on every run. The output begins with the text and
        // has the author after it.
        Run first = runTool({"random", db, "--day"});
        QCOMPARE(first.code, 0);
        QVERIFY(first.out.startsWith(QStringLiteral("Текст ")));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(runTool({"random", db, "--day"}).out, first.out);
        // Without --day the picks vary (50 aphorisms, 8 runs).
        QSet<QString> picks;
        // If the pick were uniform, eight unseeded runs would all agree with probability (1/50)^7,
        // about 1 in 7.8×10^11.
        for (int i = 0; i < 8; ++i)
            picks.insert(runTool({"random", db}).out);
        QVERIFY(picks.size() > 1);

        // Two filters that select nothing: an existing node that is empty, and a section that does
        // not exist. Both give status 1 with nothing on standard output, and the message check
        // accepts either wording.
        for (const QStringList& empty :
             {QStringList{"--sub2", "Пустой"}, QStringList{"--section", "Нет такого"}}) {
            Run none = runTool(QStringList{"random", db} + empty);
            QCOMPARE(none.code, 1);
            QVERIFY(none.out.isEmpty());
            QVERIFY2(none.err.contains(QStringLiteral("no aphorisms")) ||
                         none.err.contains(QStringLiteral("no such node")),
                     qPrintable(none.err));
        }
    }

    // Each row has the stored text, the width and the expected output, with the author line "— Я"
    // last. "words" at width 9: "раз два" is 7 characters, and adding " три" would make 11. "long
    // word cut" at width 4: the 10-letter word splits as 4+4+2, and "ий ок" (5) is too long, so
    // "ок" moves down.
    void randomWrapsAtWidth_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fits") << "Коротко." << 20 << "Коротко.\n— Я";
        QTest::newRow("words") << "раз два три четыре пять" << 9
                               << "раз два\nтри\nчетыре\nпять\n— Я";
        QTest::newRow("long word cut") << "абвгдежзий ок" << 4 << "абвг\nдежз\nий\nок\n— Я";
        // Width counts code points: "𝄞𝄞𝄞 𝄞𝄞" is 6 characters (12 UTF-16 units) and fits width 6
        // exactly, while adding " ab" would make 9.
        QTest::newRow("beyond BMP counts once") << "𝄞𝄞𝄞 𝄞𝄞 ab" << 6 << "𝄞𝄞𝄞 𝄞𝄞\nab\n— Я";
        // The CR of the stored CR LF is dropped and the break is kept. "два три" is 7 and fits
        // width 7.
        QTest::newRow("own line breaks kept") << "один\r\nдва три" << 7 << "один\nдва три\n— Я";
        QTest::newRow("no wrapping") << "раз два три" << 0 << "раз два три\n— Я";
    }
    void randomWrapsAtWidth()
    {
        QFETCH(QString, stored);
        QFETCH(int, width);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString db = newCollection(dir, QStringLiteral("MAIN.DB"));
        const qint64 node = testsupport::addNode(
            db, testsupport::addSubsection(db, testsupport::addSection(db, "А"), "Б"), "В");
        testsupport::addAforizm(db, node, QStringLiteral("Я"), stored);
        Run run = runTool({"random", db, "--width", QString::number(width)});
        QCOMPARE(run.code, 0);
        // Every output ends with a newline after the author line.
        QCOMPARE(run.out, shown + QLatin1Char('\n'));
    }

    // Without --width: the terminal's width, which for a pipe is $COLUMNS.
    void randomTakesColumnsWhenNotATerminal()
    {
        QTemporaryDir dir;
        const QString db = newCollection(dir, QStringLiteral("MAIN.DB"));
        const qint64 node = testsupport::addNode(
            db, testsupport::addSubsection(db, testsupport::addSection(db, "А"), "Б"), "В");
        testsupport::addAforizm(db, node, {}, QStringLiteral("раз два три"));
        // A bare QProcess is used so that the environment can be set. Its standard output is a
        // pipe, not a terminal.
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // At 8 columns, "раз два" (7) fits and "раз два три" (11) does not.
        env.insert(QStringLiteral("COLUMNS"), QStringLiteral("8"));
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(AFORIZM_DB_TOOL), {"random", db});
        QVERIFY(tool.waitForFinished(60000));
        // The author is NULL, so no "— " line follows the text.
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()), QStringLiteral("раз два\nтри\n"));
    }

    // csv and json carry the catalogue with each row, so the whole collection round-trips exactly.
    // fortune and text are exported and imported for one node named on the command line, and they
    // are compared without the source and without telling NULL from empty.
    void exportImportRoundTrip_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("wholeCatalogue"); // else one node, named again on import
        QTest::newRow("csv") << "csv" << true;
        QTest::newRow("json") << "json" << true;
        QTest::newRow("fortune") << "fortune" << false;
        QTest::newRow("text") << "text" << false;
    }
    void exportImportRoundTrip()
    {
        QFETCH(QString, format);
        QFETCH(bool, wholeCatalogue);
        QTemporaryDir dir;
        const QString from = newCollection(dir, QStringLiteral("FROM.DB"));
        // The names hold a comma, double quotes, an apostrophe and an emoji, to stress quoting in
        // the catalogue columns. Two nodes share the section Мудрость.
        const QString names[][3] = {{"Мудрость", "Жизнь, \"и\" смерть", "O'Henry"},
                                    {"Мудрость", "Жизнь", "Время"},
                                    {"Юмор 😀", "Шутки", "Разное"}};
        QList<qint64> nodes;
        for (const auto& name : names)
            nodes.append(testsupport::addNode(
                from,
                testsupport::addSubsection(from, testsupport::addSection(from, name[0]), name[1]),
                name[2]));
        // i counts the aphorisms placed under reachable nodes: 7 sayings × 3 nodes = 21 for the
        // whole catalogue, or 7 for one node. The comma operator makes `++i` part of the guarded
        // statement, so skipped pairs are not counted.
        int i = 0;
        for (const Saying& saying : awkwardSayings())
            for (qint64 node : nodes)
                if (wholeCatalogue || node == nodes[0])
                    testsupport::addAforizm(
                        from, node, saying.author.isNull() ? QVariant() : saying.author,
                        saying.text, saying.source.isNull() ? QVariant() : saying.source),
                        ++i;
        // Node 4242 does not exist. The export skips this aphorism and reports it on stderr.
        testsupport::addAforizm(from, 4242, QStringLiteral("Потерянный"), QStringLiteral("x"));

        const QString file = dir.filePath(QStringLiteral("out.") + format);
        QStringList exportArgs{"export", from, "--format", format, "--output", file};
        if (!wholeCatalogue)
            exportArgs << "--section" << names[0][0] << "--sub1" << names[0][1] << "--sub2"
                       << names[0][2];
        Run exported = runTool(exportArgs);
        QCOMPARE(exported.code, 0);
        // The report is checked only for the whole export, because a one-node filter excludes the
        // orphan anyway.
        if (wholeCatalogue)
            QVERIFY2(exported.err.contains(QStringLiteral("1 aphorism(s) not reachable")),
                     qPrintable(exported.err));
        // Standard output carries the same bytes.
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        // resize(4) keeps "export from --format fmt" and drops --output and any filter. The filter
        // is added back so that standard output carries the same selection as the file.
        exportArgs.resize(4);
        if (!wholeCatalogue)
            exportArgs << "--section" << names[0][0] << "--sub1" << names[0][1] << "--sub2"
                       << names[0][2];
        QProcess tool;
        tool.start(QStringLiteral(AFORIZM_DB_TOOL), exportArgs);
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.readAllStandardOutput(), bytes);

        // fortune's own indexer counts the records.
        const QString strfile = QStandardPaths::findExecutable(QStringLiteral("strfile"));
        // strfile is optional, and this check is skipped when it is absent. Its count must equal
        // i.
        if (format == QLatin1String("fortune") && !strfile.isEmpty()) {
            QProcess index;
            index.start(strfile, {file, dir.filePath(QStringLiteral("out.dat"))});
            QVERIFY(index.waitForFinished(60000));
            const QString said = QString::fromUtf8(index.readAllStandardOutput());
            QVERIFY2(said.contains(QStringLiteral("There were %1 strings").arg(i)),
                     qPrintable(said));
        }

        const QString into = newCollection(dir, QStringLiteral("INTO.DB"));
        // The text layout is read back by the import format named "export".
        QStringList importArgs{"import", into, "--format",
                               format == QLatin1String("text") ? QStringLiteral("export") : format};
        if (!wholeCatalogue)
            importArgs << "--section" << names[0][0] << "--sub1" << names[0][1] << "--sub2"
                       << names[0][2];
        // The file goes last, after any filter options.
        Run imported = runTool(importArgs << file);
        QCOMPARE(imported.code, 0);
        // The count equals i because the unreachable aphorism was never exported.
        QCOMPARE(testsupport::scalar(into, "SELECT count(*) FROM TB4").toInt(), i);

        QStringList expected = catalogue(from, wholeCatalogue);
        // It was added last, so it has the highest key and sorts last.
        expected.removeLast(); // the unreachable one
        if (!wholeCatalogue)   // line-based formats: line ends as LF
            expected.replaceInStrings(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(catalogue(into, wholeCatalogue), expected);
        // TB2 holds the three nodes of the whole catalogue, or only the node named on import.
        QCOMPARE(testsupport::scalar(into, "SELECT count(*) FROM TB2").toInt(),
                 wholeCatalogue ? 3 : 1);
    }

    // The csv is what sqlite3's csv mode writes for the same rows (RFC 4180
    // with CR LF line ends), so anything that reads one reads the other.
    void csvMatchesSqliteShell()
    {
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        // Skipped, not failed, when the shell cannot be found.
        if (shell.isEmpty())
            QSKIP("sqlite3 is not installed (scripts/setup.sh installs it)");
        QTemporaryDir dir;
        const QString db = newCollection(dir, QStringLiteral("MAIN.DB"));
        // The node name contains a comma, so csv must quote it.
        const qint64 node = testsupport::addNode(
            db, testsupport::addSubsection(db, testsupport::addSection(db, "A b"), "plain"),
            "С,запятой");
        for (const Saying& saying : awkwardSayings())
            testsupport::addAforizm(db, node, saying.author.isNull() ? QVariant() : saying.author,
                                    saying.text,
                                    saying.source.isNull() ? QVariant() : saying.source);
        // An empty text rather than NULL, to compare how both writers render it.
        testsupport::addAforizm(db, node, QStringLiteral("plain"), QString(""));
        QProcess sqlite;
        // sqlite3 in csv mode with a header and CR LF line ends. The column aliases spell the
        // tool's header and NMB4 becomes key. Inner joins suffice because every row here is
        // reachable.
        sqlite.start(shell,
                     {"-csv", "-header", "-newline", "\r\n", db,
                      "SELECT GROUP1 AS section, GROUP2 AS sub1, GROUP3 AS sub2, AUTHOR AS "
                      "author, AFORIZM AS text, SOURCE AS source, NMB4 AS key FROM TB4 JOIN TB2 "
                      "USING (NMB3) JOIN TB1 USING (NMB2) JOIN TB0 USING (NMB1) ORDER BY NMB4"});
        QVERIFY(sqlite.waitForFinished(60000));
        QProcess tool;
        // With no --format and no --output, the export writes csv to standard output, which is
        // what the comparison relies on.
        tool.start(QStringLiteral(AFORIZM_DB_TOOL), {"export", db});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.readAllStandardOutput(), sqlite.readAllStandardOutput());
    }

    // A csv of megabytes is read in pieces: quotes, line breaks and
    // characters of several bytes fall on every kind of boundary.
    void csvImportOfALargeFile()
    {
        QTemporaryDir dir;
        const QString db = newCollection(dir, QStringLiteral("MAIN.DB"));
        const QString file = dir.filePath(QStringLiteral("big.csv"));
        // The texts in the order they are written, to compare against the stored rows sorted by
        // key.
        QStringList texts;
        {
            QFile csv(file);
            QVERIFY(csv.open(QIODevice::WriteOnly));
            csv.write("section,sub1,sub2,author,text,source,key\r\n");
            for (int i = 0; i < 4000; ++i) {
                // Each text holds a comma, quotes, CR LF and an emoji, followed by 0 to 612 copies
                // of "ж". Record lengths therefore vary, and the 1 MB read boundaries fall at many
                // different offsets inside records.
                QString text = QStringLiteral("Строка %1, \"в кавычках\",\r\n😀 ").arg(i);
                text += QString(i % 613, QChar(u'ж')) + QStringLiteral(" конец \"\"");
                texts.append(text);
                QString quoted = text;
                // Doubling the quotes inside a quoted field follows RFC 4180.
                quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
                // sub1 "Под, 1" is quoted for its comma. sub2 cycles through 7 values, author and
                // source are empty, and key is i.
                csv.write(QStringLiteral("Раздел,\"Под, 1\",Узел %1,,\"%2\",,%3\r\n")
                              .arg(i % 7)
                              .arg(quoted)
                              .arg(i)
                              .toUtf8());
            }
            // The size check passes only once the file exceeds 2 MiB, so it spans three or more
            // reads. The enclosing block closes the file before the import.
            QVERIFY(csv.size() > 2 * (1 << 20)); // the tool reads 1 MB at a time
        }
        Run run = runTool({"import", db, "--format", "csv", file});
        QCOMPARE(run.code, 0);
        QStringList stored;
        for (const QVariantList& row :
             testsupport::rows(db, QStringLiteral("SELECT AFORIZM FROM TB4 ORDER BY NMB4")))
            stored.append(row[0].toString());
        QCOMPARE(stored, texts);
        // Seven distinct sub2 names give seven nodes.
        QCOMPARE(testsupport::scalar(db, "SELECT count(*) FROM TB2").toInt(), 7);
    }

    void importOfBadTableChangesNothing_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        const QByteArray header = "section,sub1,sub2,author,text,source,key\r\n";
        QTest::newRow("unclosed quote") << "csv" << header + "a,b,c,d,\"never closed\r\n"
                                        << "not closed";
        // The header lacks sub2 and uses LF line ends. The first missing required column is the
        // one reported.
        QTest::newRow("missing column")
            << "csv" << QByteArray("section,sub1,author,text\na,b,c,d\n") << "no column \"sub2\"";
        QTest::newRow("short row") << "csv" << header + "a,b,c,d,e,f,1\r\na,b\r\n"
                                   << ":3: 2 field(s)";
        QTest::newRow("no section") << "csv" << header + ",b,c,d,e,f,1\r\n"
                                    << "no usable section";
        QTest::newRow("stray quote") << "csv" << header + "a,b\"x,c,d,e,f,1\r\n"
                                     << "quote";
        QTest::newRow("json not an array")
            << "json" << QByteArray("{\"section\":\"a\"}") << "an array";
        QTest::newRow("json number as text")
            << "json"
            << QByteArray("[{\"section\":\"a\",\"sub1\":\"b\",\"sub2\":\"c\",\"text\":5}]")
            << "neither text nor null";
        QTest::newRow("json broken") << "json" << QByteArray("[{\"section\":") << "not valid JSON";
        // A pair is a character; an escaped backslash before "ud800" is no
        // escape; half a pair alone is refused, by its line.
        QTest::newRow("json half a character")
            << "json"
            << QByteArray(
                   "[\n{\"section\":\"a\",\"sub1\":\"b\",\"sub2\":\"c\",\"text\":"
                   "\"\\ud83d\\ude00 \\\\ud800\"},\n{\"section\":\"a\",\"sub1\":\"b\",\"sub2\":"
                   "\"c\",\"text\":\"half \\udc00\"}\n]\n")
            << "bad.json:3: \\udc00 is half of a character";
    }
    // A good file and a bad one go into one import. It must fail with status 1 and leave the
    // collection byte for byte as it was, so the good file's row is not kept either.
    void importOfBadTableChangesNothing()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString db = newCollection(dir, QStringLiteral("MAIN.DB"));
        const QString good = dir.filePath(QStringLiteral("good.") + format);
        const QString bad = dir.filePath(QStringLiteral("bad.") + format);
        // The good csv has only four columns and LF line ends, so author, source and key can be
        // left out.
        for (const auto& [path, bytes] :
             {std::pair{good, format == QLatin1String("csv")
                                  ? QByteArray("section,sub1,sub2,text\nа,б,в,г\n")
                                  : QByteArray("[{\"section\":\"а\",\"sub1\":\"б\",\"sub2\":"
                                               "\"в\",\"text\":\"г\"}]")},
              std::pair{bad, content}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // A hash of the file's bytes, compared after the failed import.
        const QByteArray before = testsupport::fileHash(db);
        Run run = runTool({"import", db, "--format", format, good, bad});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(testsupport::fileHash(db), before);
    }

    void checkFindsAndRefilesOrphans()
    {
        QTemporaryDir dir;
        const QString db = newCollection(dir, QStringLiteral("MAIN.DB"));
        const qint64 section = testsupport::addSection(db, QStringLiteral("Мудрость"));
        const qint64 sub = testsupport::addSubsection(db, section, QStringLiteral("Жизнь"));
        const qint64 node = testsupport::addNode(db, sub, QStringLiteral("Время"));
        testsupport::addAforizm(db, node, QStringLiteral("Виден"), QStringLiteral("На месте"));
        // A collection with one fully filed aphorism passes with status 0.
        Run clean = runTool({"check", db});
        QCOMPARE(clean.code, 0);
        QVERIFY2(clean.out.contains(QStringLiteral("reaches every aphorism")),
                 qPrintable(clean.out));

        // Orphans of every level, as a crash or another program leaves them.
        testsupport::addAforizm(db, 77, QStringLiteral("Без узла"), QStringLiteral("Один"));
        // Together with the previous aphorism this gives "node key 77: 2". The NULL key below is
        // reported as "none", for 3 in all.
        testsupport::addAforizm(db, 77, {}, QStringLiteral("Два"));
        testsupport::addAforizm(db, QVariant(), {}, QStringLiteral("Без ключа"));
        // A node whose subsection 55 does not exist, holding one aphorism.
        const qint64 lostSub2 = testsupport::addNode(db, 55, QStringLiteral("Сирота 2"));
        testsupport::addAforizm(db, lostSub2, {}, QStringLiteral("В сироте 2"));
        // A subsection whose section 33 does not exist, with its own node and aphorism inside.
        const qint64 lostSub1 = testsupport::addSubsection(db, 33, QStringLiteral("Сирота 1"));
        testsupport::addAforizm(db, testsupport::addNode(db, lostSub1, QStringLiteral("Внутри")),
                                {}, QStringLiteral("В сироте 1"));
        // A snapshot taken to prove that a plain check writes nothing.
        const QStringList before = catalogue(db);

        Run found = runTool({"check", db});
        // Finding orphans gives status 1.
        QCOMPARE(found.code, 1);
        for (const char* line :
             {"3 aphorism(s) filed under a node that does not exist", "node key 77: 2 aphorism(s)",
              "node key none: 1 aphorism(s)", "1 subsection(s) 2 whose subsection 1 does not exist",
              "«Сирота 2» (key 2, subsection 1 key 55): 1 aphorism(s)",
              "1 subsection(s) 1 whose section does not exist",
              "«Сирота 1» (key 2, section key 33): 1 subsection(s) 2, 1 aphorism(s)"})
            QVERIFY2(found.out.contains(QString::fromUtf8(line)),
                     qPrintable(line + QStringLiteral("\n") + found.out));
        QCOMPARE(catalogue(db), before); // a check alone writes nothing

        // --refile still returns 1 because it found problems. The next plain check returns 0.
        Run refiled = runTool({"check", db, "--refile"});
        QCOMPARE(refiled.code, 1);
        QVERIFY2(refiled.out.contains(
                     QStringLiteral("re-filed under «Без раздела» / «Найденные» / «Найденные»: 3 "
                                    "aphorism(s), 1 subsection(s) 2, 1 subsection(s) 1")),
                 qPrintable(refiled.out));
        QCOMPARE(runTool({"check", db}).code, 0);
        const QString lost = QStringLiteral("Без раздела/Найденные/Найденные");
        // The orphan aphorisms go into the new node "Найденные". The orphan node keeps its name
        // under the new subsection, and the orphan subsection keeps its own node "Внутри" under
        // the new section. Key order is unchanged.
        QCOMPARE(catalogue(db),
                 (QStringList{"Мудрость/Жизнь/Время|Виден|На месте|∅", lost + "|Без узла|Один|∅",
                              lost + "|∅|Два|∅", lost + "|∅|Без ключа|∅",
                              "Без раздела/Найденные/Сирота 2|∅|В сироте 2|∅",
                              "Без раздела/Сирота 1/Внутри|∅|В сироте 1|∅"}));
        // Once there, the node is reused.
        testsupport::addAforizm(db, 88, {}, QStringLiteral("Ещё один"));
        QCOMPARE(runTool({"check", db, "--refile"}).code, 1);
        // Two sections, Мудрость and "Без раздела": the second re-file created no new section.
        QCOMPARE(testsupport::scalar(db, "SELECT count(*) FROM TB0").toInt(), 2);
        QCOMPARE(catalogue(db).last(), lost + QStringLiteral("|∅|Ещё один|∅"));
    }

    void checkReportsDamageAndErrors()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("MAIN.DB"));
        // The tool builds a collection large enough to span many pages.
        QCOMPARE(runTool({"generate", db, "--aphorisms", "3000", "--nodes", "10"}).code, 0);
        {
            // Garbage over the middle of a page of the table's tree.
            QFile file(db);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The file must be larger than 40 pages of 4096 bytes. Writing at 20×4096+8, the 3000
            // bytes end inside that same page (8+3000 < 4096).
            QVERIFY(file.size() > 40 * 4096);
            QVERIFY(file.seek(20 * 4096 + 8));
            file.write(QByteArray(3000, '\x5a'));
        }
        // Damage is reported with status 1, and --refile then changes nothing.
        Run damaged = runTool({"check", db, "--refile"});
        QCOMPARE(damaged.code, 1);
        QVERIFY2(damaged.out.contains(QStringLiteral("the file is damaged")),
                 qPrintable(damaged.out));
        QVERIFY(damaged.out.contains(QStringLiteral("nothing was re-filed")));

        // A file of 8192 'x' that is not a database, and a path that does not exist. Both are
        // errors with status 2, unlike findings (status 1).
        const QString notDb = dir.filePath(QStringLiteral("notes.txt"));
        {
            QFile file(notDb);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'x'));
        }
        for (const QString& path : {notDb, dir.filePath(QStringLiteral("missing.db"))}) {
            Run error = runTool({"check", path});
            QCOMPARE(error.code, 2);
            QVERIFY(!error.err.isEmpty());
        }
        // Checking a missing path must not create it.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing.db"))));
    }

    void exportFailsCleanly()
    {
        QTemporaryDir dir;
        const QString db = newCollection(dir, QStringLiteral("MAIN.DB"));
        // An unknown format is a usage error, status 2.
        Run badFormat = runTool({"export", db, "--format", "xml"});
        QCOMPARE(badFormat.code, 2);
        // A folder that does not exist makes the write fail with status 1.
        Run noFolder = runTool({"export", db, "--output", dir.filePath("нет/out.csv")});
        QCOMPARE(noFolder.code, 1);
        QVERIFY(noFolder.err.contains(QStringLiteral("cannot write")));
        // Never over the collection, under whatever name.
        const QByteArray before = testsupport::fileHash(db);
        // QFile::link makes a symbolic link. The link, "./MAIN.DB" and the plain path all name the
        // collection file and must all be refused.
        QVERIFY(QFile::link(db, dir.filePath(QStringLiteral("link.db"))));
        for (const QString& output : {db, dir.filePath(QStringLiteral("link.db")),
                                      dir.filePath(QStringLiteral("./MAIN.DB"))}) {
            Run over = runTool({"export", db, "--output", output});
            QCOMPARE(over.code, 1);
            QVERIFY2(over.err.contains(QStringLiteral("the collection itself")),
                     qPrintable(over.err));
        }
        QCOMPARE(testsupport::fileHash(db), before);
        // A device is written to, never replaced by a file (as root, a
        // file renamed over /dev/null would take its place); its errors
        // are told.
        Run toNull = runTool({"export", db, "--output", "/dev/null"});
        QCOMPARE(toNull.code, 0);
        Run toFull = runTool({"export", db, "--output", "/dev/full"});
        QCOMPARE(toFull.code, 1);
        QVERIFY2(toFull.err.contains(QStringLiteral("cannot write")), qPrintable(toFull.err));
        // Both paths must still be character devices afterwards, so no regular file took their
        // place.
        for (const char* device : {"/dev/null", "/dev/full"}) {
            struct stat st = {};
            QCOMPARE(::stat(device, &st), 0);
            QVERIFY2(S_ISCHR(st.st_mode), device);
        }
        // An empty collection exports a header, or an empty array.
        QCOMPARE(runTool({"export", db}).out,
                 QStringLiteral("section,sub1,sub2,author,text,source,key\r\n"));
        QCOMPARE(runTool({"export", db, "--format", "json"}).out, QStringLiteral("[]\n"));
    }

    // Texts that fortune or the text layout would split or change when read
    // back are written anyway, and counted on stderr.
    // An export that runs out of room says why, in the words of the system,
    // and leaves no file behind: a file system that fills up, and a limit
    // on the size of a file.
    void exportOutOfRoomSaysWhy_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("message");
        // Each message is compared as a prefix, so any detail that follows is not checked.
        QTest::newRow("a full disk") << true << "cannot write: the disk is full (";
        QTest::newRow("a file-size limit") << false << "cannot write: File too large";
    }

    void exportOutOfRoomSaysWhy()
    {
        QFETCH(bool, fullDisk);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString db = newCollection(dir, QStringLiteral("MAIN.DB"));
        // The collection holds more than 64 KiB of export, which both the 64k file system and the
        // 64 KiB file-size limit below need in order to fail.
        testsupport::addManyAforizms(db, testsupport::addTwoSections(db).first(), 400, 300);
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        QProcess tool;
        // Mounting needs root rights, so elsewhere this row is skipped.
        if (fullDisk) {
            // A small file system of its own; root only.
            if (QProcess::execute(QStringLiteral("mount"),
                                  {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                   QStringLiteral("-o"), QStringLiteral("size=64k"),
                                   QStringLiteral("tmpfs"), folder}) != 0)
                QSKIP("cannot mount a small file system here");
        } else {
            // The modifier runs in the child before exec. It sets the soft and hard file-size
            // limits to 64 KiB and ignores SIGXFSZ, so that an oversized write returns EFBIG
            // instead of killing the process.
            tool.setChildProcessModifier([] {
                const rlimit limit = {64 * 1024, 64 * 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                std::signal(SIGXFSZ, SIG_IGN);
            });
        }
        // The guard unmounts even when a QVERIFY returns early.
        const auto unmount = qScopeGuard([&] {
            if (fullDisk)
                QProcess::execute(QStringLiteral("umount"), {folder});
        });
        const QString output = folder + QStringLiteral("/all.csv");
        tool.start(QStringLiteral(AFORIZM_DB_TOOL), {"export", db, "--output", output});
        QVERIFY(tool.waitForFinished(60000));
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QCOMPARE(tool.exitCode(), 1);
        // The error names the output path, then the reason.
        QVERIFY2(err.contains(output + QStringLiteral(": ") + message), qPrintable(err));
        // Not even a hidden file may be left in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void lineFormatsSayWhatTheyCannotKeep_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("exact");
        // A line that is only "%" and a last line starting with "--" must both be reported. A
        // plain two-line text must not.
        QTest::newRow("fortune, a line of %") << "fortune"
                                              << "До\n%\nпосле" << false;
        QTest::newRow("fortune, last line --") << "fortune"
                                               << "Текст\n-- не автор" << false;
        QTest::newRow("fortune, plain") << "fortune"
                                        << "Текст\nв две строки" << true;
        // An empty line inside a text must be reported in the text layout.
        QTest::newRow("text, an empty line") << "text"
                                             << "Абзац\n\nещё абзац" << false;
        QTest::newRow("text, plain") << "text"
                                     << "Текст\nв две строки" << true;
    }
    void lineFormatsSayWhatTheyCannotKeep()
    {
        QFETCH(QString, format);
        QFETCH(QString, stored);
        QFETCH(bool, exact);
        QTemporaryDir dir;
        const QString db = newCollection(dir, QStringLiteral("MAIN.DB"));
        const qint64 node = testsupport::addNode(
            db, testsupport::addSubsection(db, testsupport::addSection(db, "А"), "Б"), "В");
        testsupport::addAforizm(db, node, {}, stored);
        Run run = runTool({"export", db, "--format", format});
        QCOMPARE(run.code, 0);
        // The text is written as it is, even when it is reported.
        QVERIFY(run.out.contains(stored));
        // The warning appears only for the rows marked as not exact.
        QCOMPARE(run.err.contains(QStringLiteral("1 aphorism(s) hold lines that this format cannot "
                                                 "give back exactly")),
                 !exact);
    }

    // What a command prints going nowhere (a full disk behind standard
    // output) is a failure with the reason, never status 0.
    void outputToAFullDeviceFails_data()
    {
        QTest::addColumn<QStringList>("args");
        // "DB" is a placeholder, replaced with the collection's path below. --help needs no
        // collection.
        QTest::newRow("random") << QStringList{QStringLiteral("random"), QStringLiteral("DB")};
        QTest::newRow("backups") << QStringList{QStringLiteral("backups"), QStringLiteral("DB")};
        QTest::newRow("help") << QStringList{QStringLiteral("--help")};
    }

    void outputToAFullDeviceFails()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        const QString db = newCollection(dir, QStringLiteral("MAIN.DB"));
        testsupport::addTwoSections(db, QStringLiteral("Текст."));
        args.replaceInStrings(QRegularExpression(QStringLiteral("^DB$")), db);
        QProcess tool;
        // Every write to /dev/full fails. The tool must return 1 and give the reason, not status
        // 0.
        tool.setStandardOutputFile(QStringLiteral("/dev/full"));
        tool.start(QStringLiteral(AFORIZM_DB_TOOL), args);
        QVERIFY(tool.waitForFinished(60000));
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("cannot write to standard output: ")),
                 qPrintable(err));
    }

    void versionAndUnknownOptions()
    {
        Run version = runTool({"--version"});
        QCOMPARE(version.code, 0);
        QVERIFY(version.out.startsWith(QStringLiteral("aforizm-db ")));
        // An unknown option is a usage error, status 2.
        Run unknown = runTool({"random", "x.db", "--colour", "red"});
        QCOMPARE(unknown.code, 2);
        QVERIFY(unknown.err.contains(QStringLiteral("unknown option --colour")));
        // "--day=1", with a value attached to --day, is refused with status 2 as well.
        QCOMPARE(runTool({"random", "x.db", "--day=1"}).code, 2);
    }
};

// QTEST_GUILESS_MAIN builds main() on a core application, so no display is needed.
QTEST_GUILESS_MAIN(TstDbToolOut)
#include "tst_dbtool_out.moc"
