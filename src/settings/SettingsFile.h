// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

struct AppState;

// The program's three settings, one per line in "Korvel.ini" in the given folder (the
// program's own, or the user's configuration folder: SettingsLocation): the server folder, the
// CGI-BIN folder and the browser command, each exactly as typed (blanks, commas and quotes
// included), each line ended by CR LF.
class SettingsFile
{
public:
    explicit SettingsFile(QString folder);

    const QString &path() const { return m_path; }

    // Reads the three lines into the settings in order, each as soon as it is read. A missing
    // file changes nothing (its failure names the path); a file with fewer lines fails after the lines it has are assigned.
    // Throws a Failure.
    void LoadSettings(AppState &state) const;

    // Writes the three settings, making the folder when it is missing. A failure (throws)
    // leaves the old file as it was.
    void StoreSettings(const AppState &state) const;

    // The lines of `bytes` by the file's rules, at most `limit` of them: a line ends at a CR,
    // and an LF right after it is skipped; an LF alone ends nothing; the last line may lack
    // its line end.
    static QVector<QByteArray> splitLines(const QByteArray &bytes, int limit);

private:
    QString m_path;
};
