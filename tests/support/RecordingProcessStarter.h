// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Failure.h"
#include "platform/ProcessStarter.h"

#include <QList>

// Records what the program would start; with failWith set, refuses as the system would.
class RecordingProcessStarter : public ProcessStarter
{
public:
    struct Start
    {
        QString commandLine; // with startWithArgument: the program line and the argument joined
        ShowStyle style;
        bool withArgument = false;
        QString programLine;
        QString argument;
    };

    void start(const QString &commandLine, ShowStyle style) override
    {
        starts.append({commandLine, style, false, QString(), QString()});
        if (!failWith.isEmpty())
            throw Failure(failWith);
    }

    void startWithArgument(const QString &programLine, const QString &argument, ShowStyle style) override
    {
        starts.append({programLine + argument, style, true, programLine, argument});
        if (!failWith.isEmpty())
            throw Failure(failWith);
    }

    QList<Start> starts;
    QString failWith;
};
