// Walking a whole list under its bound controls: the controls stay still
// during the walk and follow once at its end, a long walk shows the busy
// message and pointer, and a failure midway leaves nothing held.
#include "tests/support/CatalogueFixture.h"
#include "ui/common/fMess.h"
#include "ui/common/WalkRows.h"
#include "ui/controls/DbEdit.h"
#include "ui/controls/DbGrid.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

int busyDepth = 0;
void trackBusy(bool busy)
{
    busyDepth += busy ? 1 : -1;
}

// A memo and a grid bound to the catalogue's aphorism list, shown.
struct BoundWindow
{
    QWidget window;
    controls::DbMemo* memo;
    controls::DbGrid* grid;
    explicit BoundWindow(Catalogue& c)
    {
        auto* layout = new QVBoxLayout(&window);
        grid = new controls::DbGrid(&window);
        grid->setColumns({{"AUTHOR", "Автор", 120}, {"AFORIZM", "Афоризм", 300}});
        grid->setDataSource(&c.source);
        memo = new controls::DbMemo(&window);
        memo->setDataField("AFORIZM");
        memo->setDataSource(&c.source);
        layout->addWidget(grid);
        layout->addWidget(memo);
        window.resize(460, 400);
        window.show();
    }
};

// What the busy-message window showed while it was visible.
struct MessageWatch : QObject
{
    QStringList shown;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            shown << static_cast<TfmMessage*>(watched)->Label1->text();
        return false;
    }
};

} // namespace

class TestWalkRows : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        busyDepth = 0;
        data::WaitCursor::SetHandler(&trackBusy);
        fmMessage = new TfmMessage;
        fmMessage->installEventFilter(&watch_);
        watch_.shown.clear();
    }
    void cleanup()
    {
        SetWalkMessageDelayForTesting(-1);
        delete fmMessage;
        fmMessage = nullptr;
        data::WaitCursor::SetHandler(nullptr);
    }

    // Every row is visited once, in order, fetching as the walk goes; the
    // bound controls change once, to the last row, not at every row.
    void visitsEveryRowAndControlsFollowOnce_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("empty") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("more than one fetch") << 700;
    }
    void visitsEveryRowAndControlsFollowOnce()
    {
        QFETCH(int, rows);
        Catalogue c;
        if (rows > 0)
            c.addAforizms(rows);
        c.dataset.Open();
        BoundWindow w(c);
        QSignalSpy memoChanges(w.memo, &QPlainTextEdit::textChanged);
        QSignalSpy gridMoves(w.grid->view()->selectionModel(),
                             &QItemSelectionModel::currentRowChanged);
        QStringList seen;
        const int visited = WalkRows(c.dataset, "Обход", [&] {
            seen << c.dataset.FieldByName("AFORIZM").AsString();
            QVERIFY(busyDepth > 0);
        });
        QCOMPARE(visited, rows);
        QCOMPARE(seen.size(), rows);
        for (int i = 0; i < rows; ++i)
            QCOMPARE(seen.at(i), QStringLiteral("Текст %1").arg(i + 1));
        QVERIFY(memoChanges.count() <= 1);
        QVERIFY(gridMoves.count() <= 1);
        QCOMPARE(c.dataset.RecNo(), rows - 1); // left on the last row
        QCOMPARE(w.grid->currentRow(), rows - 1);
        QCOMPARE(w.memo->toPlainText(), rows ? QStringLiteral("Текст %1").arg(rows) : QString());
        QVERIFY(!c.dataset.ControlsDisabled());
        QCOMPARE(busyDepth, 0);
    }

    // The busy message shows what is done once the walk lasts longer than
    // the delay, and is gone when the walk ends.
    void busyMessageOnlyForALongWalk_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("shown");
        QTest::newRow("longer than the delay") << 0 << true;
        QTest::newRow("within the delay") << 600000 << false;
    }
    void busyMessageOnlyForALongWalk()
    {
        QFETCH(int, delay);
        QFETCH(bool, shown);
        SetWalkMessageDelayForTesting(delay);
        Catalogue c;
        c.addAforizms(5);
        c.dataset.Open();
        bool visibleDuringWalk = false;
        WalkRows(c.dataset, "Сохранение & запись",
                 [&] { visibleDuringWalk = fmMessage->isVisible(); });
        QCOMPARE(visibleDuringWalk, shown);
        QCOMPARE(watch_.shown, shown ? QStringList{"Сохранение & запись"} : QStringList{});
        QVERIFY(!fmMessage->isVisible());
    }

    // A failure midway propagates; the controls follow the row reached, and
    // neither the held controls, the message nor the busy pointer remain.
    void failureMidwayLeavesNothingHeld()
    {
        SetWalkMessageDelayForTesting(0);
        Catalogue c;
        c.addAforizms(300);
        c.dataset.Open();
        BoundWindow w(c);
        int visited = 0;
        try {
            WalkRows(c.dataset, "Обход", [&] {
                if (++visited == 100)
                    throw std::runtime_error("диск полон");
            });
            QFAIL("the failure did not reach the caller");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("диск полон"));
        }
        QCOMPARE(c.dataset.RecNo(), 99);
        QCOMPARE(w.grid->currentRow(), 99);
        QCOMPARE(w.memo->toPlainText(), QStringLiteral("Текст 100"));
        QVERIFY(!c.dataset.ControlsDisabled());
        QVERIFY(!fmMessage->isVisible());
        QCOMPARE(busyDepth, 0);
    }

private:
    MessageWatch watch_;
};

QTEST_MAIN(TestWalkRows)
#include "tst_walkrows.moc"
