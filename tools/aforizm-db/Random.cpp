#include "tools/aforizm-db/Random.h"

#include <QSet>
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

namespace {

// Picks over the chosen nodes. First by key: a key drawn from the range of
// NMB4 is taken when its row exists and belongs to a chosen node, which is
// one index lookup per try and, over dense keys and most of the collection,
// usually the first. After kTries misses (sparse keys, a small choice) the
// aphorisms are counted per node on the NMB3 index and the pick is found by
// its place in its node. Either way every eligible aphorism is equally
// likely: a try that hits is uniform over the eligible rows, and so is the
// count.
class Picker
{
public:
    Picker(Database& db, const NodeFilter& filter)
        : db_(db), nodes_(reachableNodes(db, filter)),
          byKey_(
              db.prepare(QStringLiteral("SELECT NMB3, AUTHOR, AFORIZM FROM TB4 WHERE NMB4 = ?"))),
          byPlace_(db.prepare(
              QStringLiteral("SELECT NMB3, AUTHOR, AFORIZM FROM TB4 WHERE NMB3 = ? ORDER BY NMB4 "
                             "LIMIT 1 OFFSET ?")))
    {
        if (nodes_.isEmpty())
            throw Failure(QStringLiteral("%1: no such node in the catalogue").arg(db.path()));
        for (const Node& node : nodes_)
            chosen_.insert(node.nmb3);
        // Two subqueries: each is one step down the table's tree, where one
        // SELECT with both aggregates would read every row.
        Statement range = db.prepare(
            QStringLiteral("SELECT (SELECT min(NMB4) FROM TB4), (SELECT max(NMB4) FROM TB4)"));
        range.step();
        if (!range.isNull(0)) {
            low_ = range.int64(0);
            high_ = range.int64(1);
        }
    }

    // Leaves the picked row current in the returned statement.
    Statement& pick(Generator& generator)
    {
        if (high_ >= low_ && low_ >= 0) {
            for (int i = 0; i < kTries; ++i) {
                byKey_.reset();
                byKey_.bind(1, low_ + qint64(generator.below(quint64(high_ - low_) + 1)));
                if (byKey_.step() && !byKey_.isNull(0) && chosen_.contains(byKey_.int64(0)))
                    return byKey_;
            }
        }
        count();
        qint64 index = qint64(generator.below(quint64(total_)));
        qsizetype node = 0;
        while (index >= counts_[node])
            index -= counts_[node++];
        byPlace_.reset();
        byPlace_.bind(1, nodes_[node].nmb3).bind(2, index);
        if (!byPlace_.step())
            throw Failure(
                QStringLiteral("%1: the collection changed while reading it").arg(db_.path()));
        return byPlace_;
    }

private:
    static constexpr int kTries = 32;

    void count()
    {
        if (!counts_.isEmpty())
            return;
        Statement counter = db_.prepare(QStringLiteral("SELECT count(*) FROM TB4 WHERE NMB3 = ?"));
        for (const Node& node : nodes_) {
            counter.bind(1, node.nmb3);
            counter.step();
            counts_.append(counter.int64(0));
            total_ += counts_.last();
            counter.reset();
        }
        if (total_ == 0)
            throw Failure(QStringLiteral("%1: the chosen nodes hold no aphorisms").arg(db_.path()));
    }

    Database& db_;
    QList<Node> nodes_;
    QSet<qint64> chosen_;
    qint64 low_ = 0, high_ = -1;
    QList<qint64> counts_;
    qint64 total_ = 0;
    Statement byKey_, byPlace_;
};

} // namespace

void printRandom(Database& db, const RandomOptions& options, std::FILE* out)
{
    Picker picker(db, options.filter);
    quint64 seed = 0;
    if (options.day)
        seed = Generator(quint64(options.day->toJulianDay()) ^ 0x5a17e0fda7ULL).next();
    else if (options.seed)
        seed = *options.seed;
    else
        seed = (quint64(std::random_device{}()) << 32) ^ std::random_device{}();
    Generator generator(seed);

    const int width = options.width < 0 ? terminalWidth() : options.width;
    for (qint64 draw = 0; draw < options.draws; ++draw) {
        Statement& row = picker.pick(generator);
        QString shown = wrapText(row.text(2), width);
        const QString author = row.text(1).trimmed();
        if (!author.isEmpty())
            shown += QLatin1Char('\n') + wrapText(QStringLiteral("— ") + author, width);
        if (draw > 0)
            std::fputs("%\n", out);
        std::fprintf(out, "%s\n", shown.toLocal8Bit().constData());
    }
}

} // namespace dbtool
