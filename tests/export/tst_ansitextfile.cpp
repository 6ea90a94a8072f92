// The export's text file: Windows-1251 bytes, appending after the last byte,
// and the runtime's messages for failed file operations.
#include "ui/export/AnsiTextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Makes a file that even root cannot open for writing: read-only mode for an
// ordinary user, the immutable attribute for root. False when neither works.
bool makeUnwritable(const QString& path)
{
    if (::geteuid() != 0)
        return QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

void makeWritable(const QString& path)
{
    int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

const QString kFullDisk = u"Диск заполнен: в файл ничего не записано, он остался прежним."_qs;

// A disk that takes `budget` more bytes and then reports itself full.
qint64 budget = 0;
ssize_t fillingDisk(int fd, const void* data, size_t size)
{
    if (budget <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const size_t n = std::min(size, size_t(budget));
    budget -= qint64(n);
    return ::write(fd, data, n);
}

} // namespace

class TestAnsiTextFile : public QObject
{
    Q_OBJECT
private slots:
    void encodesWindows1251_data();
    void encodesWindows1251();
    void errorMessages_data();
    void errorMessages();
    void appendsAfterLastByte_data();
    void appendsAfterLastByte();
    void failingOpenReportsCause_data();
    void failingOpenReportsCause();
    void utf8GivesTheSameBytesAsText();
    void fullDiskReportsErrorCode_data();
    void fullDiskReportsErrorCode();
    void failedWriteLeavesTheFileAsItWas_data();
    void failedWriteLeavesTheFileAsItWas();
    void linesBeforeAnUnrelatedFailureStay();
    void discardLeavesTheFileAsItWas_data();
    void discardLeavesTheFileAsItWas();
    void unwritableFileIsAccessDenied();
};

void TestAnsiTextFile::encodesWindows1251_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("cyrillic") << u"Иванов Ёж ёж"_qs
                              << QByteArray("\xC8\xE2\xE0\xED\xEE\xE2 \xA8\xE6 \xB8\xE6");
    QTest::newRow("punctuation of the code page")
        << u"€—«»№"_qs << QByteArray("\x88\x97\xAB\xBB\xB9");
    QTest::newRow("greek letters") << u"αβΩ"_qs << QByteArray("???");
    QTest::newRow("accented latin reduced to its letter")
        << u"café Ångström"_qs << QByteArray("cafe Angstrom");
    QTest::newRow("accent typed apart: as the composed letter")
        << u"cafe\u0301 и\u0306од"_qs << QByteArray("cafe \xE9\xEE\xE4");
    QTest::newRow("stress mark on a Cyrillic vowel dropped")
        << u"Заме\u0301чание"_qs << QByteArray("\xC7\xE0\xEC\xE5\xF7\xE0\xED\xE8\xE5");
    QTest::newRow("outside the basic plane: one ? per character") << u"a😀b"_qs << QByteArray("a?b");
    QTest::newRow("no 0x1A for an unmappable character") << u"∞"_qs << QByteArray("?");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestAnsiTextFile::encodesWindows1251()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeAnsi(text), bytes);
    QCOMPARE(EncodeAnsiUtf8(text.toUtf8()), bytes);
}

// The export hands over UTF-8 as stored; its direct path must give what the
// conversion through UTF-16 gives, character by character and for bytes that
// are no UTF-8.
void TestAnsiTextFile::utf8GivesTheSameBytesAsText()
{
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QString text = u"ж"_qs + QChar(c) + u'z';
        if (EncodeAnsiUtf8(text.toUtf8()) != EncodeAnsi(text))
            QFAIL(qPrintable(u"U+%1 differs"_qs.arg(QString::number(uint(c), 16))));
    }
    const QList<QByteArray> odd = {
        QByteArray("a\xED\xA0\x80"
                   "b",
                   5),                     // a surrogate written as UTF-8
        QByteArray("\xC0\x80\xC1\xBF", 4), // overlong forms
        QByteArray("\xE0\x90\x80", 3),     // overlong three-byte form
        QByteArray("\xD0", 1),             // cut short at the end
        QByteArray("\xD0\r\n\xE2\x80", 5), // cut short before a line end
        QByteArray("\xF0\x9F\x98\x80\xFF", 5),
        QByteArray("\x00\x1A\x7F", 3),
    };
    for (const QByteArray& bytes : odd)
        QCOMPARE(EncodeAnsiUtf8(bytes), EncodeAnsi(QString::fromUtf8(bytes)));
}

void TestAnsiTextFile::errorMessages_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("ENOENT") << ENOENT << u"File not found"_qs;
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << u"Invalid filename"_qs;
    QTest::newRow("ENOTDIR") << ENOTDIR << u"Invalid filename"_qs;
    QTest::newRow("EINVAL") << EINVAL << u"Invalid filename"_qs;
    QTest::newRow("EMFILE") << EMFILE << u"Too many open files"_qs;
    QTest::newRow("EACCES") << EACCES << u"File access denied"_qs;
    QTest::newRow("EPERM") << EPERM << u"File access denied"_qs;
    QTest::newRow("EROFS") << EROFS << u"File access denied"_qs;
    QTest::newRow("ENOSPC") << ENOSPC << kFullDisk;
    QTest::newRow("EDQUOT") << EDQUOT << kFullDisk;
    QTest::newRow("EIO") << EIO << u"I/O error 5"_qs;
}

void TestAnsiTextFile::errorMessages()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    EInOutError error(code);
    QCOMPARE(QString::fromUtf8(error.what()), message);
    QCOMPARE(error.ErrorCode(), code);
}

void TestAnsiTextFile::appendsAfterLastByte_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::newRow("new file") << QByteArray();
    QTest::newRow("no line end at the end") << QByteArray("abc");
    // An old end-of-file mark is content like any other byte: nothing is cut.
    QTest::newRow("0x1A near the end") << QByteArray("text\r\n\x1A\r\nmore");
}

void TestAnsiTextFile::appendsAfterLastByte()
{
    QFETCH(QByteArray, existing);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"вывод с пробелом.txt"_qs);
    if (!existing.isEmpty())
        writeBytes(path, existing);

    AnsiTextFile file(path);
    file.OpenAppendOrCreate();
    file.WriteLine(u"Раз"_qs);
    file.WriteLine(QString());
    file.Close();

    QCOMPARE(readAll(path), existing + QByteArray("\xD0\xE0\xE7\r\n\r\n"));
}

void TestAnsiTextFile::failingOpenReportsCause_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing folder") << u"нет/a.txt"_qs << u"File not found"_qs;
    QTest::newRow("name too long") << QString(300, u'я') << u"Invalid filename"_qs;
    QTest::newRow("a file used as a folder") << u"plain/a.txt"_qs << u"Invalid filename"_qs;
    QTest::newRow("a folder chosen as the file") << u"folder"_qs << u"File access denied"_qs;
}

void TestAnsiTextFile::failingOpenReportsCause()
{
    QFETCH(QString, relative);
    QFETCH(QString, message);
    QTemporaryDir dir;
    writeBytes(dir.filePath(u"plain"_qs), "x");
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_qs));

    AnsiTextFile file(dir.filePath(relative));
    try {
        file.OpenAppendOrCreate();
        QFAIL("the open did not fail");
    } catch (const EInOutError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestAnsiTextFile::fullDiskReportsErrorCode_data()
{
    // Lines are gathered and written in blocks: the failure comes with the
    // line that fills a block, or at the latest with Close.
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("byClose");
    QTest::newRow("one line: at close") << 1 << true;
    QTest::newRow("more than a block: at the line that fills it")
        << int(AnsiTextFile::kBufferSize / 8) << false;
}

void TestAnsiTextFile::fullDiskReportsErrorCode()
{
    QFETCH(int, lines);
    QFETCH(bool, byClose);
    if (!QFile::exists(u"/dev/full"_qs))
        QSKIP("no /dev/full on this system");
    AnsiTextFile file(u"/dev/full"_qs);
    file.OpenAppendOrCreate();
    int written = 0;
    try {
        for (; written < lines; ++written)
            file.WriteLineUtf8("Мысль.");
        file.Close();
        QFAIL("the write did not fail");
    } catch (const EInOutError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), kFullDisk);
        QCOMPARE(e.ErrorCode(), ENOSPC);
    }
    QCOMPARE(written == lines, byClose);
}

void TestAnsiTextFile::failedWriteLeavesTheFileAsItWas_data()
{
    // The disk fills up after `room` bytes of this export: in the middle of
    // the first block (a fragment of it would stay), after whole blocks, or
    // before anything (the failure then comes at Close).
    QTest::addColumn<QByteArray>("existing"); // empty: a new file
    QTest::addColumn<int>("lines");
    QTest::addColumn<qint64>("room");
    const int many = int(AnsiTextFile::kBufferSize / 4);
    QTest::newRow("existing file, inside the first block")
        << QByteArray("old\r\n") << many << qint64(8192);
    QTest::newRow("existing file, after a whole block")
        << QByteArray("old\r\n") << many << qint64(AnsiTextFile::kBufferSize + 100);
    QTest::newRow("existing file, at close") << QByteArray("old\r\n") << 1 << qint64(0);
    QTest::newRow("new file, inside the first block") << QByteArray() << many << qint64(8192);
    QTest::newRow("new file, at close") << QByteArray() << 1 << qint64(3);
}

void TestAnsiTextFile::failedWriteLeavesTheFileAsItWas()
{
    QFETCH(QByteArray, existing);
    QFETCH(int, lines);
    QFETCH(qint64, room);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"aforizm.txt"_qs);
    if (!existing.isEmpty())
        writeBytes(path, existing);

    budget = room;
    AnsiTextFile::SetWriteFunctionForTesting(fillingDisk);
    try {
        AnsiTextFile file(path);
        file.OpenAppendOrCreate();
        for (int i = 0; i < lines; ++i)
            file.WriteLineUtf8("Мысль.");
        file.Close();
        AnsiTextFile::SetWriteFunctionForTesting(nullptr);
        QFAIL("the export did not fail");
    } catch (const EInOutError& e) {
        AnsiTextFile::SetWriteFunctionForTesting(nullptr);
        QCOMPARE(QString::fromUtf8(e.what()), kFullDisk);
        QCOMPARE(e.ErrorCode(), ENOSPC);
    }
    QCOMPARE(QFile::exists(path), !existing.isEmpty());
    if (!existing.isEmpty())
        QCOMPARE(readAll(path), existing);

    // Once there is room again, the next export starts right after what
    // was there before.
    AnsiTextFile again(path);
    again.OpenAppendOrCreate();
    again.WriteLine(u"Раз"_qs);
    again.Close();
    QCOMPARE(readAll(path), existing + QByteArray("\xD0\xE0\xE7\r\n"));
}

void TestAnsiTextFile::linesBeforeAnUnrelatedFailureStay()
{
    // A caller that lets the file go without Close or Discard (a failure of
    // its own on the way) keeps the lines written before.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"aforizm.txt"_qs);
    {
        AnsiTextFile file(path);
        file.OpenAppendOrCreate();
        file.WriteLine(u"Иванов"_qs);
        file.WriteLineUtf8("Мысль.");
    }
    QCOMPARE(readAll(path), QByteArray("\xC8\xE2\xE0\xED\xEE\xE2\r\n\xCC\xFB\xF1\xEB\xFC.\r\n"));
}

void TestAnsiTextFile::discardLeavesTheFileAsItWas_data()
{
    // The export's list fails half-way (or the user stops its reading):
    // before anything reached the disk, or after whole blocks did.
    QTest::addColumn<QByteArray>("existing"); // empty: a new file
    QTest::addColumn<int>("lines");
    const int blocks = int(AnsiTextFile::kBufferSize / 4) * 3;
    QTest::newRow("existing file, nothing written yet") << QByteArray("old\r\n") << 2;
    QTest::newRow("existing file, blocks written") << QByteArray("old\r\n") << blocks;
    QTest::newRow("new file, blocks written") << QByteArray() << blocks;
}

void TestAnsiTextFile::discardLeavesTheFileAsItWas()
{
    QFETCH(QByteArray, existing);
    QFETCH(int, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"aforizm.txt"_qs);
    if (!existing.isEmpty())
        writeBytes(path, existing);
    AnsiTextFile file(path);
    file.OpenAppendOrCreate();
    for (int i = 0; i < lines; ++i)
        file.WriteLineUtf8("Мысль.");
    QVERIFY(file.Discard());
    QCOMPARE(QFile::exists(path), !existing.isEmpty());
    if (!existing.isEmpty())
        QCOMPARE(readAll(path), existing);
    file.Close(); // nothing left to write
    QCOMPARE(QFile::exists(path), !existing.isEmpty());
}

void TestAnsiTextFile::unwritableFileIsAccessDenied()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"aforizm.txt"_qs);
    writeBytes(path, "kept");
    if (!makeUnwritable(path))
        QSKIP("cannot make a file unwritable here");
    try {
        AnsiTextFile file(path);
        file.OpenAppendOrCreate();
        makeWritable(path);
        QFAIL("the open did not fail");
    } catch (const EInOutError& e) {
        makeWritable(path);
        QCOMPARE(QString::fromUtf8(e.what()), u"File access denied"_qs);
    }
    QCOMPARE(readAll(path), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(TestAnsiTextFile)
#include "tst_ansitextfile.moc"
