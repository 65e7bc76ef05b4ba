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
        QString commandLine;
        ShowStyle style;
    };

    void start(const QString &commandLine, ShowStyle style) override
    {
        starts.append({commandLine, style});
        if (!failWith.isEmpty())
            throw Failure(failWith);
    }

    QList<Start> starts;
    QString failWith;
};
