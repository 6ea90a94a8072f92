// What the user reads after "<dataset>: " when SQLite refuses: Russian words
// that say what happened, with the names of the table, column or word from
// SQLite's own message. Each failure is made by SQLite itself.
#include "data/dataset/Connection.h"
#include "data/dataset/DataError.h"
#include "data/dataset/SqliteMessages.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

namespace {

// A collection-like database in a file with the constraints a hand-made
// MAIN.DB may carry.
const char* const kSchema = "CREATE TABLE TB0 (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL UNIQUE,"
                            " RANK INTEGER CHECK (RANK >= 0));"
                            "INSERT INTO TB0 VALUES (1, 'Раздел', 1);"
                            "CREATE TRIGGER keep BEFORE DELETE ON TB0 BEGIN"
                            " SELECT RAISE(ABORT, 'раздел 1 удалять нельзя'); END;";

// English words left in a text, names of tables and columns aside.
QStringList englishWords(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\b(TB\\d|ID|NAME|RANK|TB\\d\\.\\w+|SELEC|"
                                                  "NOPE|MAIN\\.DB|aforizm-db)\\b")));
    QStringList words;
    auto it = QRegularExpression(QStringLiteral("[A-Za-z]{3,}")).globalMatch(text);
    while (it.hasNext())
        words << it.next().captured();
    return words;
}

} // namespace

class TestSqliteMessages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void failuresReadInRussian_data();
    void failuresReadInRussian();
    void busyFromAnotherConnection();
    void connectionWithoutFile();

private:
    QTemporaryDir dir_;
    QString path_;
    sqlite3* db_ = nullptr;
};

void TestSqliteMessages::init()
{
    path_ = dir_.filePath(QStringLiteral("MAIN.DB"));
    QFile::remove(path_);
    QCOMPARE(sqlite3_open_v2(path_.toUtf8().constData(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr), SQLITE_OK);
}

void TestSqliteMessages::cleanup()
{
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void TestSqliteMessages::failuresReadInRussian_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unique") << "INSERT INTO TB0 VALUES (2, 'Раздел', 1)"
                            << "такая запись уже есть: значение поля TB0.NAME не может "
                               "повторяться; ничего не сохранено";
    QTest::newRow("primary key") << "INSERT INTO TB0 VALUES (1, 'Другой', 1)"
                                 << "такая запись уже есть";
    QTest::newRow("not null") << "INSERT INTO TB0 (ID, RANK) VALUES (3, 1)"
                              << "поле TB0.NAME должно быть заполнено; ничего не сохранено";
    QTest::newRow("check") << "UPDATE TB0 SET RANK = -1"
                           << "значение не подходит для этого поля коллекции";
    QTest::newRow("datatype mismatch") << "INSERT INTO TB0 VALUES ('x', 'Ещё', 1)"
                                       << "значение не того вида для этого поля";
    QTest::newRow("trigger keeps its own words") << "DELETE FROM TB0"
                                                 << "раздел 1 удалять нельзя";
    QTest::newRow("syntax error") << "SELEC * FROM TB0"
                                  << "ошибка в записи запроса рядом с «SELEC»";
    QTest::newRow("no such table") << "SELECT * FROM TB9"
                                   << "в коллекции нет таблицы TB9";
    QTest::newRow("no such column") << "SELECT NOPE FROM TB0"
                                    << "нет столбца NOPE";
    QTest::newRow("incomplete") << "SELECT * FROM TB0 WHERE"
                                << "запрос не закончен";
    QTest::newRow("read-only file") << "PRAGMA query_only = 1; UPDATE TB0 SET RANK = 2"
                                    << "защищён от записи";
}

void TestSqliteMessages::failuresReadInRussian()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    QVERIFY(rc != SQLITE_OK);
    const QString text = data::detail::sqliteError(db_, rc);
    QVERIFY2(text.contains(expected), qPrintable(text));
    QVERIFY2(englishWords(text).isEmpty(), qPrintable(text));
}

// A write while another connection holds the file: the wait runs out and the
// user is told to try again in a few seconds.
void TestSqliteMessages::busyFromAnotherConnection()
{
    QCOMPARE(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open_v2(path_.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    const int rc = sqlite3_exec(other, "UPDATE TB0 SET RANK = 2", nullptr, nullptr, nullptr);
    const QString text = data::detail::sqliteWriteError(other, rc);
    sqlite3_close_v2(other);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    QCOMPARE(text, u"коллекция занята другой программой, повторите через несколько секунд"_qs);
}

// A dataset opened while MAIN.DB was not found at start: the connection has
// no file, and says so in Russian after its name.
void TestSqliteMessages::connectionWithoutFile()
{
    data::Connection connection(QStringLiteral("FDConnection1"));
    try {
        connection.Open();
        QFAIL("opened without a file");
    } catch (const data::DataError& e) {
        QVERIFY2(e.message().contains(u"MAIN.DB не найден"_qs), qPrintable(e.message()));
        QVERIFY2(englishWords(e.message().section(u": "_qs, 1)).isEmpty(), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestSqliteMessages)
#include "tst_sqlitemessages.moc"
