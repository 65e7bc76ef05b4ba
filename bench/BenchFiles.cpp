// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchFiles.h"

#include "platform/TextEncoding.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <stdexcept>

namespace bench {

namespace {

// About 1 KB of a CGI script, UTF-8, LF.
QByteArray scriptBlock(int n)
{
    QByteArray block;
    block += "#!/usr/bin/perl -w\n";
    // The number is the only part that differs from block to block, so no two blocks of one script
    // are the same.
    block += "# Обработчик формы заказа номер " + QByteArray::number(n) + "\n";
    block += "use strict;\nuse CGI qw(:standard);\n\n";
    block += "my $q = CGI->new;\nmy %поля = ();\n";
    block += "print $q->header(-charset => 'windows-1251');\n";
    block += "print \"<html><head><title>Заказ принят</title></head><body>\\n\";\n";
    block += "foreach my $name ($q->param) {\n";
    block += "    my @values = $q->param($name);\n";
    block += "    $поля{$name} = join(', ', @values); # значения через запятую\n";
    block += "    print \"<p>$name: \", escapeHTML(join(', ', @values)), \"</p>\\n\";\n";
    block += "}\n";
    block += "if ($ENV{'REQUEST_METHOD'} eq 'POST' && length($q->param('email')) > 0) {\n";
    block += "    open(my $log, '>>', '/var/log/orders.log') or die \"Не открыть журнал: $!\";\n";
    block += "    printf $log \"%s\\t%s\\n\", scalar localtime, $q->param('email');\n";
    block += "    close($log);\n";
    block += "} else {\n";
    block += "    print \"<p>Пожалуйста, укажите адрес электронной почты.</p>\\n\";\n";
    block += "}\n";
    block += "my $total = 0;\n$total += $_ for map { $_ * 1.2 } (1 .. 10);\n";
    block += "print \"<p>Итого: $total руб.</p></body></html>\\n\";\n";
    block += "=pod\n\nСценарий принимает форму и пишет журнал.\n\n=cut\n\n";
    return block;
}

QByteArray scriptText(int megabytes)
{
    // Widened before multiplying, because 2048 MB is already 2^31 bytes and would overflow an int.
    const qsizetype target = qsizetype(megabytes) * 1024 * 1024;
    QByteArray text;
    // The loop stops only once the target is reached, so the text can run past it by part of a
    // block. The spare 4096 bytes hold that last block without a reallocation.
    text.reserve(target + 4096);
    for (int n = 1; text.size() < target; ++n)
        text += scriptBlock(n);
    return text;
}

void writeOnce(const QString &path, const std::function<QByteArray()> &make)
{
    // Existence is the only test, and make() is not called when it holds. After a change to the
    // generated text, the old files must be deleted by hand or the benchmarks go on using them.
    if (QFileInfo::exists(path))
        return;
    QFile file(path);
    // The text is generated only after the file has opened. The flush hands buffered bytes to the
    // system here, so a full disk shows up as an error and not as a short file.
    if (!file.open(QIODevice::WriteOnly) || file.write(make()) < 0 || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

QString flavourName(Flavour flavour)
{
    return flavour == Flavour::Utf8Lf ? QStringLiteral("UTF-8 LF") : QStringLiteral("1251 CRLF");
}

QString scriptFile(const QString &folder, int megabytes, Flavour flavour)
{
    // Size and flavour must both be in the name, since writeOnce() tells files apart by path
    // alone: 20 MB of UTF-8 is script-20mb-utf8.pl.
    const QString name = QStringLiteral("script-%1mb-%2.pl")
                             .arg(megabytes)
                             .arg(flavour == Flavour::Utf8Lf ? QStringLiteral("utf8") : QStringLiteral("cp1251"));
    const QString path = QDir(folder).filePath(name);
    writeOnce(path, [&] {
        QByteArray text = scriptText(megabytes);
        if (flavour == Flavour::Utf8Lf)
            return text;
        // The size was reached in UTF-8 with LF, so this file's size differs from `megabytes`:
        // each line gains a byte here, and the encoding changes the length of the Cyrillic text.
        text.replace("\n", "\r\n");
        return encodeFromUtf8(text, TextEncoding::Ansi);
    });
    return path;
}

QString oneLineFile(const QString &folder, int megabytes)
{
    const QString path = QDir(folder).filePath(QStringLiteral("one-line-%1mb.pl").arg(megabytes));
    writeOnce(path, [&] {
        QByteArray text = scriptText(megabytes);
        // One byte for one byte, so the size stays as generated. No byte inside a multi-byte UTF-8
        // character equals LF, so no letter is damaged.
        text.replace('\n', ' ');
        return text;
    });
    return path;
}

QString binaryFile(const QString &folder, int megabytes)
{
    const QString path = QDir(folder).filePath(QStringLiteral("binary-%1mb.bin").arg(megabytes));
    writeOnce(path, [&] {
        // Left unfilled because the generator overwrites all of it: a whole number of megabytes
        // divides by 4 without a rest, 1 MB being 262144 values of 32 bits.
        QByteArray bytes(qsizetype(megabytes) * 1024 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same bytes in every folder, so figures from different runs stay
        // comparable.
        QRandomGenerator generator(42);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        return bytes;
    });
    return path;
}

double medianMs(int runs, const std::function<void()> &prepare, const std::function<void()> &timed)
{
    // `runs` must be at least 1, as the median is read from this list without a check for
    // emptiness.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        // Callers pass {} when nothing needs preparing, and calling an empty std::function would
        // throw.
        if (prepare)
            prepare();
        QElapsedTimer timer;
        timer.start();
        timed();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With 5 runs this is the third smallest time; with an even number it is the upper of the two
    // middle ones.
    return times[times.size() / 2];
}

std::vector<double> alternatedMediansMs(int runs, const std::function<void(size_t)> &prepare,
                                        const std::vector<std::function<void()>> &timed)
{
    // One list per function, at the same index as in `timed`; the medians keep that order, so
    // callers read them by position.
    std::vector<std::vector<double>> times(timed.size());
    for (int i = 0; i < runs; ++i) {
        for (size_t which = 0; which < timed.size(); ++which) {
            if (prepare)
                prepare(which);
            QElapsedTimer timer;
            timer.start();
            timed[which]();
            times[which].push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::vector<double> medians;
    for (std::vector<double> &each : times) {
        std::sort(each.begin(), each.end());
        medians.push_back(each[each.size() / 2]);
    }
    return medians;
}

double processMs(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Sent to the null device so that piping the output back to this process is no part of the
    // time.
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // Waits without a time limit. A program that cannot be started, or one that exits with a code
    // other than 0, throws, so a failed run never enters a median.
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        throw std::runtime_error("failed: " + program.toStdString());
    return double(timer.nsecsElapsed()) / 1e6;
}

QString ratio(double numerator, double denominator)
{
    return QStringLiteral("%1x").arg(numerator / denominator, 0, 'f', 2);
}

} // namespace bench
