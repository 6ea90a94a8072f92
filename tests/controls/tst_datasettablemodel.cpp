/*
 * Tests DatasetTableModel, the item model that shows a data::QueryDataset reached through a data
 * source, against a Catalogue fixture of TB4 rows. Each test builds a Catalogue, binds a model to
 * its source, often under QAbstractItemModelTester so every notification is checked, then drives
 * the dataset by its own calls (Insert, Post, Delete, Close, SetDataSet) or through setData. In
 * every test the model exists before the dataset opens, so it must pick the open up through the
 * source rather than at construction. Results are compared with the dataset and with rows read
 * straight from the database through c.stored.
 */
#include "tests/support/CatalogueFixture.h"
#include "ui/controls/DatasetTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using controls::DatasetTableModel;
using data::DatasetState;

class TestDatasetTableModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsTheDatasetThroughItsLife_data();
    void followsTheDatasetThroughItsLife();
    void showsValuesAndNullsAsText();
    void setDataEditsTheRowAndPostWritesIt();
    void setDataWithTheSameValueStartsNoEdit();
    void setDataFailureIsReportedNotThrown();
    void followsTheSourceToAnotherDataset();
    void followsRowsThatMoveInTheClientOrder_data();
    void followsRowsThatMoveInTheClientOrder();
};

void TestDatasetTableModel::followsTheDatasetThroughItsLife_data()
{
    QTest::addColumn<int>("window");
    // The same scenario runs twice, with 0 and with 8 passed to SetRowWindow.
    QTest::newRow("every row in memory") << 0;
    // Rows outside the window are read again for the view.
    QTest::newRow("window of 8 rows") << 8;
}

// Every structural change of the dataset must reach the model as a matching
// notification, or the tester fails the test.
void TestDatasetTableModel::followsTheDatasetThroughItsLife()
{
    QFETCH(int, window);
    Catalogue c;
    c.addAforizms(150); // more than one fetch
    c.dataset.SetRowWindow(window);
    DatasetTableModel model(&c.source);
    model.setFields({"AUTHOR", "AFORIZM"});
    model.setFetchBatch(10); // the tester itself fetches once after a reset
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    c.dataset.Open();
    // Right after Open the model counts only the rows the dataset has fetched so far; with 150
    // rows that is fewer than all, so canFetchMore stays true until the loop pulls in the rest in
    // batches of 10.
    QCOMPARE(model.rowCount(), c.dataset.RecordCount());
    QVERIFY(model.rowCount() < 150);
    while (model.canFetchMore({}))
        model.fetchMore({});
    QCOMPARE(model.rowCount(), 150);

    c.dataset.MoveTo(10);
    // The blank row enters at index 10 and pushes the others down. Cancel must remove it again, so
    // that index 10 shows "Автор 11" once more; rows are named from "Автор 1".
    c.dataset.Insert(); // a new row at row 10
    QCOMPARE(model.rowCount(), 151);
    QCOMPARE(model.index(10, 0).data().toString(), QString());
    c.dataset.Cancel();
    QCOMPARE(model.rowCount(), 150);
    QCOMPARE(model.index(10, 0).data().toString(), QStringLiteral("Автор 11"));

    c.dataset.Append();
    c.dataset.FieldByName("AUTHOR").SetAsString("Новый");
    // The appended row is already shown at index 150 while it is being edited, before Post.
    QCOMPARE(model.index(150, 0).data().toString(), QStringLiteral("Новый"));
    c.dataset.Post();
    QCOMPARE(model.rowCount(), 151);

    c.dataset.MoveTo(0);
    c.dataset.Delete();
    QCOMPARE(model.rowCount(), 150);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Автор 2"));
    // The rows visited are 149, 142 and so on down to 2. Each is compared with the row at the same
    // OFFSET in the database, so with a window of 8 the rows left outside the window must be read
    // again correctly.
    for (int row = 149; row >= 0; row -= 7) // back through the rows, as a view scrolls
        QCOMPARE(
            model.index(row, 0).data().toString(),
            c.stored(
                 QStringLiteral("SELECT AUTHOR FROM TB4 ORDER BY NMB4 LIMIT 1 OFFSET %1").arg(row))
                .toString());

    c.dataset.Refresh();
    c.dataset.Close();
    // Close must empty the model. A new statement, and Last fetching whatever is left, must each
    // keep the count equal to the dataset's.
    QCOMPARE(model.rowCount(), 0);
    c.dataset.Open("SELECT * FROM TB4 WHERE AUTHOR LIKE 'Автор 1%' ORDER BY AUTHOR DESC");
    QCOMPARE(model.rowCount(), c.dataset.RecordCount());
    c.dataset.Last();
    QCOMPARE(model.rowCount(), c.dataset.RecordCount());
}

void TestDatasetTableModel::showsValuesAndNullsAsText()
{
    Catalogue c;
    c.add("Сенека", QVariant(), "Письма");
    DatasetTableModel model(&c.source);
    // Field names match regardless of case. A name with no field still makes a column, but its
    // data is invalid and it is never editable. Titles cover only the first column, so the second
    // falls back to the field name.
    model.setFields({"author", "AFORIZM", "NMB4", "NO_SUCH_FIELD"});
    model.setTitles({"Автор"});
    c.dataset.Open();

    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Сенека")); // case ignored
    // NULL is shown as an empty string in both the display and the edit role.
    QCOMPARE(model.index(0, 1).data(), QVariant(QString()));
    QCOMPARE(model.index(0, 1).data(Qt::EditRole), QVariant(QString()));
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("1"));
    QVERIFY(!model.index(0, 3).data().isValid());
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Автор"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("AFORIZM"));
    // A new model is read-only until setReadOnly(false).
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    model.setReadOnly(false);
    QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(0, 3)) & Qt::ItemIsEditable));
}

void TestDatasetTableModel::setDataEditsTheRowAndPostWritesIt()
{
    Catalogue c;
    c.addAforizms(3);
    DatasetTableModel model(&c.source);
    model.setFields({"AUTHOR", "NMB3"});
    model.setReadOnly(false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    c.dataset.Open();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // setData moves the dataset to the edited row and starts an edit. NMB4 = 3 is that third row.
    QVERIFY(model.setData(model.index(2, 0), "Марк Аврелий"));
    QCOMPARE(c.dataset.RecNo(), 2);
    QCOMPARE(c.dataset.State(), DatasetState::Edit);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("Марк Аврелий"));
    // Not yet in the database: the edit is pending until the row is left.
    QCOMPARE(c.stored("SELECT AUTHOR FROM TB4 WHERE NMB4 = 3").toString(),
             QStringLiteral("Автор 3"));
    // The text "7" is stored as an integer, as typeof confirms after the move to row 0 posts the
    // edit.
    QVERIFY(model.setData(model.index(2, 1), "7")); // integer column takes a number
    c.dataset.MoveTo(0);
    QCOMPARE(c.stored("SELECT AUTHOR FROM TB4 WHERE NMB4 = 3").toString(),
             QStringLiteral("Марк Аврелий"));
    QCOMPARE(c.stored("SELECT typeof(NMB3) || NMB3 FROM TB4 WHERE NMB4 = 3").toString(),
             QStringLiteral("integer7"));
}

void TestDatasetTableModel::setDataWithTheSameValueStartsNoEdit()
{
    Catalogue c;
    c.add("Сенека", QVariant());
    DatasetTableModel model(&c.source);
    model.setFields({"AUTHOR", "AFORIZM"});
    model.setReadOnly(false);
    c.dataset.Open();
    // An editor opened and closed without typing hands back the old text.
    QVERIFY(model.setData(model.index(0, 0), "Сенека"));
    // An empty string given to a NULL field counts as no change, just like the same author, so the
    // state stays Browse.
    QVERIFY(model.setData(model.index(0, 1), QString()));
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
    // A read-only model takes nothing.
    model.setReadOnly(true);
    QVERIFY(!model.setData(model.index(0, 0), "Другой"));
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
}

void TestDatasetTableModel::setDataFailureIsReportedNotThrown()
{
    Catalogue c;
    c.addAforizms(2);
    // A statement over an expression has no table to write back to.
    c.dataset.SetSQL("SELECT AUTHOR || '!' AS AUTHOR FROM TB4");
    DatasetTableModel model(&c.source);
    model.setReadOnly(false);
    c.dataset.Open();
    QSignalSpy errors(&model, &DatasetTableModel::dataError);
    // The write fails inside the data layer. setData returns false and emits dataError once, with
    // the message prefixed by the dataset's name, and leaves the dataset in Browse.
    QVERIFY(!model.setData(model.index(0, 0), "x"));
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("FDQuery4: ")));
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
}

void TestDatasetTableModel::followsTheSourceToAnotherDataset()
{
    Catalogue c;
    c.addAforizms(3);
    testsupport::insert(c.files.path(), "INSERT INTO TB0 (GROUP1) VALUES ('Раздел')");
    data::QueryDataset sections("FDQuery1", &c.connection);
    sections.SetSQL("SELECT * FROM TB0");
    // Without setFields the columns are all the dataset's fields: 5 for TB4 and 2 for TB0.
    DatasetTableModel model(&c.source); // all fields of whatever dataset it shows
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    c.dataset.Open();
    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(model.rowCount(), 3);

    sections.Open();
    // Switching the source's dataset resets the model. Afterwards only the new dataset drives it,
    // and a null dataset leaves no rows.
    c.source.SetDataSet(&sections);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("Раздел"));
    // The old dataset no longer reaches the model.
    c.dataset.Close();
    QCOMPARE(model.rowCount(), 1);
    c.source.SetDataSet(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

void TestDatasetTableModel::followsRowsThatMoveInTheClientOrder_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("author");
    QTest::addColumn<int>("newRow");
    // The order starts as Б В Г Д Е at rows 0 to 4. Row 1, В, becoming "Гв" gives Б Г Гв Д Е, so
    // it lands at 2. Row 3, Д, becoming "Вв" gives Б В Вв Г Е, also 2.
    QTest::newRow("down to the end") << 0 << "Я" << 4;
    QTest::newRow("down one") << 1 << "Гв" << 2;
    QTest::newRow("up to the top") << 4 << "А" << 0;
    QTest::newRow("up one") << 3 << "Вв" << 2;
    QTest::newRow("stays") << 2 << "Ввв" << 2;
}

// A posted row takes its place in the client order; the model must move it
// there, not just repaint it.
void TestDatasetTableModel::followsRowsThatMoveInTheClientOrder()
{
    QFETCH(int, row);
    QFETCH(QString, author);
    QFETCH(int, newRow);
    Catalogue c;
    for (const char* name : {"Б", "В", "Г", "Д", "Е"})
        c.add(QString::fromUtf8(name), "текст");
    c.dataset.SetClientOrder({"AUTHOR"});
    DatasetTableModel model(&c.source);
    model.setFields({"AUTHOR"});
    model.setReadOnly(false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    c.dataset.Open();
    // The persistent index follows the row only if the model reports a move, not just a change of
    // data.
    QPersistentModelIndex edited(model.index(row, 0));

    QVERIFY(model.setData(edited, author));
    c.dataset.Post();
    QCOMPARE(edited.row(), newRow);
    QCOMPARE(edited.data().toString(), author);
    QStringList shown;
    for (int r = 0; r < model.rowCount(); ++r)
        shown << model.index(r, 0).data().toString();
    // std::sort compares UTF-16 code units, which put these Cyrillic capitals in alphabetical
    // order.
    QStringList sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(shown, sorted);
}

QTEST_MAIN(TestDatasetTableModel)
#include "tst_datasettablemodel.moc"
