// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QStringList>

// Perl reads most switches of a script's "#!" line itself, but refuses to start when -T or -t
// stands there and not on its own command line ("-T" is on the #! line, it must also be used
// on the command line): those two are copied to the command line that runs the script.
QStringList taintSwitches(const QByteArray &firstLine);

// The arguments of a syntax check of a script read from standard input: compile only,
// warnings on, the script's taint switch, "-" for standard input.
QStringList syntaxCheckArguments(const QByteArray &firstLine);
