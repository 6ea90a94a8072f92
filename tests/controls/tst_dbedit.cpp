#include "tests/support/CatalogueFixture.h"
#include "ui/controls/DbEdit.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>
#include <QVBoxLayout>

using controls::DbEdit;
using controls::DbMemo;
using data::DatasetState;

namespace {

// The editor's three bound controls and a place to move the focus to.
struct EditWindow
{
    QWidget window;
    DbMemo* memo;
    DbEdit* author;
    DbEdit* source;
    QLineEdit* other;
    explicit EditWindow(Catalogue& c)
    {
        auto* layout = new QVBoxLayout(&window);
        memo = new DbMemo(&window);
        author = new DbEdit(&window);
        source = new DbEdit(&window);
        other = new QLineEdit(&window);
        for (QWidget* w : {static_cast<QWidget*>(memo), static_cast<QWidget*>(author),
                           static_cast<QWidget*>(source), static_cast<QWidget*>(other)})
            layout->addWidget(w);
        memo->setDataSource(&c.source);
        memo->setDataField("AFORIZM");
        author->setDataSource(&c.source);
        author->setDataField("AUTHOR");
        source->setDataSource(&c.source);
        source->setDataField("SOURCE");
        window.show();
        window.activateWindow();
    }
    bool ready() { return QTest::qWaitForWindowActive(&window); }
};

} // namespace

class TestDbEdit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsTheCurrentRow();
    void everyBlankEndsARun();
    void memoWrapsLongRunsAnywhere_data();
    void memoWrapsLongRunsAnywhere();
    void typingStartsAnEditAndFocusOutWritesIt();
    void updateRecordWritesHeldText();
    void movingAwayPostsTheTyping();
    void readOnlyControlsNeverEdit();
    void nullStaysNullUnlessTyped();
    void anotherWriterWinsOverHeldText();
    void typingIntoAnEmptyListStartsANewRow();
    void memoKeepsStoredLineEnds_data();
    void memoKeepsStoredLineEnds();
    void discardedChangeDropsHeldText();
    void typingIntoAMissingColumnSaysSo();
    void memoShowsAndCopiesTheStoredText_data();
    void memoShowsAndCopiesTheStoredText();
    void memoEditsAroundASoftBreak_data();
    void memoEditsAroundASoftBreak();
};

void TestDbEdit::showsTheCurrentRow()
{
    Catalogue c;
    c.add("Сенека", "Пока живём,\nучимся", QVariant());
    c.add("Гораций", "Лови день", "Оды");
    EditWindow w(c);
    QCOMPARE(w.author->text(), QString()); // closed
    c.dataset.Open();
    QCOMPARE(w.author->text(), QStringLiteral("Сенека"));
    QCOMPARE(w.memo->text(), QStringLiteral("Пока живём,\nучимся"));
    QCOMPARE(w.source->text(), QString()); // NULL
    c.dataset.Next();
    QCOMPARE(w.author->text(), QStringLiteral("Гораций"));
    QCOMPARE(w.source->text(), QStringLiteral("Оды"));
    // A long value is shown whole (a line edit cuts at 32767 by default).
    const QString longText(40000, QLatin1Char('x'));
    c.dataset.Edit();
    c.dataset.FieldByName("SOURCE").SetAsString(longText);
    QCOMPARE(w.source->text(), longText);
    c.dataset.Cancel();
    QCOMPARE(w.source->text(), QStringLiteral("Оды"));
    c.dataset.Open("SELECT NMB4 FROM TB4"); // the field is not in the result
    QCOMPARE(w.author->text(), QString());
    c.dataset.Close();
    QCOMPARE(w.memo->text(), QString());
}

void TestDbEdit::typingStartsAnEditAndFocusOutWritesIt()
{
    Catalogue c;
    c.add("Сенека", "Текст");
    EditWindow w(c);
    c.dataset.Open();
    QVERIFY(w.ready());
    w.author->setFocus();
    w.author->end(false);
    typeText(w.author, " Младший");
    QCOMPARE(c.dataset.State(), DatasetState::Edit);
    // Held in the control until the focus leaves it.
    QCOMPARE(c.dataset.FieldByName("AUTHOR").AsString(), QStringLiteral("Сенека"));
    QVERIFY(!c.dataset.Modified());
    w.other->setFocus();
    QCOMPARE(c.dataset.FieldByName("AUTHOR").AsString(), QStringLiteral("Сенека Младший"));
    QVERIFY(c.dataset.Modified());
    QCOMPARE(w.author->text(), QStringLiteral("Сенека Младший"));
    c.dataset.Post();
    QCOMPARE(c.stored("SELECT AUTHOR FROM TB4").toString(), QStringLiteral("Сенека Младший"));
}

void TestDbEdit::updateRecordWritesHeldText()
{
    Catalogue c;
    c.add("Сенека", "Текст");
    EditWindow w(c);
    c.dataset.Open();
    QVERIFY(w.ready());
    w.memo->setFocus();
    w.memo->moveCursor(QTextCursor::End);
    typeText(w.memo, "!");
    QTest::keyClick(w.memo, Qt::Key_Return); // a line break, not a command
    typeText(w.memo, "Ещё");
    QCOMPARE(c.dataset.State(), DatasetState::Edit);
    // A handler posts while the focus is still in the memo.
    c.dataset.Post();
    QCOMPARE(c.stored("SELECT AFORIZM FROM TB4").toString(), QStringLiteral("Текст!\nЕщё"));
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
    QVERIFY(!w.memo->link()->isDirty());
    QVERIFY(w.memo->hasFocus());
}

void TestDbEdit::movingAwayPostsTheTyping()
{
    Catalogue c;
    c.add("Сенека", "Первый");
    c.add("Гораций", "Второй");
    EditWindow w(c);
    c.dataset.Open();
    QVERIFY(w.ready());
    w.source->setFocus();
    typeText(w.source, "Письма");
    c.dataset.Next(); // a move in another window
    QCOMPARE(c.stored("SELECT SOURCE FROM TB4 WHERE NMB4 = 1").toString(),
             QStringLiteral("Письма"));
    QCOMPARE(w.source->text(), QString());
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
}

void TestDbEdit::readOnlyControlsNeverEdit()
{
    Catalogue c;
    c.add("Сенека", "Пока живём, учимся");
    ScriptedDialogsScope scope;
    EditWindow w(c);
    w.memo->setReadOnly(true);
    w.author->setReadOnly(true);
    c.dataset.Open();
    QVERIFY(w.ready());
    for (QWidget* control : {static_cast<QWidget*>(w.memo), static_cast<QWidget*>(w.author)}) {
        control->setFocus();
        typeText(control, "xyz");
        QTest::keyClick(control, Qt::Key_Backspace);
        QTest::keyClick(control, Qt::Key_Delete);
        w.other->setFocus();
    }
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
    QCOMPARE(w.memo->text(), QStringLiteral("Пока живём, учимся"));
    QCOMPARE(w.author->text(), QStringLiteral("Сенека"));
    // Selecting and copying still work.
    w.author->selectAll();
    QCOMPARE(w.author->selectedText(), QStringLiteral("Сенека"));
    w.memo->selectAll();
    QCOMPARE(w.memo->textCursor().selectedText(), QStringLiteral("Пока живём, учимся"));
    QVERIFY(scope.dialogs.asked().isEmpty());
}

void TestDbEdit::nullStaysNullUnlessTyped()
{
    Catalogue c;
    c.add("Сенека", "Текст", QVariant());
    EditWindow w(c);
    c.dataset.Open();
    QVERIFY(w.ready());
    // Source is NULL and untouched; text is emptied by the user.
    w.memo->setFocus();
    w.memo->selectAll();
    QTest::keyClick(w.memo, Qt::Key_Delete);
    // Typed and taken back again: still nothing to write into a NULL.
    w.source->setFocus();
    typeText(w.source, "a");
    QTest::keyClick(w.source, Qt::Key_Backspace);
    w.other->setFocus();
    c.dataset.Post();
    QCOMPARE(c.stored("SELECT quote(AFORIZM) FROM TB4").toString(), QStringLiteral("''"));
    QCOMPARE(c.stored("SELECT quote(SOURCE) FROM TB4").toString(), QStringLiteral("NULL"));
    QCOMPARE(c.stored("SELECT AUTHOR FROM TB4").toString(), QStringLiteral("Сенека"));
}

void TestDbEdit::anotherWriterWinsOverHeldText()
{
    Catalogue c;
    c.add("Сенека", "Текст");
    EditWindow w(c);
    c.dataset.Open();
    QVERIFY(w.ready());
    w.memo->setFocus();
    w.memo->moveCursor(QTextCursor::End);
    typeText(w.memo, " в памяти");
    // Another field of the row changes: the memo keeps what is being typed.
    c.dataset.FieldByName("AUTHOR").SetAsString("Луций Анней Сенека");
    QCOMPARE(w.memo->text(), QStringLiteral("Текст в памяти"));
    QCOMPARE(w.author->text(), QStringLiteral("Луций Анней Сенека"));
    // A handler writes the memo's own field (as joining lines does): its
    // value is what the memo shows from then on.
    c.dataset.FieldByName("AFORIZM").SetAsString("Новый текст");
    QCOMPARE(w.memo->text(), QStringLiteral("Новый текст"));
    w.other->setFocus();
    c.dataset.Post();
    QCOMPARE(c.stored("SELECT AFORIZM FROM TB4").toString(), QStringLiteral("Новый текст"));
}

void TestDbEdit::typingIntoAnEmptyListStartsANewRow()
{
    Catalogue c;
    EditWindow w(c);
    c.dataset.Open();
    QVERIFY(w.ready());
    w.author->setFocus();
    typeText(w.author, "Аноним");
    QCOMPARE(c.dataset.State(), DatasetState::Insert);
    QCOMPARE(w.author->text(), QStringLiteral("Аноним")); // the keystroke is kept
    c.dataset.Post();
    QCOMPARE(c.stored("SELECT AUTHOR FROM TB4").toString(), QStringLiteral("Аноним"));
}

// Typing into a text writes back what was stored plus what was typed: its
// line ends of whatever kind, no-break spaces and line separators as they
// were; a line end typed is the kind the text has (CR LF if it has one).
void TestDbEdit::memoKeepsStoredLineEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // in the document, line ends as paragraphs
    QTest::addColumn<QString>("typedLineEnd");
    QTest::newRow("CR LF") << u"Первая\r\nвторая"_qs << u"Первая\nвторая"_qs << u"\r\n"_qs;
    QTest::newRow("LF") << u"Первая\nвторая"_qs << u"Первая\nвторая"_qs << u"\n"_qs;
    QTest::newRow("mixed, CR alone too") << u"Первая\r\nвторая\nтретья\rчетвёртая"_qs
                                         << u"Первая\nвторая\nтретья\nчетвёртая"_qs << u"\r\n"_qs;
    QTest::newRow("no-break space, line separator")
        << u"Сто\u00A0лет\u2028одиночества"_qs << u"Сто\u00A0лет\u2028одиночества"_qs << u"\n"_qs;
}

void TestDbEdit::memoKeepsStoredLineEnds()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, typedLineEnd);
    Catalogue c;
    c.add("Сенека", text);
    EditWindow w(c);
    c.dataset.Open();
    QCOMPARE(w.memo->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n'), shown);
    QCOMPARE(w.memo->text(), text);
    QVERIFY(w.ready());
    w.memo->setFocus();
    w.memo->moveCursor(QTextCursor::End);
    typeText(w.memo, "!");
    QTest::keyClick(w.memo, Qt::Key_Return);
    typeText(w.memo, "?");
    w.other->setFocus();
    c.dataset.Post();
    QCOMPARE(c.stored("SELECT AFORIZM FROM TB4").toString(),
             text + u"!"_qs + typedLineEnd + u"?"_qs);
}

void TestDbEdit::discardedChangeDropsHeldText()
{
    Catalogue c;
    c.add("Сенека", "Текст");
    EditWindow w(c);
    c.dataset.Open();
    QVERIFY(w.ready());
    w.author->setFocus();
    typeText(w.author, "X");
    c.dataset.Cancel();
    QCOMPARE(w.author->text(), QStringLiteral("Сенека"));
    typeText(w.author, "Y");
    c.dataset.Close(); // a sort closes the list: the pending change is gone
    QCOMPARE(w.author->text(), QString());
    w.other->setFocus();
    QCOMPARE(c.stored("SELECT AUTHOR FROM TB4").toString(), QStringLiteral("Сенека"));
}

// A table without the column a control is bound to: typing there shows the
// data layer's error and starts no edit, instead of vanishing unseen.
void TestDbEdit::typingIntoAMissingColumnSaysSo()
{
    Catalogue c;
    c.add("Сенека", "Пока живём, учимся", "Письма");
    c.dataset.SetSQL(QStringLiteral("SELECT NMB3, NMB4, AUTHOR, AFORIZM FROM TB4"));
    ScriptedDialogsScope scope;
    EditWindow w(c);
    c.dataset.Open();
    QVERIFY(w.ready());
    w.source->setFocus();
    typeText(w.source, "x");
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
    QCOMPARE(w.source->text(), QString());
    QCOMPARE(scope.dialogs.asked().size(), 1);
    QCOMPARE(scope.dialogs.asked().first().text,
             QStringLiteral("FDQuery4: в коллекции нет поля SOURCE"));
}

// Runs are counted between the blanks QChar::isSpace knows, every one of
// them, and nothing else.
void TestDbEdit::everyBlankEndsARun()
{
    for (int u = 0; u <= 0xFFFF; ++u) {
        const QChar c{char16_t(u)};
        const qsizetype run = controls::LongestUnbrokenRun(u"аб"_qs + c + u"вгд"_qs);
        QVERIFY2(run == (c.isSpace() ? 3 : 6), qPrintable(QString::number(u, 16)));
    }
}

// A memo wraps at word boundaries, but a text with a run of more than
// kLongestWordWrapped characters without a blank anywhere (laid out in one
// pass instead of searching for a boundary at every line); the text shown is
// the stored one either way.
void TestDbEdit::memoWrapsLongRunsAnywhere_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("wrap");
    const QString limit(controls::kLongestWordWrapped, u'ж');
    QTest::newRow("words") << u"Пока живём, учимся"_qs
                           << int(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTest::newRow("longest word still wrapped at words")
        << (u"а "_qs + limit + u" б"_qs) << int(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTest::newRow("one character more") << (limit + u"ж\nа"_qs) << int(QTextOption::WrapAnywhere);
    QTest::newRow("1 MB unbroken line")
        << u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя"_qs.repeated(16 * 1024)
        << int(QTextOption::WrapAnywhere);
}

void TestDbEdit::memoWrapsLongRunsAnywhere()
{
    QFETCH(QString, text);
    QFETCH(int, wrap);
    Catalogue c;
    c.add("Автор", "Коротко.");
    c.add("Автор", text);
    EditWindow w(c);
    c.dataset.Open();
    QCOMPARE(int(w.memo->wordWrapMode()), int(QTextOption::WrapAtWordBoundaryOrAnywhere));
    c.dataset.Next();
    QCOMPARE(int(w.memo->wordWrapMode()), wrap);
    QCOMPARE(w.memo->text(), text);
    w.memo->grab(); // laid out and painted
    // Back on a short text, words again.
    c.dataset.Prior();
    QCOMPARE(int(w.memo->wordWrapMode()), int(QTextOption::WrapAtWordBoundaryOrAnywhere));

    // Pasted into it: wrapped the same way, and all of it there.
    QGuiApplication::clipboard()->setText(text);
    w.memo->moveCursor(QTextCursor::End);
    w.memo->paste();
    QCOMPARE(int(w.memo->wordWrapMode()), wrap);
    QCOMPARE(w.memo->text(), u"Коротко."_qs + text);
    c.dataset.Cancel();
}

// Whatever the text, the memo shows, copies and gives back exactly the stored
// value: its line ends of every kind, no-break spaces, line separators. A
// line longer than kLongestMemoBlock is held as several paragraphs, cut
// between whole characters, of which the view lays out only what it shows.
void TestDbEdit::memoShowsAndCopiesTheStoredText_data()
{
    QTest::addColumn<QString>("text");
    const QString limit(controls::kLongestMemoBlock, u'ж');
    QTest::newRow("short") << u"Пока живём, учимся"_qs;
    QTest::newRow("1 MB one line") << u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя"_qs.repeated(16 * 1024);
    QTest::newRow("1 MB words")
        << u"Длинная мысль тянется строка за строкой, слово за словом. "_qs.repeated(9987);
    QTest::newRow("line ends of every kind, a long line among them")
        << (u"Первая\r\nвторая\nтретья\rчетвёртая\u2029пятая\r\n\r\n"_qs + limit + limit +
            u"\n\nконец\r"_qs);
    QTest::newRow("a line just at the limit") << (u"а\n"_qs + limit + u"\r\nб"_qs);
    QTest::newRow("one character more") << (limit + u"ж"_qs);
    QTest::newRow("no-break spaces and line separators")
        << (u"Сто\u00A0лет\u2028одиночества "_qs + (limit + u"\u00A0"_qs).repeated(3));
    QTest::newRow("surrogate pairs across the cuts") << (u"x"_qs + u"😀"_qs.repeated(5000));
    QTest::newRow("combining marks across the cuts") << (u"x"_qs + u"и\u0306"_qs.repeated(5000));
}

void TestDbEdit::memoShowsAndCopiesTheStoredText()
{
    QFETCH(QString, text);
    Catalogue c;
    c.add("Автор", "Коротко.");
    c.add("Автор", text);
    EditWindow w(c);
    w.memo->resize(400, 200);
    c.dataset.Open();
    c.dataset.Next();
    QCOMPARE(w.memo->text(), text);
    w.memo->grab(); // laid out and painted
    w.memo->selectAll();
    w.memo->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), text);

    int laidOut = 0, lines = 0;
    for (QTextBlock b = w.memo->document()->begin(); b.isValid(); b = b.next()) {
        QVERIFY2(b.length() - 1 <= controls::kLongestMemoBlock,
                 qPrintable(QString::number(b.length())));
        if (!b.text().isEmpty()) {
            QVERIFY(!b.text().front().isLowSurrogate());
            QVERIFY(!b.text().front().isMark());
        }
        laidOut += b.layout()->lineCount() > 0;
        ++lines;
    }
    QVERIFY2(laidOut <= 3 || laidOut == lines, qPrintable(QString::number(laidOut)));

    // Shown again after another row: the same text, not the previous one's
    // breaks.
    c.dataset.Prior();
    QCOMPARE(w.memo->text(), u"Коротко."_qs);
    c.dataset.Next();
    QCOMPARE(w.memo->text(), text);
    // Written back unchanged after the focus passes through: nothing to write.
    QVERIFY(w.ready());
    w.memo->setFocus();
    w.other->setFocus();
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
}

// Editing at a soft break gives what the same edit of the plain text gives,
// with the caret on either side of the break (at the end of the paragraph
// before it, or at the start of the one after), and undoes to the stored
// text.
void TestDbEdit::memoEditsAroundASoftBreak_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("after"); // the caret starts after the break
    for (const char* action :
         {"type", "backspace", "delete", "enter", "paste", "replace", "right and type",
          "left and type", "select right and copy", "select left and copy"}) {
        QTest::addRow("%s, caret before the break", action) << QString::fromLatin1(action) << false;
        QTest::addRow("%s, caret after the break", action) << QString::fromLatin1(action) << true;
    }
}

void TestDbEdit::memoEditsAroundASoftBreak()
{
    QFETCH(QString, action);
    QFETCH(bool, after);
    // A line of Windows line ends first, then one line of three paragraphs.
    QString line;
    for (int i = 0; line.size() < 3 * controls::kLongestMemoBlock; ++i)
        line += QChar(u'а' + i % 32);
    const QString stored = u"Первая строка\r\n"_qs + line;
    Catalogue c;
    c.add("Автор", stored);
    EditWindow w(c);
    c.dataset.Open();
    QVERIFY(w.ready());
    QTextDocument* doc = w.memo->document();
    QCOMPARE(doc->blockCount(), 4);
    // The first soft break: between the second paragraph and the third.
    const QTextBlock next = doc->findBlockByNumber(2);
    const int at = int(doc->firstBlock().text().size() + 2 + next.previous().text().size());
    QCOMPARE(stored.mid(at, 5), next.text().left(5));

    w.memo->setFocus();
    QTextCursor cursor(doc);
    cursor.setPosition(after ? next.position() : next.position() - 1);
    w.memo->setTextCursor(cursor);
    QString expected = stored;
    QString copied;
    const QString pasted =
        u"вставка\nс концом строки и "_qs + QString(2 * controls::kLongestMemoBlock, u'ю');
    if (action == u"type") {
        typeText(w.memo, u"Ж"_qs);
        expected.insert(at, u'Ж');
    } else if (action == u"backspace") {
        QTest::keyClick(w.memo, Qt::Key_Backspace);
        expected.remove(at - 1, 1);
    } else if (action == u"delete") {
        QTest::keyClick(w.memo, Qt::Key_Delete);
        expected.remove(at, 1);
    } else if (action == u"enter") {
        QTest::keyClick(w.memo, Qt::Key_Return);
        expected.insert(at, u"\r\n"_qs); // the text's kind of line end
    } else if (action == u"paste") {
        QGuiApplication::clipboard()->setText(pasted);
        w.memo->paste();
        expected.insert(at, pasted);
    } else if (action == u"replace") {
        cursor.setPosition(next.position() - 3);
        cursor.setPosition(next.position() + 2, QTextCursor::KeepAnchor);
        w.memo->setTextCursor(cursor);
        typeText(w.memo, u"Ж"_qs);
        expected.replace(at - 2, 4, u"Ж"_qs);
    } else if (action == u"right and type") {
        QTest::keyClick(w.memo, Qt::Key_Right);
        typeText(w.memo, u"Ж"_qs);
        expected.insert(at + 1, u'Ж');
    } else if (action == u"left and type") {
        QTest::keyClick(w.memo, Qt::Key_Left);
        typeText(w.memo, u"Ж"_qs);
        expected.insert(at - 1, u'Ж');
    } else if (action == u"select right and copy") {
        QTest::keyClick(w.memo, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(w.memo, Qt::Key_Right, Qt::ShiftModifier);
        w.memo->copy();
        copied = stored.mid(at, 2);
    } else if (action == u"select left and copy") {
        QTest::keyClick(w.memo, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(w.memo, Qt::Key_Left, Qt::ShiftModifier);
        w.memo->copy();
        copied = stored.mid(at - 2, 2);
    } else {
        QFAIL("unknown action");
    }
    QCOMPARE(w.memo->text(), expected);
    if (!copied.isEmpty()) {
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        return;
    }
    QCOMPARE(c.dataset.State(), DatasetState::Edit);
    w.memo->undo();
    QCOMPARE(w.memo->text(), stored);
    w.memo->redo();
    QCOMPARE(w.memo->text(), expected);
    // What is typed after the edit still lands where the plain text says.
    const qsizetype caret = [&] {
        QTextCursor end = w.memo->textCursor();
        return w.memo->textBetween(0, end.position()).size();
    }();
    typeText(w.memo, u"Ё"_qs);
    expected.insert(caret, u'Ё');
    QCOMPARE(w.memo->text(), expected);
    w.other->setFocus();
    c.dataset.Post();
    QCOMPARE(c.stored("SELECT AFORIZM FROM TB4").toString(), expected);
}

QTEST_MAIN(TestDbEdit)
#include "tst_dbedit.moc"
