// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The differences between two texts, line by line, as a unified diff: "-" before a line only
// `before` has, "+" before one only `after` has, and up to three unchanged lines around them.
namespace LineDiff {

QString unified(const QByteArray &before, const QByteArray &after, const QString &beforeName,
                const QString &afterName);

} // namespace LineDiff
