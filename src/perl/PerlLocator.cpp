// SPDX-License-Identifier: GPL-3.0-or-later
#include "PerlLocator.h"

#include "core/Failure.h"

#include <QDir>
#include <QFileInfo>

namespace {

#ifdef Q_OS_WIN
const QString kPerlProgram = QStringLiteral("perl.exe");
const QLatin1Char kListSeparator(';');
#else
const QString kPerlProgram = QStringLiteral("perl");
const QLatin1Char kListSeparator(':');
#endif

// Where Strawberry Perl and ActivePerl put perl.exe when the installer's defaults are kept.
QStringList installationFolders()
{
#ifdef Q_OS_WIN
    QString drive = qEnvironmentVariable("SystemDrive");
    // Without a drive the paths below would start with a backslash and mean the current drive,
    // whichever that is.
    if (drive.isEmpty())
        drive = QStringLiteral("C:");
    QStringList folders{drive + QStringLiteral("\\Strawberry\\perl\\bin"), drive + QStringLiteral("\\Perl64\\bin"),
                        drive + QStringLiteral("\\Perl\\bin")};
    // The two variables can name the same folder, as in a 32-bit process; perlFolders() drops the
    // repeats.
    for (const char *programs : {"ProgramFiles", "ProgramFiles(x86)"}) {
        const QString base = qEnvironmentVariable(programs);
        if (!base.isEmpty())
            folders << base + QStringLiteral("\\Strawberry\\perl\\bin") << base + QStringLiteral("\\Perl\\bin");
    }
    return folders;
#else
    return {};
#endif
}

} // namespace

QStringList perlFolders(const QString &cgiBinFolder)
{
    QStringList folders;
#ifdef Q_OS_WIN
    // An empty folder must not enter the list: QDir reads an empty path as the current folder, and
    // findPerl() would search there.
    if (!cgiBinFolder.isEmpty())
        folders << QDir::toNativeSeparators(QDir::cleanPath(cgiBinFolder));
#else
    Q_UNUSED(cgiBinFolder);
#endif
    // Empty entries are skipped for the same reason: "/usr/bin::/bin" gives two folders, not
    // three.
    for (const QString &folder : qEnvironmentVariable("PATH").split(kListSeparator, Qt::SkipEmptyParts))
        folders << folder;
    folders << installationFolders();
    // The first of equal entries stays, so the order of search holds. The comparison is by exact
    // text: the same folder in another letter case stays as a second entry.
    folders.removeDuplicates();
    return folders;
}

QString findPerl(const QString &cgiBinFolder)
{
    const QStringList folders = perlFolders(cgiBinFolder);
    for (const QString &folder : folders) {
        const QFileInfo perl(QDir(folder), kPerlProgram);
        // A folder named like the program, or a file without the right to run, is passed over and
        // the search goes on. The absolute path keeps a hit in a relative PATH entry valid after a
        // change of working folder.
        if (perl.isFile() && perl.isExecutable())
            return perl.absoluteFilePath();
    }
    throw Failure(perlMissingText(folders));
}

QString perlMissingText(const QStringList &folders)
{
#ifdef Q_OS_WIN
    return QStringLiteral("Не найден интерпретатор Perl: программы perl.exe нет ни в одной из папок:\n%1\n"
                                 "Установите Strawberry Perl (или положите perl.exe в папку CGI-BIN) и "
                                 "перезапустите Korvel.")
                      .arg(folders.join(QLatin1Char('\n')));
#else
    return QStringLiteral("Не найден интерпретатор Perl: программы perl нет ни в одной из папок PATH:\n%1\n"
                                 "Установите пакет perl (в Debian и Ubuntu: sudo apt install perl).")
                      .arg(folders.join(QLatin1Char('\n')));
#endif
}
