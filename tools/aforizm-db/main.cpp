// aforizm-db: creates catalogue databases (MAIN.DB) and fills them. The
// program itself never creates or changes a schema; this tool does, from the
// same data/schema.sql.
#include "data/backup/BackupFiles.h"
#include "tools/aforizm-db/Backups.h"
#include "tools/aforizm-db/Catalogue.h"
#include "tools/aforizm-db/Check.h"
#include "tools/aforizm-db/Export.h"
#include "tools/aforizm-db/Generate.h"
#include "tools/aforizm-db/Random.h"
#include "tools/aforizm-db/Sample.h"
#include "tools/aforizm-db/Sqlite.h"
#include "tools/aforizm-db/TableImport.h"
#include "tools/aforizm-db/TextImport.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace dbtool;

namespace {

// The help text, printed to standard output for help, --help or -h, and to standard error when no
// arguments are given at all. As a raw string literal its quotes, Cyrillic text and line breaks
// are printed exactly as written.
const char kUsage[] = R"(Usage: aforizm-db COMMAND [ARGUMENTS]

Creates and fills catalogue databases (MAIN.DB) for Афоризмы, lists their
backups and restores one.

Commands:
  create PATH
      Write a new, empty catalogue database to PATH. Refuses to overwrite.

  import DB [--section NAME] [--sub1 NAME] [--sub2 NAME] [--source TEXT]
            [--format auto|fortune|export|csv|json] [--encoding auto|NAME]
            FILE...
      Add the aphorisms of each FILE to the existing database DB, filed under
      the level-3 node named by section / subsection 1 / subsection 2. Nodes
      that do not exist yet are added. A name not given is taken from the
      file's path: --sub2 from the file name (without a .txt extension),
      --sub1 from its folder, --section from the folder above that. So
          aforizm-db import MAIN.DB Мудрость/Жизнь/*.txt
      files each FILE under its own node in Мудрость / Жизнь.
      --format   fortune: records separated by lines holding only "%", the
                 author on a last line starting with "--";
                 export: author line, text lines, empty line (what the
                 program's export writes; NUL and a CR alone are taken as
                 text). A text with an empty line of its own cannot always
                 be told apart from two records: such lines are reported,
                 counted and taken as a paragraph of the text before. The
                 format does not round-trip every text: csv does;
                 csv, json: what "export" writes in these formats; each
                 record names its own node, so --section, --sub1, --sub2
                 and --encoding are not used (the file is UTF-8);
                 auto (default): fortune if a line holds only "%".
      --encoding auto (default): UTF-8 if the file is valid UTF-8, otherwise
                 windows-1251; or any encoding name, e.g. koi8-r.
      --source   the source stored with every imported aphorism.
      All files are read and checked before the database is touched, and the
      whole import is one transaction: on any error nothing is written. A
      FILE without an aphorism is reported and makes no node.

  sample DB [--from DIR]
      Build a new database DB from the Russian fortune files of the
      fortunes-ru package (DIR, default /usr/share/games/fortunes/ru), filed
      by theme. Refuses to overwrite.

  generate DB --aphorisms N --nodes M [--seed S]
      Build a new database DB with N synthetic aphorisms in M level-3 nodes,
      for benchmarks. The same seed (default 1) gives the same database.
      Refuses to overwrite.

  backups DB
      List the backups that the program made of the collection DB (in the
      folder "backup" beside it, one a day when the collection changed, the
      newest seven kept), with their dates and numbers of aphorisms.

  restore DB BACKUP
      Put BACKUP (a path, or a file name from the list of "backups") in place
      of the collection DB. The backup is checked first (PRAGMA
      integrity_check and the four tables); the collection it replaces is
      kept in the backup folder as one more dated backup. Refuses while the
      program has DB open.

  random DB [--section NAME] [--sub1 NAME] [--sub2 NAME] [--width N] [--day]
      Print one aphorism of the chosen nodes (all by default), every one
      equally likely: its text, then its author. Lines are wrapped at N
      columns (0: not wrapped; default: the terminal's width, else $COLUMNS,
      else 80). --day picks the same aphorism all day long, a saying of the
      day for a login script. Exit status 1 when the nodes hold none.

  export DB [--section NAME] [--sub1 NAME] [--sub2 NAME]
            [--format fortune|csv|json|text] [--output FILE]
      Write the aphorisms of the chosen nodes (all by default) in entry
      order, UTF-8, to standard output or to FILE (replaced when complete;
      a device or a pipe is written to as it goes).
      fortune: what strfile reads (records ended by "%", the author on a
                 last line "  -- author");
      csv (default): RFC 4180 with the header line
                 section,sub1,sub2,author,text,source,key;
      json:      an array with one object per aphorism, the same fields;
      text:      author line, text, empty line.
      "import --format csv" and "import --format json" read the files back.

  check DB [--refile]
      Run SQLite's integrity check, then list what the catalogue cannot
      reach: aphorisms whose node is missing and subsections whose parent is
      missing. --refile files them all under «Без раздела» / «Найденные» /
      «Найденные» (made when missing), in one transaction. Exit status 0 when
      all is well, 1 when something was found (also after --refile), 2 when
      the check could not run.

  help, --help, -h
      Show this text.

  --version
      Show the version.

Exit status: 0 on success, 1 when the command failed (nothing was written),
2 for a usage error.
)";

// Thrown for a wrongly called command. runCommand catches it on its own, prints the message with a
// hint to run --help, and returns exit status 2.
struct UsageError
{
    // The text shown after "aforizm-db: ", before the hint to run --help.
    QString message;
};

// The arguments of one command: named options taking a value, and the rest.
struct Arguments
{
    // Option names without their leading "--", mapped to their values. A flag maps to an empty
    // string, so has(), not value(), tells whether it was given.
    QHash<QString, QString> options;
    // Every argument that is not an option, in command-line order. This includes a lone "-",
    // single-dash words such as "-x", and everything after a bare "--".
    QStringList positional;

    // Gives an empty QString for an option that was not given, so a caller that must tell "absent"
    // from "given empty" uses has().
    QString value(const QString& name) const { return options.value(name); }
    bool has(const QString& name) const { return options.contains(name); }
};

// `flags` are options without a value; their value is empty.
Arguments parseArguments(const QStringList& args, const QStringList& known,
                         const QStringList& flags = {})
{
    // Filled in one pass over args. An option that takes its value from the following argument
    // moves i on by one extra step.
    Arguments parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Only words starting with "--" are options. So "-x" or a file name is kept as positional,
        // and so is every argument after a bare "--".
        if (optionsEnded || !arg.startsWith(QLatin1String("--")) || arg == QLatin1String("-")) {
            parsed.positional.append(arg);
            continue;
        }
        // A bare "--" ends option parsing and is not itself kept among the positional arguments.
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        // eq is -1 when there is no "=", and left(-1) then gives the whole name. So the flag test
        // below works for both "--day" and "--day=1", and rejects the second.
        qsizetype eq = name.indexOf(QLatin1Char('='));
        if (flags.contains(name.left(eq))) {
            if (eq >= 0)
                throw UsageError{QStringLiteral("option --%1 takes no value").arg(name.left(eq))};
        } else if (eq >= 0) {
            // "--section=Мудрость" splits at the first "=": the name becomes "section" and the
            // value "Мудрость", which may itself hold further "=" signs.
            value = name.mid(eq + 1);
            name.truncate(eq);
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value whatever it looks like. For example,
            // "--source --x" stores "--x" as the source.
            value = args[++i];
        } else {
            // Reached only when an option that needs a value is the last argument.
            throw UsageError{QStringLiteral("option --%1 needs a value").arg(name)};
        }
        // The name is checked only after its value has been consumed. An unknown "--foo bar"
        // therefore fails here having swallowed "bar".
        if (!known.contains(name) && !flags.contains(name))
            throw UsageError{QStringLiteral("unknown option --%1").arg(name)};
        // A repeated option is a usage error rather than the last one winning. Values such as the
        // node names are therefore never silently replaced.
        if (parsed.options.contains(name))
            throw UsageError{QStringLiteral("option --%1 given twice").arg(name)};
        parsed.options.insert(name, value);
    }
    return parsed;
}

// Progress, warnings and errors go to standard error, one line each, in the local 8-bit encoding.
// They stay out of data written to standard output.
void say(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// Results go to standard output, which is buffered. finishOutput later finds out whether they
// actually reached it.
void result(const QString& text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
}

// Elapsed milliseconds as seconds with one decimal; for example, 1234 ms gives "1.2".
QString seconds(const QElapsedTimer& timer)
{
    return QString::number(double(timer.elapsed()) / 1000.0, 'f', 1);
}

// Reads a whole, non-negative option value. For example, "--nodes 12" gives 12, while "-3", "1e3"
// or a value too large for qint64 is a usage error. An absent option gives the fallback unless it
// is required.
qint64 number(const Arguments& args, const QString& name, qint64 fallback, bool required)
{
    if (!args.has(name)) {
        if (required)
            throw UsageError{QStringLiteral("--%1 is required").arg(name)};
        return fallback;
    }
    bool ok = false;
    qint64 value = args.value(name).toLongLong(&ok);
    if (!ok || value < 0)
        throw UsageError{QStringLiteral("--%1: \"%2\" is not a whole number of 0 or more")
                             .arg(name, args.value(name))};
    return value;
}

// The count must match exactly. Too many positional arguments are refused just as too few are,
// with "expected " followed by what.
void expectPositional(const Arguments& args, qsizetype count, const char* what)
{
    if (args.positional.size() != count)
        throw UsageError{QStringLiteral("expected %1").arg(QLatin1String(what))};
}

// Runs buildNewDatabase with a callback that adds nothing, so the new file holds only what
// buildNewDatabase itself puts there.
int commandCreate(const QStringList& argv)
{
    Arguments args = parseArguments(argv, {});
    expectPositional(args, 1, "one PATH");
    buildNewDatabase(args.positional[0], [](Database&) {});
    result(QStringLiteral("created %1").arg(args.positional[0]));
    return 0;
}

// A node name given on the command line or taken from a path.
QString checkedName(const QString& name, const QString& what, const QString& file)
{
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('\n')) ||
        name.contains(QLatin1Char('\r')))
        throw Failure(QStringLiteral("%1: no usable %2 name (\"%3\"); give it with --%2")
                          .arg(file, what, name));
    return name;
}

// Takes the node from the file's path. For example, "/data/Мудрость/Жизнь/Дружба.txt" gives
// section Мудрость, sub1 Жизнь and sub2 Дружба. Each part given as an option replaces the one from
// the path.
NodePath nodeForFile(const Arguments& args, const QString& file)
{
    QFileInfo info(file);
    QString sub2 = info.fileName();
    // The check ignores case, so ".TXT" is removed too; any other extension stays part of the
    // name.
    if (sub2.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        sub2.chop(4);
    // The absolute directory is used, so a relative path such as "Дружба.txt" still takes its
    // folder names from the current directory.
    QDir dir = info.absoluteDir();
    QString folder = dir.isRoot() ? QString() : dir.dirName();
    // cdUp changes dir in place. For "/Жизнь/Дружба.txt" the folder is Жизнь, but the level above
    // is the root, so the section is empty and must be given with --section.
    QString upper = dir.cdUp() && !dir.isRoot() ? dir.dirName() : QString();

    NodePath path;
    // Each part is checked on its own. The first part that is unusable stops the whole import
    // before the database is opened.
    path.section = checkedName(args.has("section") ? args.value("section") : upper,
                               QStringLiteral("section"), file);
    path.sub1 =
        checkedName(args.has("sub1") ? args.value("sub1") : folder, QStringLiteral("sub1"), file);
    path.sub2 =
        checkedName(args.has("sub2") ? args.value("sub2") : sub2, QStringLiteral("sub2"), file);
    return path;
}

// Files that name the node of every record (export --format csv|json).
int importTable(const Arguments& args, TableFormat format)
{
    // Refuses node and encoding options outright rather than ignoring them, since each record
    // names its node and these files are UTF-8.
    for (const char* unused : {"section", "sub1", "sub2", "encoding"})
        if (args.has(QLatin1String(unused)))
            throw UsageError{QStringLiteral("--%1 is not used with --format csv or json: the file "
                                            "names the node of every aphorism, in UTF-8")
                                 .arg(QLatin1String(unused))};
    const QString dbPath = args.positional[0];
    const QStringList files = args.positional.mid(1);
    // An empty --source is made null so that it acts as if not given. A record whose own source is
    // null then takes this value.
    const QString source = args.value("source").isEmpty() ? QString() : args.value("source");

    // The files are read as they are imported, in one transaction: a fault
    // anywhere rolls back everything.
    QElapsedTimer timer;
    timer.start();
    // A missing path or a directory is refused before any database is opened.
    if (!QFileInfo(dbPath).isFile())
        throw Failure(QStringLiteral("%1: no such database file").arg(dbPath));
    Database db(dbPath, Database::Mode::OpenExisting);
    // checkCatalogue runs before the transaction starts. If it throws, no record has been read and
    // nothing is written.
    checkCatalogue(db);
    Transaction transaction(db);
    CatalogueWriter writer(db);
    for (const QString& file : files)
        readTableFile(file, format, [&](const TableRecord& record) {
            // writer.node is asked for the node of every record, so records of one file may land
            // in many nodes. nodesAdded() later reports how many nodes were made.
            writer.addAphorism(writer.node(record.node), record.author, record.text,
                               record.source.isNull() ? source : record.source);
            // aphorismsAdded() already counts the record just added, so progress appears at
            // 100000, 200000 and so on.
            if (writer.aphorismsAdded() % 100000 == 0)
                say(QStringLiteral("imported %1 aphorisms").arg(writer.aphorismsAdded()));
        });
    // Reached only when every file was read and every record added without an exception.
    transaction.commit();
    result(QStringLiteral("imported %1 aphorisms from %2 file(s), %3 new node(s), in %4 s")
               .arg(writer.aphorismsAdded())
               .arg(files.size())
               .arg(writer.nodesAdded())
               .arg(seconds(timer)));
    return 0;
}

// Imports fortune and export-format text files in two phases: all files are parsed first, then
// written in one transaction. csv and json are handed to importTable before encoding and source
// are handled here.
int commandImport(const QStringList& argv)
{
    Arguments args =
        parseArguments(argv, {"section", "sub1", "sub2", "source", "format", "encoding"});
    if (args.positional.size() < 2)
        throw UsageError{QStringLiteral("expected DB and at least one FILE")};
    const QString dbPath = args.positional[0];
    const QStringList files = args.positional.mid(1);

    // No --format, or "auto", leaves Format::Auto for readAphorismFile to resolve per file.
    Format format = Format::Auto;
    QString formatName = args.value("format");
    if (formatName == QLatin1String("fortune"))
        format = Format::Fortune;
    else if (formatName == QLatin1String("export"))
        format = Format::Export;
    else if (formatName == QLatin1String("csv") || formatName == QLatin1String("json"))
        return importTable(args, formatName == QLatin1String("json") ? TableFormat::Json
                                                                     : TableFormat::Csv);
    else if (!formatName.isEmpty() && formatName != QLatin1String("auto"))
        throw UsageError{QStringLiteral("--format must be auto, fortune, export, csv or json")};
    QString encoding = args.value("encoding");
    // Cleared so that "--encoding auto" and no --encoding both reach readAphorismFile as an empty
    // name.
    if (encoding == QLatin1String("auto"))
        encoding.clear();
    QString source =
        args.has("source") && !args.value("source").isEmpty() ? args.value("source") : QString();

    // Everything is read and checked before the database is opened.
    QElapsedTimer timer;
    timer.start();
    // parsed and nodes are parallel lists: entry i of each belongs to files[i]. The writing loop
    // below relies on this.
    QList<ParsedFile> parsed;
    QList<NodePath> nodes;
    qint64 total = 0;
    qint64 doubtful = 0;
    for (const QString& file : files) {
        // The node name is formed before the file is read, so an unusable name stops the command
        // without reading that file.
        nodes.append(nodeForFile(args, file));
        parsed.append(readAphorismFile(file, format, encoding));
        // The total across all files decides whether progress is shown and is the "of N" in its
        // messages.
        total += parsed.last().records.size();
        if (parsed.last().records.isEmpty())
            say(QStringLiteral("%1: holds no aphorism; no node is made for it").arg(file));
        if (parsed.last().emptyRecords > 0)
            say(QStringLiteral("%1: skipped %2 empty record(s)")
                    .arg(file)
                    .arg(parsed.last().emptyRecords));
        for (int line : parsed.last().doubtfulLines)
            say(QStringLiteral("%1:%2: warning: a new record or a paragraph of the text before "
                               "(an empty line inside a text cannot be told apart from the end "
                               "of a record); taken as a paragraph, check that aphorism")
                    .arg(file)
                    .arg(line));
        // The count is summed for the warning added to the final summary.
        doubtful += parsed.last().doubtfulLines.size();
    }

    // The database is opened only after every file has been read, so a read error leaves it
    // untouched.
    if (!QFileInfo(dbPath).isFile())
        throw Failure(QStringLiteral("%1: no such database file").arg(dbPath));
    Database db(dbPath, Database::Mode::OpenExisting);
    checkCatalogue(db);

    // Progress is shown only for 20000 records or more, every 10000. For example, 25000 records
    // give messages at 10000 and 20000.
    const bool showProgress = total >= 20000;
    Transaction transaction(db);
    CatalogueWriter writer(db);
    for (qsizetype i = 0; i < files.size(); ++i) {
        // An empty file leaves no empty node behind in the catalogue.
        if (parsed[i].records.isEmpty())
            continue;
        // The node is found once per file, and every record of that file is filed under it.
        qint64 node = writer.node(nodes[i]);
        for (const Record& record : parsed[i].records) {
            // The same source, or a null one, is stored with every aphorism of every file.
            writer.addAphorism(node, record.author, record.text, source);
            if (showProgress && writer.aphorismsAdded() % 10000 == 0)
                say(QStringLiteral("imported %1 of %2 aphorisms")
                        .arg(writer.aphorismsAdded())
                        .arg(total));
        }
    }
    transaction.commit();
    // The "%5" suffix is empty when no line was doubtful, so the summary then ends with the time.
    result(QStringLiteral("imported %1 aphorisms from %2 file(s), %3 new node(s), in %4 s%5")
               .arg(writer.aphorismsAdded())
               .arg(files.size())
               .arg(writer.nodesAdded())
               .arg(seconds(timer))
               .arg(doubtful == 0 ? QString()
                                  : QStringLiteral("; %1 record(s) could not be told apart, "
                                                   "see the warnings")
                                        .arg(doubtful)));
    return 0;
}

// Without --from, the path in kFortunesRu is used. buildSample makes the new database and reports
// how many files, nodes and aphorisms it added.
int commandSample(const QStringList& argv)
{
    Arguments args = parseArguments(argv, {"from"});
    expectPositional(args, 1, "one DB");
    QElapsedTimer timer;
    timer.start();
    QString from = args.has("from") ? args.value("from") : QString::fromUtf8(kFortunesRu);
    SampleResult made = buildSample(args.positional[0], from);
    result(QStringLiteral("created %1: %2 aphorisms from %3 files in %4 nodes, in %5 s")
               .arg(args.positional[0])
               .arg(made.aphorisms)
               .arg(made.files)
               .arg(made.nodes)
               .arg(seconds(timer)));
    return 0;
}

// Both counts are required, since the fallback 0 is never used when required is true. The seed
// defaults to 1.
int commandGenerate(const QStringList& argv)
{
    Arguments args = parseArguments(argv, {"aphorisms", "nodes", "seed"});
    expectPositional(args, 1, "one DB");
    GenerateOptions options;
    options.aphorisms = number(args, QStringLiteral("aphorisms"), 0, true);
    options.nodes = number(args, QStringLiteral("nodes"), 0, true);
    // number never returns a negative value, so the cast to quint64 keeps the seed unchanged.
    options.seed = quint64(number(args, QStringLiteral("seed"), 1, false));
    QElapsedTimer timer;
    timer.start();
    // Each count that generateCollection reports is printed as it comes. How often it reports is
    // up to generateCollection.
    generateCollection(args.positional[0], options, [&](qint64 done) {
        say(QStringLiteral("generated %1 of %2 aphorisms").arg(done).arg(options.aphorisms));
    });
    result(QStringLiteral("created %1: %2 aphorisms in %3 nodes, in %4 s")
               .arg(args.positional[0])
               .arg(options.aphorisms)
               .arg(options.nodes)
               .arg(seconds(timer)));
    return 0;
}

// Binary megabytes with one decimal; for example, 1572864 bytes gives "1.5 MB".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

int commandBackups(const QStringList& argv)
{
    Arguments args = parseArguments(argv, {});
    expectPositional(args, 1, "one DB");
    const QString database = args.positional[0];
    // The folder is used only in the messages; listBackups is given the database path itself.
    const QString folder = backup::BackupFolder(database);
    const QList<BackupInfo> backups = listBackups(database);
    if (backups.isEmpty()) {
        result(QStringLiteral("no backups of %1 in %2").arg(database, folder));
        return 0;
    }
    result(QStringLiteral("backups of %1 in %2, oldest first:").arg(database, folder));
    for (const BackupInfo& info : backups) {
        // A negative count marks a backup that cannot be used; its problem text is shown in place
        // of the count.
        const QString what = info.aphorisms >= 0
                                 ? QStringLiteral("%1 aphorisms").arg(info.aphorisms)
                                 : QStringLiteral("not usable: %1").arg(info.problem);
        // ISO date, file name padded to 24 characters, size right-aligned in 10. leftJustified
        // does not truncate, so a longer name shifts the columns of its own line.
        result(QStringLiteral("  %1  %2  %3  %4")
                   .arg(info.date.toString(Qt::ISODate), info.fileName.leftJustified(24),
                        megabytes(info.bytes).rightJustified(10), what));
    }
    return 0;
}

int commandRestore(const QStringList& argv)
{
    Arguments args = parseArguments(argv, {});
    expectPositional(args, 2, "DB and BACKUP");
    // Today's date is passed to restoreBackup along with both paths.
    const RestoreResult restored =
        restoreBackup(args.positional[0], args.positional[1], QDate::currentDate());
    result(QStringLiteral("restored %1 from %2 (%3 aphorisms)")
               .arg(args.positional[0], restored.restoredFrom)
               .arg(restored.aphorisms));
    // An empty movedAside means nothing was kept aside, and only the first line is printed.
    if (!restored.movedAside.isEmpty())
        result(QStringLiteral("the collection it replaced is kept as %1").arg(restored.movedAside));
    return 0;
}

// Only the options given are set. The other fields keep NodeFilter's defaults, which the usage
// text describes as all nodes.
NodeFilter nodeFilter(const Arguments& args)
{
    NodeFilter filter;
    if (args.has("section"))
        filter.section = args.value("section");
    if (args.has("sub1"))
        filter.sub1 = args.value("sub1");
    if (args.has("sub2"))
        filter.sub2 = args.value("sub2");
    return filter;
}

// The database a reading command works on: never created, never written,
// and read in one transaction, so that the catalogue and the aphorisms are
// seen as they were at one moment.
void openForReading(const QString& path, const std::function<void(Database&)>& use)
{
    // Like import, a missing path or a directory is refused before any database is opened.
    if (!QFileInfo(path).isFile())
        throw Failure(QStringLiteral("%1: no such database file").arg(path));
    Database db(path, Database::Mode::ReadOnly);
    checkCatalogue(db);
    // The transaction is begun and committed by hand. COMMIT is reached only when use returns
    // normally; an exception from use propagates out from here.
    db.exec(QStringLiteral("BEGIN"));
    use(db);
    db.exec(QStringLiteral("COMMIT"));
}

int commandRandom(const QStringList& argv)
{
    // --seed and --draws are for tests: a fixed seed and many picks in one run.
    Arguments args =
        parseArguments(argv, {"section", "sub1", "sub2", "width", "seed", "draws"}, {"day"});
    expectPositional(args, 1, "one DB");
    RandomOptions options;
    options.filter = nodeFilter(args);
    // Without --width, options.width keeps RandomOptions' default.
    if (args.has("width"))
        options.width =
            int(std::min<qint64>(number(args, QStringLiteral("width"), 0, true), 10000));
    if (args.has("seed"))
        options.seed = quint64(number(args, QStringLiteral("seed"), 0, true));
    // Without --draws the default is 1, and "--draws 0" is raised to 1, so at least one pick is
    // made.
    options.draws = std::max<qint64>(number(args, QStringLiteral("draws"), 1, false), 1);
    if (args.has("day"))
        options.day = QDate::currentDate();
    openForReading(args.positional[0], [&](Database& db) { printRandom(db, options, stdout); });
    return 0;
}

// Exports by one of three paths: to standard output, directly to an existing device or pipe, or to
// a regular file through QSaveFile. Each path is chosen inside one read transaction.
int commandExport(const QStringList& argv)
{
    Arguments args = parseArguments(argv, {"section", "sub1", "sub2", "format", "output"});
    expectPositional(args, 1, "one DB");
    // Without --format the default is csv; any other name is a usage error.
    const QString formatName = args.has("format") ? args.value("format") : QStringLiteral("csv");
    ExportFormat format;
    if (formatName == QLatin1String("fortune"))
        format = ExportFormat::Fortune;
    else if (formatName == QLatin1String("csv"))
        format = ExportFormat::Csv;
    else if (formatName == QLatin1String("json"))
        format = ExportFormat::Json;
    else if (formatName == QLatin1String("text"))
        format = ExportFormat::Text;
    else
        throw UsageError{QStringLiteral("--format must be fortune, csv, json or text")};
    const QString output = args.value("output");
    // "--output=" and "--output -" are refused; standard output is obtained by leaving --output
    // out.
    if (args.has("output") && (output.isEmpty() || output == QLatin1String("-")))
        throw UsageError{QStringLiteral("--output needs a file name (standard output is the "
                                        "default)")};
    // The output replaces its file when complete: never the collection itself.
    if (!output.isEmpty() && QFileInfo(output).exists() &&
        QFileInfo(output).canonicalFilePath() == QFileInfo(args.positional[0]).canonicalFilePath())
        throw Failure(QStringLiteral("%1: is the collection itself; choose another file for "
                                     "--output")
                          .arg(output));

    // done is filled inside the callback and read after openForReading returns, so the summary
    // reports what the export wrote.
    ExportResult done;
    openForReading(args.positional[0], [&](Database& db) {
        if (output.isEmpty()) {
            // A short write to standard output throws, and the export stops there.
            done = exportAphorisms(db, nodeFilter(args), format, [](const char* data, qsizetype n) {
                if (std::fwrite(data, 1, size_t(n), stdout) != size_t(n))
                    throw Failure(QStringLiteral("cannot write to standard output"));
            });
            // The flush happens inside the read, so a buffered write that fails still makes the
            // command fail.
            if (std::fflush(stdout) != 0 || std::ferror(stdout))
                throw Failure(QStringLiteral("cannot write to standard output"));
            return;
        }
        // Called right after the write that failed, while errno still tells
        // why: for some failures (a full disk under a QSaveFile) Qt says only
        // "Unknown error".
        const auto cannotWrite = [&](const QFileDevice& file) {
            // errno is read first, before errorString or QString calls can change it.
            const int error = errno;
            QString why = file.errorString();
            // A full disk or an exceeded quota gets a plain message with the system's wording
            // added in brackets.
            if (error == ENOSPC || error == EDQUOT)
                why = QStringLiteral("the disk is full (%1)")
                          .arg(QString::fromLocal8Bit(std::strerror(error)));
            else if (error != 0 && (why.isEmpty() || why == QLatin1String("Unknown error")))
                why = QString::fromLocal8Bit(std::strerror(error));
            // Returned rather than thrown, so each caller writes "throw cannotWrite(...)".
            return Failure(QStringLiteral("%1: cannot write: %2").arg(output, why));
        };
        // A device or a pipe (/dev/null, a FIFO) is written to as it is: a
        // file renamed over it would take its place.
        const QFileInfo target(output);
        // An existing path that is not a regular file, such as /dev/null or a FIFO, is opened and
        // written directly.
        if (target.exists() && !target.isFile()) {
            QFile device(output);
            // Unbuffered, so each chunk goes straight to the device and a short write is seen at
            // once.
            if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                throw cannotWrite(device);
            done =
                exportAphorisms(db, nodeFilter(args), format, [&](const char* data, qsizetype n) {
                    if (device.write(data, n) != n)
                        throw cannotWrite(device);
                });
            return;
        }
        // The file appears, or replaces the old one, only when complete.
        QSaveFile file(output);
        // An open failure is reported before any aphorism is read.
        if (!file.open(QIODevice::WriteOnly))
            throw cannotWrite(file);
        done = exportAphorisms(db, nodeFilter(args), format, [&](const char* data, qsizetype n) {
            if (file.write(data, n) != n)
                throw cannotWrite(file);
        });
        // commit() renames the finished file into place. If it fails, the file already at the path
        // is left as it was.
        if (!file.commit())
            throw cannotWrite(file);
    });
    // The summary is printed only for a file, since on standard output the exported data stands
    // alone.
    if (!output.isEmpty())
        result(QStringLiteral("wrote %1 aphorisms to %2").arg(done.written).arg(output));
    // These warnings go to standard error, so they never mix into data written to standard output.
    if (done.unreachable > 0)
        say(QStringLiteral("%1 aphorism(s) not reachable from the catalogue were not written; "
                           "see aforizm-db check")
                .arg(done.unreachable));
    if (done.inexact > 0)
        say(QStringLiteral("%1 aphorism(s) hold lines that this format cannot give back exactly "
                           "(use csv or json to keep them as they are)")
                .arg(done.inexact));
    return 0;
}

int commandCheck(const QStringList& argv)
{
    // --refile is a flag: "--refile=x" is a usage error, and such errors are thrown before the
    // try, so runCommand turns them into status 2.
    Arguments args = parseArguments(argv, {}, {"refile"});
    expectPositional(args, 1, "one DB");
    try {
        const CheckResult found = checkCollection(args.positional[0], args.has("refile"),
                                                  [](const QString& line) { result(line); });
        // Any result other than Clean gives 1, including after --refile has moved things.
        return found == CheckResult::Clean ? 0 : 1;
    } catch (const std::exception& error) {
        say(QStringLiteral("aforizm-db: %1").arg(QString::fromUtf8(error.what())));
        return 2;
    }
}

// Whatever a command printed must reach its reader: standard output on a
// full disk (or any failed write) makes the run a failure, with the reason.
int finishOutput(int status)
{
    // A write may have failed before this flush (an output longer than the
    // buffer); commands print last, so errno still holds its reason.
    const int earlier = errno;
    // Cleared so that any errno value seen after fflush belongs to fflush.
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    // ferror also catches a write that failed earlier, even when this flush succeeds.
    bool failed = flushFailed || std::ferror(stdout);
    // The reason comes from fflush if it failed, else from the errno saved before it if the stream
    // had an error, else none.
    int error = flushFailed ? errno : failed ? earlier : 0;
    // fclose is checked too, but its errno is used only when nothing had failed before.
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (!failed)
        return status;
    say(QStringLiteral("aforizm-db: cannot write to standard output%1")
            .arg(error ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))
                       : QString()));
    // A success becomes 1; a non-zero status, such as check's 1 or 2, is kept.
    return status == 0 ? 1 : status;
}

// Converts the arguments from the local 8-bit encoding, dispatches on the first one, and maps
// exceptions to exit statuses: UsageError to 2, other std::exception to 1.
int runCommand(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // With no command at all, the usage goes to standard error with status 2.
    if (args.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // takeFirst removes the command, so each command function sees only its own arguments.
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("help") || command == QLatin1String("--help") ||
            command == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (command == QLatin1String("--version")) {
            std::printf("aforizm-db %s\n", AFORIZM_DB_VERSION);
            return 0;
        }
        // --help or -h anywhere after the command shows the usage before any parsing. So "import
        // --source --help" shows help rather than storing "--help" as the source.
        if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (command == QLatin1String("create"))
            return commandCreate(args);
        if (command == QLatin1String("import"))
            return commandImport(args);
        if (command == QLatin1String("sample"))
            return commandSample(args);
        if (command == QLatin1String("generate"))
            return commandGenerate(args);
        if (command == QLatin1String("backups"))
            return commandBackups(args);
        if (command == QLatin1String("restore"))
            return commandRestore(args);
        if (command == QLatin1String("random"))
            return commandRandom(args);
        if (command == QLatin1String("export"))
            return commandExport(args);
        if (command == QLatin1String("check"))
            return commandCheck(args);
        throw UsageError{QStringLiteral("unknown command \"%1\"").arg(command)};
    } catch (const UsageError& error) {
        say(QStringLiteral("aforizm-db: %1\nTry 'aforizm-db --help'.").arg(error.message));
        return 2;
    } catch (const std::exception& error) {
        say(QStringLiteral("aforizm-db: %1").arg(QString::fromUtf8(error.what())));
        return 1;
    }
}

} // namespace

// finishOutput runs after every command, help and version included, so a failed write to standard
// output becomes a non-zero exit status.
int main(int argc, char** argv)
{
    return finishOutput(runCommand(argc, argv));
}
