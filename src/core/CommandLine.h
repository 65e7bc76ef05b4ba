// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The program's command line: `korvel [OPTION...] [--] [FILE]`. Read before the application
// object is made, so that --help and --version work with no display; the options Qt takes
// itself (-platform NAME, -style NAME, ...) are let through for it, any other is refused by name.
struct CommandLine
{
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    QString file;    // the script to open; empty for none
    QString refused; // the option refused

    // `arguments` as the program got them, the program's own name first.
    static CommandLine parse(const QStringList &arguments);

    // What --help, --version and a refusal print: in Russian under a Russian locale (LC_ALL,
    // LC_MESSAGES or LANG), else in English, as the manual pages are.
    static QString helpText(bool russian);
    static QString versionText();
    static QString refusalText(const QString &option, bool russian);
    static bool russianLocale();
};
