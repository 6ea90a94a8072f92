// The text file that the aphorism export writes: Windows-1251 bytes, CR LF
// line ends, opened for appending (or created) and written line by line.
// Lines are gathered in a buffer and written when it fills and at Close (a
// write per line cost the export of a large list a third of its time). Every
// file operation is checked at once: a failed write throws EInOutError with
// the runtime's message for the system's error code, from the WriteLine that
// filled the buffer or from Close, so a failure is always reported before the
// caller's Close returns. A write that fails takes back everything this
// object wrote: the file is cut back to the size it had when it was opened
// (a file it created is removed), so a full disk leaves no fragment that the
// next export would append to. A caller that stops for a reason of its own
// takes back what was written with Discard; one that lets the object go
// without Close or Discard keeps it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <stdexcept>

#include <sys/types.h>

// The input/output error of a text-file operation. what() is the message the
// user sees: "File not found", "Invalid filename", "Too many open files",
// "File access denied" or "I/O error <code>"; a full disk says so in
// Russian, and whether the file was left as it was.
class EInOutError : public std::runtime_error
{
public:
    explicit EInOutError(int errorCode);
    EInOutError(int errorCode, const QString& message);
    int ErrorCode() const { return errorCode_; }

    // The message for an errno value.
    static QString MessageFor(int errorCode);

private:
    int errorCode_;
};

// Converts text to Windows-1251, the 8-bit code page of the Russian
// collection. A character outside the code page becomes its best-fit
// substitute (an accented Latin letter its bare letter, a combining accent
// the code page lacks dropped from its letter, ICU's fallback mappings) or
// "?"; the result never holds the converter's 0x1A substitution byte unless
// the text itself held U+001A.
QByteArray EncodeAnsi(const QString& text);
// The same for text given as UTF-8; bytes that are no UTF-8 are read as
// QString::fromUtf8 reads them. Text of the code page's own characters, the
// usual case, goes straight from UTF-8 to its bytes.
QByteArray EncodeAnsiUtf8(QByteArrayView utf8);

class AnsiTextFile
{
public:
    explicit AnsiTextFile(const QString& path);
    ~AnsiTextFile(); // closes without reporting
    AnsiTextFile(const AnsiTextFile&) = delete;
    AnsiTextFile& operator=(const AnsiTextFile&) = delete;

    // Opens an existing file for appending after its last byte, or creates
    // a new empty one.
    void OpenAppendOrCreate();
    // Writes the text in Windows-1251 followed by CR LF.
    void WriteLine(const QString& text);
    // The same for text given as UTF-8 (see EncodeAnsiUtf8).
    void WriteLineUtf8(QByteArrayView text);
    // Writes what is buffered and closes the file; a failure of either is
    // reported here.
    void Close();
    // Takes back everything this object wrote and closes the file, for a
    // caller whose own work failed half-way: the file is left as it was
    // before OpenAppendOrCreate (one it created is removed). Reports
    // nothing; false when the file could not be put back.
    bool Discard();

    // Lines are written once this many bytes are gathered.
    static constexpr qsizetype kBufferSize = qsizetype(64) << 10;

    // Tests put a failing device in place of write(2); nullptr restores it.
    using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
    static void SetWriteFunctionForTesting(WriteFunction write);

private:
    void lineWritten();
    void flush();
    [[noreturn]] void failWrite(int error);
    bool takeBack();

    QString path_;
    int fd_ = -1;
    QByteArray buffer_;
    qint64 sizeAtOpen_ = 0;
    bool created_ = false; // the file did not exist before OpenAppendOrCreate
    bool regular_ = false; // a plain file, which can be cut back
};
