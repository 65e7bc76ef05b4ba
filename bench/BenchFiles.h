// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// Perl scripts of a chosen size for the benchmarks, and a small timing helper. The scripts
// mix ASCII code with Cyrillic strings and comments, as the program's users write them.
namespace bench {

enum class Flavour { Utf8Lf, Cp1251CrLf };

QString flavourName(Flavour flavour);

// A script of about `megabytes` MB in `flavour`, written to `folder` once and reused.
QString scriptFile(const QString &folder, int megabytes, Flavour flavour);

// One line of `megabytes` MB, no line end, UTF-8.
QString oneLineFile(const QString &folder, int megabytes);

// `megabytes` MB of random bytes.
QString binaryFile(const QString &folder, int megabytes);

// Median wall time in milliseconds of `runs` calls; `prepare` runs untimed before each.
double medianMs(int runs, const std::function<void()> &prepare, const std::function<void()> &timed);

// Medians in milliseconds of `runs` rounds, each round timing every one of `timed` in turn, so
// that a shared machine's slow moments fall on all of them alike; `prepare` runs untimed
// before each call, with the index of the one about to run.
std::vector<double> alternatedMediansMs(int runs, const std::function<void(size_t)> &prepare,
                                        const std::vector<std::function<void()>> &timed);

// Wall time of running `program` with `arguments`, its output thrown away.
double processMs(const QString &program, const QStringList &arguments);

QString ratio(double numerator, double denominator);

} // namespace bench
