// LIKE, lower() and upper() on the program's connection know every
// alphabet. LIKE is checked through SQL against a matcher written here in
// another way (Qt's case folding and a regular expression built from the
// pattern); the cases where SQLite's rules, not the letters, decide have
// their answers written out.
#include "data/dataset/Connection.h"

#include "tests/support/Fixture.h"

#include <sqlite3.h>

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
};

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

QTEST_MAIN(TestUnicodeLike)
#include "tst_unicodelike.moc"
