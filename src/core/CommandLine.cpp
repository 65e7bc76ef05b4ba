// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <QtGlobal>

namespace {

// Qt's own options (QGuiApplication's and QApplication's), which it takes out of the arguments
// itself: with a value after them, and without.
const QStringList kQtWithValue = {
    QStringLiteral("platform"),      QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),        QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),  QStringLiteral("session"),            QStringLiteral("display"),
    QStringLiteral("geometry"),      QStringLiteral("style"),              QStringLiteral("stylesheet"),
    QStringLiteral("qmljsdebugger"), QStringLiteral("name"),               QStringLiteral("title")};
// Matched by bare name only: `-sync` is let through, while `-sync=1` goes on to the refusal.
const QStringList kQtFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                              QStringLiteral("dograb"), QStringLiteral("sync")};

} // namespace

// Walks the arguments once, skipping the program's name at index 0. Help, version and a refusal
// return at the first such option, so order decides: `korvel --help --bogus` prints the help,
// `korvel --bogus --help` is refused.
CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    bool options = true;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Only the first `--` is dropped; a second one arrives with `options` false and is taken
        // as a file name.
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        // A lone `-` counts as a file name, not as an option.
        if (!options || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            // The first non-empty name wins; later ones are ignored without a refusal.
            if (line.file.isEmpty())
                line.file = argument;
            continue;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.action = Action::Help;
            return line;
        }
        if (argument == QLatin1String("--version")) {
            line.action = Action::Version;
            return line;
        }
        // Qt takes "-name" and "--name", and "-name=value" where it has a value.
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        // For `--style=fusion` the name is `style=fusion`, `equals` is 5, and the cut leaves
        // `style` to look up.
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool valueGiven = equals >= 0;
        if (valueGiven)
            name.truncate(equals);
        if (kQtWithValue.contains(name)) {
            // Without this step the `fusion` of `-style fusion` would be taken for the script to
            // open. The next argument is skipped whatever it looks like, and if there is none, `i`
            // passes the end and the loop stops.
            if (!valueGiven)
                ++i; // its value
            continue;
        }
        if (kQtFlags.contains(name) && !valueGiven)
            continue;
        line.action = Action::Refuse;
        // Kept as typed, with its dashes and any `=value`, for refusalText() to quote.
        line.refused = argument;
        return line;
    }
    return line;
}

// The option list is written out by hand in both languages, so a change to the options in parse()
// has to be made in each text as well.
QString CommandLine::helpText(bool russian)
{
    if (russian)
        return QStringLiteral(
            "Использование: korvel [ПАРАМЕТР...] [--] [ФАЙЛ]\n"
            "Редактор сценариев CGI на Perl. ФАЙЛ открывается сразу, как командой File -> Open.\n\n"
            "  -h, --help     показать эту справку и выйти\n"
            "      --version  показать версию и выйти\n"
            "  --             дальше не параметры: имя файла, даже если оно начинается с «-»\n\n"
            "Параметры Qt (-platform ИМЯ, -style ИМЯ и другие) передаются Qt.\n"
            "Подробнее: man korvel.\n");
    return QStringLiteral("Usage: korvel [OPTION...] [--] [FILE]\n"
                          "An editor for Perl CGI scripts. FILE is opened at once, as File -> Open opens it.\n\n"
                          "  -h, --help     show this help and exit\n"
                          "      --version  show the version and exit\n"
                          "  --             no options after it: a file name, even one that starts with \"-\"\n\n"
                          "Qt's options (-platform NAME, -style NAME and others) go to Qt.\n"
                          "More: man korvel.\n");
}

QString CommandLine::versionText()
{
    // KORVEL_VERSION has to be a string literal, since QStringLiteral works on nothing else.
    return QStringLiteral("Korvel %1\n").arg(QStringLiteral(KORVEL_VERSION));
}

QString CommandLine::refusalText(const QString &option, bool russian)
{
    return russian ? QStringLiteral("korvel: неизвестный параметр «%1». Справка: korvel --help\n").arg(option)
                   : QStringLiteral("korvel: unknown option '%1'. Help: korvel --help\n").arg(option);
}

bool CommandLine::russianLocale()
{
    // The first variable that is not empty decides alone, so LC_ALL=C with LANG=ru_RU.UTF-8 gives
    // English. One set to an empty text counts as unset.
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value.startsWith(QLatin1String("ru"));
    }
    return false;
}
