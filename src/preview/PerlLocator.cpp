/*
 * Looks perl up on PATH and turns its absence into a Failure whose text names what to install on
 * the platform built for.
 */
#include "PerlLocator.h"

#include "core/Failure.h"

#include <QStandardPaths>

#ifdef Q_OS_WIN
const QString kPerlMissing = QStringLiteral(
    "Не найден интерпретатор Perl: программы perl нет ни в одной папке из PATH.\n"
    "Установите Strawberry Perl и перезапустите Korvel.");
#else
const QString kPerlMissing = QStringLiteral(
    "Не найден интерпретатор Perl: программы perl нет ни в одной папке из PATH.\n"
    "Установите пакет perl (в Debian и Ubuntu: sudo apt install perl).");
#endif

QString findPerl()
{
    const QString perl = QStandardPaths::findExecutable(QStringLiteral("perl"));
    // findExecutable reports a missing program as an empty string.
    if (perl.isEmpty())
        throw Failure(kPerlMissing);
    return perl;
}
