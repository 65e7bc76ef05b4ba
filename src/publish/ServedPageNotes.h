// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ServedPage.h"

class OutputPanel;

// What ServedPage found, in the output panel: the link «Открыть на сервере», the status the
// server answered, and the error log's lines about the script, "at /remote/x.cgi line 12."
// as links to line 12 of the local file.
// `logLink`, when given, is the address of the link «Журнал сервера» that reads the log again.
void showServedPage(OutputPanel &panel, const ServedPage::Report &report, const QString &localPath,
                    const QString &logLink = QString());
// The error log's part of the report alone (a read asked for from the panel).
void showServerLog(OutputPanel &panel, const ServedPage::Report &report, const QString &localPath);
