// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// A process a test's script started, as it wrote itself down with kPerlMark's mark(): its
// number and its start time (in clock ticks after boot), so that a number the system has given
// to another process since is not taken for it. Linux (/proc).
struct MarkedProcess
{
    QString pid;
    QString startTime;

    // The process `file` names; an empty one while the file is not there.
    static MarkedProcess readFrom(const QString &file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QStringList words = QString::fromLatin1(f.readAll()).split(QLatin1Char(' '));
        return words.size() == 2 ? MarkedProcess{words[0], words[1]} : MarkedProcess{};
    }

    bool isEmpty() const { return pid.isEmpty(); }

    // Whether it runs: gone, or a zombie waiting for a reaper, it does not.
    bool running() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 19 && fields[0] != "Z" && fields[19] == startTime.toLatin1();
    }
};

// Perl: `mark(FILE)` writes the process that calls it down in FILE (whole, by a rename).
inline const QByteArray kPerlMark =
    "sub mark { my ($file) = @_; open my $s, '<', '/proc/self/stat' or die; my $stat = <$s>;\n"
    "  $stat =~ s/^.*\\) //s; my $start = (split ' ', $stat)[19];\n"
    "  open my $f, '>', \"$file.part\" or die; print $f \"$$ $start\"; close $f; rename \"$file.part\", $file }\n";
