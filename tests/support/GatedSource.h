// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Failure.h"
#include "core/LineEnd.h"
#include "core/TextSink.h"

#include <QByteArray>
#include <QSemaphore>
#include <QString>

#include <memory>

// A source that pours `first`, then waits until `gate` lets it go on with the rest: a load
// that is certainly still running while the test acts. With a `failure`, the read fails there
// instead of going on.
struct GatedSource
{
    QByteArray first;
    QByteArray rest;
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    LineEnd lineEnd = LineEnd::CrLf;
    QString failure{};

    TextSource source() const
    {
        return [first = first, rest = rest, gate = gate, lineEnd = lineEnd, failure = failure](const TextSink &sink) {
            sink.restart(first.size() + rest.size());
            sink.append(first.constData(), first.size());
            gate->acquire();
            if (!failure.isEmpty())
                throw Failure(failure);
            sink.append(rest.constData(), rest.size());
            return lineEnd;
        };
    }
    qint64 size() const { return first.size() + rest.size(); }
};
