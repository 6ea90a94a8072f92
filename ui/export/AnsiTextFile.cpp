#include "ui/export/AnsiTextFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Windows' own conversion maps a character outside the code page to a
// look-alike where one exists; ICU knows only a few such fallbacks for
// Windows-1251, so a letter with diacritics is first reduced to its base
// letter when that one is in the code page.
class Cp1251Converter
{
public:
    Cp1251Converter()
    {
        UErrorCode status = U_ZERO_ERROR;
        converter_ = ucnv_open("windows-1251", &status);
        if (U_FAILURE(status)) {
            converter_ = nullptr;
            return;
        }
        ucnv_setFallback(converter_, true);
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(converter_, "?", 1, &status);
        status = U_ZERO_ERROR;
        encodable_ = uset_openEmpty();
        ucnv_getUnicodeSet(converter_, encodable_, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
        buildDirectTable();
    }
    ~Cp1251Converter()
    {
        if (encodable_)
            uset_close(encodable_);
        if (converter_)
            ucnv_close(converter_);
    }

    QByteArray encode(const QString& text)
    {
        if (!converter_)
            throw std::runtime_error("The Windows-1251 converter is not available");
        QString prepared = bestFit(text);
        QByteArray out(prepared.size() * 2 + 8, Qt::Uninitialized);
        UErrorCode status = U_ZERO_ERROR;
        ucnv_reset(converter_);
        int32_t n = ucnv_fromUChars(converter_, out.data(), static_cast<int32_t>(out.size()),
                                    reinterpret_cast<const UChar*>(prepared.utf16()),
                                    static_cast<int32_t>(prepared.size()), &status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("Text conversion failed: ") + u_errorName(status));
        out.truncate(n);
        return out;
    }

    // Appends the bytes of UTF-8 text to `out` when every character of it
    // is ASCII or one of the code page's own characters, which is then all
    // the conversion would do; false, with nothing appended, otherwise.
    bool appendDirect(QByteArrayView utf8, QByteArray& out) const
    {
        const qsizetype start = out.size();
        out.resize(start + utf8.size()); // a character never takes more bytes
        char* o = out.data() + start;
        const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
        const auto* const end = p + utf8.size();
        while (p < end) {
            const unsigned lead = *p;
            if (lead < 0x80) {
                *o++ = char(lead);
                ++p;
                continue;
            }
            // Two- and three-byte sequences only, checked as strictly as the
            // decoder does (no overlong forms, no surrogates).
            unsigned cp = 0;
            if (lead >= 0xC2 && lead <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
                cp = ((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu);
                p += 2;
            } else if (lead >= 0xE0 && lead <= 0xEF && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
                       (p[2] & 0xC0) == 0x80) {
                cp = ((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
                if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    out.truncate(start);
                    return false;
                }
                p += 3;
            } else {
                out.truncate(start);
                return false;
            }
            const unsigned char byte = direct_[cp];
            if (byte == 0) {
                out.truncate(start);
                return false;
            }
            *o++ = char(byte);
        }
        out.truncate(o - out.data());
        return true;
    }

private:
    // The code page's characters above ASCII that it holds as themselves
    // (one byte each way), by code point: what ucnv_fromUChars gives them.
    void buildDirectTable()
    {
        direct_.assign(0x10000, 0);
        if (!converter_)
            return;
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            const char in = char(b);
            UChar u[4];
            UErrorCode status = U_ZERO_ERROR;
            const int32_t n = ucnv_toUChars(converter_, u, 4, &in, 1, &status);
            if (U_FAILURE(status) || n != 1 || u[0] < 0x80 || !uset_contains(encodable_, u[0]) ||
                QChar::isSurrogate(u[0]))
                continue;
            char back[4];
            status = U_ZERO_ERROR;
            const int32_t m = ucnv_fromUChars(converter_, back, 4, u, 1, &status);
            if (U_SUCCESS(status) && m == 1 && back[0] == in)
                direct_[u[0]] = static_cast<unsigned char>(b);
        }
        ucnv_reset(converter_);
    }

    // True when every character is in the code page as it is.
    bool encodable(const QString& text) const
    {
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            // ASCII and the 64 basic Cyrillic letters, nearly all of a Russian
            // text, are in the code page: no set look-up for them.
            if (c < 0x80 || (c >= 0x0410 && c <= 0x044F))
                continue;
            if (ch.isSurrogate() || !uset_contains(encodable_, c))
                return false;
        }
        return true;
    }

    QString bestFit(const QString& input) const
    {
        if (encodable(input))
            return input; // the usual case: nothing to replace
        // Composed first, so that a letter typed as base and accent ("и" and
        // a breve) becomes the code page's letter ("й"), as does its
        // precomposed form.
        const QString text = input.normalized(QString::NormalizationForm_C);
        QString result;
        result.reserve(text.size());
        for (qsizetype i = 0; i < text.size();) {
            char32_t cp = text.at(i).unicode();
            qsizetype len = 1;
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
                text.at(i + 1).isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                len = 2;
            }
            if (cp >= 0x80 && !uset_contains(encodable_, static_cast<UChar32>(cp))) {
                // An accent left over (a stress mark on a Cyrillic vowel) is
                // dropped: its letter alone is the best fit.
                if (QChar::category(cp) == QChar::Mark_NonSpacing && !result.isEmpty()) {
                    i += len;
                    continue;
                }
                QString decomposed = text.mid(i, len).normalized(QString::NormalizationForm_D);
                QChar base = decomposed.isEmpty() ? QChar() : decomposed.at(0);
                if (decomposed.size() > 1 && uset_contains(encodable_, base.unicode()) &&
                    base.unicode() != cp) {
                    result.append(base);
                    i += len;
                    continue;
                }
            }
            result.append(text.mid(i, len));
            i += len;
        }
        return result;
    }

    UConverter* converter_ = nullptr;
    USet* encodable_ = nullptr;
    std::vector<unsigned char> direct_; // code point -> byte, 0: not direct
};

Cp1251Converter& converter()
{
    static Cp1251Converter instance;
    return instance;
}

} // namespace

QString EInOutError::MessageFor(int errorCode)
{
    switch (errorCode) {
    case ENOENT:
        return QStringLiteral("File not found");
    case ENAMETOOLONG:
    case EINVAL:
    case ENOTDIR:
    case ELOOP:
        return QStringLiteral("Invalid filename");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many open files");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return QStringLiteral("File access denied");
    case ENOSPC:
    case EDQUOT:
        // A failed write is taken back (see AnsiTextFile), so this is true
        // of every file operation that meets a full disk.
        return QStringLiteral("Диск заполнен: в файл ничего не записано, он остался прежним.");
    default:
        return QStringLiteral("I/O error %1").arg(errorCode);
    }
}

EInOutError::EInOutError(int errorCode)
    : std::runtime_error(MessageFor(errorCode).toStdString()), errorCode_(errorCode)
{}

EInOutError::EInOutError(int errorCode, const QString& message)
    : std::runtime_error(message.toStdString()), errorCode_(errorCode)
{}

QByteArray EncodeAnsi(const QString& text)
{
    // Everything runs on the UI thread; the lock only keeps a stray caller
    // from another thread from sharing the converter's state.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    return converter().encode(text);
}

QByteArray EncodeAnsiUtf8(QByteArrayView utf8)
{
    QByteArray out;
    if (!converter().appendDirect(utf8, out))
        out = EncodeAnsi(QString::fromUtf8(utf8));
    return out;
}

namespace {

AnsiTextFile::WriteFunction writeFunction = nullptr;

ssize_t writeBytes(int fd, const void* data, size_t size)
{
    return writeFunction ? writeFunction(fd, data, size) : ::write(fd, data, size);
}

} // namespace

void AnsiTextFile::SetWriteFunctionForTesting(WriteFunction write)
{
    writeFunction = write;
}

AnsiTextFile::AnsiTextFile(const QString& path) : path_(path) {}

AnsiTextFile::~AnsiTextFile()
{
    if (fd_ < 0)
        return;
    // Ended by a failure elsewhere: the lines before it stay in the file.
    try {
        flush();
    } catch (const EInOutError&) {
    }
    ::close(fd_);
}

void AnsiTextFile::OpenAppendOrCreate()
{
    const QByteArray name = QFile::encodeName(path_);
    if (name.isEmpty() || name.contains('\0'))
        throw EInOutError(EINVAL);
    // Whether the file is new decides what a failed write puts back: an
    // existing file is cut back to its size, a new one removed.
    int fd;
    bool created = false;
    for (;;) {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != ENOENT)
            break;
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = true;
            break;
        }
        // EEXIST: made meanwhile by someone else; it is then opened as it is.
        if (errno != EEXIST && errno != EINTR)
            break;
    }
    if (fd < 0)
        throw EInOutError(errno);
    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        throw EInOutError(error);
    }
    fd_ = fd;
    created_ = created;
    regular_ = S_ISREG(status.st_mode);
    sizeAtOpen_ = regular_ ? qint64(status.st_size) : 0;
}

void AnsiTextFile::WriteLine(const QString& text)
{
    if (fd_ < 0)
        throw EInOutError(EBADF);
    buffer_.append(EncodeAnsi(text));
    lineWritten();
}

void AnsiTextFile::WriteLineUtf8(QByteArrayView text)
{
    if (fd_ < 0)
        throw EInOutError(EBADF);
    if (!converter().appendDirect(text, buffer_))
        buffer_.append(EncodeAnsi(QString::fromUtf8(text)));
    lineWritten();
}

void AnsiTextFile::lineWritten()
{
    buffer_.append("\r\n", 2);
    if (buffer_.size() >= kBufferSize)
        flush();
}

void AnsiTextFile::flush()
{
    // What fails is not written again; the error says so once.
    const QByteArray bytes = std::exchange(buffer_, QByteArray());
    buffer_.reserve(kBufferSize + 4096);
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t n = writeBytes(fd_, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failWrite(errno);
        }
        p += n;
        left -= n;
    }
}

void AnsiTextFile::failWrite(int error)
{
    // Part of a block may be on disk already; it is taken back, so the file
    // holds what it held before and a later export starts from there.
    const bool restored = takeBack();
    if (!restored && (error == ENOSPC || error == EDQUOT))
        throw EInOutError(error, QStringLiteral("Диск заполнен: файл записан не полностью, и "
                                                "записанную часть убрать не удалось."));
    throw EInOutError(error);
}

bool AnsiTextFile::takeBack()
{
    bool restored = true;
    if (regular_) {
        if (created_)
            restored = ::unlink(QFile::encodeName(path_).constData()) == 0;
        else
            restored = ::ftruncate(fd_, off_t(sizeAtOpen_)) == 0;
    }
    ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    return restored;
}

bool AnsiTextFile::Discard()
{
    return fd_ < 0 || takeBack();
}

void AnsiTextFile::Close()
{
    if (fd_ < 0)
        return;
    try {
        flush(); // a failed write closes the file itself
    } catch (...) {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
        throw;
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
        throw EInOutError(errno);
}
