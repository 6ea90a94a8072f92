/*
 * Reads the command line before any application object exists, answering --help and --version
 * itself and rejecting unknown options with status 2. Qt's own options are registered as known
 * options, with or without a value, only so that the parser accepts them; argv itself is left
 * unchanged, so QApplication still sees them. Texts are in Russian when the system language is
 * Russian, else in English. The returned value tells the caller whether to start (-1) or to exit
 * with a status.
 */
#include "app/CommandLine.h"

#include "ui/common/Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QLocale>
#include <QStringList>

#include <cstdio>

namespace {

// What QGuiApplication, QApplication and the xcb platform take from the
// command line, with and without a value.
const char* const kQtOptionsWithValue[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qmljsdebugger",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "session",
                                           "style",
                                           "stylesheet",
                                           "display",
                                           "geometry",
                                           "font",
                                           "fn",
                                           "background",
                                           "bg",
                                           "foreground",
                                           "fg",
                                           "button",
                                           "btn",
                                           "name",
                                           "title",
                                           "visual",
                                           "ncols",
                                           "cmap",
                                           "im",
                                           "inputstyle"};
// Registered without a value name, so a word after one of these is not taken as its value.
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb",        "dograb",
                                "sync",    "testability", "nocrashhandler"};

// Only the language counts, not the country: Russian in any region gives the Russian texts.
bool russian()
{
    return QLocale::system().language() == QLocale::Russian;
}

QString helpText()
{
    if (russian())
        return QStringLiteral(
            "Использование: aforizm [ПАРАМЕТР]...\n"
            "Афоризмы: личная коллекция афоризмов в трёхуровневом каталоге.\n"
            "Коллекция — файл MAIN.DB рядом с программой.\n\n"
            "Параметры:\n"
            "  -h, --help     показать эту справку и выйти\n"
            "  -v, --version  показать версию и выйти\n"
            "Принимаются и параметры самой Qt (-platform, -style, -display и другие).\n"
            "Коллекцию из командной строки создаёт, проверяет и выгружает aforizm-db\n"
            "(aforizm-db --help); подробно: man aforizm.\n");
    return QStringLiteral(
        "Usage: aforizm [OPTION]...\n"
        "Афоризмы (Aphorisms): a personal collection of aphorisms in a three-level\n"
        "catalogue. The collection is the file MAIN.DB beside the program.\n\n"
        "Options:\n"
        "  -h, --help     show this help and exit\n"
        "  -v, --version  show the version and exit\n"
        "Qt's own options (-platform, -style, -display and others) are accepted too.\n"
        "aforizm-db creates, checks and exports collections from the command line\n"
        "(aforizm-db --help); see also man aforizm.\n");
}

// The text goes out in the local 8-bit encoding so that the Cyrillic text reaches the terminal as
// it expects, and is flushed so that it is written before the status is returned.
void print(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

} // namespace

int HandleCommandLine(int argc, char** argv)
{
    QStringList arguments;
    // QCommandLineParser::parse takes the first entry as the program's name and never as an
    // option, so an empty argv is given a name first.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.isEmpty())
        arguments.append(QStringLiteral("aforizm"));

    QCommandLineParser parser;
    // Qt's options are words after one dash: -platform, -style.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // In single-dash word mode, -help and -version match too, besides -h, --help, -v and
    // --version.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    // With a value name, each option takes the next word as its argument: in "-style Fusion" the
    // word "Fusion" is consumed and not left as a positional word.
    for (const char* name : kQtOptionsWithValue)
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(name), {}, QStringLiteral("value")));
    for (const char* name : kQtFlags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));

    // Parsing fails on an unknown option or on a value option with nothing after it, for example a
    // trailing "-style".
    if (!parser.parse(arguments)) {
        print(stderr,
              QStringLiteral("aforizm: %1\n%2\n")
                  .arg(parser.errorText(), russian() ? QStringLiteral("Справка: aforizm --help")
                                                     : QStringLiteral("Try 'aforizm --help'.")));
        return 2;
    }
    // Help is checked first, so "--help --version" prints only the help.
    if (parser.isSet(help)) {
        print(stdout, helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        // The four parts come from the version macros fixed at build time.
        print(stdout, QStringLiteral("aforizm (Афоризмы) %1.%2.%3.%4\n")
                          .arg(AFORIZM_VERSION_MAJOR)
                          .arg(AFORIZM_VERSION_MINOR)
                          .arg(AFORIZM_VERSION_PATCH)
                          .arg(AFORIZM_VERSION_TWEAK));
        return 0;
    }
    // Reached for Qt's options, positional words and an empty line alike.
    return -1;
}
