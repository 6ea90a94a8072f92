// LIKE, lower() and upper() on the program's connection know every
// alphabet. LIKE is checked through SQL against a matcher written here in
// another way (Qt's case folding and a regular expression built from the
// pattern); the cases where SQLite's rules, not the letters, decide have
// their answers written out.
#include "data/dataset/Connection.h"
#include "data/dataset/StatementLimits.h"

#include "tests/support/Fixture.h"

#include <sqlite3.h>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <optional>

using namespace data;

namespace {

// The reference: a LIKE pattern as a regular expression over case-folded
// text. nullopt for a pattern that ends in a lone escape character, which
// matches nothing.
std::optional<QRegularExpression> referencePattern(const QString& pattern, const QString& escape)
{
    const QList<uint> chars = pattern.toUcs4();
    const uint esc = escape.isEmpty() ? 0 : escape.toUcs4().at(0);
    QString rx = QStringLiteral("\\A");
    for (qsizetype i = 0; i < chars.size(); ++i) {
        uint c = chars[i];
        if (esc != 0 && c == esc) {
            if (++i == chars.size())
                return std::nullopt;
            c = chars[i];
        } else if (c == '%') {
            rx += QStringLiteral(".*");
            continue;
        } else if (c == '_') {
            rx += QLatin1Char('.');
            continue;
        }
        const char32_t one = char32_t(c);
        rx += QRegularExpression::escape(QString::fromUcs4(&one, 1).toCaseFolded());
    }
    rx += QStringLiteral("\\z");
    return QRegularExpression(rx, QRegularExpression::DotMatchesEverythingOption);
}

bool referenceLike(const QString& text, const QString& pattern, const QString& escape)
{
    const auto rx = referencePattern(pattern, escape);
    return rx && rx->match(text.toCaseFolded()).hasMatch();
}

struct World
{
    testsupport::TempCollection files;
    Connection conn{QStringLiteral("FCONNECT")};
    World()
    {
        conn.SetDatabase(files.path());
        conn.Open();
    }

    // Runs a one-row, one-column statement with the given parameters (a
    // QByteArray binds a BLOB, a null QVariant NULL) and returns the value:
    // an int, a QString, a QByteArray, a null QVariant, or "error: <message>".
    QVariant value(const char* sql, const QVariantList& params = {}) const
    {
        sqlite3* db = conn.Handle();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
        for (int i = 0; i < params.size(); ++i) {
            const QVariant& p = params[i];
            if (p.isNull()) {
                sqlite3_bind_null(stmt, i + 1);
            } else if (p.typeId() == QMetaType::QByteArray) {
                const QByteArray b = p.toByteArray();
                sqlite3_bind_blob(stmt, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            } else {
                const QByteArray t = p.toString().toUtf8();
                sqlite3_bind_text(stmt, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            }
        }
        QVariant out;
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) {
            out = QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            switch (sqlite3_column_type(stmt, 0)) {
            case SQLITE_INTEGER:
                out = sqlite3_column_int(stmt, 0);
                break;
            case SQLITE_TEXT:
                out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                        sqlite3_column_bytes(stmt, 0));
                break;
            case SQLITE_BLOB:
                out = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                                 sqlite3_column_bytes(stmt, 0));
                break;
            default:
                break;
            }
        }
        sqlite3_finalize(stmt);
        return out;
    }
};

} // namespace

class TestUnicodeLike : public QObject
{
    Q_OBJECT
private slots:
    void matchesAsTheReference_data();
    void matchesAsTheReference();
    void keepsSqliteRules_data();
    void keepsSqliteRules();
    void patternAndEscapeChangingPerRow();
    void agreesWithTheReferenceOnRandomPatterns();
    void longTextsCostTheirLength_data();
    void longTextsCostTheirLength();
    void stopsWhenTheUserAsks();
};

namespace {

// Every chance a watch has to ask is taken while it lives: what the LIKE
// does between two questions is then counted by the questions.
struct PollAtEveryChance
{
    PollAtEveryChance() { StatementWatch::SetPollIntervalForTesting(0); }
    ~PollAtEveryChance()
    {
        StatementWatch::SetPollIntervalForTesting(StatementWatch::kPollIntervalMs);
    }
};

// Runs a one-value statement under a watch that counts its questions and
// answers `stop`; returns SQLite's result code of the step, the value in
// `value` and the questions in `polls`.
int runWatched(World& w, const QString& sql, bool stop, int& value, int& polls, int& vmSteps)
{
    polls = 0;
    StatementWatch watch(&w.conn, [&] {
        ++polls;
        return stop;
    });
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(w.conn.Handle(), text.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return -1;
    const int rc = sqlite3_step(stmt);
    value = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    vmSteps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0);
    sqlite3_finalize(stmt);
    if (stop && !watch.TakeStopped())
        return -2;
    return rc;
}

} // namespace

void TestUnicodeLike::matchesAsTheReference_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("escape"); // empty: no ESCAPE clause
    QTest::addColumn<bool>("expected");

    const struct
    {
        const char* name;
        const char* text;
        const char* pattern;
        const char* escape;
        bool expected;
    } cases[] = {
        {"Cyrillic capital in the text", "Жизнь прекрасна", "%жизнь%", "", true},
        {"Cyrillic capitals in the pattern", "вся жизнь", "%ЖИЗНЬ", "", true},
        {"Cyrillic other word", "Жизнь", "жизни", "", false},
        {"Latin both cases", "Life is LOVE", "%love%", "", true},
        {"Latin capital pattern", "love", "LOVE", "", true},
        {"Ё and ё", "Ёлка", "ёлка", "", true},
        {"ё is not е", "Ёлка", "елка", "", false},
        {"Greek", "ΣΟΦΊΑ", "σοφία", "", true},
        {"Greek final sigma folds to sigma", "ΛΌΓΟΣ", "λόγος", "", true},
        {"Kelvin sign is a k", "\u212Aм", "kм", "", true},
        {"% at the start", "абв", "%в", "", true},
        {"% in the middle", "абв", "а%в", "", true},
        {"% at the end", "абв", "аб%", "", true},
        {"% does not skip the start", "абв", "б%", "", false},
        {"% matches nothing", "ав", "а%в", "", true},
        {"%% is one run", "аXв", "а%%в", "", true},
        {"% backtracks", "абабв", "%аб%в", "", true},
        {"% backtracks and fails", "абабг", "%аб%в", "", false},
        {"_ at the start", "абв", "_бв", "", true},
        {"_ in the middle", "абв", "а_в", "", true},
        {"_ at the end", "абв", "аб_", "", true},
        {"_ is exactly one", "абв", "____", "", false},
        {"_ against a two-byte character", "ж", "_", "", true},
        {"_ against a four-byte character", "😀", "_", "", true},
        {"a four-byte character is one", "😀", "__", "", false},
        {"_ between four-byte", "a😀b", "a_b", "", true},
        {"%_ needs one", "", "%_", "", false},
        {"_% needs one", "ж", "_%", "", true},
        {"empty both", "", "", "", true},
        {"empty pattern", "а", "", "", false},
        {"empty text, %", "", "%", "", true},
        {"empty text, _", "", "_", "", false},
        {"ESCAPE %", "100%", "100!%", "!", true},
        {"ESCAPE % is literal", "1000", "100!%", "!", false},
        {"ESCAPE _", "а_б", "а!_б", "!", true},
        {"ESCAPE _ is literal", "аxб", "а!_б", "!", false},
        {"ESCAPE itself", "а!б", "а!!б", "!", true},
        {"ESCAPE before a letter", "Аб", "!а%", "!", true},
        {"lone ESCAPE at the end", "а!", "а!", "!", false},
        {"ESCAPE Cyrillic", "а%", "аж%", "ж", true},
        {"ESCAPE is %", "а%б", "а%%б", "%", true},
        {"ESCAPE is %, no run left", "аxб", "а%%б", "%", false},
        {"ESCAPE is _", "а_б", "а__б", "_", true},
        {"ESCAPE is _, % still runs", "аб_в", "%__в", "_", true},
        {"line breaks are characters", "любовь\nжизнь", "любовь_жизнь", "", true},
    };
    for (const auto& c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.text) << QString::fromUtf8(c.pattern)
                              << QString::fromUtf8(c.escape) << c.expected;
    }
    // Parts with "_" longer than 64 characters are searched another way.
    const QString pairs = QStringLiteral("аб").repeated(40);
    const QString anyPairs = QStringLiteral("а_").repeated(40);
    QTest::newRow("_ in a long part")
        << u"ж"_qs + pairs + u"в"_qs << u"%"_qs + anyPairs + u"в%"_qs << QString() << true;
    QTest::newRow("_ in a long part, one short")
        << u"ж"_qs + pairs.mid(2) + u"в"_qs << u"%"_qs + anyPairs + u"в%"_qs << QString() << false;
}

void TestUnicodeLike::matchesAsTheReference()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, escape);
    QFETCH(bool, expected);

    QCOMPARE(referenceLike(text, pattern, escape), expected);
    World w;
    const QVariant got = escape.isEmpty()
                             ? w.value("SELECT ?1 LIKE ?2", {text, pattern})
                             : w.value("SELECT ?1 LIKE ?2 ESCAPE ?3", {text, pattern, escape});
    QCOMPARE(got, QVariant(expected ? 1 : 0));
    // The same through the function's own name, arguments swapped as the
    // operator swaps them.
    const QVariant viaFunction = escape.isEmpty()
                                     ? w.value("SELECT like(?2, ?1)", {text, pattern})
                                     : w.value("SELECT like(?2, ?1, ?3)", {text, pattern, escape});
    QCOMPARE(viaFunction, got);
}

// NULLs, errors, BLOBs and bytes that are not UTF-8, and the neighbours
// that stay as SQLite has them.
void TestUnicodeLike::keepsSqliteRules_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QVariant>("expected");

    const QVariant null;
    const auto blob = [](const char* hex) { return QVariant(QByteArray::fromHex(hex)); };
    QTest::newRow("NULL text") << "SELECT ?1 LIKE 'a'" << QVariantList{null} << null;
    QTest::newRow("NULL pattern") << "SELECT 'a' LIKE ?1" << QVariantList{null} << null;
    QTest::newRow("NULL escape") << "SELECT 'a' LIKE 'a' ESCAPE ?1" << QVariantList{null} << null;
    QTest::newRow("escape of two characters")
        << "SELECT 'a' LIKE 'a' ESCAPE 'ab'" << QVariantList{}
        << QVariant(QStringLiteral("error: ESCAPE expression must be a single character"));
    QTest::newRow("empty escape") << "SELECT 'a' LIKE 'a' ESCAPE ''" << QVariantList{}
                                  << QVariant(QStringLiteral(
                                         "error: ESCAPE expression must be a single character"));
    QTest::newRow("escape of one two-byte character")
        << "SELECT 'ж%' LIKE 'жж%' ESCAPE 'ж'" << QVariantList{} << QVariant(1);
    QTest::newRow("BLOB holding UTF-8 is text")
        << "SELECT ?1 LIKE '%жизнь%'" << QVariantList{blob("d096d0b8d0b7d0bdd18c")} << QVariant(1);
    QTest::newRow("stray byte B5 is no micro sign")
        << "SELECT ?1 LIKE 'µ'" << QVariantList{blob("b5")} << QVariant(0);
    QTest::newRow("stray byte B5 is no mu")
        << "SELECT ?1 LIKE 'μ'" << QVariantList{blob("b5")} << QVariant(0);
    QTest::newRow("a cut-off sequence is no letter")
        << "SELECT ?1 LIKE 'ã'" << QVariantList{blob("c341")} << QVariant(0);
    QTest::newRow("each byte of it is one character")
        << "SELECT ?1 LIKE '_a'" << QVariantList{blob("c341")} << QVariant(1);
    QTest::newRow("overlong form is no slash")
        << "SELECT ?1 LIKE '/'" << QVariantList{blob("c0af")} << QVariant(0);
    QTest::newRow("a stray byte equals itself")
        << "SELECT ?1 LIKE ?2" << QVariantList{blob("ff41"), blob("ff61")} << QVariant(1);
    QTest::newRow("integer as text") << "SELECT 123 LIKE '1_3'" << QVariantList{} << QVariant(1);
    QTest::newRow("GLOB stays exact")
        << "SELECT 'Жизнь' GLOB 'жизнь'" << QVariantList{} << QVariant(0);
    QTest::newRow("= stays exact") << "SELECT 'Жизнь' = 'жизнь'" << QVariantList{} << QVariant(0);
    QTest::newRow("lower") << "SELECT lower('ЖИЗНЬ, Ёж and LOVE')" << QVariantList{}
                           << QVariant(QStringLiteral("жизнь, ёж and love"));
    QTest::newRow("upper") << "SELECT upper('жизнь, ёж and love')" << QVariantList{}
                           << QVariant(QStringLiteral("ЖИЗНЬ, ЁЖ AND LOVE"));
    QTest::newRow("lower NULL") << "SELECT lower(NULL)" << QVariantList{} << null;
    QTest::newRow("lower of bytes not UTF-8 keeps them")
        << "SELECT hex(lower(?1))" << QVariantList{blob("c041ff")}
        << QVariant(QStringLiteral("C061FF"));
    QTest::newRow("upper of a number")
        << "SELECT upper(12)" << QVariantList{} << QVariant(QStringLiteral("12"));
}

void TestUnicodeLike::keepsSqliteRules()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QVariant, expected);
    World w;
    QCOMPARE(w.value(sql.toUtf8().constData(), params), expected);
}

// A column as the pattern or the escape gives a new pattern on every row;
// the one kept from the row before must not be used. And the pattern limit
// is SQLite's, with SQLite's message.
void TestUnicodeLike::patternAndEscapeChangingPerRow()
{
    World w;
    QCOMPARE(w.value("WITH p(t, pat, esc) AS (VALUES ('Аб', 'а%', '!'), ('Аб', 'б%', '!'), "
                     "('а%', 'а!%', '!'), ('а%', 'а!%', '%'), ('а%', 'а%%', '%')) "
                     "SELECT group_concat(t LIKE pat ESCAPE esc, '') FROM p"),
             QVariant(QStringLiteral("10101")));
    QCOMPARE(w.value("WITH p(t) AS (VALUES ('Жук'), ('жук'), ('Жуки')) "
                     "SELECT group_concat(t LIKE 'ЖУК', '') FROM p"),
             QVariant(QStringLiteral("110")));

    sqlite3_limit(w.conn.Handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 10);
    QCOMPARE(w.value("SELECT 'a' LIKE ?1", {QString(10, QLatin1Char('%'))}), QVariant(1));
    QCOMPARE(w.value("SELECT 'a' LIKE ?1", {QString(11, QLatin1Char('%'))}),
             QVariant(QStringLiteral("error: LIKE or GLOB pattern too complex")));
}

// Short random texts and patterns over few letters (so that parts repeat
// and overlap) with both wildcards, against the reference.
void TestUnicodeLike::agreesWithTheReferenceOnRandomPatterns()
{
    const quint32 seed = qEnvironmentVariableIsSet("AFORIZM_SEED")
                             ? quint32(qEnvironmentVariableIntValue("AFORIZM_SEED"))
                             : QRandomGenerator::global()->generate();
    qInfo("seed %u (replay with AFORIZM_SEED=%u)", seed, seed);
    QRandomGenerator random(seed);
    const QString textLetters = QStringLiteral("аабббАБxX");
    const QString patternLetters = QStringLiteral("аааббббАБxX%%_");
    const auto draw = [&](const QString& letters, int longest) {
        QString out;
        for (int n = int(random.bounded(longest + 1)); n > 0; --n)
            out += letters.at(int(random.bounded(int(letters.size()))));
        return out;
    };
    World w;
    for (int i = 0; i < 5000; ++i) {
        const QString text = draw(textLetters, 16);
        const QString pattern = draw(patternLetters, 12);
        const QVariant got = w.value("SELECT ?1 LIKE ?2", {text, pattern});
        QVERIFY2(got == QVariant(referenceLike(text, pattern, QString()) ? 1 : 0),
                 qPrintable(QStringLiteral("«%1» LIKE «%2» gave %3; seed %4")
                                .arg(text, pattern, got.toString())
                                .arg(seed)));
    }
}

// Texts and patterns that make a LIKE which tries each "%" at every place
// do work growing with their product (over a minute for the first row): the
// work here, counted by how often the LIKE asks whether to stop, stays
// within twice that of "%b", which reads the text to its end.
void TestUnicodeLike::longTextsCostTheirLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("expected");
    const QString as = QStringLiteral("printf('%.*c', 2000000, 'a')");
    const auto a = [](int n) { return QStringLiteral("printf('%.*c', %1, 'a')").arg(n); };
    QTest::newRow("a run that must end the text") << as << "'%' || " + a(40000) + " || 'b'" << 0;
    QTest::newRow("a run inside") << as << "'%' || " + a(40000) + " || 'b%'" << 0;
    QTest::newRow("two runs inside")
        << as << "'%' || " + a(20000) + " || '%' || " + a(20000) + " || 'b%'" << 0;
    QTest::newRow("a run at the start") << as << a(40000) + " || 'b%'" << 0;
    QTest::newRow("found at the very end") << as + " || 'b'"
                                           << "'%' || " + a(40000) + " || 'b%'" << 1;
    QTest::newRow("pairs that overlap")
        << "replace(printf('%.*c', 1000000, 'x'), 'x', 'аб')"
        << "'%' || replace(printf('%.*c', 10000, 'x'), 'x', 'аб') || 'в%'" << 0;
    QTest::newRow("an _ inside a short part") << as << "'%aaaa_aab%'" << 0;
}

void TestUnicodeLike::longTextsCostTheirLength()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(int, expected);
    World w;
    const PollAtEveryChance everyChance;
    int value = 0, baseline = 0, polls = 0, steps = 0;
    QCOMPARE(runWatched(w, QStringLiteral("SELECT %1 LIKE '%b'").arg(text), false, value, baseline,
                        steps),
             SQLITE_ROW);
    QVERIFY(baseline > 0);
    QCOMPARE(runWatched(w, QStringLiteral("SELECT %1 LIKE %2").arg(text, pattern), false, value,
                        polls, steps),
             SQLITE_ROW);
    QCOMPARE(value, expected);
    QVERIFY2(polls <= 2 * baseline + 2,
             qPrintable(QStringLiteral("%1 questions, %2 for \"%b\"").arg(polls).arg(baseline)));
}

// The user's stop reaches into one call of the LIKE: SQLite's own progress
// callback never comes in this statement (too few steps of its machine), so
// the LIKE's own question is what stops it, and the statement fails as
// stopped.
void TestUnicodeLike::stopsWhenTheUserAsks()
{
    World w;
    const PollAtEveryChance everyChance;
    int value = 0, polls = 0, steps = 0;
    const int rc = runWatched(w,
                              QStringLiteral("SELECT (printf('%.*c', 2000000, 'a') LIKE '%' || "
                                             "printf('%.*c', 40000, 'a') || 'b') AS AUTHOR"),
                              true, value, polls, steps);
    QCOMPARE(rc, SQLITE_INTERRUPT);
    QCOMPARE(polls, 1);
    QVERIFY2(steps < 1000, qPrintable(QString::number(steps)));
}

QTEST_MAIN(TestUnicodeLike)
#include "tst_unicodelike.moc"
