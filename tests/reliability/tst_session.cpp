// A long random session with the whole program: the main window, the
// aphorism editor, the catalogue editor and the search window driven through
// their handlers, thousands of steps in a row, each checked against a plain
// model of the catalogue kept here (three levels of nodes and the aphorisms
// with text, author and source, the four lists as the user sees them, the
// current row of each, a change pending in the aphorism list, the mark).
//
// After every step the four lists (their keys in order, their current rows,
// the names and the aphorisms' fields) and the message boxes asked are
// compared with the model; every few hundred steps and at the end the file,
// read through a connection of its own, must hold exactly the model's rows.
//
// Message boxes and the save dialog are answered through the scripted
// services; the focus moves as the user turns from window to window.
//
// Nothing in a run depends on the machine's clock or load: the clock a fetch
// reads to stay within its budget is the test's, advanced by amounts drawn
// from the seed, so that fetches are cut short at random rows; the idle
// release of half-read cursors runs at steps (and inside steps) drawn from
// the seed, its timer off; an export's busy message is shown or not as the
// seed says.
//
// Two sessions run: one from a fixed seed, one from a fresh seed. Each seed
// is printed; AFORIZM_SESSION_SEED replays that session alone and
// AFORIZM_SESSION_STEPS sets the length (10,000 steps by default; about 20 s
// each, and about a minute of CPU in the sanitizer build, which runs the same
// length).
#include "data/dataset/Connection.h"
#include "data/dataset/Cursor.h"
#include "data/fData/fData.h"

#include "tests/support/ActiveWindow.h"
#include "tests/support/ProgramWorld.h"
#include "ui/common/WalkRows.h"
#include "ui/controls/DbEdit.h"
#include "ui/controls/DbGrid.h"
#include "ui/editdb/editdb.h"
#include "ui/fEdit/fEdit.h"
#include "ui/Seek/Seek.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

using services::Button;
using services::MsgKind;
using Key = qint64;

namespace {

// --- the model ----------------------------------------------------------------

struct NodeRow
{
    Key parent = 0; // 0 for sections
    QString name;
};

struct AphRow
{
    Key node = 0;
    QVariant author, text, source; // a null QVariant is NULL
    bool operator==(const AphRow&) const = default;
};

enum class Order { AuthorAtStart, DateAsc, DateDesc, AuthorAsc, AuthorDesc };
enum class Pending { None, Edit, Insert };
enum Column { Author, Text, Source };

QString textOf(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

// LIKE '%part%' as the program's connection does it: letters of every
// alphabet in any case.
bool like(const QVariant& value, const QString& part)
{
    return !value.isNull() && value.toString().toCaseFolded().contains(part.toCaseFolded());
}

struct Expected
{
    MsgKind kind;
    QString text; // for errors: a part of the data layer's message, or empty
};

struct Model
{
    std::map<Key, NodeRow> nodes[3]; // TB0, TB1, TB2
    std::map<Key, AphRow> aph;       // TB4
    Key nextKey[4] = {1, 1, 1, 1};   // keys are never reused

    // The four lists as shown: keys in the order of the rows (0 for a new
    // row not stored yet) and the current row (-1: none).
    QList<Key> list[4];
    int cur[4] = {-1, -1, -1, -1};
    Order order = Order::AuthorAtStart;

    // The change pending in the aphorism list: the record's values, what is
    // typed into the editor's three controls and not yet in the record.
    Pending pending = Pending::None;
    AphRow record;
    bool changed[3] = {}; // fields written since the change began
    bool nodeChanged = false;
    bool modified = false;
    int returnRow = -1;
    std::optional<QString> typed[3];

    qint32 pos[4] = {0, 0, 0, 0};
    bool editorOpen = false;
    QList<Expected> messages;

    Key curKey(int level) const { return cur[level] < 0 ? 0 : list[level][cur[level]]; }
    bool typing() const { return typed[0] || typed[1] || typed[2]; }

    QList<Key> rowsOf(int level) const
    {
        QList<Key> keys;
        if (level < 3) {
            const Key parent = level == 0 ? 0 : curKey(level - 1);
            if (level > 0 && parent == 0)
                return keys;
            for (const auto& [key, row] : nodes[level])
                if (row.parent == parent)
                    keys << key;
            // By name (the statement's order and the list's own, which agree
            // for the names used here); equal names by key.
            std::stable_sort(keys.begin(), keys.end(), [&](Key a, Key b) {
                return nodes[level].at(a).name < nodes[level].at(b).name;
            });
            return keys;
        }
        const Key node = curKey(2);
        if (node == 0)
            return keys;
        for (const auto& [key, row] : aph)
            if (row.node == node)
                keys << key;
        // SQLite's BINARY order, NULL first; equal authors as the index on
        // (NMB3, AUTHOR) holds them: by key, backwards when descending.
        const auto authorLess = [&](Key a, Key b) {
            const QVariant& x = aph.at(a).author;
            const QVariant& y = aph.at(b).author;
            if (x.isNull() != y.isNull())
                return x.isNull();
            const int c = x.isNull() ? 0 : x.toString().compare(y.toString());
            return c != 0 ? c < 0 : a < b;
        };
        switch (order) {
        case Order::DateAsc:
            break;
        case Order::DateDesc:
            std::reverse(keys.begin(), keys.end());
            break;
        case Order::AuthorAtStart:
        case Order::AuthorAsc:
            std::sort(keys.begin(), keys.end(), authorLess);
            break;
        case Order::AuthorDesc:
            std::sort(keys.begin(), keys.end(), [&](Key a, Key b) { return authorLess(b, a); });
            break;
        }
        return keys;
    }

    // Whether aphorisms are filed under the node, at any depth.
    bool holdsAforizms(int level, Key key) const
    {
        if (level == 2) {
            for (const auto& [k, row] : aph)
                if (row.node == key)
                    return true;
            return false;
        }
        for (const auto& [k, row] : nodes[level + 1])
            if (row.parent == key && holdsAforizms(level + 1, k))
                return true;
        return false;
    }

    // A list re-read: it stands on its first row, and so do the lists below.
    void requeryFrom(int level)
    {
        for (int l = level; l < 4; ++l) {
            list[l] = rowsOf(l);
            cur[l] = list[l].isEmpty() ? -1 : 0;
        }
    }

    // The aphorism record as the controls and the record hold it now. An
    // edited row shows the row as stored now, with the fields written since
    // the edit began over it: what another window stores meanwhile shows at
    // once beneath the change.
    AphRow shownRecord() const
    {
        if (pending == Pending::Edit)
            return storedEdit();
        if (pending == Pending::Insert)
            return record;
        return cur[3] < 0 ? AphRow{} : aph.at(curKey(3));
    }

    // An edit stores the fields written, over the row as stored now.
    AphRow storedEdit() const
    {
        AphRow row = aph.at(curKey(3));
        const QVariant* from[3] = {&record.author, &record.text, &record.source};
        QVariant* to[3] = {&row.author, &row.text, &row.source};
        for (int c = 0; c < 3; ++c)
            if (changed[c])
                *to[c] = *from[c];
        if (nodeChanged)
            row.node = record.node;
        return row;
    }

    void set(int column, const QVariant& value)
    {
        QVariant* fields[3] = {&record.author, &record.text, &record.source};
        *fields[column] = value;
        changed[column] = true;
        modified = true;
    }

    void takeTyping()
    {
        for (int c = 0; c < 3; ++c) {
            if (typed[c]) {
                set(c, *typed[c]);
                typed[c].reset();
            }
        }
    }

    void post()
    {
        takeTyping();
        if (pending == Pending::Edit) {
            aph[curKey(3)] = storedEdit();
        } else if (pending == Pending::Insert) {
            const Key key = nextKey[3]++;
            aph[key] = record;
            list[3][cur[3]] = key;
        }
        pending = Pending::None;
        modified = false;
    }

    void dropInsert()
    {
        const int back = std::min(returnRow, int(list[3].size()) - 2);
        list[3].removeAt(cur[3]);
        cur[3] = list[3].isEmpty() ? -1 : back;
        pending = Pending::None;
        modified = false;
    }

    // What leaving the record does: the controls' text is taken in; a changed
    // record is stored, an unchanged one dropped.
    void endPending()
    {
        if (pending == Pending::None)
            return;
        takeTyping();
        if (modified)
            post();
        else if (pending == Pending::Insert)
            dropInsert();
        else
            pending = Pending::None;
    }

    void startInsert(bool atEnd)
    {
        endPending();
        const int at = atEnd ? int(list[3].size()) : std::max(cur[3], 0);
        returnRow = atEnd ? cur[3] : at;
        list[3].insert(at, 0);
        cur[3] = at;
        pending = Pending::Insert;
        record = AphRow{curKey(2), {}, {}, {}};
        std::fill(std::begin(changed), std::end(changed), false);
        nodeChanged = false;
        modified = false;
    }

    void startEdit()
    {
        if (pending != Pending::None)
            return;
        if (list[3].isEmpty()) {
            startInsert(false);
            return;
        }
        pending = Pending::Edit;
        record = aph.at(curKey(3));
        std::fill(std::begin(changed), std::end(changed), false);
        nodeChanged = false;
        modified = false;
    }

    // The editor closed: what it holds is stored (changed or not) and the
    // list read again, standing on the same aphorism.
    void closeEditor()
    {
        editorOpen = false;
        if (pending == Pending::None)
            return;
        const int at = cur[3];
        post();
        const Key keep = curKey(3);
        list[3] = rowsOf(3);
        const int found = int(list[3].indexOf(keep));
        cur[3] = found >= 0 ? found : std::min(at, int(list[3].size()) - 1);
    }

    // A move to row `row` of a list; a list above the aphorisms re-reads the
    // lists below it.
    void moveTo(int level, int row)
    {
        if (row == cur[level])
            return;
        endPending();
        cur[level] = row;
        if (level < 3)
            requeryFrom(level + 1);
    }

    // Locate in a list: found elsewhere, a move; not found, nothing.
    bool locate(int level, Key key)
    {
        const int at = int(list[level].indexOf(key));
        if (at < 0 || key == 0)
            return false;
        moveTo(level, at);
        return true;
    }

    // A new row in a node list, placed as the list keeps its order: where it
    // stands if that is in order, else after every row that sorts before it
    // or equal to it.
    void placeNode(int level)
    {
        QList<Key>& keys = list[level];
        const int row = cur[level];
        const Key key = keys[row];
        const auto name = [&](Key k) { return nodes[level].at(k).name; };
        const bool afterPrevious = row == 0 || name(keys[row - 1]) <= name(key);
        const bool beforeNext = row + 1 >= keys.size() || name(key) <= name(keys[row + 1]);
        if (afterPrevious && beforeNext)
            return;
        keys.removeAt(row);
        int at = 0;
        while (at < keys.size() && name(keys[at]) <= name(key))
            ++at;
        keys.insert(at, key);
        cur[level] = at;
    }
};

// --- text used in the session ------------------------------------------------

const QStringList kNodeNames = {u"Альфа"_qs, u"Бета"_qs, u"Вега"_qs, u"Гамма"_qs, u"Дельта"_qs};
const QStringList kAuthors = {u"Иванов"_qs,  u"Петров"_qs, u"Ann"_qs,  u"bob"_qs,
                              u"Сидоров"_qs, u".."_qs,     u"д'Арк"_qs};
const QStringList kWords = {u"мир"_qs,  u"дом"_qs,  u"жизнь"_qs, u"Мир"_qs,
                            u"love"_qs, u"LOVE"_qs, u"время"_qs, u"друг"_qs};
const QStringList kSources = {u"Книга"_qs, u"Письма"_qs, u"Дневник"_qs};

// --- driving the windows ---------------------------------------------------------

// Types into a control as the user does: what it held is selected and
// typed over, key by key; "\n" is the Enter key.
void typeOver(QWidget* control, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(control))
        line->selectAll();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        memo->selectAll();
    for (const QChar ch : text) {
        const bool enter = ch == QLatin1Char('\n');
        QKeyEvent press(QEvent::KeyPress, enter ? Qt::Key_Return : 0, Qt::NoModifier,
                        enter ? QString() : QString(ch));
        QApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, enter ? Qt::Key_Return : 0, Qt::NoModifier,
                          enter ? QString() : QString(ch));
        QApplication::sendEvent(control, &release);
    }
}

// A click on a row: the user sees the row first, so the view has fetched it
// (as it does when it lays out, after a fetch cut short by its budget).
void pickRow(controls::DbGrid* grid, int row)
{
    QTableView* view = grid->view();
    QAbstractItemModel* rows = view->model();
    while (row >= rows->rowCount() && rows->canFetchMore({}))
        rows->fetchMore({});
    const int column = std::max(view->currentIndex().column(), 0);
    view->setCurrentIndex(view->model()->index(row, column));
}

QByteArray ansi(const QString& text)
{
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}

QByteArray exportRecord(const AphRow& row)
{
    QString text = textOf(row.text);
    text.replace(u"\n"_qs, u"\r\n"_qs);
    return ansi(textOf(row.author)) + "\r\n" + ansi(text) + "\r\n\r\n";
}

// QList's == hands memcmp a null pointer for two empty lists, which the
// sanitizer build reports.
bool sameKeys(const QList<Key>& a, const QList<Key>& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

const char* const kKeys[4] = {"NMB1", "NMB2", "NMB3", "NMB4"};
const char* const kNames[3] = {"GROUP1", "GROUP2", "GROUP3"};
const char* const kTables[4] = {"TB0", "TB1", "TB2", "TB4"};

} // namespace

class TestSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void randomSession_data();
    void randomSession();

private:
    void fillCatalogue();
    // One kind of step: what the user does, on the program and on the model.
    struct Operation
    {
        const char* name;
        int weight;
        void (TestSession::*run)();
    };
    static const Operation kOperations[];
    static const Operation kRestart;
    const Operation& drawOperation();
    bool unchangedNewRow() const; // a new aphorism row nothing was typed into

    void browseLists();
    void sortAphorisms();
    void addInMain();
    void deleteInMain();
    void openEditor();
    void typeInEditor();
    void joinLines();
    void addInEditor();
    void duplicate();
    void closeAforizmEditor();
    void addInCatalogue();
    void deleteInCatalogue();
    void firstOrLastAphorism();
    void markPosition();
    void sendToMark();
    void goToMark();
    void copyToClipboard();
    void exportAphorisms();
    void searchStep();
    void renameNodeInCell();
    void editAphorismInCell();
    void downInSections();
    void insertRow();
    void restartProgram();
    QString compareLists();
    QString compareFile();
    QString compareMessages();
    void startProgram();
    void enter(QWidget* window, QWidget* control = nullptr);
    void browse(int level, bool inMain, bool down = false);
    void focusLeft(QWidget* from, QWidget* to);
    void maybeReleaseIdle();

    QRandomGenerator rng;
    // Draws the timing (the fetch clock, the idle releases, the busy
    // message) apart from the steps, so that the steps of a seed stay what
    // they were before the timing was drawn.
    QRandomGenerator timing;
    qint64 fetchNow = 0;
    int idleReleases = 0;
    int pick(int n) { return n <= 0 ? 0 : int(rng.bounded(quint32(n))); }
    template <typename T> const T& any(const QList<T>& list)
    {
        return list[pick(int(list.size()))];
    }

    std::unique_ptr<ProgramWorld> world;
    Model m;
    data::QueryDataset* q[4] = {};
    QString exportFile;
    QByteArray exported; // what the export file must hold
    QString failure;     // found inside the search window's modal loop
    int cellEdits = 0;
    QMap<QString, int> clicks; // how often each command ran
};

void TestSession::initTestCase()
{
    // Every post commits and so waits for the disk: on a file system in
    // memory the session runs many times faster.
    if (QFileInfo(u"/dev/shm"_qs).isDir() && QFileInfo(u"/dev/shm"_qs).isWritable())
        qputenv("TMPDIR", "/dev/shm");
}

// Four to six sections, twice as many subsections 1 and twice as many again
// subsections 2, each under a node of the level above picked at random (so
// some have none); most subsections 2 hold a few aphorisms.
void TestSession::fillCatalogue()
{
    const QString db = world->db();
    QStringList sql;
    for (int level = 0; level < 3; ++level) {
        const int count = (4 + pick(3)) << level;
        for (int i = 0; i < count; ++i) {
            const Key key = m.nextKey[level]++;
            Key parent = 0;
            if (level > 0) {
                const auto& above = m.nodes[level - 1];
                auto it = above.begin();
                std::advance(it, pick(int(above.size())));
                parent = it->first;
            }
            const QString name = any(kNodeNames);
            m.nodes[level][key] = {parent, name};
            sql << (level == 0
                        ? QStringLiteral("INSERT INTO TB0 (NMB1, GROUP1) VALUES (%1, '%2')")
                              .arg(key)
                              .arg(name)
                        : QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (%5, %6, '%7')")
                              .arg(kTables[level], kKeys[level], kKeys[level - 1], kNames[level])
                              .arg(key)
                              .arg(parent)
                              .arg(name));
        }
    }
    for (const auto& [node, row] : m.nodes[2]) {
        const int count = pick(4) == 0 ? 0 : 1 + pick(9);
        for (int i = 0; i < count; ++i) {
            const Key key = m.nextKey[3]++;
            AphRow a{node, any(kAuthors), any(kWords) + u" "_qs + any(kWords), {}};
            if (pick(4) == 0)
                a.author = QVariant();
            if (pick(3) == 0)
                a.source = any(kSources);
            if (pick(5) == 0)
                a.text = textOf(a.text) + u"\n"_qs + any(kWords);
            m.aph[key] = a;
            const auto quoted = [](const QVariant& v) {
                return v.isNull() ? u"NULL"_qs
                                  : u"'"_qs + v.toString().replace(u"'"_qs, u"''"_qs) + u"'"_qs;
            };
            sql << QStringLiteral("INSERT INTO TB4 (NMB3, NMB4, AUTHOR, AFORIZM, SOURCE) VALUES "
                                  "(%1, %2, %3, %4, %5)")
                       .arg(node)
                       .arg(key)
                       .arg(quoted(a.author), quoted(a.text), quoted(a.source));
        }
    }
    testsupport::exec(db, sql.join(u";\n"_qs));
}

QString TestSession::compareLists()
{
    for (int level = 0; level < 4; ++level) {
        data::QueryDataset* ds = q[level];
        while (ds->CanFetchMore())
            ds->FetchMore();
        const int keyColumn = ds->FieldIndex(QString::fromLatin1(kKeys[level]));
        QList<Key> keys;
        for (int row = 0; row < ds->RecordCount(); ++row) {
            const QVariant key = ds->Value(row, keyColumn);
            keys << (key.isNull() ? 0 : key.toLongLong());
        }
        const auto show = [](const QList<Key>& list) {
            QStringList s;
            for (Key k : list)
                s << QString::number(k);
            return s.join(u","_qs);
        };
        if (!sameKeys(keys, m.list[level]))
            return QStringLiteral("list %1 holds [%2], the model [%3]")
                .arg(level + 1)
                .arg(show(keys), show(m.list[level]));
        if (ds->RecNo() != m.cur[level])
            return QStringLiteral("list %1 stands on row %2, the model on %3")
                .arg(level + 1)
                .arg(ds->RecNo())
                .arg(m.cur[level]);
        if (level < 3) {
            const int nameColumn = ds->FieldIndex(QString::fromLatin1(kNames[level]));
            for (int row = 0; row < keys.size(); ++row)
                if (ds->Value(row, nameColumn).toString() != m.nodes[level].at(keys[row]).name)
                    return QStringLiteral("list %1 row %2: name %3, the model %4")
                        .arg(level + 1)
                        .arg(row)
                        .arg(ds->Value(row, nameColumn).toString(),
                             m.nodes[level].at(keys[row]).name);
        }
    }
    // The aphorisms' stored fields, and the current record with its change.
    data::QueryDataset* a = q[3];
    const int columns[3] = {a->FieldIndex(u"AUTHOR"_qs), a->FieldIndex(u"AFORIZM"_qs),
                            a->FieldIndex(u"SOURCE"_qs)};
    for (int row = 0; row < m.list[3].size(); ++row) {
        if (row == m.cur[3] && m.pending != Pending::None)
            continue;
        const AphRow& want = m.aph.at(m.list[3][row]);
        const QVariant* values[3] = {&want.author, &want.text, &want.source};
        for (int c = 0; c < 3; ++c)
            if (a->Value(row, columns[c]) != *values[c])
                return QStringLiteral("aphorism %1, column %2: %3, the model %4")
                    .arg(m.list[3][row])
                    .arg(c)
                    .arg(a->Value(row, columns[c]).toString(), values[c]->toString());
    }
    const data::DatasetState state = a->State();
    const data::DatasetState want = m.pending == Pending::Edit     ? data::DatasetState::Edit
                                    : m.pending == Pending::Insert ? data::DatasetState::Insert
                                                                   : data::DatasetState::Browse;
    if (state != want)
        return QStringLiteral("the aphorism list is in state %1, the model %2")
            .arg(int(state))
            .arg(int(want));
    if (m.cur[3] >= 0 && !m.typing()) {
        const AphRow shown = m.shownRecord();
        const QVariant values[3] = {shown.author, shown.text, shown.source};
        const char* names[3] = {"AUTHOR", "AFORIZM", "SOURCE"};
        for (int c = 0; c < 3; ++c)
            if (a->FieldByName(QString::fromLatin1(names[c])).AsVariant() != values[c])
                return QStringLiteral("current aphorism, %1: %2, the model %3")
                    .arg(QString::fromLatin1(names[c]),
                         a->FieldByName(QString::fromLatin1(names[c])).AsString(),
                         values[c].toString());
    }
    return {};
}

QString TestSession::compareFile()
{
    const QString db = world->db();
    for (int level = 0; level < 3; ++level) {
        const QString sql =
            level == 0 ? u"SELECT NMB1, 0, GROUP1 FROM TB0 ORDER BY NMB1"_qs
                       : QStringLiteral("SELECT %1, %2, %3 FROM %4 ORDER BY %1")
                             .arg(kKeys[level], kKeys[level - 1], kNames[level], kTables[level]);
        const QList<QVariantList> rows = testsupport::rows(db, sql);
        if (rows.size() != qsizetype(m.nodes[level].size()))
            return QStringLiteral("%1 holds %2 rows, the model %3")
                .arg(kTables[level])
                .arg(rows.size())
                .arg(m.nodes[level].size());
        auto it = m.nodes[level].begin();
        for (const QVariantList& row : rows) {
            if (row[0].toLongLong() != it->first || row[1].toLongLong() != it->second.parent ||
                row[2].toString() != it->second.name)
                return QStringLiteral("%1 row %2 differs from the model")
                    .arg(kTables[level])
                    .arg(row[0].toLongLong());
            ++it;
        }
    }
    const QList<QVariantList> rows = testsupport::rows(
        db, u"SELECT NMB4, NMB3, AUTHOR, AFORIZM, SOURCE FROM TB4 ORDER BY NMB4"_qs);
    if (rows.size() != qsizetype(m.aph.size()))
        return QStringLiteral("TB4 holds %1 rows, the model %2").arg(rows.size()).arg(m.aph.size());
    auto it = m.aph.begin();
    for (const QVariantList& row : rows) {
        const AphRow stored{row[1].toLongLong(), row[2], row[3], row[4]};
        if (row[0].toLongLong() != it->first || !(stored == it->second))
            return QStringLiteral("TB4 row %1 (%2, %3, %4) differs from the model (%5, %6, %7)")
                .arg(row[0].toLongLong())
                .arg(row[2].toString(), row[3].toString(), row[4].toString())
                .arg(it->second.author.toString(), it->second.text.toString(),
                     it->second.source.toString());
        ++it;
    }
    return {};
}

QString TestSession::compareMessages()
{
    const auto& asked = world->dialogs.asked();
    QString wrong;
    if (asked.size() != m.messages.size()) {
        wrong = QStringLiteral("%1 message boxes, the model %2")
                    .arg(asked.size())
                    .arg(m.messages.size());
    } else {
        for (int i = 0; i < asked.size(); ++i) {
            const Expected& x = m.messages[i];
            if (asked[i].kind != x.kind || !asked[i].text.contains(x.text))
                wrong =
                    QStringLiteral("message %1 differs from the model's \"%2\"").arg(i).arg(x.text);
        }
    }
    if (!wrong.isEmpty())
        for (const auto& a : asked)
            wrong += QStringLiteral("\n  asked: %1 \"%2\"").arg(int(a.kind)).arg(a.text);
    world->dialogs.clear();
    m.messages.clear();
    return wrong;
}

// Start-up as the program does it, with the catalogue editor opened beside
// the main window; the model starts where the program starts.
void TestSession::startProgram()
{
    TfmMain* w = world->createProgram();
    q[0] = DataModule1->FDQuery1;
    q[1] = DataModule1->FDQuery2;
    q[2] = DataModule1->FDQuery3;
    q[3] = DataModule1->FDQuery4;
    for (QWidget* window : {static_cast<QWidget*>(w), static_cast<QWidget*>(fmEditdb),
                            static_cast<QWidget*>(fmEditAforizm), static_cast<QWidget*>(fmSeek)})
        for (QToolButton* button : window->findChildren<QToolButton*>())
            connect(button, &QToolButton::clicked, this,
                    [this, name = window->objectName() + u"."_qs + button->objectName()] {
                        ++clicks[name];
                    });
    // The idle release runs when the session says, never by the timer.
    DataModule1->FDConnection1->SetIdleReleaseInterval(0);
    w->show();
    w->tbtnEditCat->click();
    if (!fmEditdb->isVisible())
        failure = u"the catalogue editor does not open"_qs;
    m.order = Order::AuthorAtStart;
    m.pending = Pending::None;
    m.editorOpen = false;
    std::fill(std::begin(m.pos), std::end(m.pos), 0);
    m.requeryFrom(0);
}

// A session from a fixed seed and one from a fresh seed; AFORIZM_SESSION_SEED
// replaces both by the session of that seed.
void TestSession::randomSession_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("valid");
    if (qEnvironmentVariableIsSet("AFORIZM_SESSION_SEED")) {
        // Any 32-bit number: read as such, not as an int, which half of them
        // overflow.
        bool ok = false;
        const quint32 seed = qEnvironmentVariable("AFORIZM_SESSION_SEED").trimmed().toUInt(&ok);
        QTest::newRow("replay") << seed << ok;
        return;
    }
    // This seed once ended an edit of an aphorism whose text the search
    // window had stored meanwhile; the list went on showing the old text.
    QTest::newRow("fixed") << 3883713873u << true;
    QTest::newRow("fresh") << QRandomGenerator::global()->generate() << true;
}

void TestSession::randomSession()
{
    QFETCH(quint32, seed);
    QFETCH(bool, valid);
    QVERIFY2(valid, "AFORIZM_SESSION_SEED is not a number from 0 to 4294967295");
    const int steps = qEnvironmentVariableIsSet("AFORIZM_SESSION_STEPS")
                          ? qEnvironmentVariableIntValue("AFORIZM_SESSION_STEPS")
                          : 10000;
    qInfo("session seed %u, %d steps (AFORIZM_SESSION_SEED=%u AFORIZM_SESSION_STEPS=%d replays "
          "it)",
          seed, steps, seed, steps);
    // What an earlier session left.
    world.reset();
    m = Model();
    exported.clear();
    failure.clear();
    cellEdits = 0;
    clicks.clear();
    fetchNow = 0;
    idleReleases = 0;
    rng.seed(seed);
    timing.seed(seed ^ 0x5bd1e995u);

    // Each look at the fetch clock finds a millisecond gone, and one look in
    // eight a whole budget: a fetch stops after the rows it needs at a
    // random point.
    data::SetFetchClockForTesting(
        [this] { return fetchNow += timing.bounded(8u) == 0 ? data::detail::kFetchBudgetMs : 1; });
    const auto restore = qScopeGuard([] {
        data::SetFetchClockForTesting({});
        SetWalkMessageDelayForTesting(-1);
    });

    world = std::make_unique<ProgramWorld>();
    fillCatalogue();
    exportFile = world->dir() + u"/вывод.txt"_qs;
    QApplication::setQuitOnLastWindowClosed(false);
    startProgram();

    QString wrong = compareLists();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    const int fileEvery = 250;
    int withAforizms = 0; // steps that ended on a node with aphorisms
    for (int n = 1; n <= steps; ++n) {
        const Operation& op = drawOperation();
        maybeReleaseIdle();
        SetWalkMessageDelayForTesting(timing.bounded(2u) ? 0 : std::numeric_limits<int>::max());
        (this->*op.run)();
        if (!m.list[3].isEmpty())
            ++withAforizms;
        const QString where =
            QStringLiteral("seed %1, step %2 (%3): ").arg(seed).arg(n).arg(QLatin1String(op.name));
        if (!failure.isEmpty())
            QFAIL(qPrintable(where + failure));
        wrong = compareMessages();
        if (wrong.isEmpty())
            wrong = compareLists();
        if (wrong.isEmpty() && (n % fileEvery == 0 || n == steps))
            wrong = compareFile();
        if (!wrong.isEmpty())
            QFAIL(qPrintable(where + wrong));
    }

    // The end of the session: the editor closed (it stores what it holds),
    // everything pending left, and the file is the model.
    if (m.editorOpen) {
        fmEditAforizm->tbtnClose->click();
        m.closeEditor();
    }
    wrong = compareMessages();
    if (wrong.isEmpty())
        wrong = compareLists();
    if (wrong.isEmpty())
        wrong = compareFile();
    qInfo("at the end: %zu sections, %zu subsections 1, %zu subsections 2, %zu aphorisms; "
          "%lld bytes exported",
          m.nodes[0].size(), m.nodes[1].size(), m.nodes[2].size(), m.aph.size(),
          qint64(exported.size()));
    QStringList ran;
    for (auto it = clicks.cbegin(); it != clicks.cend(); ++it)
        ran << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    ran << QStringLiteral("cells typed into %1").arg(cellEdits)
        << QStringLiteral("steps on a node with aphorisms %1").arg(withAforizms)
        << QStringLiteral("idle releases %1").arg(idleReleases);
    qInfo("%s", qPrintable(ran.join(u", "_qs)));
    QVERIFY2(wrong.isEmpty(),
             qPrintable(QStringLiteral("seed %1, at the end: ").arg(seed) + wrong));
}

// The operations of a session and their weights: a step draws one in
// proportion to its weight. The order and the weights decide what a seed's
// draws pick: changing either makes a seed noted before replay another
// session.
const TestSession::Operation TestSession::kOperations[] = {
    {"browse", 22, &TestSession::browseLists},
    {"sort", 4, &TestSession::sortAphorisms},
    {"add in the main window", 5, &TestSession::addInMain},
    {"delete in the main window", 5, &TestSession::deleteInMain},
    {"open the editor", 4, &TestSession::openEditor},
    {"type in the editor", 12, &TestSession::typeInEditor},
    {"join lines", 3, &TestSession::joinLines},
    {"add in the editor", 4, &TestSession::addInEditor},
    {"duplicate", 4, &TestSession::duplicate},
    {"close the editor", 4, &TestSession::closeAforizmEditor},
    {"add in the catalogue", 7, &TestSession::addInCatalogue},
    {"delete in the catalogue", 6, &TestSession::deleteInCatalogue},
    {"first or last aphorism", 3, &TestSession::firstOrLastAphorism},
    {"mark", 3, &TestSession::markPosition},
    {"send to the mark", 3, &TestSession::sendToMark},
    {"go to the mark", 3, &TestSession::goToMark},
    {"copy to the clipboard", 2, &TestSession::copyToClipboard},
    {"export", 2, &TestSession::exportAphorisms},
    {"search", 4, &TestSession::searchStep},
    {"rename a node in its cell", 4, &TestSession::renameNodeInCell},
    {"edit an aphorism in its cell", 3, &TestSession::editAphorismInCell},
    {"down arrow in the sections", 3, &TestSession::downInSections},
    {"Insert key", 6, &TestSession::insertRow},
};

// Five steps in a thousand, drawn before the table.
const TestSession::Operation TestSession::kRestart = {"restart", 5, &TestSession::restartProgram};

const TestSession::Operation& TestSession::drawOperation()
{
    if (pick(1000) < kRestart.weight)
        return kRestart;
    int total = 0;
    for (const Operation& op : kOperations)
        total += op.weight;
    int n = pick(total);
    for (const Operation& op : kOperations) {
        if (n < op.weight)
            return op;
        n -= op.weight;
    }
    Q_UNREACHABLE();
}

bool TestSession::unchangedNewRow() const
{
    return m.pending == Pending::Insert && !m.modified && !m.typing();
}

// A move in one of the four lists, in the main window or the editor;
// more often in the lists further down, as the user browses.
void TestSession::browseLists()
{
    const int level = std::min(3, pick(10) / 3 + pick(2));
    if (unchangedNewRow() && pick(2))
        return; // keep a new row around for a while
    const bool inMain = pick(2);
    browse(level, inMain);
    if (pick(2))
        browse(level + 1, inMain, true);
}

void TestSession::sortAphorisms()
{
    TfmMain* w = fmMain;
    const int which = pick(4);
    QToolButton* buttons[4] = {w->tbtnSortDateAsc, w->tbtnSortDateDesc, w->tbtnSortAuthorAsc,
                               w->tbtnSortAuthorDesc};
    const Order orders[4] = {Order::DateAsc, Order::DateDesc, Order::AuthorAsc, Order::AuthorDesc};
    enter(w);
    buttons[which]->click();
    m.endPending();
    m.order = orders[which];
    m.requeryFrom(3);
}

// The main window's add: a new row at the end, filled in the editor.
void TestSession::addInMain()
{
    TfmMain* w = fmMain;
    enter(w);
    w->tbtAddAforizm->click();
    if (m.list[2].isEmpty()) {
        m.messages << Expected{MsgKind::Warning, u"Афоризм добавляется"_qs};
        return;
    }
    m.startInsert(true);
    m.editorOpen = true;
}

// The main window's delete.
void TestSession::deleteInMain()
{
    TfmMain* w = fmMain;
    if (unchangedNewRow() && pick(2))
        return;
    enter(w);
    w->tbtDelAforizm->click();
    if (m.pending == Pending::Insert) {
        m.typed[0].reset(), m.typed[1].reset(), m.typed[2].reset();
        m.dropInsert();
    } else if (m.list[3].isEmpty()) {
        m.messages << Expected{MsgKind::Error, u"список пуст"_qs};
    } else {
        m.typed[0].reset(), m.typed[1].reset(), m.typed[2].reset();
        m.pending = Pending::None;
        m.modified = false;
        m.aph.erase(m.curKey(3));
        m.list[3].removeAt(m.cur[3]);
        m.cur[3] = std::min(m.cur[3], int(m.list[3].size()) - 1);
    }
}

// Open the aphorism editor (the edit button or a double-click).
void TestSession::openEditor()
{
    TfmMain* w = fmMain;
    enter(w);
    if (pick(2))
        w->tbtnEditAf->click();
    else
        w->DBGridEh4DblClick();
    if (!m.editorOpen && (!m.list[3].isEmpty() || m.curKey(2) != 0))
        m.startEdit();
    m.editorOpen = true;
}

// Typing into the editor, and now and then leaving the control.
void TestSession::typeInEditor()
{
    TfmEditAforizm* ed = fmEditAforizm;
    if (!m.editorOpen || (m.list[3].isEmpty() && m.curKey(2) == 0))
        return;
    const int column = pick(3);
    QString text = column == Author ? any(kAuthors)
                   : column == Text ? any(kWords) + u" "_qs + any(kWords)
                                    : any(kSources);
    if (column == Text && pick(4) == 0)
        text += u"\n"_qs + any(kWords);
    QWidget* controls[3] = {ed->DBEdit1, ed->DBMemo1, ed->DBEdit2};
    enter(ed, controls[column]);
    if (m.list[3].isEmpty() && m.curKey(2) == 0)
        return;
    typeOver(controls[column], text);
    m.startEdit();
    m.typed[column] = text;
    if (pick(2)) {
        controls::FieldLink* links[3] = {ed->DBEdit1->link(), ed->DBMemo1->link(),
                                         ed->DBEdit2->link()};
        links[column]->writeBack();
        m.set(column, text);
        m.typed[column].reset();
    }
}

// Join the lines of the text.
void TestSession::joinLines()
{
    TfmEditAforizm* ed = fmEditAforizm;
    if (!m.editorOpen)
        return;
    enter(ed);
    ed->tbtnHyphen->click();
    if (m.pending == Pending::None) {
        m.messages << Expected{MsgKind::Error, u"запись не правится"_qs};
        return;
    }
    const QString shown = m.typed[Text] ? *m.typed[Text] : textOf(m.shownRecord().text);
    m.typed[Text].reset();
    m.set(Text, TfmEditAforizm::JoinLines(shown));
}

// The editor's add: an empty aphorism stored at once.
void TestSession::addInEditor()
{
    TfmEditAforizm* ed = fmEditAforizm;
    if (!m.editorOpen)
        return;
    enter(ed);
    ed->tbtnAdd->click();
    if (m.curKey(2) == 0) {
        m.messages << Expected{MsgKind::Information, u"подраздел 2 не выбран"_qs};
        return;
    }
    m.startEdit();
    m.startInsert(false);
    m.post();
}

// Duplicate, from the aphorism editor or the catalogue editor.
void TestSession::duplicate()
{
    TfmEditdb* e = fmEditdb;
    TfmEditAforizm* ed = fmEditAforizm;
    const bool fromEditor = m.editorOpen && pick(2);
    enter(fromEditor ? static_cast<QWidget*>(ed) : e);
    if (fromEditor) {
        ed->tbtnCopy->click();
        if (m.curKey(2) == 0) {
            m.messages << Expected{MsgKind::Information, u"подраздел 2 не выбран"_qs};
            return;
        }
        m.takeTyping();
    } else {
        e->tbtnCopy->click();
        if (m.curKey(2) == 0) {
            m.messages << Expected{MsgKind::Error, QString()};
            return;
        }
    }
    AphRow copy = m.shownRecord();
    m.startInsert(false);
    copy.node = m.record.node;
    m.record = copy;
    m.modified = true;
    m.post();
}

// Close the aphorism editor: what it holds is stored and the list
// read again, on the same aphorism.
void TestSession::closeAforizmEditor()
{
    TfmEditAforizm* ed = fmEditAforizm;
    if (!m.editorOpen)
        return;
    enter(ed);
    ed->tbtnClose->click();
    m.closeEditor();
}

// The catalogue editor's add, on the focused list (nodes a quarter of
// the time, so that the node lists stay of a size one can browse).
void TestSession::addInCatalogue()
{
    TfmEditdb* e = fmEditdb;
    const int level = pick(4) ? 3 : pick(3);
    if (level < 3 && m.list[level].size() >= 5)
        return; // the lists stay of a size one can browse
    controls::DbGrid* grids[4] = {e->DBGridEh1, e->DBGridEh2, e->DBGridEh3, e->DBGridEh4};
    enter(e, grids[level]->view());
    e->tbtnAd1->click();
    if (level > 0 && m.curKey(level - 1) == 0) {
        m.messages << Expected{MsgKind::Information, u"добавляется"_qs};
        return;
    }
    if (level == 3) {
        m.startEdit();
        m.startInsert(false);
        m.set(Author, u".."_qs);
        m.post();
        return;
    }
    m.endPending();
    const Key key = m.nextKey[level]++;
    m.nodes[level][key] = {level == 0 ? 0 : m.curKey(level - 1), u".."_qs};
    const int at = std::max(m.cur[level], 0);
    m.list[level].insert(at, key);
    m.cur[level] = at;
    m.placeNode(level);
    m.requeryFrom(level + 1);
}

// The catalogue editor's delete, on the focused list.
void TestSession::deleteInCatalogue()
{
    TfmEditdb* e = fmEditdb;
    const int level = pick(2) ? 3 : pick(3);
    if (level < 3 && (pick(2) || m.list[level].size() <= 2))
        return; // nor do they wither away
    controls::DbGrid* grids[4] = {e->DBGridEh1, e->DBGridEh2, e->DBGridEh3, e->DBGridEh4};
    enter(e, grids[level]->view());
    e->tbtnDel1->click();
    if (level == 3 && m.pending == Pending::Insert) {
        m.typed[0].reset(), m.typed[1].reset(), m.typed[2].reset();
        m.dropInsert();
        return;
    }
    if (m.list[level].isEmpty()) {
        m.messages << Expected{MsgKind::Error, u"список пуст"_qs};
        return;
    }
    if (level < 3) {
        // A node that holds anything is deleted only after a question,
        // left unanswered here: nothing changes.
        const Key node = m.curKey(level);
        bool holds = m.holdsAforizms(level, node);
        if (level < 2) {
            for (const auto& [k, row] : m.nodes[level + 1])
                holds = holds || row.parent == node;
        }
        if (holds) {
            m.messages << Expected{MsgKind::Confirmation, u"Удалить"_qs};
            return;
        }
    }
    if (level < 3)
        m.endPending();
    else
        m.typed[0].reset(), m.typed[1].reset(), m.typed[2].reset(), m.pending = Pending::None,
                                                                    m.modified = false;
    const Key key = m.curKey(level);
    if (level < 3)
        m.nodes[level].erase(key);
    else
        m.aph.erase(key);
    m.list[level].removeAt(m.cur[level]);
    m.cur[level] = std::min(m.cur[level], int(m.list[level].size()) - 1);
    if (level < 3)
        m.requeryFrom(level + 1);
}

// First and last aphorism.
void TestSession::firstOrLastAphorism()
{
    TfmEditdb* e = fmEditdb;
    const bool first = pick(2);
    enter(e);
    if (m.list[3].isEmpty())
        return;
    (first ? e->tbtnFirst : e->tbtnLast)->click();
    m.endPending();
    if (!m.list[3].isEmpty())
        m.cur[3] = first ? 0 : int(m.list[3].size()) - 1;
}

void TestSession::markPosition()
{
    TfmEditdb* e = fmEditdb;
    enter(e);
    e->tbtnMark->click();
    for (int level = 0; level < 4; ++level)
        m.pos[level] = qint32(m.curKey(level));
}

// Move the current aphorism under the mark.
void TestSession::sendToMark()
{
    TfmEditdb* e = fmEditdb;
    enter(e);
    e->tbtnSend->click();
    if (m.pos[2] == 0) {
        m.messages << Expected{MsgKind::Information, u"Положение не отмечено"_qs};
        return;
    }
    if (!m.nodes[2].count(m.pos[2])) {
        m.messages << Expected{MsgKind::Information, u"больше нет"_qs};
        return;
    }
    if (m.list[3].isEmpty() && m.curKey(2) == 0) {
        m.messages << Expected{MsgKind::Error, QString()};
        return;
    }
    m.startEdit();
    m.takeTyping();
    m.record.node = m.pos[2];
    m.nodeChanged = true;
    m.modified = true;
    m.post();
    m.requeryFrom(3);
}

// Go to the mark.
void TestSession::goToMark()
{
    TfmEditdb* e = fmEditdb;
    enter(e);
    e->tbtnGoto->click();
    m.endPending();
    const QString texts[4] = {
        u"Ошибка поиска в разделе - "_qs, u"Ошибка поиска в подразделе 1 - "_qs,
        u"Ошибка поиска в подразделе 2 - "_qs, u"Ошибка поиска афоризма - "_qs};
    for (int level = 0; level < 4; ++level) {
        if (level >= 2)
            m.requeryFrom(level);
        if (!m.locate(level, m.pos[level]))
            m.messages << Expected{MsgKind::Information,
                                   texts[level] + QString::number(m.pos[level])};
    }
}

// Copy to the clipboard from the main window.
void TestSession::copyToClipboard()
{
    TfmMain* w = fmMain;
    enter(w);
    w->tbtnCopyToBuffer->click();
    const AphRow shown = m.shownRecord();
    const QString want = textOf(shown.text) + u"  "_qs + textOf(shown.author);
    if (world->clipboard.Text() != want)
        failure = QStringLiteral("the clipboard holds \"%1\", the model \"%2\"")
                      .arg(world->clipboard.Text(), want);
}

// Export the node's aphorisms, or the current one.
void TestSession::exportAphorisms()
{
    TfmMain* w = fmMain;
    enter(w);
    const bool all = pick(2);
    world->dialogs.queue(all ? Button::Yes : Button::No);
    world->saveDialog.queue(exportFile);
    w->tbtnPrint->click();
    m.messages << Expected{MsgKind::Confirmation, u"Сохранить все афоризмы"_qs};
    if (!all) {
        exported += exportRecord(m.shownRecord());
    } else if (!m.list[3].isEmpty()) {
        // The walk starts with a move to the first row, which ends a
        // change pending (a new row nothing was typed into is dropped).
        m.endPending();
        for (Key key : std::as_const(m.list[3]))
            exported += exportRecord(m.aph.at(key));
        if (!m.list[3].isEmpty())
            m.cur[3] = int(m.list[3].size()) - 1;
    }
    QFile file(exportFile);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != exported)
        failure = u"the export file differs from the model's records"_qs;
}

// A node renamed in its cell of the catalogue editor, stored by a
// click on another row of the list: the row takes its place by name
// and the clicked row becomes current.
void TestSession::renameNodeInCell()
{
    TfmEditdb* e = fmEditdb;
    const int level = pick(3);
    controls::DbGrid* grids[3] = {e->DBGridEh1, e->DBGridEh2, e->DBGridEh3};
    enter(e, grids[level]->view());
    if (m.list[level].size() < 2)
        return;
    const int row = m.cur[level];
    const Key key = m.list[level][row];
    QString name = any(kNodeNames);
    if (name == m.nodes[level].at(key).name)
        name = u".."_qs;
    int target = pick(int(m.list[level].size()) - 1);
    if (target >= row)
        ++target;
    const Key clicked = m.list[level][target];
    QAbstractItemModel* model = grids[level]->view()->model();
    if (!model->setData(model->index(row, level == 0 ? 1 : 2), name, Qt::EditRole))
        failure = u"the name cell takes no text"_qs;
    pickRow(grids[level], target);
    ++cellEdits;
    m.endPending();
    m.nodes[level][key].name = name;
    m.placeNode(level);
    m.cur[level] = int(m.list[level].indexOf(clicked));
    m.requeryFrom(level + 1);
    if (pick(2))
        browse(level + 1, false, true);
}

// An aphorism's author or text typed into its cell of the catalogue
// editor, stored by a click on another row.
void TestSession::editAphorismInCell()
{
    TfmEditdb* e = fmEditdb;
    enter(e, e->DBGridEh4->view());
    if (m.list[3].size() < 2 || m.cur[3] < 0)
        return;
    const bool author = pick(2);
    const AphRow shown = m.shownRecord();
    QString value = author ? any(kAuthors) : any(kWords) + u" "_qs + any(kWords);
    const Key key = m.curKey(3);
    const QVariant stored = key ? (author ? m.aph.at(key).author : m.aph.at(key).text) : QVariant();
    if (value == textOf(author ? shown.author : shown.text) || value == textOf(stored))
        return;
    const int row = m.cur[3];
    int target = pick(int(m.list[3].size()) - 1);
    if (target >= row)
        ++target;
    QAbstractItemModel* model = e->DBGridEh4->view()->model();
    if (!model->setData(model->index(row, author ? 2 : 3), value, Qt::EditRole))
        failure = u"the aphorism cell takes no text"_qs;
    ++cellEdits;
    m.startEdit();
    m.set(author ? Author : Text, value);
    pickRow(e->DBGridEh4, target);
    m.moveTo(3, target);
}

// The down arrow in the catalogue editor's sections: one row down,
// nothing on the last row (no new row is started there).
void TestSession::downInSections()
{
    TfmEditdb* e = fmEditdb;
    enter(e, e->DBGridEh1->view());
    QTest::keyClick(e->DBGridEh1->view(), Qt::Key_Down);
    // The probe for a next row is a move, on the last row too: a change
    // pending below is ended.
    m.endPending();
    if (m.cur[0] >= 0 && m.cur[0] + 1 < m.list[0].size())
        m.moveTo(0, m.cur[0] + 1);
    if (pick(2))
        browse(1, false, true);
}

// The Insert key in a list of the catalogue editor: a new row before
// the current one, then either a name typed into it and another row
// clicked (it is stored and takes its place), or the list left
// without typing (it is dropped).
void TestSession::insertRow()
{
    TfmMain* w = fmMain;
    TfmEditdb* e = fmEditdb;
    const int level = pick(4);
    controls::DbGrid* grids[4] = {e->DBGridEh1, e->DBGridEh2, e->DBGridEh3, e->DBGridEh4};
    QTableView* view = grids[level]->view();
    enter(e, view);
    if ((level > 0 && m.curKey(level - 1) == 0) || (level == 3 && m.pending != Pending::None))
        return;
    if (level < 3 && m.list[level].size() >= 6)
        return;
    QTest::keyClick(view, Qt::Key_Insert);
    const bool type = pick(3) && !m.list[level].isEmpty();
    const QString name = level == 3 ? any(kAuthors) : any(kNodeNames);
    if (level == 3) {
        m.startInsert(false);
    } else {
        m.endPending();
        const int at = std::max(m.cur[level], 0);
        m.list[level].insert(at, 0);
        m.cur[level] = at;
        m.requeryFrom(level + 1);
    }
    const int at = m.cur[level];
    if (!type) {
        enter(w);
        if (level < 3) {
            m.list[level].removeAt(at);
            m.cur[level] =
                m.list[level].isEmpty() ? -1 : std::min(at, int(m.list[level].size()) - 1);
            m.requeryFrom(level + 1);
        }
        return;
    }
    QAbstractItemModel* model = view->model();
    if (!model->setData(model->index(at, level == 0 ? 1 : 2), name, Qt::EditRole))
        failure = u"the new row's cell takes no text"_qs;
    ++cellEdits;
    int target = pick(int(m.list[level].size()) - 1);
    if (target >= at)
        ++target;
    const Key clicked = m.list[level][target];
    pickRow(grids[level], target);
    if (level == 3) {
        m.set(Author, name);
        m.moveTo(3, target);
        return;
    }
    const Key key = m.nextKey[level]++;
    m.nodes[level][key] = {level == 0 ? 0 : m.curKey(level - 1), name};
    m.list[level][at] = key;
    m.placeNode(level);
    m.cur[level] = int(m.list[level].indexOf(clicked));
    m.requeryFrom(level + 1);
}

// The program ended with its close button (what the lists hold
// pending is stored, a new row nothing was typed into dropped) and
// started again.
void TestSession::restartProgram()
{
    TfmMain* w = fmMain;
    enter(w);
    w->tbtnClose->click();
    m.endPending();
    world->destroyProgram();
    startProgram();
}

// A click on a row of the list `level` (of the main window or the catalogue
// editor), mostly on a node under which aphorisms are filed; with `down`, on
// down the lists below it, as the user looks for aphorisms.
void TestSession::browse(int level, bool inMain, bool down)
{
    TfmMain* w = fmMain;
    TfmEditdb* e = fmEditdb;
    controls::DbGrid* mainGrids[4] = {w->DBGridEh1, w->DBGridEh2, w->DBGridEh3, w->DBGridEh4};
    controls::DbGrid* editGrids[4] = {e->DBGridEh1, e->DBGridEh2, e->DBGridEh3, e->DBGridEh4};
    for (int l = level; l < 4; ++l) {
        // A new row nothing was typed into stands at the end of the list (an
        // add) or alone in it; a click on another row drops it.
        const bool newRow = l == 3 && m.pending == Pending::Insert && !m.modified;
        if (m.list[l].isEmpty() || (newRow && m.cur[3] != int(m.list[3].size()) - 1) ||
            (newRow && m.list[3].size() < 2))
            return;
        int row = pick(int(m.list[l].size()) - (newRow ? 1 : 0));
        if (l < 3 && pick(4)) {
            QList<int> filled;
            for (int r = 0; r < m.list[l].size(); ++r)
                if (m.holdsAforizms(l, m.list[l][r]))
                    filled << r;
            if (!filled.isEmpty())
                row = any(filled);
        }
        controls::DbGrid* grid = inMain ? mainGrids[l] : editGrids[l];
        enter(inMain ? static_cast<QWidget*>(w) : e, grid->view());
        if (m.list[l].isEmpty() || (newRow && m.pending != Pending::Insert))
            return; // leaving a list dropped a new row
        row = std::min(row, int(m.list[l].size()) - 1);
        pickRow(grid, row);
        m.moveTo(l, row);
        if (!down)
            return;
    }
}

// The user turns to a window (and clicks into one of its controls): the
// window becomes the active one and the focus moves. Leaving a text control
// of the aphorism editor takes its text into the record; leaving the
// catalogue editor's aphorism list drops a new row nothing was typed into.
void TestSession::enter(QWidget* window, QWidget* control)
{
    maybeReleaseIdle();
    QWidget* before = QApplication::focusWidget();
    if (!window->isActiveWindow()) {
        if (!testsupport::activateAndWait(window))
            failure =
                QStringLiteral("%1 does not become the active window").arg(window->objectName());
    }
    QWidget* now = QApplication::focusWidget();
    focusLeft(before, now);
    if (control) {
        control->setFocus();
        focusLeft(now, QApplication::focusWidget());
    }
}

void TestSession::focusLeft(QWidget* from, QWidget* to)
{
    if (!from || from == to)
        return;
    TfmEditAforizm* ed = fmEditAforizm;
    QWidget* controls[3] = {ed->DBEdit1, ed->DBMemo1, ed->DBEdit2};
    for (int c = 0; c < 3; ++c) {
        if (from == controls[c] && m.typed[c]) {
            m.set(c, *m.typed[c]);
            m.typed[c].reset();
        }
    }
    if (from == fmEditdb->DBGridEh4->view() && m.pending == Pending::Insert && !m.modified)
        m.dropInsert();
}

// What the idle timer would do while the user pauses, now and then.
void TestSession::maybeReleaseIdle()
{
    if (timing.bounded(6u) != 0 || !DataModule1)
        return;
    DataModule1->FDConnection1->ReleaseIdleCursors();
    ++idleReleases;
}

// The search window, opened from the main window and shown modally: a search
// by words and author checked against the model, then a jump to a hit, an
// export of the hits, a copy of one, a hit edited in its cell or in the text
// field, a hit deleted, or just closing the window.
void TestSession::searchStep()
{
    enter(fmMain);
    const QString words = pick(3) == 0   ? QString()
                          : pick(3) == 0 ? any(kWords) + u"+"_qs + any(kWords)
                                         : any(kWords);
    const QString author = pick(3) == 0 ? any(kAuthors).left(3) : QString();
    const int then = pick(7);
    const int hitPick = int(rng.bounded(quint32(1) << 30));
    const bool all = pick(2);
    const bool editAuthor = pick(2);
    const QString newValue = editAuthor ? any(kAuthors) : any(kWords) + u" "_qs + any(kWords);
    bool deleted = false;
    bool typedText = false;
    const bool preferCurrent = pick(2);

    // What the model finds.
    QStringList terms = words.trimmed().toLower().split(u'+');
    const auto matches = [&](const AphRow& row) {
        if (!author.trimmed().isEmpty() && !like(row.author, author.trimmed()))
            return false;
        if (words.trimmed().isEmpty())
            return true;
        for (int i = 0; i < terms.size(); ++i) {
            QString part = terms[i];
            if (terms.size() > 1 && i > 0)
                part = u" "_qs + part;
            if (terms.size() > 1 && i + 1 < terms.size())
                part += u" "_qs;
            if (!like(row.text, part))
                return false;
        }
        return true;
    };
    QList<Key> found;
    for (const auto& [key, row] : m.aph)
        if (matches(row))
            found << key;

    QList<Key> shown;
    Key hit = 0;
    QTimer::singleShot(0, fmSeek, [&] {
        TfmSeek* s = fmSeek;
        data::QueryDataset* hits = DataModule1->FDQuery5;
        if (!s->isVisible()) {
            failure = u"the search window is not shown"_qs;
            return;
        }
        // Shown: the whole collection.
        maybeReleaseIdle();
        while (hits->CanFetchMore())
            hits->FetchMore();
        if (hits->RecordCount() != int(m.aph.size()))
            failure = QStringLiteral("the search window lists %1 aphorisms, the model %2")
                          .arg(hits->RecordCount())
                          .arg(m.aph.size());
        s->edFirstLetter1->setText(words);
        s->edAuthor1->setText(author);
        s->tbtnQuery->click();
        s->tbtnQueryOk->click();
        maybeReleaseIdle();
        while (hits->CanFetchMore())
            hits->FetchMore();
        const int keyColumn = hits->FieldIndex(u"NMB4"_qs);
        for (int row = 0; row < hits->RecordCount(); ++row)
            shown << hits->Value(row, keyColumn).toLongLong();
        QList<Key> sorted = shown;
        std::sort(sorted.begin(), sorted.end());
        if (!sameKeys(sorted, found) && failure.isEmpty())
            failure = QStringLiteral("\"%1\" by \"%2\" finds %3 aphorisms, the model %4")
                          .arg(words, author)
                          .arg(shown.size())
                          .arg(found.size());
        if (!shown.isEmpty()) {
            // Often the aphorism current in the main window, if found.
            int row = hitPick % int(shown.size());
            if (preferCurrent && shown.contains(m.curKey(3)))
                row = int(shown.indexOf(m.curKey(3)));
            pickRow(s->dbgrSeekAll, row);
            hit = shown[row];
        }
        maybeReleaseIdle();
        if (then == 0) {
            s->tbbtGoToAforizm->click();
        } else if (then == 1) {
            world->dialogs.queue(all ? Button::Yes : Button::No);
            world->saveDialog.queue(exportFile);
            s->tbtnSaveToFile->click();
        } else if (then == 2) {
            s->tbtnCopyTuBuf->click();
        } else if (then == 3 && shown.size() >= 2) {
            // The hit's author or text typed into its cell, stored by a
            // click on another hit; the aphorism editor may hold a change of
            // the same aphorism meanwhile.
            const int row = int(shown.indexOf(hit));
            QAbstractItemModel* model = s->dbgrSeekAll->view()->model();
            QVariant& field = editAuthor ? m.aph[hit].author : m.aph[hit].text;
            if (textOf(field) != newValue) {
                if (!model->setData(model->index(row, editAuthor ? 0 : 1), newValue, Qt::EditRole))
                    failure = u"the hit's cell takes no text"_qs;
                pickRow(s->dbgrSeekAll, (row + 1) % int(shown.size()));
                field = newValue;
                ++cellEdits;
            }
        } else if (then == 5 && hit != 0) {
            // The hit's text typed into the text field below the list; closing
            // the window stores it.
            s->dbmSummary->setFocus();
            typeOver(s->dbmSummary, newValue);
            typedText = true;
        } else if (then == 4 && !shown.isEmpty()) {
            // The hit deleted in the list of hits (Ctrl+Del, confirmed).
            world->dialogs.queue(Button::Yes);
            s->dbgrSeekAll->view()->setFocus();
            QTest::keyClick(s->dbgrSeekAll->view(), Qt::Key_Delete, Qt::ControlModifier);
            deleted = true;
        }
        if (s->isVisible())
            s->tbtnExit->click();
    });
    fmMain->tbtnSeek->click();
    if (!failure.isEmpty())
        return;
    if (fmSeek->isVisible()) {
        failure = u"the search window stays open"_qs;
        fmSeek->hide();
        return;
    }

    if (then == 0) {
        // The jump: up from the hit through the file's keys, then down the
        // lists from a freshly read section list.
        const auto parentOf = [&](int level, Key key) -> Key {
            const auto it = m.nodes[level].find(key);
            return it == m.nodes[level].end() ? 0 : it->second.parent;
        };
        const Key nmb4 = hit;
        const Key nmb3 = nmb4 ? m.aph.at(nmb4).node : 0;
        const Key nmb2 = parentOf(2, nmb3);
        const Key nmb1 = parentOf(1, nmb2);
        m.endPending();
        m.requeryFrom(0);
        const Key keys[4] = {nmb1, nmb2, nmb3, nmb4};
        for (int level = 0; level < 4; ++level)
            m.locate(level, keys[level]);
    } else if (then == 1) {
        m.messages << Expected{MsgKind::Confirmation, u"Сохранить все афоризмы"_qs};
        if (!all) {
            exported += exportRecord(hit ? m.aph.at(hit) : AphRow{});
        } else {
            for (Key key : std::as_const(shown))
                exported += exportRecord(m.aph.at(key));
        }
        QFile file(exportFile);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != exported)
            failure = u"the export file differs from the model's records (search)"_qs;
    } else if (then == 5 && typedText) {
        m.aph[hit].text = newValue;
    } else if (then == 4 && deleted) {
        // Gone from the file, and from the aphorism list if it is there,
        // with a change the editor held for it.
        m.messages << Expected{MsgKind::Confirmation, u"Удалить запись?"_qs};
        m.aph.erase(hit);
        const int at = int(m.list[3].indexOf(hit));
        if (at >= 0) {
            if (at == m.cur[3] && m.pending == Pending::Edit) {
                m.pending = Pending::None;
                m.typed[0].reset(), m.typed[1].reset(), m.typed[2].reset();
            }
            m.list[3].removeAt(at);
            if (at < m.cur[3])
                --m.cur[3];
            else
                m.cur[3] = std::min(m.cur[3], int(m.list[3].size()) - 1);
        }
    } else if (then == 2) {
        const QString want = hit ? textOf(m.aph.at(hit).text) : QString();
        if (world->clipboard.Text() != want)
            failure = QStringLiteral("the clipboard holds \"%1\", the model \"%2\" (search)")
                          .arg(world->clipboard.Text(), want);
    }
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
