// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One request the preview server answered, for the output panel.
struct PreviewLogEntry
{
    QDateTime time;
    QString method;
    QString target; // the path and query as requested
    int status = 0;
    qint64 milliseconds = 0;
    QString scriptFile; // the script that ran for it, if one did
    QString errors;     // what the script printed to its standard error
    QString note;       // the server's own word: why it refused, stopped or failed
};

Q_DECLARE_METATYPE(PreviewLogEntry)
