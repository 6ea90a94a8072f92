// The text file that the aphorism export writes: Windows-1251 bytes, CR LF
// line ends, opened for appending (or created) and written line by line.
// Lines are gathered in a buffer and written when it fills and at Close (a
// write per line cost the export of a large list a third of its time). Every
// file operation is checked at once: a failed write throws EInOutError with
// the runtime's message for the system's error code, from the WriteLine that
// filled the buffer or from Close, so a failure is always reported before the
// caller's Close returns; whatever was written before it stays in the file.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <stdexcept>

// The input/output error of a text-file operation. what() is the message the
// user sees: "File not found", "Invalid filename", "Too many open files",
// "File access denied" or "I/O error <code>".
class EInOutError : public std::runtime_error
{
public:
    explicit EInOutError(int errorCode);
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

    // Lines are written once this many bytes are gathered.
    static constexpr qsizetype kBufferSize = qsizetype(64) << 10;

private:
    void lineWritten();
    void flush();

    QString path_;
    int fd_ = -1;
    QByteArray buffer_;
};
