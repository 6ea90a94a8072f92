// Text beyond the everyday: a megabyte of aphorism in lines of words or in
// one line without a blank, a ten-thousand-letter
// author, characters beyond the Basic Multilingual Plane, combining accents,
// right-to-left script, tabs, an embedded NUL, bytes that are no UTF-8 (a lone
// surrogate written by another program). Each is stored as typed, shown by
// the main window, found by a search, copied to the clipboard, duplicated,
// and exported to Windows-1251 with "?" or a best-fit letter for what the
// code page lacks.
#include "data/fData/fData.h"

#include "tests/support/ProgramWorld.h"
#include "ui/controls/DbEdit.h"
#include "ui/export/AnsiTextFile.h"
#include "ui/Seek/Seek.h"

#include <QFile>
#include <QTest>

using testsupport::insert;
using testsupport::scalar;

namespace {

QString bigAforizm()
{
    // Lines of words, as a long text would come: about 1 MB of UTF-8.
    const QString line =
        QStringLiteral("Длинная мысль тянется строка за строкой, слово за словом. ");
    const qsizetype lineBytes = line.toUtf8().size();
    QString text;
    qsizetype bytes = 0;
    for (int n = 1; bytes < 1024 * 1024; ++n) {
        const QString number = QString::number(n) + QLatin1Char('\n');
        text += line + number;
        bytes += lineBytes + number.size();
    }
    return text + QStringLiteral("конец");
}

// The UTF-8 bytes SQLite holds for the text, as hex.
QByteArray hexOf(const QString& db, const QString& column, qint64 key)
{
    return scalar(db,
                  QStringLiteral("SELECT hex(%1) FROM TB4 WHERE NMB4 = %2").arg(column).arg(key))
        .toString()
        .toLatin1();
}

} // namespace

class TestUnusualText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
};

// author, aforizm: as typed (rawHex empty), or as read back from bytes
// another program wrote (rawHex: the AFORIZM bytes in the file).
// term: a piece of the aforizm (or of the author) that the search window
// looks for; the words field is lowercased and trimmed by the window.
// exported: the Windows-1251 bytes the export writes for the aforizm (empty:
// not compared byte by byte, only that nothing was lost or failed).
void TestUnusualText::roundTrip_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("aforizm");
    QTest::addColumn<QByteArray>("rawHex");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QByteArray>("exported");

    const QString big = bigAforizm();
    QTest::newRow("1 MB aphorism")
        << u"Автор"_qs << big << QByteArray() << u"строка за"_qs << QByteArray();
    // One line without a blank: wrapped anywhere, laid out in a cell only as
    // far as the cell shows it.
    const QString unbroken = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя"_qs.repeated(16 * 1024);
    QTest::newRow("1 MB unbroken line")
        << u"Автор"_qs << unbroken << QByteArray() << u"эюяабв"_qs << QByteArray();
    QTest::newRow("10,000-letter author")
        << u"Я"_qs.repeated(10000) << u"Коротко."_qs << QByteArray() << u"ЯЯЯЯ"_qs
        << QByteArray("\xca\xee\xf0\xee\xf2\xea\xee.");
    QTest::newRow("beyond the BMP")
        << u"Смайлик 😀"_qs << u"Смех 😂 и 𝄞 нота, 𠀋 иероглиф"_qs << QByteArray() << u"😂 и 𝄞"_qs
        << QByteArray("\xd1\xec\xe5\xf5 ? \xe8 ? \xed\xee\xf2\xe0, ? "
                      "\xe8\xe5\xf0\xee\xe3\xeb\xe8\xf4");
    QTest::newRow("combining accents")
        << u"Пу\u0301шкин"_qs << u"Заме\u0301чание: cafe\u0301"_qs << QByteArray() << u"е\u0301ч"_qs
        << QByteArray("\xc7\xe0\xec\xe5\xf7\xe0\xed\xe8\xe5: cafe");
    QTest::newRow("right to left")
        << u"שלום"_qs << u"مرحبا بالعالم и мир"_qs << QByteArray() << u"بالعالم"_qs
        << QByteArray("????? ??????? \xe8 \xec\xe8\xf0");
    QTest::newRow("tabs") << u"Кто-то\t(\tдавно)"_qs << u"Раз\tдва\n\tтри"_qs << QByteArray()
                          << u"з\tдва"_qs
                          << QByteArray("\xd0\xe0\xe7\t\xe4\xe2\xe0\r\n\t\xf2\xf0\xe8");
    QTest::newRow("embedded NUL") << u"Ноль"_qs << QStringLiteral("до") + QChar(0) + u"после"_qs
                                  << QByteArray() << u"до"_qs
                                  << QByteArray("\xe4\xee\0\xef\xee\xf1\xeb\xe5", 8);
    // ED A0 80 is U+D800 written as UTF-8 although it is no character:
    // what some programs make of a lone surrogate in UTF-16.
    QTest::newRow("lone surrogate from another program")
        << u"Чужой"_qs << QString() << QByteArray("D0B0EDA080D0B1") << u"а"_qs
        << QByteArray("\xe0???\xe1");
}

void TestUnusualText::roundTrip()
{
    QFETCH(QString, author);
    QFETCH(QString, aforizm);
    QFETCH(QByteArray, rawHex);
    QFETCH(QString, term);
    QFETCH(QByteArray, exported);

    ProgramWorld world;
    const QString db = world.db();
    const qint64 s = insert(db, "INSERT INTO TB0 (GROUP1) VALUES ('Раздел')");
    const qint64 u = insert(db, "INSERT INTO TB1 (NMB1, GROUP2) VALUES (?, 'П1')", {s});
    const qint64 n = insert(db, "INSERT INTO TB2 (NMB2, GROUP3) VALUES (?, 'П2')", {u});
    qint64 key = 0;
    if (!rawHex.isEmpty()) {
        key = insert(db,
                     QStringLiteral("INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM) VALUES (?, ?, "
                                    "CAST(x'%1' AS TEXT))")
                         .arg(QString::fromLatin1(rawHex)),
                     {n, author});
        aforizm = QString::fromUtf8(QByteArray::fromHex(rawHex));
    }

    TfmMain* w = world.createProgram();
    data::QueryDataset* q4 = DataModule1->FDQuery4;
    if (rawHex.isEmpty()) {
        // Typed: stored as the same UTF-8, NUL and all.
        q4->Append();
        q4->FieldByName("AUTHOR").SetAsString(author);
        q4->FieldByName("AFORIZM").SetAsString(aforizm);
        q4->Post();
        key = q4->FieldByName("NMB4").AsInteger();
        rawHex = aforizm.toUtf8().toHex().toUpper();
        QCOMPARE(hexOf(db, "AUTHOR", key), author.toUtf8().toHex().toUpper());
    }
    QCOMPARE(hexOf(db, "AFORIZM", key), rawHex);
    QCOMPARE(scalar(db, QStringLiteral("SELECT typeof(AFORIZM) FROM TB4 WHERE NMB4 = %1").arg(key))
                 .toString(),
             u"text"_qs);

    // Shown, read afresh from the file.
    world.destroyProgram();
    w = world.createProgram();
    q4 = DataModule1->FDQuery4;
    QCOMPARE(q4->FieldByName("AFORIZM").AsString(), aforizm);
    QCOMPARE(q4->FieldByName("AUTHOR").AsString(), author);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->grab(); // paints the lists and the panel
    QCOMPARE(w->DBMemo1->text(), aforizm);
    QCOMPARE(w->DBEdit1->text(), author);

    // Copied as shown.
    w->tbtnCopyToBufferClick();
    QCOMPARE(world.clipboard.Text(), aforizm + u"  "_qs + author);

    // Found by the search window, by words or by author, shown and copied
    // there, and the jump lands on it.
    const bool byAuthor = author.contains(term);
    fmSeek->edFirstLetter1->setText(byAuthor ? QString() : term);
    fmSeek->edAuthor1->setText(byAuthor ? term : QString());
    fmSeek->tbtnQueryClick();
    fmSeek->tbtnQueryOkClick();
    QCOMPARE(world.dialogs.asked().size(), 0);
    data::QueryDataset* hits = DataModule1->FDQuery5;
    QCOMPARE(hits->RecordCount(), 1);
    QCOMPARE(hits->FieldByName("AFORIZM").AsString(), aforizm);
    QCOMPARE(fmSeek->dbmSummary->text(), aforizm);
    fmSeek->tbtnCopyTuBufClick();
    QCOMPARE(world.clipboard.Text(), aforizm);
    q4->Last(); // away from it, so that the jump has to move
    fmSeek->tbbtGoToAforizmClick();
    QCOMPARE(q4->FieldByName("NMB4").AsInteger(), qint32(key));

    // Duplicated: the copy holds the text as shown, which is the same bytes
    // unless the file held bytes that are no UTF-8: the copy then holds the
    // replacement character that is shown for them.
    data::DuplicateAforizm();
    const qint64 copy = q4->FieldByName("NMB4").AsInteger();
    QVERIFY(copy != key);
    QCOMPARE(hexOf(db, "AFORIZM", copy), aforizm.toUtf8().toHex().toUpper());
    QCOMPARE(hexOf(db, "AUTHOR", copy), hexOf(db, "AUTHOR", key));

    // Another column of the original edited: the text stays as it was.
    QVERIFY(q4->Locate("NMB4", qint32(key)));
    q4->Edit();
    q4->FieldByName("SOURCE").SetAsString(u"источник"_qs);
    q4->Post();
    QCOMPARE(hexOf(db, "AFORIZM", key), rawHex);

    // Exported: the current aphorism only, never a failure.
    const QString file = world.dir() + u"/вывод.txt"_qs;
    world.dialogs.queue(services::Button::No);
    world.saveDialog.queue(file);
    w->SaveToFile(0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QString crlf = aforizm;
    crlf.replace(u"\n"_qs, u"\r\n"_qs);
    const QByteArray expected = EncodeAnsi(author) + "\r\n" +
                                (exported.isEmpty() ? EncodeAnsi(crlf) : exported) + "\r\n\r\n";
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
    QVERIFY(!bytes.contains('\x1a'));
}

QTEST_MAIN(TestUnusualText)
#include "tst_unusualtext.moc"
