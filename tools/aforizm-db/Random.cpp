#include "tools/aforizm-db/Random.h"

#include <QStringList>

#include <random>
#include <sys/ioctl.h>
#include <unistd.h>

namespace dbtool {

quint64 Generator::next()
{
    quint64 z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

quint64 Generator::below(quint64 n)
{
    // Values under `threshold` would make the low residues more likely.
    const quint64 threshold = (0 - n) % n;
    for (;;) {
        const quint64 r = next();
        if (r >= threshold)
            return r % n;
    }
}

namespace {

qsizetype codePoints(const QString& s)
{
    qsizetype n = 0;
    for (QChar c : s)
        if (!c.isLowSurrogate())
            ++n;
    return n;
}

// The first `count` code points of `s`.
qsizetype prefixLength(const QString& s, qsizetype count)
{
    qsizetype i = 0;
    for (qsizetype seen = 0; i < s.size() && seen < count; ++seen)
        i += s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate() ? 2 : 1;
    return i;
}

void wrapLine(const QString& line, int width, QStringList& out)
{
    if (codePoints(line) <= width) {
        out.append(line);
        return;
    }
    QString current;
    qsizetype currentLength = 0;
    for (QString word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        qsizetype length = codePoints(word);
        if (currentLength > 0 && currentLength + 1 + length <= width) {
            current += QLatin1Char(' ') + word;
            currentLength += 1 + length;
            continue;
        }
        if (currentLength > 0)
            out.append(current);
        while (length > width) {
            const qsizetype cut = prefixLength(word, width);
            out.append(word.left(cut));
            word.remove(0, cut);
            length -= width;
        }
        current = word;
        currentLength = length;
    }
    if (currentLength > 0 || out.isEmpty())
        out.append(current);
}

} // namespace

QString wrapText(const QString& text, int width)
{
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (width <= 0)
        return plain;
    QStringList out;
    for (const QString& line : plain.split(QLatin1Char('\n')))
        wrapLine(line, width, out);
    return out.join(QLatin1Char('\n'));
}

int terminalWidth()
{
    winsize size{};
    if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0)
        return size.ws_col;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

void printRandom(Database& db, const RandomOptions& options, std::FILE* out)
{
    // Counting a node's aphorisms reads only its stretch of the index on
    // NMB3; a pick then skips to its place in that stretch.
    const QList<Node> nodes = reachableNodes(db, options.filter);
    QList<qint64> counts;
    counts.reserve(nodes.size());
    qint64 total = 0;
    {
        Statement count = db.prepare(QStringLiteral("SELECT count(*) FROM TB4 WHERE NMB3 = ?"));
        for (const Node& node : nodes) {
            count.bind(1, node.nmb3);
            count.step();
            counts.append(count.int64(0));
            total += counts.last();
            count.reset();
        }
    }
    if (total == 0)
        throw Failure(
            nodes.isEmpty()
                ? QStringLiteral("%1: no such node in the catalogue").arg(db.path())
                : QStringLiteral("%1: the chosen nodes hold no aphorisms").arg(db.path()));

    quint64 seed = 0;
    if (options.day)
        seed = Generator(quint64(options.day->toJulianDay()) ^ 0x5a17e0fda7ULL).next();
    else if (options.seed)
        seed = *options.seed;
    else
        seed = (quint64(std::random_device{}()) << 32) ^ std::random_device{}();
    Generator generator(seed);

    const int width = options.width < 0 ? terminalWidth() : options.width;
    Statement pick = db.prepare(QStringLiteral(
        "SELECT AUTHOR, AFORIZM FROM TB4 WHERE NMB3 = ? ORDER BY NMB4 LIMIT 1 OFFSET ?"));
    for (qint64 draw = 0; draw < options.draws; ++draw) {
        qint64 index = qint64(generator.below(quint64(total)));
        qsizetype node = 0;
        while (index >= counts[node])
            index -= counts[node++];
        pick.bind(1, nodes[node].nmb3).bind(2, index);
        if (!pick.step())
            throw Failure(
                QStringLiteral("%1: the collection changed while reading it").arg(db.path()));
        QString shown = wrapText(pick.text(1), width);
        const QString author = pick.text(0).trimmed();
        if (!author.isEmpty())
            shown += QLatin1Char('\n') + wrapText(QStringLiteral("— ") + author, width);
        pick.reset();
        if (draw > 0)
            std::fputs("%\n", out);
        std::fprintf(out, "%s\n", shown.toLocal8Bit().constData());
    }
}

} // namespace dbtool
