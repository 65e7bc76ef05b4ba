// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

// Another program writing the file at `path`, one step at a time when the test says so: it
// empties the file (as `cat new > file` does first), adds to it, or puts a whole new version
// in. Between two steps nothing happens, however fast or slow the machine: a test that reads
// the file in between knows exactly what was on disk when, without measuring any pause.
class PacedWriter
{
public:
    explicit PacedWriter(QString path) : m_path(std::move(path)) {}

    // The file cut to nothing, kept open as a writer that has not written yet would.
    bool empty() { return reopen(QIODevice::WriteOnly | QIODevice::Truncate); }
    // `piece` added at the file's end, on the disk when this returns.
    bool add(const QByteArray &piece)
    {
        if (!m_file.isOpen() && !reopen(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        return m_file.write(piece) == piece.size() && m_file.flush();
    }
    // The file emptied and `whole` written into it, then closed: one rewrite from start to end.
    bool rewrite(const QByteArray &whole)
    {
        const bool done = empty() && add(whole);
        m_file.close();
        return done;
    }
    void close() { m_file.close(); }

private:
    bool reopen(QIODevice::OpenMode mode)
    {
        m_file.close();
        m_file.setFileName(m_path);
        return m_file.open(mode);
    }

    QString m_path;
    QFile m_file;
};
