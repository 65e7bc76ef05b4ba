// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The perl interpreter a script of the program runs with. Windows: a perl.exe in the CGI-BIN
// folder `cgiBinFolder` first (where Run expects it), then the folders of PATH, then the
// folders Perl's Windows installers use. Elsewhere the folders of PATH, as the system would
// find it. Throws a Failure, in Russian and naming the folders looked in, when there is none.
QString findPerl(const QString &cgiBinFolder = QString());

// The folders findPerl() looks in, in its order.
QStringList perlFolders(const QString &cgiBinFolder);

// The Russian text when no perl is found in `folders`, naming them and what to install.
QString perlMissingText(const QStringList &folders);
