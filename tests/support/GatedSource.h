// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/LineEnd.h"
#include "core/TextSink.h"

#include <QByteArray>
#include <QSemaphore>

#include <memory>

// A source that pours `first`, then waits until `gate` lets it go on with the rest: a load
// that is certainly still running while the test acts.
struct GatedSource
{
    QByteArray first;
    QByteArray rest;
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    LineEnd lineEnd = LineEnd::CrLf;

    TextSource source() const
    {
        return [first = first, rest = rest, gate = gate, lineEnd = lineEnd](const TextSink &sink) {
            sink.restart(first.size() + rest.size());
            sink.append(first.constData(), first.size());
            gate->acquire();
            sink.append(rest.constData(), rest.size());
            return lineEnd;
        };
    }
    qint64 size() const { return first.size() + rest.size(); }
};
