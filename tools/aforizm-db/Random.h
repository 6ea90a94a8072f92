// One aphorism picked at random, for a terminal: "a saying of the day".
#pragma once

#include "tools/aforizm-db/Selection.h"

#include <QDate>
#include <QString>

#include <cstdio>
#include <optional>

namespace dbtool {

// A small generator with a fixed algorithm (SplitMix64), so that a seed picks
// the same aphorism on every build and every machine.
class Generator
{
public:
    explicit Generator(quint64 seed) : state_(seed) {}
    quint64 next();
    // Uniform in [0, n), n > 0, without the bias of a plain modulo.
    quint64 below(quint64 n);

private:
    quint64 state_;
};

struct RandomOptions
{
    NodeFilter filter;
    int width = -1;              // columns to wrap at; -1: the terminal's width; 0: no wrapping
    std::optional<quint64> seed; // fixed seed; otherwise a fresh one
    std::optional<QDate> day;    // the same pick for the whole of this day
    qint64 draws = 1;            // how many picks, written one after another
};

// Writes the picked aphorism: its text, then its author on a line of its own
// ("— author"), wrapped. Every aphorism of the chosen nodes is equally
// likely; aphorisms the catalogue does not reach are never picked. Throws
// Failure when the nodes hold no aphorism.
void printRandom(Database& db, const RandomOptions& options, std::FILE* out);

// `text` with its lines wrapped at `width` code points (0: as it is). Lines
// break at spaces; a word longer than the width is cut.
QString wrapText(const QString& text, int width);

// The width of the terminal on standard output, else $COLUMNS, else 80.
int terminalWidth();

} // namespace dbtool
