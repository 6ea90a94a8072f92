// An aphorism of one megabyte, as one line without a blank and as lines of
// words, through the windows: the main window moving onto it (its grid cell
// and its text painted), copying it to the clipboard, opening it in the
// aphorism editor and typing a letter at its end. Medians of the rounds,
// wall and CPU time of this process; each figure is one user action.
//
//   bench_longline [rounds]
#include "app/Application.h"
#include "app/Program.h"
#include "bench/BenchCommon.h"
#include "bench/BenchProgram.h"
#include "data/fData/fData.h"
#include "tests/support/Fixture.h"
#include "ui/controls/DbEdit.h"
#include "ui/fEdit/fEdit.h"
#include "ui/velmarisk/velmarisk.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextCursor>

#include <cstdio>
#include <vector>

namespace {

// A single line with no blank: the 33-letter Cyrillic alphabet repeated 16 384 times gives 540 672
// characters, and at two UTF-8 bytes each that is 1 081 344 bytes.
QString unbroken()
{
    return QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя").repeated(16 * 1024);
}

QString words()
{
    const QString line =
        QStringLiteral("Длинная мысль тянется строка за строкой, слово за словом. ");
    const qsizetype lineBytes = line.toUtf8().size();
    // Ceiling division, so the text reaches at least 1 MiB in UTF-8. The line is 106 bytes (47
    // two-byte letters plus 12 ASCII signs), so (1 048 576 + 105) / 106 = 9 893 copies, which is 1
    // 048 658 bytes; 9 892 copies would fall 24 bytes short.
    return line.repeated(int((1024 * 1024 + lineBytes - 1) / lineBytes));
}

// The whole window painted now, as after the user's action.
void paintNow(QWidget* window)
{
    // Pending events (layout, posted updates) run first, so the repaint that follows paints the
    // window as it stands after the action.
    QApplication::processEvents();
    // repaint() paints at once rather than scheduling, so the painting falls inside the timed
    // span.
    window->repaint();
}

struct Figures
{
    // One sample per round for each figure; copy and editor keep only wall time.
    std::vector<double> showWall, showCpu, copyWall, editorWall, typeWall, typeCpu;
};

} // namespace

int main(int argc, char* argv[])
{
    // A non-numeric or zero argument gives atoi 0, which max lifts to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    TApplication app(argc, argv);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("collection.db"));
    testsupport::createDatabase(db);
    const qint64 s = testsupport::insert(db, "INSERT INTO TB0 (GROUP1) VALUES ('Раздел')");
    const qint64 u =
        testsupport::insert(db, "INSERT INTO TB1 (NMB1, GROUP2) VALUES (?, 'П1')", {s});
    const qint64 n =
        testsupport::insert(db, "INSERT INTO TB2 (NMB2, GROUP3) VALUES (?, 'П2')", {u});
    // The short aphorism is the place each round starts from, so the timed move really changes the
    // shown text.
    const qint64 shortKey =
        testsupport::addAforizm(db, n, QStringLiteral("А"), QStringLiteral("Коротко."));
    const struct
    {
        const char* name;
        qint64 key;
        qsizetype size;
    } kinds[] = {
        {"one_line", testsupport::addAforizm(db, n, QStringLiteral("Б"), unbroken()),
         unbroken().size()},
        {"words", testsupport::addAforizm(db, n, QStringLiteral("В"), words()), words().size()},
    };

    QTemporaryDir programDir;
    if (!bench::placeProgramBeside(programDir, db))
        return 1;
    bench::FakeDesktop desktop;
    testsupport::MemoryClipboard clipboard;
    services::ScopedService<services::Clipboard> clipboardGuard(&clipboard);
    Program program;
    if (!bench::showMainWindow(desktop.dialogs))
        return 1;
    // A fixed size keeps the painted area, and so the figures, the same from run to run.
    fmMain->resize(1000, 700);
    data::QueryDataset* q4 = DataModule1->FDQuery4;

    for (const auto& kind : kinds) {
        Figures f;
        for (int round = 0; round < rounds; ++round) {
            q4->Locate(QStringLiteral("NMB4"), qint32(shortKey));
            paintNow(fmMain);
            const bench::Timing show = bench::timed([&] {
                q4->Locate(QStringLiteral("NMB4"), qint32(kind.key));
                paintNow(fmMain);
            });
            const bench::Timing copy = bench::timed([&] { fmMain->tbtnCopyToBufferClick(); });
            // The copy must begin with the shown text and the memo must hold every character, so a
            // shortened display or copy stops the benchmark instead of giving a fast figure.
            if (!clipboard.Text().startsWith(fmMain->DBMemo1->text()) ||
                fmMain->DBMemo1->text().size() != kind.size) {
                std::fprintf(stderr, "%s: the text shown or copied is not whole\n", kind.name);
                return 1;
            }
            const bench::Timing editor = bench::timed([&] {
                fmMain->tbtnEditAfClick();
                paintNow(fmEditAforizm);
            });
            controls::DbMemo* memo = fmEditAforizm->DBMemo1;
            // Focus and the cursor at the end are set outside the timing, so the key press lands
            // after the last character.
            memo->setFocus();
            memo->moveCursor(QTextCursor::End);
            const bench::Timing type = bench::timed([&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Exclam, Qt::NoModifier,
                                QStringLiteral("!"));
                QApplication::sendEvent(memo, &press);
                paintNow(fmEditAforizm);
            });
            // Exactly one character more proves the key event reached the memo.
            if (memo->text().size() != kind.size + 1) {
                std::fprintf(stderr, "%s: the letter typed is not there\n", kind.name);
                return 1;
            }
            // Cancelling drops the typed letter, so the next round opens the stored text of the
            // same size.
            q4->Cancel();
            fmEditAforizm->hide();
            f.showWall.push_back(show.wall);
            f.showCpu.push_back(show.cpu);
            f.copyWall.push_back(copy.wall);
            f.editorWall.push_back(editor.wall);
            f.typeWall.push_back(type.wall);
            f.typeCpu.push_back(type.cpu);
        }
        using bench::median;
        std::printf("%s (%lld characters): show %.1f ms (cpu %.1f), copy %.1f ms, "
                    "editor %.1f ms, type a letter %.1f ms (cpu %.1f); medians of %d\n",
                    kind.name, qlonglong(kind.size), median(f.showWall), median(f.showCpu),
                    median(f.copyWall), median(f.editorWall), median(f.typeWall), median(f.typeCpu),
                    rounds);
    }
    return 0;
}
