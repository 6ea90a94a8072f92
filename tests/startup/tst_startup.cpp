// What the main window's creation leaves behind in each start-up state, and
// that the window is created in all of them.
#include "data/fData/fData.h"
#include "tests/support/ProgramWorld.h"
#include "ui/common/fMess.h"
#include "ui/controls/DbEdit.h"
#include "ui/editdb/editdb.h"
#include "ui/fEdit/fEdit.h"
#include "ui/Seek/Seek.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <memory>

using services::Button;
using services::Buttons;
using services::MsgKind;

namespace {

void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

void fillSmallCatalogue(const QString& db)
{
    using namespace testsupport;
    const qint64 node =
        addNode(db, addSubsection(db, addSection(db, u"Раздел"_qs), u"П1"_qs), u"П2"_qs);
    addAforizm(db, node, u"Автор"_qs, u"Текст"_qs);
}

bool browseDatasetsOpen()
{
    return DataModule1->FDQuery1->Active() && DataModule1->FDQuery2->Active() &&
           DataModule1->FDQuery3->Active() && DataModule1->FDQuery4->Active();
}

bool browseDatasetsClosed()
{
    return !DataModule1->FDQuery1->Active() && !DataModule1->FDQuery2->Active() &&
           !DataModule1->FDQuery3->Active() && !DataModule1->FDQuery4->Active();
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void iconComesWithTheFirstPaint();
    void versionInTitle_data();
    void versionInTitle();
    void allWell();
    void databaseFoundUnderOtherLetterCase();
    void databaseMissing();
    void connectionFails();
    void databaseWithoutTables();
    void keysThatCannotBeWrittenByAreRefused_data();
    void keysThatCannotBeWrittenByAreRefused();
    void sectionsWithoutSubsections();
    void executableWithoutVersion();
    void commandsAfterFailedStartReportErrors();
};

// The application icon is read and handed to the window system once the
// first window has been drawn, and every window has it from then on.
// (First of the tests: no window has been shown in this process before.)
void TestStartup::iconComesWithTheFirstPaint()
{
    ProgramWorld world;
    fillSmallCatalogue(world.db());
    TfmMain* w = world.createProgram();
    QVERIFY(QApplication::windowIcon().isNull());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY(!QApplication::windowIcon().isNull());
    QCOMPARE(QApplication::windowIcon().availableSizes().size(), 8);
    QCOMPARE(w->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    QCOMPARE(fmEditAforizm->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

void TestStartup::versionInTitle_data()
{
    QTest::addColumn<QList<int>>("version");
    QTest::addColumn<QString>("title");
    QTest::newRow("2.5.4.292") << QList<int>{2, 5, 4, 292} << u"Афоризмы 2.5.4.292"_qs;
    QTest::newRow("zeros") << QList<int>{0, 0, 0, 0} << u"Афоризмы 0.0.0.0"_qs;
    QTest::newRow("largest") << QList<int>{65535, 65535, 65535, 65535}
                             << u"Афоризмы 65535.65535.65535.65535"_qs;
}

void TestStartup::versionInTitle()
{
    QFETCH(QList<int>, version);
    QFETCH(QString, title);
    ProgramWorld world(true, quint16(version[0]), quint16(version[1]), quint16(version[2]),
                       quint16(version[3]));
    TfmMain* w = world.createProgram();
    QCOMPARE(w->windowTitle(), title);
}

void TestStartup::allWell()
{
    ProgramWorld world;
    fillSmallCatalogue(world.db());
    TfmMain* w = world.createProgram();

    QVERIFY(world.dialogs.asked().isEmpty());
    QCOMPARE(w->windowTitle(), u"Афоризмы 2.5.4.292"_qs);
    QVERIFY(DataModule1->FDConnection1->Connected());
    QCOMPARE(DataModule1->FDConnection1->Database(), world.db());
    QCOMPARE(DataModule1->FDConnection1->DriverName(), u"SQLite"_qs);
    QVERIFY(browseDatasetsOpen());
    QCOMPARE(DataModule1->FDQuery4->FieldByName(u"AFORIZM"_qs).AsString(), u"Текст"_qs);
    // The music library comes with the first play of the About window.
    QFile maps(u"/proc/self/maps"_qs);
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QVERIFY(!maps.readAll().contains("libfluidsynth"));

    // Start-up builds only the main window; the others are built, hidden
    // and bound to the data module, the first time they are reached.
    QVERIFY(!fmSeek.existing() && !fmEditdb.existing() && !fmEditAforizm.existing() &&
            !fmMessage.existing());
    for (QWidget* window :
         {static_cast<QWidget*>(fmSeek), static_cast<QWidget*>(fmEditdb),
          static_cast<QWidget*>(fmEditAforizm), static_cast<QWidget*>(fmMessage)}) {
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        QVERIFY(!window->testAttribute(Qt::WA_QuitOnClose));
    }
    QCOMPARE(static_cast<TfmSeek*>(fmSeek), fmSeek.existing());
    QCOMPARE(fmEditAforizm->DBMemo1->toPlainText(), u"Текст"_qs);

    // Once the program is gone, reaching a window builds nothing.
    world.destroyProgram();
    QVERIFY(!fmSeek.existing() && !fmEditAforizm.existing());
    QVERIFY(!static_cast<TfmSeek*>(fmSeek));
}

void TestStartup::databaseFoundUnderOtherLetterCase()
{
    ProgramWorld world(false);
    const QString lower = world.dir() + u"/main.db"_qs;
    testsupport::createDatabase(lower);
    fillSmallCatalogue(lower);
    world.createProgram();

    QVERIFY(world.dialogs.asked().isEmpty());
    QCOMPARE(DataModule1->FDConnection1->Database(), lower);
    QVERIFY(browseDatasetsOpen());
}

void TestStartup::databaseMissing()
{
    ProgramWorld world(false);
    TfmMain* w = world.createProgram();

    const auto& asked = world.dialogs.asked();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().kind, MsgKind::Warning);
    QCOMPARE(asked.first().buttons, Buttons(Button::Ok));
    // The full path that was tried, blanks and Cyrillic letters as they are.
    // Then that MAIN.DB is missing and the two commands that make one.
    QCOMPARE(asked.first().text,
             u"Ошибка связи с базой данных "_qs + world.db() + MissingCollectionHint(world.db()));
    for (const QString& said :
         {u"MAIN.DB нет"_qs, u"aforizm-db sample \""_qs + world.db() + u"\""_qs,
          u"aforizm-db create \""_qs + world.db() + u"\""_qs})
        QVERIFY2(asked.first().text.contains(said), qPrintable(said));
    QCOMPARE(w->windowTitle(), u"Афоризмы 2.5.4.292"_qs);
    QVERIFY(!DataModule1->FDConnection1->Connected());
    QCOMPARE(DataModule1->FDConnection1->Database(), QString());
    QVERIFY(browseDatasetsClosed());
    QVERIFY(!QFile::exists(world.db())); // nothing was created
}

void TestStartup::connectionFails()
{
    ProgramWorld world(false);
    putFile(world.db(), QByteArray("this is no database, just text that is long enough") +
                            QByteArray(200, 'x'));
    world.dialogs.queue(Button::Cancel);
    TfmMain* w = world.createProgram();

    const auto& asked = world.dialogs.asked();
    QVERIFY(asked.size() >= 1);
    QCOMPARE(asked.first().caption, u"Database communication error"_qs);
    QCOMPARE(asked.first().buttons, Button::Ok | Button::Cancel);
    QVERIFY(!asked.first().text.isEmpty());
    // Opening the section list tries once more, fails, and the default
    // handler reports it; the lists stay empty and the window exists.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(1).kind, MsgKind::Error);
    QVERIFY(!asked.at(1).text.isEmpty());
    QCOMPARE(w->windowTitle(), u"Афоризмы 2.5.4.292"_qs);
    QVERIFY(!DataModule1->FDConnection1->Connected());
    QVERIFY(browseDatasetsClosed());
}

void TestStartup::databaseWithoutTables()
{
    ProgramWorld world(false);
    putFile(world.db(), QByteArray()); // an empty file opens as an empty database
    TfmMain* w = world.createProgram();

    const auto& asked = world.dialogs.asked();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().kind, MsgKind::Error);
    QVERIFY2(asked.first().text.startsWith(u"FDQuery1: "_qs), qPrintable(asked.first().text));
    QVERIFY(DataModule1->FDConnection1->Connected());
    QVERIFY(browseDatasetsClosed());
    QCOMPARE(w->DBMemo1 != nullptr, true);
    // No table was created.
    QCOMPARE(testsupport::scalar(world.db(), u"SELECT COUNT(*) FROM sqlite_master"_qs).toLongLong(),
             0);
}

void TestStartup::keysThatCannotBeWrittenByAreRefused_data()
{
    QTest::addColumn<QString>("table"); // replaced by `create`; none: the schema as it is
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fault"); // how the message ends; empty: accepted
    QTest::newRow("the schema's own") << QString() << QString() << QString() << QString();
    QTest::newRow("TB4's columns in another order, names in lower case")
        << "TB4"
        << "CREATE TABLE TB4 (author VARCHAR(255), aforizm TEXT, source VARCHAR(255), "
           "nmb4 integer PRIMARY KEY AUTOINCREMENT, nmb3 INTEGER)"
        << QString() << QString();
    QTest::newRow("key declared DESC")
        << "TB4"
        << "CREATE TABLE TB4 (NMB3 INTEGER, NMB4 INTEGER PRIMARY KEY DESC, AUTHOR, AFORIZM, "
           "SOURCE)"
        << "NMB4"
        << "а он объявлен иначе (PRIMARY KEY DESC или часть составного ключа)";
    QTest::newRow("WITHOUT ROWID")
        << "TB4"
        << "CREATE TABLE TB4 (NMB3 INTEGER, NMB4 INTEGER PRIMARY KEY, AUTHOR, AFORIZM, "
           "SOURCE) WITHOUT ROWID"
        << "NMB4"
        << "а таблица объявлена WITHOUT ROWID";
    QTest::newRow("key column missing")
        << "TB4"
        << "CREATE TABLE TB4 (NMB3 INTEGER, ID INTEGER PRIMARY KEY, AUTHOR, AFORIZM, SOURCE)"
        << "NMB4"
        << "а такого столбца в таблице нет";
    QTest::newRow("text key")
        << "TB1"
        << "CREATE TABLE TB1 (NMB2 TEXT PRIMARY KEY, NMB1 INTEGER, GROUP2 VARCHAR(255))"
        << "NMB2"
        << "а его тип «TEXT»";
    QTest::newRow("INT key, no row id")
        << "TB2"
        << "CREATE TABLE TB2 (NMB3 INT PRIMARY KEY, NMB2 INTEGER, GROUP3 VARCHAR(255))"
        << "NMB3"
        << "а его тип «INT»";
    QTest::newRow("key of two columns")
        << "TB2"
        << "CREATE TABLE TB2 (NMB3 INTEGER, NMB2 INTEGER, GROUP3 VARCHAR(255), "
           "PRIMARY KEY (NMB3, NMB2))"
        << "NMB3"
        << "а он объявлен иначе (PRIMARY KEY DESC или часть составного ключа)";
    QTest::newRow("no primary key") << "TB0"
                                    << "CREATE TABLE TB0 (NMB1 INTEGER, GROUP1 VARCHAR(255))"
                                    << "NMB1"
                                    << "а он не первичный ключ таблицы";
}

// A collection whose key is not the table's row id could have a write land
// on another row: start-up says which table and column, and what the
// program needs, closes the file untouched and ends the program with a
// failure status; a schema that fits (in any column order) opens as ever.
void TestStartup::keysThatCannotBeWrittenByAreRefused()
{
    QFETCH(QString, table);
    QFETCH(QString, create);
    QFETCH(QString, key);
    QFETCH(QString, fault);
    ProgramWorld world;
    if (!table.isEmpty())
        testsupport::exec(world.db(), u"DROP TABLE "_qs + table + u"; "_qs + create);
    testsupport::exec(world.db(),
                      "INSERT INTO TB0 (NMB1, GROUP1) VALUES (1, 'Раздел');"
                      "INSERT INTO TB1 (NMB2, NMB1, GROUP2) VALUES (1, 1, 'П1');"
                      "INSERT INTO TB2 (NMB3, NMB2, GROUP3) VALUES (1, 1, 'П2');"
                      "INSERT OR IGNORE INTO TB4 (NMB3, AUTHOR, AFORIZM) VALUES (1, 'А', 'Т')");
    const QByteArray before = testsupport::fileHash(world.db());
    const QStringList files = QDir(world.dir()).entryList(QDir::Files | QDir::Hidden);
    world.createProgram();

    if (fault.isEmpty()) {
        QVERIFY(world.dialogs.asked().isEmpty());
        QCOMPARE(world.program().refusalStatus(), 0);
        QVERIFY(browseDatasetsOpen());
        QCOMPARE(DataModule1->FDQuery4->FieldByName(u"AFORIZM"_qs).AsString(), u"Т"_qs);
        return;
    }
    const auto& asked = world.dialogs.asked();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().kind, MsgKind::Error);
    QCOMPARE(asked.first().buttons, Buttons(Button::Ok));
    QCOMPARE(asked.first().text,
             u"Коллекция %1 не подходит программе: в таблице %2 ключ %3 должен быть INTEGER "
             "PRIMARY KEY (псевдоним rowid), %4. Только по такому ключу программа находит "
             "строку, которую записывает, и узнаёт ключ новой строки.\n\nКоллекция не открыта "
             "и не изменена; программа будет закрыта."_qs.arg(world.db(), table, key, fault));
    QCOMPARE(world.program().refusalStatus(), 1);
    QVERIFY(!DataModule1->FDConnection1->Connected());
    QVERIFY(browseDatasetsClosed());
    world.destroyProgram();
    QCOMPARE(testsupport::fileHash(world.db()), before);
    QCOMPARE(QDir(world.dir()).entryList(QDir::Files | QDir::Hidden), files);
}

void TestStartup::sectionsWithoutSubsections()
{
    ProgramWorld world;
    testsupport::addSection(world.db(), u"Один"_qs);
    world.createProgram();
    QVERIFY(world.dialogs.asked().isEmpty());
    QVERIFY(browseDatasetsOpen());
    QCOMPARE(DataModule1->FDQuery1->RecordCount(), 1);
    QCOMPARE(DataModule1->FDQuery2->RecordCount(), 0);
    QCOMPARE(DataModule1->FDQuery3->RecordCount(), 0);
    QCOMPARE(DataModule1->FDQuery4->RecordCount(), 0);
}

void TestStartup::executableWithoutVersion()
{
    ProgramWorld world;
    QVERIFY(makeUnversionedFile(world.exe()));
    TfmMain* w = world.createProgram();

    const auto& asked = world.dialogs.asked();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().kind, MsgKind::Error);
    QCOMPARE(asked.first().text, u"Ошибка версии файла "_qs + world.exe());
    QCOMPARE(w->windowTitle(), u"Афоризмы"_qs);
    QVERIFY(!DataModule1->FDConnection1->Connected());
    QCOMPARE(DataModule1->FDConnection1->Database(), QString());
    QVERIFY(browseDatasetsClosed());
}

void TestStartup::commandsAfterFailedStartReportErrors()
{
    // MAIN.DB appears only after start-up: nothing is retried on its own, a
    // sort fails with the data layer's error, and copy puts two blanks.
    ProgramWorld world(false);
    TfmMain* w = world.createProgram();
    testsupport::createDatabase(world.db());
    world.dialogs.clear();

    w->tbtnSortDateAsc->click();
    QCOMPARE(world.dialogs.asked().size(), 1);
    QCOMPARE(world.dialogs.asked().first().kind, MsgKind::Error);
    QVERIFY(!DataModule1->FDQuery4->Active());

    w->tbtnCopyToBuffer->click();
    QCOMPARE(world.clipboard.Text(), u"  "_qs);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
