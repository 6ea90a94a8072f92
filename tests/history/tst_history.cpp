// Undo and redo of the collection's changes, through the windows' own
// handlers and keys, on a real MAIN.DB. What the file holds is read from a
// second connection, every table row by row and column by column.
#include "data/fData/fData.h"

#include "tests/support/ProgramWorld.h"
#include "ui/controls/DbEdit.h"
#include "ui/controls/DbGrid.h"
#include "ui/editdb/editdb.h"
#include "ui/fEdit/fEdit.h"
#include "ui/Seek/Seek.h"
#include <sqlite3.h>

#include <QAction>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QShortcut>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <map>
#include <memory>

using services::Button;
using testsupport::shownColumn;

namespace {

// Every row of the catalogue's tables, by table, in key order.
using Snapshot = QMap<QString, QList<QVariantList>>;

// Reads TB0, TB1, TB2 and TB4 from the file by path, each ordered by its first column, except TB4,
// which is ordered by NMB4. Because of that order, two snapshots of the same contents compare
// equal whatever order the rows are stored in.
Snapshot snapshot(const QString& db)
{
    Snapshot s;
    for (const char* table : {"TB0", "TB1", "TB2", "TB4"}) {
        const QString name = QString::fromLatin1(table);
        s[name] = testsupport::rows(db, QStringLiteral("SELECT * FROM %1 ORDER BY %2")
                                            .arg(name, name == u"TB4"_qs ? u"NMB4"_qs : u"1"_qs));
    }
    return s;
}

// Where snapshots differ, for a failure's message.
QByteArray difference(const Snapshot& got, const Snapshot& expected)
{
    // Walks the expected tables only, so a table that only `got` has is ignored. It returns the
    // first difference found, or an empty array when none is found; an empty result is what both
    // COMPARE_FILE and the "changed nothing" check test for.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QList<QVariantList> a = got.value(it.key());
        const QList<QVariantList>& b = it.value();
        // Row counts are compared before any row, so a missing or extra row is reported by count
        // rather than as a shifted mismatch.
        if (a.size() != b.size())
            return QStringLiteral("%1: %2 rows, expected %3")
                .arg(it.key())
                .arg(a.size())
                .arg(b.size())
                .toUtf8();
        for (qsizetype i = 0; i < a.size(); ++i) {
            // Rows compare as QVariantLists, value by value and type by type; the text form below
            // is only for the message.
            if (a[i] != b[i]) {
                QStringList x, y;
                for (const QVariant& v : a[i])
                    x << v.toString();
                for (const QVariant& v : b[i])
                    y << v.toString();
                return QStringLiteral("%1 row %2: (%3), expected (%4)")
                    .arg(it.key())
                    .arg(i)
                    .arg(x.join(u", "_qs), y.join(u", "_qs))
                    .toUtf8();
            }
        }
    }
    return {};
}

// The do/while(false) wrapper lets the macro stand as one statement after an if. QVERIFY2 returns
// from the enclosing function on failure, so the macro can only be used in functions returning
// void.
#define COMPARE_FILE(got, expected)                                                                \
    do {                                                                                           \
        const QByteArray diff = difference((got), (expected));                                     \
        QVERIFY2(diff.isEmpty(), diff.constData());                                                \
    } while (false)

// The catalogue:
//   Афоризмы о жизни / Жизнь / Общее:   Иванов, Петров
//                           / Смерть:  Айн, Бэкон, Вольтер
//   Любовь / Любовь / Ревность:         Шекспир
//   Юмор / Смешное (2 nodes, 3 aphorisms) and Грустное (no node)
//   Я без подразделов
struct Catalogue
{
    // Keys returned by the testsupport add helpers; they stay zero until fillCatalogue sets them.
    qint64 life = 0, love = 0, humour = 0, empty = 0;
    qint64 general = 0, death = 0, jealousy = 0;
    qint64 ivanov = 0, bacon = 0, shakespeare = 0;
};

// Builds the three levels top-down, each child under a key returned for its parent, then the
// aphorisms. The humour section gets two subsections and two nodes under Смешное, so deleting it
// reports 4 subsections and 3 aphorisms. With 9 aphorisms in all, 6 are left after that delete.
Catalogue fillCatalogue(const QString& db)
{
    using namespace testsupport;
    Catalogue c;
    c.life = addSection(db, u"Афоризмы о жизни"_qs);
    c.love = addSection(db, u"Любовь"_qs);
    c.humour = addSection(db, u"Юмор"_qs);
    c.empty = addSection(db, u"Я без подразделов"_qs);
    const qint64 lifeSub = addSubsection(db, c.life, u"Жизнь"_qs);
    const qint64 loveSub = addSubsection(db, c.love, u"Любовь"_qs);
    const qint64 funny = addSubsection(db, c.humour, u"Смешное"_qs);
    // Its key is not kept: it is the subsection left without nodes, which the subtree delete must
    // still remove.
    addSubsection(db, c.humour, u"Грустное"_qs);
    c.general = addNode(db, lifeSub, u"Общее"_qs);
    c.death = addNode(db, lifeSub, u"Смерть"_qs);
    c.jealousy = addNode(db, loveSub, u"Ревность"_qs);
    const qint64 jokes = addNode(db, funny, u"Анекдоты"_qs);
    const qint64 puns = addNode(db, funny, u"Каламбуры"_qs);
    c.ivanov = addAforizm(db, c.general, u"Иванов"_qs, u"Мысль."_qs, u"Записки"_qs);
    addAforizm(db, c.general, u"Петров"_qs, u"Вторая мысль."_qs);
    addAforizm(db, c.death, u"Айн"_qs, u"a"_qs);
    c.bacon = addAforizm(db, c.death, u"Бэкон"_qs, u"b"_qs, u"Опыты"_qs);
    addAforizm(db, c.death, u"Вольтер"_qs, u"c"_qs);
    c.shakespeare = addAforizm(db, c.jealousy, u"Шекспир"_qs, u"Ревность"_qs);
    addAforizm(db, jokes, u"Некто"_qs, u"Шутка первая"_qs);
    addAforizm(db, jokes, u"Никто"_qs, u"Шутка вторая"_qs);
    addAforizm(db, puns, u"Всякий"_qs, u"Каламбур"_qs);
    return c;
}

// Keeps the current column, so only the row changes. Making another row current is also what
// stores a pending grid edit (see the rename write).
void pickRow(controls::DbGrid* grid, int row)
{
    QTableView* view = grid->view();
    view->setCurrentIndex(view->model()->index(row, view->currentIndex().column()));
}

// The row whose column `column` shows `text`, made current.
void pick(controls::DbGrid* grid, int column, const QString& text)
{
    // shownColumn gives the texts the grid shows in that column; indexOf is -1 when the text is
    // absent. QVERIFY2 then returns from pick only, with the test marked failed.
    const int row = int(shownColumn(grid, column).indexOf(text));
    QVERIFY2(row >= 0, qPrintable(text));
    pickRow(grid, row);
}

// findChild searches the window's whole tree by object name and gives nullptr when there is none.
// undo() and redo() dereference the result, so every window they get must hold actUndo and
// actRedo; keysAndContextMenus checks that for each window.
QAction* action(QWidget* window, const char* name)
{
    return window->findChild<QAction*>(QLatin1String(name));
}

// What another program does to the file: the sqlite3 program, a process of
// its own.
void otherProgram(const QString& db, const QString& sql)
{
    // Needs a sqlite3 program on PATH. The write comes from a separate process and connection,
    // outside the program's own history, and must finish with exit code 0 within 30 seconds.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, sql});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyWriteUndoesAndRedoes_data();
    void everyWriteUndoesAndRedoes();
    void randomWritesUndosAndRedosFollowAModel();
    void nodeWithContentsAsksAndGoesWhole_data();
    void nodeWithContentsAsksAndGoesWhole();
    void ctrlDeleteOnANodeAsksToo();
    void deleteQuestionCountsInRussian_data();
    void deleteQuestionCountsInRussian();
    void changeByAnotherProgramRefusesTheUndo_data();
    void changeByAnotherProgramRefusesTheUndo();
    void lockedFileKeepsTheStep();
    void historyIsBounded();
    void keysAndContextMenus();
    void typingIsStoredBeforeTheUndo();

private:
    // The path that snapshot(), scalar() and otherProgram() read, as given by the current world.
    QString db() const { return world->db(); }
    // The one history behind every window's actUndo and actRedo; the random test relies on this by
    // undoing from either window.
    data::ChangeHistory* history() const { return dm->FDConnection1->History(); }
    void undo(QWidget* window) { action(window, "actUndo")->trigger(); }
    void redo(QWidget* window) { action(window, "actRedo")->trigger(); }

    // Filled once, in initTestCase; init builds each test's world from it, and the keys in `cat`
    // are used as keys into that file.
    testsupport::TempCollection catalogue;
    Catalogue cat;
    std::unique_ptr<ProgramWorld> world;
    // Set in init and cleared in cleanup, so it is valid only while a test's world exists.
    const data::TDataModule1* dm = nullptr;
};

void TestHistory::initTestCase()
{
    cat = fillCatalogue(catalogue.path());
}

void TestHistory::init()
{
    // The world comes first and the program is created on it; DataModule1 and fmMain are read only
    // after createProgram.
    world = std::make_unique<ProgramWorld>(catalogue);
    world->createProgram();
    dm = DataModule1;
    fmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(fmMain));
    // Every test relies on an empty history here: the undo counts it checks are counted from zero.
    QVERIFY(!history()->CanUndo()); // empty at start
}

void TestHistory::cleanup()
{
    // Destroying the world ends the program before the next init builds a new one; dm is cleared
    // with it.
    world.reset();
    dm = nullptr;
}

// --- every kind of write --------------------------------------------------

namespace {

// One entry per kind of write, used as a data-driven row through its index.
struct WriteKind
{
    const char* name;
    // The exact text UndoName and RedoName must give, and the text after "Отменить: " on the
    // returned window's undo action.
    const char* step; // how the history names it
    // Sets the windows up, then makes the write from a window's handler;
    // returns the window whose keys undo it.
    std::function<QWidget*(const Catalogue&, ProgramWorld&)> write;
};

// Returns the catalogue editor, so that its own actions undo the write.
QWidget* showEditdb()
{
    fmEditdb->show();
    return fmEditdb;
}

// Each write starts from the state init leaves, with the first aphorism current; that is why the
// step names quote «Мысль.». Each write must make exactly one history step.
const WriteKind kWrites[] = {
    {"post of an edited aphorism", "правка афоризма «Мысль изменена»",
     [](const Catalogue&, ProgramWorld&) {
         fmEditAforizm->show(); // starts the edit of the current aphorism
         fmEditAforizm->DBMemo1->setPlainText(u"Мысль изменена"_qs);
         fmEditAforizm->close(); // stores it
         return static_cast<QWidget*>(fmMain);
     }},
    {"join of lines", "правка афоризма «Первая строка вторая строка»",
     [](const Catalogue&, ProgramWorld&) {
         fmEditAforizm->show();
         // CR LF inside the text. The hyphen button joins the lines, and the step name shows them
         // joined by one space.
         fmEditAforizm->DBMemo1->setPlainText(u"Первая строка\r\nвторая строка"_qs);
         fmEditAforizm->tbtnHyphenClick();
         fmEditAforizm->close();
         return static_cast<QWidget*>(fmMain);
     }},
    {"added aphorism", "добавление афоризма",
     [](const Catalogue&, ProgramWorld&) {
         // The step name of an add quotes no text, unlike an edit.
         fmMain->tbtAddAforizmClick();
         fmEditAforizm->DBMemo1->setPlainText(u"Новая мысль"_qs);
         fmEditAforizm->DBEdit1->setText(u"Новый автор"_qs);
         fmEditAforizm->close();
         return static_cast<QWidget*>(fmMain);
     }},
    {"duplicated aphorism", "копирование афоризма «Мысль.»",
     [](const Catalogue&, ProgramWorld&) {
         QWidget* w = showEditdb();
         // A copy is named after the aphorism it copies.
         fmEditdb->tbtnCopyClick();
         return w;
     }},
    {"deleted aphorism", "удаление афоризма «Мысль.»",
     [](const Catalogue&, ProgramWorld&) {
         fmMain->tbtDelAforizmClick();
         return static_cast<QWidget*>(fmMain);
     }},
    {"added node", "добавление подраздела 2",
     [](const Catalogue&, ProgramWorld&) {
         QWidget* w = showEditdb();
         // Focus decides which grid tbtnAd1Click adds to: with the third grid focused, the step is
         // named "добавление подраздела 2". The random test adds aphorisms by focusing the fourth
         // grid instead.
         fmEditdb->DBGridEh3->setFocus();
         fmEditdb->tbtnAd1Click();
         return w;
     }},
    {"renamed node", "переименование раздела «Жизнь вообще»",
     [](const Catalogue&, ProgramWorld&) {
         QWidget* w = showEditdb();
         QAbstractItemModel* model = fmEditdb->DBGridEh1->model();
         // Edits column 1 of row 0 through the model, as typing in the cell would; nothing is
         // stored until the current row moves.
         model->setData(model->index(0, 1), u"Жизнь вообще"_qs);
         pickRow(fmEditdb->DBGridEh1, 1); // the move stores it
         return w;
     }},
    {"deleted empty node", "удаление раздела «Я без подразделов»",
     [](const Catalogue&, ProgramWorld&) {
         QWidget* w = showEditdb();
         // The section is found by its text rather than by position in the grid.
         pick(fmEditdb->DBGridEh1, 1, u"Я без подразделов"_qs);
         fmEditdb->DBGridEh1->setFocus();
         fmEditdb->tbtnDel1Click();
         return w;
     }},
    {"deleted node with its contents", "удаление раздела «Юмор»",
     [](const Catalogue&, ProgramWorld& world) {
         QWidget* w = showEditdb();
         pick(fmEditdb->DBGridEh1, 1, u"Юмор"_qs);
         fmEditdb->DBGridEh1->setFocus();
         // The answer is queued before the click, because the handler asks its question while it
         // runs.
         world.dialogs.queue(Button::Yes);
         fmEditdb->tbtnDel1Click();
         return w;
     }},
    {"move to the mark", "перемещение афоризма «Мысль.»",
     [](const Catalogue&, ProgramWorld&) {
         QWidget* w = showEditdb();
         // Row 1 of the first grid leads to the node the inline note names; the mark is set there,
         // then the current aphorism of row 0 is sent to it.
         pickRow(fmEditdb->DBGridEh1, 1); // Любовь / Любовь / Ревность
         fmEditdb->tbtnMarkClick();
         pickRow(fmEditdb->DBGridEh1, 0);
         fmEditdb->tbtnSendClick(); // Мысль. goes to Ревность
         return w;
     }},
    {"edit of a hit", "правка афоризма «Исправленный текст»",
     [](const Catalogue&, ProgramWorld&) {
         fmSeek->FormShow();
         fmSeek->edSQL->setText(u"SELECT * FROM TB4 WHERE AUTHOR = 'Бэкон'"_qs);
         fmSeek->tbtnQueryOkClick();
         QAbstractItemModel* model = fmSeek->dbgrSeekAll->model();
         // Finds the aphorism column by its header, which may show the field name or its caption.
         int column = 0;
         while (column < model->columnCount() &&
                model->headerData(column, Qt::Horizontal).toString() != u"AFORIZM"_qs &&
                model->headerData(column, Qt::Horizontal).toString() != u"Афоризм"_qs)
             ++column;
         model->setData(model->index(0, column), u"Исправленный текст"_qs);
         // The cell edit reaches the file only through this post on FDQuery5.
         DataModule1->FDQuery5->Post();
         return static_cast<QWidget*>(fmSeek);
     }},
    {"deleted hit", "удаление афоризма «b»",
     [](const Catalogue&, ProgramWorld& world) {
         fmSeek->FormShow();
         fmSeek->edSQL->setText(u"SELECT * FROM TB4 WHERE AUTHOR = 'Бэкон'"_qs);
         fmSeek->tbtnQueryOkClick();
         // The grid's delete asks for confirmation; without a queued Yes nothing would be deleted.
         world.dialogs.queue(Button::Yes);
         fmSeek->dbgrSeekAll->deleteCurrentRow();
         return static_cast<QWidget*>(fmSeek);
     }},
};

} // namespace

void TestHistory::everyWriteUndoesAndRedoes_data()
{
    // Rows carry an index into kWrites, one row per entry, named by the entry's name.
    QTest::addColumn<int>("kind");
    for (int i = 0; i < int(std::size(kWrites)); ++i)
        QTest::newRow(kWrites[i].name) << i;
}

void TestHistory::everyWriteUndoesAndRedoes()
{
    QFETCH(int, kind);
    const WriteKind& write = kWrites[kind];
    const Snapshot before = snapshot(db());
    QWidget* window = write.write(cat, *world);
    const Snapshot after = snapshot(db());
    // A non-empty difference proves that the write reached the file; otherwise the undo
    // comparisons below would pass trivially.
    QVERIFY2(difference(after, before) != QByteArray(), "the write changed nothing");
    QCOMPARE(history()->UndoCount(), 1);
    QCOMPARE(history()->UndoName(), QString::fromUtf8(write.step));
    QCOMPARE(action(window, "actUndo")->text(), u"Отменить: "_qs + QString::fromUtf8(write.step));

    // Undo, redo and undo again must each give back exactly the snapshot taken on that side of the
    // write.
    undo(window);
    COMPARE_FILE(snapshot(db()), before);
    QCOMPARE(history()->RedoName(), QString::fromUtf8(write.step));
    redo(window);
    COMPARE_FILE(snapshot(db()), after);
    undo(window);
    COMPARE_FILE(snapshot(db()), before);
    // Any message containing "нельзя" (a refused undo) fails the row, even though the file came
    // back.
    QVERIFY(world->dialogs.texts().filter(u"нельзя"_qs).isEmpty());
}

// --- random writes against a model ------------------------------------------

void TestHistory::randomWritesUndosAndRedosFollowAModel()
{
    // The model: the file's states after each step still in effect or taken
    // back, and the aphorisms as a plain map that each write changes itself.
    using Row = QVariantList; // NMB3, NMB4, AUTHOR, AFORIZM, SOURCE
    using Aforizms = std::map<qint64, Row>;
    // Keyed by NMB4 (column 1); each value is the whole row, in the column order given for Row.
    const auto fileAforizms = [this] {
        Aforizms a;
        for (const QVariantList& row : testsupport::rows(db(), u"SELECT * FROM TB4"_qs))
            a[row[1].toLongLong()] = row;
        return a;
    };
    // The model's own stack: states[current] is the expected TB4. Undo moves `current` back, redo
    // moves it forward, and a write drops every state after `current` before it appends.
    std::vector<Aforizms> states{fileAforizms()};
    size_t current = 0;
    // The AUTOINCREMENT counter of TB4. The model predicts each new row's key as the next one
    // after lastKey, even when earlier adds have been undone.
    qint64 lastKey =
        testsupport::scalar(db(), u"SELECT seq FROM sqlite_sequence WHERE name = 'TB4'"_qs)
            .toLongLong();
    // Only these three nodes are written to; the humour nodes are never visited.
    const QList<qint64> nodes = {cat.general, cat.death, cat.jealousy};

    // AFORIZM_SEED replays a run exactly, since every choice below comes from this one generator.
    const quint32 seed = qEnvironmentVariableIsSet("AFORIZM_SEED")
                             ? quint32(qEnvironmentVariableIntValue("AFORIZM_SEED"))
                             : QRandomGenerator::global()->generate();
    qInfo("seed %u (replay with AFORIZM_SEED=%u)", seed, seed);
    QRandomGenerator random(seed);

    fmEditdb->show();
    data::QueryDataset* aforizms = dm->FDQuery4;
    // Looks the node's subsection and section up in the file, then locates section, subsection and
    // node in that order, each after its parent. Keys are cast to qint32 for Locate.
    const auto goToNode = [&](qint64 node) {
        // The catalogue's path to the node, as the search jump walks it.
        const qint64 nmb2 =
            testsupport::scalar(db(),
                                QStringLiteral("SELECT NMB2 FROM TB2 WHERE NMB3 = %1").arg(node))
                .toLongLong();
        const qint64 nmb1 =
            testsupport::scalar(db(),
                                QStringLiteral("SELECT NMB1 FROM TB1 WHERE NMB2 = %1").arg(nmb2))
                .toLongLong();
        dm->FDQuery1->Locate(u"NMB1"_qs, qint32(nmb1));
        dm->FDQuery2->Locate(u"NMB2"_qs, qint32(nmb2));
        dm->FDQuery3->Locate(u"NMB3"_qs, qint32(node));
    };
    // Returns 0 for an empty node; 0 is never a key, and callers take it to mean "no write". A
    // random row is drawn only when the node has rows.
    const auto currentAforizm = [&]() -> qint64 {
        if (aforizms->RecordCount() == 0)
            return 0;
        pickRow(fmEditdb->DBGridEh4, int(random.bounded(aforizms->RecordCount())));
        return aforizms->FieldByName(u"NMB4"_qs).AsVariant().toLongLong();
    };

    constexpr int kSteps = 2000;
    for (int step = 0; step < kSteps; ++step) {
        const qint64 node = nodes[random.bounded(int(nodes.size()))];
        goToNode(node);
        Aforizms next = states[current];
        bool wrote = true;
        QString what;
        // Values 0 to 4 write, 5 and 6 undo, 7 redoes; with 2000 steps, writes are expected to
        // outnumber undos.
        switch (random.bounded(8)) {
        case 0: { // edit the text in the aphorism editor
            const qint64 key = currentAforizm();
            if (!key) {
                wrote = false;
                break;
            }
            const QString text = QStringLiteral("Текст %1").arg(step);
            fmEditAforizm->show();
            fmEditAforizm->DBMemo1->setPlainText(text);
            fmEditAforizm->close();
            // Index 3 is AFORIZM.
            next[key][3] = text;
            what = u"edit"_qs;
            break;
        }
        case 1: { // delete with the main window's button
            const qint64 key = currentAforizm();
            if (!key) {
                wrote = false;
                break;
            }
            fmMain->tbtDelAforizmClick();
            next.erase(key);
            what = u"delete"_qs;
            break;
        }
        case 2: { // copy in the catalogue editor
            const qint64 key = currentAforizm();
            if (!key) {
                wrote = false;
                break;
            }
            fmEditdb->tbtnCopyClick();
            // The copy keeps its node and text and takes the next key.
            Row copy = next[key];
            copy[1] = ++lastKey;
            next[lastKey] = copy;
            what = u"copy"_qs;
            break;
        }
        case 3: { // add in the catalogue editor
            fmEditdb->DBGridEh4->setFocus();
            fmEditdb->tbtnAd1Click();
            ++lastKey;
            // What the add handler is expected to store: the node, the next key, ".." as author,
            // and no text or source.
            next[lastKey] = Row{node, lastKey, u".."_qs, QVariant(), QVariant()};
            what = u"add"_qs;
            break;
        }
        case 4: { // move to a marked node
            // The mark is set on the target first, then the dataset goes back to the source node
            // to choose the aphorism. A move to the same node counts as no write.
            const qint64 target = nodes[random.bounded(int(nodes.size()))];
            goToNode(target);
            fmEditdb->tbtnMarkClick();
            goToNode(node);
            const qint64 key = currentAforizm();
            if (!key || target == node) {
                wrote = false;
                break;
            }
            fmEditdb->tbtnSendClick();
            // Index 0 is NMB3, the node that holds the aphorism.
            next[key][0] = target;
            what = u"move"_qs;
            break;
        }
        case 5:
        case 6: // undo, from the window the last write came from or another
            wrote = false;
            undo(random.bounded(2) ? static_cast<QWidget*>(fmMain) : fmEditdb);
            // Undo with nothing to undo must leave the file alone, so the model stays at state 0.
            if (current > 0)
                --current;
            what = u"undo"_qs;
            break;
        default:
            wrote = false;
            redo(random.bounded(2) ? static_cast<QWidget*>(fmMain) : fmEditdb);
            // Likewise, redo with nothing to redo leaves the model where it is.
            if (current + 1 < states.size())
                ++current;
            what = u"redo"_qs;
            break;
        }
        if (wrote) {
            // Drops the states that redo could reach, just as a new step ends the history's way
            // back.
            states.resize(current + 1);
            states.push_back(next);
            current = states.size() - 1;
        }
        const Aforizms got = fileAforizms();
        // On a mismatch, lists every key that differs on either side, with node, author and text,
        // plus the seed needed to replay the run.
        if (got != states[current]) {
            QStringList rows;
            for (const auto& [key, row] : got) {
                if (!states[current].count(key) || states[current].at(key) != row)
                    rows << QStringLiteral("file %1: %2")
                                .arg(key)
                                .arg(row[0].toString() + u' ' + row[2].toString() + u' ' +
                                     row[3].toString());
            }
            for (const auto& [key, row] : states[current]) {
                if (!got.count(key) || got.at(key) != row)
                    rows << QStringLiteral("model %1: %2")
                                .arg(key)
                                .arg(row[0].toString() + u' ' + row[2].toString() + u' ' +
                                     row[3].toString());
            }
            QFAIL(qPrintable(
                QStringLiteral("step %1 (%2) left the file unlike the model (%3); seed %4")
                    .arg(step)
                    .arg(what, rows.join(u"; "_qs))
                    .arg(seed)));
        }
        // No write, undo or redo here may ask anything; a refusal message would show up as a
        // question and fail the step with its text.
        QVERIFY2(world->dialogs.asked().isEmpty(),
                 qPrintable(world->dialogs.texts().join(u" | "_qs)));
    }
}

// --- a node with what it holds ------------------------------------------------

void TestHistory::nodeWithContentsAsksAndGoesWhole_data()
{
    // The answer given to the delete question.
    QTest::addColumn<Button>("answer");
    QTest::newRow("no") << Button::No;
    QTest::newRow("yes") << Button::Yes;
}

void TestHistory::nodeWithContentsAsksAndGoesWhole()
{
    QFETCH(Button, answer);
    fmEditdb->show();
    pick(fmEditdb->DBGridEh1, 1, u"Юмор"_qs);
    fmEditdb->DBGridEh1->setFocus();
    const Snapshot before = snapshot(db());
    world->dialogs.queue(answer);
    fmEditdb->tbtnDel1Click();

    // 4 is Юмор's two subsections plus Смешное's two nodes; 3 is the aphorisms in those nodes.
    QCOMPARE(world->dialogs.texts(),
             QStringList{u"Удалить раздел «Юмор» с 4 подразделами и 3 афоризмами?"_qs});
    QCOMPARE(world->dialogs.asked().first().kind, services::MsgKind::Confirmation);
    // The confirmation must default to No, so that a plain Enter keeps the section.
    QCOMPARE(world->dialogs.asked().first().defaultButton, Button::No);
    // Refusing must leave both the file and the history untouched.
    if (answer == Button::No) {
        COMPARE_FILE(snapshot(db()), before);
        QVERIFY(!history()->CanUndo());
        return;
    }
    // No row of the subtree is left, and nothing else went.
    const auto count = [this](const QString& sql) {
        return testsupport::scalar(db(), sql).toLongLong();
    };
    // The first check finds the section itself; the others find rows whose parent is gone. That
    // proves the subtree went whole.
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM TB0 WHERE NMB1 = %1").arg(cat.humour)), 0);
    QCOMPARE(count(u"SELECT count(*) FROM TB1 WHERE NMB1 NOT IN (SELECT NMB1 FROM TB0)"_qs), 0);
    QCOMPARE(count(u"SELECT count(*) FROM TB2 WHERE NMB2 NOT IN (SELECT NMB2 FROM TB1)"_qs), 0);
    QCOMPARE(count(u"SELECT count(*) FROM TB4 WHERE NMB3 NOT IN (SELECT NMB3 FROM TB2)"_qs), 0);
    // 9 aphorisms minus Юмор's 3; every other aphorism stays.
    QCOMPARE(count(u"SELECT count(*) FROM TB4"_qs), 6);
    QVERIFY(!shownColumn(fmMain->DBGridEh1).contains(u"Юмор"_qs));

    // One step brings every row back, and the section is current again.
    QCOMPARE(history()->UndoCount(), 1);
    // Ctrl+Z on the grid undoes all the rows removed by the one delete, in one step.
    QTest::keyClick(fmEditdb->DBGridEh1->view(), Qt::Key_Z, Qt::ControlModifier);
    COMPARE_FILE(snapshot(db()), before);
    QCOMPARE(dm->FDQuery1->FieldByName(u"GROUP1"_qs).AsString(), u"Юмор"_qs);
    // The restored section's subsections show again in column 2 of the second grid, in this order.
    QCOMPARE(shownColumn(fmEditdb->DBGridEh2, 2), QStringList({u"Грустное"_qs, u"Смешное"_qs}));
}

void TestHistory::ctrlDeleteOnANodeAsksToo()
{
    fmEditdb->show();
    pick(fmEditdb->DBGridEh2, 2, u"Жизнь"_qs);
    fmEditdb->DBGridEh3->setFocus();
    pick(fmEditdb->DBGridEh3, 2, u"Смерть"_qs);
    world->dialogs.queue(Button::Yes);
    // Ctrl+Delete on a node holding aphorisms asks the same counted question as the toolbar
    // delete, naming the level as "подраздел 2".
    QTest::keyClick(fmEditdb->DBGridEh3->view(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(world->dialogs.texts(),
             QStringList{u"Удалить подраздел 2 «Смерть» с 3 афоризмами?"_qs});
    QCOMPARE(testsupport::scalar(
                 db(), QStringLiteral("SELECT count(*) FROM TB4 WHERE NMB3 = %1").arg(cat.death))
                 .toLongLong(),
             0);

    // An empty node: the grid's usual question only.
    world->dialogs.clear();
    pick(fmEditdb->DBGridEh1, 1, u"Я без подразделов"_qs);
    fmEditdb->DBGridEh1->setFocus();
    world->dialogs.queue(Button::Yes);
    QTest::keyClick(fmEditdb->DBGridEh1->view(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(world->dialogs.texts(), QStringList{u"Удалить запись?"_qs});
    QCOMPARE(testsupport::scalar(
                 db(), QStringLiteral("SELECT count(*) FROM TB0 WHERE NMB1 = %1").arg(cat.empty))
                 .toLongLong(),
             0);
}

void TestHistory::deleteQuestionCountsInRussian_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("subsections");
    QTest::addColumn<qint64>("aforizms");
    QTest::addColumn<QString>("question");
    // Rows are named level/subsections/aphorisms.
    const auto row = [](int level, qint64 s, qint64 a, const QString& q) {
        QTest::addRow("%d/%lld/%lld", level, s, a) << level << s << a << q;
    };
    // The noun form follows the last digits: 1 and 21 take the singular, 11 and 111 the plural,
    // 101 the singular again. A zero count is left out of the question.
    row(1, 2, 1633, u"Удалить раздел «Юмор» с 2 подразделами и 1633 афоризмами?"_qs);
    row(1, 1, 1, u"Удалить раздел «Юмор» с 1 подразделом и 1 афоризмом?"_qs);
    row(1, 21, 0, u"Удалить раздел «Юмор» с 21 подразделом?"_qs);
    row(2, 11, 111, u"Удалить подраздел 1 «Юмор» с 11 подразделами и 111 афоризмами?"_qs);
    row(3, 0, 5, u"Удалить подраздел 2 «Юмор» с 5 афоризмами?"_qs);
    row(3, 0, 3, u"Удалить подраздел 2 «Юмор» с 3 афоризмами?"_qs);
    row(3, 0, 101, u"Удалить подраздел 2 «Юмор» с 101 афоризмом?"_qs);
}

void TestHistory::deleteQuestionCountsInRussian()
{
    QFETCH(int, level);
    QFETCH(qint64, subsections);
    QFETCH(qint64, aforizms);
    QFETCH(QString, question);
    // Tested directly on DeleteNodeQuestion, without building a catalogue of these sizes.
    QCOMPARE(data::DeleteNodeQuestion(level, u"Юмор"_qs, {subsections, aforizms}), question);
}

// --- safety -------------------------------------------------------------------

void TestHistory::changeByAnotherProgramRefusesTheUndo_data()
{
    QTest::addColumn<QString>("other");
    QTest::newRow("updated")
        << u"UPDATE TB4 SET AFORIZM = 'Чужая правка' WHERE AUTHOR = 'Иванов'"_qs;
    QTest::newRow("deleted") << u"DELETE FROM TB4 WHERE AUTHOR = 'Иванов'"_qs;
}

void TestHistory::changeByAnotherProgramRefusesTheUndo()
{
    QFETCH(QString, other);
    // Two steps: a delete, then an edit of Иванов's aphorism.
    pick(fmMain->DBGridEh4, 0, u"Петров"_qs);
    // The first step, whose name quotes «Вторая мысль.», is the delete; the edit below becomes the
    // second.
    fmMain->tbtDelAforizmClick();
    const Snapshot withoutPetrov = snapshot(db());
    pick(fmMain->DBGridEh4, 0, u"Иванов"_qs);
    fmEditAforizm->show();
    fmEditAforizm->DBMemo1->setPlainText(u"Моя правка"_qs);
    fmEditAforizm->close();
    QCOMPARE(history()->UndoCount(), 2);

    // Changes the row that the top step edited, from outside the program.
    otherProgram(db(), other);
    const Snapshot changedElsewhere = snapshot(db());
    // The undo must be refused with one message that names the step and mentions the other
    // program. The outside change must stay in the file.
    undo(fmMain);
    QCOMPARE(world->dialogs.asked().size(), 1);
    QVERIFY2(world->dialogs.texts().first().contains(u"другой программой"_qs),
             qPrintable(world->dialogs.texts().first()));
    QVERIFY(world->dialogs.texts().first().startsWith(
        u"Отменить «правка афоризма «Моя правка»» нельзя"_qs));
    COMPARE_FILE(snapshot(db()), changedElsewhere);

    // The history goes on: the delete before it is undone as usual.
    QCOMPARE(history()->UndoCount(), 1);
    QCOMPARE(history()->UndoName(), u"удаление афоризма «Вторая мысль.»"_qs);
    undo(fmMain);
    // Still one question: the second undo asks nothing.
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(
        testsupport::scalar(db(), u"SELECT AFORIZM FROM TB4 WHERE AUTHOR = 'Петров'"_qs).toString(),
        u"Вторая мысль."_qs);
    // After the delete is undone, the file differs from its state without that aphorism, because
    // the aphorism is back.
    QVERIFY(difference(snapshot(db()), withoutPetrov) != QByteArray());
}

void TestHistory::lockedFileKeepsTheStep()
{
    // Deletes the current aphorism, the one whose key is cat.ivanov; the final count checks that
    // it came back.
    fmMain->tbtDelAforizmClick();
    const Snapshot after = snapshot(db());
    // A short busy timeout makes the undo give up quickly instead of waiting for the lock.
    dm->FDConnection1->SetBusyTimeout(50);
    {
        // Another connection holds the write lock.
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open_v2(db().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        // BEGIN EXCLUSIVE holds the write lock until the COMMIT, which comes only after the undo
        // has been tried.
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        undo(fmMain);
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    // A locked file gives one message saying the step stayed in the history; the file and the undo
    // count are unchanged.
    QCOMPARE(world->dialogs.asked().size(), 1);
    QVERIFY2(world->dialogs.texts().first().contains(u"шаг остался в истории"_qs),
             qPrintable(world->dialogs.texts().first()));
    COMPARE_FILE(snapshot(db()), after);
    QCOMPARE(history()->UndoCount(), 1);
    undo(fmMain); // once the lock is gone
    QCOMPARE(testsupport::scalar(
                 db(), QStringLiteral("SELECT count(*) FROM TB4 WHERE NMB4 = %1").arg(cat.ivanov))
                 .toLongLong(),
             1);
}

void TestHistory::historyIsBounded()
{
    data::ChangeHistory* h = history();
    QCOMPARE(data::ChangeHistory::kMaxSteps, 1000);
    QCOMPARE(data::ChangeHistory::kMaxBytes, 64LL * 1024 * 1024);
    // Three steps at most. Of five posts, the two oldest are dropped, so UndoCount is 3.
    h->SetLimits(3, data::ChangeHistory::kMaxBytes);
    data::QueryDataset* a = dm->FDQuery4;
    for (int i = 0; i < 5; ++i) {
        a->Edit();
        a->FieldByName(u"SOURCE"_qs).SetAsString(QString::number(i));
        a->Post();
    }
    QCOMPARE(h->UndoCount(), 3);
    // By size: the newest step stays even alone over the bound.
    h->SetLimits(1000, 1);
    QCOMPARE(h->UndoCount(), 1);
    data::UndoLastChange();
    // The kept step is the last post (value "4"); undoing it gives back "3".
    QCOMPARE(a->FieldByName(u"SOURCE"_qs).AsString(), u"3"_qs);
    QVERIFY(!h->CanUndo());
    QVERIFY(h->CanRedo());
    // A new step ends the way back.
    a->Edit();
    a->FieldByName(u"SOURCE"_qs).SetAsString(u"x"_qs);
    a->Post();
    QVERIFY(!h->CanRedo());
}

void TestHistory::keysAndContextMenus()
{
    for (QWidget* window : {static_cast<QWidget*>(fmMain), static_cast<QWidget*>(fmEditdb),
                            static_cast<QWidget*>(fmEditAforizm), static_cast<QWidget*>(fmSeek)}) {
        QAction* u = action(window, "actUndo");
        QAction* r = action(window, "actRedo");
        QVERIFY2(u && r, qPrintable(window->objectName()));
        // The same keys in every window; redo has two, and they must come in this order.
        QCOMPARE(u->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(r->shortcuts(),
                 QList<QKeySequence>({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                      QKeySequence(Qt::CTRL | Qt::Key_Y)}));
        // With an empty history, the action is disabled and its text names no step.
        QVERIFY(!u->isEnabled());
        QCOMPARE(u->text(), u"Отменить"_qs);
        // No toolbar command of the window has one of these keys.
        const QList<QShortcut*> shortcuts = window->findChildren<QShortcut*>();
        // Each window is expected to hold at least four QShortcut objects; none may take the undo
        // or redo keys, or the keys would clash.
        QVERIFY(shortcuts.size() >= 4);
        for (QShortcut* shortcut : shortcuts) {
            for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Z),
                                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                             QKeySequence(Qt::CTRL | Qt::Key_Y)})
                QVERIFY2(shortcut->key() != keys, qPrintable(shortcut->parent()->objectName()));
        }
    }
    // The grids' menus name the step.
    QTableView* list = fmMain->DBGridEh4->view();
    // The grid's context menu is its actions list: the first action is undo, the last is redo.
    QCOMPARE(list->contextMenuPolicy(), Qt::ActionsContextMenu);
    list->setFocus();
    // Ctrl+Shift+Delete deletes the current aphorism, the first one; the undo action then names
    // that step.
    QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(list->actions().first()->text(), u"Отменить: удаление афоризма «Мысль.»"_qs);
    QVERIFY(list->actions().first()->isEnabled());
    QVERIFY(!list->actions().last()->isEnabled());
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(shownColumn(fmMain->DBGridEh4, 0), QStringList({u"Иванов"_qs, u"Петров"_qs}));
    // The undo brings the aphorism back and makes it current again.
    QCOMPARE(dm->FDQuery4->FieldByName(u"NMB4"_qs).AsVariant().toLongLong(), cat.ivanov);
    QCOMPARE(list->actions().last()->text(), u"Повторить: удаление афоризма «Мысль.»"_qs);
    QTest::keyClick(list, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(shownColumn(fmMain->DBGridEh4, 0), QStringList({u"Петров"_qs}));
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    // Undo, then Ctrl+Shift+Z as the other redo key; the list ends with the aphorism deleted
    // again.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(shownColumn(fmMain->DBGridEh4, 0), QStringList({u"Петров"_qs}));

    // In a text field being typed in, the keys undo the typing only.
    fmEditAforizm->show();
    QPlainTextEdit* memo = fmEditAforizm->DBMemo1;
    memo->setFocus();
    QTest::keyClicks(memo, "abc");
    // Ctrl+Z inside the memo undoes only the typing: the history still holds the delete step as
    // its top.
    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(history()->CanUndo());
    QCOMPARE(history()->UndoName(), u"удаление афоризма «Мысль.»"_qs);
}

void TestHistory::typingIsStoredBeforeTheUndo()
{
    // A cell being typed in the catalogue editor: the undo stores it first,
    // and then takes back that very change.
    fmEditdb->show();
    fmEditdb->tbtnCopyClick();
    QAbstractItemModel* model = fmEditdb->DBGridEh4->model();
    const Snapshot copied = snapshot(db());
    QTableView* view = fmEditdb->DBGridEh4->view();
    view->setFocus();
    // Column 2 of row 0, the author cell of the copy just made. The text is set in the open editor
    // and never committed by the test.
    view->setCurrentIndex(model->index(0, 2));
    view->edit(view->currentIndex());
    auto* editor = view->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText(u"Набранный автор"_qs);
    // The undo first stores the pending typing as a step of its own, then undoes that step. So the
    // file equals the copy, undo names the copy, and redo names the typing's edit.
    undo(fmEditdb);
    COMPARE_FILE(snapshot(db()), copied);
    QCOMPARE(history()->UndoName(), u"копирование афоризма «Мысль.»"_qs);
    QCOMPARE(history()->RedoName(), u"правка афоризма «Мысль.»"_qs);
}

// QTEST_MAIN makes a full application object, which the windows need.
QTEST_MAIN(TestHistory)
#include "tst_history.moc"
